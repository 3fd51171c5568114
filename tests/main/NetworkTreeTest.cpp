// The network neighbourhood panel, fed on its worker threads by a list source over a real file.
#include "main/NetworkTreeUnit.h"

#include "tests/TestSupport.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class NetworkTreeTest : public TFreshInstallation {
protected:
    void SetUp() override {
        TFreshInstallation::SetUp();
        Write("LAB\tPC02\t127.0.0.22\n"
              "LAB\tPC01\t127.0.0.21\n"
              "LAB\tNOWHERE\tno address\n"
              "LAB\tbad\x1b[2Jname\t127.0.0.23\n"
              "LAB\t\t127.0.0.24\n"
              "OFFICE\tPC09\t127.0.0.29\n");
        std::vector<std::unique_ptr<INetworkSource>> sources;
        sources.push_back(Neighbourhood::CreateListSource(Path(), 1000));
        // No daemon on this bus: the second source yields nothing and says why.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/brevio-test-bus");
        sources.push_back(Neighbourhood::CreateAvahiSource(1000));
        Neighbourhood = std::make_unique<TNeighbourhood>(std::move(sources));
        Tree = std::make_unique<TNetworkTree>(Neighbourhood.get());
        Tree->resize(300, 400);
        Tree->show();
        QSignalSpy done(Tree.get(), &TNetworkTree::LoadingFinished);
        Tree->LoadRoot();
        ASSERT_TRUE(done.wait(10000));
    }
    void TearDown() override {
        Tree.reset();
        Neighbourhood.reset();
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        TFreshInstallation::TearDown();
    }

    QString Path() const { return Dir.filePath(QStringLiteral("computers.txt")); }
    void Write(const QByteArray& content) {
        QFile file(Path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    QTreeWidgetItem* Group(const QString& name) const {
        QTreeWidgetItem* root = Tree->Root();
        for (int i = 0; i < root->childCount(); ++i)
            if (root->child(i)->text(0) == name)
                return root->child(i);
        return nullptr;
    }
    static QStringList Texts(const QTreeWidgetItem* node) {
        QStringList texts;
        for (int i = 0; i < node->childCount(); ++i)
            texts.append(node->child(i)->text(0));
        return texts;
    }
    // Expands the group and waits until its computers are there.
    void Open(QTreeWidgetItem* group) {
        QSignalSpy done(Tree.get(), &TNetworkTree::LoadingFinished);
        Tree->expandItem(group);
        ASSERT_TRUE(Tree->IsLoading(group));
        EXPECT_EQ(Texts(group), QStringList{QStringLiteral("Loading...")});
        ASSERT_TRUE(done.wait(10000));
    }
    void Select(QTreeWidgetItem* node) {
        Tree->setCurrentItem(node);
        Tree->pmNetworkPopup();
    }

    QTemporaryDir Dir;
    std::unique_ptr<TNeighbourhood> Neighbourhood;
    std::unique_ptr<TNetworkTree> Tree;
};

TEST_F(NetworkTreeTest, WorkgroupsAndTheirComputersLoadSortedWithAddressesOrUnknownIP) {
    QTreeWidgetItem* root = Tree->Root();
    EXPECT_EQ(root->text(0), QStringLiteral("Entire Network"));
    EXPECT_EQ(Texts(root), (QStringList{"LAB", "OFFICE"}));
    // The missing daemon is reported, the other source's groups are there all the same.
    EXPECT_TRUE(Tree->StatusText().startsWith(QStringLiteral("mDNS: ")))
        << Tree->StatusText().toStdString();

    QTreeWidgetItem* lab = Group(QStringLiteral("LAB"));
    ASSERT_TRUE(lab);
    Open(lab);
    EXPECT_EQ(Texts(lab), (QStringList{"bad\\x1b[2Jname [127.0.0.23]", "NOWHERE [Unknown IP]",
                                       "PC01 [127.0.0.21]", "PC02 [127.0.0.22]"}));
    for (int i = 0; i < lab->childCount(); ++i)
        EXPECT_EQ(lab->child(i)->checkState(0), Qt::Unchecked);

    // Expanding again asks nobody: a changed file shows only after "Refresh Selected Node".
    Write("LAB\tPC03\t127.0.0.23\n");
    Tree->collapseItem(lab);
    Tree->expandItem(lab);
    EXPECT_FALSE(Tree->IsLoading(lab));
    EXPECT_EQ(lab->childCount(), 4);
    Select(lab);
    ASSERT_TRUE(Tree->miRefreshSelectedNode->isEnabled());
    QSignalSpy done(Tree.get(), &TNetworkTree::LoadingFinished);
    Tree->miRefreshSelectedNode->trigger();
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(Texts(lab), QStringList{QStringLiteral("PC03 [127.0.0.23]")});
}

TEST_F(NetworkTreeTest, TheRootCannotBeCollapsed) {
    Tree->collapseItem(Tree->Root());
    EXPECT_TRUE(Tree->Root()->isExpanded());
    Group(QStringLiteral("OFFICE"))->setExpanded(true);
    Tree->collapseItem(Group(QStringLiteral("OFFICE")));
    EXPECT_FALSE(Group(QStringLiteral("OFFICE"))->isExpanded());
}

TEST_F(NetworkTreeTest, MenuItemsFollowTheSelectedNodeAndTheCheckMarks) {
    QTreeWidgetItem* lab = Group(QStringLiteral("LAB"));
    Open(lab);
    QTreeWidgetItem* pc01 = lab->child(2);
    struct TCase {
        QTreeWidgetItem* Node;
        bool Computer;
        bool Refresh;
    } cases[] = {{Tree->Root(), false, false}, {lab, false, true}, {pc01, true, false}};
    for (const TCase& c : cases) {
        Select(c.Node);
        EXPECT_EQ(Tree->miSendMessageSelected->isEnabled(), c.Computer)
            << c.Node->text(0).toStdString();
        EXPECT_EQ(Tree->miSendFileSelected->isEnabled(), c.Computer);
        EXPECT_EQ(Tree->miRefreshSelectedNode->isEnabled(), c.Refresh);
        EXPECT_TRUE(Tree->miRefreshTree->isEnabled());
        EXPECT_FALSE(Tree->miSendMessageChecked->isEnabled());
        // No console message window yet.
        EXPECT_FALSE(Tree->miSendCMessageSelected->isEnabled());
    }
    // Space checks the computer; "Send Message to Checked..." follows at once.
    Tree->setCurrentItem(pc01);
    QTest::keyClick(Tree.get(), Qt::Key_Space);
    EXPECT_EQ(pc01->checkState(0), Qt::Checked);
    Select(lab);
    EXPECT_TRUE(Tree->miSendMessageChecked->isEnabled());
    Tree->setCurrentItem(pc01);
    QTest::keyClick(Tree.get(), Qt::Key_Space);
    EXPECT_EQ(pc01->checkState(0), Qt::Unchecked);
    Select(lab);
    EXPECT_FALSE(Tree->miSendMessageChecked->isEnabled());
    Tree->SetConsoleAvailable(true);
    Select(pc01);
    EXPECT_TRUE(Tree->miSendCMessageSelected->isEnabled());
}

TEST_F(NetworkTreeTest, ComputersBecomeRecipientsByNameAndAddress) {
    QTreeWidgetItem* lab = Group(QStringLiteral("LAB"));
    Open(lab);
    QTreeWidgetItem* nowhere = lab->child(1);
    QTreeWidgetItem* pc02 = lab->child(3);
    QSignalSpy messages(Tree.get(), &TNetworkTree::SendMessageRequested);
    QSignalSpy files(Tree.get(), &TNetworkTree::SendFileRequested);
    QSignalSpy consoles(Tree.get(), &TNetworkTree::SendConsoleRequested);

    // Enter on a computer: a message to it, addressed by name and address.
    Tree->setCurrentItem(pc02);
    QTest::keyClick(Tree.get(), Qt::Key_Return);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0][0].toInt(), 1203);
    EXPECT_EQ(messages[0][1].value<TRecipients>(),
              (TRecipients{{"", "PC02", "127.0.0.22", "", ""}}));
    // Enter on a group is no command.
    Tree->setCurrentItem(lab);
    QTest::keyClick(Tree.get(), Qt::Key_Return);
    EXPECT_EQ(messages.size(), 1);

    // An unresolved computer goes with its name alone.
    Select(nowhere);
    Tree->miSendFileSelected->trigger();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0][0].toInt(), 1303);
    EXPECT_EQ(files[0][1].value<TRecipients>(), (TRecipients{{"", "NOWHERE", "", "", ""}}));

    nowhere->setCheckState(0, Qt::Checked);
    pc02->setCheckState(0, Qt::Checked);
    Select(lab);
    Tree->miSendMessageChecked->trigger();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[1][0].toInt(), 1205);
    EXPECT_EQ(messages[1][1].value<TRecipients>(),
              (TRecipients{{"", "NOWHERE", "", "", ""}, {"", "PC02", "127.0.0.22", "", ""}}));
    Tree->SetConsoleAvailable(true);
    Select(lab);
    Tree->miSendCMessageChecked->trigger();
    ASSERT_EQ(consoles.size(), 1);
    EXPECT_EQ(consoles[0][1].toString(), QStringLiteral("NOWHERE\tPC02"));

    // "Refresh Entire Tree" loads everything anew, without check marks.
    QSignalSpy done(Tree.get(), &TNetworkTree::LoadingFinished);
    Tree->miRefreshTree->trigger();
    ASSERT_TRUE(done.wait(10000));
    Open(Group(QStringLiteral("LAB")));
    EXPECT_EQ(Tree->Computers().size(), 4);
    EXPECT_TRUE(Tree->GetCheckedComputers().empty());
    EXPECT_FALSE(Tree->HasChecked());
}

