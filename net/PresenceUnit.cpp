#include "net/PresenceUnit.h"

#include "env/ParamsUnit.h"
#include "env/UtilsUnit.h"
#include "net/CommClientUnit.h"
#include "net/CommLocalUnit.h"
#include "net/CommServerUnit.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {

bool SameText(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

void CopyNotify(TUserEntry& entry, const TOnlineNotify& notify) {
    entry.Nickname = notify.Nickname;
    entry.ComputerName = notify.ComputerName;
    entry.OnlineState = notify.OnlineState;
    entry.Version = notify.Version;
    entry.UserId = notify.UserId;
    entry.IPAddress = notify.IPAddress;
    entry.Capabilities = notify.Capabilities;
}

} // namespace

TPresenceList::TPresenceList(TClock clock) : FClock(std::move(clock)) {}

QDateTime TPresenceList::CoarseNow() {
    thread_local QDateTime last;
    thread_local QElapsedTimer sinceLast;
    if (!sinceLast.isValid() || sinceLast.elapsed() >= 1000) {
        last = QDateTime::currentDateTime();
        sinceLast.start();
    }
    return last;
}

bool TPresenceList::SameUser(const TUserEntry& entry, const TOnlineNotify& notify) {
    if (!entry.UserId.isEmpty())
        return SameText(entry.UserId, notify.UserId);
    return SameText(entry.ComputerName, notify.ComputerName) &&
           SameText(entry.IPAddress, notify.IPAddress);
}

bool TPresenceList::IsOwn(const QString& userId, const QString& computerName) {
    if (!userId.isEmpty())
        return SameText(userId, ApplicationParams()->Str(spBRVId));
    return SameText(computerName, Utilities()->GetLocalComputerName());
}

namespace {

// The text case-folded, as the case-insensitive comparison sees it; plain ASCII (ids, computer
// names, addresses) the quick way.
QString Folded(const QString& text) {
    bool hasUpper = false;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return text.toCaseFolded();
        hasUpper = hasUpper || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    }
    if (!hasUpper)
        return text;
    QString folded = text;
    for (QChar& c : folded)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    return folded;
}

} // namespace

QString TPresenceList::IdKey(const QString& userId) {
    return Folded(userId);
}

QString TPresenceList::NameAddressKey(const QString& computerName, const QString& address) {
    return Folded(computerName) + QLatin1Char('\n') + Folded(address);
}

void TPresenceList::IndexRow(int row) {
    const TUserEntry& entry = FUsers[row];
    if (!entry.UserId.isEmpty())
        FRowById.insert(IdKey(entry.UserId), row);
    else
        FRowByNameAddress.insert(NameAddressKey(entry.ComputerName, entry.IPAddress), row);
}

void TPresenceList::Reindex() {
    FRowById.clear();
    FRowByNameAddress.clear();
    for (int row = 0; row < FUsers.size(); ++row)
        IndexRow(row);
}

void TPresenceList::Clear() {
    FUsers.clear();
    FUsersAtAddress.clear();
    Reindex();
}

bool TPresenceList::HasPlaceFor(const TOnlineNotify& notify) const {
    if (IsOwn(notify.UserId, notify.ComputerName))
        return true;
    return FUsers.size() < MaxUsers &&
           FUsersAtAddress.value(Folded(notify.IPAddress)) < MaxUsersPerAddress;
}

void TPresenceList::CountAddress(const QString& address, int change) {
    const QString key = Folded(address);
    const int count = FUsersAtAddress.value(key) + change;
    if (count > 0)
        FUsersAtAddress.insert(key, count);
    else
        FUsersAtAddress.remove(key);
}

int TPresenceList::IndexOf(const TOnlineNotify& notify) const {
    // SameUser through the indexes: an entry with an id matches the notification's id, one
    // without matches its computer name and address. The last match wins.
    const int byId = notify.UserId.isEmpty() || FRowById.isEmpty()
                         ? -1
                         : FRowById.value(IdKey(notify.UserId), -1);
    const int byNameAddress =
        FRowByNameAddress.isEmpty()
            ? -1
            : FRowByNameAddress.value(NameAddressKey(notify.ComputerName, notify.IPAddress), -1);
    return std::max(byId, byNameAddress);
}

