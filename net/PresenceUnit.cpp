#include "net/PresenceUnit.h"

#include "env/ParamsUnit.h"
#include "env/UtilsUnit.h"
#include "net/CommClientUnit.h"
#include "net/CommLocalUnit.h"
#include "net/CommServerUnit.h"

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
}

} // namespace

TPresenceList::TPresenceList(TClock clock) : FClock(std::move(clock)) {}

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

int TPresenceList::IndexOf(const TOnlineNotify& notify) const {
    // The first match from the last entry towards the first wins.
    for (int i = FUsers.size() - 1; i >= 0; --i)
        if (SameUser(FUsers[i], notify))
            return i;
    return -1;
}

TPresenceResult TPresenceList::Apply(int message, const TOnlineNotify& notify) {
    TPresenceResult result;
    result.Index = IndexOf(notify);
    if (message == WM_BRV_LOGOFF) {
        if (result.Index >= 0) {
            result.User = FUsers.takeAt(result.Index);
            result.Removed = true;
        }
        return result;
    }
    if (result.Index < 0) {
        TUserEntry entry;
        CopyNotify(entry, notify);
        entry.LastSeen = FClock();
        entry.Responding = true;
        FUsers.append(entry);
        result.Index = FUsers.size() - 1;
        result.Added = true;
        // A logon reply adds silently; logon, state and nickname announce the newcomer.
        result.Announce = message != WM_BRV_LOGONREPLY;
    } else {
        TUserEntry& entry = FUsers[result.Index];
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
        entry.IPAddress = notify.IPAddress;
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
    for (int i = FUsers.size() - 1; i >= 0; --i) {
        if (!FUsers[i].UserId.isEmpty() && SameText(FUsers[i].UserId, userId)) {
            FUsers[i].LastSeen = FClock();
            return i;
        }
    }
    return -1;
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
        Q_EMIT ReceiverStarted(CommServer()->Start());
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
            Utilities()->ShowMessageBox(nullptr, false, mbError,
                                        QString::fromLocal8Bit(error.what()));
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
