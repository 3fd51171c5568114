#include "messaging/ConsoleUnit.h"

#include "env/ParamsUnit.h"
#include "tests/ModalDialogs.h"
#include "tests/TestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

class ConsoleTest : public TFreshInstallation {
protected:
    void SetUp() override {
        TFreshInstallation::SetUp();
        FBoxes = TRecordingMessageBoxes::Install();
    }
    void TearDown() override {
        delete FForm.data();
        TRecordingMessageBoxes::Uninstall();
        TFreshInstallation::TearDown();
    }
    template <typename T> T* Control(const char* name) const {
        T* control = FForm->findChild<T*>(QLatin1String(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    QPushButton* Send() const { return Control<QPushButton>("btnSend"); }
    QPlainTextEdit* Message() const { return Control<QPlainTextEdit>("mmMessage"); }
    QListWidget* List() const { return Control<QListWidget>("lbList"); }
    // Sends and waits until the outcome is in (each host refuses at once on loopback).
    void SendAndWait() {
        QSignalSpy finished(FForm.data(), &TConsoleForm::SendFinished);
        Send()->click();
        EXPECT_TRUE(FForm->IsSending());
        EXPECT_FALSE(Send()->isEnabled());
        ASSERT_TRUE(finished.wait(60000));
    }
    static QStringList Names(const QList<TConsigneeDetail>& entries) {
        QStringList names;
        for (const TConsigneeDetail& entry : entries)
            names << entry.Name;
        return names;
    }

    TRecordingMessageBoxes* FBoxes = nullptr;
    QPointer<TConsoleForm> FForm;
};

TEST_F(ConsoleTest, OpensWithTheTabSeparatedNamesNoneSelected) {
    FForm = ShowConsoleForm(QStringLiteral("A\tB\t\tC\t"));
    EXPECT_EQ(Names(FForm->Recipients()), (QStringList{"A", "B", "C"}));
    EXPECT_TRUE(List()->selectedItems().isEmpty());
    EXPECT_FALSE(Send()->isEnabled());
    EXPECT_EQ(FForm->windowTitle(), QStringLiteral("Send Console Message"));
    EXPECT_EQ(FForm->pos(), QPoint(220, 110));
    EXPECT_FALSE(FForm->windowIcon().isNull());
    for (const char* name : {"mmMessage", "lblIndicator", "lbList", "cbNickname", "edtNickname",
                             "btnSend", "btnCancel", "btnClear", "btnAddStation", "btnDelete"})
        EXPECT_FALSE(Control<QWidget>(name)->accessibleName().isEmpty()) << name;
    // The messenger program takes a sender name, so the user name can be chosen.
    EXPECT_TRUE(Control<QWidget>("cbNickname")->isVisible());

    // The position is kept for the next window.
    FForm->move(300, 200);
    FForm->close();
    EXPECT_TRUE(FForm.isNull() || !FForm->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(FForm.isNull());
    EXPECT_EQ(ApplicationParams()->Int(ipConsoleFormLeft), 300);
    EXPECT_EQ(ApplicationParams()->Int(ipConsoleFormTop), 200);
}

TEST_F(ConsoleTest, SendNeedsTextAndRecipients) {
    FForm = ShowConsoleForm(QString());
    QTest::keyClicks(Message(), QStringLiteral("x"));
    EXPECT_FALSE(Send()->isEnabled());

    // "&Add..." asks for a computer name; an impossible one cannot be taken, one with blanks can.
    WhenModalIsUp([](QWidget* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Choose a computer from windows network."));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("edtComputer"));
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("btnOk"));
        QTest::keyClicks(name, QStringLiteral("PC/ANN"));
        EXPECT_FALSE(ok->isEnabled());
        name->setText(QStringLiteral("Anna's PC "));
        EXPECT_TRUE(ok->isEnabled());
        if (ok->isEnabled())
            ok->click();
        else
            qobject_cast<QDialog*>(dialog)->reject();
    });
    Control<QPushButton>("btnAddStation")->click();
    EXPECT_EQ(Names(FForm->Recipients()), QStringList{"Anna's PC"});
    EXPECT_EQ(List()->selectedItems().size(), 1);
    EXPECT_TRUE(Send()->isEnabled());

    FForm->AddRecipient(QStringLiteral("PC-BEN"), false);
    EXPECT_EQ(List()->selectedItems().size(), 1) << "only the new entry is selected";
    List()->selectAll();
    Control<QPushButton>("btnDelete")->click();
    EXPECT_TRUE(FForm->Recipients().isEmpty());
    EXPECT_FALSE(Send()->isEnabled());

    FForm->AddRecipient(QStringLiteral("PC-ANN"), true);
    EXPECT_TRUE(Send()->isEnabled());
    Control<QPushButton>("btnClear")->click();
    EXPECT_TRUE(Message()->toPlainText().isEmpty());
    EXPECT_FALSE(Send()->isEnabled());
}

TEST_F(ConsoleTest, IndicatorCountsEachWideCharacterOnceAndStopsAtTheLimit) {
    FForm = ShowConsoleForm(QString());
    auto* indicator = Control<QLabel>("lblIndicator");
    EXPECT_EQ(indicator->text(), QStringLiteral("Chars: 0 / Max Chars: 885"));
    Message()->insertPlainText(QStringLiteral("中文a"));
    EXPECT_EQ(indicator->text(), QStringLiteral("Chars: 3 / Max Chars: 885"));
    Message()->setPlainText(QString(2000, QLatin1Char('z')));
    EXPECT_EQ(Message()->toPlainText().size(), 885);
    EXPECT_EQ(indicator->text(), QStringLiteral("Chars: 885 / Max Chars: 885"));
}

TEST(ChooseComputerDialog, TakesOnlyNamesAComputerCanHave) {
    struct TCase {
        const char* Name;
        bool Valid;
    };
    for (const TCase& c :
         {TCase{"PC-ANN", true}, TCase{"host.example.org", true}, TCase{"192.168.1.5", true},
          TCase{"PC ANN", true}, TCase{"Anna's MacBook Pro", true}, TCase{"", false},
          TCase{"-Uroot", false}, TCase{"a\\b", false}, TCase{"a\nb", false}, TCase{"a/b", false},
          TCase{"who?", false}, TCase{"a|b", false}, TCase{"a\tb", false}})
        EXPECT_EQ(TChooseComputerDialog::IsValidComputerName(QString::fromUtf8(c.Name)), c.Valid)
            << c.Name;
    EXPECT_TRUE(TChooseComputerDialog::IsValidComputerName(QString(63, QLatin1Char('a'))));
    EXPECT_FALSE(TChooseComputerDialog::IsValidComputerName(QString(64, QLatin1Char('a'))));
}

// Hosts on loopback where nothing serves the messenger protocol refuse the message: each stays
// marked, one box lists both errors, and the window keeps its message.
TEST_F(ConsoleTest, UnreachedHostsStayMarkedAndTheWindowStaysOpen) {
    FForm = ShowConsoleForm(QStringLiteral("127.0.0.1\t127.0.0.2"));
    QTest::keyClicks(Message(), QStringLiteral("hello"));
    SendAndWait();

    const QList<TConsigneeDetail> entries = FForm->Recipients();
    ASSERT_EQ(Names(entries), (QStringList{"127.0.0.1", "127.0.0.2"}));
    for (const TConsigneeDetail& entry : entries)
        EXPECT_EQ(entry.Status, QStringLiteral("Error occurred."));
    EXPECT_EQ(List()->item(0)->data(Qt::AccessibleDescriptionRole).toString(),
              QStringLiteral("Error occurred."));
    ASSERT_EQ(FBoxes->Shown.size(), 1);
    EXPECT_EQ(FBoxes->Shown[0].Kind, mbError);
    EXPECT_EQ(FBoxes->Shown[0].Text.split(QLatin1Char('\n')).size(), 2);
    EXPECT_TRUE(FBoxes->Shown[0].Text.contains(QLatin1String("127.0.0.2")));
    EXPECT_TRUE(FForm->isVisible());
    EXPECT_EQ(Message()->toPlainText(), QStringLiteral("hello"));
    EXPECT_TRUE(Send()->isEnabled());

    // A marked entry draws the error mark over its computer image; a fresh one does not.
    FForm->AddRecipient(QStringLiteral("127.0.0.3"), true);
    List()->doItemsLayout();
    const QImage drawn = List()->viewport()->grab().toImage();
    const auto image = [&](int row) {
        const QRect rect = List()->visualItemRect(List()->item(row));
        return drawn.copy(rect.left() + 2, rect.top(), 16, 16);
    };
    EXPECT_EQ(image(0), image(1));
    EXPECT_NE(image(0), image(2));
}

// Closing while a send runs hides the window at once; it goes when the send has ended.
TEST_F(ConsoleTest, ClosingDuringASendHidesTheWindowUntilItEnds) {
    FForm = ShowConsoleForm(QStringLiteral("127.0.0.1"));
    QTest::keyClicks(Message(), QStringLiteral("hello"));
    QSignalSpy finished(FForm.data(), &TConsoleForm::SendFinished);
    Send()->click();
    FForm->close();
    EXPECT_FALSE(FForm->isVisible());
    ASSERT_TRUE(finished.wait(60000));
    for (int i = 0; i < 50 && !FForm.isNull(); ++i)
        QTest::qWait(100);
    EXPECT_TRUE(FForm.isNull());
    EXPECT_TRUE(FBoxes->Shown.isEmpty());
}

// A messenger port on a loopback address that takes one connection, says it has (Accepted), and
// closes it a second later without a word.
class TSilentMessenger {
public:
    explicit TSilentMessenger(const char* address) {
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        const int reuse = 1;
        ::setsockopt(FSocket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(139);
        ::inet_pton(AF_INET, address, &where.sin_addr);
        Listening = ::bind(FSocket, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 &&
                    ::listen(FSocket, 1) == 0;
        if (Listening)
            FThread = std::thread([this] {
                const int connection = ::accept(FSocket, nullptr, nullptr);
                Accepted = true;
                std::this_thread::sleep_for(std::chrono::seconds(1));
                ::close(connection);
            });
    }
    ~TSilentMessenger() {
        if (FThread.joinable())
            FThread.join();
        ::close(FSocket);
    }

    bool Listening = false;
    std::atomic<bool> Accepted{false};

private:
    int FSocket = -1;
    std::thread FThread;
};

// A window whose send still runs is not deleted at the program's end; the way out ends the send
// after the recipient being served, and waits for it, before the services it uses go.
TEST_F(ConsoleTest, TheWayOutEndsASendStillRunningAfterItsCurrentRecipient) {
    TSilentMessenger messenger("127.0.0.5");
    if (!messenger.Listening)
        GTEST_SKIP() << "port 139 cannot be bound here";
    FForm = ShowConsoleForm(QStringLiteral("127.0.0.5\t127.0.0.6"));
    QTest::keyClicks(Message(), QStringLiteral("hello"));
    QSignalSpy finished(FForm.data(), &TConsoleForm::SendFinished);
    Send()->click();
    auto* send = FForm->findChild<QThread*>();
    ASSERT_NE(send, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&messenger] { return messenger.Accepted.load(); }, 10000));
    EXPECT_FALSE(send->isFinished());
    TConsoleForm::WaitForSends();
    EXPECT_TRUE(send->isFinished());
    // The first recipient was tried (its messenger said nothing); the second never was and stays
    // as it was.
    ASSERT_TRUE(finished.wait(10000));
    const QList<TConsigneeDetail> entries = FForm->Recipients();
    ASSERT_EQ(Names(entries), (QStringList{"127.0.0.5", "127.0.0.6"}));
    EXPECT_EQ(entries[0].Status, QStringLiteral("Error occurred."));
    EXPECT_EQ(entries[1].Status, QString());
}
} // namespace
