#pragma once

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QMenu>

// A small picture button with a normal, a hot (pointer over it) and a pressed picture, each an
// icon of the program's resources. With a drop-down menu a click pops the menu up below it.
class TThreeStateButton : public QWidget {
    Q_OBJECT
public:
    enum TButtonState { bsNormal = 0, bsHot = 1, bsPressed = 2 };

    explicit TThreeStateButton(QWidget* parent = nullptr);

    int ButtonSize() const { return FButtonSize; }
    void SetButtonSize(int size);
    QString ButtonNormalImageRes() const { return FImageRes[bsNormal]; }
    QString ButtonHotImageRes() const { return FImageRes[bsHot]; }
    QString ButtonPressedImageRes() const { return FImageRes[bsPressed]; }
    void SetButtonNormalImageRes(const QString& name);
    void SetButtonHotImageRes(const QString& name);
    void SetButtonPressedImageRes(const QString& name);
    int ButtonState() const { return FButtonState; }
    // Shows a state: loads that state's picture at ButtonSize x ButtonSize in place of the
    // previous one.
    void SetButtonState(int state);
    QMenu* DropDownMenu() const { return FDropDownMenu; }
    void SetDropDownMenu(QMenu* menu) { FDropDownMenu = menu; }
    // The picture shown now.
    const QPixmap& Picture() const { return FPicture; }

    QSize sizeHint() const override;

Q_SIGNALS:
    // Released inside the button (after the menu was popped up, when there is one).
    void Clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SetImageRes(int state, const QString& name);

    int FButtonSize = 17;
    QString FImageRes[3];
    int FButtonState = bsNormal;
    QPointer<QMenu> FDropDownMenu;
    QPixmap FPicture;
};
