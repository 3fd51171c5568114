#include "main/ThemedPanel.h"

TThemedPanel::TThemedPanel(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
}
