#include "net/NeighbourhoodUnit.h"

#include "net/MdnsBrowseModule.h"
#include "net/SmbBrowseModule.h"
#include "platform/Environment.h"
#include "platform/HostLookup.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QMap>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace Neighbourhood {

namespace {

// Characters that would change how the rest of a line is shown: the controls of C0 and C1,
// DEL, and the marks and embeddings that change the writing direction.
bool IsHostile(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

bool IsInterrupted() {
    return QThread::currentThread()->isInterruptionRequested();
}

} // namespace

QString SanitizeName(const QString& raw) {
    QString shown;
    shown.reserve(qMin<qsizetype>(raw.size(), MaxNameLength + 8));
    for (const QChar c : raw) {
        if (shown.size() > MaxNameLength + 8)
            break;
        const char16_t code = c.unicode();
        if (!IsHostile(code))
            shown.append(c);
        else if (code <= 0xFF)
            shown.append(QStringLiteral("\\x%1").arg(code, 2, 16, QLatin1Char('0')));
        else
            shown.append(QStringLiteral("\\u%1").arg(code, 4, 16, QLatin1Char('0')));
    }
    shown = shown.trimmed();
    if (shown.size() > MaxNameLength) {
        shown.truncate(MaxNameLength - 1);
        // Never half of a surrogate pair before the ellipsis.
        if (shown.back().isHighSurrogate())
            shown.chop(1);
        shown.append(QChar(0x2026));
    }
    return shown;
}

QString SanitizeName(const char* raw) {
    return raw ? SanitizeName(QString::fromUtf8(raw)) : QString();
}

QString ResolveIPv4(const QString& name, int timeoutMs) {
    if (name.isEmpty())
        return {};
    QHostAddress literal;
    if (literal.setAddress(name))
        return literal.protocol() == QHostAddress::IPv4Protocol ? literal.toString() : QString();
    const QHostAddress found = HostLookup::FirstIPv4(name, timeoutMs);
    return found.isNull() ? QString() : found.toString();
}

// --- Avahi ------------------------------------------------------------------------------------

namespace {

// The browser in the library beside the program, loaded on the first browse and kept; null
// when the library is missing.
decltype(&BrevioMdnsBrowse) MdnsBrowser() {
    static const auto browse = reinterpret_cast<decltype(&BrevioMdnsBrowse)>(
        Platform::ProgramModuleSymbol("libbrevio_mdns.so", "BrevioMdnsBrowse"));
    return browse;
}

class TAvahiSource : public INetworkSource {
public:
    explicit TAvahiSource(int timeoutMs) : FTimeoutMs(timeoutMs) {}

    QString Name() const override { return QStringLiteral("mDNS"); }

    QStringList ListGroups(QString& message) override {
        QMap<QString, QString> found;
        if (!Browse(nullptr, found, message))
            return {};
        // mDNS knows one domain on the link; it stands for the workgroup.
        return {QStringLiteral("local")};
    }

    TNetworkComputers ListComputers(const QString& group, QString& message) override {
        // Shown name -> address (empty until resolved).
        QMap<QString, QString> found;
        Browse(group.toUtf8().constData(), found, message);
        TNetworkComputers computers;
        for (auto it = found.cbegin(); it != found.cend(); ++it)
            computers.append({it.key(), it.value()});
        return computers;
    }

private:
    // A workstation announces itself as "host [mac address]": the host is the name.
    static QString ComputerName(const char* service) {
        static const QRegularExpression mac(
            QStringLiteral("\\s*\\[[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5}\\]$"));
        return SanitizeName(QString::fromUtf8(service).remove(mac));
    }

