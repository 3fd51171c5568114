#include "messaging/NewMsgUnit.h"

#include "messaging/BRVEmotionGrid.h"
#include "messaging/BRVRichEdit.h"
#include "messaging/BroadcastTextUnit.h"
#include "messaging/CaptureWindow.h"
#include "messaging/HistoryPanelUnit.h"
#include "messaging/LogManageUnit.h"
#include "messaging/ScreenGrabUnit.h"
#include "messaging/richex.h"
#include "session/PeerSessionUnit.h"

#include "env/ColorSchemeUnit.h"
#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUnit.h"
#include "net/ReceivedBodyUnit.h"
#include "net/ServerQueueUnit.h"
#include "platform/AnsiCodec.h"
#include "platform/Environment.h"
#include "platform/TextFormat.h"
#include "platform/WindowClassRegistry.h"
#include "platform/WindowMessages.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHash>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const char* const BroadcastClass = "BRV_BROADCAST_CLASS";
constexpr int BroadcastMaxLength = 2000;
const QColor ReadOnlyColour(0xF2, 0xF0, 0xEE); // $EEF0F2

// The chat windows that talk to exactly one peer, by the peer's key.
QHash<QString, QPointer<TNewMsgForm>>& ChatWindowList() {
    static QHash<QString, QPointer<TNewMsgForm>> list;
    return list;
}

QString UpperKey(const QString& key) {
    return key.toUpper();
}

// The image resources of `from` that `fragment` names, made resources of `into` too.
void CopyImageResources(const QTextDocument& from, QTextDocument& into) {
    for (QTextBlock block = from.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            const QString name = format.toImageFormat().name();
            into.addResource(QTextDocument::ImageResource, QUrl(name),
                             from.resource(QTextDocument::ImageResource, QUrl(name)));
        }
}

// Ends a message that was too long to show in full with a line that says so.
void AppendCutNotice(QTextDocument& document) {
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat notice;
    notice.setFontItalic(true);
    notice.setForeground(Qt::darkGray);
    cursor.insertBlock();
    cursor.insertText(Translate(QStringLiteral("This message is too long to show in full; all of "
                                               "it is kept in the chat log.")),
                      notice);
}

// The body of a received record and the language of its code page. A refusal carries its text
// alone, which is given in the local code page: the reader shows a body that is not RTF as plain
// text.
std::pair<QByteArray, quint16> BodyOf(const TBroadcastData& data) {
    if (data.KeptBody) {
        QString error;
        const QByteArray body = data.KeptBody->Read(&error);
        if (error.isEmpty())
            return {body, data.LangId};
        // Not RTF: shown as plain text in the local code page.
        return {TAnsiCodec::Local().FromUnicode(
                    Fmt(Translate(QStringLiteral("This message could not be read back: %s. It is "
                                                 "kept in the chat log.")),
                        error)),
                Platform::SystemLangId()};
    }
    if (!data.ContentBytes.isEmpty() || data.Content.isEmpty())
        return {data.ContentBytes, data.LangId};
    return {TAnsiCodec::Local().FromUnicode(data.Content), Platform::SystemLangId()};
}

} // namespace

// --- opening -------------------------------------------------------------------------------

TNewMsgForm* TNewMsgForm::ShowMessageForm(TPeerSession* session, bool isSendMode, bool isBroadcast,
                                          bool showNickname, const TRecipients& recipients,
                                          const TBroadcastData* received) {
    if (!ApplicationParams()->Bool(bpAllowMultiForm) && isSendMode) {
        if (isBroadcast && Utilities()->ActivateExistingWindow(ewBroadcast, QString()))
            return nullptr;
        if (!isBroadcast && recipients.size() == 1 && !recipients[0][rfUserId].isEmpty() &&
            Utilities()->ActivateExistingWindow(ewMessage, recipients[0][rfUserId]))
            return nullptr;
    }
    if (isSendMode && !isBroadcast && ApplicationParams()->Bool(bpChatMode) &&
        !recipients.empty()) {
        if (TNewMsgForm* open = ChatWindowFor(
                TPeerSession::PeerKeyOf(recipients[0][rfComputerName], recipients[0][rfUserId]))) {
            if (open->isMinimized())
                open->showNormal();
            open->raise();
            open->activateWindow();
            return nullptr;
        }
    }
    auto* form =
        new TNewMsgForm(session, isSendMode, isBroadcast, showNickname, recipients, received);
    form->show();
    form->raise();
    form->activateWindow();
    return form;
}

