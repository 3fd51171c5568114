#include "env/AccessibleWindowUnit.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace {

// A widget's interface whose role follows whether the widget is a window. Its name is Qt's:
// the accessible name when one is set, else the window's caption.
class TAccessibleWindow : public QAccessibleWidget {
public:
    explicit TAccessibleWindow(QWidget* window) : QAccessibleWidget(window) {}

    QAccessible::Role role() const override {
        if (!widget()->isWindow())
            return QAccessible::Client;
        return widget()->windowType() == Qt::Dialog ? QAccessible::Dialog : QAccessible::Window;
    }
};

// Qt asks the factories for each class of an object, from the most derived one on, and this
// factory before its own: "QWidget" is reached only by widgets that no more specific interface
// describes (dialogs and main windows have theirs).
QAccessibleInterface* WindowFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("QWidget") || !object || !object->isWidgetType())
        return nullptr;
    // A widget whose most derived class is QWidget itself is either a bare widget or one being
    // destroyed (its own class already gone): an interface made now would outlive it in Qt's
    // cache, so Qt's own factory, which knows, answers.
    if (object->metaObject() == &QWidget::staticMetaObject)
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (!widget->isWindow())
        return nullptr;
    return new TAccessibleWindow(widget);
}

} // namespace

namespace AccessibleWindows {

void Install() {
    static const bool installed = [] {
        QAccessible::installFactory(WindowFactory);
        return true;
    }();
    (void)installed;
}

} // namespace AccessibleWindows
