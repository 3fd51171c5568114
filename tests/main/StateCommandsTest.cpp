#include "main/BRVHeader.h"
#include "main/StateCommandsUnit.h"
#include "main/StateSetupUnit.h"

#include "env/ParamsUnit.h"
#include "env/UtilsUnit.h"
#include "net/CommClientUnit.h"
#include "net/CommConstsUnit.h"
#include "net/CommLocalUnit.h"
#include "platform/IniFile.h"
#include "platform/WindowMessages.h"
#include "session/PeerSessionUnit.h"
#include "tests/ModalDialogs.h"
#include "tests/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <functional>

namespace {

class StateCommandsTest : public TFreshInstallation {
protected:
    void SetUp() override {
        TFreshInstallation::SetUp();
        ReleaseCommLocal();
        // Announcements go to a socket of the test on loopback.
        ASSERT_TRUE(FPeer.bind(QHostAddress(QHostAddress::LocalHost), 0));
        ApplicationParams()->Int(ipListeningPort) = FPeer.localPort();
        FCommands = std::make_unique<TStateCommands>(&FOwner);
        // One user is listed, on loopback.
        FSession = std::make_unique<TPeerSession>(FFace);
        TOnlineNotify peer;
        peer.ComputerName = QStringLiteral("PEER");
        peer.IPAddress = QStringLiteral("127.0.0.1");
        peer.UserId = QStringLiteral("PEERID");
        TWindowMessage listed(WM_BRV_LOGONREPLY, 0, 0, std::make_unique<TOnlineNotify>(peer));
        FSession->Dispatch(listed);
        FCommands->SetSession(FSession.get());
        FCommands->SetHeader(&FHeader);
    }
    void TearDown() override {
        FCommands.reset();
        FSession.reset();
        ReleaseCommLocal();
        TFreshInstallation::TearDown();
    }

    // The datagrams that reached the peer socket so far. They are written before the command
    // returns, so a short wait shows that none came.
    QList<QByteArray> Received(bool expectAny = true) {
        return ReceivedDatagrams(FPeer, expectAny);
    }

    // Answers the setup window that the next command opens.
    void WhenSetupIsUp(std::function<void(TStateSetupForm*)> answer) {
        WhenModalIsUp(
            [answer](QWidget* modal) {
                auto* form = qobject_cast<TStateSetupForm*>(modal);
                if (!form) {
                    ADD_FAILURE() << "the setup window is not up";
                    modal->close();
                    return;
                }
                answer(form);
            },
            &FOwner);
    }

    QWidget FOwner;
    TBRVHeader FHeader;
    QUdpSocket FPeer;
    IPeerFace FFace;
    std::unique_ptr<TPeerSession> FSession;
    std::unique_ptr<TStateCommands> FCommands;
};

TEST_F(StateCommandsTest, BusyWithoutAutoSwitchAsksAndSwitchesToTheStateChosenThere) {
    TApplicationParams* params = ApplicationParams();
    const QString busyText = params->Str(spState_Busy_AutoReplyContent);
    int shownIndex = -1;
    QString shownText;
    QString awayText;
    WhenSetupIsUp([&](TStateSetupForm* form) {
        shownIndex = form->cbState->currentIndex();
        shownText = form->mmDescription->toPlainText();
        form->mmDescription->setPlainText(QStringLiteral("typed for Busy, lost"));
        form->cbState->setCurrentIndex(1);
        awayText = form->mmDescription->toPlainText();
        form->mmDescription->setPlainText(QStringLiteral("Lunch\tuntil 2"));
        form->btnSwitch->click();
    });
    QSignalSpy switched(FCommands.get(), &TStateCommands::OnlineStateSwitched);
    FCommands->ChangeOnlineStateExecute(TStateCommands::tagBusy);

    EXPECT_EQ(shownIndex, 0);
    EXPECT_EQ(shownText, busyText);
    EXPECT_EQ(awayText, QStringLiteral("Sorry, I'm not at my desk."));
    EXPECT_EQ(CommLocal()->OnlineState(), 2);
    EXPECT_EQ(FHeader.State(), 2);
    ASSERT_EQ(switched.count(), 1);
    EXPECT_EQ(switched.at(0).at(0).toInt(), 2);
    // Only the selected state's text is taken, without TAB characters.
    EXPECT_EQ(params->Str(spState_Away_AutoReplyContent), QStringLiteral("Lunchuntil 2"));
    EXPECT_EQ(params->Str(spState_Busy_AutoReplyContent), busyText);
    // Every user hears the new state.
    const QList<QByteArray> sent = Received();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.at(0), TCommClient::PresenceDatagram(BrvCommand::OnlineState));
}

