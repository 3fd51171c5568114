#pragma once

#include "main/ThemedPanel.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <QMenu>
class TThreeStateButton;

// The header of the main window: the user's own state icon, a title line and a content line
// over a vertical gradient, and a drop-down button that opens the state menu.
class TBRVHeader : public TThemedPanel {
    Q_OBJECT
public:
    enum { DefaultHeight = 40, StateIconSize = 32, ButtonLeft = 40 };

    explicit TBRVHeader(QWidget* parent = nullptr);

    // The setters store a value only when it differs; the caller repaints.
    QString CaptionTitle() const { return FCaptionTitle; }
    void SetCaptionTitle(const QString& text);
    QString CaptionContent() const { return FCaptionContent; }
    void SetCaptionContent(const QString& text);
    QMenu* DropDownMenu() const { return FDropDownMenu; }
    // Also the drop-down button's menu.
    void SetDropDownMenu(QMenu* menu);
    QColor GradientStartColor() const { return FGradientStartColor; }
    void SetGradientStartColor(const QColor& color);
    QColor GradientEndColor() const { return FGradientEndColor; }
    void SetGradientEndColor(const QColor& color);

    // 0 Online, 1 Busy, 2 Away; the icon follows on the next paint.
    int State() const { return FState; }
    void SetState(int state);
    // The state whose icon is loaded (3 before the first paint).
    int LoadedState() const { return FLoadedState; }

    TThreeStateButton* DropDownButton() const { return FDropDownButton; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceButton();

    TThreeStateButton* FDropDownButton;
    QString FCaptionTitle;
    QString FCaptionContent;
    QPointer<QMenu> FDropDownMenu;
    int FState = 0;
    QColor FGradientStartColor;
    QColor FGradientEndColor;
    QPixmap FStateIcon;
    int FLoadedState = 3;
};
