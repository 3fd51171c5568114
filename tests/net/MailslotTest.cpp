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

class MailslotSendTest : public TFreshInstallation {};

TEST_F(MailslotSendTest, StatusesFollowEachRecipient) {
    QUdpSocket receiver;
    if (!receiver.bind(QHostAddress(QStringLiteral("127.0.0.77")), Mailslot::DatagramPort))
        GTEST_SKIP() << "port 138 cannot be bound here";
    QList<TConsigneeDetail> recipients{{QStringLiteral("127.0.0.77"), QStringLiteral("old")},
                                       {QStringLiteral(" "), QString()}};
    CommClient()->SendConsoleMessagesMailslot(recipients, QStringLiteral("alice"),
                                              QStringLiteral("hi there"));
    EXPECT_EQ(recipients[0].Status, QString());
    EXPECT_EQ(recipients[1].Status, QStringLiteral("Error occurred."));
    ASSERT_TRUE(receiver.hasPendingDatagrams() || receiver.waitForReadyRead(2000));
    QByteArray datagram(static_cast<int>(receiver.pendingDatagramSize()), '\0');
    receiver.readDatagram(datagram.data(), datagram.size());
    EXPECT_TRUE(datagram.endsWith(QByteArrayLiteral("alice\0"
                                                    "127.0.0.77\0"
                                                    "hi there\0")));
}

} // namespace
