#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class TUpdateCheck;

// The version check window: the offers of newer versions on the LAN, the files of the selected
// one, and the buttons that ask, fetch and install. It shows a TUpdateCheck and passes the
// user's clicks on to it; at most one exists, found by the check's class name.
class TCheckUpdateForm : public QWidget {
    Q_OBJECT
public:
    // Runs the program's Exit command once the updater has been started.
    using TExitProgram = std::function<void()>;

    // Raises the open window (restoring it when minimised) or opens a new one.
    static TCheckUpdateForm* ShowCheckUpdateForm(TExitProgram exitProgram);

    explicit TCheckUpdateForm(TExitProgram exitProgram);
    // `ownVersion`: the version this program reports (empty when unknown).
    TCheckUpdateForm(TExitProgram exitProgram, const QString& ownVersion);
    ~TCheckUpdateForm() override;

    TUpdateCheck* Check() const { return FCheck; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void ApplyLanguage();
    void btnCheckClick();
    void btnUpdateClick();
    void btnCallUpdateAppClick();
    void btnCloseClick();
    void lvNewVerListSelectItem();
    void OnOfferAdded(int index);
    void OnFileStored(int line, const QString& name);
    void OnFinished(bool ok);
    void ShowError(const QString& text);
    // The question before installing; Yes starts the updater and ends the program.
    void AskToInstall();

    TExitProgram FExitProgram;
    TUpdateCheck* FCheck = nullptr;
    QLabel* lblNewVerList = nullptr;
    QTreeWidget* lvNewVerList = nullptr;
    QLabel* lblCurrentVer = nullptr;
    // Shown instead of the fetch and install buttons where the package manager updates.
    QLabel* lblPackageManager = nullptr;
    QLabel* lblFileList = nullptr;
    QPlainTextEdit* mmFileList = nullptr;
    QPushButton* btnCheck = nullptr;
    QPushButton* btnUpdate = nullptr;
    QPushButton* btnCallUpdateApp = nullptr;
    QPushButton* btnClose = nullptr;
    // One refused offer is reported per check: a peer sending many cannot pile up boxes.
    bool FRefusalShown = false;
};
