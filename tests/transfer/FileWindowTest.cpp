// The file window: its list, views and modes, and sending through a real receiving session
// on loopback (this process is both ends).
#include "transfer/BRVFileStatusBar.h"
#include "transfer/FileUnit.h"
#include "transfer/ShellUnit.h"
#include "transfer/TransferDialogsUnit.h"

#include "env/ParamsUnit.h"
#include "env/UtilsUnit.h"
#include "net/CommLocalUnit.h"
#include "net/CommServerUnit.h"
#include "net/ReceivedFileUnit.h"
#include "net/ResumableFileUnit.h"
#include "net/ServerQueueUnit.h"
#include "session/PeerSessionUnit.h"
#include "tests/chatlog/ChatLogTestSupport.h"
#include "tests/session/SessionWindow.h"
#include "tests/transfer/SmallDisk.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include <atomic>
#include <memory>

namespace {

// The receiving side's face: what the session shows of arrivals.
class TRecordingFace : public IPeerFace {
public:
    bool ShowsItemsAtOnce() const override { return AtOnce; }
    void ShowReceivedFiles(const TBroadcastData& batch) override { Received << batch.Content; }
    bool AtOnce = false;
    void ShowError(const QString& text) override { Errors << text; }
    QStringList Received;
    QStringList Errors;
};

QStringList States(const TFileForm& form) {
    QStringList states;
    for (int i = 0; i < form.FileList()->Count(); ++i)
        states << form.FileList()->index(i, 0).data(TShellFileList::StateNameRole).toString();
    return states;
}

QStringList Names(const TFileForm& form) {
    QStringList names;
    for (int i = 0; i < form.FileList()->Count(); ++i)
        names << form.FileList()->Item(i).DisplayName;
    return names;
}

class FileWindowTest : public TChatLogTest {
protected:
    void SetUp() override {
        TChatLogTest::SetUp();
        TFileForm::ResetSharedState();
        ApplicationParams()->Bool(bpPlaySound) = false;
        ApplicationParams()->Bool(bpAllowMultiForm) = true;
        ApplicationParams()->Str(spNickname) = QStringLiteral("Anna");
        ASSERT_TRUE(Source.isValid());
    }
    void TearDown() override {
        for (const QPointer<TFileForm>& form : Forms)
            delete form.data();
        TChatLogTest::TearDown();
    }
    TFileForm* Open(TFileForm* form) {
        Forms.append(form);
        return form;
    }
    QString MakeFile(const QString& name, const QByteArray& bytes) const {
        const QString path = Source.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    TFileForm* SendWindow(TPeerSession* session = nullptr) {
        const TRecipients anna = {{QStringLiteral("Anna"), QStringLiteral("TESTHOST"),
                                   QStringLiteral("127.0.0.1"), QString(), QString()}};
        return Open(new TFileForm(session, true, false, true, anna));
    }

    QTemporaryDir Source;
    QList<QPointer<TFileForm>> Forms;
};

TEST_F(FileWindowTest, SizesAreWholeKilobytesWithThousandsSeparators) {
    const struct {
        qint64 Bytes;
        const char* Text;
    } cases[] = {{0, "1 KB"}, {500, "1 KB"}, {2048, "2 KB"}, {1536000, "1,500 KB"}};
    for (const auto& c : cases) {
        TShellItem item;
        item.SizeBytes = c.Bytes;
        item.SizeKB = TShellFileList::KiloBytes(c.Bytes);
        EXPECT_EQ(TShellFileList::SizeText(item), QLatin1String(c.Text)) << c.Bytes;
    }
    TShellItem folder = TShellFileList::ItemOf(Source.path());
    EXPECT_TRUE(folder.IsFolder);
    EXPECT_EQ(TShellFileList::SizeText(folder), QString());
}

TEST_F(FileWindowTest, TheSameFileIsListedOnceAndOnlyPlainFilesAreAdded) {
    TFileForm* form = SendWindow();
    const QString file = MakeFile(QStringLiteral("a.txt"), "a");
    form->AddFiles({file, file, Source.path()});
    form->AddFiles({QDir(Source.path()).filePath(QStringLiteral("./a.txt"))});
    EXPECT_EQ(Names(*form), QStringList{QStringLiteral("a.txt")});
    EXPECT_EQ(form->StatusBar()->PanelText(2), QStringLiteral("Total 1 file(s)."));
    // A panel that does not exist is ignored.
    form->StatusBar()->SetPanelText(3, QStringLiteral("x"));
    EXPECT_EQ(form->StatusBar()->PanelText(3), QString());
}

TEST_F(FileWindowTest, DroppedFolderIsZippedAndItsArchiveGoesWithItsEntry) {
    TFileForm* form = SendWindow();
    const QString one = MakeFile(QStringLiteral("one.txt"), "1");
    const QString two = MakeFile(QStringLiteral("two.txt"), "2");
    MakeFile(QStringLiteral("Docs/inner.txt"), "inner");
    const QString docs = Source.filePath(QStringLiteral("Docs"));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(docs), QUrl::fromLocalFile(one), QUrl::fromLocalFile(two)});
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QSignalSpy packed(form, &TFileForm::PackingEnded);
    // What the list's viewport does with a drop from a file manager (a synthetic drop event
    // would not reach it without a drag in progress).
    QObject* filter = form;
    EXPECT_TRUE(filter->eventFilter(form->DetailsView()->viewport(), &drop));
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(packed.wait(10000));

