#pragma once

#include "env/UtilsUnit.h"

#include <QRect>
#include <QString>

class QWidget;

// Message boxes as real dialogs, with the application title as caption.
class TDialogMessageBoxPresenter : public IMessageBoxPresenter {
public:
    int Show(QObject* owner, bool trayFlag, int kind, const QString& caption,
             const QString& text) override;
};

// The window-side services of the utilities.
namespace UtilsUi {

// Installs the dialog message boxes, the sound player and the accessible roles of the windows;
// called once by the program's start.
void InstallWindowServices();

// The modal input dialog for group names and the nickname: the prompt, an edit box limited to
// 20 characters holding the text all selected, OK and Cancel. True and the edited text on OK.
bool InputText(QWidget* parent, const QString& caption, const QString& prompt, QString& text);

// Raises the window (restoring it when minimised) and gives it the focus.
bool ForceForegroundWindow(QWidget* window);

// Registers the window under a class name so that ActivateExistingWindow finds and raises it.
void RegisterWindowClass(QWidget* window, const QString& className);

enum TTaskbarEdge { teLeft = 0, teTop = 1, teRight = 2, teBottom = 3 };

struct TTaskbarInfo {
    QRect Rect;          // the panel's rectangle (empty when the desktop reserves none)
    int Edge = teBottom; // the screen edge it is on
    bool AlwaysOnTop = true;
};

// The desktop panel as the primary screen's reserved area shows it: the strip between the
// screen's geometry and its available geometry.
TTaskbarInfo GetTaskbarInfo(QWidget* window = nullptr);
// The edge of a panel rectangle on a screen whose origin is (0, 0).
int TaskbarEdgeOfRect(const QRect& rect);

// Slides a frame between the window's bounds and the tray corner (restoring: from the corner
// to the window).
void AnimateTrayWindow(QWidget* window, bool restoring);

} // namespace UtilsUi
