#include "messaging/NewMsgUnit.h"

#include "messaging/BRVRichEdit.h"
#include "messaging/CaptureWindow.h"
#include "messaging/ScreenGrabUnit.h"
#include "messaging/richex.h"
#include "session/PeerSessionUnit.h"

#include "env/AppImagesUnit.h"
#include "env/ParamsUnit.h"
#include "net/ServerQueueUnit.h"
#include "net/TransferStreamUnit.h"
#include "platform/WindowMessages.h"
#include "tests/ModalDialogs.h"
#include "tests/chatlog/ChatLogTestSupport.h"

#include "tests/messaging/PictureFiles.h"

#include <QAccessible>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QThread>
#include <QToolButton>
#include <QToolTip>
#include <QUdpSocket>

#include <atomic>

namespace {

// The message records that the receiving end posts to the main window.
class TArrivals : public QObject {
public:
    bool event(QEvent* e) override {
        if (auto* message = dynamic_cast<TWindowMessage*>(e)) {
            if (auto record = message->TakeRecord<TBroadcastData>())
                Messages.push_back(std::move(record));
            return true;
        }
        return QObject::event(e);
    }
    std::vector<std::unique_ptr<TBroadcastData>> Messages;
};

class TErrorsFace : public IPeerFace {
public:
    void ShowError(const QString& text) override { Errors << text; }
    QStringList Errors;
};

class NewMsgTest : public TChatLogTest {
protected:
    void SetUp() override {
        TChatLogTest::SetUp();
        ReleaseServerQueue();
        CreateDatabase();
        SetMainWindowTarget(&FArrivals);
        ApplicationParams()->Int(ipListeningPort) = FPeer.Port;
        ApplicationParams()->Bool(bpChatMode) = false;
        ApplicationParams()->Bool(bpPlaySound) = false;
        ApplicationParams()->Bool(bpOnlyUserNickname) = false;
        FSession = std::make_unique<TPeerSession>(FFace);
    }
    void TearDown() override {
        FSession.reset();
        SetMainWindowTarget(nullptr);
        ReleaseServerQueue();
        TChatLogTest::TearDown();
    }
    static TRecipient Peer(const QString& ip = QStringLiteral("127.0.0.1")) {
        return {QStringLiteral("Bob"), QStringLiteral("PC-BOB"), ip, QString(),
                QStringLiteral("BOBID")};
    }
    static std::unique_ptr<TBroadcastData> Received(const QByteArray& rtf,
                                                    const QString& id = QStringLiteral("BOBID")) {
        auto data = std::make_unique<TBroadcastData>();
        data->Nickname = QStringLiteral("Bob");
        data->ComputerName = QStringLiteral("PC-BOB");
        data->IPAddress = QStringLiteral("127.0.0.1");
        data->UserId = id;
        data->LangId = 1033;
        data->Summary = QStringLiteral("sum\r\n");
        data->ContentBytes = rtf;
        data->ReceivedAt = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
        return data;
    }
    static QString PlainOf(const TBroadcastData& data) {
        QTextDocument document;
        ReadRtf(data.ContentBytes, document, data.LangId, MessagePictureHooks());
        return document.toPlainText();
    }
    int Logged(const char* table = "Message") {
        ChatLog()->Flush();
        return CountOf(QString::fromLatin1(table));
    }

    // Waits for `count` connections at the peer and for the sends to end, then delivers what
    // the receiver and the sends posted.
    void WaitForPeer(int count) {
        FPeer.WaitForConnections(count);
        WaitForSends();
    }
    // Without an event loop: windows that closed themselves stay until the test deletes them.
    void WaitForSends() {
        QElapsedTimer waited;
        waited.start();
        while (FSession->SendsRunning() > 0 && waited.elapsed() < 20000)
            QThread::msleep(2);
        EXPECT_EQ(FSession->SendsRunning(), 0);
        QCoreApplication::sendPostedEvents();
    }

