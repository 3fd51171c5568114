#include "net/MailslotUnit.h"

#include "net/CommClientUnit.h"
#include "tests/TestSupport.h"

#include <QUdpSocket>
#include <QtEndian>

namespace {

quint16 Big16(const QByteArray& bytes, int at) {
    return qFromBigEndian<quint16>(bytes.constData() + at);
}

quint16 Little16(const QByteArray& bytes, int at) {
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

TEST(MailslotTest, NamesUseTheFirstLevelEncoding) {
    // The worked example of the NetBIOS encoding: "FRED" padded with spaces to 16 bytes.
    EXPECT_EQ(Mailslot::EncodeName(QStringLiteral("Fred"), 0x20),
              QByteArrayLiteral("\x20"
                                "EGFCEFEECACACACACACACACACACACACA\0"));
    const QByteArray messenger = Mailslot::EncodeName(QStringLiteral("a-very-long-computer"), 0x03);
    ASSERT_EQ(messenger.size(), 34);
    EXPECT_EQ(Mailslot::DecodeName(messenger, 0), QByteArrayLiteral("A-VERY-LONG-COM\x03"));
    EXPECT_TRUE(Mailslot::DecodeName(QByteArrayLiteral("\x20ZZ"), 0).isEmpty());
}

TEST(MailslotTest, DatagramCarriesTheMailslotWriteOfTheRecord) {
    const QByteArray record = Mailslot::MessengerRecord(
        QStringLiteral("PC1"), QStringLiteral("BOB"), QStringLiteral("hello"));
    ASSERT_EQ(record, QByteArrayLiteral("PC1\0BOB\0hello\0"));
    const QByteArray source = Mailslot::EncodeName(QStringLiteral("PC1"), 0x00);
    const QByteArray destination = Mailslot::EncodeName(QStringLiteral("BOB"), 0x03);
    const QByteArray datagram = Mailslot::DirectUniqueDatagram(
        0x1234, 0x0A000001, 138, source, destination, Mailslot::MailslotWrite(record));

    EXPECT_EQ(datagram[0], '\x10'); // direct unique
    EXPECT_EQ(datagram[1], '\x02'); // first and only fragment
    EXPECT_EQ(Big16(datagram, 2), 0x1234);
    EXPECT_EQ(qFromBigEndian<quint32>(datagram.constData() + 4), 0x0A000001u);
    EXPECT_EQ(Big16(datagram, 8), 138);
    EXPECT_EQ(Big16(datagram, 10), datagram.size() - 14);
    EXPECT_EQ(Big16(datagram, 12), 0);
    EXPECT_EQ(Mailslot::DecodeName(datagram, 14), QByteArrayLiteral("PC1            \x00"));
    EXPECT_EQ(Mailslot::DecodeName(datagram, 48), QByteArrayLiteral("BOB            \x03"));

    const QByteArray smb = datagram.mid(82);
    EXPECT_EQ(smb.left(5), QByteArrayLiteral("\xFFSMB\x25"));
    EXPECT_EQ(smb[32], 17);                      // word count: 14 + 3 setup words
    EXPECT_EQ(Little16(smb, 35), record.size()); // total data count
    EXPECT_EQ(Little16(smb, 55), record.size()); // data count
    EXPECT_EQ(smb[59], 3);                       // setup count
    EXPECT_EQ(Little16(smb, 61), 1);             // mailslot write
    EXPECT_EQ(Little16(smb, 65), 2);             // second class
    const int byteCount = Little16(smb, 67);
    EXPECT_EQ(69 + byteCount, smb.size());
    EXPECT_EQ(smb.mid(69, 18), QByteArrayLiteral("\\MAILSLOT\\MESSNGR\0"));
    EXPECT_EQ(smb.mid(Little16(smb, 57)), record); // data offset
}

TEST(MailslotTest, NameQueryResponsesGiveTheFirstAddress) {
    const QByteArray name = Mailslot::EncodeName(QStringLiteral("BOB"), 0x03);
    const QByteArray request = Mailslot::NameQueryRequest(0x4242, name);
    EXPECT_EQ(request.left(12), QByteArrayLiteral("\x42\x42\x01\x10\0\x01\0\0\0\0\0\0"));
    EXPECT_EQ(request.mid(12, 34), name);
    EXPECT_EQ(request.mid(46), QByteArrayLiteral("\0\x20\0\x01"));

    // type NB, class IN, TTL, data length 6, flags, 10.77.1.2
    const QByteArray record =
        QByteArrayLiteral("\0\x20\0\x01\0\0\x0E\x10\0\x06\0\0\x0A\x4D\x01\x02");
    const QByteArray positive = QByteArrayLiteral("\x42\x42\x85\x00\0\0\0\x01\0\0\0\0");
    const struct {
        const char* Case;
        QByteArray Packet;
        quint16 Id;
        std::optional<quint32> Address;
    } cases[] = {
        {"full name", positive + name + record, 0x4242, 0x0A4D0102},
        {"name pointer", positive + QByteArrayLiteral("\xC0\x0C") + record, 0x4242, 0x0A4D0102},
        {"other transaction", positive + name + record, 0x4243, std::nullopt},
        {"negative response",
         QByteArrayLiteral("\x42\x42\x85\x03\0\0\0\x01\0\0\0\0") + name + record, 0x4242,
         std::nullopt},
        {"a request", request, 0x4242, std::nullopt},
        {"cut short", positive + name + record.left(10), 0x4242, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Mailslot::ReadNameQueryResponse(c.Packet, c.Id), c.Address) << c.Case;
}

// A node status answer as hosts send it: the question's name, NBSTAT, IN, no time to live, the
// data length, the number of names, 18 bytes per name (16 of name, 2 of flags), the statistics.
QByteArray NodeStatusAnswer(quint16 id, const QList<QByteArray>& entries) {
    QByteArray data(1, static_cast<char>(entries.size()));
    for (const QByteArray& entry : entries)
        data += entry;
    data += QByteArray(46, '\0');
    QByteArray answer = QByteArrayLiteral("\0\0\x84\x00\0\0\0\x01\0\0\0\0");
    qToBigEndian<quint16>(id, answer.data());
    answer += Mailslot::NodeStatusRequest(id).mid(12, 34);
    answer += QByteArrayLiteral("\0\x21\0\x01\0\0\0\0");
    answer.append(static_cast<char>(data.size() >> 8)).append(static_cast<char>(data.size()));
    return answer + data;
}

QByteArray Entry(const char* name, char suffix, bool group) {
    QByteArray entry = QByteArray(name).leftJustified(15, ' ');
    entry.append(suffix).append(group ? '\x84' : '\x04').append('\0');
    return entry;
}

TEST(MailslotTest, NodeStatusAnswersGiveTheUniqueMessengerOrWorkstationName) {
    const QByteArray request = Mailslot::NodeStatusRequest(0x5151);
    EXPECT_EQ(request.left(12), QByteArrayLiteral("\x51\x51\0\0\0\x01\0\0\0\0\0\0"));
    QByteArray wildcard(16, '\0');
    wildcard[0] = '*';
    EXPECT_EQ(Mailslot::DecodeName(request, 12), wildcard);
    EXPECT_EQ(request.mid(46), QByteArrayLiteral("\0\x21\0\x01"));

    const QByteArray workgroup = Entry("BRVTEST", '\x00', true);
    const QByteArray full = NodeStatusAnswer(
        0x5151, {workgroup, Entry("PC7", '\x00', false), Entry("PC7", '\x03', false)});
    const QByteArray pointer = full.left(12) + QByteArrayLiteral("\xC0\x0C") + full.mid(46);
    const struct {
        const char* Case;
        QByteArray Packet;
        QString Name;
    } cases[] = {
        {"messenger name", full, QStringLiteral("PC7")},
        {"name pointer", pointer, QStringLiteral("PC7")},
        {"workstation name only",
         NodeStatusAnswer(0x5151, {workgroup, Entry("PC8", '\x00', false)}), QStringLiteral("PC8")},
        {"zero padded",
         NodeStatusAnswer(0x5151, {QByteArray("PC9\0\0\0\0\0\0\0\0\0\0\0\0\x03\x04\0", 18)}),
         QStringLiteral("PC9")},
        {"group names only", NodeStatusAnswer(0x5151, {workgroup}), QString()},
        {"no names", NodeStatusAnswer(0x5151, {}), QString()},
        {"other transaction", NodeStatusAnswer(0x5152, {Entry("PC7", 3, false)}), QString()},
        {"cut short", full.left(full.size() - 46 - 18), QString()},
        {"count past the data",
         [&] {
             QByteArray packet = full;
             packet[56] = '\x7F';
             return packet;
         }(),
         QString()},
        {"a name query answer",
         QByteArrayLiteral("\x51\x51\x85\x00\0\0\0\x01\0\0\0\0") +
             Mailslot::EncodeName(QStringLiteral("PC7"), 3) +
             QByteArrayLiteral("\0\x20\0\x01\0\0\0\0\0\x06\0\0\x0A\0\0\x07"),
         QString()},
        {"the request", request, QString()},
        {"header only", full.left(12), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Mailslot::ReadNodeStatusResponse(c.Packet, 0x5151), c.Name) << c.Case;
}

class MailslotSendTest : public TFreshInstallation {};

// A recipient given by an address that names no host (nobody answers its node status) cannot be
// sent to: no host listens to "127.0.0.77" as a name.
TEST_F(MailslotSendTest, AnAddressThatTellsNoNameIsNotSentTo) {
    QUdpSocket receiver;
    if (!receiver.bind(QHostAddress(QStringLiteral("127.0.0.77")), Mailslot::DatagramPort))
        GTEST_SKIP() << "port 138 cannot be bound here";
    QList<TConsigneeDetail> recipients{{QStringLiteral("127.0.0.77"), QStringLiteral("old")},
                                       {QStringLiteral(" "), QString()}};
    CommClient()->SendConsoleMessagesMailslot(recipients, QStringLiteral("alice"),
                                              QStringLiteral("hi there"));
    EXPECT_EQ(recipients[0].Status, QStringLiteral("Error occurred."));
    EXPECT_EQ(recipients[1].Status, QStringLiteral("Error occurred."));
    EXPECT_FALSE(receiver.hasPendingDatagrams() || receiver.waitForReadyRead(500));
}

} // namespace
