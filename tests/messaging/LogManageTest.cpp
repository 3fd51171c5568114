// The log management window on a real chat log and its search index: the category tree, the
// list and its commands, reading an entry, the window's single instance and its sizes, and
// searching.
#include "messaging/BRVRichEdit.h"
#include "messaging/HistoryPanelUnit.h"
#include "messaging/LogManageUnit.h"
#include "messaging/RtfDocumentUnit.h"
#include "messaging/richex.h"

#include "chatlog/ChatLogSearchUnit.h"
#include "env/ParamsUnit.h"
#include "platform/WindowClassRegistry.h"
#include "tests/ModalDialogs.h"
#include "tests/chatlog/ChatLogTestSupport.h"
#include "tests/messaging/PictureFiles.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QTest>
#include <QTextBlock>
#include <QTreeWidget>

#include <memory>

namespace {

const QString NoNick = QStringLiteral("<No_Nick>");

class LogManageTest : public TChatLogTest {
protected:
    void SetUp() override {
        TChatLogTest::SetUp();
        CreateDatabase();
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    }
    void TearDown() override {
        delete Window.data();
        TLogManage::SetSearch(nullptr);
        Search.reset();
        TChatLogTest::TearDown();
    }

    // A single message with `body` as its one line of text.
    static void LogSingle(const QString& nick, const QString& body, bool sentOut = false) {
        Insert(ltSingle, sentOut, nick, QStringLiteral("PC-") + nick.toUpper(), RtfBody(body),
               body + QStringLiteral("\r\n"));
    }
    static QString RtfBody(const QString& text) {
        QTextDocument document;
        QTextCursor(&document).insertText(text);
        return QString::fromLatin1(WriteRtf(document, 1033, MessagePictureHooks()));
    }
    TLogManage* Open() {
        ChatLog()->Flush();
        Window = new TLogManage(Search.get());
        Window->show();
        QCoreApplication::processEvents();
        return Window;
    }
    void StartSearch() {
        ChatLog()->Flush();
        Search = std::make_unique<TChatLogSearch>(*ChatLog(), RtfPlainText);
        Search->Open();
        Search->Flush();
        ASSERT_TRUE(Search->IsReady());
    }
    void Select(const QString& nodeText) {
        QTreeWidgetItem* node = Window->NodeByText(nodeText);
        ASSERT_NE(node, nullptr) << nodeText.toStdString();
        Window->Tree()->setCurrentItem(node);
    }
    void ExpandAllSingle() { Window->Tree()->expandItem(Window->AllSingleNode()); }
    // The texts of the children of "All Single Log", top first.
    QStringList SingleChildren() const {
        QStringList texts;
        for (int i = 0; i < Window->AllSingleNode()->childCount(); ++i)
            texts << Window->AllSingleNode()->child(i)->text(0);
        return texts;
    }
    // The summary line of every listed entry, top first.
    QStringList Listed() const {
        QStringList lines;
        for (int i = 0; i < Window->Model()->Count(); ++i)
            lines << Window->Model()->Text(i).split(QStringLiteral("\r\n")).value(1);
        return lines;
    }
    void SelectRow(int row) { Window->List()->setCurrentIndex(Window->Model()->index(row, 0)); }
    QAction* Item(QMenu* menu, const char* name) const {
        return menu->findChild<QAction*>(QString::fromLatin1(name));
    }
    static int Pictures(const QTextDocument* document) {
        return static_cast<int>(PicturesOf(*document).size());
    }

    std::unique_ptr<TChatLogSearch> Search;
    QPointer<TLogManage> Window;
};

TEST_F(LogManageTest, OpeningTwiceBringsTheOneWindowForward) {
    TLogManage* first = TLogManage::ShowLogManage();
    Window = first;
    first->showMinimized();
    EXPECT_EQ(TLogManage::ShowLogManage(), first);
    EXPECT_FALSE(first->isMinimized());
    EXPECT_EQ(WindowClassRegistry::Find(QStringLiteral("BRV_LOGMANAGE_CLASS")), first);
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Window.isNull());
    EXPECT_EQ(WindowClassRegistry::Find(QStringLiteral("BRV_LOGMANAGE_CLASS")), nullptr);
}