    TLoopbackReceiver FPeer;
    TArrivals FArrivals;
    TErrorsFace FFace;
    std::unique_ptr<TPeerSession> FSession;
};

TEST_F(NewMsgTest, TypedMessageArrivesAtThePeerAndIsLogged) {
    ApplicationParams()->Bool(bpPressEnterToSend) = false;
    QPointer<TNewMsgForm> form = new TNewMsgForm(FSession.get(), true, false, true, {Peer()});
    form->show();
    EXPECT_FALSE(form->IsChatMode());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Send message to Bob(PC-BOB)"));
    QTest::keyClicks(form->Input(), QStringLiteral("Hello"));
    QTest::keyClick(form->Input(), Qt::Key_Return); // a new line only
    QTest::keyClicks(form->Input(), QStringLiteral("there\tyou"));
    EXPECT_EQ(FPeer.Handled(), 0);
    QTest::keyClick(form->Input(), Qt::Key_Return, Qt::ControlModifier);
    WaitForPeer(1);

    ASSERT_EQ(FArrivals.Messages.size(), 1u);
    EXPECT_EQ(FArrivals.Messages[0]->Summary, QStringLiteral("Hello\r\nthereyou"));
    EXPECT_EQ(PlainOf(*FArrivals.Messages[0]), QStringLiteral("Hello\nthere\tyou"));
    EXPECT_EQ(Logged(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull()); // a sent classic window closes
}

TEST_F(NewMsgTest, EnterSendsWhenSetAndUnreachablePeersKeepTheText) {
    ApplicationParams()->Bool(bpPressEnterToSend) = true;
    QPointer<TNewMsgForm> form = new TNewMsgForm(FSession.get(), true, false, true,
                                                 {Peer(), Peer(QStringLiteral("127.0.0.2"))});
    form->Input()->setPlainText(QStringLiteral("for two"));
    QTest::keyClick(form->Input(), Qt::Key_Return, Qt::ShiftModifier);
    WaitForPeer(1);
    ASSERT_EQ(FArrivals.Messages.size(), 1u);
    EXPECT_EQ(FFace.Errors,
              QStringList{QStringLiteral("Error occurred when send message to Bob(PC-BOB).")});
    ASSERT_FALSE(form.isNull());
    EXPECT_EQ(form->Recipients()[0][rfStatus], QStringLiteral("OK"));
    EXPECT_TRUE(form->Recipients()[1][rfStatus].isEmpty());
    // Somebody was reached: the classic window closes.
    EXPECT_FALSE(form->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());

    // Nobody reached: nothing logged, the text stays.
    TNewMsgForm lonely(FSession.get(), true, false, false, {Peer(QStringLiteral("127.0.0.2"))});
    lonely.Input()->setPlainText(QStringLiteral("nobody"));
    lonely.btnSendClick();
    WaitForSends();
    EXPECT_EQ(lonely.Input()->toPlainText(), QStringLiteral("nobody"));
    EXPECT_FALSE(lonely.IsSending());
    // One group record naming the reached recipient only.
    ChatLog()->Flush();
    EXPECT_EQ(Rows(QStringLiteral("SELECT Nick FROM GroupMsg")),
              QList<QStringList>{{QStringLiteral("Bob(PC-BOB)")}});
    EXPECT_EQ(Logged(), 0);
    // An empty input is never sent.
    TNewMsgForm empty(FSession.get(), true, false, false, {Peer()});
    empty.btnSendClick();
    EXPECT_EQ(FFace.Errors.size(), 2);
}

TEST_F(NewMsgTest, TheWindowStaysFreeWhileAMessageIsOnItsWay) {
    // A recipient whose queue of connections is full: connecting to it takes seconds.
    QTcpServer full;
    full.setListenBacklogSize(0);
    ASSERT_TRUE(full.listen(QHostAddress(QStringLiteral("127.0.0.3")), quint16(FPeer.Port)));
    std::vector<std::unique_ptr<QTcpSocket>> queued;
    for (int n = 0; n < 3; ++n) {
        queued.push_back(std::make_unique<QTcpSocket>());
        queued.back()->connectToHost(full.serverAddress(), full.serverPort());
        queued.back()->waitForConnected(500);
    }
    QPointer<TNewMsgForm> form =
        new TNewMsgForm(FSession.get(), true, false, true, {Peer(QStringLiteral("127.0.0.3"))});
    form->Input()->setPlainText(QStringLiteral("wait for it"));
    QElapsedTimer clicked;
    clicked.start();
    form->btnSendClick();
    EXPECT_LT(clicked.elapsed(), 1000);
    // Busy, and it can still be closed.
    EXPECT_TRUE(form->IsSending());
    EXPECT_FALSE(form->findChild<QPushButton*>(QStringLiteral("btnSend"))->isEnabled());
    EXPECT_TRUE(form->Input()->isReadOnly());
    EXPECT_EQ(FSession->SendsRunning(), 1);
    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    // Once the recipient is gone the send fails as it did in the window, with today's text.
    queued.clear();
    full.close();
    WaitForSends();
    EXPECT_EQ(FFace.Errors,
              QStringList{QStringLiteral("Error occurred when send message to Bob(PC-BOB).")});
    EXPECT_EQ(Logged(), 0);
}

TEST_F(NewMsgTest, PicturesTravelAsPictureObjectsAndShowInTheConversation) {
    ApplicationParams()->Bool(bpChatMode) = true;
    TNewMsgForm form(FSession.get(), true, false, true, {Peer()});
    ASSERT_TRUE(form.IsChatMode());
    const QByteArray png = ImageFile("PNG", Qt::green, QSize(3, 2));
    QTextCursor cursor = form.Input()->textCursor();
    cursor.insertText(QStringLiteral("look "));
    ASSERT_TRUE(InsertPicture(cursor, png));
    form.btnSendClick();
    WaitForPeer(1);

    ASSERT_EQ(FArrivals.Messages.size(), 1u);
    const QByteArray body = FArrivals.Messages[0]->ContentBytes;
    EXPECT_TRUE(body.contains(PictureObjectClassName));
    // Read back through the hooks, the picture is the inserted file, byte for byte.
    QTextDocument document;
    ReadRtf(body, document, 1033, MessagePictureHooks());
    QByteArray pictureFile;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                pictureFile = PictureFile(document, it.fragment().charFormat().toImageFormat());
    EXPECT_EQ(pictureFile, png);
    // The sent message shows in the conversation with its picture.
    const QTextDocument* shown = form.Conversation()->document();
    bool pictureShown = false;
    for (QTextBlock block = shown->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat()) {
                const QString name = it.fragment().charFormat().toImageFormat().name();
                pictureShown = !shown->resource(QTextDocument::ImageResource, QUrl(name))
                                    .value<QImage>()
                                    .isNull();
            }
    EXPECT_TRUE(pictureShown);
}

TEST_F(NewMsgTest, OneWindowPerPeerUnlessSeveralAreAllowedAndSwitchModeRemembersTheMode) {
    for (const bool multi : {false, true}) {
        ApplicationParams()->Bool(bpAllowMultiForm) = multi;
        QPointer<TNewMsgForm> first =
            TNewMsgForm::ShowMessageForm(FSession.get(), true, false, true, {Peer()});
        QPointer<TNewMsgForm> second =
            TNewMsgForm::ShowMessageForm(FSession.get(), true, false, true, {Peer()});
        ASSERT_FALSE(first.isNull());
        EXPECT_EQ(second.isNull(), !multi) << multi;
        delete first;
        delete second;
    }

    ApplicationParams()->Bool(bpAllowMultiForm) = false;
    TNewMsgForm form(FSession.get(), true, false, true, {Peer()});
    ASSERT_FALSE(form.IsChatMode());
    auto* switchMode = form.findChild<QPushButton*>(QStringLiteral("btnSwitchMode"));
    ASSERT_TRUE(switchMode->isEnabled());
    switchMode->click();
    EXPECT_TRUE(form.IsChatMode());
    EXPECT_TRUE(ApplicationParams()->Bool(bpChatMode));
    EXPECT_EQ(TNewMsgForm::ChatWindowFor(QStringLiteral("PC-BOBBOBID")), &form);
    switchMode->click();
    EXPECT_FALSE(form.IsChatMode());
    EXPECT_FALSE(ApplicationParams()->Bool(bpChatMode));
    EXPECT_EQ(TNewMsgForm::ChatWindowFor(QStringLiteral("PC-BOBBOBID")), nullptr);
    // Several recipients cannot chat.
    TNewMsgForm group(FSession.get(), true, false, true, {Peer(), Peer()});
    EXPECT_FALSE(group.findChild<QPushButton*>(QStringLiteral("btnSwitchMode"))->isEnabled());
}

TEST_F(NewMsgTest, SummaryIsTheFirstTwoLines) {
    const struct {
        const char* Input;
        const char* Summary;
    } cases[] = {
        {"one\ntwo\nthree", "one\r\ntwo"},
        {"single", "single\r\n"},
        {"  \nsecond", "<space or object>\r\nsecond"},
        {"a\tb\nc\td", "ab\r\ncd"},
    };
    TNewMsgForm form(FSession.get(), true, false, true, {Peer()});
    for (QWidget* control : form.findChildren<QWidget*>()) {
        if (control->focusPolicy() != Qt::NoFocus || qobject_cast<QLabel*>(control)) {
            EXPECT_FALSE(
                QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name).isEmpty())
                << control->objectName().toStdString();
        }
    }
    for (const auto& c : cases) {
        form.Input()->setPlainText(QString::fromUtf8(c.Input));
        EXPECT_EQ(form.GetFirst2Line(), QString::fromUtf8(c.Summary)) << c.Input;
    }
    // A picture alone stands for no text.
    form.Input()->clear();
    QTextCursor cursor = form.Input()->textCursor();
    const QByteArray png = ImageFile("PNG", Qt::red, QSize(2, 2));
    ASSERT_TRUE(InsertPicture(cursor, png));
    EXPECT_EQ(form.GetFirst2Line(), QStringLiteral("<space or object>\r\n"));
}

TEST_F(NewMsgTest, BroadcastInputIsPlainAndAtMost2000Characters) {
    TNewMsgForm form(FSession.get(), true, true, true, {});
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Broadcast"));
    EXPECT_FALSE(form.Input()->acceptRichText());
    form.Input()->setPlainText(QString(1999, QLatin1Char('x')));
    form.Input()->moveCursor(QTextCursor::End);
    QTest::keyClicks(form.Input(), QStringLiteral("yz"));
    EXPECT_EQ(form.Input()->toPlainText().size(), 2000);
    EXPECT_TRUE(form.Input()->toPlainText().endsWith(QLatin1Char('y')));
}

TEST_F(NewMsgTest, ReadModeShowsTheReceivedBodyUntilReply) {
    auto data = Received("{\\rtf1\\ansi\\ansicpg1252 Caf\\'e9 {\\b bold}\\par}");
    TNewMsgForm form(FSession.get(), false, false, true, {Peer()}, data.get());
    EXPECT_EQ(form.Input()->toPlainText(), QStringLiteral("Caf\u00e9 bold"));
    EXPECT_TRUE(form.Input()->isReadOnly());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Message from Bob(PC-BOB)"));
    auto* send = form.findChild<QPushButton*>(QStringLiteral("btnSend"));
    EXPECT_EQ(send->text(), QStringLiteral("&Reply"));

    send->click();
    EXPECT_TRUE(form.IsSendMode());
    EXPECT_FALSE(form.Input()->isReadOnly());
    EXPECT_TRUE(form.Input()->toPlainText().isEmpty());
    EXPECT_EQ(send->text(), QStringLiteral("&Send"));
    EXPECT_EQ(FPeer.Handled(), 0);

    // A refusal carries its text alone.
    auto refusal = Received(QByteArray());
    refusal->Content = QStringLiteral("I am away {for now}\r\n");
    TNewMsgForm refused(FSession.get(), false, false, true, {Peer()}, refusal.get());
    EXPECT_EQ(refused.Input()->toPlainText().trimmed(), QStringLiteral("I am away {for now}"));
}

TEST_F(NewMsgTest, AReceivedBroadcastIsShownAsPlainTextWithoutReply) {
    // `Content` is the body as the session decoded it.
    const struct {
        const char* Name;
        QByteArray Body;
        QString Content;
        QString Shown;
    } cases[] = {
        {"plain text", "{\\b not rtf} for all\r\nsecond",
         QStringLiteral("{\\b not rtf} for all\nsecond"),
         QStringLiteral("{\\b not rtf} for all\nsecond")},
        // An older installation sent the body as RTF: its text, not its markup.
        {"older RTF", "{\\rtf1\\ansi\\ansicpg1252 Caf\\'e9 {\\b bold}\\par second\\par}",
         QStringLiteral("{\\rtf1\\ansi\\ansicpg1252 Caf\\'e9 {\\b bold}\\par second\\par}"),
         QStringLiteral("Caf\u00e9 bold\nsecond")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto data = Received(c.Body);
        data->Content = c.Content;
        TNewMsgForm form(FSession.get(), false, true, true, {Peer()}, data.get());
        EXPECT_EQ(form.Input()->toPlainText().trimmed(), c.Shown);
        EXPECT_TRUE(form.Input()->isReadOnly());
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Broadcast message from Bob(PC-BOB)"));
        EXPECT_FALSE(form.findChild<QPushButton*>(QStringLiteral("btnSend"))->isEnabled());
    }
}

TEST_F(NewMsgTest, ABroadcastIsSentAsThePlainTextOfTheInput) {
    // A broadcast list of one address, where this socket listens.
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, FPeer.Port));
    ApplicationParams()->Bool(bpUseUDPIPMulticast) = false;
    ApplicationParams()->Str(spUDPBroadcastIPList) = QStringLiteral("+127.0.0.1");
    QPointer<TNewMsgForm> form = TNewMsgForm::ShowMessageForm(FSession.get(), true, true, true, {});
    ASSERT_TRUE(form);
    form->Input()->setPlainText(QStringLiteral("Caf\u00e9 {\\b x}\nsecond\nthird"));
    form->findChild<QPushButton*>(QStringLiteral("btnSend"))->click();
    const QList<QByteArray> datagrams = ReceivedDatagrams(peer, true);
    ASSERT_EQ(datagrams.size(), 1);
    EXPECT_TRUE(datagrams[0].endsWith("\tCaf\xe9 {\\b x}\r\nsecond\r\nthird"))
        << datagrams[0].constData();
    EXPECT_TRUE(QTest::qWaitFor([&form] { return form.isNull(); }));
}

