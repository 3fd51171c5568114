// The sending ends of the TCP streams: messages, file batches and update files. The stream
// grammar itself (reader, writer, first lines) and the receiving end are TransferStreamUnit's.

#include "net/StreamSenderUnit.h"

#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUnit.h"
#include "net/CommClientUnit.h"
#include "net/CommConstsUnit.h"
#include "net/FileHashUnit.h"
#include "net/ResumableFileUnit.h"
#include "net/TransferStreamUnit.h"
#include "platform/IniFile.h"
#include "platform/SocketEnd.h"
#include "platform/TextFormat.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMutex>
#include <QSet>
#include <QTcpSocket>
#include <QThread>

#include <limits>
#include <optional>

using namespace TransferStream;

namespace {

quint16 Port() {
    return static_cast<quint16>(ApplicationParams()->Int(ipListeningPort));
}

// Connects to the peer's address when it is a dotted IPv4 address, else to its computer name.
void ConnectTo(QTcpSocket& socket, const QString& address, const QString& computerName) {
    const QString host = IsIPv4Address(address) ? address : computerName;
    const QHostAddress target(TCommClient::HostAddressOf(host));
    socket.connectToHost(target, Port());
    if (!socket.waitForConnected(ConnectTimeoutMs))
        throw ENetworkError(socket.errorString().toStdString());
}

// One entry towards a peer that resumes files; true when the receiver verified the whole file.
bool SendResumable(TStreamReader& answers, TStreamWriter& writer, QFile& file,
                   const TSendFilesObserver& observer, int index, TSendFileEntry& entry,
                   QStringList& errors) {
    ResumableFiles::TSendCallbacks callbacks;
    callbacks.Begin = [&observer, index](qint64 size, qint64 offset) {
        if (observer.FileBegin)
            observer.FileBegin(index, size);
        if (offset > 0 && observer.FileResumed)
            observer.FileResumed(index, offset);
    };
    callbacks.Work = observer.FileWork;
    qint64 offset = 0;
    switch (ResumableFiles::SendEntry(answers, writer, file, callbacks, offset)) {
    case ResumableFiles::TSendOutcome::Verified:
        entry.ResumedAt = offset;
        return true;
    case ResumableFiles::TSendOutcome::Refused:
        errors.append(Fmt(Translate(QStringLiteral("The receiver could not store the file %s.")),
                          entry.Path));
        return false;
    case ResumableFiles::TSendOutcome::Mismatch:
        errors.append(Fmt(
            Translate(QStringLiteral("The file %s arrived changed, and the receiver deleted it.")),
            entry.Path));
        return false;
    }
    return false;
}

// Bytes a receiver may still write back while its sender waits for its close; they are dropped.
constexpr qint64 MaxReplyDropped = BufferSize;

// Ends a stream written in full: the write side is closed, and the receiver's orderly close that
// follows says that it read the stream to its end (every receiver closes once it has read a
// stream's end, and this program's receiver breaks a stream it did not read whole off with a
// reset). False for a reset, a connection already gone or holding unwritten bytes, or no close
// within `timeoutMs`. The socket is closed afterwards either way.
bool FinishStream(QTcpSocket& socket, int timeoutMs) {
    bool confirmed = false;
    if (socket.state() == QAbstractSocket::ConnectedState && socket.bytesToWrite() == 0) {
        const qint64 buffered = socket.skip(socket.bytesAvailable());
        const qintptr descriptor = socket.socketDescriptor();
        confirmed = buffered <= MaxReplyDropped && SocketEnd::ShutdownWrite(descriptor) &&
                    SocketEnd::WaitForPeerEnd(descriptor, timeoutMs, MaxReplyDropped - buffered) ==
                        SocketEnd::TPeerEnd::Orderly;
    }
    socket.abort();
    return confirmed;
}

} // namespace

QString StreamSender::PeerName(const QString& nickname, const QString& computerName,
                               const QString& address, bool onlyNickname) {
    if (nickname.isEmpty() && computerName.isEmpty())
        return address;
    return TUtilities::FormatUserName(!nickname.isEmpty(), nickname, computerName, onlyNickname);
}

QByteArray StreamSender::NameLine(const QString& fileName, bool zippedFolder) {
    // TAB, CR and LF are legal in Linux file names but would break the line framing (and a
    // TAB in front announces a zipped folder).
    QString name = fileName;
    for (QChar& c : name)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char('_');
    const QByteArray line = WireText(name);
    return zippedFolder ? '\t' + line : line;
}

