#pragma once

#include <QString>

// Facts about the machine and the installation that the program reads from its surroundings.
// Each can be set by an environment variable, so that several instances can run side by side
// (tests, several peers on one machine).
namespace Platform {

// The program folder, ending with "/": BREVIO_HOME when set, else the executable's folder. It
// holds the files the program ships (languages, sounds, emotions, help, modules) and, unless the
// installation is system-wide, the user's data too.
QString ProgramFolder();
// The file whose presence beside the executable marks a system-wide installation.
inline constexpr char SystemInstallMarker[] = "brevio-system-install";
// True when the program runs from a system-wide installation, whose program folder is never
// written to: the marker file lies beside the executable and BREVIO_HOME is not set.
bool IsSystemInstall();
// The folder of the user's own data (settings, groups, window positions, chat log, received
// files, temporary files, fetched updates), ending with "/". For a system-wide installation it is
// $XDG_DATA_HOME/Brevio (default ~/.local/share/Brevio), created when missing; otherwise it is
// the program folder.
QString UserDataFolder();
// The executable's full path.
QString ExecutablePath();
// Loads a shared library the program keeps beside its executable (or, failing that, one found
// by the executable's run path) and returns the address of `symbol` in it; null when either
// cannot be found. Libraries loaded stay loaded for the life of the process.
void* ProgramModuleSymbol(const char* libraryName, const char* symbol);
// The object that the factory function `symbol` (taking nothing, returning a T*) of such a
// library creates; null when the library or its factory is missing.
template <typename T> T* CreateFromProgramModule(const char* libraryName, const char* symbol) {
    const auto create = reinterpret_cast<T* (*)()>(ProgramModuleSymbol(libraryName, symbol));
    return create ? create() : nullptr;
}
// BREVIO_COMPUTERNAME when set, else the host name's first label in upper case; at most 15
// characters (a NetBIOS name).
QString ComputerName();
// The login name of the user running the program.
QString LoginUserName();
// The user's full name from the account database, empty when none is recorded.
QString UserFullName();
// The system default language id: BREVIO_LANGID when set (decimal or 0x hexadecimal), else
// derived from the locale (LC_ALL, LC_MESSAGES, LANG).
quint16 SystemLangId();
// The Windows language id of a locale name such as "zh_TW.UTF-8"; 1033 for an unknown one.
quint16 LangIdOfLocaleName(const QString& localeName);

} // namespace Platform
