// Batches between peers that resume files: a batch that broke off keeps its partial file, and
// the next run sends only what is missing, checked end to end against the sender's hash.
#include "tests/net/TransferStreamTestSupport.h"

#include "net/ResumableFileUnit.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <functional>

#include <sys/socket.h>

namespace {

constexpr quint32 ResumingPeer = pcLargeFiles | pcResume;
constexpr qint64 SourceSize = 3 * 1024 * 1024 + 5;
constexpr qint64 BrokenAt = 1024 * 1024;

QByteArray Length64(qint64 length) {
    char bytes[8];
    qToBigEndian<qint64>(length, bytes);
    return QByteArray(bytes, 8);
}

QByteArray Pattern(qint64 size, int seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 7919 + seed) >> 3);
    return bytes;
}

// The receiving end on one connection, stopped from outside when `Stop` is set (the receiving
// program ending).
struct TStoppableReceiver {
    TransferStream::TStopFlag Stop{false};
    TOneConnection Connection{[this](QTcpSocket& socket) {
        TransferStream::ExecuteConnection(socket, socket.peerAddress().toString(), {}, &Stop);
    }};
};

class ResumableFileTest : public TransferStreamTest {
protected:
    void SetUp() override {
        TransferStreamTest::SetUp();
        SourcePath = Source.filePath(QStringLiteral("big.bin"));
        WriteSource(Pattern(SourceSize, 1));
    }

