#pragma once

#include <QString>

// Facts about the machine and the installation that the program reads from its surroundings.
// Each can be set by an environment variable, so that several instances can run side by side
// (tests, several peers on one machine).
namespace Platform {

// The program folder, ending with "/": BREVIO_HOME when set, else the executable's folder.
QString ProgramFolder();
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
