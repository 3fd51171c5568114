#include "session/UserGroupUnit.h"

#include "env/UILangUnit.h"
#include "env/UtilsUnit.h"
#include "platform/GlobalInstance.h"
#include "platform/IniFile.h"

#include <QFile>
#include <QFileInfo>

const QString TUserGroup::FileTitle = QStringLiteral("UserGroup.ini");
const QString TUserGroup::GroupsSection = QStringLiteral("Groups");
const QString TUserGroup::UsersSection = QStringLiteral("Users");
const QString TUserGroup::PositionsSection = QStringLiteral("User Positions");

namespace {

const QString PlaceholderKey = QStringLiteral("<_Default_>");

} // namespace

TUserGroup::~TUserGroup() = default;

TIniFile& TUserGroup::Ini() const {
    // Kept in memory and read again only when the file changed on disk: a list of hundreds of
    // users asks for many positions at each logon.
    if (!FIni)
        FIni = std::make_unique<TIniFile>(FFileName);
    else
        FIni->Refresh();
    return *FIni;
}

TUserGroup::TUserGroup(const QString& programFolder) : FFileName(programFolder + FileTitle) {
    if (QFile::exists(FFileName))
        return;
    // A placeholder written and removed again leaves each section header behind.
    TIniFile ini(FFileName);
    ini.WriteString(UsersSection, PlaceholderKey, PlaceholderKey);
    ini.WriteInteger(GroupsSection, PlaceholderKey, -1);
    ini.WriteInteger(PositionsSection, PlaceholderKey, -1);
    ini.DeleteKey(UsersSection, PlaceholderKey);
    ini.DeleteKey(GroupsSection, PlaceholderKey);
    ini.DeleteKey(PositionsSection, PlaceholderKey);
}

QString TUserGroup::UserKey(const QString& computerName, const QString& userId) {
    return computerName + userId;
}

QString TUserGroup::DefaultGroupName() {
    return Translate(QStringLiteral("Favorite Contacts"));
}

bool TUserGroup::AddGroup(const QString& name) {
    TIniFile& ini = Ini();
    if (ini.ValueExists(GroupsSection, name))
        return false;
    ini.WriteInteger(GroupsSection, name, -1);
    return true;
}

void TUserGroup::DeleteGroup(const QString& name) {
    Ini().DeleteKey(GroupsSection, name);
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
}

void TUserGroup::SetUserPosition(int position, const QString& userKey) {
    Ini().WriteInteger(PositionsSection, userKey, position);
}

void TUserGroup::SetGroupPosition(int position, const QString& groupName) {
    Ini().WriteInteger(GroupsSection, groupName, position);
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
    return true;
}

void TUserGroup::SaveUserPositions(const QStringList& userKeysInOrder) {
    if (userKeysInOrder.isEmpty())
        return;
    TIniFile& ini = Ini();
    for (int i = 0; i < userKeysInOrder.size(); ++i)
        ini.WriteInteger(PositionsSection, userKeysInOrder[i], i);
}

namespace {

TGlobalInstance<TUserGroup> userGroupInstance;

} // namespace

TUserGroup* UserGroup() {
    return userGroupInstance.Get(
        [] { return std::make_unique<TUserGroup>(Utilities()->GetAppPath()); });
}

void ReleaseUserGroup() {
    userGroupInstance.Release();
}