TNewMsgForm* TNewMsgForm::ChatWindowFor(const QString& peerKey) {
    const auto found = ChatWindowList().constFind(UpperKey(peerKey));
    return found == ChatWindowList().constEnd() ? nullptr : found->data();
}

TNewMsgForm::TNewMsgForm(TPeerSession* session, bool isSendMode, bool isBroadcast,
                         bool showNickname, const TRecipients& recipients,
                         const TBroadcastData* received)
    : QWidget(nullptr), FSession(session), FIsBroadcast(isBroadcast), FIsSendMode(isSendMode),
      FShowNickname(showNickname) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("NewMsgForm"));
    if (!(isSendMode && isBroadcast))
        FRecipients = recipients;
    CreateControls();
    TranslateCaptions();
    ApplyDefaultFont(true);
    move(ApplicationParams()->Int(ipMessageFormLeft), ApplicationParams()->Int(ipMessageFormTop));

    if (!ApplicationParams()->Bool(bpAllowMultiForm) && isSendMode) {
        const auto bringForward = [this] {
            if (isMinimized())
                showNormal();
            raise();
            activateWindow();
        };
        if (isBroadcast)
            WindowClassRegistry::Register(QString::fromLatin1(BroadcastClass), this, bringForward);
        else if (FRecipients.size() == 1 && !FRecipients[0][rfUserId].isEmpty())
            WindowClassRegistry::Register(
                TUtilities::ExistingWindowClass(ewMessage, FRecipients[0][rfUserId]), this,
                bringForward);
    }

    SetChatMode(true);
    if (FIsBroadcast || !ApplicationParams()->Bool(bpChatMode) || FRecipients.size() > 1)
        SwitchMode();
    btnSwitchMode->setEnabled(!FIsBroadcast && FRecipients.size() < 2 &&
                              (ApplicationParams()->Bool(bpChatMode) || FIsSendMode));

    const QString recipientsText = RecipientsText();
    if (FIsSendMode && FIsBroadcast) {
        BRVRecipients->setText(Translate(QStringLiteral("All Computers")));
        setWindowTitle(Translate(QStringLiteral("Broadcast")));
        tbInput->setEnabled(false);
        RichED->SetPlainTextMode(true, BroadcastMaxLength);
    } else if (FIsSendMode) {
        BRVRecipients->setText(recipientsText);
        setWindowTitle(FChatMode
                           ? recipientsText
                           : Fmt(Translate(QStringLiteral("Send message to %s")), recipientsText));
    } else if (FIsBroadcast) {
        BRVRecipients->setText(recipientsText);
        setWindowTitle(Fmt(Translate(QStringLiteral("Broadcast message from %s")), recipientsText));
        btnSend->setEnabled(false);
        sbOption->setEnabled(false);
        tbInput->setEnabled(false);
        RichED->SetPlainTextMode(true);
        if (received)
            RichED->setPlainText(
                ReceivedBroadcastText(received->Content, received->ContentBytes, received->LangId));
        RichED->MarkLinks();
        SetReadOnlyInput(true);
        btnSend->setText(Translate(QStringLiteral("&Reply")));
    } else if (FChatMode) {
        BRVRecipients->setText(recipientsText);
        setWindowTitle(recipientsText);
        FIsSendMode = true;
        if (received) {
            const auto [body, langId] = BodyOf(*received);
            AddMessageToShow(true, false, body, langId, TimeText(received->ReceivedAt),
                             recipientsText);
            PullQueuedMessages();
        }
    } else {
        BRVRecipients->setText(recipientsText);
        if (received) {
            TRtfPictureHooks hooks = MessagePictureHooks();
            const auto [body, langId] = BodyOf(*received);
            if (!ReadRtf(body, *RichED->document(), langId, hooks, ShownCharacterLimit))
                AppendCutNotice(*RichED->document());
            RichED->MarkLinks();
        }
        SetReadOnlyInput(true);
        tbInput->setEnabled(false);
        btnSend->setText(Translate(QStringLiteral("&Reply")));
        setWindowTitle(Fmt(Translate(QStringLiteral("Message from %s")), recipientsText));
    }
    LayOut();
    RichED->setFocus();
}

TNewMsgForm::~TNewMsgForm() {
    delete FCaptureWindow.data();
    const QString key = PeerKey();
    if (!key.isEmpty() && ChatWindowList().value(key) == this)
        ChatWindowList().remove(key);
}

// --- modes ---------------------------------------------------------------------------------

QString TNewMsgForm::PeerKey() const {
    if (FIsBroadcast || FRecipients.size() != 1)
        return QString();
    return UpperKey(
        TPeerSession::PeerKeyOf(FRecipients[0][rfComputerName], FRecipients[0][rfUserId]));
}

