#include "main/DesktopNotifierUnit.h"
#include "main/MainMenuUnit.h"
#include "main/MainUnit.h"
#include "main/TrayNotificationUnit.h"
#include "messaging/NewMsgUnit.h"

#include "env/OptionUnit.h"
#include "env/ParamsUnit.h"
#include "net/ServerQueueUnit.h"
#include "session/UserGroupUnit.h"
#include "tests/ModalDialogs.h"
#include "tests/TestSupport.h"
#include "tests/main/MainWindowTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>

namespace {

const QString NotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString NotificationsPath = QStringLiteral("/org/freedesktop/Notifications");

// A notification server on a private bus: it keeps every notice it is sent and can act as the
// user would, invoking an action or dismissing a notice.
class TNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct TNotice {
        uint Id;
        uint ReplacesId;
        QString Summary;
        QString Body;
        QStringList Actions;
    };

    explicit TNotificationServer(const QDBusConnection& bus) : FBus(bus) {}

    void Emit(const char* signal, const QVariantList& arguments) {
        QDBusMessage message =
            QDBusMessage::createSignal(NotificationsPath, NotificationsService, signal);
        message.setArguments(arguments);
        FBus.send(message);
    }

    QList<TNotice> Received;
    QList<uint> Closed;
    QStringList Capabilities{QStringLiteral("body"), QStringLiteral("actions")};

public Q_SLOTS:
    QStringList GetCapabilities() { return Capabilities; }
    uint Notify(const QString&, uint replacesId, const QString&, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap&, int) {
        const uint id = replacesId != 0 ? replacesId : ++FLastId;
        Received.append({id, replacesId, summary, body, actions});
        return id;
    }
    void CloseNotification(uint id) { Closed.append(id); }

private:
    QDBusConnection FBus;
    uint FLastId = 0;
};

std::unique_ptr<TBroadcastData> Message(const QString& nickname) {
    auto data = std::make_unique<TBroadcastData>();
    data->Nickname = nickname;
    data->ComputerName = QStringLiteral("PC");
    data->IPAddress = QStringLiteral("127.0.0.1");
    data->Summary = QStringLiteral("hello there");
    return data;
}

void CloseMessageWindows() {
    QList<QPointer<QWidget>> opened;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<TNewMsgForm*>(widget))
            opened.append(widget);
    for (const QPointer<QWidget>& window : opened)
        delete window.data();
}

int OpenMessageWindows() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<TNewMsgForm*>(widget) && widget->isVisible())
            ++count;
    return count;
}

// A private session bus of its own (dbus-daemon), with a client connection for the program
// and one for the notification server, which owns the service name only once Serve() ran.
class DesktopNotifierTest : public TFreshInstallation {
protected:
    void SetUp() override {
        TFreshInstallation::SetUp();
        FDaemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
        ASSERT_TRUE(FDaemon.waitForStarted()) << "dbus-daemon is missing";
        ASSERT_TRUE(FDaemon.waitForReadyRead(10000));
        FAddress = QString::fromUtf8(FDaemon.readLine()).trimmed();
        FClient = QDBusConnection::connectToBus(FAddress, QStringLiteral("brevio-client"));
        FServerBus = QDBusConnection::connectToBus(FAddress, QStringLiteral("brevio-server"));
        ASSERT_TRUE(FClient.isConnected() && FServerBus.isConnected());
        FServer = std::make_unique<TNotificationServer>(FServerBus);
        PrepareMainWindowTest();
        ApplicationParams()->Bool(bpOnlyUserNickname) = false;
        ApplicationParams()->Bool(bpUseDesktopNotifications) = true;
        FForm = std::make_unique<TMainForm>();
    }
    void TearDown() override {
        FForm.reset();
        ReleaseTrayNotification();
        ReleaseServerQueue();
        ReleaseUserGroup();
        FServer.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("brevio-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("brevio-server"));
        FDaemon.kill();
        FDaemon.waitForFinished();
        TFreshInstallation::TearDown();
    }
    void Serve() {
        ASSERT_TRUE(FServerBus.registerObject(NotificationsPath, FServer.get(),
                                              QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(FServerBus.registerService(NotificationsService));
    }
    TDesktopNotifier* UseClientBus() {
        TrayNotification()->SetDesktopNotifier(std::make_unique<TDesktopNotifier>(FClient));
        return TrayNotification()->DesktopNotifier();
    }

    QProcess FDaemon;
    QString FAddress;
    QDBusConnection FClient{QString()};
    QDBusConnection FServerBus{QString()};
    std::unique_ptr<TNotificationServer> FServer;
    std::unique_ptr<TMainForm> FForm;
};

TEST_F(DesktopNotifierTest, AnArrivalIsADesktopNoticeWhoseActionsOpenTheMessage) {
    Serve();
    UseClientBus();
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("default"), QStringLiteral("ann")},
        {QStringLiteral("view-detail"), QStringLiteral("ben")},
    };
    for (const auto& [action, sender] : cases) {
        SCOPED_TRACE(action.toStdString());
        FServer->Received.clear();
        ServerQueue()->AddMessage(Message(sender));
        EXPECT_EQ(TrayNotification()->PendingWindow(), nullptr);
        EXPECT_TRUE(TrayNotification()->IsPendingShown());
        ASSERT_TRUE(QTest::qWaitFor([&] { return FServer->Received.size() == 1; }));
        const TNotificationServer::TNotice notice = FServer->Received.first();
        EXPECT_EQ(notice.Summary, QStringLiteral("Brevio"));
        EXPECT_EQ(notice.Body, QStringLiteral("Message From: %1(PC)\nhello there").arg(sender));
        EXPECT_EQ(notice.Actions,
                  QStringList({QStringLiteral("default"), QStringLiteral("View Detail"),
                               QStringLiteral("view-detail"), QStringLiteral("View Detail")}));
        // The id comes back before the user acts on the notice.
        QTest::qWait(50);
        FServer->Emit("ActionInvoked", {notice.Id, action});
        EXPECT_TRUE(QTest::qWaitFor([&] { return OpenMessageWindows() == 1; }));
        EXPECT_EQ(ServerQueue()->Count(), 0);
        EXPECT_FALSE(TrayNotification()->IsPendingShown());
        EXPECT_TRUE(QTest::qWaitFor([&] { return FServer->Closed.contains(notice.Id); }));
        CloseMessageWindows();
    }
}

TEST_F(DesktopNotifierTest, DismissingTheNoticeKeepsTheNextOnesAwayUntilTheQueueEmpties) {
    Serve();
    UseClientBus();
    ServerQueue()->AddMessage(Message(QStringLiteral("ann")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return FServer->Received.size() == 1; }));
    QTest::qWait(50);
    FServer->Emit("NotificationClosed", {FServer->Received.first().Id, 2u});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !TrayNotification()->IsPendingShown(); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return TrayNotification()->Suppressed(); }));
    ServerQueue()->AddMessage(Message(QStringLiteral("ben")));
    QTest::qWait(50);
    EXPECT_EQ(FServer->Received.size(), 1);
}