TEST_F(LogManageTest, NicknamesAreListedOnceAndNoNickShowsItsOwnText) {
    LogSingle(QStringLiteral("Bob"), QStringLiteral("b1"));
    LogSingle(QStringLiteral("Bob"), QStringLiteral("b2"), true);
    LogSingle(NoNick, QStringLiteral("neighbourhood"));
    LogSingle(QStringLiteral("O'Hara"), QStringLiteral("o1"));
    Open();
    EXPECT_EQ(Window->Tree()->currentItem(), Window->RootNode());
    EXPECT_FALSE(Window->RefreshButton()->isEnabled());
    EXPECT_FALSE(Window->ExportButton()->isEnabled());
    EXPECT_EQ(SingleChildren(), QStringList{QStringLiteral("<All Users>")});

    ExpandAllSingle();
    Window->Tree()->collapseItem(Window->AllSingleNode());
    ExpandAllSingle();
    QStringList nicknames = SingleChildren().mid(1);
    nicknames.sort();
    EXPECT_EQ(SingleChildren().value(0), QStringLiteral("<All Users>"));
    EXPECT_EQ(nicknames, (QStringList{QStringLiteral("Bob"), QStringLiteral("NoNick<Neiborhood>"),
                                      QStringLiteral("O'Hara")}));
    QTreeWidgetItem* noNick = Window->NodeByText(QStringLiteral("NoNick<Neiborhood>"));
    EXPECT_EQ(TLogManage::NodeOf(noNick).Nickname, NoNick);
    EXPECT_EQ(TLogManage::NodeOf(noNick).Kind, nkNickname);

    Select(QStringLiteral("NoNick<Neiborhood>"));
    EXPECT_EQ(Listed(), QStringList{QStringLiteral("neighbourhood")});
    EXPECT_TRUE(Window->ExportButton()->isEnabled());
    Select(QStringLiteral("Bob"));
    EXPECT_EQ(Listed(), (QStringList{QStringLiteral("b2"), QStringLiteral("b1")}));
    Select(QStringLiteral("O'Hara"));
    EXPECT_EQ(Listed(), QStringList{QStringLiteral("o1")});

    // The root cannot be collapsed; a nickname logged later appears after Refresh.
    Window->Tree()->collapseItem(Window->RootNode());
    EXPECT_TRUE(Window->RootNode()->isExpanded());
    LogSingle(QStringLiteral("Carol"), QStringLiteral("c1"));
    ChatLog()->Flush();
    Window->Tree()->setCurrentItem(Window->AllSingleNode());
    Window->miLogTypeRefreshClick();
    EXPECT_EQ(SingleChildren().size(), 5);
    EXPECT_TRUE(SingleChildren().contains(QStringLiteral("Carol")));
    EXPECT_TRUE(Window->AllSingleNode()->isExpanded());
}

TEST_F(LogManageTest, MenusAreEnabledByTheSelectedNodeAndTheList) {
    LogSingle(QStringLiteral("Bob"), QStringLiteral("b1"));
    Open();
    QMenu* tree = Window->LogTypePopup();
    QMenu* list = Window->LogListPopup();
    struct TCase {
        QString Node;
        bool Refresh, Category;                    // tree menu
        bool ListRefresh, Load, Delete, DeleteAll; // list menu, nothing selected
    };
    const TCase cases[] = {
        {QStringLiteral("Log Categories"), false, false, false, false, false, false},
        {QStringLiteral("All Single Log"), true, false, false, false, false, false},
        {QStringLiteral("<All Users>"), true, true, true, false, false, true},
        {QStringLiteral("Group Log"), true, true, true, false, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Node.toStdString());
        Select(c.Node);
        Window->List()->clearSelection();
        Q_EMIT tree->aboutToShow();
        EXPECT_EQ(Item(tree, "miLogTypeRefresh")->isEnabled(), c.Refresh);
        EXPECT_EQ(Item(tree, "miLogTypeDeleteAll")->isEnabled(), c.Category);
        EXPECT_EQ(Item(tree, "miLogTypeExport")->isEnabled(), c.Category);
        Q_EMIT list->aboutToShow();
        EXPECT_EQ(Item(list, "miLogListRefresh")->isEnabled(), c.ListRefresh);
        EXPECT_EQ(Item(list, "miLogListLoad")->isEnabled(), c.Load);
        EXPECT_EQ(Item(list, "miLogListDeleteSelected")->isEnabled(), c.Delete);
        EXPECT_EQ(Item(list, "miLogListDeleteAll")->isEnabled(), c.DeleteAll);
        EXPECT_EQ(Item(list, "miLogListExport")->isEnabled(), c.DeleteAll);
    }
    Select(QStringLiteral("<All Users>"));
    SelectRow(0);
    Q_EMIT list->aboutToShow();
    EXPECT_TRUE(Item(list, "miLogListLoad")->isEnabled());
    EXPECT_TRUE(Item(list, "miLogListDeleteSelected")->isEnabled());
}