    // Connects to the daemon and, with a domain, browses it; false with `message` on failure.
    bool Browse(const char* domain, QMap<QString, QString>& found, QString& message) {
        const auto browse = MdnsBrowser();
        if (!browse) {
            message = QStringLiteral("mDNS browsing is not installed");
            return false;
        }
        const auto each = [](void* context, const char* service, const char* address) -> int {
            auto& names = *static_cast<QMap<QString, QString>*>(context);
            const QString shown = ComputerName(service);
            if (shown.isEmpty() || (names.size() > MaxComputers && !names.contains(shown)))
                return 0;
            if (address)
                names[shown] = QString::fromLatin1(address);
            else if (!names.contains(shown))
                names.insert(shown, QString());
            return 1;
        };
        const auto stop = [](void*) -> int { return IsInterrupted() ? 1 : 0; };
        char failure[256] = {};
        if (browse(domain, FTimeoutMs, each, stop, &found, failure, sizeof failure) == 0)
            return true;
        message = QString::fromUtf8(failure);
        return false;
    }

    int FTimeoutMs;
};

// --- SMB ----------------------------------------------------------------------------------------

// The browser in the library beside the program, loaded on the first browse and kept; null
// when the library is missing.
decltype(&BrevioSmbBrowse) SmbBrowser() {
    static const auto browse = reinterpret_cast<decltype(&BrevioSmbBrowse)>(
        Platform::ProgramModuleSymbol("libbrevio_smbbrowse.so", "BrevioSmbBrowse"));
    return browse;
}

class TSmbSource : public INetworkSource {
public:
    TSmbSource(int timeoutMs, const QString& rootUrl, int port)
        : FTimeoutMs(timeoutMs), FRootUrl(rootUrl.isEmpty() ? QStringLiteral("smb://") : rootUrl),
          FPort(port) {}

    QString Name() const override { return QStringLiteral("SMB"); }

    QStringList ListGroups(QString& message) override {
        QStringList groups;
        List(FRootUrl, false, message, [&groups](const QString& name) {
            if (groups.size() <= MaxGroups && !groups.contains(name))
                groups.append(name);
        });
        return groups;
    }

    TNetworkComputers ListComputers(const QString& group, QString& message) override {
        QStringList names;
        const QString url =
            QStringLiteral("smb://") + QString::fromLatin1(QUrl::toPercentEncoding(group));
        List(url, true, message, [&names](const QString& name) {
            if (names.size() <= MaxComputers && !names.contains(name))
                names.append(name);
        });
        TNetworkComputers computers;
        for (const QString& name : names) {
            if (IsInterrupted())
                break;
            computers.append({name, ResolveIPv4(name, FTimeoutMs)});
        }
        return computers;
    }

private:
    template <typename Each>
    void List(const QString& url, bool servers, QString& message, Each each) {
        const auto browse = SmbBrowser();
        if (!browse) {
            message = QStringLiteral("SMB browsing is not installed");
            return;
        }
        const auto found = [](void* context, const char* raw) {
            const QString name = SanitizeName(raw);
            if (!name.isEmpty())
                (*static_cast<Each*>(context))(name);
        };
        const int error =
            browse(url.toUtf8().constData(), servers ? 1 : 0, FTimeoutMs, FPort, found, &each);
        if (error == ENOENT)
            message = QStringLiteral("no workgroup or server answered");
        else if (error != 0)
            message = QString::fromLocal8Bit(std::strerror(error));
    }

    int FTimeoutMs;
    QString FRootUrl;
    int FPort;
};

// --- a list in a file ----------------------------------------------------------------------------

class TListSource : public INetworkSource {
public:
    TListSource(const QString& path, int timeoutMs) : FPath(path), FTimeoutMs(timeoutMs) {}

    QString Name() const override { return QStringLiteral("List"); }

    QStringList ListGroups(QString& message) override {
        QStringList groups;
        for (const QStringList& fields : Read(message))
            if (!groups.contains(fields[0]))
                groups.append(fields[0]);
        return groups;
    }