    ASSERT_EQ(form->FileList()->Count(), 3);
    EXPECT_EQ(form->SelectedRows(), QList<int>{0});
    const TShellItem& zipped = form->FileList()->Item(2);
    EXPECT_TRUE(zipped.IsZippedFolder);
    EXPECT_EQ(zipped.DisplayName, QStringLiteral("Docs.zip"));
    EXPECT_EQ(form->FileList()->index(2, TShellFileList::fcNotes).data().toString(),
              QStringLiteral("Zipped Folder: ") + docs);
    for (int row : {0, 1})
        EXPECT_FALSE(form->FileList()->Item(row).IsZippedFolder);
    const QString archive = zipped.Path;
    ASSERT_TRUE(QFileInfo::exists(archive));

    // Deleting the entry deletes its archive; closing the window deletes the others.
    form->SelectRows({2});
    form->Command(QStringLiteral("tbtnDelete"))->trigger();
    EXPECT_FALSE(QFileInfo::exists(archive));
    EXPECT_EQ(form->FileList()->Count(), 2);
    form->AddFolders({docs}, QString());
    ASSERT_TRUE(packed.wait(10000));
    const QString second = form->FileList()->Item(2).Path;
    ASSERT_TRUE(QFileInfo::exists(second));
    form->close();
    EXPECT_FALSE(QFileInfo::exists(second));
}

TEST_F(FileWindowTest, ViewsCycleFromDetailsThroughTheIconViews) {
    TFileForm* form = SendWindow();
    EXPECT_EQ(form->CurrentView(), TFileForm::vsDetails);
    const char* const Items[] = {"miLargeIcons", "miSmallIcons", "miList", "miDetails"};
    const TFileForm::TView order[] = {TFileForm::vsLargeIcons, TFileForm::vsSmallIcons,
                                      TFileForm::vsList, TFileForm::vsDetails};
    for (const TFileForm::TView view : order) {
        form->Command(QStringLiteral("tbtnViews"))->trigger();
        EXPECT_EQ(form->CurrentView(), view);
        EXPECT_TRUE(form->Command(QString::fromLatin1(Items[view]))->isChecked());
    }
    // A view item sets its view without moving the shared index; a new window starts there.
    form->Command(QStringLiteral("miList"))->trigger();
    EXPECT_EQ(form->CurrentView(), TFileForm::vsList);
    EXPECT_EQ(TFileForm::SharedView(), TFileForm::vsDetails);
    form->Command(QStringLiteral("tbtnViews"))->trigger();
    EXPECT_EQ(form->CurrentView(), TFileForm::vsLargeIcons);
    EXPECT_EQ(SendWindow()->CurrentView(), TFileForm::vsLargeIcons);
}

