#include "updater/UpdateMainUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

const QString TUpdateMainForm::ApplicationTitle = QStringLiteral("Brevio Update");
const QString TUpdateMainForm::MainProgramName = QStringLiteral("Brevio");

namespace UpdateFiles {

namespace {

constexpr qint64 ChunkBytes = 1 << 16;

QString WithTrailingSlash(QString folder) {
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// Whether `path` is `folder` itself or lies below it; both canonical.
bool IsInside(const QString& folder, const QString& path) {
    return !folder.isEmpty() && !path.isEmpty() &&
           (path == folder || path.startsWith(WithTrailingSlash(folder)));
}

// Why an entry of the update folder is not installed, or nothing when it may be.
QString ReasonToSkip(const QFileInfo& entry, const QString& canonicalRoot) {
    if (entry.isSymLink() && !IsInside(canonicalRoot, entry.canonicalFilePath()))
        return QStringLiteral("skipped: a link leading out of UPDATE");
    if (!entry.isFile() && !entry.isDir())
        return QStringLiteral("skipped: not a file");
    return QString();
}

QFileInfoList Entries(const QString& folder) {
    // Hidden and system entries too; sorted by name so that the list is the same on every run.
    return QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

QString ProgramFolder() {
    const QString home = qEnvironmentVariable("BREVIO_HOME");
    if (!home.isEmpty())
        return WithTrailingSlash(QDir(home).absolutePath());
    return WithTrailingSlash(QCoreApplication::applicationDirPath());
}

QList<TUpdateFile> List(const QString& updateFolder) {
    QList<TUpdateFile> files;
    const QString root = QFileInfo(updateFolder).canonicalFilePath();
    for (const QFileInfo& entry : Entries(updateFolder)) {
        const QString reason = ReasonToSkip(entry, root);
        if (!reason.isEmpty() || entry.isFile()) {
            files.append({entry.fileName(), reason});
            continue;
        }
        // One level of sub-directories, as the transfer stores them; deeper ones are left alone.
        for (const QFileInfo& inner : Entries(entry.filePath())) {
            if (inner.isDir() && !inner.isSymLink())
                continue;
            const QString name = entry.fileName() + QLatin1Char('/') + inner.fileName();
            const QString innerReason = ReasonToSkip(inner, root);
            if (!innerReason.isEmpty() || inner.isFile())
                files.append({name, innerReason});
        }
    }
    return files;
}

bool Install(const QString& updateFolder, const QString& programFolder, const TExpectedFile& file) {
    const QString& name = file.Name;
    const QFileInfo source(updateFolder + name);
    const QString updateRoot = QFileInfo(updateFolder).canonicalFilePath();
    if (!source.isFile() || !IsInside(updateRoot, source.canonicalFilePath()))
        return false;

    const QString home = QFileInfo(programFolder).canonicalFilePath();
    const QString target = programFolder + name;
    const QString targetFolder = QFileInfo(target).absolutePath();
    if (!QFileInfo::exists(targetFolder) && !QDir().mkpath(targetFolder))
        return false;
    // A linked sub-folder leading elsewhere is not written through.
    if (!IsInside(home, QFileInfo(targetFolder).canonicalFilePath()))
        return false;

    QFile in(source.filePath());
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QFileInfo installed(target);
    const QFileDevice::Permissions mode =
        installed.exists() ? installed.permissions() : source.permissions();

    QTemporaryFile temporary(targetFolder + QStringLiteral("/.") + source.fileName() +
                             QStringLiteral(".XXXXXX"));
    if (!temporary.open())
        return false;
    // What is put in place is what was hashed here, so a change to the update's file after it
    // was checked cannot slip through; a grown file is not read past its expected size.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 copied = 0;
    QByteArray chunk;
    while (copied <= file.Size && !(chunk = in.read(ChunkBytes)).isEmpty()) {
        if (temporary.write(chunk) != chunk.size())
            return false;
        hash.addData(chunk);
        copied += chunk.size();
    }
    if (in.error() != QFileDevice::NoError || copied != file.Size || hash.result() != file.Sha256 ||
        !temporary.flush() || ::fsync(temporary.handle()) != 0 || !temporary.setPermissions(mode))
        return false;
    temporary.close();
    // rename() replaces the target at once, and replaces a link itself rather than its target.
    if (std::rename(QFile::encodeName(temporary.fileName()).constData(),
                    QFile::encodeName(target).constData()) != 0)
        return false;
    temporary.setAutoRemove(false);
    return true;
}

bool RemoveFolder(const QString& folder) {
    const QFileInfo info(folder);
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        return QFile::remove(folder);
    if (!info.exists())
        return true;
    return QDir(folder).removeRecursively();
}

} // namespace UpdateFiles

TUpdateMainForm::TUpdateMainForm(const QString& version, QWidget* parent)
    : QWidget(parent), FVersion(version) {
    setObjectName(QStringLiteral("UpdateMainForm"));
    // Single border with system menu and minimise box: no maximising, no resizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Update - Brevio"));
    setAccessibleName(windowTitle());
    setFixedSize(297, 195);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 8, 281, 16);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setGeometry(8, 26, 281, 124);

    CheckBox1 = new QCheckBox(QStringLiteral("&Backup old files "), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setAccessibleName(QStringLiteral("Backup old files"));
    CheckBox1->setChecked(true);
    CheckBox1->setGeometry(8, 163, 118, 20);

    Button1 = new QPushButton(QStringLiteral("&Update Now"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setAccessibleName(QStringLiteral("Update Now"));
    Button1->setProperty("tag", 0);
    Button1->setGeometry(132, 160, 75, 25);
    connect(Button1, &QPushButton::clicked, this, &TUpdateMainForm::Button1Click);

    Button2 = new QPushButton(QStringLiteral("&Close"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setAccessibleName(QStringLiteral("Close"));
    Button2->setGeometry(214, 160, 75, 25);
    connect(Button2, &QPushButton::clicked, this, &TUpdateMainForm::Button2Click);

    FormCreate();

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TUpdateMainForm::FormCreate() {
    setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    Label1->setText(QStringLiteral("Version %1 Update Files:").arg(FVersion));
    Label1->setAccessibleName(Label1->text());
    Memo1->setAccessibleName(Label1->text());

    FProgramFolder = UpdateFiles::ProgramFolder();
    FUpdateFolder = FProgramFolder + QStringLiteral("UPDATE/");
    FBackupFolder = FProgramFolder + QStringLiteral("BACKUP");

    FFiles = UpdateFiles::List(FUpdateFolder);
    // An update that does not pass is listed as it is; "Update Now" then tells why.
    const UpdateFiles::TVerified verified =
        UpdateFiles::Verify(FUpdateFolder, FProgramFolder, FVersion);
    if (verified.Passed())
        FollowManifest(verified);
    ShowFiles();
}

// Marks the listed entries that the manifest does not name, and lists its files that were not
// there yet when the window opened.
void TUpdateMainForm::FollowManifest(const UpdateFiles::TVerified& verified) {
    const QString notSigned = QStringLiteral("skipped: not in the signed manifest");
    QStringList signedNames;
    for (const UpdateFiles::TExpectedFile& file : verified.Files)
        signedNames.append(file.Name);
    // Other reasons (links) stay; this one follows the manifest of the latest check.
    for (TUpdateFile& file : FFiles)
        if (file.SkipReason.isEmpty() || file.SkipReason == notSigned)
            file.SkipReason = signedNames.contains(file.Name) ? QString() : notSigned;
    for (const QString& name : signedNames)
        if (LineOf(name) < 0)
            FFiles.append({name, QString()});
}

void TUpdateMainForm::ShowFiles() {
    FLines.clear();
    for (const TUpdateFile& file : FFiles)
        FLines.append(file.SkipReason.isEmpty() ? file.Name
                                                : file.Name + QLatin1Char('\t') + file.SkipReason);
    Memo1->setPlainText(FLines.join(QLatin1Char('\n')));
}

int TUpdateMainForm::LineOf(const QString& name) const {
    for (int i = 0; i < FFiles.size(); ++i)
        if (FFiles[i].Name == name)
            return i;
    return -1;
}

namespace {

// The hourglass for the length of a scope.
class TWaitCursor {
public:
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { Restore(); }
    void Restore() {
        if (FShown)
            QApplication::restoreOverrideCursor();
        FShown = false;
    }

private:
    bool FShown = true;
};

} // namespace

bool TUpdateMainForm::UpdateRunOnce() const {
    return Button1->property("tag").toInt() == 1;
}

void TUpdateMainForm::Button1Click() {
    const bool anythingToInstall =
        std::any_of(FFiles.cbegin(), FFiles.cend(),
                    [](const TUpdateFile& file) { return file.SkipReason.isEmpty(); });
    if (!anythingToInstall)
        return;
    if (UpdateRunOnce() &&
        Question(QStringLiteral("You have run the update once, need to update again?")) !=
            QMessageBox::Yes)
        return;

    // Checked again right before anything is touched: UPDATE/ may have changed since the window
    // opened.
    const UpdateFiles::TVerified verified =
        UpdateFiles::Verify(FUpdateFolder, FProgramFolder, FVersion);
    if (!verified.Passed()) {
        Error(QStringLiteral("The update files did not pass verification; nothing was "
                             "installed.\n%1")
                  .arg(verified.Problem));
        RestartProgram();
        close();
        return;
    }
    FollowManifest(verified);
    ShowFiles();

    {
        TWaitCursor wait;
        if (CheckBox1->isChecked()) {
            if (!UpdateFiles::RemoveFolder(FBackupFolder)) {
                wait.Restore();
                Error(QStringLiteral("Error to delete folder: %1, please delete it and try again.")
                          .arg(FBackupFolder));
                return;
            }
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            BackUp(verified.Files);
        }

        // After a run the button is enabled again and remembers the run, also when one fails.
        struct TRunGuard {
            QPushButton* Button;
            ~TRunGuard() {
                Button->setProperty("tag", 1);
                Button->setEnabled(true);
            }
        } run{Button1};
        Button1->setEnabled(false);
        for (const UpdateFiles::TExpectedFile& file : verified.Files) {
            const bool copied = UpdateFiles::Install(FUpdateFolder, FProgramFolder, file);
            ShowLine(LineOf(file.Name),
                     file.Name + QLatin1Char('\t') +
                         (copied ? QStringLiteral("ok") : QStringLiteral("failed")));
        }
    }

    Information(QStringLiteral("Update to version: %1 successfully. \nNow will restart Brevio.")
                    .arg(FVersion));
    RestartProgram();
    close();
}

void TUpdateMainForm::RestartProgram() {
    QProcess::startDetached(FProgramFolder + MainProgramName, {}, FProgramFolder);
}

void TUpdateMainForm::Button2Click() {
    close();
}

void TUpdateMainForm::BackUp(const QList<UpdateFiles::TExpectedFile>& files) {
    QDir().mkpath(FBackupFolder);
    // Failures here are not reported: a file new in this update has nothing to back up.
    for (const UpdateFiles::TExpectedFile& file : files) {
        const QString target = FBackupFolder + QLatin1Char('/') + file.Name;
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(FProgramFolder + file.Name, target);
    }
}

void TUpdateMainForm::ShowLine(int index, const QString& text) {
    FLines[index] = text;
    Memo1->setPlainText(FLines.join(QLatin1Char('\n')));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

namespace {

int ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, TUpdateMainForm::ApplicationTitle, text, QMessageBox::NoButton, parent);
    if (icon == QMessageBox::Question) {
        box.addButton(QMessageBox::Yes)->setText(QStringLiteral("&Yes"));
        box.addButton(QMessageBox::No)->setText(QStringLiteral("&No"));
    } else {
        box.addButton(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    }
    return box.exec();
}

} // namespace

int TUpdateMainForm::Question(const QString& text) {
    return ShowBox(this, QMessageBox::Question, text);
}

void TUpdateMainForm::Error(const QString& text) {
    ShowBox(this, QMessageBox::Critical, text);
}

void TUpdateMainForm::Information(const QString& text) {
    ShowBox(this, QMessageBox::Information, text);
}
