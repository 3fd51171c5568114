#include "messaging/BRVRichEdit.h"
#include "messaging/HistoryPanelUnit.h"
#include "messaging/NewMsgUnit.h"
#include "messaging/richex.h"

#include "env/ParamsUnit.h"
#include "tests/ModalDialogs.h"
#include "tests/chatlog/ChatLogTestSupport.h"

#include "tests/messaging/PictureFiles.h"

#include <QBuffer>
#include <QFileDialog>
#include <QImage>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

namespace {

const QString BobIp = QStringLiteral("127.0.0.5");

class HistoryPanelTest : public TChatLogTest {
protected:
    void SetUp() override {
        TChatLogTest::SetUp();
        CreateDatabase();
        ApplicationParams()->Bool(bpChatMode) = false;
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    }

    static TRecipient Peer(const QString& computer = QStringLiteral("PC-BOB"),
                           const QString& ip = BobIp) {
        return {QStringLiteral("Bob"), computer, ip, QString(), QStringLiteral("BOBID")};
    }
    static std::unique_ptr<TBroadcastData> FromBob(const QString& text) {
        auto data = std::make_unique<TBroadcastData>();
        data->Nickname = QStringLiteral("Bob");
        data->ComputerName = QStringLiteral("PC-BOB");
        data->IPAddress = BobIp;
        data->UserId = QStringLiteral("BOBID");
        data->LangId = 1033;
        data->Content = text;
        data->ContentBytes = text.toLatin1();
        data->ReceivedAt = FixedTime();
        return data;
    }
    // One row of the peer's conversation whose summary names it.
    static void LogWithBob(const QString& summary, const QString& content = QStringLiteral("x")) {
        Insert(ltSingle, false, QStringLiteral("Bob"), QStringLiteral("PC-BOB"), content,
               summary + QStringLiteral("\r\n"), FixedTime(), 1033, BobIp);
    }
    static THistoryPanel* PanelOf(TNewMsgForm& form) { return form.findChild<THistoryPanel*>(); }
    static QPushButton* HistoryButton(TNewMsgForm& form) {
        return form.findChild<QPushButton*>(QStringLiteral("btnHistory"));
    }
    // The first summary line of every listed entry, top first.
    static QStringList Listed(THistoryPanel* panel) {
        QStringList lines;
        for (int i = 0; i < panel->Model()->Count(); ++i)
            lines << panel->Model()->Text(i).split(QStringLiteral("\r\n")).value(1);
        return lines;
    }
    static QAction* MenuItem(THistoryPanel* panel, const char* name) {
        return panel->Popup()->findChild<QAction*>(QString::fromLatin1(name));
    }
    // A double click as the window system delivers it: press, release, double click, release.
    static void DoubleClick(THistoryPanel* panel, int row) {
        QWidget* viewport = panel->List()->viewport();
        const QPoint at = CentreOf(panel, row);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    }
    static QPoint CentreOf(THistoryPanel* panel, int row) {
        return panel->List()->visualRect(panel->Model()->index(row)).center();
    }
};

TEST_F(HistoryPanelTest, FirstTabAndRefusedTabsFollowTheKindOfWindow) {
    enum {
        related = 1 << ltRelation,
        single = 1 << ltSingle,
        broad = 1 << ltBroadcast,
        group = 1 << ltGroup
    };
    const struct {
        const char* Name;
        bool SendMode;
        bool Broadcast;
        int Recipients;
        TLogType First;
        int Allowed;
    } cases[] = {
        {"message to one peer", true, false, 1, ltRelation, related | single | broad | group},
        {"message to two peers", true, false, 2, ltGroup, single | broad | group},
        {"broadcast", true, true, 0, ltBroadcast, broad},
        {"received broadcast", false, true, 1, ltBroadcast, broad},
        {"received message", false, false, 1, ltRelation, related | single | broad | group},
    };
    for (const auto& c : cases) {
        TRecipients recipients;
        for (int i = 0; i < c.Recipients; ++i)
            recipients.push_back(Peer(QStringLiteral("PC-%1").arg(i)));
        const auto received = FromBob(QStringLiteral("hi"));
        TNewMsgForm form(nullptr, c.SendMode, c.Broadcast, true, recipients,
                         c.SendMode ? nullptr : received.get());
        THistoryPanel* panel = PanelOf(form);
        ASSERT_TRUE(panel);
        EXPECT_FALSE(panel->IsShown());
        HistoryButton(form)->click();
        EXPECT_TRUE(panel->IsShown());
        EXPECT_TRUE(HistoryButton(form)->isEnabled());
        EXPECT_EQ(panel->LogType(), c.First) << c.Name;
        EXPECT_EQ(panel->Tabs()->currentIndex(), c.First) << c.Name;
        for (int tab = ltRelation; tab <= ltGroup; ++tab) {
            const int before = panel->LogType();
            const bool allowed = (c.Allowed & (1 << tab)) != 0;
            panel->Tabs()->setCurrentIndex(tab); // as a click does
            EXPECT_EQ(panel->LogType(), allowed ? tab : before) << c.Name << " tab " << tab;
            EXPECT_EQ(panel->Tabs()->currentIndex(), panel->LogType()) << c.Name;
        }
    }
}

TEST_F(HistoryPanelTest, RelatedLogListsThePeerAndASecondShowAddsOnlyNewerEntriesOnTop) {
    LogWithBob(QStringLiteral("first"));
    LogWithBob(QStringLiteral("second"));
    Insert(ltSingle, false, QStringLiteral("Eve"), QStringLiteral("PC-EVE"), QStringLiteral("x"),
           QStringLiteral("eve\r\n"));
    ChatLog()->Flush();
    TNewMsgForm form(nullptr, true, false, true, {Peer()});
    THistoryPanel* panel = PanelOf(form);
    HistoryButton(form)->click();
    EXPECT_EQ(Listed(panel), (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
    EXPECT_TRUE(panel->Model()->Text(0).startsWith(QStringLiteral("From Bob(PC-BOB) Time ")));

    HistoryButton(form)->click();
    EXPECT_FALSE(panel->IsShown());
    LogWithBob(QStringLiteral("third"));
    ChatLog()->Flush();
    // A row gone from the log meanwhile stays listed: only newer rows are asked for.
    ASSERT_TRUE(ChatLog()->DeleteLog(nullptr, 1, ltSingle));
    HistoryButton(form)->click();
    EXPECT_EQ(Listed(panel), (QStringList{QStringLiteral("third"), QStringLiteral("second"),
                                          QStringLiteral("first")}));
    // Refresh reloads the whole category.
    MenuItem(panel, "miRefresh")->trigger();
    EXPECT_EQ(Listed(panel), (QStringList{QStringLiteral("third"), QStringLiteral("second")}));
}

TEST_F(HistoryPanelTest, ShowingGrowsTheWindowBelowItsUpperPartAndClosingKeepsTheListHeight) {
    ApplicationParams()->Int(ipMessageFormRecordHeight) = 120;
    auto* form = new TNewMsgForm(nullptr, true, false, true, {Peer()});
    form->show();
    QWidget* upper = form->findChild<QWidget*>(QStringLiteral("pnlMain"));
    ASSERT_TRUE(upper);
    const int formHeight = form->height();
    const int upperHeight = upper->height();
    THistoryPanel* panel = PanelOf(*form);
    HistoryButton(*form)->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->List()->height(), 120);
    EXPECT_EQ(upper->height(), upperHeight);
    EXPECT_GT(form->height(), formHeight + 120);
    // Switching the mode hides the panel first.
    form->findChild<QPushButton*>(QStringLiteral("btnSwitchMode"))->click();
    EXPECT_FALSE(panel->IsShown());
    form->findChild<QPushButton*>(QStringLiteral("btnSwitchMode"))->click();
    EXPECT_EQ(form->height(), formHeight);

    HistoryButton(*form)->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(panel->IsShown());
    EXPECT_EQ(upper->height(), upperHeight);
    QList<int> sizes = form->findChild<QSplitter*>(QStringLiteral("RecordSplitter"))->sizes();
    sizes[1] += 40;
    sizes[0] -= 40;
    form->findChild<QSplitter*>(QStringLiteral("RecordSplitter"))->setSizes(sizes);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->List()->height(), 160);
    form->close();
    EXPECT_EQ(ApplicationParams()->Int(ipMessageFormRecordHeight), 160);
    EXPECT_EQ(ApplicationParams()->Int(ipMessageFormHeight), formHeight - 40);
}

TEST_F(HistoryPanelTest, DeleteSelectedRemovesExactlyThatEntryFromListLogAndContent) {
    for (const char* summary : {"one", "two", "three"})
        LogWithBob(QString::fromLatin1(summary));
    ChatLog()->Flush();
    ASSERT_TRUE(ContentExists(QStringLiteral("2.Single.db")));
    TNewMsgForm form(nullptr, true, false, true, {Peer()});
    form.show();
    THistoryPanel* panel = PanelOf(form);
    HistoryButton(form)->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(panel->Model()->Count(), 3);
    // A right-button press selects the entry under the mouse.
    QTest::mousePress(panel->List()->viewport(), Qt::RightButton, {}, CentreOf(panel, 1));
    EXPECT_EQ(panel->List()->currentIndex().row(), 1);

    Boxes->Answer = mrNo;
    MenuItem(panel, "miDeleteSelected")->trigger();
    EXPECT_EQ(panel->Model()->Count(), 3);
    ASSERT_EQ(Boxes->Shown.size(), 1);
    EXPECT_EQ(Boxes->Shown[0].Text, QStringLiteral("Are you sure to delete the selected record?"));
    EXPECT_EQ(Boxes->Shown[0].Kind, mbQuestion);

    Boxes->Answer = mrYes;
    MenuItem(panel, "miDeleteSelected")->trigger();
    EXPECT_EQ(Listed(panel), (QStringList{QStringLiteral("three"), QStringLiteral("one")}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT ID FROM Message ORDER BY ID")),
              (QList<QStringList>{{QStringLiteral("1")}, {QStringLiteral("3")}}));
    EXPECT_FALSE(ContentExists(QStringLiteral("2.Single.db")));
    EXPECT_TRUE(ContentExists(QStringLiteral("1.Single.db")));
    EXPECT_TRUE(ContentExists(QStringLiteral("3.Single.db")));

    // Delete All empties the peer's conversation only.
    Insert(ltSingle, false, QStringLiteral("Eve"), QStringLiteral("PC-EVE"));
    ChatLog()->Flush();
    MenuItem(panel, "miDeleteAll")->trigger();
    EXPECT_EQ(panel->Model()->Count(), 0);
    EXPECT_EQ(Boxes->Shown.last().Text,
              QStringLiteral("Are you sure to delete all log in the selected category?"));
    EXPECT_EQ(Rows(QStringLiteral("SELECT Computer FROM Message")),
              (QList<QStringList>{{QStringLiteral("PC-EVE")}}));
    Q_EMIT panel->Popup()->aboutToShow();
    EXPECT_FALSE(MenuItem(panel, "miDeleteAll")->isEnabled());
    EXPECT_FALSE(MenuItem(panel, "miExportToFile")->isEnabled());
}

TEST_F(HistoryPanelTest, DoubleClickInsertsTheEntryAtTheCaretOnlyWhenWriting) {
    QTextDocument logged;
    QTextCursor writer(&logged);
    writer.insertText(QStringLiteral("old words "));
    ASSERT_TRUE(InsertPicture(writer, ImageFile("PNG", Qt::blue, QSize(3, 2))));
    LogWithBob(QStringLiteral("old"),
               QString::fromLatin1(WriteRtf(logged, 1033, MessagePictureHooks())));
    ChatLog()->Flush();
    ApplicationParams()->Int(ipRichEditFontSize) = 17;

    const auto pictures = [](const QTextDocument* document) {
        return static_cast<int>(PicturesOf(*document).size());
    };
    {
        TNewMsgForm form(nullptr, true, false, true, {Peer()});
        form.show();
        form.Input()->setPlainText(QStringLiteral("<>"));
        QTextCursor caret = form.Input()->textCursor();
        caret.setPosition(1);
        form.Input()->setTextCursor(caret);
        THistoryPanel* panel = PanelOf(form);
        HistoryButton(form)->click();
        QCoreApplication::processEvents();
        DoubleClick(panel, 0);
        const QString text = form.Input()->toPlainText().remove(QChar::ObjectReplacementCharacter);
        EXPECT_EQ(text, QStringLiteral("<old words >"));
        EXPECT_EQ(pictures(form.Input()->document()), 1);
        EXPECT_EQ(form.Input()->currentCharFormat().fontPointSize(), 17);
    }
    {
        const auto received = FromBob(QStringLiteral("{\\rtf1 hello}"));
        TNewMsgForm form(nullptr, false, false, true, {Peer()}, received.get());
        form.show();
        THistoryPanel* panel = PanelOf(form);
        HistoryButton(form)->click();
        QCoreApplication::processEvents();
        ASSERT_EQ(panel->Model()->Count(), 1);
        DoubleClick(panel, 0);
        EXPECT_EQ(form.Input()->toPlainText(), QStringLiteral("hello"));
    }
}

TEST_F(HistoryPanelTest, BroadcastLogExportsPlainTextUnderTheSuggestedName) {
    Insert(ltBroadcast, true, QStringLiteral("All(Broadcast)"), QString(),
           QStringLiteral("lunch at noon"), QStringLiteral("lunch at noon\r\n"), FixedTime(), 1033,
           QString());
    ChatLog()->Flush();
    TNewMsgForm form(nullptr, true, true, true, {});
    THistoryPanel* panel = PanelOf(form);
    HistoryButton(form)->click();
    ASSERT_EQ(panel->LogType(), ltBroadcast);
    ASSERT_EQ(panel->Model()->Count(), 1);

    const QString target = Home() + QStringLiteral("broadcasts");
    QString suggested;
    WhenModalIsUp([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) {
            ADD_FAILURE() << "no file dialog";
            modal->close();
            return;
        }
        suggested = dialog->selectedFiles().value(0);
        dialog->selectFile(target);
        static_cast<QDialog*>(dialog)->accept();
    });
    Q_EMIT panel->Popup()->aboutToShow();
    ASSERT_TRUE(MenuItem(panel, "miExportToFile")->isEnabled());
    MenuItem(panel, "miExportToFile")->trigger();
    EXPECT_TRUE(suggested.endsWith(QStringLiteral("/BRVBroadcastChatLog.rtf")))
        << suggested.toStdString();
    const QByteArray written = ReadFile(QStringLiteral("broadcasts.rtf"));
    EXPECT_TRUE(written.startsWith("Brevio Chat Log\r\n\r\n---Broadcast Log---\r\n"))
        << written.toStdString();
    EXPECT_TRUE(written.contains("lunch at noon\r\n"));
    EXPECT_FALSE(written.contains("{\\rtf"));
}

} // namespace
