#pragma once

#include <QObject>
#include <QString>

#include <functional>

// Windows that may exist only once register under a class name ("WM_<KEY>",
// "BRV_FILEMANAGE_CLASS", ...) so that a second request raises them instead of opening another.
// Names compare without case. An entry leaves the registry when its window is destroyed.
namespace WindowClassRegistry {

using TActivate = std::function<void()>;

// Registers the window under the name, replacing a previous holder of the name.
void Register(const QString& className, QObject* window, TActivate activate);
void Unregister(const QString& className);
QObject* Find(const QString& className);
// Raises the registered window; false when none is registered under the name.
bool Activate(const QString& className);

} // namespace WindowClassRegistry
