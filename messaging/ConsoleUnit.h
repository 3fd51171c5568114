#pragma once

#include "net/CommLocalUnit.h"
#include "net/NeighbourhoodUnit.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QThread;

// Asks for the computer to add to a console message's recipients. The name typed must be one
// that a computer can have: no control characters, none of \ / : * ? " < > | , ; = + [ ] and
// no leading "-" (inner blanks are fine: names announced over mDNS have them); "OK" stays
// disabled until it is. The computers of the network neighbourhood are listed above the name:
// choosing one fills it in, and double-clicking adds it. Those not loaded yet load while the
// dialog is up, under a "Loading..." line.
class TChooseComputerDialog : public QDialog {
    Q_OBJECT
public:
    explicit TChooseComputerDialog(QWidget* parent = nullptr,
                                   TNeighbourhoodComputers* computers = nullptr);

    QString ComputerName() const;
    static bool IsValidComputerName(const QString& name);

private:
    void Fill();

    QPointer<TNeighbourhoodComputers> FComputers;
    QListWidget* lbComputers;
    QLabel* lblLoading;
    QLineEdit* edtComputer;
    QPushButton* btnOk;
};

// A window that sends a short plain-text message to computers through the messenger service
// and keeps the recipients that could not be reached, each marked with its error. The send runs
// on a thread of its own (each host can take many seconds); the window stays usable meanwhile.
class TConsoleForm : public QWidget {
    Q_OBJECT
public:
    // The most characters of a message, the terminating zero of the service's buffer included.
    static constexpr int MaxMessageLength = ConsoleMessages::MessageBuffer;

    explicit TConsoleForm(QWidget* parent = nullptr);
    ~TConsoleForm() override;

    // Deselects every entry and appends `name` with an empty status; unless `noSelect` it is
    // selected and the list focused.
    void AddRecipient(const QString& name, bool noSelect);
    // The entries in list order, each with the status of its last send.
    QList<TConsigneeDetail> Recipients() const;
    bool IsSending() const { return FSendThread != nullptr; }
    // Ends the sends still running in any console window: each stops before its next recipient,
    // and this waits for the one being served. The program calls it on its way out, before the
    // services a send uses go: a window whose send runs is not deleted by then.
    static void WaitForSends();

    // Where "&Add..." finds the computers of the network neighbourhood (none when unset).
    static void SetNetworkComputers(TNeighbourhoodComputers* computers);

    void btnSendClick();
    void btnAddStationClick();
    void btnDeleteClick();
    void btnClearClick();
    void cbNicknameClick();

Q_SIGNALS:
    // A send has ended and the list shows its outcome (emitted before any error box).
    void SendFinished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void TranslateCaptions();
    void mmMessageChange();
    void UpdateSendEnabled();
    void SendDone();

    QLabel* lblMessage;
    QPlainTextEdit* mmMessage;
    QLabel* lblIndicator;
    QLabel* lblConsignee;
    QListWidget* lbList;
    QCheckBox* cbNickname;
    QLineEdit* edtNickname;
    QPushButton* btnSend;
    QPushButton* btnCancel;
    QPushButton* btnClear;
    QPushButton* btnAddStation;
    QPushButton* btnDelete;

    QThread* FSendThread = nullptr;
    QStringList FSendErrors;
    bool FCloseWhenSent = false;
};

// Opens a new console message window with the computers of `recipients` (names separated by
// TAB; empty pieces skipped), none of them selected.
TConsoleForm* ShowConsoleForm(const QString& recipients);
