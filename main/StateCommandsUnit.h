#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QWidget;
class TBRVHeader;
class TPeerSession;

// The commands that change the user's online state and nickname, and the texts that show
// them. The state lives in CommLocal(); each change is announced to every listed user.
class TStateCommands : public QObject {
    Q_OBJECT
public:
    // Tags of the state menu items.
    enum { tagOnline = 1001, tagBusy = 1002, tagAway = 1003 };

    // `owner` parents the setup window and the nickname dialog.
    explicit TStateCommands(QWidget* owner, QObject* parent = nullptr);

    // The session that switches the state and the nickname and announces them to every user.
    void SetSession(TPeerSession* session);
    // The header whose state follows each switch and whose content UpdateHeaderText fills.
    void SetHeader(TBRVHeader* header);

    // A state item chosen (its tag 1001..1003); choosing the current state does nothing.
    void ChangeOnlineStateExecute(int tag);
    // The same, reading the tag from the item's "tag" property.
    void ChangeOnlineStateExecute(QObject* item);
    // "Online State Setup...".
    void LoadOnlineStateFormExecute() { ShowStateSetup(0); }
    // The setup window with Busy (0) or Away (1) selected; "Switch Now" switches to its choice.
    void ShowStateSetup(int index);
    // The one place where the state changes.
    void SwitchOnlineState(int state);
    // "Change My Nickname...".
    void ChangeUserNameExecute();

    // "nickname --- state"; with details, the sound and notification window switches below.
    static QString StateText(bool withDetails);
    // The translated caption of a state.
    static QString StateCaption(int state);
    // Header content := StateText(false), repainted.
    void UpdateHeaderText();

Q_SIGNALS:
    // The state was switched (after the announcements and the header's state).
    void OnlineStateSwitched(int state);
    // The window title and the state texts (header, tray tooltip) need refreshing.
    void UpdateTitleRequested();
    void UpdateStateTextsRequested();
    // The setup window is up (for what's-this help hooks and tests).
    void StateSetupShown(QWidget* form);

private:
    QPointer<QWidget> FOwner;
    QPointer<TBRVHeader> FHeader;
    QPointer<TPeerSession> FSession;
};
