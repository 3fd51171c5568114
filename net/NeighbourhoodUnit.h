#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QThread;

// One computer of the network neighbourhood: the name shown and used as a recipient's computer
// name, and its IPv4 address in dotted form (empty when the name did not resolve).
struct TNetworkComputer {
    QString Name;
    QString Address;
    bool operator==(const TNetworkComputer& other) const {
        return Name == other.Name && Address == other.Address;
    }
};
using TNetworkComputers = QList<TNetworkComputer>;

// A source of workgroups (or domains) and their computers. Every call blocks until the source
// has answered or its time is up, so sources are asked from a worker thread. A source that is
// not there (no daemon, no library support, nobody answering) yields nothing and says why in
// `message`; it never throws.
class INetworkSource {
public:
    virtual ~INetworkSource() = default;
    // A short name of the source, shown in front of its messages ("mDNS", "SMB").
    virtual QString Name() const = 0;
    virtual QStringList ListGroups(QString& message) = 0;
    virtual TNetworkComputers ListComputers(const QString& group, QString& message) = 0;
};

namespace Neighbourhood {

// The longest name shown; longer ones are cut and end with an ellipsis.
constexpr int MaxNameLength = 255;
// The most workgroups one listing of a source hands on, and the most computers of one
// workgroup: the rest are left out and the listing says so (any host may answer a browse).
constexpr int MaxGroups = 256;
constexpr int MaxComputers = 1024;

// Names from the network are untrusted: control and direction-changing characters are written
// as \xNN (\uNNNN), white space at the ends is dropped and the result is cut to MaxNameLength.
// An empty result means the name is skipped.
QString SanitizeName(const QString& raw);
// The bytes of a name as the network sent them (UTF-8, invalid sequences replaced).
QString SanitizeName(const char* raw);

// The IPv4 address of `name` in dotted form, or empty when it does not resolve within
// `timeoutMs`. Needs a running event loop on the calling thread's side (it runs its own).
QString ResolveIPv4(const QString& name, int timeoutMs);

// Browses `_workstation._tcp` and `_smb._tcp` in the mDNS domain "local" through the Avahi
// daemon; the domain is shown as one workgroup. Listing waits up to `timeoutMs` for answers.
std::unique_ptr<INetworkSource> CreateAvahiSource(int timeoutMs);
// Browses SMB workgroups and their servers with libsmbclient: the workgroups are the listing
// of `rootUrl` (default "smb://", which asks the master browsers), the servers of a workgroup
// the listing of "smb://WORKGROUP". Every network operation gives up after `timeoutMs`; `port`
// 0 keeps the library's default ports.
std::unique_ptr<INetworkSource> CreateSmbSource(int timeoutMs, const QString& rootUrl = {},
                                                int port = 0);
// A fixed list of computers kept in a text file, for networks where nobody announces
// themselves: one computer a line, "workgroup<TAB>name" or "workgroup<TAB>name<TAB>address";
// empty lines and lines starting with "#" are skipped. Without an address the name is resolved
// (up to `timeoutMs`). The file is read anew for every listing.
std::unique_ptr<INetworkSource> CreateListSource(const QString& path, int timeoutMs);
// The sources the program uses, in order: Avahi and SMB. BREVIO_NETWORK_SOURCES (a comma list
// of "avahi", "smb" and "list:PATH", or "none") chooses others.
std::vector<std::unique_ptr<INetworkSource>> CreateDefaultSources();

} // namespace Neighbourhood

// Asks one source on the thread it lives on and reports back in queued signals, each listing cut
// to MaxGroups or MaxComputers.
class TNetworkSourceWorker : public QObject {
    Q_OBJECT
public:
    explicit TNetworkSourceWorker(std::unique_ptr<INetworkSource> source);
    ~TNetworkSourceWorker() override;

public Q_SLOTS:
    void LoadGroups(quint64 request);
    void LoadComputers(quint64 request, const QString& group);

Q_SIGNALS:
    void GroupsLoaded(quint64 request, const QStringList& groups, const QString& message);
    void ComputersLoaded(quint64 request, const TNetworkComputers& computers,
                         const QString& message);

private:
    std::unique_ptr<INetworkSource> FSource;
};

// The computers of the neighbourhood for the windows that pick one: those loaded so far and, on
// Load(), the rest, loaded away from the asking thread. Changed() follows every answer and the
// end of the loading.
class TNeighbourhoodComputers : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual TNetworkComputers Computers() const = 0;
    virtual bool IsLoading() const = 0;
    // Starts loading whatever has not been loaded yet; returns at once.
    virtual void Load() = 0;

Q_SIGNALS:
    void Changed();
};

// The network neighbourhood: every source on a worker thread of its own, so that a slow or
// silent source never holds up another or the thread that asks. Answers arrive as signals on
// the owner's thread, tagged with the request number they answer.
class TNeighbourhood : public QObject {
    Q_OBJECT
public:
    explicit TNeighbourhood(std::vector<std::unique_ptr<INetworkSource>> sources,
                            QObject* parent = nullptr);
    // Waits for the workers; each gives up its current question within its source's time.
    ~TNeighbourhood() override;

    // Workers left inside a library call when their neighbourhood ended and not finished yet.
    static int AbandonedWorkers();

    int SourceCount() const { return static_cast<int>(FWorkers.size()); }
    QString SourceName(int source) const;
    quint64 RequestGroups(int source);
    quint64 RequestComputers(int source, const QString& group);

Q_SIGNALS:
    void GroupsLoaded(int source, quint64 request, const QStringList& groups,
                      const QString& message);
    void ComputersLoaded(int source, quint64 request, const TNetworkComputers& computers,
                         const QString& message);

private:
    struct TWorker {
        QString Name;
        QThread* Thread = nullptr;
        TNetworkSourceWorker* Worker = nullptr;
    };
    // The source's worker, its thread started; null for an unknown source.
    TNetworkSourceWorker* StartedWorker(int source);

    std::vector<TWorker> FWorkers;
    quint64 FNextRequest = 1;
};

Q_DECLARE_METATYPE(TNetworkComputer)
Q_DECLARE_METATYPE(TNetworkComputers)