TEST_F(DesktopNotifierTest, SimpleNoticesAreBoundedByReplacingTheOldest) {
    Serve();
    TDesktopNotifier* notifier = UseClientBus();
    constexpr int Shown = TDesktopNotifier::MaxSimpleNotices + 2;
    for (int i = 0; i < Shown; ++i) {
        TrayNotification()->ShowSimple(QStringLiteral("carol %1").arg(i));
        // Each answer comes back before the next notice, as it would from a live desktop.
        ASSERT_TRUE(QTest::qWaitFor([&] { return FServer->Received.size() == i + 1; }));
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return notifier->OpenSimpleCount() == std::min(i + 1, int(notifier->MaxSimpleNotices));
        }));
    }
    EXPECT_TRUE(TrayNotification()->SimpleWindows().isEmpty());
    EXPECT_EQ(FServer->Received.last().Body, QStringLiteral("carol %1").arg(Shown - 1));
    EXPECT_EQ(FServer->Received[TDesktopNotifier::MaxSimpleNotices].ReplacesId,
              FServer->Received[0].Id);
    EXPECT_EQ(FServer->Received.last().ReplacesId, FServer->Received[1].Id);
    // A notice the desktop closed leaves room.
    FServer->Emit("NotificationClosed", {FServer->Received.last().Id, 1u});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return notifier->OpenSimpleCount() == TDesktopNotifier::MaxSimpleNotices - 1; }));
}

TEST_F(DesktopNotifierTest, APeersTextNeverBecomesMarkup) {
    const QString text = QStringLiteral("<a href=\"http://x/\">see</a> & <img src=\"/y\">");
    const struct {
        const char* Name;
        QStringList Capabilities;
        QString Body;
    } cases[] = {
        {"plain text", {QStringLiteral("body")}, text},
        {"markup",
         {QStringLiteral("body"), QStringLiteral("body-markup")},
         QStringLiteral("&lt;a href=&quot;http://x/&quot;&gt;see&lt;/a&gt; &amp; &lt;img "
                        "src=&quot;/y&quot;&gt;")},
    };
    Serve();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FServer->Capabilities = c.Capabilities;
        FServer->Received.clear();
        TDesktopNotifier notifier(FClient);
        // The service tells what it reads before the first notice.
        QTest::qWait(100);
        notifier.ShowSimple(text);
        ASSERT_TRUE(QTest::qWaitFor([&] { return FServer->Received.size() == 1; }));
        EXPECT_EQ(FServer->Received.first().Body, c.Body);
    }
}

TEST_F(DesktopNotifierTest, WithoutTheServiceTheOwnWindowsShowAndTheOptionSaysWhy) {
    EXPECT_EQ(TDesktopNotifier::UnavailableReason(FClient),
              QStringLiteral("The desktop has no notification service."));
    EXPECT_EQ(TDesktopNotifier::UnavailableReason(QDBusConnection::connectToBus(
                  QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("brevio-nowhere"))),
              QStringLiteral("No desktop session bus is running."));
    QDBusConnection::disconnectFromBus(QStringLiteral("brevio-nowhere"));
    UseClientBus();
    ServerQueue()->AddMessage(Message(QStringLiteral("ann")));
    EXPECT_NE(TrayNotification()->PendingWindow(), nullptr);
    TrayNotification()->ShowSimple(QStringLiteral("carol Online"));
    EXPECT_EQ(TrayNotification()->SimpleWindows().size(), 1);

    // The Options window reads the session bus: this one has no owner of the name.
    qputenv("DBUS_SESSION_BUS_ADDRESS", FAddress.toUtf8());
    bool opened = false;
    WhenModalIsUp(
        [&](QWidget* modal) {
            auto* options = qobject_cast<TOptionForm*>(modal);
            ASSERT_NE(options, nullptr);
            opened = true;
            EXPECT_FALSE(options->cbDesktopNotify->isEnabled());
            EXPECT_TRUE(options->cbDesktopNotify->isChecked());
            EXPECT_EQ(options->cbDesktopNotify->toolTip(),
                      QStringLiteral("The desktop has no notification service."));
            options->btnCancel->click();
        },
        FForm.get());
    FForm->MainMenu()->miMainSettings->trigger();
    EXPECT_TRUE(opened);
}

} // namespace

#include "DesktopNotifierTest.moc"