TEST_F(FileWindowTest, OnTopIsSharedAndASendWindowPerUserIsRaisedUnlessFilesCome) {
    ApplicationParams()->Bool(bpAllowMultiForm) = false;
    const TRecipients bob = {{QStringLiteral("bob"), QStringLiteral("PC2"),
                              QStringLiteral("127.0.0.2"), QString(), QStringLiteral("BOBID")}};
    TFileForm* first = Open(TFileForm::ShowFileForm(nullptr, true, false, true, bob));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Send file(s) to bob"));
    EXPECT_EQ(TFileForm::ShowFileForm(nullptr, true, false, true, bob), nullptr);
    TFileForm* second = Open(TFileForm::ShowFileForm(nullptr, true, false, true, bob, QString(),
                                                     {MakeFile(QStringLiteral("a.txt"), "a")}));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->FileList()->Count(), 1);

    second->Command(QStringLiteral("tbtnOnTop"))->trigger();
    EXPECT_TRUE(second->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(first->windowFlags() & Qt::WindowStaysOnTopHint);
    TFileForm* third = Open(new TFileForm(nullptr, true, false, true, bob));
    EXPECT_TRUE(third->Command(QStringLiteral("tbtnOnTop"))->isChecked());
    EXPECT_TRUE(third->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(FileWindowTest, ClosingStoresTheBoundsAndColumnWidths) {
    ApplicationParams()->Int(ipFileListColumn_3_Width) = 111;
    TFileForm* form = SendWindow();
    EXPECT_EQ(form->DetailsView()->columnWidth(TShellFileList::fcType), 111);
    form->setGeometry(50, 60, 500, 300);
    form->DetailsView()->setColumnWidth(TShellFileList::fcNotes, 77);
    form->close();
    EXPECT_EQ(ApplicationParams()->Int(ipFileFormWidth), 500);
    EXPECT_EQ(ApplicationParams()->Int(ipFileFormHeight), 300);
    EXPECT_EQ(ApplicationParams()->Int(ipFileListColumn_5_Width), 77);
}

TEST_F(FileWindowTest, CopiedEntriesArePastedIntoASendList) {
    const QString arrived = ApplicationParams()->Str(spArrivedFilesFolder);
    ASSERT_TRUE(QDir().mkpath(arrived));
    QFile file(arrived + QStringLiteral("got.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    TFileForm* manage = Open(new TFileForm(nullptr, false, true, false, {}));
    manage->Command(QStringLiteral("miSelectAll"))->trigger();
    manage->Command(QStringLiteral("miCut"))->trigger();
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    EXPECT_EQ(clip->urls(), QList<QUrl>{QUrl::fromLocalFile(file.fileName())});
    EXPECT_TRUE(clip->data(QStringLiteral("x-special/gnome-copied-files")).startsWith("cut\n"));

    TFileForm* send = SendWindow();
    send->Command(QStringLiteral("miPaste"))->trigger();
    EXPECT_EQ(Names(*send), QStringList{QStringLiteral("got.txt")});
    EXPECT_EQ(send->SelectedRows(), QList<int>{0});
}

TEST_F(FileWindowTest, ReceivedModeMarksTheBatchAndSortsByDate) {
    const QString arrived = ApplicationParams()->Str(spArrivedFilesFolder);
    const QString folder =
        ReceivedFiles::BatchFolder(arrived, QStringLiteral("bob"), QStringLiteral("PC:2"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("Docs")));
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    int age = 0;
    for (const char* name : {"old.txt", "a.txt", "A.TXT.bak"}) {
        QFile file(folder + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ++age;
        file.write(QByteArray(1024 * age * age, 'x'));
        file.flush();
        file.setFileTime(base.addSecs(60 * age), QFileDevice::FileModificationTime);
    }
    const TRecipients bob = {{QStringLiteral("bob"), QStringLiteral("PC:2"),
                              QStringLiteral("127.0.0.2"), QString(), QStringLiteral("BOBID")}};
    TFileForm* form = Open(new TFileForm(nullptr, false, false, true, bob,
                                         QStringLiteral("a.txt\r\nDocs\r\nmissing.txt"),
                                         QStringLiteral("Unable to write to x")));
    EXPECT_EQ(form->Mode(), TFileForm::fmReceived);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("File(s) from bob"));
    EXPECT_EQ(form->Folder(), folder);
    // Newest first: the folder made now, then the files by their times.
    EXPECT_EQ(Names(*form), (QStringList{QStringLiteral("Docs"), QStringLiteral("A.TXT.bak"),
                                         QStringLiteral("a.txt"), QStringLiteral("old.txt")}));
    EXPECT_EQ(States(*form), (QStringList{QStringLiteral("RECEIVED_FILE_STATE"), QString(),
                                          QStringLiteral("RECEIVED_FILE_STATE"), QString()}));
    EXPECT_EQ(form->StatusBar()->PanelText(1), QStringLiteral("Unable to write to x"));
    EXPECT_EQ(form->StatusBar()->PanelText(2), QStringLiteral("Total 4 file(s)."));
    EXPECT_FALSE(form->Command(QStringLiteral("tbtnDelete"))->isVisible());
    EXPECT_TRUE(form->Command(QStringLiteral("tbtnDeleteFiles"))->isVisible());

    // A new column sorts descending first, then each click reverses it; sizes as numbers.
    form->ColumnClick(TShellFileList::fcName);
    EXPECT_EQ(Names(*form).first(), QStringLiteral("old.txt"));
    form->ColumnClick(TShellFileList::fcName);
    EXPECT_EQ(Names(*form).first(), QStringLiteral("a.txt"));
    form->ColumnClick(TShellFileList::fcSize);
    EXPECT_EQ(Names(*form).first(), QStringLiteral("A.TXT.bak"));
}

TEST_F(FileWindowTest, DeletingAndMovingFilesAskFirst) {
    const QString arrived = ApplicationParams()->Str(spArrivedFilesFolder);
    ASSERT_TRUE(QDir().mkpath(arrived));
    for (const char* name : {"keep.txt", "gone.txt"}) {
        QFile file(arrived + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    TFileForm* form = Open(new TFileForm(nullptr, false, true, false, {}));
    EXPECT_EQ(form->Mode(), TFileForm::fmManage);
    const auto select = [form](const QString& name) {
        form->SelectRows(
            {form->FileList()->IndexOfPath(ApplicationParams()->Str(spArrivedFilesFolder) + name)});
    };
    const struct {
        int Answer;
        bool Gone;
        const char* Status;
    } cases[] = {{mrNo, false, "Operation canceled."}, {mrYes, true, "Deleted successfully."}};
    for (const auto& c : cases) {
        Boxes->Answer = c.Answer;
        select(QStringLiteral("gone.txt"));
        form->Command(QStringLiteral("tbtnDeleteFiles"))->trigger();
        EXPECT_EQ(QFileInfo::exists(arrived + QStringLiteral("gone.txt")), !c.Gone);
        EXPECT_EQ(form->StatusBar()->PanelText(1), QLatin1String(c.Status));
    }
    EXPECT_EQ(Names(*form), QStringList{QStringLiteral("keep.txt")});

    // Moving onto a file of the same name asks to replace it.
    const QString target = Source.path();
    MakeFile(QStringLiteral("keep.txt"), "old");
    Boxes->Answer = mrYes;
    select(QStringLiteral("keep.txt"));
    QSignalSpy ended(form, &TFileForm::FileOperationEnded);
    form->CopySelectedTo(target, true);
    ASSERT_TRUE(ended.wait());
    EXPECT_EQ(Boxes->Shown.last().Kind, mbQuestion);
    EXPECT_EQ(form->StatusBar()->PanelText(1), QStringLiteral("Moved successfully."));
    EXPECT_FALSE(QFileInfo::exists(arrived + QStringLiteral("keep.txt")));
    EXPECT_EQ(QFileInfo(Source.filePath(QStringLiteral("keep.txt"))).size(), 0);
    EXPECT_EQ(form->FileList()->Count(), 0);
}

// "Remove Incomplete" asks, then removes the partial files of every batch folder and nothing
// else.
TEST_F(FileWindowTest, RemoveIncompleteAsksThenRemovesOnlyPartialFiles) {
    const QString folder =
        ApplicationParams()->Str(spArrivedFilesFolder) + QStringLiteral("From_Bob(PC-BOB)/");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QStringList names = {
        ReceivedFiles::PartialName(QStringLiteral("a.bin"), "0123456789abcdef"),
        ReceivedFiles::PartialName(QStringLiteral("b.bin"), "fedcba9876543210"),
        QStringLiteral("kept.txt")};
    for (const QString& name : names) {
        QFile file(folder + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    TFileForm* form = Open(new TFileForm(nullptr, false, true, false, {}));
    QAction* remove = form->Command(QStringLiteral("tbtnRemovePartials"));
    ASSERT_NE(remove, nullptr);
    Boxes->Answer = mrNo;
    remove->trigger();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 3);
    EXPECT_EQ(form->StatusBar()->PanelText(1), QStringLiteral("Operation canceled."));
    Boxes->Answer = mrYes;
    remove->trigger();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("kept.txt")});
    EXPECT_EQ(form->StatusBar()->PanelText(1), QStringLiteral("2 incomplete file(s) removed."));
}

// The destination may be the received files' own folder reached another way (a link): the
// file is its own target, and "Replace" must not delete it.
TEST_F(FileWindowTest, CopyOrMoveOntoTheSameFileThroughALinkKeepsIt) {
    const QString arrived = ApplicationParams()->Str(spArrivedFilesFolder);
    ASSERT_TRUE(QDir().mkpath(arrived));
    QFile file(arrived + QStringLiteral("report.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("report") == 6);
    file.close();
    const QString alias = Source.filePath(QStringLiteral("alias"));
    ASSERT_TRUE(QFile::link(arrived, alias));
    TFileForm* form = Open(new TFileForm(nullptr, false, true, false, {}));
    Boxes->Answer = mrYes;
    for (const bool move : {false, true}) {
        form->SelectRows({form->FileList()->IndexOfPath(arrived + QStringLiteral("report.txt"))});
        QSignalSpy ended(form, &TFileForm::FileOperationEnded);
        form->CopySelectedTo(alias, move);
        ASSERT_TRUE(ended.wait()) << move;
        QFile kept(arrived + QStringLiteral("report.txt"));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << move;
        EXPECT_EQ(kept.readAll(), QByteArray("report")) << move;
    }
}

// Copy and move run on a thread of their own: the window answers meanwhile, its progress dialog
// stops the run, and what the run met is reported.
TEST_F(FileWindowTest, CopyAndMoveRunOffTheWindowThreadAndCanBeStopped) {
    const QString arrived = ApplicationParams()->Str(spArrivedFilesFolder);
    ASSERT_TRUE(QDir().mkpath(arrived));
    QMap<QString, QByteArray> contents;
    for (const char* name : {"a.bin", "b.bin"}) {
        QByteArray bytes(1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 7 + name[0]);
        contents[QString::fromLatin1(name)] = bytes;
    }
    TFileForm* form = Open(new TFileForm(nullptr, false, true, false, {}));
    // Both files in the received folder, both selected.
    const auto prepare = [&] {
        for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
            QFile file(arrived + it.key());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(it.value()) == it->size());
        }
        form->RefreshList(true);
        form->SelectRows({0, 1});
    };
    const struct {
        const char* Name;
        bool Move;
        bool Stop;
        const char* Status;
    } cases[] = {
        {"copy stopped", false, true, "Operation canceled."},
        {"move stopped", true, true, "Operation canceled."},
        {"copy", false, false, "Copied successfully."},
        {"move", true, false, "Moved successfully."},
    };
    for (const auto& c : cases) {
        QTemporaryDir target;
        prepare();
        QSignalSpy ended(form, &TFileForm::FileOperationEnded);
        // The progress dialog's Cancel is pressed while the first file is copied.
        QMetaObject::Connection stopper;
        if (c.Stop)
            stopper = QObject::connect(
                form, &TFileForm::FileOperationStarted, form, [form](TFileOperation* operation) {
                    auto* cancel = form->OperationDialog()->findChild<QPushButton*>();
                    auto pressed = std::make_shared<std::atomic<bool>>(false);
                    QObject::connect(
                        operation, &TFileOperation::Progress, operation,
                        [cancel, pressed] {
                            if (!pressed->exchange(true))
                                QMetaObject::invokeMethod(cancel, &QPushButton::click,
                                                          Qt::BlockingQueuedConnection);
                        },
                        Qt::DirectConnection);
                });
        form->CopySelectedTo(target.path(), c.Move);
        // Back at once: the run goes on behind the window.
        EXPECT_NE(form->Operation(), nullptr) << c.Name;
        EXPECT_FALSE(form->Command(QStringLiteral("tbtnMoveTo"))->isEnabled()) << c.Name;
        ASSERT_TRUE(ended.wait(30000)) << c.Name;
        QObject::disconnect(stopper);
        EXPECT_EQ(form->StatusBar()->PanelText(1), QLatin1String(c.Status)) << c.Name;
        EXPECT_EQ(form->Operation(), nullptr) << c.Name;
        // Every file is whole where it is: a copy leaves its source, a move takes it; a stopped
        // run has not reached the last file.
        int atTarget = 0;
        for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
            QFile here(arrived + it.key());
            QFile there(target.filePath(it.key()));
            EXPECT_EQ(here.exists(), !c.Move || !there.exists()) << c.Name;
            for (QFile* copy : {&here, &there}) {
                if (copy->exists()) {
                    EXPECT_TRUE(copy->open(QIODevice::ReadOnly) && copy->readAll() == it.value())
                        << c.Name;
                }
            }
            atTarget += there.exists();
        }
        EXPECT_EQ(atTarget == contents.size(), !c.Stop) << c.Name;
        // No part of a file is left beside the target.
        EXPECT_LE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden).size(), atTarget)
            << c.Name;
    }
    EXPECT_EQ(form->FileList()->Count(), 0); // the last run moved both away
}

TEST_F(FileWindowTest, AFailedCopyOrMoveNamesWhatFailedAndWhy) {
    const QString arrived = ApplicationParams()->Str(spArrivedFilesFolder);
    ASSERT_TRUE(QDir().mkpath(arrived));
    QFile file(arrived + QStringLiteral("big.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) &&
                file.write(QByteArray(1024 * 1024, 'x')) == 1024 * 1024);
    file.close();
    TSmallDisk disk(QStringLiteral("256k"));
    const struct {
        const char* Name;
        QString Folder;
        bool Move;
        const char* Status;
        QString Reason;
    } cases[] = {
        {"no such folder", Source.filePath(QStringLiteral("missing")), false, "Failed to copy .",
         QStringLiteral("Unable to open the folder")},
        {"full disk", disk.Path(), false, "Failed to copy .",
         QStringLiteral("No space left on device")},
        {"full disk, move", disk.Path(), true, "Failed to move.",
         QStringLiteral("No space left on device")},
    };
    TFileForm* form = Open(new TFileForm(nullptr, false, true, false, {}));
    for (const auto& c : cases) {
        if (c.Folder == disk.Path() && !disk.Mounted())
            continue; // no right to mount a small file system here
        form->SelectRows({0});
        QSignalSpy ended(form, &TFileForm::FileOperationEnded);
        const qsizetype boxes = Boxes->Shown.size();
        form->CopySelectedTo(c.Folder, c.Move);
        if (ended.isEmpty()) {
            ASSERT_TRUE(ended.wait(30000)) << c.Name;
        }
        EXPECT_EQ(form->StatusBar()->PanelText(1), QLatin1String(c.Status)) << c.Name;
        ASSERT_GT(Boxes->Shown.size(), boxes) << c.Name;
        EXPECT_EQ(Boxes->Shown.last().Kind, mbError) << c.Name;
        EXPECT_TRUE(Boxes->Shown.last().Text.contains(c.Reason))
            << Boxes->Shown.last().Text.toStdString();
        // Nothing lost: the file is still whole where it was.
        EXPECT_EQ(QFileInfo(arrived + QStringLiteral("big.bin")).size(), 1024 * 1024) << c.Name;
        EXPECT_EQ(form->FileList()->Count(), 1) << c.Name;
    }
}

// --- sending ------------------------------------------------------------------------------------

class FileSendTest : public FileWindowTest {
protected:
    void SetUp() override {
        FileWindowTest::SetUp();
        ReleaseServerQueue();
        ReleaseCommLocal();
        CreateDatabase();
        // The one port of both ends: a free one on loopback. Nothing joins a group.
        ApplicationParams()->Str(spMulticastGroup) = QStringLiteral("127.0.0.1");
        ApplicationParams()->Bool(bpAutoFileTrans) = true;
        for (int attempt = 0; attempt < 5 && !CommServer()->Active(); ++attempt) {
            QTcpServer probe;
            ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
            ApplicationParams()->Int(ipListeningPort) = probe.serverPort();
            probe.close();
            if (!CommServer()->Start().isEmpty())
                CommServer()->Stop();
        }
        ASSERT_TRUE(CommServer()->Active());
        Session = std::make_unique<TPeerSession>(Face);
        Window = std::make_unique<TSessionWindow>(*Session);
    }
    void TearDown() override {
        for (const QPointer<TFileForm>& form : Forms)
            delete form.data();
        Forms.clear();
        CommServer()->Stop();
        Window.reset();
        Session.reset();
        ReleaseServerQueue();
        ReleaseCommLocal();
        FileWindowTest::TearDown();
    }
    QString Batch() const {
        return ReceivedFiles::BatchFolder(ApplicationParams()->Str(spArrivedFilesFolder),
                                          QStringLiteral("Anna"), QStringLiteral("TESTHOST"));
    }
    // Runs the send and waits for its end.
    static bool Run(TFileForm* form, void (TFileForm::*send)()) {
        QSignalSpy ended(form, &TFileForm::SendingEnded);
        (form->*send)();
        return ended.wait(15000);
    }

    TRecordingFace Face;
    std::unique_ptr<TPeerSession> Session;
    std::unique_ptr<TSessionWindow> Window;
};

TEST_F(FileSendTest, SendNowAsksThenSendsEveryEntryAndMarksIt) {
    Face.AtOnce = true;
    ApplicationParams()->Bool(bpCloseAfterSendFile) = false;
    TFileForm* form = SendWindow(Session.get());
    form->AddFiles({MakeFile(QStringLiteral("a.txt"), "alpha"),
                    MakeFile(QStringLiteral("b.txt"), QByteArray(200000, 'b'))});
    // The progress dialog as it ends: the second of two files, "Cancel" off for the last one.
    QString current;
    bool cancelEnabled = true;
    form->SendNow();
    ASSERT_NE(form->RequestDialog(), nullptr);
    EXPECT_EQ(form->RequestDialog()->Text(),
              QStringLiteral("Send request to: Anna and wait for reply now."));
    QObject::connect(form->RequestDialog(), &QDialog::finished, form, [&] {
        ASSERT_NE(form->ProgressDialog(), nullptr);
        QObject::connect(form->ProgressDialog(), &QDialog::finished, form, [&] {
            current = form->ProgressDialog()->CurrentText();
            cancelEnabled = form->ProgressDialog()->CancelButton()->isEnabled();
        });
    });
    QSignalSpy ended(form, &TFileForm::SendingEnded);
    ASSERT_TRUE(ended.wait(15000));

    EXPECT_EQ(current, QStringLiteral("Current: 2 / Total: 2"));
    EXPECT_FALSE(cancelEnabled);
    EXPECT_EQ(form->StatusBar()->PanelText(1), QStringLiteral("All sent successfully."));
    EXPECT_EQ(States(*form), QStringList(2, QStringLiteral("SENT_FILE_STATE")));
    // The receiving end reports once it has read the end of the batch.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !Face.Received.isEmpty(); }, 5000));
    EXPECT_EQ(Face.Received, QStringList{QStringLiteral("a.txt\r\nb.txt")});
    EXPECT_EQ(FilesBelow(Batch()), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    EXPECT_FALSE(form->Command(QStringLiteral("tbtnSendAgain"))->isEnabled());
    EXPECT_TRUE(Face.Errors.isEmpty()) << Face.Errors.join(QLatin1Char('\n')).toStdString();

    // With "Auto Close" a fully sent list closes its window.
    form->Command(QStringLiteral("tbtnAutoClose"))->trigger();
    EXPECT_TRUE(ApplicationParams()->Bool(bpCloseAfterSendFile));
    const QPointer<TFileForm> alive(form);
    ASSERT_TRUE(Run(form, &TFileForm::SendNow));
    QTest::qWait(50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

TEST_F(FileSendTest, TheConsigneeCanBeChosenFromTheOnlineList) {
    auto carol = std::make_unique<TOnlineNotify>();
    carol->Nickname = QStringLiteral("carol");
    carol->ComputerName = QStringLiteral("CAROL");
    carol->IPAddress = QStringLiteral("127.0.0.3");
    carol->UserId = QStringLiteral("CAROLID");
    carol->Version = QStringLiteral("1.0.0.0");
    TWindowMessage listed(WM_BRV_LOGONREPLY, 0, 0, std::move(carol));
    ASSERT_TRUE(Session->Dispatch(listed));
    TFileForm* form = SendWindow(Session.get());
    EXPECT_FALSE(form->Command(QStringLiteral("miFromNetwork"))->isEnabled());
    auto* menu = form->findChild<QMenu*>(QStringLiteral("miFromOnlineList"));
    ASSERT_NE(menu, nullptr);
    Q_EMIT menu->aboutToShow();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("carol"));
    menu->actions()[0]->trigger();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Send file(s) to carol"));
}

TEST_F(FileSendTest, SendAgainSendsOnlyTheEntriesThatDidNotArrive) {
    Face.AtOnce = true;
    TFileForm* form = SendWindow(Session.get());
    const QString b = MakeFile(QStringLiteral("b.txt"), "bravo");
    form->AddFiles({MakeFile(QStringLiteral("a.txt"), "alpha"), b,
                    MakeFile(QStringLiteral("c.txt"), "charlie")});
    QSignalSpy ended(form, &TFileForm::SendingEnded);
    form->SendNow();
    ASSERT_NE(form->Batch(), nullptr);
    // The middle file disappears once the receiver has accepted.
    QObject::connect(form->Batch(), &TOutgoingFiles::Answered, form, [b] { QFile::remove(b); });
    ASSERT_TRUE(ended.wait(15000));
    EXPECT_EQ(form->StatusBar()->PanelText(1), QStringLiteral("Part sent successfully."));
    EXPECT_EQ(States(*form), (QStringList{QStringLiteral("SENT_FILE_STATE"), QString(),
                                          QStringLiteral("SENT_FILE_STATE")}));
    EXPECT_TRUE(form->Command(QStringLiteral("tbtnSendAgain"))->isEnabled());

    MakeFile(QStringLiteral("b.txt"), "bravo");
    ASSERT_TRUE(Run(form, &TFileForm::SendAgain));
    EXPECT_EQ(form->StatusBar()->PanelText(1), QStringLiteral("All sent successfully."));
    EXPECT_EQ(States(*form), QStringList(3, QStringLiteral("SENT_FILE_STATE")));
    EXPECT_TRUE(QTest::qWaitFor([this] { return Face.Received.size() == 2; }, 5000));
    EXPECT_EQ(Face.Received,
              (QStringList{QStringLiteral("a.txt\r\nc.txt"), QStringLiteral("b.txt")}));
    EXPECT_EQ(FilesBelow(Batch()), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt"),
                                                QStringLiteral("c.txt")}));
}

// Towards a receiver that resumes files, a file it holds part of goes from there on: the progress
// and the result say where it resumed.
TEST_F(FileSendTest, AFileTheReceiverHoldsPartOfResumesAndSaysWhere) {
    Face.AtOnce = true;
    ApplicationParams()->Bool(bpCloseAfterSendFile) = false;
    auto anna = std::make_unique<TOnlineNotify>();
    anna->Nickname = QStringLiteral("Anna");
    anna->ComputerName = QStringLiteral("TESTHOST");
    anna->IPAddress = QStringLiteral("127.0.0.1");
    anna->Version = QStringLiteral("1.0.0.0");
    anna->Capabilities = pcLargeFiles | pcResume;
    TWindowMessage listed(WM_BRV_LOGONREPLY, 0, 0, std::move(anna));
    ASSERT_TRUE(Session->Dispatch(listed));
    QByteArray bytes(600000, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 31 >> 2);
    const QString path = MakeFile(QStringLiteral("big.bin"), bytes);
    ASSERT_TRUE(QDir().mkpath(Batch()));
    QFile partial(Batch() + ReceivedFiles::PartialName(QStringLiteral("big.bin"),
                                                       ResumableFiles::SourceKey(QFileInfo(path))));
    ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
    partial.write(bytes.left(250000));
    partial.close();

    TFileForm* form = SendWindow(Session.get());
    form->AddFiles({path});
    QString resumed;
    QSignalSpy ended(form, &TFileForm::SendingEnded);
    form->SendNow();
    ASSERT_NE(form->RequestDialog(), nullptr);
    QObject::connect(form->RequestDialog(), &QDialog::finished, form, [&] {
        ASSERT_NE(form->ProgressDialog(), nullptr);
        QObject::connect(form->ProgressDialog(), &QDialog::finished, form,
                         [&] { resumed = form->ProgressDialog()->ResumedText(); });
    });
    ASSERT_TRUE(ended.wait(15000));
    EXPECT_EQ(resumed, QStringLiteral("Resumed at 250000 of 600000 bytes."));
    EXPECT_EQ(form->StatusBar()->PanelText(1),
              QStringLiteral("All sent successfully. big.bin resumed at 250000 bytes."));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !Face.Received.isEmpty(); }, 5000));
    EXPECT_EQ(FilesBelow(Batch()), QStringList{QStringLiteral("big.bin")});
    QFile stored(Batch() + QStringLiteral("big.bin"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.readAll() == bytes);
}

TEST_F(FileSendTest, CancellingTheSendingStopsBeforeTheNextFile) {
    TFileForm* form = SendWindow(Session.get());
    form->AddFiles({MakeFile(QStringLiteral("big.bin"), QByteArray(32 * 1024 * 1024, 'x')),
                    MakeFile(QStringLiteral("b.txt"), "b"),
                    MakeFile(QStringLiteral("c.txt"), "c")});
    Boxes->Answer = mrYes;
    QSignalSpy ended(form, &TFileForm::SendingEnded);
    form->SendNow();
    // "Cancel" as soon as the first file starts.
    QObject::connect(form->RequestDialog(), &QDialog::finished, form, [form] {
        QObject::connect(form->Batch(), &TOutgoingFiles::FileBegin, form->ProgressDialog(),
                         [form](int index) {
                             if (index == 0)
                                 form->ProgressDialog()->CancelButton()->click();
                         });
    });
    ASSERT_TRUE(ended.wait(15000));
    EXPECT_EQ(Boxes->Shown.last().Text,
              QStringLiteral("Are you sure to cancel the file transfer?"));
    EXPECT_EQ(form->StatusBar()->PanelText(1), QStringLiteral("Sending canceled."));
    EXPECT_EQ(States(*form), QStringList(3, QString()));
    EXPECT_TRUE(form->Command(QStringLiteral("tbtnSendAgain"))->isEnabled());
}

TEST_F(FileSendTest, ARefusalShowsItsReasonAndCancelOnlyCloses) {
    ApplicationParams()->Bool(bpAutoFileTrans) = false;
    ApplicationParams()->Bool(bpState_Away_AutoReply) = true;
    CommLocal()->SetOnlineState(osAway);
    TFileForm* form = SendWindow(Session.get());
    form->AddFiles({MakeFile(QStringLiteral("a.txt"), "a")});
    form->SendNow();
    QPointer<TSendRequestDialog> dialog = form->RequestDialog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog && dialog->Declined(); }, 10000));
    EXPECT_EQ(dialog->Text(), QStringLiteral("Anna has declined your request.\r\n"
                                             "[Auto-reply Message]: Sorry, I'm not at my desk.\r\n"
                                             "Click Cancel to close."));
    const int asked = Boxes->Shown.size();
    dialog->CancelButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(Boxes->Shown.size(), asked);
    EXPECT_EQ(States(*form), QStringList{QString()});
    EXPECT_EQ(form->StatusBar()->PanelText(1), QString());
    EXPECT_TRUE(Face.Received.isEmpty());
}