void TNewMsgForm::SetChatMode(bool value) {
    FChatMode = value;
    const QString key = PeerKey();
    if (key.isEmpty())
        return;
    if (ChatWindowList().value(key) == this)
        ChatWindowList().remove(key);
    if (value)
        ChatWindowList().insert(key, this);
}

void TNewMsgForm::SwitchMode() {
    SetChatMode(!FChatMode);
    LayOut();
}

void TNewMsgForm::LayOut() {
    RichShow->setVisible(FChatMode);
    if (FChatMode) {
        resize(ApplicationParams()->Int(ipMessageFormChatWidth),
               ApplicationParams()->Int(ipMessageFormChatHeight));
        const int input = ApplicationParams()->Int(ipMessageFormInputHeight);
        ChatSplitter->setSizes({qMax(1, height() - input), input});
    } else {
        resize(ApplicationParams()->Int(ipMessageFormWidth),
               ApplicationParams()->Int(ipMessageFormHeight));
    }
}

int TNewMsgForm::InputHeight() const {
    return ChatSplitter->sizes().value(1);
}

void TNewMsgForm::SetReadOnlyInput(bool readOnly) {
    RichED->setReadOnly(readOnly);
    QPalette colours = RichED->palette();
    colours.setColor(QPalette::Base,
                     readOnly ? ReadOnlyColour : QApplication::palette().color(QPalette::Base));
    RichED->setPalette(colours);
}

void TNewMsgForm::ApplyDefaultFont(bool updateControls) {
    if (RichED->isReadOnly() || FIsBroadcast) {
        if (FIsBroadcast)
            RichED->setFontPointSize(ApplicationParams()->Int(ipRichEditFontSize));
        return;
    }
    TApplicationParams* params = ApplicationParams();
    if (params->Str(spRichEditFontName).isEmpty())
        params->Str(spRichEditFontName) = RichED->font().family();
    QTextCharFormat format;
    format.setFontFamilies({params->Str(spRichEditFontName)});
    format.setFontPointSize(params->Int(ipRichEditFontSize));
    format.setFontWeight(params->Bool(bpBold) ? QFont::Bold : QFont::Normal);
    format.setFontItalic(params->Bool(bpItalic));
    format.setFontUnderline(params->Bool(bpUnderLine));
    format.setForeground(
        ColorScheme::FromBgr(static_cast<quint32>(params->Int(ipRichEditFontColor))));
    RichED->mergeCurrentCharFormat(format);
    if (!updateControls)
        return;
    const QSignalBlocker fontSignals(cbFont), sizeSignals(cbFontSize);
    cbFont->setCurrentFont(QFont(params->Str(spRichEditFontName)));
    FillFontSizes();
    cbFontSize->setCurrentText(QString::number(params->Int(ipRichEditFontSize)));
    const QSignalBlocker boldSignals(tbBold), italicSignals(tbItalic), underSignals(tbUnderLine);
    tbBold->setChecked(params->Bool(bpBold));
    tbItalic->setChecked(params->Bool(bpItalic));
    tbUnderLine->setChecked(params->Bool(bpUnderLine));
}

// --- showing -------------------------------------------------------------------------------

QString TNewMsgForm::TimeText(const QDateTime& time) {
    const QLocale locale;
    return locale.toString(time.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(time.time(), QLocale::LongFormat);
}

void TNewMsgForm::AddMessageToShow(bool received, bool flash, const QByteArray& body,
                                   quint16 langId, const QString& timeText, const QString& name) {
    QTextDocument* show = RichShow->document();
    QTextCursor cursor(show);
    cursor.movePosition(QTextCursor::End);
    if (!show->isEmpty())
        cursor.insertBlock();
    QTextCharFormat line;
    line.setForeground(received ? QColor(0, 0, 0xFF) : QColor(0, 0x80, 0));
    cursor.insertText(Fmt(QStringLiteral("%s %s"), name, timeText), line);
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());

    QTextDocument message;
    if (!ReadRtf(body, message, langId, MessagePictureHooks(), ShownCharacterLimit))
        AppendCutNotice(message);
    CopyImageResources(message, *show);
    const int bodyStart = cursor.position();
    cursor.insertFragment(QTextDocumentFragment(&message));
    RichShow->MarkLinks(bodyStart);
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    RichShow->setTextCursor(cursor);
    RichShow->ensureCursorVisible();
    if (flash && (!isActiveWindow() || isMinimized()))
        QApplication::alert(this);
}

