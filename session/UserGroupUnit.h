#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

class QTimer;
class TIniFile;

// The groups of the online list and where each user belongs, kept in "UserGroup.ini" in the
// user data folder. Sections: "Groups" (group name = position among the top-level nodes, the
// default group being 0 and never stored), "Users" (user key = group name; a missing key means
// the default group) and "User Positions" (user key = index among its group's users). The file
// is kept in memory and read again when it changed on disk. Group edits reach the disk at once;
// the positions that logons store are held and written together a short while later (and by
// Flush, which the session's shut-down and the destructor call), so that a burst of logons
// costs one write of the file.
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

    // How long positions stored by logons wait before they are written.
    static constexpr int WriteBehindMs = 300;
    // Logons store the positions of at most this many users: the file does not grow with every
    // installation id a host makes up. Users past it are shown at the end of their group.
    static constexpr int MaxStoredPositions = 2048;

    // A user's key: the computer name immediately followed by the installation id. Both come
    // from the network, so characters that would end the line or the key ("=", CR, LF), a
    // leading "[" or ";" and surrounding blanks are replaced by "_".
    static QString UserKey(const QString& computerName, const QString& userId);
    // Whether a typed group name can be stored: not empty, no surrounding blanks, no line break
    // or "=", and not starting with "[" or ";".
    static bool IsValidGroupName(const QString& name);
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
    // Held and written within WriteBehindMs (or by Flush); a new key is not stored once
    // MaxStoredPositions are.
    void SetUserPosition(int position, const QString& userKey);
    void SetGroupPosition(int position, const QString& groupName);
    // False when the new name exists already; else moves the position to the new key and
    // rewrites every user of the old group (compared without case) to the new name.
    bool RenameGroup(const QString& oldName, const QString& newName);
    // Writes each user key's index in the list as its position (a group's users in order).
    void SaveUserPositions(const QStringList& userKeysInOrder);

    // Changes whenever stored positions may have changed: a position written, or the file
    // read again after a change on disk. Never repeats, not even across instances, so that a
    // keeper of positions can tell whether they are still the stored ones.
    quint64 PositionsRevision() const;

    // Writes what is held now (throws EIniFileError; what failed stays held).
    void Flush();
    // Whether positions are held that the file does not have yet.
    bool HasPendingWrites() const;

private:
    TIniFile& Ini() const;
    // After a group edit: the file gets everything now.
    void Commit();
    // After a stored position: the file gets it when the timer runs out.
    void WriteLater();

    QString FFileName;
    mutable std::unique_ptr<TIniFile> FIni;
    std::unique_ptr<QTimer> FWriteTimer;
    mutable quint64 FRevision;
    mutable quint64 FSeenGeneration = 0;
};

// The one instance, made on first use for the current user data folder.
TUserGroup* UserGroup();
// Frees it (program end, tests that start from a fresh folder); held positions are written.
void ReleaseUserGroup();
// Writes the held positions of the instance if there is one (throws EIniFileError).
void FlushUserGroup();