TEST_F(NewMsgTest, ChatModeShowsTheConversationAndPullsTheSendersQueuedMessages) {
    ApplicationParams()->Bool(bpChatMode) = true;
    // One more from Bob and one from someone else wait.
    ServerQueue()->AddMessage(Received("{\\rtf1 other}", QStringLiteral("EVEID")));
    ServerQueue()->AddMessage(Received("{\\rtf1 second}"));
    auto opened = Received("{\\rtf1 first}");
    auto* form =
        TNewMsgForm::ShowMessageForm(FSession.get(), false, false, true, {Peer()}, opened.get());
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->IsChatMode());
    EXPECT_TRUE(form->IsSendMode());
    EXPECT_EQ(TNewMsgForm::ChatWindowFor(QStringLiteral("PC-BOBbobid")), form);
    ASSERT_EQ(ServerQueue()->Count(), 1);
    EXPECT_EQ(PlainOf(*ServerQueue()->Entry(0).Data()), QStringLiteral("other"));

    form->ShowReceived(*Received("{\\rtf1 third}"));
    const QString time = TNewMsgForm::TimeText(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    const QString header = QStringLiteral("Bob(PC-BOB) ") + time;
    EXPECT_EQ(
        form->Conversation()->toPlainText(),
        QStringList({header, QStringLiteral("first"), QString(), header, QStringLiteral("second"),
                     QString(), header, QStringLiteral("third"), QString()})
            .join(QLatin1Char('\n')));
    const QTextBlock line = form->Conversation()->document()->findBlockByNumber(0);
    EXPECT_EQ(line.begin().fragment().charFormat().foreground().color(), QColor(Qt::blue));

    // Sending appends the own message in green, and the window stays.
    form->Input()->setPlainText(QStringLiteral("my answer"));
    form->btnSendClick();
    WaitForPeer(1);
    ASSERT_EQ(FArrivals.Messages.size(), 1u);
    EXPECT_TRUE(form->Conversation()->toPlainText().contains(QStringLiteral("my answer")));
    EXPECT_TRUE(form->Input()->toPlainText().isEmpty());

    // A second request for the peer raises this window.
    EXPECT_EQ(TNewMsgForm::ShowMessageForm(FSession.get(), true, false, true, {Peer()}), nullptr);
    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(TNewMsgForm::ChatWindowFor(QStringLiteral("PC-BOBBOBID")), nullptr);
}

} // namespace

