#pragma once

#include <QString>

#include <optional>

// Values kept per user (not per installation), in $XDG_CONFIG_HOME/Brevio/ (default
// ~/.config/Brevio/). A key is a path such as "SOFTWARE\Corvane\Brevio"; keys and value names
// compare without case.
namespace UserRegistry {

QString Folder();
// Throws EIniFileError when the store cannot be written.
std::optional<QString> ReadString(const QString& key, const QString& name);
void WriteString(const QString& key, const QString& name, const QString& value);
void DeleteValue(const QString& key, const QString& name);

// Starting with the desktop session: an XDG autostart entry $XDG_CONFIG_HOME/autostart/
// Brevio.desktop, present exactly while auto-start is on, whose Exec line is the quoted
// executable path followed by "-min".
QString AutoStartEntryPath();
bool AutoStartEnabled();
void EnableAutoStart(const QString& executablePath);
void DisableAutoStart();
// The command of the entry: "\"<path>\" -min", with the quoting of the desktop-entry format.
QString AutoStartCommand(const QString& executablePath);

} // namespace UserRegistry
