#include "net/SmbMessageUnit.h"

#include "net/CommLocalUnit.h"
#include "net/MailslotUnit.h"
#include "platform/AnsiCodec.h"
#include "tests/TestSupport.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QtEndian>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace ConsoleMessages;

quint16 Little16(const QByteArray& bytes, int at) {
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

// `count` different CJK characters with one ASCII letter after the fifth, so that double-byte
// characters straddle every 127-byte boundary.
QString ChineseText(int count) {
    QString text;
    for (int i = 0; i < count; ++i) {
        text.append(QChar(0x4E00 + (i * 37) % 0x51A5));
        if (i == 4)
            text.append(QLatin1Char('a'));
    }
    return text;
}

TEST(SmbMessageTest, PiecesHoldWholeCharactersOfTheCodePage) {
    struct TCase {
        const char* CodePage;
        QString Text;
        QString Expected; // the text as the pieces carry it
    };
    const QString traditional = QString::fromUtf8("這是一則繁體中文的控制台訊息，").repeated(20);
    const TCase cases[] = {
        {"CP936", ChineseText(300), ChineseText(300)},
        {"CP950", traditional, traditional},
        {"CP936", QString(126, QLatin1Char('x')) + QStringLiteral("\n中"),
         QString(126, QLatin1Char('x')) + QStringLiteral("\r\n中")},
        {"CP1252", QStringLiteral("a\rb\nc\r\nd\n\ne"),
         QStringLiteral("a\r\nb\r\nc\r\nd\r\n\r\ne")},
    };
    for (const TCase& c : cases) {
        const TAnsiCodec codec(c.CodePage);
        const auto pieces = SmbMessage::TextPieces(c.Text, codec);
        ASSERT_TRUE(pieces.has_value()) << c.CodePage;
        QByteArray joined;
        for (const QByteArray& piece : *pieces) {
            EXPECT_LE(piece.size(), SmbMessage::MaxPieceSize) << c.CodePage;
            // A piece that ended inside a character would not survive its own round trip.
            const QString decoded = codec.ToUnicode(piece);
            EXPECT_FALSE(decoded.contains(QChar::ReplacementCharacter)) << c.CodePage;
            EXPECT_EQ(codec.FromUnicode(decoded), piece) << c.CodePage;
            EXPECT_FALSE(piece.startsWith('\n')) << "a line break split in two";
            joined += piece;
        }
        EXPECT_EQ(codec.ToUnicode(joined), c.Expected) << c.CodePage;
    }
    // 300 double-byte characters and one letter: 601 bytes in five full pieces and one more.
    EXPECT_EQ(SmbMessage::TextPieces(ChineseText(300), TAnsiCodec("CP936"))->size(), 5);
}

TEST(SmbMessageTest, CharactersTheCodePageCannotHoldStopTheWholeText) {
    EXPECT_FALSE(SmbMessage::TextPieces(QStringLiteral("hi 你好"), TAnsiCodec("CP1252")));
    EXPECT_FALSE(
        SmbMessage::TextPieces(QString::fromUtf8("smile \U0001F600"), TAnsiCodec("CP936")));
    EXPECT_FALSE(SmbMessage::Encode(QStringLiteral("张三"), TAnsiCodec("CP1252")));
    EXPECT_EQ(SmbMessage::Encode(QStringLiteral("张三"), TAnsiCodec("CP936")),
              QByteArray("\xD5\xC5\xC8\xFD"));
    EXPECT_TRUE(SmbMessage::TextPieces(QString(), TAnsiCodec("CP936"))->isEmpty());
}

TEST(SmbMessageTest, RequestsCarryTheirFieldsInPlace) {
    const QByteArray session =
        SmbMessage::SessionRequest(QStringLiteral("bob"), QStringLiteral("PC1"));
    EXPECT_EQ(session.left(4), QByteArray("\x81\0\0\x44", 4));
    EXPECT_EQ(Mailslot::DecodeName(session, 4), QByteArray("BOB            \x03"));
    EXPECT_EQ(Mailslot::DecodeName(session, 38), QByteArray("PC1            \0", 16));

    const QByteArray start = SmbMessage::StartRequest(7, "alice", "BOB");
    EXPECT_EQ(start.left(5), QByteArray("\xFFSMB\xD5"));
    EXPECT_EQ(Little16(start, 30), 7); // mid
    EXPECT_EQ(start[32], 0);           // no words
    EXPECT_EQ(Little16(start, 33), 12);
    EXPECT_EQ(start.mid(35), QByteArray("\x04"
                                        "alice\0\x04"
                                        "BOB\0",
                                        12));

    const QByteArray text = SmbMessage::TextRequest(8, 0x1234, "hi\r\n");
    EXPECT_EQ(static_cast<quint8>(text[4]), SmbMessage::SendText);
    EXPECT_EQ(text[32], 1);
    EXPECT_EQ(Little16(text, 33), 0x1234);
    EXPECT_EQ(Little16(text, 35), 7);
    EXPECT_EQ(text.mid(37), QByteArray("\x01\x04\0hi\r\n", 7));

    const QByteArray end = SmbMessage::EndRequest(9, 0x1234);
    EXPECT_EQ(static_cast<quint8>(end[4]), SmbMessage::SendEnd);
    EXPECT_EQ(end.mid(32), QByteArray("\x01\x34\x12\0\0", 5));

    const QByteArray framed = SmbMessage::SessionMessage(end);
    EXPECT_EQ(framed.left(4), QByteArray("\0\0\0\x25", 4));
    EXPECT_EQ(framed.mid(4), end);
    EXPECT_EQ(SmbMessage::SessionMessage(QByteArray(0x10002, 'x')).left(4),
              QByteArray("\0\x01\0\x02", 4));
}

// An answer as a server sends it: the header with `status` (NT when `ntStatus`, else DOS class
// in the low byte and code in the high half), then `words`.
QByteArray Answer(quint8 command, quint16 mid, quint32 status, bool ntStatus,
                  const QList<quint16>& words = {}) {
    QByteArray smb("\xFFSMB", 4);
    smb.append(static_cast<char>(command));
    smb.append(27, '\0');
    qToLittleEndian<quint32>(status, smb.data() + 5);
    smb[9] = '\x80';
    smb[11] = ntStatus ? '\x40' : '\0';
    qToLittleEndian<quint16>(mid, smb.data() + 30);
    smb.append(static_cast<char>(words.size()));
    for (const quint16 word : words)
        smb.append(static_cast<char>(word & 0xFF)).append(static_cast<char>(word >> 8));
    return smb.append(2, '\0');
}

TEST(SmbMessageTest, AnswersGiveTheirStatusAndMalformedOnesFail) {
    const quint8 start = SmbMessage::SendStart;
    const QByteArray good = Answer(start, 3, 0, true, {0x0042});
    const struct {
        const char* Case;
        QByteArray Smb;
        int Result;
        quint16 Group;
    } cases[] = {
        {"group", good, crSuccess, 0x42},
        {"no group", Answer(start, 3, 0, false), crSuccess, 0},
        {"access denied", Answer(start, 3, 0xC0000022, true), crAccessDenied, 0},
        {"not accepted", Answer(start, 3, 0xC00000D0, true), crNotSupported, 0},
        {"invalid parameter", Answer(start, 3, 0xC000000D, true), crInvalidParameter, 0},
        {"other NT status", Answer(start, 3, 0xC0000001, true), crOther, 0},
        {"DOS no access", Answer(start, 3, 0x00050001, false), crAccessDenied, 0},
        {"DOS messages off", Answer(start, 3, 0x00520002, false), crNotSupported, 0},
        {"DOS other", Answer(start, 3, 0x00020003, false), crOther, 0},
        {"cut short", good.left(34), crOther, 0},
        {"words missing", good.left(35), crOther, 0},
        {"empty", QByteArray(), crOther, 0},
        {"not SMB", QByteArray("\xFESMB") + good.mid(4), crOther, 0},
        {"other command", Answer(SmbMessage::SendEnd, 3, 0, true), crOther, 0},
        {"other mid", Answer(start, 4, 0, true), crOther, 0},
        {"a request", SmbMessage::StartRequest(3, "a", "b"), crOther, 0},
    };
    for (const auto& c : cases) {
        const SmbMessage::TAnswer answer = SmbMessage::ReadAnswer(c.Smb, start, 3);
        EXPECT_EQ(answer.Result, c.Result) << c.Case;
        EXPECT_EQ(answer.Group, c.Group) << c.Case;
    }
    EXPECT_EQ(SmbMessage::ReadSessionAnswer(QByteArray("\x82\0\0\0", 4)), crSuccess);
    EXPECT_EQ(SmbMessage::ReadSessionAnswer(QByteArray("\x83\0\0\x01\x82", 5)), crOther);
    EXPECT_EQ(SmbMessage::ReadSessionAnswer(QByteArray()), crOther);
}

// A TCP listener on a loopback port that answers the first thing it reads with `answer` and then
// holds the connection until the other end closes it.
class TOneAnswerListener {
public:
    explicit TOneAnswerListener(QByteArray answer) : FAnswer(std::move(answer)) {
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(FSocket, 1);
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length);
        Port = ntohs(address.sin_port);
        FThread = std::thread([this] {
            const int connection = ::accept(FSocket, nullptr, nullptr);
            char buffer[512];
            if (::read(connection, buffer, sizeof buffer) > 0)
                ::write(connection, FAnswer.constData(), static_cast<size_t>(FAnswer.size()));
            while (::read(connection, buffer, sizeof buffer) > 0) {
            }
            ::close(connection);
        });
    }
    ~TOneAnswerListener() {
        FThread.join();
        ::close(FSocket);
    }

    quint16 Port = 0;

private:
    QByteArray FAnswer;
    int FSocket = -1;
    std::thread FThread;
};