TEST_F(NewMsgTest, APictureSentArrivesAndSavesBackByteForByte) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray gif = TwoFrameGif();
    const QString inserted = folder.filePath(QStringLiteral("smile.gif"));
    {
        QFile file(inserted);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(gif);
    }
    // In classic mode the window closes itself after sending.
    QPointer<TNewMsgForm> sender = new TNewMsgForm(FSession.get(), true, false, true, {Peer()});
    ASSERT_TRUE(sender->Input()->InsertPictureFile(inserted));
    sender->btnSendClick();
    WaitForPeer(1);
    ASSERT_EQ(FArrivals.Messages.size(), 1u);

    TNewMsgForm reader(FSession.get(), false, false, true, {Peer()}, FArrivals.Messages[0].get());
    QTextCursor picture(reader.Input()->document());
    picture.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    reader.Input()->setTextCursor(picture);
    const QString saved = folder.filePath(QStringLiteral("saved.jpg"));
    WhenModalIsUp([&](QWidget* modal) { ChooseFile(modal, saved); });
    reader.Input()->SaveImageAs();
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Whatever the extension chosen, the bytes are the inserted file's.
    EXPECT_EQ(file.readAll(), gif);
    EXPECT_EQ(ApplicationParams()->Str(spMessageImageFolder), folder.path());
}

