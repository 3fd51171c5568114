#pragma once

#include <QString>

// The file operations of the file window on received files and folders: copy, move and delete,
// each of a file or a whole folder. A link is handled as itself, never followed into what it
// leads to.
namespace FileOperations {

// Whether two paths name the same file or folder, however each is reached (links, another
// spelling of the path).
bool SameFile(const QString& first, const QString& second);
// Copies a file or a whole folder; an existing target file is replaced.
bool CopyPath(const QString& source, const QString& target);
// Moves a file or a whole folder, replacing an existing target; across file systems it is
// copied and the source removed.
bool MovePath(const QString& source, const QString& target);
bool RemovePath(const QString& path);

} // namespace FileOperations