TEST_F(FileSendTest, CancelWhileAskingWithdrawsTheRequestAfterConfirmation) {
    ApplicationParams()->Bool(bpAutoFileTrans) = false;
    TFileForm* form = SendWindow(Session.get());
    form->AddFiles({MakeFile(QStringLiteral("a.txt"), "a")});
    QSignalSpy ended(form, &TFileForm::SendingEnded);
    form->SendNow();
    QPointer<TSendRequestDialog> dialog = form->RequestDialog();
    // The receiver's user has not answered: the request waits in its queue.
    ASSERT_TRUE(QTest::qWaitFor([] { return ServerQueue()->Count() == 1; }, 10000));
    EXPECT_EQ(ServerQueue()->Entry(0).Kind, qkFileRequest);

    Boxes->Answer = mrNo;
    dialog->CancelButton()->click();
    EXPECT_EQ(Boxes->Shown.last().Text, QStringLiteral("Are you sure to cancel the request?"));
    EXPECT_FALSE(dialog.isNull());
    EXPECT_NE(form->Batch(), nullptr);

    Boxes->Answer = mrYes;
    dialog->CancelButton()->click();
    ASSERT_TRUE(ended.count() == 1 || ended.wait(5000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(form->Batch(), nullptr);
    // The receiver hears of it: its waiting request turns into a cancelled one.
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
            return ServerQueue()->Count() == 1 && ServerQueue()->Entry(0).Kind == qkCanceledRequest;
        },
        10000));
    EXPECT_EQ(States(*form), QStringList{QString()});
}