TEST_F(LogManageTest, ExportingANicknameNodeWritesOnlyThatNicknamesRows) {
    LogSingle(QStringLiteral("Bob"), QStringLiteral("from bob"));
    LogSingle(QStringLiteral("Eve"), QStringLiteral("from eve"));
    Insert(ltBroadcast, false, QStringLiteral("Eve"), QStringLiteral("PC-EVE"),
           QStringLiteral("to all"), QStringLiteral("to all\r\n"));
    Open();
    ExpandAllSingle();
    struct TCase {
        QString Node;
        QString Offered;
        QString Filter;
    };
    const TCase cases[] = {
        {QStringLiteral("Bob"), QStringLiteral("BRVRelatedChatLog.rtf"),
         QStringLiteral("Rich Text Format(*.rtf)")},
        {QStringLiteral("Broadcast Log"), QStringLiteral("BRVBroadcastChatLog.txt"),
         QStringLiteral("Text Format(*.txt)")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Node.toStdString());
        Select(c.Node);
        const QString file = Home() + c.Offered;
        WhenModalIsUp([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(QFileInfo(dialog->selectedFiles().value(0)).fileName(), c.Offered);
            EXPECT_EQ(dialog->selectedNameFilter(), c.Filter);
            ChooseFile(modal, file);
        });
        Window->miLogTypeExportClick();
    }
    const QByteArray related = ReadFile(QStringLiteral("BRVRelatedChatLog.rtf"));
    EXPECT_TRUE(related.contains("---Related Log: Bob---\\par\\par")) << related.constData();
    EXPECT_TRUE(related.contains("from bob"));
    EXPECT_FALSE(related.contains("from eve"));
    const QByteArray broadcast = ReadFile(QStringLiteral("BRVBroadcastChatLog.txt"));
    EXPECT_TRUE(broadcast.startsWith("Brevio Chat Log\r\n")) << broadcast.constData();
    EXPECT_TRUE(broadcast.contains("to all"));
}

TEST_F(LogManageTest, DoubleClickingAnEntryShowsItsContentWithPictures) {
    QTextDocument logged;
    QTextCursor writer(&logged);
    writer.insertText(QStringLiteral("look "));
    ASSERT_TRUE(InsertPicture(writer, ImageFile("PNG", Qt::blue, QSize(3, 2))));
    Insert(ltSingle, false, QStringLiteral("Bob"), QStringLiteral("PC-BOB"),
           QString::fromLatin1(WriteRtf(logged, 1033, MessagePictureHooks())),
           QStringLiteral("look\r\n"));
    Insert(ltSingle, false, QStringLiteral("Eve"), QStringLiteral("PC-EVE"));
    ChatLog()->Flush();
    ASSERT_TRUE(QFile::remove(ChatLog()->GetContentFileName(ltSingle, 2)));
    Open();
    Select(QStringLiteral("<All Users>"));
    ASSERT_EQ(Window->Model()->Count(), 2);

    // A double click as the window system delivers it: press, release, double click, release.
    QWidget* viewport = Window->List()->viewport();
    const QPoint at = Window->List()->visualRect(Window->Model()->index(1, 0)).center();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    TBRVRichEdit* content = Window->Content();
    EXPECT_EQ(content->toPlainText().remove(QChar::ObjectReplacementCharacter),
              QStringLiteral("look "));
    EXPECT_EQ(Pictures(content->document()), 1);
    EXPECT_FALSE(content->textCursor().hasSelection());
    EXPECT_EQ(content->textCursor().position(), content->document()->characterCount() - 1);

    // Selecting the picture enables "Save Image as..."; the export items are not offered.
    QTextCursor picture(content->document());
    picture.setPosition(5);
    picture.setPosition(6, QTextCursor::KeepAnchor);
    content->setTextCursor(picture);
    std::unique_ptr<QMenu> menu(content->CreatePopupMenu(QPoint(-1, -1)));
    EXPECT_TRUE(Item(menu.get(), "miSaveImage")->isEnabled());
    EXPECT_FALSE(Item(menu.get(), "miExport")->isVisible());
    EXPECT_TRUE(Item(menu.get(), "miCopy")->isEnabled());
    EXPECT_EQ(Item(menu.get(), "miCopy")->shortcut(), QKeySequence(QKeySequence::Copy));

    // An entry whose content file is gone: an error box, and the window stays usable.
    SelectRow(0);
    Window->lbLogDblClick();
    ASSERT_EQ(Boxes->Shown.size(), 1);
    EXPECT_EQ(Boxes->Shown[0].Kind, mbError);
    SelectRow(1);
    Window->lbLogDblClick();
    EXPECT_EQ(Pictures(content->document()), 1);
}

