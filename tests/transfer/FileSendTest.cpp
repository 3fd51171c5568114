// Sending from the file window through a real receiving session on loopback (this process is
// both ends).
#include "tests/transfer/FileWindowTestSupport.h"

namespace {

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
