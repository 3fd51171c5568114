#include "main/ThreeStateButton.h"

#include "env/AppImagesUnit.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

TThreeStateButton::TThreeStateButton(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedSize(FButtonSize, FButtonSize);
}

void TThreeStateButton::SetButtonSize(int size) {
    FButtonSize = qBound(0, size, 255);
    setFixedSize(FButtonSize, FButtonSize);
    SetButtonState(FButtonState);
}

void TThreeStateButton::SetImageRes(int state, const QString& name) {
    FImageRes[state] = name;
    if (state == FButtonState)
        SetButtonState(FButtonState);
}

void TThreeStateButton::SetButtonNormalImageRes(const QString& name) {
    SetImageRes(bsNormal, name);
}

void TThreeStateButton::SetButtonHotImageRes(const QString& name) {
    SetImageRes(bsHot, name);
}

void TThreeStateButton::SetButtonPressedImageRes(const QString& name) {
    SetImageRes(bsPressed, name);
}

void TThreeStateButton::SetButtonState(int state) {
    if (state < bsNormal || state > bsPressed)
        state = bsNormal;
    FButtonState = state;
    FPicture = QPixmap();
    if (!FImageRes[state].isEmpty())
        FPicture = TAppImages::LoadResIcon(FImageRes[state]).pixmap(FButtonSize, FButtonSize);
    update();
}

QSize TThreeStateButton::sizeHint() const {
    return QSize(FButtonSize, FButtonSize);
}

void TThreeStateButton::paintEvent(QPaintEvent*) {
    if (FPicture.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(rect(), FPicture);
}

void TThreeStateButton::enterEvent(QEnterEvent*) {
    SetButtonState(bsHot);
}

void TThreeStateButton::leaveEvent(QEvent*) {
    SetButtonState(bsNormal);
}

void TThreeStateButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        SetButtonState(bsPressed);
}

void TThreeStateButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    if (FDropDownMenu) {
        SetButtonState(bsNormal);
        FDropDownMenu->popup(mapToGlobal(rect().bottomLeft() + QPoint(0, 1)));
    } else {
        SetButtonState(bsHot);
    }
    Q_EMIT Clicked();
}