TEST_F(NewMsgTest, TheFontBarChangesTheWholeInputAndIsRemembered) {
    ApplicationParams()->Bool(bpBold) = false;
    ApplicationParams()->Int(ipRichEditFontSize) = 9;
    TNewMsgForm form(FSession.get(), true, false, true, {Peer()});
    auto* changeFont = form.findChild<QToolButton*>(QStringLiteral("tbChangeFont"));
    auto* bar = form.findChild<QWidget*>(QStringLiteral("pnlFont"));
    ASSERT_TRUE(changeFont && bar);
    changeFont->click();
    EXPECT_FALSE(bar->isHidden());
    QTest::keyClicks(form.Input(), QStringLiteral("abc"));
    form.Input()->moveCursor(QTextCursor::Start);

    form.findChild<QToolButton*>(QStringLiteral("tbBold"))->click();
    auto* size = form.findChild<QComboBox*>(QStringLiteral("cbFontSize"));
    size->setCurrentText(QStringLiteral("14"));
    Q_EMIT size->textActivated(QStringLiteral("14"));
    for (int position = 1; position <= 3; ++position) {
        QTextCursor at(form.Input()->document());
        at.setPosition(position);
        EXPECT_EQ(at.charFormat().fontWeight(), QFont::Bold) << position;
        EXPECT_EQ(at.charFormat().fontPointSize(), 14) << position;
    }
    EXPECT_TRUE(ApplicationParams()->Bool(bpBold));
    EXPECT_EQ(ApplicationParams()->Int(ipRichEditFontSize), 14);
    // A new window starts with the remembered font.
    TNewMsgForm next(FSession.get(), true, false, true, {Peer(QStringLiteral("127.0.0.2"))});
    EXPECT_TRUE(next.findChild<QToolButton*>(QStringLiteral("tbBold"))->isChecked());
    EXPECT_EQ(next.findChild<QComboBox*>(QStringLiteral("cbFontSize"))->currentText(),
              QStringLiteral("14"));
}

TEST_F(NewMsgTest, FilesDroppedOnAWindowToSeveralPeersAreRefused) {
    TNewMsgForm form(FSession.get(), true, false, true,
                     {Peer(), Peer(QStringLiteral("127.0.0.2"))});
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(QCoreApplication::applicationFilePath())});
    QApplication::clipboard()->setMimeData(mime);
    TRecordingMessageBoxes* boxes = TRecordingMessageBoxes::Install();
    form.Input()->paste();
    ASSERT_EQ(boxes->Shown.size(), 1);
    EXPECT_EQ(boxes->Shown[0].Kind, mbInformation);
    EXPECT_EQ(boxes->Shown[0].Text, QStringLiteral("Cannot send file to multi users."));
    TRecordingMessageBoxes::Uninstall();
    EXPECT_TRUE(form.Input()->toPlainText().isEmpty());
}

