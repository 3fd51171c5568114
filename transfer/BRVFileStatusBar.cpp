#include "transfer/BRVFileStatusBar.h"

#include <QLabel>

TBRVFileStatusBar::TBRVFileStatusBar(QWidget* parent) : QStatusBar(parent) {
    setObjectName(QStringLiteral("sbFooter"));
    setSizeGripEnabled(true);
    const int widths[PanelCount] = {50, 160, 130};
    for (int i = 0; i < PanelCount; ++i) {
        auto* panel = new QLabel(this);
        panel->setObjectName(QStringLiteral("sbFooterPanel%1").arg(i));
        panel->setTextFormat(Qt::PlainText);
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
        if (i == 0)
            panel->setMinimumWidth(widths[i]);
        else
            panel->setFixedWidth(widths[i]);
        // The first panel stretches: it gets the width the others leave.
        addWidget(panel, i == 0 ? 1 : 0);
        FPanels.append(panel);
    }
}

void TBRVFileStatusBar::SetPanelText(int index, const QString& text) {
    if (index < 0 || index >= FPanels.size())
        return;
    FPanels[index]->setText(text);
    // A text longer than the panel can still be read whole.
    FPanels[index]->setToolTip(text);
    FPanels[index]->setAccessibleName(text);
}

QString TBRVFileStatusBar::PanelText(int index) const {
    return index >= 0 && index < FPanels.size() ? FPanels[index]->text() : QString();
}