bool TCommClient::SendMessage(bool onlyNickname, const QString& summary, TRecipients& recipients,
                              const QByteArray& body, QStringList& errors, TSendTurns* turns) {
    const QByteArray firstLine = MessageFirstLine(summary);
    std::optional<TSendTurns> ownTurns;
    if (!turns)
        turns = &ownTurns.emplace(TSendTurns::PeersOf(recipients));
    bool reachedAny = false;
    for (int index = 0; index < static_cast<int>(recipients.size()); ++index) {
        TRecipient& recipient = recipients[index];
        bool connecting = false;
        try {
            if (!turns->WaitForTurn(index))
                throw ENetworkError("too many messages wait for this peer");
            QTcpSocket socket;
            connecting = true;
            ConnectTo(socket, recipient[rfIPAddress], recipient[rfComputerName]);
            connecting = false;
            TStreamWriter writer(socket);
            writer.WriteLine(firstLine);
            writer.WriteBlock(body);
            writer.Flush();
            if (!FinishStream(socket, FStreamEndTimeoutMs))
                throw EStreamError("the receiver did not confirm the message");
            recipient[rfStatus] = QStringLiteral("OK");
            reachedAny = true;
        } catch (const std::exception&) {
            errors.append(
                Fmt(Translate(QStringLiteral("Error occurred when send message to %s.")),
                    StreamSender::PeerName(recipient[rfNickname], recipient[rfComputerName],
                                           recipient[rfIPAddress], onlyNickname)));
            if (connecting)
                turns->Unreachable(index);
        }
        turns->Done(index);
    }
    return reachedAny;
}

bool TCommClient::SendFiles(QList<TSendFileEntry>& entries, const TSendFilesObserver& observer,
                            qint32 dialogHandle, const QString& nickname,
                            const QString& computerName, const QString& address, bool onlyNickname,
                            QStringList& errors, quint32 peerCapabilities) {
    const bool largeFiles = (peerCapabilities & pcLargeFiles) != 0;
    const bool resumable = largeFiles && (peerCapabilities & pcResume) != 0;
    const auto brokeOff = [&observer] {
        if (observer.BrokenOff)
            *observer.BrokenOff = true;
    };
    QTcpSocket socket;
    try {
        ConnectTo(socket, address, computerName);
    } catch (const std::exception&) {
        errors.append(Fmt(Translate(QStringLiteral("Can not connect to %s.")),
                          StreamSender::PeerName(nickname, computerName, address, onlyNickname)));
        brokeOff();
        return false;
    }

    TStreamWriter writer(socket);
    TStreamReader answers(socket);
    bool stopped = false;
    int sent = 0;
    QString current;
    try {
        writer.WriteLine(FileFirstLine(dialogHandle));
        for (qsizetype index = 0; index < entries.size(); ++index) {
            TSendFileEntry& entry = entries[index];
            if (observer.StopRequested && observer.StopRequested->load()) {
                stopped = true;
                break;
            }
            current = entry.Path;
            entry.ResumedAt = 0;
            writer.WriteLine(
                StreamSender::NameLine(QFileInfo(entry.Path).fileName(), entry.IsZippedFolder));
            QFile file(entry.Path);
            if (!file.open(QIODevice::ReadOnly)) {
                writer.WriteLine(BrvMarker::ReadError);
                errors.append(Fmt(Translate(QStringLiteral("Can not open file %s. %s")), entry.Path,
                                  file.errorString()));
                continue;
            }
            if (!largeFiles && file.size() > std::numeric_limits<qint32>::max()) {
                writer.WriteLine(BrvMarker::ReadError);
                errors.append(Fmt(
                    Translate(QStringLiteral("The file %s is too large to send (2 GB or more).")),
                    entry.Path));
                continue;
            }
            const int fileIndex = static_cast<int>(index);
            const auto begin = [&observer, fileIndex](qint64 size) {
                if (observer.FileBegin)
                    observer.FileBegin(fileIndex, size);
            };
            const auto work = [&observer](qint64 written) {
                if (observer.FileWork)
                    observer.FileWork(written);
            };
            if (resumable) {
                if (!SendResumable(answers, writer, file, observer, fileIndex, entry, errors))
                    continue;
            } else if (largeFiles) {
                // Every file to such a peer, whatever its size, goes with its hash, so that the
                // receiver can tell that it arrived unchanged.
                writer.WriteLine(BrvMarker::Start64);
                TFileHash hash;
                writer.WriteLargeBlock(file, file.size(), hash, begin, work);
                writer.WriteLine(HashLine(hash.Result()));
            } else {
                writer.WriteLine(BrvMarker::Start);
                writer.WriteBlock(file, file.size(), begin, work);
            }
            entry.Sent = true;
            ++sent;
        }
        if (stopped) {
            writer.WriteLine(BrvMarker::Canceled);
            for (TSendFileEntry& entry : entries)
                entry.Sent = false;
        } else {
            // Also when no entry could be read: the receiver learns at once that the batch is
            // over instead of waiting for its time-out.
            writer.WriteLine(BrvMarker::End);
        }
        writer.Flush();
    } catch (const EStreamError& error) {
        // The connection cannot carry the following entries once a block broke off.
        errors.append(Fmt(Translate(QStringLiteral("Error occurred when send file %s. %s")),
                          current, QString::fromStdString(error.what())));
        brokeOff();
    }
    // Only a batch whose end the receiver confirmed counts as sent, except that a resuming
    // receiver confirmed each file it verified on its own.
    const bool allVerified = resumable && sent == entries.size();
    if (!FinishStream(socket, FStreamEndTimeoutMs) && sent > 0 && !stopped && !allVerified) {
        if (!resumable)
            for (TSendFileEntry& entry : entries)
                entry.Sent = false;
        brokeOff();
        errors.append(Fmt(Translate(QStringLiteral("%s did not confirm that the files arrived.")),
                          StreamSender::PeerName(nickname, computerName, address, onlyNickname)));
        return false;
    }
    return sent > 0 && !stopped;
}