void TNewMsgForm::ShowReceived(const TBroadcastData& message) {
    const auto [body, langId] = BodyOf(message);
    AddMessageToShow(true, true, body, langId, TimeText(message.ReceivedAt),
                     Utilities()->FormatUserName(true, message.Nickname, message.ComputerName));
}

bool TNewMsgForm::IsSameSender(const TBroadcastData& message) const {
    if (FRecipients.empty())
        return false;
    const TRecipient& peer = FRecipients[0];
    if (!peer[rfUserId].isEmpty())
        return peer[rfUserId].compare(message.UserId, Qt::CaseInsensitive) == 0;
    return peer[rfComputerName].compare(message.ComputerName, Qt::CaseInsensitive) == 0 &&
           peer[rfIPAddress].compare(message.IPAddress, Qt::CaseInsensitive) == 0;
}

void TNewMsgForm::PullQueuedMessages() {
    TServerQueue* queue = ServerQueue();
    // The message being opened has already left the queue.
    for (int i = queue->Count() - 1; i >= 0; --i) {
        const TQueueEntry& entry = queue->Entry(i);
        const TBroadcastData* message = entry.Data();
        if (entry.Kind != qkMessage || !message || !IsSameSender(*message))
            continue;
        AddMessageToShow(
            true, false, BodyOf(*message).first, BodyOf(*message).second,
            TimeText(message->ReceivedAt),
            Utilities()->FormatUserName(true, message->Nickname, message->ComputerName));
        queue->RemoveEntry(i);
    }
}

QString TNewMsgForm::DisplayName(const TRecipient& recipient) const {
    return Utilities()->FormatUserName(FShowNickname, recipient[rfNickname],
                                       recipient[rfComputerName]);
}

QString TNewMsgForm::RecipientsText() const {
    QStringList names;
    for (const TRecipient& recipient : FRecipients)
        names << DisplayName(recipient);
    return names.join(QLatin1Char(','));
}

// --- sending -------------------------------------------------------------------------------

QString TNewMsgForm::GetFirst2Line() const {
    QString text = RichED->toPlainText().left(255);
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.remove(QChar::ObjectReplacementCharacter);
    text.remove(QLatin1Char('\r'));
    const QStringList lines = text.split(QLatin1Char('\n'));
    QString first = lines.value(0);
    if (first.trimmed().isEmpty())
        first = Translate(QStringLiteral("<space or object>"));
    QString summary = first + QStringLiteral("\r\n") + lines.value(1);
    summary.remove(QLatin1Char('\t'));
    return summary;
}

void TNewMsgForm::btnSendClick() {
    if (!FIsSendMode) {
        SetReadOnlyInput(false);
        RichED->clear();
        RichED->SetPlainTextMode(false);
        FIsSendMode = true;
        FIsBroadcast = false;
        ApplyDefaultFont();
        btnSend->setText(Translate(QStringLiteral("&Send")));
        setWindowTitle(Fmt(Translate(QStringLiteral("Send message to %s")),
                           FRecipients.empty() ? QString() : DisplayName(FRecipients[0])));
        btnSwitchMode->setEnabled(true);
        tbInput->setEnabled(true);
        RichED->setFocus();
        return;
    }
    if (RichED->document()->isEmpty()) {
        RichED->setFocus();
        return;
    }
    if (FIsBroadcast) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        SendBroadcastMessage();
        QApplication::restoreOverrideCursor();
    } else {
        SendMessageToRecipients();
    }
}

void TNewMsgForm::SendMessageToRecipients() {
    if (!FSession || FSending)
        return;
    const QString summary = GetFirst2Line();
    const QByteArray body =
        WriteRtf(*RichED->document(), Platform::SystemLangId(), MessagePictureHooks());
    SetSending(true);
    FSession->SendMessageInBackground(FRecipients, FShowNickname, summary, body, this,
                                      [this, body](const TRecipients& recipients, bool reached) {
                                          SetSending(false);
                                          FRecipients = recipients;
                                          if (reached)
                                              MessageSent(body);
                                      });
}

void TNewMsgForm::MessageSent(const QByteArray& body) {
    if (FChatMode) {
        const QString own = Utilities()->FormatUserName(true, ApplicationParams()->Str(spNickname),
                                                        Utilities()->GetLocalComputerName());
        AddMessageToShow(false, false, body, Platform::SystemLangId(),
                         TimeText(QDateTime::currentDateTime()), own);
        RichED->clear();
        ApplyDefaultFont();
        RichED->setFocus();
        return;
    }
    close();
}