TEST_F(NewMsgTest, FilesDroppedOnAWindowToOnePeerAreOfferedToIt) {
    // Stands in for the main window, which opens the file window.
    struct TMainWindow : QObject {
        void customEvent(QEvent* event) override {
            auto* message = static_cast<TWindowMessage*>(event);
            if (message->Message() == WM_BRV_SENDFILESTORECIPIENT)
                Dropped = message->TakeRecord<TDroppedFiles>();
        }
        std::unique_ptr<TDroppedFiles> Dropped;
    } main;
    QObject* arrivals = MainWindowTarget();
    SetMainWindowTarget(&main);
    TNewMsgForm form(FSession.get(), true, false, true, {Peer()});
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(QCoreApplication::applicationFilePath())});
    QApplication::clipboard()->setMimeData(mime);
    form.Input()->paste();
    SetMainWindowTarget(arrivals);
    ASSERT_NE(main.Dropped, nullptr);
    EXPECT_EQ(main.Dropped->Paths, QCoreApplication::applicationFilePath());
    ASSERT_EQ(main.Dropped->Recipients.size(), 1u);
    EXPECT_EQ(main.Dropped->Recipients[0][rfIPAddress], Peer()[rfIPAddress]);
    EXPECT_TRUE(form.Input()->toPlainText().isEmpty());
}

TEST_F(NewMsgTest, AMessageTooLongToShowIsCutWithANotice) {
    QByteArray rtf = "{\\rtf1 ";
    const qsizetype lines = TNewMsgForm::ShownCharacterLimit / 10 + 10;
    rtf.reserve(lines * 14 + 16);
    for (qsizetype i = 0; i < lines; ++i)
        rtf += "123456789\\par ";
    rtf += "the end}";
    auto data = Received(rtf);
    TNewMsgForm form(FSession.get(), false, false, true, {Peer()}, data.get());
    const QTextDocument* shown = form.Input()->document();
    EXPECT_EQ(shown->lastBlock().text(),
              QStringLiteral("This message is too long to show in full; all of it is kept in the "
                             "chat log."));
    EXPECT_LE(shown->characterCount(), TNewMsgForm::ShownCharacterLimit + 100);
    EXPECT_FALSE(shown->toPlainText().contains(QStringLiteral("the end")));
}

// Draws a selection on an overlay and confirms it with ENTER.
void CaptureArea(TCaptureWindow* overlay, const QRect& area) {
    const auto mouse = [overlay](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at), QPointF(overlay->mapToGlobal(at)), Qt::LeftButton,
                          held, Qt::NoModifier);
        QApplication::sendEvent(overlay, &event);
    };
    mouse(QEvent::MouseButtonPress, area.topLeft(), Qt::LeftButton);
    mouse(QEvent::MouseMove, area.topLeft() + QPoint(area.width(), area.height()), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, area.topLeft() + QPoint(area.width(), area.height()),
          Qt::NoButton);
    QTest::keyClick(overlay, Qt::Key_Return);
}

// The pictures of a document, decoded.
QList<QImage> DecodedPicturesOf(const QTextDocument& document) {
    QList<QImage> pictures;
    for (const QByteArray& file : PicturesOf(document))
        pictures << QImage::fromData(file);
    return pictures;
}

TEST_F(NewMsgTest, ACaptureArrivesAtTheEndOfTheInputAsOnePictureUnlessTheInputIsReadOnly) {
    QImage desktop(320, 200, QImage::Format_RGB32);
    for (int y = 0; y < desktop.height(); ++y)
        for (int x = 0; x < desktop.width(); ++x)
            desktop.setPixel(x, y, qRgb(x & 0xFF, y, (x ^ y) & 0xFF));
    const QRect area(40, 30, 25, 17);

    TNewMsgForm form(FSession.get(), true, false, true, {Peer()});
    form.Input()->setPlainText(QStringLiteral("look here"));
    QTextCursor start = form.Input()->textCursor();
    start.setPosition(2);
    form.Input()->setTextCursor(start); // the caret is elsewhere than the end
    auto* overlay = new TCaptureWindow;
    overlay->SetTargetWindow(&form);
    overlay->ShowOverlay(desktop, desktop.rect());
    CaptureArea(overlay, area);
    QCoreApplication::sendPostedEvents(&form);

    EXPECT_EQ(form.Input()->toPlainText(), QStringLiteral("look here\uFFFC"));
    const QList<QImage> pictures = DecodedPicturesOf(*form.Input()->document());
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(pictures[0].convertToFormat(QImage::Format_RGB32), desktop.copy(area));

    // A received message shown read-only takes nothing.
    auto data = Received("{\\rtf1\\ansi just read}");
    TNewMsgForm reader(FSession.get(), false, false, true, {Peer()}, data.get());
    ASSERT_TRUE(reader.Input()->isReadOnly());
    overlay = new TCaptureWindow;
    overlay->SetTargetWindow(&reader);
    overlay->ShowOverlay(desktop, desktop.rect());
    CaptureArea(overlay, area);
    QCoreApplication::sendPostedEvents(&reader);
    EXPECT_EQ(reader.Input()->toPlainText(), QStringLiteral("just read"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(NewMsgTest, CtrlAltAHidesTheWindowForTheCaptureAndACancelRestoresIt) {
    ApplicationParams()->Bool(bpHideWhenCaptureScreen) = true;
    TNewMsgForm form(FSession.get(), true, false, true, {Peer()});
    form.show();
    auto* capture = form.findChild<QToolButton*>(QStringLiteral("tbCaptureScreen"));
    ASSERT_TRUE(capture->isEnabled());
    QTest::keyClick(form.Input(), Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(form.isMinimized());
    EXPECT_EQ(form.CaptureOverlay(), nullptr); // the screen is read once the window is down
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form.CaptureOverlay() && form.CaptureOverlay()->isVisible(); }, 5000));
    QPointer<TCaptureWindow> overlay = form.CaptureOverlay();
    EXPECT_TRUE(form.isMinimized());
    QTest::keyClick(overlay, Qt::Key_Escape);
    EXPECT_FALSE(form.isMinimized());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(overlay.isNull());
    EXPECT_TRUE(form.Input()->toPlainText().isEmpty());

    // Without hiding, the button opens the overlay with the window left as it is.
    ApplicationParams()->Bool(bpHideWhenCaptureScreen) = false;
    capture->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form.CaptureOverlay() && form.CaptureOverlay()->isVisible(); }, 5000));
    EXPECT_FALSE(form.isMinimized());
}