class NetworkTreeStatusTest : public TFreshInstallation {};

TEST_F(NetworkTreeStatusTest, ASourceThatAnswersAgainClearsItsMessage) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("computers.txt"));
    std::vector<std::unique_ptr<INetworkSource>> sources;
    sources.push_back(Neighbourhood::CreateListSource(path, 1000));
    TNeighbourhood neighbourhood(std::move(sources));
    TNetworkTree tree(&neighbourhood);
    QSignalSpy done(&tree, &TNetworkTree::LoadingFinished);
    tree.LoadRoot();
    ASSERT_TRUE(done.wait(10000));
    EXPECT_TRUE(tree.StatusText().startsWith(QStringLiteral("List: ")));
    EXPECT_EQ(tree.Root()->childCount(), 0);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("LAB\tPC01\t127.0.0.21\n");
    file.close();
    tree.ReloadNetworkTreeExecute();
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(tree.StatusText(), QString());
    EXPECT_EQ(tree.Root()->childCount(), 1);
}

// The choosers of the file and console windows ask a tree whose panel was never shown: every
// workgroup loads on the sources' threads while they show "Loading...", and the panel's nodes
// stay shut.
TEST_F(NetworkTreeStatusTest, AChooserLoadsEveryComputerOfAPanelNeverShown) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("computers.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("LAB\tPC01\t127.0.0.21\nLAB\tAnna's Laptop\t127.0.0.22\nOFFICE\tPC09\t127.0.0.29\n");
    file.close();
    std::vector<std::unique_ptr<INetworkSource>> sources;
    sources.push_back(Neighbourhood::CreateListSource(path, 1000));
    TNeighbourhood neighbourhood(std::move(sources));
    TNetworkTree tree(&neighbourhood);
    ASSERT_EQ(tree.Root(), nullptr);

    TComputerChooserDialog dialog(tree.ComputerList());
    EXPECT_TRUE(tree.ComputerList()->IsLoading());
    EXPECT_FALSE(dialog.LoadingLabel()->isHidden());
    EXPECT_EQ(dialog.LoadingLabel()->text(), QStringLiteral("Loading..."));
    EXPECT_EQ(dialog.Computers()->count(), 0);
    QSignalSpy done(&tree, &TNetworkTree::LoadingFinished);
    // One end, after the computers of both workgroups.
    ASSERT_TRUE(done.wait(10000));
    EXPECT_FALSE(tree.ComputerList()->IsLoading());
    EXPECT_TRUE(dialog.LoadingLabel()->isHidden());
    QStringList shown;
    for (int i = 0; i < dialog.Computers()->count(); ++i)
        shown << dialog.Computers()->item(i)->text();
    EXPECT_EQ(shown, (QStringList{"Anna's Laptop [127.0.0.22]", "PC01 [127.0.0.21]",
                                  "PC09 [127.0.0.29]"}));
    for (int i = 0; i < tree.Root()->childCount(); ++i)
        EXPECT_FALSE(tree.Root()->child(i)->isExpanded()) << i;

    // Asked again, nothing is loaded anew.
    QSignalSpy changed(tree.ComputerList(), &TNeighbourhoodComputers::Changed);
    tree.ComputerList()->Load();
    EXPECT_FALSE(tree.ComputerList()->IsLoading());
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(tree.ComputerList()->Computers().size(), 3);
}

} // namespace
