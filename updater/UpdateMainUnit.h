#pragma once

// The updater's window: lists the files waiting in UPDATE/, checks them against the update's
// signed manifest, optionally backs up the installed ones into BACKUP/, copies the manifest's
// files over them and starts the program again.
#include "updater/UpdateManifestCheck.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// One entry found in the update folder.
struct TUpdateFile {
    QString Name;       // relative to the update folder: "name" or "directory/name"
    QString SkipReason; // set when the entry is shown but never installed
};

namespace UpdateFiles {

// The program folder, ending with "/": BREVIO_HOME when set, else the updater's own folder.
QString ProgramFolder();

// The files of `updateFolder` and of its immediate sub-directories, by name. Links that lead
// out of the update folder and entries that are not plain files are listed with a reason and
// never installed.
QList<TUpdateFile> List(const QString& updateFolder);

// Replaces programFolder + file.Name by updateFolder + file.Name through a temporary file in the
// target's folder, so that the installed file is either the old one or the complete new one.
// The bytes are hashed as they are copied, and the copy is put in place only when it has the
// expected size and SHA-256, whatever happened to the update's file since it was checked. The
// file keeps the installed file's mode (a new file takes the mode of the update's file). Creates
// the target's sub-folder when missing; never writes outside the program folder.
bool Install(const QString& updateFolder, const QString& programFolder, const TExpectedFile& file);

// Removes a folder with its contents; a link is removed itself, never what it leads to. A
// missing folder counts as removed.
bool RemoveFolder(const QString& folder);

} // namespace UpdateFiles

class TUpdateMainForm : public QWidget {
    Q_OBJECT
public:
    static const QString ApplicationTitle; // "Brevio Update", also the caption of every box
    static const QString MainProgramName;  // the program started again after an update

    // `version` is the version being installed, as given on the command line.
    explicit TUpdateMainForm(const QString& version, QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

    // "&Update Now": checks the update again; when it passes, backs up when asked, installs the
    // manifest's files, reports and restarts; when not, tells why and restarts the old program.
    void Button1Click();
    // "&Close": ends without changes.
    void Button2Click();

    QString ProgramFolder() const { return FProgramFolder; }
    QString UpdateFolder() const { return FUpdateFolder; }
    QString BackupFolder() const { return FBackupFolder; }
    // Whether an update run has been made (the button's tag).
    bool UpdateRunOnce() const;

private:
    void FormCreate();
    void FollowManifest(const UpdateFiles::TVerified& verified);
    void ShowFiles();
    int LineOf(const QString& name) const;
    void BackUp(const QList<UpdateFiles::TExpectedFile>& files);
    void ShowLine(int index, const QString& text);
    void RestartProgram();
    int Question(const QString& text);
    void Error(const QString& text);
    void Information(const QString& text);

    QString FVersion;
    QString FProgramFolder;
    QString FUpdateFolder;
    QString FBackupFolder;
    QList<TUpdateFile> FFiles;
    QStringList FLines;
};
