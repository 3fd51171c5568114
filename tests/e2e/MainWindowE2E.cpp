// The main window against real peers: the window runs here, in the first network namespace of
// a private bridge; brevio-cli peers run in the other namespaces, started by the test itself.
// main_window.py sets the network up and runs this program inside it; without the variables it
// passes the tests are skipped.
//
// BREVIO_E2E_CLI: the brevio-cli program. BREVIO_E2E_ADDRESS: this namespace's address.
// BREVIO_E2E_PEERS: "namespace=address" of every peer namespace, separated by ";".
#include "main/MainUnit.h"
#include "main/OnlineItemDelegate.h"
#include "main/OnlineListView.h"
#include "main/StateCommandsUnit.h"
#include "session/OnlineListUnit.h"
#include "session/UserGroupUnit.h"

#include "env/ParamsUnit.h"
#include "net/CommConstsUnit.h"
#include "tests/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// How long the network may take to deliver what one side caused at the other.
constexpr int Step = 15000;

struct TPeerPlace {
    QString Namespace;
    QString Address;
};

QList<TPeerPlace> PeerPlaces() {
    QList<TPeerPlace> places;
    for (const QString& item :
         qEnvironmentVariable("BREVIO_E2E_PEERS").split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(QLatin1Char('='));
        if (parts.size() == 2)
            places.append({parts[0], parts[1]});
    }
    return places;
}

using TEventTest = std::function<bool(const QJsonObject&)>;

TEventTest EventIs(const QString& name, const QString& computer) {
    return [name, computer](const QJsonObject& e) {
        return e.value(QStringLiteral("event")).toString() == name &&
               e.value(QStringLiteral("computer")).toString() == computer;
    };
}

// brevio-cli listen in a namespace of its own, as computer `computer` with a program folder of
// its own; every JSON line it prints is kept.
class TCliPeer {
public:
    TCliPeer(const TPeerPlace& place, const QString& computer, const QString& nickname)
        : Address(place.Address), Computer(computer), Nickname(nickname) {
        const QString home = FHome.path();
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        FProcess.setStandardErrorFile(home + QStringLiteral("/stderr.txt"));
        QObject::connect(&FProcess, &QProcess::readyReadStandardOutput, [this] { ReadLines(); });
        FProcess.start(
            QStringLiteral("ip"),
            {QStringLiteral("netns"), QStringLiteral("exec"), place.Namespace,
             QStringLiteral("env"), QStringLiteral("BREVIO_HOME=") + home,
             QStringLiteral("XDG_CONFIG_HOME=") + home + QStringLiteral("/config"),
             QStringLiteral("HOME=") + home, QStringLiteral("BREVIO_COMPUTERNAME=") + computer,
             QStringLiteral("BREVIO_LANGID=1033"), QStringLiteral("QT_QPA_PLATFORM=offscreen"),
             qEnvironmentVariable("BREVIO_E2E_CLI"), QStringLiteral("listen"),
             QStringLiteral("--nickname"), nickname, QStringLiteral("--quiet")});
    }
    ~TCliPeer() { Stop(); }

    bool Started() { return FProcess.waitForStarted(5000); }
    int Mark() const { return static_cast<int>(Events.size()); }

    // Whether an event matching `test` arrives (at or after `since`) within `ms`.
    bool WaitFor(const TEventTest& test, int since = 0, int ms = Step) {
        return QTest::qWaitFor([&] { return Find(test, since) != nullptr; }, ms);
    }
    const QJsonObject* Find(const TEventTest& test, int since = 0) const {
        for (int i = since; i < Events.size(); ++i)
            if (test(Events[i]))
                return &Events[i];
        return nullptr;
    }

    void Command(const QString& line) { FProcess.write((line + QLatin1Char('\n')).toUtf8()); }