TEST_F(LogManageTest, DeleteAllOnOneCategoryKeepsTheOthers) {
    Insert(ltBroadcast, false, QStringLiteral("Eve"), QStringLiteral("PC-EVE"));
    Insert(ltBroadcast, true, QStringLiteral("All"), QStringLiteral("PC-ME"));
    LogSingle(QStringLiteral("Bob"), QStringLiteral("b1"));
    Open();
    Select(QStringLiteral("Broadcast Log"));
    ASSERT_EQ(Window->Model()->Count(), 2);

    Boxes->Answer = mrNo;
    Window->miLogTypeDeleteAllClick();
    EXPECT_EQ(CountOf(QStringLiteral("Broadcast")), 2);
    Boxes->Answer = mrYes;
    Window->miLogTypeDeleteAllClick();
    ASSERT_EQ(Boxes->Shown.size(), 2);
    EXPECT_EQ(Boxes->Shown[1].Text,
              QStringLiteral("Are you sure to delete all log in the selected category?"));
    EXPECT_EQ(Window->Model()->Count(), 0);
    EXPECT_EQ(CountOf(QStringLiteral("Broadcast")), 0);
    EXPECT_FALSE(ContentExists(QStringLiteral("1.Broadcast.db")));
    EXPECT_FALSE(ContentExists(QStringLiteral("2.Broadcast.db")));
    EXPECT_EQ(CountOf(QStringLiteral("Message")), 1);
    EXPECT_TRUE(ContentExists(QStringLiteral("1.Single.db")));

    // Compacting asks nothing and tells nothing; the log reads as before.
    Window->tbCompactDBClick();
    EXPECT_EQ(Boxes->Shown.size(), 2);
    Select(QStringLiteral("<All Users>"));
    EXPECT_EQ(Listed(), QStringList{QStringLiteral("b1")});

    // Deleting the selected entry asks its own question.
    Select(QStringLiteral("<All Users>"));
    SelectRow(0);
    Window->miLogListDeleteSelectedClick();
    EXPECT_EQ(Boxes->Shown.last().Text,
              QStringLiteral("Are you sure to delete the selected record?"));
    EXPECT_EQ(Window->Model()->Count(), 0);
    EXPECT_EQ(CountOf(QStringLiteral("Message")), 0);
}

TEST_F(LogManageTest, ClosingAndReopeningRestoresTheBoundsAndPanelSizes) {
    Open();
    Window->setGeometry(130, 90, 720, 540);
    QCoreApplication::processEvents();
    Window->TreeSplitter()->setSizes({230, 720 - 230 - Window->TreeSplitter()->handleWidth()});
    const int splitHeight = Window->ContentSplitter()->height();
    Window->ContentSplitter()->setSizes(
        {splitHeight - 190 - Window->ContentSplitter()->handleWidth(), 190});
    const int treeWidth = Window->Tree()->width();
    const int contentHeight = Window->Content()->height();
    ASSERT_EQ(treeWidth, 230);
    ASSERT_EQ(contentHeight, 190);
    Window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(Window.isNull());
    EXPECT_EQ(ApplicationParams()->Int(ipLogManagementFormLogTypeWidth), 230);

    Open();
    EXPECT_EQ(Window->geometry(), QRect(130, 90, 720, 540));
    EXPECT_EQ(Window->Tree()->width(), treeWidth);
    EXPECT_EQ(Window->Content()->height(), contentHeight);
}