// Towards a peer that did not announce large files a file's length travels as a signed 32-bit
// number: files of 2 GiB or more (sparse here) are refused before the receiver is asked, each
// named. A peer that announced them takes any size.
TEST_F(FileSendTest, FilesOf2GiBOrMoreAreRefusedBeforeTheRequest) {
    const struct {
        qint64 Size;
        quint32 Capabilities;
        bool Refused;
    } cases[] = {{(qint64(1) << 31) - 1, 0, false},
                 {qint64(1) << 31, 0, true},
                 {qint64(5) << 30, 0, true},
                 {qint64(1) << 31, pcLargeFiles, false},
                 {qint64(5) << 30, pcLargeFiles, false}};
    for (const auto& c : cases) {
        QFile file(Source.filePath(QStringLiteral("big%1.bin").arg(c.Size)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(c.Size));
        const QStringList refused = TOutgoingFiles::TooLargeToSend(
            {{file.fileName(), false, false, QString()}}, c.Capabilities);
        EXPECT_EQ(refused.size(), c.Refused ? 1 : 0) << c.Size << " " << c.Capabilities;
        if (c.Refused) {
            EXPECT_TRUE(refused.first().contains(file.fileName())) << c.Size;
        }
    }

    ApplicationParams()->Bool(bpAutoFileTrans) = false;
    TFileForm* form = SendWindow(Session.get());
    const QString huge = Source.filePath(QStringLiteral("big%1.bin").arg(qint64(1) << 31));
    form->AddFiles({MakeFile(QStringLiteral("small.txt"), "small"), huge});
    ASSERT_EQ(form->FileList()->Count(), 2);
    form->SendNow();
    EXPECT_EQ(form->RequestDialog(), nullptr);
    EXPECT_EQ(form->Batch(), nullptr);
    ASSERT_EQ(Face.Errors.size(), 1);
    EXPECT_EQ(Face.Errors.first(),
              QStringLiteral("The file %1 is too large to send (2 GB or more).").arg(huge));
    // The receiving end sees no request.
    QTest::qWait(300);
    EXPECT_EQ(ServerQueue()->Count(), 0);
}

// Files past 2 GiB now travel to peers that take them: the progress bar, which counts in int,
// shows their bytes in coarser steps and never leaves its range.
TEST_F(FileSendTest, ProgressOfAFileOf6GiBStaysWithinTheBar) {
    TRecipient bob{QStringLiteral("bob"), QStringLiteral("PC2"), QStringLiteral("127.0.0.2"),
                   QString(), QString()};
    auto* batch = new TOutgoingFiles(bob, {}, false, Session.get(), pcLargeFiles);
    TSendProgressDialog dialog(batch, {QStringLiteral("/data/six.bin")}, nullptr);
    const qint64 size = qint64(6) << 30;
    Q_EMIT batch->FileBegin(0, size);
    const int maximum = dialog.Progress()->maximum();
    EXPECT_GT(maximum, 1 << 30);
    for (const qint64 written : {size / 3, size - 1, size}) {
        Q_EMIT batch->FileWork(written);
        EXPECT_NEAR(double(dialog.Progress()->value()) / maximum, double(written) / size, 1e-6)
            << written;
    }
    EXPECT_EQ(dialog.Progress()->value(), maximum);
    delete batch;
}

// Links in a sent folder travel neither as links nor as what they lead to: the result names them.
TEST_F(FileSendTest, LinksInASentFolderAreNamedInTheResult) {
    Face.AtOnce = true;
    ApplicationParams()->Bool(bpCloseAfterSendFile) = false;
    const QString docs = Source.filePath(QStringLiteral("Docs"));
    MakeFile(QStringLiteral("Docs/a.txt"), "alpha");
    MakeFile(QStringLiteral("Docs/sub/b.txt"), "beta");
    ASSERT_TRUE(QFile::link(QStringLiteral("a.txt"), docs + QStringLiteral("/to-a")));
    ASSERT_TRUE(QFile::link(QStringLiteral("../sub"), docs + QStringLiteral("/sub/to-sub")));
    TFileForm* form = SendWindow(Session.get());
    QSignalSpy packed(form, &TFileForm::PackingEnded);
    form->AddFolders({docs}, QString());
    ASSERT_TRUE(packed.wait(10000));
    ASSERT_EQ(form->FileList()->Count(), 1);

    ASSERT_TRUE(Run(form, &TFileForm::SendNow));
    EXPECT_EQ(form->StatusBar()->PanelText(1),
              QStringLiteral("All sent successfully. 2 link(s) not sent."));
    ASSERT_FALSE(Boxes->Shown.isEmpty());
    EXPECT_EQ(Boxes->Shown.last().Kind, mbInformation);
    EXPECT_TRUE(Boxes->Shown.last().Text.endsWith(docs + QStringLiteral("/sub/to-sub\r\n") + docs +
                                                  QStringLiteral("/to-a")))
        << Boxes->Shown.last().Text.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([this] { return !Face.Received.isEmpty(); }, 5000));
    EXPECT_EQ(FilesBelow(Batch()),
              (QStringList{QStringLiteral("Docs/a.txt"), QStringLiteral("Docs/sub/b.txt")}));
}

} // namespace