void TNewMsgForm::SetSending(bool sending) {
    // The window stays open and can be closed while the message is on its way; the text
    // cannot change until it has arrived or failed.
    FSending = sending;
    btnSend->setEnabled(!sending);
    RichED->setReadOnly(sending);
    if (sending)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void TNewMsgForm::SendBroadcastMessage() {
    const QString summary = GetFirst2Line();
    if (FSession && FSession->SendBroadcast(summary, RichED->toPlainText())) {
        close();
        return;
    }
    Utilities()->ShowMessageBox(this, false, mbError,
                                Translate(QStringLiteral("Can not broadcast message.")));
}

// --- input ---------------------------------------------------------------------------------

bool TNewMsgForm::eventFilter(QObject* watched, QEvent* event) {
    // CTRL+ALT+A captures the screen when it is released; its press types nothing.
    if (watched == RichED &&
        (event->type() == QEvent::KeyRelease || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers both = Qt::ControlModifier | Qt::AltModifier;
        if (key->key() == Qt::Key_A && (key->modifiers() & both) == both) {
            if (event->type() == QEvent::KeyRelease)
                StartCapture();
            return true;
        }
    }
    if (watched == RichED && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            const bool sends = ApplicationParams()->Bool(bpPressEnterToSend) ||
                               key->modifiers().testFlag(Qt::ControlModifier);
            // As the button: it sends, or turns a received message into a reply.
            if (sends && btnSend->isEnabled()) {
                btnSendClick();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TNewMsgForm::InsertImage() {
    RichED->InsertImage();
}

void TNewMsgForm::InsertEmotion() {
    if (RichED->isReadOnly())
        return;
    auto* grid = new TBRVEmotions(this);
    connect(grid, &TBRVEmotions::EmotionChosen, this, [this](int index, const QString& fileName) {
        if (index < 0)
            return;
        QFile file(fileName);
        QTextCursor cursor = RichED->textCursor();
        if (file.open(QIODevice::ReadOnly))
            InsertPicture(cursor, file.readAll());
        RichED->setFocus();
    });
    grid->DropDown(QRect(tbEmotion->mapToGlobal(QPoint(0, 0)), tbEmotion->size()));
}

// --- screen capture ------------------------------------------------------------------------

void TNewMsgForm::StartCapture() {
    if (FCaptureWindow || tmCapture->isActive() || ScreenSource() == ssNone)
        return;
    if (ApplicationParams()->Bool(bpHideWhenCaptureScreen)) {
        showMinimized();
        QCoreApplication::processEvents();
    }
    // The timer lets the minimizing finish before the screen is read.
    tmCapture->start();
}

TCaptureWindow* TNewMsgForm::CaptureOverlay() const {
    return FCaptureWindow.data();
}

void TNewMsgForm::CaptureTick() {
    if (ApplicationParams()->Bool(bpHideWhenCaptureScreen) && !isMinimized())
        return;
    tmCapture->stop();
    FCaptureWindow = new TCaptureWindow(nullptr);
    FCaptureWindow->SetTargetWindow(this);
    FCaptureWindow->ShowOverlay();
}

void TNewMsgForm::CaptureFinished(bool captured) {
    if (ApplicationParams()->Bool(bpHideWhenCaptureScreen)) {
        showNormal();
        raise();
        activateWindow();
    }
    if (!captured || RichED->isReadOnly())
        return;
    QTextCursor cursor = RichED->textCursor();
    cursor.movePosition(QTextCursor::End);
    RichED->setTextCursor(cursor);
    RichED->paste();
    RichED->setFocus();
}

bool TNewMsgForm::event(QEvent* event) {
    if (event->type() == static_cast<QEvent::Type>(WM_BRV_CAPTUREFINISHED)) {
        CaptureFinished(static_cast<TWindowMessage*>(event)->LParam() != 0);
        return true;
    }
    return QWidget::event(event);
}

void TNewMsgForm::closeEvent(QCloseEvent* event) {
    FHistory->CloseWindow();
    const QString key = PeerKey();
    if (!key.isEmpty() && ChatWindowList().value(key) == this)
        ChatWindowList().remove(key);
    TApplicationParams* params = ApplicationParams();
    const QRect bounds = isMaximized() ? normalGeometry() : geometry();
    params->Int(ipMessageFormLeft) = bounds.left();
    params->Int(ipMessageFormTop) = bounds.top();
    if (FChatMode) {
        params->Int(ipMessageFormChatHeight) = bounds.height();
        params->Int(ipMessageFormChatWidth) = bounds.width();
        params->Int(ipMessageFormInputHeight) = InputHeight();
    } else {
        params->Int(ipMessageFormHeight) = bounds.height();
        params->Int(ipMessageFormWidth) = bounds.width();
    }
    QWidget::closeEvent(event);
}