TPresenceResult TPresenceList::Apply(int message, const TOnlineNotify& notify) {
    TPresenceResult result;
    result.Index = IndexOf(notify);
    if (message == WM_BRV_LOGOFF) {
        if (result.Index >= 0) {
            result.User = FUsers.takeAt(result.Index);
            result.Removed = true;
            CountAddress(result.User.IPAddress, -1);
            Reindex();
        }
        return result;
    }
    if (result.Index < 0) {
        if (!HasPlaceFor(notify)) {
            result.Refused = true;
            CopyNotify(result.User, notify);
            return result;
        }
        TUserEntry entry;
        CopyNotify(entry, notify);
        entry.LastSeen = FClock();
        entry.Responding = true;
        FUsers.append(entry);
        CountAddress(entry.IPAddress, 1);
        result.Index = FUsers.size() - 1;
        IndexRow(result.Index);
        result.Added = true;
        // A logon reply adds silently; logon, state and nickname announce the newcomer.
        result.Announce = message != WM_BRV_LOGONREPLY;
    } else {
        TUserEntry& entry = FUsers[result.Index];
        // A user without an id is found by its address, so the address below stays its key.
        switch (message) {
        case WM_BRV_ONLINESTATE:
            entry.OnlineState = notify.OnlineState;
            break;
        case WM_BRV_NICKNAME:
            entry.Nickname = notify.Nickname;
            break;
        default: // logon and logon reply
            entry.Nickname = notify.Nickname;
            entry.OnlineState = notify.OnlineState;
            break;
        }
        // Every presence datagram states the capabilities anew: a peer that comes back without
        // one (another installation under the same id, say) has lost it.
        entry.Capabilities = notify.Capabilities;
        if (entry.IPAddress != notify.IPAddress) {
            CountAddress(entry.IPAddress, -1);
            CountAddress(notify.IPAddress, 1);
            entry.IPAddress = notify.IPAddress;
        }
        entry.Responding = true;
        entry.LastSeen = FClock();
        result.Changed = true;
    }
    result.User = FUsers[result.Index];
    result.ReplyLogon = message == WM_BRV_LOGON && !IsOwn(notify.UserId, notify.ComputerName);
    return result;
}

int TPresenceList::SignalReply(const QString& userId) {
    if (userId.isEmpty())
        return -1;
    const int row = FRowById.value(IdKey(userId), -1);
    if (row >= 0)
        FUsers[row].LastSeen = FClock();
    return row;
}

TPresenceList::TLivenessPass TPresenceList::LivenessPass() {
    TLivenessPass pass;
    const QDateTime now = FClock();
    for (int i = FUsers.size() - 1; i >= 0; --i) {
        TUserEntry& entry = FUsers[i];
        if (IsOwn(entry.UserId, entry.ComputerName))
            continue;
        pass.Addresses.append(entry.IPAddress);
        if (UpdateLiveness(entry, now))
            pass.ChangedIndexes.append(i);
    }
    return pass;
}

bool TPresenceList::UpdateLiveness(TUserEntry& entry, const QDateTime& now) {
    // Whole minutes, truncated. Peers without a version never answer signal checks.
    const qint64 minutes = entry.LastSeen.secsTo(now) / 60;
    if (minutes >= SilenceLimitMinutes && entry.Responding && !entry.Version.isEmpty()) {
        entry.Responding = false;
        return true;
    }
    if (minutes < SilenceLimitMinutes && !entry.Responding) {
        entry.Responding = true;
        return true;
    }
    return false;
}

QStringList TPresenceList::Addresses() const {
    QStringList addresses;
    for (const TUserEntry& entry : FUsers)
        addresses.append(entry.IPAddress);
    return addresses;
}

TNetworkBringUp::TNetworkBringUp(ILivenessSource& users, QObject* parent)
    : QObject(parent), FUsers(users) {
    FTimerLoad.setSingleShot(true);
    SetIntervals(100, 10000, 60000);
    connect(&FTimerLoad, &QTimer::timeout, this, [this] {
        CommLocal()->SetOnlineState(osOnline);
        const QStringList errors = CommServer()->Start();
        for (const QString& text : errors)
            Q_EMIT Error(text);
        Q_EMIT ReceiverStarted(errors.isEmpty());
        SendSelfTest();
        FTimerRepeat.start();
    });
    connect(&FTimerRepeat, &QTimer::timeout, this, [this] {
        if (FReady)
            FTimerRepeat.stop();
        else
            SendSelfTest();
    });
    connect(&FTimerSignal, &QTimer::timeout, this, &TNetworkBringUp::RunLivenessPass);
}

void TNetworkBringUp::SetIntervals(int loadMs, int repeatMs, int signalMs) {
    FTimerLoad.setInterval(loadMs);
    FTimerRepeat.setInterval(repeatMs);
    FTimerSignal.setInterval(signalMs);
}

void TNetworkBringUp::Start() {
    FTimerLoad.start();
}

void TNetworkBringUp::SendSelfTest() {
    try {
        CommClient()->SendCheckNetworkState();
    } catch (const std::exception& error) {
        // Without a route for broadcasts the self-test cannot leave; it is tried again every
        // 10 s, and the user is told once.
        if (!FSelfTestFailureShown)
            Q_EMIT Error(QString::fromLocal8Bit(error.what()));
        FSelfTestFailureShown = true;
    }
}

void TNetworkBringUp::NetworkReady() {
    if (FReady)
        return;
    FReady = true;
    FTimerRepeat.stop();
    CommClient()->StartLogon();
    FTimerSignal.start();
}

void TNetworkBringUp::ResumeLiveness() {
    if (FReady)
        FTimerSignal.start();
}

void TNetworkBringUp::RunLivenessPass() {
    const ILivenessSource::TLivenessPass pass = FUsers.LivenessPass();
    if (!pass.ChangedIndexes.isEmpty())
        Q_EMIT LivenessChanged(pass.ChangedIndexes);
    if (!pass.Addresses.isEmpty())
        CommClient()->StartCheckSignal(pass.Addresses.join(QStringLiteral("\r\n")));
}