// On a desktop whose screen cannot be read and that offers no screenshot service (the minimal
// platform: the test is run there as its own case), capturing is disabled and says why.
TEST_F(NewMsgTest, CaptureIsDisabledWithAHintWhereTheScreenCannotBeRead) {
    if (QGuiApplication::platformName() != QLatin1String("minimal"))
        GTEST_SKIP() << "runs on the minimal platform";
    EXPECT_EQ(ScreenSource(), ssNone);
    TNewMsgForm form(FSession.get(), true, false, true, {Peer()});
    form.show();
    auto* capture = form.findChild<QToolButton*>(QStringLiteral("tbCaptureScreen"));
    EXPECT_FALSE(capture->isEnabled());
    EXPECT_FALSE(ScreenSourceUnavailableReason().isEmpty());
    EXPECT_EQ(capture->toolTip(), ScreenSourceUnavailableReason());
    QTest::keyClick(form.Input(), Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
    QTest::qWait(400);
    EXPECT_EQ(form.CaptureOverlay(), nullptr);
    EXPECT_FALSE(form.isMinimized());
}

TEST_F(NewMsgTest, EnterInAReceivedMessageRepliesAsTheButtonDoes) {
    const struct {
        const char* Name;
        bool PressEnterToSend;
        Qt::KeyboardModifiers Modifiers;
        bool Replies;
    } cases[] = {
        {"ENTER sends", true, Qt::NoModifier, true},
        {"CTRL+ENTER sends", false, Qt::ControlModifier, true},
        {"ENTER is a new line", false, Qt::NoModifier, false},
    };
    auto data = Received("{\\rtf1\\ansi just read}");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ApplicationParams()->Bool(bpPressEnterToSend) = c.PressEnterToSend;
        TNewMsgForm form(FSession.get(), false, false, true, {Peer()}, data.get());
        QTest::keyClick(form.Input(), Qt::Key_Return, c.Modifiers);
        EXPECT_EQ(form.IsSendMode(), c.Replies);
        EXPECT_EQ(form.Input()->isReadOnly(), !c.Replies);
        EXPECT_EQ(form.Input()->toPlainText().isEmpty(), c.Replies);
    }
    EXPECT_EQ(FPeer.Handled(), 0); // a reply is only begun

    // A received broadcast has no reply.
    ApplicationParams()->Bool(bpPressEnterToSend) = true;
    auto broadcast = Received(QByteArray());
    broadcast->Content = QStringLiteral("for all");
    TNewMsgForm form(FSession.get(), false, true, true, {Peer()}, broadcast.get());
    QTest::keyClick(form.Input(), Qt::Key_Return);
    EXPECT_FALSE(form.IsSendMode());
    EXPECT_EQ(form.Input()->toPlainText(), QStringLiteral("for all"));
}

TEST_F(NewMsgTest, AMessageToManyRecipientsNeverWidensTheWindowBeyondTheScreen) {
    TRecipients many;
    QStringList names;
    for (int i = 0; i < 120; ++i) {
        TRecipient peer = Peer(QStringLiteral("127.0.1.%1").arg(i));
        peer[rfNickname] = QStringLiteral("Recipient number %1").arg(i);
        many.push_back(peer);
        names << peer[rfNickname] + QStringLiteral("(PC-BOB)");
    }
    TNewMsgForm form(FSession.get(), true, false, true, many);
    form.show();
    QCoreApplication::processEvents();
    const QRect screen = form.screen()->availableGeometry();
    EXPECT_LE(form.width(), screen.width());
    EXPECT_LE(form.minimumSizeHint().width(), screen.width());
    // The whole list is kept and shows in the header's tooltip.
    auto* header = form.findChild<QLabel*>(QStringLiteral("BRVRecipients"));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text(), names.join(QLatin1Char(',')));
    QHelpEvent hover(QEvent::ToolTip, QPoint(2, 2), header->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(header, &hover);
    EXPECT_EQ(QToolTip::text(), header->text());
    QToolTip::hideText();
}

