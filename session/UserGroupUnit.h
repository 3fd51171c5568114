#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

class TIniFile;

// The groups of the online list and where each user belongs, kept in "UserGroup.ini" in the
// program folder. Sections: "Groups" (group name = position among the top-level nodes, the
// default group being 0 and never stored), "Users" (user key = group name; a missing key means
// the default group) and "User Positions" (user key = index among its group's users). The file
// is opened and closed around every operation; the object holds only its path.
class TUserGroup {
public:
    static const QString FileTitle;
    static const QString GroupsSection;
    static const QString UsersSection;
    static const QString PositionsSection;

    // Creates the file with its three empty sections when it does not exist yet.
    explicit TUserGroup(const QString& programFolder);
    ~TUserGroup();

    const QString& FileName() const { return FFileName; }

    // A user's key: the computer name immediately followed by the installation id.
    static QString UserKey(const QString& computerName, const QString& userId);
    // The translated name of the default group.
    static QString DefaultGroupName();

    // False when the group exists already (names compare without case); else stores it at -1.
    bool AddGroup(const QString& name);
    void DeleteGroup(const QString& name);
    // The lines of "Groups", each "name=position", in file order.
    void ReadGroups(QStringList& list) const;
    // The stored group of a user, the default group's name when there is none.
    QString GetUserGroup(const QString& userKey) const;
    // The stored position of a user, -1 when there is none.
    int GetUserPosition(const QString& userKey) const;
    void SetUserGroup(const QString& userKey, const QString& groupName);
    void SetUserPosition(int position, const QString& userKey);
    void SetGroupPosition(int position, const QString& groupName);
    // False when the new name exists already; else moves the position to the new key and
    // rewrites every user of the old group (compared without case) to the new name.
    bool RenameGroup(const QString& oldName, const QString& newName);
    // Writes each user key's index in the list as its position (a group's users in order).
    void SaveUserPositions(const QStringList& userKeysInOrder);

private:
    TIniFile& Ini() const;

    QString FFileName;
    mutable std::unique_ptr<TIniFile> FIni;
};

// The one instance, made on first use for the current program folder.
TUserGroup* UserGroup();
// Frees it (program end, tests that start from a fresh folder).
void ReleaseUserGroup();
