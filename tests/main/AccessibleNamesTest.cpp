// Every control a person can reach in the program's windows has a name for assistive
// technology, as the accessibility bridge reports it; a captioned button is read by its caption.
// Every window is a frame or a dialog, read by its caption, so that screen readers announce it.
#include "main/FloatWindowUnit.h"
#include "main/MainUnit.h"
#include "main/NavBarUnit.h"
#include "main/TrayIconUnit.h"
#include "main/TrayNotificationUnit.h"
#include "messaging/BRVEmotionGrid.h"
#include "messaging/ConsoleUnit.h"
#include "messaging/LogManageUnit.h"
#include "messaging/NewMsgUnit.h"
#include "session/OnlineListUnit.h"
#include "session/UserGroupUnit.h"
#include "transfer/CompressThreadUnit.h"
#include "transfer/FileUnit.h"
#include "transfer/TransferDialogsUnit.h"
#include "update/CheckUpdateForm.h"

#include "env/AccessibleWindowUnit.h"
#include "env/OptionUnit.h"
#include "env/ParamsUnit.h"
#include "net/ServerQueueUnit.h"
#include "platform/WindowMessages.h"
#include "tests/TestSupport.h"
#include "tests/main/MainWindowTestSupport.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabBar>
#include <QTextEdit>
#include <QToolButton>

#include <functional>
#include <set>

namespace {

// The caption as it is read: "&&" is an ampersand, a single "&" marks the accelerator.
QString Spoken(const QString& caption) {
    QString text;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&') && i + 1 < caption.size())
            ++i;
        else if (caption[i] == QLatin1Char('&'))
            continue;
        text += caption[i];
    }
    return text;
}

bool Interactive(QWidget* widget) {
    return qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
           qobject_cast<QTextEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
           qobject_cast<QAbstractItemView*>(widget) || qobject_cast<QComboBox*>(widget) ||
           qobject_cast<QTabBar*>(widget) || qobject_cast<QAbstractSpinBox*>(widget);
}

QString Describe(const QObject* object) {
    return QStringLiteral("%1 \"%2\"")
        .arg(QString::fromLatin1(object->metaObject()->className()), object->objectName());
}

void CollectMenu(QMenu* menu, std::set<QMenu*>& menus) {
    if (!menu || !menus.insert(menu).second)
        return;
    for (QAction* action : menu->actions())
        CollectMenu(action->menu(), menus);
}

// What is wrong with the names of `window`'s controls and menu items: one line per fault.
QStringList NameFaults(QWidget* window) {
    QStringList faults;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    std::set<QMenu*> menus;
    for (QWidget* widget : widgets) {
        if (auto* menu = qobject_cast<QMenu*>(widget))
            CollectMenu(menu, menus);
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            for (QAction* action : button->actions())
                CollectMenu(action->menu(), menus);
        if (auto* tool = qobject_cast<QToolButton*>(widget))
            CollectMenu(tool->menu(), menus);
        // A part its owner hides for good (a view's hidden header) is never reached.
        if (!Interactive(widget) || (qobject_cast<QHeaderView*>(widget) && widget->isHidden()))
            continue;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        const QString name = face ? face->text(QAccessible::Name) : QString();
        if (name.trimmed().isEmpty()) {
            faults << Describe(widget) + QStringLiteral(" has no name");
            continue;
        }
        auto* button = qobject_cast<QAbstractButton*>(widget);
        if (button && !button->text().isEmpty() && name != Spoken(button->text()))
            faults << QStringLiteral("%1 is read as \"%2\" but shows \"%3\"")
                          .arg(Describe(widget), name, button->text());
    }
    for (QMenu* menu : menus)
        for (QAction* action : menu->actions())
            if (!action->isSeparator() && Spoken(action->text()).trimmed().isEmpty())
                faults << QStringLiteral("an item of menu %1 has no text").arg(Describe(menu));
    return faults;
}