    TNetworkComputers ListComputers(const QString& group, QString& message) override {
        TNetworkComputers computers;
        for (const QStringList& fields : Read(message)) {
            if (fields[0] != group || IsInterrupted())
                continue;
            const QString address = fields.size() > 2 ? fields[2].trimmed() : QString();
            computers.append({fields[1], address.isEmpty() ? ResolveIPv4(fields[1], FTimeoutMs)
                                                           : ResolveIPv4(address, FTimeoutMs)});
        }
        return computers;
    }

private:
    // The usable lines: group and name sanitised and not empty.
    QList<QStringList> Read(QString& message) const {
        QFile file(FPath);
        if (!file.open(QIODevice::ReadOnly)) {
            message = file.errorString();
            return {};
        }
        QList<QStringList> lines;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.trimmed().isEmpty() || line.startsWith('#'))
                continue;
            QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
            if (fields.size() < 2)
                continue;
            fields[0] = SanitizeName(fields[0]);
            fields[1] = SanitizeName(fields[1]);
            if (!fields[0].isEmpty() && !fields[1].isEmpty())
                lines.append(fields);
        }
        return lines;
    }

    QString FPath;
    int FTimeoutMs;
};

} // namespace

std::unique_ptr<INetworkSource> CreateListSource(const QString& path, int timeoutMs) {
    return std::make_unique<TListSource>(path, timeoutMs);
}

std::unique_ptr<INetworkSource> CreateAvahiSource(int timeoutMs) {
    return std::make_unique<TAvahiSource>(timeoutMs);
}

std::unique_ptr<INetworkSource> CreateSmbSource(int timeoutMs, const QString& rootUrl, int port) {
    return std::make_unique<TSmbSource>(timeoutMs, rootUrl, port);
}

std::vector<std::unique_ptr<INetworkSource>> CreateDefaultSources() {
    // Long enough for mDNS answers and a resolver's own time-out, short enough to stay patient.
    constexpr int AvahiTimeoutMs = 6000;
    constexpr int SmbTimeoutMs = 5000;
    QStringList wanted = {QStringLiteral("avahi"), QStringLiteral("smb")};
    if (qEnvironmentVariableIsSet("BREVIO_NETWORK_SOURCES"))
        wanted = qEnvironmentVariable("BREVIO_NETWORK_SOURCES")
                     .split(QLatin1Char(','), Qt::SkipEmptyParts);
    std::vector<std::unique_ptr<INetworkSource>> sources;
    for (const QString& name : wanted) {
        if (name.trimmed() == QLatin1String("avahi"))
            sources.push_back(CreateAvahiSource(AvahiTimeoutMs));
        else if (name.trimmed() == QLatin1String("smb"))
            sources.push_back(CreateSmbSource(SmbTimeoutMs));
        else if (name.trimmed().startsWith(QLatin1String("list:")))
            sources.push_back(CreateListSource(name.trimmed().mid(5), SmbTimeoutMs));
    }
    return sources;
}

} // namespace Neighbourhood

// --- workers ----------------------------------------------------------------------------------

TNetworkSourceWorker::TNetworkSourceWorker(std::unique_ptr<INetworkSource> source)
    : FSource(std::move(source)) {}

TNetworkSourceWorker::~TNetworkSourceWorker() = default;

// The messages below name the bounds.
static_assert(Neighbourhood::MaxGroups == 256 && Neighbourhood::MaxComputers == 1024);

void TNetworkSourceWorker::LoadGroups(quint64 request) {
    QString message;
    QStringList groups = FSource->ListGroups(message);
    if (groups.size() > Neighbourhood::MaxGroups) {
        groups.resize(Neighbourhood::MaxGroups);
        message = QStringLiteral("Only the first 256 workgroups are shown");
    }
    Q_EMIT GroupsLoaded(request, groups, message);
}

void TNetworkSourceWorker::LoadComputers(quint64 request, const QString& group) {
    QString message;
    TNetworkComputers computers = FSource->ListComputers(group, message);
    if (computers.size() > Neighbourhood::MaxComputers) {
        computers.resize(Neighbourhood::MaxComputers);
        message = QStringLiteral("Only the first 1024 computers of a workgroup are shown");
    }
    Q_EMIT ComputersLoaded(request, computers, message);
}

