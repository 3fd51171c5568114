// The file window: its list, views and modes.
#include "tests/transfer/FileWindowTestSupport.h"

namespace {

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

} // namespace
