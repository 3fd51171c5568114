#include "session/UserGroupUnit.h"

#include "env/UILangUnit.h"
#include "env/UtilsUnit.h"
#include "platform/GlobalInstance.h"
#include "platform/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <atomic>

const QString TUserGroup::FileTitle = QStringLiteral("UserGroup.ini");
const QString TUserGroup::GroupsSection = QStringLiteral("Groups");
const QString TUserGroup::UsersSection = QStringLiteral("Users");
const QString TUserGroup::PositionsSection = QStringLiteral("User Positions");

namespace {

const QString PlaceholderKey = QStringLiteral("<_Default_>");

// Revisions of the stored positions, shared by every instance.
std::atomic<quint64> lastRevision{0};

quint64 NewRevision() {
    return ++lastRevision;
}

} // namespace

TUserGroup::~TUserGroup() {
    // Nothing may throw out of here; a failure leaves the positions of this run unsaved, as a
    // failed write at once would have.
    try {
        Flush();
    } catch (const std::exception&) {
    }
}

TIniFile& TUserGroup::Ini() const {
    // Kept in memory and read again only when the file changed on disk: a list of hundreds of
    // users asks for many positions at each logon.
    if (!FIni) {
        FIni = std::make_unique<TIniFile>(FFileName);
        FIni->SetWriteThrough(false);
    } else {
        FIni->Refresh();
    }
    return *FIni;
}

void TUserGroup::Commit() {
    if (FWriteTimer)
        FWriteTimer->stop();
    Ini().Flush();
}

void TUserGroup::WriteLater() {
    if (!FWriteTimer) {
        FWriteTimer = std::make_unique<QTimer>();
        FWriteTimer->setSingleShot(true);
        FWriteTimer->setInterval(WriteBehindMs);
        QObject::connect(FWriteTimer.get(), &QTimer::timeout, [this] {
            // A failure keeps the positions held: the next write or the shut-down tries again,
            // and the shut-down reports it.
            try {
                Flush();
            } catch (const std::exception&) {
            }
        });
    }
    // Not restarted by later positions: a steady stream of logons still gets written.
    if (!FWriteTimer->isActive())
        FWriteTimer->start();
}

void TUserGroup::Flush() {
    if (FWriteTimer)
        FWriteTimer->stop();
    if (FIni)
        FIni->Flush();
}

quint64 TUserGroup::PositionsRevision() const {
    const TIniFile& ini = Ini();
    if (ini.Generation() != FSeenGeneration) {
        FSeenGeneration = ini.Generation();
        FRevision = NewRevision();
    }
    return FRevision;
}

bool TUserGroup::HasPendingWrites() const {
    return FIni && FIni->Modified();
}

TUserGroup::TUserGroup(const QString& programFolder)
    : FFileName(programFolder + FileTitle), FRevision(NewRevision()) {
    if (QFile::exists(FFileName))
        return;
    // A placeholder written and removed again leaves each section header behind.
    TIniFile ini(FFileName);
    ini.SetWriteThrough(false);
    ini.WriteString(UsersSection, PlaceholderKey, PlaceholderKey);
    ini.WriteInteger(GroupsSection, PlaceholderKey, -1);
    ini.WriteInteger(PositionsSection, PlaceholderKey, -1);
    ini.DeleteKey(UsersSection, PlaceholderKey);
    ini.DeleteKey(GroupsSection, PlaceholderKey);
    ini.DeleteKey(PositionsSection, PlaceholderKey);
    ini.Flush();
}

QString TUserGroup::UserKey(const QString& computerName, const QString& userId) {
    // The one place where keys are made: whatever a peer sends, the key stays one key line.
    return IniKeyOf(computerName + userId);
}

bool TUserGroup::IsValidGroupName(const QString& name) {
    if (name.isEmpty() || name != name.trimmed() || StartsIniLine(name.front()))
        return false;
    return std::none_of(name.begin(), name.end(), BreaksIniLine);
}

QString TUserGroup::DefaultGroupName() {
    return Translate(QStringLiteral("Favorite Contacts"));
}

bool TUserGroup::AddGroup(const QString& name) {
    TIniFile& ini = Ini();
    if (ini.ValueExists(GroupsSection, name))
        return false;
    ini.WriteInteger(GroupsSection, name, -1);
    Commit();
    return true;
}

void TUserGroup::DeleteGroup(const QString& name) {
    Ini().DeleteKey(GroupsSection, name);
    Commit();
}

void TUserGroup::ReadGroups(QStringList& list) const {
    list.clear();
    for (const auto& pair : Ini().ReadSectionValues(GroupsSection))
        list.append(pair.first + QLatin1Char('=') + pair.second);
}

QString TUserGroup::GetUserGroup(const QString& userKey) const {
    return Ini().ReadString(UsersSection, userKey, DefaultGroupName());
}

int TUserGroup::GetUserPosition(const QString& userKey) const {
    return Ini().ReadInteger(PositionsSection, userKey, -1);
}

void TUserGroup::SetUserGroup(const QString& userKey, const QString& groupName) {
    Ini().WriteString(UsersSection, userKey, groupName);
    Commit();
}

void TUserGroup::SetUserPosition(int position, const QString& userKey) {
    TIniFile& ini = Ini();
    if (!ini.ValueExists(PositionsSection, userKey) &&
        ini.ReadSection(PositionsSection).size() >= MaxStoredPositions)
        return;
    ini.WriteInteger(PositionsSection, userKey, position);
    FRevision = NewRevision();
    WriteLater();
}

void TUserGroup::SetGroupPosition(int position, const QString& groupName) {
    Ini().WriteInteger(GroupsSection, groupName, position);
    Commit();
}

bool TUserGroup::RenameGroup(const QString& oldName, const QString& newName) {
    TIniFile& ini = Ini();
    if (ini.ValueExists(GroupsSection, newName))
        return false;
    const int position = ini.ReadInteger(GroupsSection, oldName, -1);
    ini.WriteInteger(GroupsSection, newName, position);
    ini.DeleteKey(GroupsSection, oldName);
    for (const auto& pair : ini.ReadSectionValues(UsersSection))
        if (pair.second.compare(oldName, Qt::CaseInsensitive) == 0)
            ini.WriteString(UsersSection, pair.first, newName);
    Commit();
    return true;
}

void TUserGroup::SaveUserPositions(const QStringList& userKeysInOrder) {
    if (userKeysInOrder.isEmpty())
        return;
    TIniFile& ini = Ini();
    for (int i = 0; i < userKeysInOrder.size(); ++i)
        ini.WriteInteger(PositionsSection, userKeysInOrder[i], i);
    FRevision = NewRevision();
    Commit();
}

namespace {

TGlobalInstance<TUserGroup> userGroupInstance;

} // namespace

TUserGroup* UserGroup() {
    return userGroupInstance.Get(
        [] { return std::make_unique<TUserGroup>(Utilities()->GetUserDataPath()); });
}

void ReleaseUserGroup() {
    userGroupInstance.Release();
}

void FlushUserGroup() {
    if (TUserGroup* groups = userGroupInstance.Existing())
        groups->Flush();
}