// How long the end of the neighbourhood waits for its workers.
constexpr int ShutdownPatienceMs = 2000;

namespace {

std::atomic<int> abandonedWorkers{0};

} // namespace

int TNeighbourhood::AbandonedWorkers() {
    return abandonedWorkers.load();
}

TNeighbourhood::TNeighbourhood(std::vector<std::unique_ptr<INetworkSource>> sources,
                               QObject* parent)
    : QObject(parent) {
    qRegisterMetaType<TNetworkComputers>();
    for (auto& source : sources) {
        const int index = static_cast<int>(FWorkers.size());
        TWorker worker;
        worker.Name = source->Name();
        worker.Thread = new QThread(this);
        worker.Thread->setObjectName(QStringLiteral("Neighbourhood ") + worker.Name);
        worker.Worker = new TNetworkSourceWorker(std::move(source));
        worker.Worker->moveToThread(worker.Thread);
        connect(worker.Worker, &TNetworkSourceWorker::GroupsLoaded, this,
                [this, index](quint64 request, const QStringList& groups, const QString& message) {
                    Q_EMIT GroupsLoaded(index, request, groups, message);
                });
        connect(worker.Worker, &TNetworkSourceWorker::ComputersLoaded, this,
                [this, index](quint64 request, const TNetworkComputers& computers,
                              const QString& message) {
                    Q_EMIT ComputersLoaded(index, request, computers, message);
                });
        FWorkers.push_back(worker); // its thread starts with the first question
    }
}

TNetworkSourceWorker* TNeighbourhood::StartedWorker(int source) {
    if (source < 0 || source >= SourceCount())
        return nullptr;
    TWorker& worker = FWorkers[source];
    if (!worker.Thread->isRunning())
        worker.Thread->start();
    return worker.Worker;
}

TNeighbourhood::~TNeighbourhood() {
    for (TWorker& worker : FWorkers) {
        worker.Thread->requestInterruption();
        worker.Thread->quit();
    }
    // A worker still inside a library call past this time is left to end on its own: its
    // thread and worker then free themselves, and its answer goes nowhere.
    const QDeadlineTimer patience(ShutdownPatienceMs);
    for (TWorker& worker : FWorkers) {
        if (worker.Thread->wait(patience)) {
            delete worker.Worker;
            continue;
        }
        worker.Worker->disconnect(this);
        worker.Thread->setParent(nullptr);
        ++abandonedWorkers;
        connect(worker.Thread, &QThread::finished, worker.Worker, &QObject::deleteLater);
        connect(worker.Thread, &QThread::finished, worker.Thread, &QObject::deleteLater);
        connect(worker.Thread, &QThread::finished, [] { --abandonedWorkers; });
        if (worker.Thread->isFinished()) {
            --abandonedWorkers;
            delete worker.Worker;
            delete worker.Thread;
        }
    }
}

QString TNeighbourhood::SourceName(int source) const {
    return source >= 0 && source < SourceCount() ? FWorkers[source].Name : QString();
}

quint64 TNeighbourhood::RequestGroups(int source) {
    const quint64 request = FNextRequest++;
    if (TNetworkSourceWorker* worker = StartedWorker(source))
        QMetaObject::invokeMethod(worker, "LoadGroups", Qt::QueuedConnection,
                                  Q_ARG(quint64, request));
    return request;
}

quint64 TNeighbourhood::RequestComputers(int source, const QString& group) {
    const quint64 request = FNextRequest++;
    if (TNetworkSourceWorker* worker = StartedWorker(source))
        QMetaObject::invokeMethod(worker, "LoadComputers", Qt::QueuedConnection,
                                  Q_ARG(quint64, request), Q_ARG(QString, group));
    return request;
}
