#pragma once

#include <QString>

// Files that must outlast a power loss. Renaming a finished file into place is not enough by
// itself: the system may hold the file's data, and the folder's new name for it, in memory for
// a while, and after a crash the name can lead to a file that was never written out.
namespace DurableFile {

// Writes what the system holds of a file to its disk; false, with errno set, when that fails.
bool Sync(const QString& fileName);
// Writes a folder's names (of files made, renamed or removed in it) to its disk, as far as the
// file system allows: some cannot sync a folder, and that is no error here.
void SyncFolder(const QString& folder);
// Puts `from` in the place of `to`, a file of the same folder, so that after a power loss `to`
// is either what it was or the whole of `from`: `from` is synced, renamed over `to`, and the
// folder synced. False, with errno set, when `from` could not be synced or renamed; nothing
// was replaced then.
bool Replace(const QString& from, const QString& to);

} // namespace DurableFile