TEST_F(LogManageTest, SearchFindsABodyWordWithinTheSelectedCategory) {
    LogSingle(QStringLiteral("Bob"), QStringLiteral("the quarterly figures"));
    LogSingle(QStringLiteral("Eve"), QStringLiteral("lunch at noon"));
    Insert(ltBroadcast, false, QStringLiteral("Eve"), QStringLiteral("PC-EVE"),
           QStringLiteral("quarterly meeting today"), QStringLiteral("meeting\r\n"));
    StartSearch();
    Open();
    EXPECT_EQ(Window->SearchBox()->accessibleName(), QStringLiteral("Search"));

    // Typing searches after a pause; the root searches every category.
    QTest::keyClicks(Window->SearchBox(), QStringLiteral("quarter"));
    EXPECT_FALSE(Window->IsSearching());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Window->IsSearching(); }, 5000));
    EXPECT_EQ(Window->Model()->Count(), 2);
    EXPECT_EQ(Window->StatusLine()->text(), QStringLiteral("Entries found: 2"));

    // Within "<All Users>" only the single message is found; choosing it shows its content.
    Select(QStringLiteral("<All Users>"));
    ASSERT_EQ(Window->Model()->Count(), 1);
    EXPECT_TRUE(Window->Model()->Text(0).startsWith(QStringLiteral("From Bob(PC-BOB) Time ")));
    EXPECT_TRUE(Listed().value(0).contains(QStringLiteral("quarterly figures")));
    SelectRow(0);
    EXPECT_EQ(Window->Content()->toPlainText().trimmed(), QStringLiteral("the quarterly figures"));
    Select(QStringLiteral("Broadcast Log"));
    ASSERT_EQ(Window->Model()->Count(), 1);
    SelectRow(0);
    EXPECT_EQ(Window->Content()->toPlainText(), QStringLiteral("quarterly meeting today"));

    // Refreshing searches again; clearing the box returns to the category's own list.
    Window->miLogTypeRefreshClick();
    EXPECT_TRUE(Window->IsSearching());
    EXPECT_EQ(Listed(), QStringList{QStringLiteral("quarterly meeting today")});
    Window->SearchBox()->clear();
    EXPECT_FALSE(Window->IsSearching());
    EXPECT_EQ(Listed(), QStringList{QStringLiteral("meeting")});
}

// The index is opened when the window is first shown. While another connection holds the log,
// the index cannot be built: the search made meanwhile finds nothing, and is made again once
// the index is complete.
TEST_F(LogManageTest, ASearchMadeBeforeTheIndexIsCompleteIsMadeAgainOnceItIs) {
    LogSingle(QStringLiteral("Bob"), QStringLiteral("early words"));
    ChatLog()->Flush();
    Search = std::make_unique<TChatLogSearch>(*ChatLog(), RtfPlainText);
    EXPECT_FALSE(Search->IsOpen());
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(DatabaseFile()).constData(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    Open();
    EXPECT_TRUE(Search->IsOpen());
    Window->SearchBox()->setText(QStringLiteral("early"));
    Window->RunSearch();
    EXPECT_EQ(Window->Model()->Count(), 0);
    EXPECT_EQ(Window->StatusLine()->text(),
              QStringLiteral("The search index is being brought up to date."));

    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Window->Model()->Count() == 1; }, 10000));
    EXPECT_EQ(Window->StatusLine()->text(), QStringLiteral("Entries found: 1"));
}

TEST_F(LogManageTest, ASearchIndexThatCannotBeReadIsReportedInTheStatusLine) {
    LogSingle(QStringLiteral("Bob"), QStringLiteral("words"));
    StartSearch();
    Open();
    QFile index(Search->GetIndexFileName());
    ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
    index.write(QByteArray(4096, 'x'));
    index.close();
    Window->SearchBox()->setText(QStringLiteral("words"));
    Window->RunSearch();
    EXPECT_TRUE(Window->StatusLine()->text().startsWith(QStringLiteral("Search index error: ")))
        << Window->StatusLine()->text().toStdString();
    EXPECT_GT(Window->StatusLine()->text().size(), QStringLiteral("Search index error: ").size());
    EXPECT_EQ(Window->Model()->Count(), 0);
}

} // namespace