TEST_F(NewMsgTest, TheWindowAndItsToolButtonsShowTheirPictures) {
    const auto image = [](const QIcon& icon) {
        return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    const auto picture = [&image](const char* name) {
        const QImage named = image(TAppImages::LoadResIcon(QLatin1String(name)));
        EXPECT_FALSE(named.isNull()) << name;
        return named;
    };
    TNewMsgForm form(FSession.get(), true, false, true, {Peer()});
    EXPECT_EQ(image(form.windowIcon()), picture("U_COMMAND_SENDMESSAGE"));
    auto* header = form.findChild<QWidget*>(QStringLiteral("imgHeader"));
    ASSERT_NE(header, nullptr);
    QImage headerShows(header->size(), QImage::Format_ARGB32_Premultiplied);
    headerShows.fill(Qt::transparent);
    header->render(&headerShows, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(headerShows, picture("U_MAINGROUP_ONLINEUSER"));
    const struct {
        const char* Button;
        const char* Picture;
        Qt::ToolButtonStyle Style;
    } buttons[] = {
        {"tbChangeFont", "CHANGE_FONT", Qt::ToolButtonIconOnly},
        {"tbEmotion", "SEND_EMOTION", Qt::ToolButtonTextBesideIcon},
        {"tbInsert", "SEND_INSERTIMAGE", Qt::ToolButtonTextBesideIcon},
        {"tbCaptureScreen", "SEND_CAPTURESCREEN", Qt::ToolButtonIconOnly},
        {"tbLogManage", "U_HISTORYLIST", Qt::ToolButtonTextBesideIcon},
        {"tbBold", "SEND_FONTBOLD", Qt::ToolButtonIconOnly},
        {"tbItalic", "SEND_FONTITALIC", Qt::ToolButtonIconOnly},
        {"tbUnderLine", "SEND_FONTUNDERLINE", Qt::ToolButtonIconOnly},
        {"tbColor", "SEND_FONTCOLOR", Qt::ToolButtonIconOnly},
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.Button);
        auto* button = form.findChild<QToolButton*>(QLatin1String(b.Button));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(image(button->icon()), picture(b.Picture));
        EXPECT_EQ(button->toolButtonStyle(), b.Style);
    }
}

TEST_F(NewMsgTest, SwitchModeKeepsTheInputHeightOfChatMode) {
    ApplicationParams()->Bool(bpChatMode) = true;
    ApplicationParams()->Int(ipMessageFormChatWidth) = 640;
    ApplicationParams()->Int(ipMessageFormChatHeight) = 460;
    ApplicationParams()->Int(ipMessageFormInputHeight) = 100;
    TNewMsgForm form(FSession.get(), true, false, true, {Peer()});
    form.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(form.IsChatMode());
    auto* input = form.findChild<QWidget*>(QStringLiteral("pnlInput"));
    auto* splitter = form.findChild<QSplitter*>(QStringLiteral("ChatSplitter"));
    ASSERT_TRUE(input && splitter);
    EXPECT_EQ(input->height(), 100);

    // The user makes the input taller, and switches to classic mode and back.
    const int total = splitter->sizes().value(0) + splitter->sizes().value(1);
    splitter->setSizes({total - 150, 150});
    QCoreApplication::processEvents();
    ASSERT_EQ(input->height(), 150);
    auto* switchMode = form.findChild<QPushButton*>(QStringLiteral("btnSwitchMode"));
    switchMode->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(form.IsChatMode());
    EXPECT_EQ(ApplicationParams()->Int(ipMessageFormInputHeight), 150);
    switchMode->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form.IsChatMode());
    EXPECT_EQ(input->height(), 150);
    EXPECT_EQ(form.size(), QSize(640, 460));
}

TEST_F(NewMsgTest, InsertImageStartsInTheLastFolderElseInThePicturesFolder) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The desktop's pictures folder, as the user's folder settings name it.
    const QString pictures = folder.filePath(QStringLiteral("My Pictures"));
    ASSERT_TRUE(QDir().mkpath(pictures));
    {
        QFile dirs(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs"));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_PICTURES_DIR=\"" + pictures.toUtf8() + "\"\n");
    }
    ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation), pictures);
    const QString last = folder.filePath(QStringLiteral("last"));
    ASSERT_TRUE(QDir().mkpath(last));
    const QString png = last + QStringLiteral("/dot.png");
    {
        QFile file(png);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ImageFile("PNG", Qt::blue, QSize(2, 2)));
    }
    const struct {
        const char* Name;
        QString Remembered;
        QString StartsIn;
    } cases[] = {
        {"none remembered", QString(), pictures},
        {"remembered folder gone", folder.filePath(QStringLiteral("gone")), pictures},
        {"remembered folder", last, last},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ApplicationParams()->Str(spMessageImageFolder) = c.Remembered;
        TNewMsgForm form(FSession.get(), true, false, true, {Peer()});
        QString startedIn;
        QStringList filters;
        WhenModalIsUp([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            startedIn = dialog->directory().absolutePath();
            filters = dialog->nameFilters();
            ChooseFile(modal, png);
        });
        form.findChild<QToolButton*>(QStringLiteral("tbInsert"))->click();
        EXPECT_EQ(startedIn, c.StartsIn);
        EXPECT_EQ(filters,
                  QStringList{QStringLiteral("Image File(*.gif *.jpg *.jpeg *.bmp *.png)")});
        EXPECT_EQ(PicturesOf(*form.Input()->document()).size(), 1);
        EXPECT_EQ(ApplicationParams()->Str(spMessageImageFolder), last);
    }
}