namespace {

// Names a peer may fetch: "Update.ini" and every value of the own "Update.ini", compared
// without case as the names are written there.
bool IsOfferedUpdateFile(const QString& name, const QString& programFolder) {
    if (name.compare(QLatin1String("Update.ini"), Qt::CaseInsensitive) == 0)
        return true;
    const TIniFile ini(programFolder + QStringLiteral("Update.ini"));
    for (const QString& section : ini.ReadSections())
        for (const auto& pair : ini.ReadSectionValues(section))
            if (pair.second.compare(name, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

// The file of the program folder that a requested name stands for; empty when the name is
// not offered, leaves the folder or does not exist.
QString ServableUpdateFile(const QString& name, const QString& programFolder) {
    const QString relative = UpdateRelativePath(name);
    if (relative.isEmpty() || !IsOfferedUpdateFile(name, programFolder))
        return QString();
    const QFileInfo info(programFolder + relative);
    const QString folder = QFileInfo(programFolder).canonicalFilePath() + QLatin1Char('/');
    if (!info.isFile() || !info.canonicalFilePath().startsWith(folder))
        return QString();
    return info.filePath();
}

} // namespace

void TCommClient::TransUpdateFiles(const QString& computerName, const QString& address,
                                   const QString& fileList) {
    QStringList names;
    for (QString line : fileList.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.isEmpty())
            names.append(line);
    }
    if (names.isEmpty())
        return;
    try {
        QTcpSocket socket;
        ConnectTo(socket, address, computerName);
        TStreamWriter writer(socket);
        writer.WriteLine(UpdateFirstLine());
        const QString programFolder = Utilities()->GetAppPath();
        try {
            for (const QString& name : std::as_const(names)) {
                const QString path = ServableUpdateFile(name, programFolder);
                if (path.isEmpty())
                    continue;
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly) ||
                    file.size() > std::numeric_limits<qint32>::max())
                    continue;
                writer.WriteLine(WireText(name));
                writer.WriteBlock(file, file.size());
            }
        } catch (const EStreamError&) {
            // The end marker still goes out when the connection allows it.
        }
        writer.WriteLine(BrvMarker::End);
        writer.Flush();
        FinishStream(socket, FStreamEndTimeoutMs);
    } catch (const std::exception&) {
        // Serving an update is silent on failure.
    }
}

// ---------------------------------------------------------------------------------------------
// Serving update files

// The askers whose transfer runs. Shared with the transfer threads, which may outlive the
// server at program end.
struct TUpdateServer::TAskers {
    mutable QMutex Lock;
    QSet<QString> Running;
};

TUpdateServer::TUpdateServer() : FAskers(std::make_shared<TAskers>()) {}

TUpdateServer::~TUpdateServer() = default;

bool TUpdateServer::Busy(const QString& address) const {
    QMutexLocker lock(&FAskers->Lock);
    return FAskers->Running.contains(address);
}

bool TUpdateServer::Serve(const QString& computerName, const QString& address,
                          const QString& fileList) {
    {
        QMutexLocker lock(&FAskers->Lock);
        if (FAskers->Running.contains(address))
            return false;
        FAskers->Running.insert(address);
    }
    std::shared_ptr<TAskers> askers = FAskers;
    QThread* thread = QThread::create([askers, computerName, address, fileList] {
        CommClient()->TransUpdateFiles(computerName, address, fileList);
        QMutexLocker lock(&askers->Lock);
        askers->Running.remove(address);
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return true;
}

bool TUpdateServer::ServeListed(const TUpdateFilesRequest& request,
                                const QStringList& listedAddresses) {
    if (request.Address.isEmpty() || !listedAddresses.contains(request.Address))
        return false;
    return Serve(request.ComputerName, request.Address, request.FileList);
}

TUpdateServer* UpdateServer() {
    static TUpdateServer server;
    return &server;
}