// What is wrong with how `window` itself is presented: one line per fault. A window is a frame
// (Qt's Window role) or a dialog, and its name is its caption; a window without a title bar has
// no caption to show, and needs a name all the same.
QStringList WindowFaults(QWidget* window) {
    QStringList faults;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(window);
    if (!face)
        return {Describe(window) + QStringLiteral(" has no accessible interface")};
    const QAccessible::Role role = face->role();
    if (role != QAccessible::Window && role != QAccessible::Dialog)
        faults << QStringLiteral("%1 has the role 0x%2, neither frame nor dialog")
                      .arg(Describe(window))
                      .arg(int(role), 0, 16);
    const QString name = face->text(QAccessible::Name);
    if (name.trimmed().isEmpty())
        faults << Describe(window) + QStringLiteral(" has no name");
    else if (!window->windowTitle().isEmpty() && name != window->windowTitle())
        faults << QStringLiteral("%1 is read as \"%2\" but its caption is \"%3\"")
                      .arg(Describe(window), name, window->windowTitle());
    return faults;
}

std::unique_ptr<TBroadcastData> Received(bool broadcast) {
    auto data = std::make_unique<TBroadcastData>();
    data->Nickname = QStringLiteral("Bob");
    data->ComputerName = QStringLiteral("PC-BOB");
    data->IPAddress = QStringLiteral("127.0.0.1");
    data->UserId = QStringLiteral("BOBID");
    data->LangId = 1033;
    data->Summary = QStringLiteral("hello\r\n");
    data->Content = QStringLiteral("hello");
    data->ContentBytes = broadcast ? QByteArray("hello") : QByteArray("{\\rtf1\\ansi hello\\par}");
    return data;
}

std::unique_ptr<TOnlineNotify> Request() {
    auto notify = std::make_unique<TOnlineNotify>();
    notify->Handle = 4;
    notify->Nickname = QStringLiteral("carol");
    notify->ComputerName = QStringLiteral("CAROL");
    notify->IPAddress = QStringLiteral("127.0.0.1");
    notify->UserId = QStringLiteral("carol-id");
    return notify;
}

class AccessibleNamesTest : public TFreshInstallation {
protected:
    void SetUp() override {
        TFreshInstallation::SetUp();
        PrepareMainWindowTest();
        // As the program's start does.
        AccessibleWindows::Install();
        ApplicationParams()->Bool(bpAllowMultiForm) = true;
        FForm = std::make_unique<TMainForm>();
    }
    void TearDown() override {
        for (const QPointer<QWidget>& window : FOpened)
            delete window.data();
        FForm.reset();
        ReleaseServerQueue();
        ReleaseUserGroup();
        TFreshInstallation::TearDown();
    }
    // A window the test made itself, deleted after the test.
    QWidget* Opened(QWidget* window) {
        FOpened.append(window);
        return window;
    }
    std::unique_ptr<TMainForm> FForm;
    QList<QPointer<QWidget>> FOpened;
};