    void WriteSource(const QByteArray& bytes) {
        QFile file(SourcePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    void SetSourceTime(const QDateTime& modified) {
        QFile file(SourcePath);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    QByteArray ReadSource() const {
        QFile file(SourcePath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The partial files of the own batch folder.
    QStringList Partials() const {
        return QDir(OwnBatch()).entryList({QStringLiteral("*.part")}, QDir::Files);
    }

    // As a sender that offers the source and sends its first `count` bytes, then goes away: its
    // connection closed in order (the process killed) or reset (the link cut).
    void SendPartAndGoAway(qint64 count, bool reset) {
        TLoopbackReceiver receiver;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(receiver.Port));
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(FileHead(0).replace("PC-ANNA", "TESTHOST") + Line("big.bin") +
                     Line(ResumableFiles::OfferLine(
                         SourceSize, ResumableFiles::SourceKey(QFileInfo(SourcePath)))));
        while (!socket.canReadLine())
            ASSERT_TRUE(socket.waitForReadyRead(5000));
        ASSERT_EQ(socket.readLine(), QByteArray("SENDINGFILE_OFFSET 0\r\n"));
        socket.write(Line("SENDINGFILE_START64") + Length64(SourceSize) + ReadSource().left(count));
        while (socket.bytesToWrite() > 0)
            ASSERT_TRUE(socket.waitForBytesWritten(5000));
        if (reset) {
            const linger abortive{1, 0};
            ::setsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER,
                         &abortive, sizeof abortive);
            socket.abort();
        } else {
            // Lets the receiver read what was written before the end comes.
            QThread::msleep(100);
            socket.disconnectFromHost();
        }
        receiver.WaitForConnections(1);
        Deliver();
    }

    // The real sender, with the outcome of its one entry.
    struct TRun {
        bool Sent = false;
        bool BrokenOff = false;
        qint64 ResumedAt = -1;
        qint64 ReportedResume = 0;
        QStringList Errors;
    };
    TRun Send(int port, const std::function<void(qint64)>& onWork = {}) {
        ApplicationParams()->Int(ipListeningPort) = port;
        QList<TSendFileEntry> entries = {{SourcePath, false, false, {}}};
        TRun run;
        TSendFilesObserver observer;
        observer.BrokenOff = &run.BrokenOff;
        observer.FileResumed = [&run](int, qint64 offset) { run.ReportedResume = offset; };
        observer.FileWork = onWork;
        CommClient()->SendFiles(entries, observer, 0, QStringLiteral("Anna"),
                                QStringLiteral("PC-ANNA"), QStringLiteral("127.0.0.1"), false,
                                run.Errors, ResumingPeer);
        run.Sent = entries[0].Sent;
        run.ResumedAt = entries[0].ResumedAt;
        return run;
    }

    QTemporaryDir Source;
    QString SourcePath;
};

// Each way a batch breaks off leaves a partial file; the next run ends with the sender's file,
// verified, under its name, and resumes where the partial file still leads to it.
TEST_F(ResumableFileTest, EveryBrokenBatchEndsWithTheVerifiedFileOrAClearError) {
    const QByteArray original = Pattern(SourceSize, 1);
    const auto flipByteOfPartial = [this] {
        QFile partial(OwnBatch() + Partials().value(0));
        ASSERT_TRUE(partial.open(QIODevice::ReadWrite));
        partial.seek(1000);
        partial.write("\x01", 1);
    };
    const struct {
        const char* What;
        std::function<void()> BreakOff;
        std::function<void()> BeforeResume;
        bool Offered; // the receiver offered the bytes it held
        bool Resumes; // and they led to the sender's file
        QByteArray Final;
    } cases[] = {
        {"sender killed", [this] { SendPartAndGoAway(BrokenAt, false); }, {}, true, true, original},
        {"link cut", [this] { SendPartAndGoAway(BrokenAt, true); }, {}, true, true, original},
        {"receiver ended",
         [this] {
             TStoppableReceiver receiver;
             const TRun run = Send(receiver.Connection.Port, [this, &receiver](qint64 written) {
                 if (written < BrokenAt || receiver.Stop)
                     return;
                 // Ends once the receiver has stored part of the file.
                 QDeadlineTimer deadline(10000);
                 while (!deadline.hasExpired() &&
                        (Partials().isEmpty() ||
                         QFileInfo(OwnBatch() + Partials()[0]).size() < 64 * 1024))
                     QThread::msleep(5);
                 receiver.Stop = true;
             });
             receiver.Connection.Wait();
             Deliver();
             EXPECT_FALSE(run.Sent);
             EXPECT_TRUE(run.BrokenOff);
             EXPECT_FALSE(run.Errors.isEmpty());
         },
         {},
         true,
         true,
         original},
        {"partial file changed on disk", [this] { SendPartAndGoAway(BrokenAt, false); },
         flipByteOfPartial, true, false, original},
        {"source file changed between runs", [this] { SendPartAndGoAway(BrokenAt, false); },
         [this] {
             WriteSource(Pattern(SourceSize, 2));
             SetSourceTime(QDateTime::currentDateTime().addSecs(5));
         },
         false, false, Pattern(SourceSize, 2)},
        {"source changed, same size and time", [this] { SendPartAndGoAway(BrokenAt, false); },
         [this] {
             const QDateTime modified = QFileInfo(SourcePath).lastModified();
             QByteArray changed = Pattern(SourceSize, 1);
             changed[10] = char(changed[10] ^ 0x55);
             WriteSource(changed);
             SetSourceTime(modified);
         },
         true, false,
         [] {
             QByteArray changed = Pattern(SourceSize, 1);
             changed[10] = char(changed[10] ^ 0x55);
             return changed;
         }()},
    };
    for (const auto& c : cases) {
        QDir(Arrived()).removeRecursively();
        WriteSource(original);
        Main.Posted.clear();
        c.BreakOff();
        ASSERT_FALSE(Main.Posted.empty()) << c.What;
        const auto* broken = Main.Record<TBroadcastData>(Main.Posted.size() - 1);
        ASSERT_NE(broken, nullptr) << c.What;
        EXPECT_TRUE(broken->ErrorText.contains(QStringLiteral("big.bin is kept incomplete")))
            << c.What << broken->ErrorText.toStdString();
        ASSERT_EQ(Partials().size(), 1) << c.What;
        const qint64 held = QFileInfo(OwnBatch() + Partials()[0]).size();
        EXPECT_GT(held, 0) << c.What;
        if (c.BeforeResume)
            c.BeforeResume();

        Main.Posted.clear();
        TLoopbackReceiver receiver;
        const TRun run = Send(receiver.Port);
        receiver.WaitForConnections(1);
        Deliver();
        EXPECT_TRUE(run.Sent) << c.What;
        EXPECT_TRUE(run.Errors.isEmpty())
            << c.What << run.Errors.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(run.ResumedAt, c.Resumes ? held : 0) << c.What;
        EXPECT_EQ(run.ReportedResume, c.Offered ? held : 0) << c.What;
        const TBroadcastData* batch = Main.Record<TBroadcastData>(0);
        ASSERT_NE(batch, nullptr) << c.What;
        EXPECT_EQ(batch->Content, QStringLiteral("big.bin")) << c.What;
        EXPECT_EQ(batch->ErrorText, QString()) << c.What;
        QFile stored(OwnBatch() + QStringLiteral("big.bin"));
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly)) << c.What;
        EXPECT_TRUE(stored.readAll() == c.Final) << c.What;
        // Only a partial file of another version of the source is left, for the clean-up.
        EXPECT_EQ(Partials().size(), QByteArray(c.What).startsWith("source file") ? 1 : 0)
            << c.What;
    }
}

// A file whose bytes do not lead to the sender's hash is never listed: the receiver deletes it,
// tells both ends, and the batch goes on.
TEST_F(ResumableFileTest, AFileThatDoesNotMatchItsHashIsDeletedAndNamedAtBothEnds) {
    TLoopbackReceiver receiver;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(receiver.Port));
    ASSERT_TRUE(socket.waitForConnected(5000));
    const QByteArray bytes = "changed on the way";
    const auto readAnswer = [&socket] {
        while (!socket.canReadLine())
            if (!socket.waitForReadyRead(5000))
                return QByteArray();
        return socket.readLine();
    };
    socket.write(FileHead(0) + Line("bad.bin") +
                 Line(ResumableFiles::OfferLine(bytes.size(), "0123456789abcdef")));
    EXPECT_EQ(readAnswer(), QByteArray("SENDINGFILE_OFFSET 0\r\n"));
    socket.write(Line("SENDINGFILE_START64") + Length64(bytes.size()) + bytes +
                 Line("SENDINGFILE_HASH sha256:" +
                      QCryptographicHash::hash("as sent", QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(readAnswer(), QByteArray("SENDINGFILE_MISMATCH\r\n"));
    socket.write(Line("SENDINGFILE_END"));
    socket.waitForBytesWritten(5000);
    receiver.WaitForConnections(1);
    Deliver();
    const TBroadcastData* batch = Main.Record<TBroadcastData>(0);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->ErrorText, QStringLiteral("The received file bad.bin does not match the file "
                                               "that was sent, and was deleted."));
    EXPECT_EQ(FilesBelow(Arrived()), QStringList());
}

// A resuming receiver confirms each file it verified: such a file stays sent even when the
// batch's end is not confirmed (here the receiver resets the connection after it), and only the
// others count as not sent.
TEST_F(ResumableFileTest, VerifiedFilesStaySentWhenTheEndOfTheBatchIsNotConfirmed) {
    const QString other = Source.filePath(QStringLiteral("other.bin"));
    QFile otherFile(other);
    ASSERT_TRUE(otherFile.open(QIODevice::WriteOnly));
    otherFile.write("other");
    otherFile.close();
    for (const bool withRefusedFile : {false, true}) {
        // Verifies big.bin, refuses any other file, and resets the connection after the end.
        TOneConnection receiver([](QTcpSocket& socket) {
            try {
                TransferStream::TStreamReader reader(socket);
                TransferStream::TStreamWriter writer(socket);
                reader.ReadLine();
                for (QByteArray name = reader.ReadLine(); name != "SENDINGFILE_END";
                     name = reader.ReadLine()) {
                    reader.ReadLine(); // the offer
                    writer.WriteLine("SENDINGFILE_OFFSET 0");
                    writer.Flush();
                    reader.ReadLine(); // SENDINGFILE_START64
                    reader.ReadBlockBytes(reader.ReadLargeBlockLength(),
                                          [](const char*, qint64) {});
                    reader.ReadLine(); // the hash line
                    writer.WriteLine(name == "big.bin" ? "SENDINGFILE_VERIFIED"
                                                       : "SENDINGFILE_REFUSED");
                    writer.Flush();
                }
            } catch (const std::exception&) {
            }
            const linger abortive{1, 0};
            ::setsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER,
                         &abortive, sizeof abortive);
            socket.abort();
        });
        ApplicationParams()->Int(ipListeningPort) = receiver.Port;
        QList<TSendFileEntry> entries = {{SourcePath, false, false, {}}};
        if (withRefusedFile)
            entries.append({other, false, false, {}});
        bool brokenOff = false;
        TSendFilesObserver observer;
        observer.BrokenOff = &brokenOff;
        QStringList errors;
        CommClient()->SendFiles(entries, observer, 0, QStringLiteral("Anna"),
                                QStringLiteral("PC-ANNA"), QStringLiteral("127.0.0.1"), false,
                                errors, ResumingPeer);
        receiver.Wait();
        EXPECT_TRUE(entries[0].Sent) << withRefusedFile;
        EXPECT_EQ(brokenOff, withRefusedFile);
        if (withRefusedFile) {
            EXPECT_FALSE(entries[1].Sent);
            EXPECT_TRUE(errors.contains(
                QStringLiteral("The receiver could not store the file %1.").arg(other)))
                << errors.join(QLatin1Char('|')).toStdString();
        } else {
            EXPECT_EQ(errors, QStringList());
        }
    }
}

// Malformed offers break the stream; the partial names and keys are this program's own.
TEST_F(ResumableFileTest, OffersAreReadStrictly) {
    const QByteArray key = "0123456789abcdef";
    EXPECT_TRUE(ResumableFiles::ParseOffer("SENDINGFILE_RESUMABLE 12 " + key).has_value());
    for (const QByteArray& line : {QByteArray("SENDINGFILE_RESUMABLE -1 " + key),
                                   QByteArray("SENDINGFILE_RESUMABLE 012 " + key),
                                   QByteArray("SENDINGFILE_RESUMABLE 12 0123456789ABCDEF"),
                                   QByteArray("SENDINGFILE_RESUMABLE 12 ../../etc/pass"),
                                   QByteArray("SENDINGFILE_RESUMABLE 12 " + key + " x"),
                                   QByteArray("SENDINGFILE_RESUMABLE 99999999999999999999 " + key)})
        EXPECT_FALSE(ResumableFiles::ParseOffer(line).has_value()) << line.constData();
    EXPECT_EQ(ResumableFiles::SourceKey(QFileInfo(SourcePath)).size(), 16);
    EXPECT_TRUE(ReceivedFiles::IsPartialName(ReceivedFiles::PartialName("a.txt", key)));
    EXPECT_FALSE(ReceivedFiles::IsPartialName(QStringLiteral("notes.part")));
    EXPECT_LE(
        QFile::encodeName(ReceivedFiles::PartialName(QString(300, QLatin1Char('x')), key)).size(),
        ReceivedFiles::NameMax);
}

// Partial files that were not written to for a week are removed, and all of them when the user
// asks; never one being received, and never another file.
TEST_F(ResumableFileTest, OldPartialFilesAreRemovedButNotOnesInUseOrOtherFiles) {
    const QString folder = Arrived() + QStringLiteral("From_Bob(PC-BOB)/");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString old = folder + ReceivedFiles::PartialName("old.bin", "0123456789abcdef");
    const QString fresh = folder + ReceivedFiles::PartialName("new.bin", "0123456789abcdee");
    const QString busy = folder + ReceivedFiles::PartialName("busy.bin", "0123456789abcded");
    const QString other = folder + QStringLiteral("notes.part");
    for (const QString& path : {old, fresh, busy, other}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.flush();
        file.setFileTime(path == fresh ? QDateTime::currentDateTime()
                                       : QDateTime::currentDateTime().addDays(-8),
                         QFileDevice::FileModificationTime);
    }
    const ReceivedFiles::TPartialInUse inUse(busy);
    EXPECT_TRUE(inUse.Claimed());
    {
        // A second batch of the same file is turned away, and its end frees nothing.
        const ReceivedFiles::TPartialInUse again(busy);
        EXPECT_FALSE(again.Claimed());
    }
    const QDateTime weekAgo = QDateTime::currentDateTime().addDays(-ReceivedFiles::PartialKeepDays);
    EXPECT_EQ(ReceivedFiles::RemovePartials(Arrived(), weekAgo), 1);
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(fresh));
    EXPECT_EQ(ReceivedFiles::RemovePartials(Arrived(), QDateTime::currentDateTime().addSecs(1)), 1);
    EXPECT_FALSE(QFile::exists(fresh));
    EXPECT_TRUE(QFile::exists(busy));
    EXPECT_TRUE(QFile::exists(other));
}

} // namespace
