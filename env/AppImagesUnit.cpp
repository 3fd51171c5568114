#include "env/AppImagesUnit.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>

#include <memory>

// The pictures are compiled into the static library brevio_resources; registering them here
// also makes the linker keep them. Q_INIT_RESOURCE must be used outside any namespace.
static void InitIconResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    (void)registered;
}

namespace {

const QString IconFolder = QStringLiteral(":/icons");

// Upper-cased name -> resource path of every picture, so that names compare without case as
// resource names do.
const QHash<QString, QString>& IconPaths() {
    static const QHash<QString, QString> paths = [] {
        InitIconResources();
        QHash<QString, QString> result;
        QDirIterator it(IconFolder, QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            result.insert(QFileInfo(path).fileName().toUpper(), path);
        }
        return result;
    }();
    return paths;
}

int IndexOfName(const QStringList& names, const QString& name) {
    for (int i = 0; i < names.size(); ++i)
        if (names.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

std::unique_ptr<TAppImages>& Instance() {
    static std::unique_ptr<TAppImages> instance;
    return instance;
}

// Runs while the application object is destroyed, before the window system goes away.
void FreeAppImages() {
    Instance().reset();
}

} // namespace

TAppImages::TAppImages() {
    InitIconResources();
    for (const QString& name : MainImageNames()) {
        FNames.append(name);
        FIcons.append({name, QIcon()}); // a missing picture keeps its place, empty
    }
    for (const QString& name : FileStateImageNames())
        FFileStateIcons.append({name, QIcon()});
}

QIcon TAppImages::Read(TLazyIcon& icon) {
    if (!icon.Name.isEmpty()) {
        icon.Icon = LoadResIcon(icon.Name);
        icon.Name.clear();
    }
    return icon.Icon;
}

const QStringList& TAppImages::MainImageNames() {
    static const QStringList names = {
        QStringLiteral("U_MAINGROUP_ONLINEUSER"),
        QStringLiteral("U_MAINGROUP_NETWORK"),
        QStringLiteral("U_CHECKBOX_CHECKED"),
        QStringLiteral("U_CHECKBOX_UNCHECKED"),
        QStringLiteral("U_COMMAND_SENDMESSAGE"),
        QStringLiteral("U_COMMAND_SENDFILE"),
        QStringLiteral("U_COMMAND_SENDMESSAGECHECKED"),
        QStringLiteral("U_COMMAND_RefreshList"),
        QStringLiteral("ONLINESTATE_PRESENT"),
        QStringLiteral("ONLINESTATE_BUSY"),
        QStringLiteral("ONLINESTATE_AWAY"),
        QStringLiteral("ONLINESTATE_SETUP"),
        QStringLiteral("SORTARROW_DOWN"),
        QStringLiteral("SORTARROW_UP"),
        QStringLiteral("TRAYICONMENU_EXIT"),
        QStringLiteral("TRAYICONMENU_SETTINGS"),
        QStringLiteral("TRAYICONMENU_HELP"),
        QStringLiteral("TRAYICONMENU_CONSOLEMESSAGE"),
        QStringLiteral("TRAYICONMENU_BROADCAST"),
        QStringLiteral("TRAYICONMENU_MANAGE"),
        QStringLiteral("U_CHANGENICKNAME"),
        QStringLiteral("SMALL_REDCROSS"),
        QStringLiteral("U_CLEARCONTENT"),
        QStringLiteral("U_SENDMESSAGE"),
        QStringLiteral("U_HISTORYLIST"),
        QStringLiteral("SEND_ADD_FILE"),
        QStringLiteral("SEND_ADD_FOLDER"),
        QStringLiteral("SEND_ONTOP"),
        QStringLiteral("SEND_CHANGE_RECEIVER"),
        QStringLiteral("SEND_VIEWS"),
        QStringLiteral("SEND_COPYTO"),
        QStringLiteral("SEND_MOVETO"),
        QStringLiteral("SEND_EXPLORER"),
        QStringLiteral("SEND_REFRESHLIST"),
        QStringLiteral("SEND_AUTOCLOSE"),
        QStringLiteral("SEND_BROWSECOMPUTER"),
        QStringLiteral("SEND_FONTCOLOR"),
        QStringLiteral("SEND_EMOTION"),
        QStringLiteral("SEND_INSERTIMAGE"),
        QStringLiteral("SEND_SWITCHMODE"),
        QStringLiteral("SEND_FONTITALIC"),
        QStringLiteral("SEND_FONTBOLD"),
        QStringLiteral("SEND_FONTUNDERLINE"),
        QStringLiteral("SEND_CAPTURESCREEN"),
        QStringLiteral("DATABASE_COMPACT"),
        QStringLiteral("EXPROT_TO_FILE"),
        QStringLiteral("DATABASE_REFRESH"),
        QStringLiteral("CHANGE_FONT"),
        QStringLiteral("GROUP_ARROW_LEFT"),
        QStringLiteral("GROUP_ARROW_DOWN"),
        QStringLiteral("GROUP_FAVORITE"),
        QStringLiteral("CHANGE_INTERFACECOLOR"),
        QStringLiteral("CHECK_UPDATE"),
    };
    return names;
}

int TAppImages::IndexOf(const QString& name) const {
    return IndexOfName(FNames, name);
}

QIcon TAppImages::Icon(int index) const {
    if (index < 0 || index >= FIcons.size())
        return QIcon();
    return Read(FIcons[index]);
}

QIcon TAppImages::Icon(const QString& name) const {
    return Icon(IndexOf(name));
}

int TAppImages::AppendIcon(const QString& name, const QIcon& icon) {
    FNames.append(name);
    FIcons.append({QString(), icon});
    return FIcons.size() - 1;
}

const QStringList& TAppImages::FileStateImageNames() {
    static const QStringList names = {
        QStringLiteral("RECEIVED_FILE_STATE"),
        QStringLiteral("SENT_FILE_STATE"),
    };
    return names;
}

int TAppImages::FileStateIndexOf(const QString& name) const {
    return IndexOfName(FileStateImageNames(), name);
}

QIcon TAppImages::FileStateIcon(int index) const {
    if (index < 0 || index >= FFileStateIcons.size())
        return QIcon();
    return Read(FFileStateIcons[index]);
}

QString TAppImages::ResourcePath(const QString& name) {
    if (name.isEmpty())
        return QString();
    return IconPaths().value(name.toUpper());
}

namespace {

// A picture of the resources. They are PNG files named without a suffix; read as PNG first, as
// an image reader left to guess the format first asks every installed image-format plugin,
// loading each with its libraries. Another format is still recognised from its content.
QPixmap ReadResPicture(const QString& path) {
    QImageReader png(path, QByteArrayLiteral("png"));
    png.setAutoDetectImageFormat(false);
    QImage image = png.read();
    if (image.isNull())
        image = QImageReader(path).read();
    return QPixmap::fromImage(image);
}

} // namespace

QIcon TAppImages::LoadResIcon(const QString& name) {
    const QString path = ResourcePath(name);
    if (path.isEmpty())
        return QIcon();
    const QPixmap picture = ReadResPicture(path);
    return picture.isNull() ? QIcon() : QIcon(picture);
}

QPixmap TAppImages::LoadResBitmap(const QString& name) {
    const QString path = ResourcePath(name);
    if (path.isEmpty())
        return QPixmap();
    return ReadResPicture(path);
}

TAppImages* AppImages() {
    std::unique_ptr<TAppImages>& instance = Instance();
    if (!instance) {
        instance = std::make_unique<TAppImages>();
        qAddPostRoutine(FreeAppImages);
    }
    return instance.get();
}
