#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <optional>

// Console messages written to the messenger mailslot of another computer: an SMB mailslot write
// to "\MAILSLOT\MESSNGR" carried by a NetBIOS datagram (UDP 138), addressed to the messenger
// name (suffix 0x03) of the recipient. The recipient's address comes from a NetBIOS name query
// broadcast on the local networks (UDP 137), else from the system resolver; a recipient given by
// its address is named by asking that host for its names (node status, UDP 137).
namespace Mailslot {

constexpr quint16 DatagramPort = 138;
constexpr quint16 NameServicePort = 137;
constexpr quint8 WorkstationSuffix = 0x00;
constexpr quint8 MessengerSuffix = 0x03;

// Bounds of the name resolution: three queries 250 ms apart, then the system resolver for at
// most this long. Name service answers are read up to this size; a longer one is cut and fails
// its checks.
constexpr int QueryRetryMs = 250;
constexpr int QueryCount = 3;
constexpr int ResolverTimeoutMs = 3000;
constexpr int MaxAnswerSize = 8192;

// A NetBIOS name in its first-level encoding without scope: the length byte 32, the 16 bytes
// (the name upper-cased in the own code page, cut or padded with spaces to 15, then the suffix)
// each written as two letters 'A' + nibble, and the zero length of the empty scope. 34 bytes.
QByteArray EncodeName(const QString& name, quint8 suffix);
// The first-level encoding of 16 bytes as they are (the wildcard name "*" is padded with zeros).
QByteArray EncodeBytes(const QByteArray& plain);
// The 16 bytes of an encoded name (a label of 32 letters at `offset`); empty when there is none.
QByteArray DecodeName(const QByteArray& packet, int offset);

// The record the messenger reads: sender, zero, recipient, zero, text, zero, in the own code
// page.
QByteArray MessengerRecord(const QString& sender, const QString& recipient, const QString& text);
// The SMB_COM_TRANSACTION request that writes `data` to the mailslot "\MAILSLOT\MESSNGR".
QByteArray MailslotWrite(const QByteArray& data);
// A direct unique NetBIOS datagram (type 0x10, first and only fragment, B node).
QByteArray DirectUniqueDatagram(quint16 datagramId, quint32 sourceAddress, quint16 sourcePort,
                                const QByteArray& sourceName, const QByteArray& destinationName,
                                const QByteArray& userData);

// A broadcast name query request for an encoded name (NB, IN, recursion desired).
QByteArray NameQueryRequest(quint16 transactionId, const QByteArray& encodedName);
// The first address of a positive name query response to the given transaction.
std::optional<quint32> ReadNameQueryResponse(const QByteArray& packet, quint16 transactionId);

// A node status request (NBSTAT, IN) for the wildcard name "*", asked of one host.
QByteArray NodeStatusRequest(quint16 transactionId);
// The computer name a node status response to the given transaction names: its unique messenger
// name (suffix 0x03), else its unique workstation name (0x00), trailing spaces removed, in the
// own code page. Empty when the packet is not such a response or names neither.
QString ReadNodeStatusResponse(const QByteArray& packet, quint16 transactionId);
// The computer name of the host at `address`, asked by node status within the bounds above;
// empty when it does not answer.
QString NodeStatusName(const QHostAddress& address);

// The IPv4 address of a recipient: itself when dotted, else by NetBIOS name query on every local
// network, else by the system resolver. Null when none answers within the bounds above.
QHostAddress Resolve(const QString& recipient);
// Writes one message from this computer (the datagram's source name); false when the recipient was
// not found or the datagram was not sent. A recipient given by its address gets the message under
// the name the host tells (NodeStatusName); a host that tells none is not sent to, as no host
// listens to an address as a name. Blocks for at most the bounds of Resolve.
bool Send(const QString& recipient, const QString& sender, const QString& text);

} // namespace Mailslot