TEST_F(StateCommandsTest, EveryWayOfClosingKeepsTextAndCheckBoxesButSwitchesNothing) {
    const std::function<void(TStateSetupForm*)> closers[] = {
        [](TStateSetupForm* form) { form->btnClose->click(); },
        [](TStateSetupForm* form) { QTest::keyClick(form, Qt::Key_Escape); },
        [](TStateSetupForm* form) { form->close(); },
    };
    for (const auto& closeIt : closers) {
        TApplicationParams* params = ApplicationParams();
        params->Bool(bpState_Away_AutoReply) = true;
        params->Bool(bpState_Away_AutoSwitch) = false;
        int shownIndex = -1;
        bool shownAutoReply = false;
        WhenSetupIsUp([&](TStateSetupForm* form) {
            shownIndex = form->cbState->currentIndex();
            shownAutoReply = form->cbAutoReply->isChecked();
            form->mmDescription->setPlainText(QStringLiteral("Back\tat\t3"));
            form->cbAutoReply->click(); // written at once
            EXPECT_FALSE(ApplicationParams()->Bool(bpState_Away_AutoReply));
            form->cbDialog->click();
            closeIt(form);
        });
        FCommands->ChangeOnlineStateExecute(TStateCommands::tagAway);
        EXPECT_EQ(shownIndex, 1);
        EXPECT_TRUE(shownAutoReply);
        EXPECT_EQ(CommLocal()->OnlineState(), 0);
        EXPECT_EQ(params->Str(spState_Away_AutoReplyContent), QStringLiteral("Backat3"));
        EXPECT_FALSE(params->Bool(bpState_Away_AutoReply));
        EXPECT_TRUE(params->Bool(bpState_Away_AutoSwitch));
        EXPECT_TRUE(Received(false).isEmpty());
    }
    // "Not show this window again" now switches straight away.
    QSignalSpy shown(FCommands.get(), &TStateCommands::StateSetupShown);
    FCommands->ChangeOnlineStateExecute(TStateCommands::tagAway);
    EXPECT_EQ(shown.count(), 0);
    EXPECT_EQ(CommLocal()->OnlineState(), 2);
}

TEST_F(StateCommandsTest, ChoosingTheCurrentStateDoesNothing) {
    ApplicationParams()->Bool(bpState_Busy_AutoSwitch) = true;
    const struct {
        int State;
        int Tag;
    } cases[] = {
        {0, TStateCommands::tagOnline},
        {1, TStateCommands::tagBusy},
        {2, TStateCommands::tagAway}, // would show the setup window otherwise
    };
    for (const auto& c : cases) {
        CommLocal()->SetOnlineState(c.State);
        QSignalSpy switched(FCommands.get(), &TStateCommands::OnlineStateSwitched);
        QSignalSpy shown(FCommands.get(), &TStateCommands::StateSetupShown);
        FCommands->ChangeOnlineStateExecute(c.Tag);
        EXPECT_EQ(switched.count(), 0) << c.Tag;
        EXPECT_EQ(shown.count(), 0) << c.Tag;
        EXPECT_EQ(CommLocal()->OnlineState(), c.State);
    }
    EXPECT_TRUE(Received(false).isEmpty());

    // A different state with automatic switching goes through at once.
    CommLocal()->SetOnlineState(0);
    QAction busyItem;
    busyItem.setProperty("tag", int(TStateCommands::tagBusy));
    FCommands->ChangeOnlineStateExecute(&busyItem);
    EXPECT_EQ(CommLocal()->OnlineState(), 1);
    EXPECT_EQ(FHeader.State(), 1);
}

