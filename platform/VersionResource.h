#pragma once

#include <QMap>
#include <QString>

#include <optional>

// The version record of an executable. Our executables carry it as a block of text compiled
// in by the build (see cmake/VersionResource.cpp.in): a marker followed by "Key=Value" strings,
// each ended by a zero byte, the block ended by an empty string.
struct TFixedFileVersion {
    quint16 Major = 0;
    quint16 Minor = 0;
    quint16 Release = 0;
    quint16 Build = 0;
};

namespace VersionResource {

// The strings of the file's version block (CompanyName, FileDescription, FileVersion,
// InternalName, LegalCopyright, LegalTrademarks, OriginalFilename, ProductName, ProductVersion,
// Comments, FixedFileVersion); empty when the file has none or cannot be read.
QMap<QString, QString> ReadStrings(const QString& fileName);
// The four numbers of "FixedFileVersion"; nothing when the file has no version block.
std::optional<TFixedFileVersion> ReadFixedFileVersion(const QString& fileName);
std::optional<TFixedFileVersion> ParseVersion(const QString& text);

} // namespace VersionResource