    // "quit" (the orderly log-off), then a kill if it does not end. The exit code.
    int Stop() {
        if (FProcess.state() == QProcess::NotRunning)
            return FProcess.exitCode();
        Command(QStringLiteral("quit"));
        FProcess.closeWriteChannel();
        if (!QTest::qWaitFor([this] { return FProcess.state() == QProcess::NotRunning; }, 10000)) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
            return -1;
        }
        ReadLines();
        return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
    }

    // The sanitizers' report in the peer's error output (a leak at exit included), or empty.
    QString SanitizerReport() const {
        QFile file(FHome.path() + QStringLiteral("/stderr.txt"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QString text = QString::fromUtf8(file.readAll());
        for (const char* marker :
             {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
            const qsizetype at = text.indexOf(QLatin1String(marker));
            if (at >= 0)
                return text.mid(qMax<qsizetype>(0, at - 200), 3000);
        }
        return {};
    }

    QString EventsText(int since = 0) const {
        QStringList lines;
        for (int i = since; i < Events.size(); ++i)
            lines << QString::fromUtf8(QJsonDocument(Events[i]).toJson(QJsonDocument::Compact));
        return lines.join(QLatin1Char('\n'));
    }

    const QString Address;
    const QString Computer;
    const QString Nickname;
    QList<QJsonObject> Events;

private:
    void ReadLines() {
        while (FProcess.canReadLine())
            Events.append(QJsonDocument::fromJson(FProcess.readLine()).object());
    }

    QTemporaryDir FHome;
    QProcess FProcess;
};

class MainWindowTest : public TFreshInstallation {
protected:
    void SetUp() override {
        TFreshInstallation::SetUp();
        FPlaces = PeerPlaces();
        if (qEnvironmentVariableIsEmpty("BREVIO_E2E_CLI") || FPlaces.size() < 2)
            GTEST_SKIP() << "run by main_window.py inside a network namespace";
        ReleaseUserGroup();
        FBoxes = TRecordingMessageBoxes::Install();
        SetOptions();
    }
    void TearDown() override {
        Form.reset();
        for (auto& peer : Peers) {
            const int code = peer->Stop();
            EXPECT_EQ(code, 0) << qPrintable(peer->Computer);
            EXPECT_EQ(peer->SanitizerReport(), QString()) << qPrintable(peer->Computer);
        }
        Peers.clear();
        if (FBoxes) {
            for (const auto& shown : FBoxes->Shown)
                ADD_FAILURE() << "message box: " << qPrintable(shown.Text);
            TRecordingMessageBoxes::Uninstall();
        }
        ReleaseUserGroup();
        TFreshInstallation::TearDown();
    }

    static void SetOptions() {
        TApplicationParams* params = ApplicationParams();
        params->Bool(bpOnlineListShowCompuerName) = true;
        params->Bool(bpOnlineListShowIPAddress) = true;
        params->Bool(bpOnlyUserNickname) = false;
        params->Bool(bpUseNotificationWindow) = true;
        params->Bool(bpPlaySound) = false;
    }

    void OpenForm() {
        Form = std::make_unique<TMainForm>();
        QObject::connect(Form.get(), &TMainForm::NoticeShown,
                         [this](const QString& text) { Announced << text; });
        Form->show();
    }

    // Peer n (1-based) in the n-th peer namespace, as PEER<n+1> "user<n+1>".
    TCliPeer* StartPeer(int n) {
        const QString number = QString::number(n + 1);
        Peers.push_back(std::make_unique<TCliPeer>(FPlaces[n - 1], QStringLiteral("PEER") + number,
                                                   QStringLiteral("user") + number));
        EXPECT_TRUE(Peers.back()->Started());
        return Peers.back().get();
    }

    QModelIndex Listed(const QString& computer) const {
        TOnlineListModel* model = Form->OnlineList();
        for (int i = 0; i < model->NodeCount(); ++i) {
            const QModelIndex node = model->NodeAt(i);
            if (model->IsUser(node) && model->NodeData(node)->User.ComputerName == computer)
                return node;
        }
        return {};
    }
    // The two texts the delegate draws for the listed user, empty when not listed.
    QStringList Texts(const QString& computer) const {
        const QModelIndex node = Listed(computer);
        if (!node.isValid())
            return {};
        const TUserNodeData* data = Form->OnlineList()->NodeData(node);
        return {TOnlineItemDelegate::UserText(*data),
                TOnlineItemDelegate::SecondText(*data, true, true)};
    }
    bool WaitTexts(const TCliPeer& peer, const QStringList& expected) const {
        return QTest::qWaitFor([&] { return Texts(peer.Computer) == expected; }, Step);
    }
    bool WaitListed(const TCliPeer& peer) const {
        return QTest::qWaitFor([&] { return Listed(peer.Computer).isValid(); }, Step);
    }
    QStringList Line(const TCliPeer& peer) const {
        return {peer.Nickname, peer.Computer + QStringLiteral("  ") + peer.Address};
    }

    std::unique_ptr<TMainForm> Form;
    std::vector<std::unique_ptr<TCliPeer>> Peers;
    QStringList Announced;

private:
    QList<TPeerPlace> FPlaces;
    TRecordingMessageBoxes* FBoxes = nullptr;
};

TEST_F(MainWindowTest, PeersAreListedFollowTheirStateAndLeaveOnLogoff) {
    OpenForm();
    TCliPeer* second = StartPeer(1);
    TCliPeer* third = StartPeer(2);
    for (TCliPeer* peer : {second, third})
        ASSERT_TRUE(WaitTexts(*peer, Line(*peer)))
            << qPrintable(Texts(peer->Computer).join(QLatin1Char('|')));
    EXPECT_FALSE(Form->OnlineListView()->grab().isNull()); // the delegate draws every row

    second->Command(QStringLiteral("state busy"));
    const QStringList busy{QStringLiteral("user2  <Busy>"), Line(*second)[1]};
    ASSERT_TRUE(WaitTexts(*second, busy)) << qPrintable(Texts(second->Computer).join('|'));
    second->Command(QStringLiteral("state online"));
    ASSERT_TRUE(WaitTexts(*second, Line(*second)));

    EXPECT_EQ(third->Stop(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Listed(third->Computer).isValid(); }, Step));
    // A notice within a second of the previous one is shown when that second is over.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Announced.contains(QStringLiteral("user3(PEER3) Offline")); }, Step))
        << qPrintable(Announced.join(QLatin1Char('|')));
    EXPECT_TRUE(Listed(second->Computer).isValid());
    EXPECT_FALSE(Form->OnlineListView()->grab().isNull());
}

TEST_F(MainWindowTest, AwayWithTheAutoReplyRefusesAPeersMessage) {
    ApplicationParams()->Bool(bpState_Away_AutoReply) = true;
    OpenForm();
    TCliPeer* peer = StartPeer(1);
    ASSERT_TRUE(WaitListed(*peer));
    ASSERT_TRUE(peer->WaitFor(EventIs(QStringLiteral("online"), QStringLiteral("TESTHOST"))))
        << qPrintable(peer->EventsText());

    int mark = peer->Mark();
    Form->StateCommands()->SwitchOnlineState(osAway);
    ASSERT_TRUE(peer->WaitFor(
        [](const QJsonObject& e) {
            return EventIs(QStringLiteral("changed"), QStringLiteral("TESTHOST"))(e) &&
                   e.value(QStringLiteral("state")).toString() == QStringLiteral("away");
        },
        mark))
        << qPrintable(peer->EventsText(mark));

    mark = peer->Mark();
    peer->Command(
        QStringLiteral("send %1 are you there?").arg(qEnvironmentVariable("BREVIO_E2E_ADDRESS")));
    ASSERT_TRUE(peer->WaitFor(EventIs(QStringLiteral("refusal"), QStringLiteral("TESTHOST")), mark))
        << qPrintable(peer->EventsText(mark));
    EXPECT_EQ(peer->Find(EventIs(QStringLiteral("refusal"), QStringLiteral("TESTHOST")), mark)
                  ->value(QStringLiteral("text"))
                  .toString(),
              QStringLiteral("[Auto-reply Message]: Sorry, I'm not at my desk."));
}

TEST_F(MainWindowTest, ExitLogsOffAndAMovedUserKeepsItsGroupAfterARestart) {
    OpenForm();
    TCliPeer* second = StartPeer(1);
    TCliPeer* third = StartPeer(2);
    ASSERT_TRUE(WaitListed(*second));
    ASSERT_TRUE(WaitListed(*third));
    for (TCliPeer* peer : {second, third})
        ASSERT_TRUE(peer->WaitFor(EventIs(QStringLiteral("online"), QStringLiteral("TESTHOST"))));

    TOnlineListModel* list = Form->OnlineList();
    const QModelIndex team = list->AddGroup(QStringLiteral("Team"));
    ASSERT_TRUE(team.isValid());
    ASSERT_TRUE(list->MoveToGroup(Listed(second->Computer), list->AbsoluteIndex(team)));
    EXPECT_EQ(list->NodeData(Listed(second->Computer))->GroupName, QStringLiteral("Team"));

    const int marks[] = {second->Mark(), third->Mark()};
    Form->ExitApplicationExecute();
    for (int i = 0; i < 2; ++i) {
        TCliPeer* peer = Peers[i].get();
        ASSERT_TRUE(
            peer->WaitFor(EventIs(QStringLiteral("offline"), QStringLiteral("TESTHOST")), marks[i]))
            << qPrintable(peer->EventsText(marks[i]));
        EXPECT_EQ(
            peer->Find(EventIs(QStringLiteral("offline"), QStringLiteral("TESTHOST")), marks[i])
                ->value(QStringLiteral("command"))
                .toString(),
            QStringLiteral("logoff"));
    }

    // The next start: a new window on the same program folder; the peers answer its logon.
    Form.reset();
    ReleaseSingletons();
    ReleaseUserGroup();
    SetOptions();
    OpenForm();
    ASSERT_TRUE(WaitListed(*second));
    ASSERT_TRUE(WaitListed(*third));
    list = Form->OnlineList();
    const QModelIndex moved = Listed(second->Computer);
    EXPECT_EQ(list->NodeData(moved)->GroupName, QStringLiteral("Team"));
    EXPECT_EQ(list->NodeData(moved.parent())->GroupName, QStringLiteral("Team"));
    EXPECT_TRUE(list->NodeData(moved.parent())->IsGroup);
    EXPECT_EQ(Listed(third->Computer).parent(), list->DefaultGroup());
    EXPECT_EQ(Texts(second->Computer), Line(*second));
}

} // namespace