TEST_F(StateCommandsTest, NicknameChangesIgnoreLetterCaseAndDropTabsAndCommas) {
    TApplicationParams* params = ApplicationParams();
    params->Str(spNickname) = QStringLiteral("bob");
    const struct {
        const char* Entry; // nullptr: cancelled
        const char* Stored;
        bool Announced;
    } cases[] = {
        {"Bob", "bob", false}, {nullptr, "bob", false}, {"", "bob", false},
        {"\t,", "bob", false}, {"bob,1", "bob1", true}, {"Al\tice", "Alice", true},
    };
    for (const auto& c : cases) {
        QString caption;
        QString prompt;
        QString startText = QStringLiteral("not shown");
        WhenModalIsUp(
            [&](QWidget* dialog) {
                caption = dialog->windowTitle();
                prompt = dialog->findChild<QLabel*>()->text();
                auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("InputTextEdit"));
                startText = edit->text();
                if (!c.Entry) {
                    dialog->close();
                    return;
                }
                edit->setText(QString::fromUtf8(c.Entry));
                QTest::keyClick(edit, Qt::Key_Return);
            },
            &FOwner);
        QSignalSpy title(FCommands.get(), &TStateCommands::UpdateTitleRequested);
        QSignalSpy texts(FCommands.get(), &TStateCommands::UpdateStateTextsRequested);
        FCommands->ChangeUserNameExecute();

        EXPECT_EQ(caption, QStringLiteral("Change My Nickame"));
        EXPECT_EQ(prompt, QStringLiteral("Please input your new nickname(Max 20 chars)."));
        EXPECT_EQ(startText, QString());
        EXPECT_EQ(params->Str(spNickname), QString::fromUtf8(c.Stored)) << c.Stored;
        EXPECT_EQ(title.count(), c.Announced ? 1 : 0) << c.Stored;
        EXPECT_EQ(texts.count(), c.Announced ? 1 : 0) << c.Stored;
        const QList<QByteArray> sent = Received(c.Announced);
        if (c.Announced) {
            ASSERT_EQ(sent.size(), 1);
            EXPECT_EQ(sent.at(0), TCommClient::PresenceDatagram(BrvCommand::Nickname));
            // Saved at once.
            TIniFile ini(params->ConfigFileName());
            EXPECT_EQ(ini.ReadString(TApplicationParams::SectionName, QStringLiteral("Nickname"),
                                     QString()),
                      QString::fromUtf8(c.Stored));
        } else {
            EXPECT_TRUE(sent.isEmpty());
        }
    }
}

TEST_F(StateCommandsTest, StateTextsShowNicknameStateAndSwitches) {
    TApplicationParams* params = ApplicationParams();
    params->Str(spNickname) = QStringLiteral("Alice");
    const struct {
        int State;
        bool Sound;
        bool Notification;
        const char* Short;
        const char* Detailed;
    } cases[] = {
        {0, true, true, "Alice --- Online",
         "Alice --- Online\r\nSound: ON\r\nNotification Window: ON"},
        {1, false, true, "Alice --- Busy",
         "Alice --- Busy\r\nSound: OFF\r\nNotification Window: ON"},
        {2, true, false, "Alice --- Away",
         "Alice --- Away\r\nSound: ON\r\nNotification Window: OFF"},
    };
    for (const auto& c : cases) {
        CommLocal()->SetOnlineState(c.State);
        params->Bool(bpPlaySound) = c.Sound;
        params->Bool(bpUseNotificationWindow) = c.Notification;
        EXPECT_EQ(TStateCommands::StateText(false), QString::fromUtf8(c.Short));
        EXPECT_EQ(TStateCommands::StateText(true), QString::fromUtf8(c.Detailed));
        FCommands->UpdateHeaderText();
        EXPECT_EQ(FHeader.CaptionContent(), QString::fromUtf8(c.Short));
    }
}

TEST_F(StateCommandsTest, SetupWindowCarriesHelpContextsAndLimitsTheText) {
    TStateSetupForm form(&FOwner);
    const struct {
        QWidget* Control;
        int Context;
    } contexts[] = {
        {form.cbState, 10001},  {form.mmDescription, 10002}, {form.cbAutoReply, 10003},
        {form.cbDialog, 10004}, {form.btnSwitch, 10005},     {form.btnClose, 10006},
    };
    for (const auto& c : contexts)
        EXPECT_EQ(c.Control->property(TStateSetupForm::HelpContextProperty).toInt(), c.Context);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Setup Online State"));
    EXPECT_EQ(form.cbState->itemText(0), QStringLiteral("Busy"));
    EXPECT_EQ(form.cbState->itemText(1), QStringLiteral("Away"));
    EXPECT_TRUE(form.btnSwitch->isDefault());
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    EXPECT_EQ(form.btnSwitch->nextInFocusChain(), form.btnClose);
    EXPECT_GE(form.width(), 291);
    EXPECT_GE(form.height(), 267);

    form.mmDescription->setPlainText(QString(300, QLatin1Char('x')));
    EXPECT_EQ(form.mmDescription->toPlainText().size(), TStateSetupForm::MaxContentLength);
}

} // namespace