TEST_F(AccessibleNamesTest, EveryControlOfEveryWindowHasAName) {
    const TRecipient bob = {QStringLiteral("Bob"), QStringLiteral("PC-BOB"),
                            QStringLiteral("127.0.0.1"), QString(), QStringLiteral("BOBID")};
    const auto received = Received(false);
    const auto broadcast = Received(true);
    TPeerSession* session = FForm->Session();
    const struct {
        const char* Name;
        std::function<QWidget*()> Open;
    } windows[] = {
        {"main window", [&]() -> QWidget* { return FForm.get(); }},
        {"main window, groups in the overflow strip",
         [&]() -> QWidget* {
             FForm->findChild<TNavBar*>()->SetMaxVisibleGroups(0);
             return FForm.get();
         }},
        {"chat window",
         [&]() -> QWidget* { return Opened(new TNewMsgForm(session, true, false, true, {bob})); }},
        {"message to two",
         [&]() -> QWidget* {
             return Opened(new TNewMsgForm(session, true, false, true, {bob, bob}));
         }},
        {"broadcast to send",
         [&]() -> QWidget* { return Opened(new TNewMsgForm(session, true, true, true, {})); }},
        {"received message",
         [&]() -> QWidget* {
             ApplicationParams()->Bool(bpChatMode) = false;
             return Opened(new TNewMsgForm(session, false, false, true, {bob}, received.get()));
         }},
        {"received broadcast",
         [&]() -> QWidget* {
             return Opened(new TNewMsgForm(session, false, true, true, {bob}, broadcast.get()));
         }},
        {"file request", [&]() -> QWidget* { return AppTray()->ShowFileRequest(*Request(), 2); }},
        {"notice",
         [&]() -> QWidget* {
             TrayNotification()->ShowSimple(QStringLiteral("carol Online"));
             return TrayNotification()->SimpleWindows().value(0);
         }},
        {"pending notice",
         [&]() -> QWidget* {
             ServerQueue()->AddMessage(Received(false));
             return TrayNotification()->PendingWindow();
         }},
        {"emotion grid", [&]() -> QWidget* { return Opened(new TBRVEmotions(FForm.get())); }},
        {"file window to send",
         [&]() -> QWidget* { return Opened(new TFileForm(session, true, false, true, {bob})); }},
        {"received files",
         [&]() -> QWidget* {
             return Opened(new TFileForm(session, false, false, true, {bob}, QString()));
         }},
        {"managed files",
         [&]() -> QWidget* { return Opened(new TFileForm(session, false, true, false, {})); }},
        {"send request",
         [&]() -> QWidget* {
             auto* batch = new TOutgoingFiles(bob, {}, false, FForm.get());
             return Opened(new TSendRequestDialog(batch, QStringLiteral("Bob"), FForm.get()));
         }},
        {"sending progress",
         [&]() -> QWidget* {
             auto* batch = new TOutgoingFiles(bob, {}, false, FForm.get());
             return Opened(new TSendProgressDialog(batch, {}, FForm.get()));
         }},
        {"packing progress",
         [&]() -> QWidget* {
             auto* packer = new TFolderPacker({Home()}, QString(), FForm.get());
             return Opened(new TCompressProgressDialog(packer, FForm.get()));
         }},
        {"options",
         [&]() -> QWidget* {
             return Opened(
                 new TOptionForm({QStringLiteral("192.168.1.7=255.255.255.0")}, FForm.get()));
         }},
        {"floating window",
         [&]() -> QWidget* {
             TWindowMessage listed(WM_BRV_LOGONREPLY, 0, 0, Request());
             session->Dispatch(listed);
             const TOnlineListModel* list = FForm->OnlineList();
             for (int i = 0; i < list->NodeCount(); ++i)
                 if (list->IsUser(list->NodeAt(i)))
                     OnlineFloatWindow()->ShowFloatWindow(list->NodeAt(i));
             return OnlineFloatWindow()->Windows().value(0);
         }},
        {"log management",
         [&]() -> QWidget* { return Opened(new TLogManage(FForm->LogSearch())); }},
        {"version check",
         [&]() -> QWidget* { return Opened(new TCheckUpdateForm({}, QStringLiteral("0.9.0.0"))); }},
    };
    for (const auto& window : windows) {
        SCOPED_TRACE(window.Name);
        QWidget* opened = window.Open();
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(NameFaults(opened).join(QLatin1Char('\n')).toStdString(), "");
        EXPECT_EQ(WindowFaults(opened->window()).join(QLatin1Char('\n')).toStdString(), "");
    }
    // The console message window is a frame named by its caption too.
    EXPECT_EQ(WindowFaults(Opened(new TConsoleForm)).join(QLatin1Char('\n')).toStdString(), "");
}

} // namespace
