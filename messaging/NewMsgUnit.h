#pragma once

#include "messaging/RtfDocumentUnit.h"
#include "net/CommConstsUnit.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QComboBox;
class QFontComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QTextEdit;
class QTimer;
class QToolButton;
class TBRVRichEdit;
class TCaptureWindow;
class THistoryPanel;
class TPeerSession;

// Files dropped on a message window, offered to its one recipient: sent to the main window,
// which opens the file window for that recipient with those files.
enum : int { WM_BRV_SENDFILESTORECIPIENT = 0x3401 };
struct TDroppedFiles : TMessageRecord {
    TRecipients Recipients;
    bool HasNickname = true;
    QString Paths; // CR LF between them
};

// The message window: writes a message to one peer, several peers or all computers, shows a
// received message, and in chat mode keeps a running conversation with one peer.
class TNewMsgForm : public QWidget {
    Q_OBJECT
public:
    // Opens a window for a new message (`received` empty) or for a received message or
    // broadcast. Without `bpAllowMultiForm` an open window serving the same purpose (broadcast,
    // or the one peer with an installation id) is raised instead and nullptr returned; so is a
    // chat window already open with the peer.
    static TNewMsgForm* ShowMessageForm(TPeerSession* session, bool isSendMode, bool isBroadcast,
                                        bool showNickname, const TRecipients& recipients,
                                        const TBroadcastData* received = nullptr);
    // The open chat window with a peer (`TPeerSession::PeerKeyOf`); nullptr when none.
    static TNewMsgForm* ChatWindowFor(const QString& peerKey);
    // How much of one message the window shows (characters; paragraph ends and pictures count
    // one): laying out more would keep the window from answering for many seconds.
    static constexpr qsizetype ShownCharacterLimit = 1'000'000;

    TNewMsgForm(TPeerSession* session, bool isSendMode, bool isBroadcast, bool showNickname,
                const TRecipients& recipients, const TBroadcastData* received = nullptr);
    ~TNewMsgForm() override;

    // A received message for this chat window: appended under its sender, the window flashes
    // when it is not active.
    void ShowReceived(const TBroadcastData& message);
    // Appends a message to the conversation under a blue (received) or green (sent) line of
    // the name and the time.
    void AddMessageToShow(bool received, bool flash, const QByteArray& body, quint16 langId,
                          const QString& timeText, const QString& name);
    // "&Send" (or "&Reply", which only turns the window into a new message).
    void btnSendClick();
    void SwitchMode();
    // Starts a screen capture; the captured area arrives at the end of the input as a picture.
    // With `bpHideWhenCaptureScreen` the window is minimized first and restored at the end.
    void StartCapture();
    // The overlay of the capture under way; nullptr when none.
    TCaptureWindow* CaptureOverlay() const;

    bool IsSendMode() const { return FIsSendMode; }
    bool IsBroadcast() const { return FIsBroadcast; }
    bool IsChatMode() const { return FChatMode; }
    // A message of this window is on its way (its sending runs in the background).
    bool IsSending() const { return FSending; }
    const TRecipients& Recipients() const { return FRecipients; }
    TBRVRichEdit* Input() const { return RichED; }
    TBRVRichEdit* Conversation() const { return RichShow; }
    // The two-line summary of the input.
    QString GetFirst2Line() const;
    // Date and time as the window shows them.
    static QString TimeText(const QDateTime& time);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void TranslateCaptions();
    void SetChatMode(bool value);
    void LayOut();
    // The height of the input panel below the conversation.
    int InputHeight() const;
    void SetReadOnlyInput(bool readOnly);
    void ApplyDefaultFont(bool updateControls = false);
    void CreateFontBar(QWidget* parent);
    void FillFontSizes();
    // A change of the font bar (the control tells which), applied to the whole input.
    void FontBarChanged(QObject* control);
    void SendMessageToRecipients();
    // The message reached somebody: the chat shows it, a classic window closes.
    void MessageSent(const QByteArray& body);
    void SetSending(bool sending);
    void SendBroadcastMessage();
    void PullQueuedMessages();
    bool IsSameSender(const TBroadcastData& message) const;
    QString DisplayName(const TRecipient& recipient) const;
    QString RecipientsText() const;
    QString PeerKey() const;
    void InsertImage();
    void InsertEmotion();
    void CaptureTick();
    void CaptureFinished(bool captured);

    TPeerSession* FSession;
    bool FIsBroadcast;
    bool FIsSendMode;
    bool FShowNickname;
    TRecipients FRecipients;
    bool FChatMode = false;
    bool FSending = false;

    QLabel* BRVTitle = nullptr;
    QLabel* BRVRecipients = nullptr;
    QSplitter* ChatSplitter = nullptr;
    TBRVRichEdit* RichShow = nullptr;
    TBRVRichEdit* RichED = nullptr;
    QWidget* pnlFont = nullptr;
    QFontComboBox* cbFont = nullptr;
    QComboBox* cbFontSize = nullptr;
    QToolButton* tbBold = nullptr;
    QToolButton* tbItalic = nullptr;
    QToolButton* tbUnderLine = nullptr;
    QToolButton* tbColor = nullptr;
    QWidget* tbInput = nullptr;
    QToolButton* tbChangeFont = nullptr;
    QToolButton* tbInsert = nullptr;
    QToolButton* tbEmotion = nullptr;
    QToolButton* tbCaptureScreen = nullptr;
    QToolButton* tbLogManage = nullptr;
    QPushButton* btnSwitchMode = nullptr;
    QPushButton* btnHistory = nullptr;
    THistoryPanel* FHistory = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnSend = nullptr;
    QToolButton* sbOption = nullptr;
    QMenu* pmSendMode = nullptr;
    QMenu* pmCaptureScreen = nullptr;
    QTimer* tmCapture = nullptr;
    QPointer<TCaptureWindow> FCaptureWindow;
};
