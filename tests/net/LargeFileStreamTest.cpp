// File entries towards a peer that announced large files: 8-byte lengths and a hash that the
// receiver checks; towards any other peer the stream stays as every installation reads it.
#include "tests/net/TransferStreamTestSupport.h"

#include <QCryptographicHash>
#include <QStorageInfo>

namespace {

QByteArray Length64(qint64 length) {
    char bytes[8];
    qToBigEndian<qint64>(length, bytes);
    return QByteArray(bytes, 8);
}

// Worked out by another implementation than the program's.
QByteArray Sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// A large-file entry as a capable sender writes it, with the hash line given.
QByteArray LargeEntry(const QByteArray& name, const QByteArray& bytes, const QByteArray& hashLine) {
    return Line(name) + Line("SENDINGFILE_START64") + Length64(bytes.size()) + bytes +
           Line(hashLine);
}

QByteArray HashLineOf(const QByteArray& bytes) {
    return "SENDINGFILE_HASH sha256:" + Sha256(bytes).toHex();
}

// Keeps every byte of one connection on 127.0.0.1 until the peer closed it.
class TStreamCatcher {
public:
    QByteArray Bytes() {
        FConnection.Wait();
        return FBytes;
    }
    int Port() const { return FConnection.Port; }

private:
    QByteArray FBytes;
    TOneConnection FConnection{[this](QTcpSocket& socket) {
        while (socket.state() == QAbstractSocket::ConnectedState || socket.bytesAvailable() > 0) {
            if (socket.bytesAvailable() > 0)
                FBytes += socket.readAll();
            else if (!socket.waitForReadyRead(20000))
                break;
        }
        FBytes += socket.readAll();
    }};
};

class LargeFileStreamTest : public TransferStreamTest {
protected:
    QString MakeSource(const QString& name, const QByteArray& bytes) {
        QFile file(Source.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    TBroadcastData* Posted(int message) {
        return Main.Messages() == std::vector<int>{message} ? Main.Record<TBroadcastData>(0)
                                                            : nullptr;
    }
    QTemporaryDir Source;
};

// The bytes a batch puts on the wire: towards a peer without the capability exactly what every
// installation reads (4-byte lengths, no hash), towards a capable one the large form.
TEST_F(LargeFileStreamTest, OnlyAPeerThatAnnouncedLargeFilesGetsTheLargeForm) {
    const QByteArray bytes("first line\r\nsecond\0line", 23);
    const QString path = MakeSource(QStringLiteral("a.txt"), bytes);
    // An entry of 2 GiB is left out towards the peer that cannot take it (sparse here).
    QFile huge(Source.filePath(QStringLiteral("huge.bin")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(1) << 31));
    huge.close();
    const QByteArray head = FileHead(0).replace("Anna\tPC-ANNA", "Anna\tTESTHOST");
    const struct {
        quint32 Capabilities;
        bool WithHuge;
        QByteArray Expected;
    } cases[] = {
        {0, true,
         head + FileEntry("a.txt", bytes) + Line("huge.bin") + Line("SENDINGFILE_READERROR") +
             Line("SENDINGFILE_END")},
        {pcLargeFiles, false,
         head + LargeEntry("a.txt", bytes, HashLineOf(bytes)) + Line("SENDINGFILE_END")},
    };
    for (const auto& c : cases) {
        TStreamCatcher catcher;
        ApplicationParams()->Int(ipListeningPort) = catcher.Port();
        QList<TSendFileEntry> entries = {{path, false, false, {}}};
        if (c.WithHuge)
            entries.append({huge.fileName(), false, false, {}});
        QStringList errors;
        CommClient()->SendFiles(entries, {}, 0, QStringLiteral("Bob"), QStringLiteral("PC-BOB"),
                                QStringLiteral("127.0.0.1"), false, errors, c.Capabilities);
        EXPECT_EQ(catcher.Bytes(), c.Expected) << c.Capabilities;
        EXPECT_TRUE(entries[0].Sent) << c.Capabilities;
    }
}

// Every large entry is checked against its hash: only a file that matches is stored and listed;
// one that does not is deleted and named to the user, and the batch goes on.
TEST_F(LargeFileStreamTest, OnlyFilesMatchingTheirHashAreListedAsReceived) {
    const QByteArray good = QByteArray(300000, 'g');
    const QByteArray changed = QByteArray(70000, 'c');
    const QByteArray sentHash = HashLineOf(QByteArray(70000, 'C'));
    const QByteArray uppercaseHex = "SENDINGFILE_HASH sha256:" + Sha256(good).toHex().toUpper();
    const struct {
        const char* What;
        QByteArray Entry;
        bool Stored;
    } cases[] = {
        {"matching", LargeEntry("good.bin", good, HashLineOf(good)), true},
        {"hex in capitals", LargeEntry("good.bin", good, uppercaseHex), true},
        {"empty file", LargeEntry("empty.bin", QByteArray(), HashLineOf(QByteArray())), true},
        {"bytes changed in flight", LargeEntry("bad.bin", changed, sentHash), false},
        {"another algorithm", LargeEntry("bad.bin", good, "SENDINGFILE_HASH blake2b:00"), false},
        {"digest cut short", LargeEntry("bad.bin", good, HashLineOf(good).chopped(2)), false},
        {"hex with junk", LargeEntry("bad.bin", good, HashLineOf(good).chopped(2) + "zz"), false},
    };
    for (const auto& c : cases) {
        QDir(Arrived()).removeRecursively();
        Main.Posted.clear();
        Receive(FileHead() + FileEntry("before.txt", "1") + c.Entry + FileEntry("after.txt", "2") +
                Line("SENDINGFILE_END"));
        const TBroadcastData* batch = Posted(WM_BRV_FILESRECEIVED);
        ASSERT_NE(batch, nullptr) << c.What;
        const QString name = QString::fromLatin1(c.Entry.left(c.Entry.indexOf('\r')));
        const QString expected = c.Stored
                                     ? QStringLiteral("before.txt\r\n%1\r\nafter.txt").arg(name)
                                     : QStringLiteral("before.txt\r\nafter.txt");
        EXPECT_EQ(batch->Content, expected) << c.What;
        EXPECT_EQ(QFileInfo::exists(Batch() + name), c.Stored) << c.What;
        EXPECT_EQ(batch->ErrorText,
                  c.Stored ? QString()
                           : QStringLiteral("The received file bad.bin does not match the file "
                                            "that was sent, and was deleted."))
            << c.What;
    }
}

// A length the disk has no room for breaks the batch off at once with a clear error; a hash line
// that is missing or too long breaks it off too. The complete files before it are kept.
TEST_F(LargeFileStreamTest, ALengthWithoutRoomOrAMissingHashLineBreaksTheBatchOff) {
    const QByteArray overlong = "SENDINGFILE_HASH sha256:" + QByteArray(300, 'a');
    const struct {
        const char* What;
        QByteArray Entry;
        QString Error;
    } cases[] = {
        {"no room", Line("vast.bin") + Line("SENDINGFILE_START64") + Length64(qint64(1) << 60),
         QStringLiteral("There is not enough disk space to receive the file vast.bin (%1 bytes; ")
             .arg(qint64(1) << 60)},
        {"no hash line", Line("x.bin") + Line("SENDINGFILE_START64") + Length64(1) + "x",
         QString()},
        {"overlong hash line", LargeEntry("x.bin", "x", overlong), QString()},
        {"negative length", Line("x.bin") + Line("SENDINGFILE_START64") + Length64(-1), QString()},
    };
    for (const auto& c : cases) {
        QDir(Arrived()).removeRecursively();
        Main.Posted.clear();
        Receive(FileHead() + FileEntry("kept.txt", "1") + c.Entry + Line("SENDINGFILE_END"));
        const TBroadcastData* batch = Posted(WM_BRV_FILESRECEIVED);
        ASSERT_NE(batch, nullptr) << c.What;
        EXPECT_EQ(batch->Content, QStringLiteral("kept.txt")) << c.What;
        EXPECT_EQ(FilesBelow(Arrived()), QStringList{QStringLiteral("From_Anna(PC-ANNA)/kept.txt")})
            << c.What;
        EXPECT_TRUE(batch->ErrorText.startsWith(c.Error)) << c.What;
        EXPECT_TRUE(batch->ErrorText.contains(QStringLiteral("broke off"))) << c.What;
    }
}

// Between two capable ends over loopback: files of every size arrive whole, hashed on the way,
// with their progress in 64-bit counts.
TEST_F(LargeFileStreamTest, BetweenCapablePeersFilesArriveWholeAndChecked) {
    TLoopbackReceiver receiver;
    ApplicationParams()->Int(ipListeningPort) = receiver.Port;
    QByteArray random(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < random.size(); ++i)
        random[i] = char((i * 7919) >> 3);
    QList<TSendFileEntry> entries = {
        {MakeSource(QStringLiteral("big.bin"), random), false, false, {}},
        {MakeSource(QStringLiteral("Docs.zip"), "PK"), true, false, {}}};
    qint64 lastWork = 0;
    TSendFilesObserver observer;
    observer.FileWork = [&lastWork](qint64 written) { lastWork = written; };
    QStringList errors;
    EXPECT_TRUE(CommClient()->SendFiles(entries, observer, 0, QStringLiteral("Anna"),
                                        QStringLiteral("PC-ANNA"), QStringLiteral("127.0.0.1"),
                                        false, errors, pcLargeFiles));
    receiver.WaitForConnections(1);
    Deliver();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('|')).toStdString();
    const TBroadcastData* batch = Posted(WM_BRV_FILESRECEIVED);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->Content, QStringLiteral("big.bin\r\n\tDocs.zip"));
    EXPECT_EQ(lastWork, 2);
    QFile stored(OwnBatch() + QStringLiteral("big.bin"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), random);
}

} // namespace
