#pragma once

#include <QList>
#include <QStatusBar>

class QLabel;

// The file window's status bar: three panels of 50, 160 and 130 pixels, the first taking
// whatever width the others leave. Panel 1 shows the result of the last operation, panel 2 the
// number of entries.
class TBRVFileStatusBar : public QStatusBar {
    Q_OBJECT
public:
    static constexpr int PanelCount = 3;

    explicit TBRVFileStatusBar(QWidget* parent = nullptr);

    // An index outside the panels is ignored.
    void SetPanelText(int index, const QString& text);
    QString PanelText(int index) const;
    QLabel* Panel(int index) const { return FPanels.value(index); }

private:
    QList<QLabel*> FPanels;
};