TEST(SmbMessageTest, DeliveryFailsOnRefusalsAndOnAnswersPastTheirBound) {
    const QList<QByteArray> pieces{"hi"};
    const QHostAddress loopback(QHostAddress::LocalHost);
    {
        // Refused: the port of a listener that has gone.
        quint16 closedPort = 0;
        {
            TOneAnswerListener gone(QByteArray("\x82\0\0\0", 4));
            closedPort = gone.Port;
            QTcpSocket knock;
            knock.connectToHost(loopback, closedPort);
            ASSERT_TRUE(knock.waitForConnected(2000));
            knock.write("x");
            knock.waitForBytesWritten(2000);
        }
        EXPECT_EQ(SmbMessage::Deliver(loopback, closedPort, "BOB", "a", "BOB", pieces),
                  crNetworkFailure);
    }
    {
        // A frame that says it is 128 KiB long is not waited for.
        TOneAnswerListener huge(QByteArray("\0\x01\xFF\xFF", 4));
        QElapsedTimer took;
        took.start();
        EXPECT_EQ(SmbMessage::Deliver(loopback, huge.Port, "BOB", "a", "BOB", pieces), crOther);
        EXPECT_LT(took.elapsed(), 2000);
    }
    {
        TOneAnswerListener refusing(QByteArray("\x83\0\0\x01\x82", 5));
        EXPECT_EQ(SmbMessage::Deliver(loopback, refusing.Port, "BOB", "a", "BOB", pieces), crOther);
    }
}

} // namespace
