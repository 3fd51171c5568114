#include "main/BRVHeader.h"

#include "env/AppImagesUnit.h"
#include "env/ColorSchemeUnit.h"
#include "main/ThreeStateButton.h"

#include <QLinearGradient>
#include <QPainter>

TBRVHeader::TBRVHeader(QWidget* parent)
    : TThemedPanel(parent), FDropDownButton(new TThreeStateButton(this)),
      FGradientStartColor(ColorScheme::FromBgr(0xDCDCDC)),
      FGradientEndColor(ColorScheme::FromBgr(0xF5F5F5)) {
    setObjectName(QStringLiteral("BRVHeader"));
    // Outer bevel lowered, no inner bevel, no border.
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    resize(width(), DefaultHeight);
    FDropDownButton->setObjectName(QStringLiteral("HeaderDropDownButton"));
    FDropDownButton->SetButtonNormalImageRes(QStringLiteral("U_DROPBUTTON_NORMAL"));
    FDropDownButton->SetButtonHotImageRes(QStringLiteral("U_DROPBUTTON_HOT"));
    FDropDownButton->SetButtonPressedImageRes(QStringLiteral("U_DROPBUTTON_PRESSED"));
    FStateIcon = TAppImages::LoadResIcon(QStringLiteral("U_ONLINESTATE_PRESENT"))
                     .pixmap(StateIconSize, StateIconSize);
    PlaceButton();
}

QSize TBRVHeader::sizeHint() const {
    return QSize(TThemedPanel::sizeHint().width(), DefaultHeight);
}

void TBRVHeader::SetCaptionTitle(const QString& text) {
    if (text != FCaptionTitle)
        FCaptionTitle = text;
}

void TBRVHeader::SetCaptionContent(const QString& text) {
    if (text != FCaptionContent)
        FCaptionContent = text;
}

void TBRVHeader::SetDropDownMenu(QMenu* menu) {
    if (menu == FDropDownMenu)
        return;
    FDropDownMenu = menu;
    FDropDownButton->SetDropDownMenu(menu);
}

void TBRVHeader::SetGradientStartColor(const QColor& color) {
    if (color != FGradientStartColor)
        FGradientStartColor = color;
}

void TBRVHeader::SetGradientEndColor(const QColor& color) {
    if (color != FGradientEndColor)
        FGradientEndColor = color;
}

void TBRVHeader::SetState(int state) {
    if (state == FState)
        return;
    FState = state;
    update();
}

void TBRVHeader::PlaceButton() {
    const int buttonHeight = FDropDownButton->height();
    FDropDownButton->move(ButtonLeft, height() - buttonHeight - buttonHeight / 4);
}

void TBRVHeader::resizeEvent(QResizeEvent* event) {
    TThemedPanel::resizeEvent(event);
    PlaceButton();
}

void TBRVHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect client = contentsRect();

    QLinearGradient gradient(client.topLeft(), client.bottomLeft());
    gradient.setColorAt(0, FGradientEndColor);
    gradient.setColorAt(1, FGradientStartColor);
    painter.fillRect(client, gradient);

    if (FState != FLoadedState) {
        const char* name = FState == 1   ? "U_ONLINESTATE_BUSY"
                           : FState == 2 ? "U_ONLINESTATE_AWAY"
                                         : "U_ONLINESTATE_PRESENT";
        FStateIcon =
            TAppImages::LoadResIcon(QString::fromLatin1(name)).pixmap(StateIconSize, StateIconSize);
        FLoadedState = FState;
    }
    if (!FStateIcon.isNull())
        painter.drawPixmap(QRect(4, (height() - StateIconSize) / 2, StateIconSize, StateIconSize),
                           FStateIcon);

    // The title sits on the upper half, the content line below it.
    const int left = FDropDownButton->x() + FDropDownButton->width() + 10;
    QRect textArea(left, 0, qMax(0, width() - left), height() / 2 - 2);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(textArea,
                     Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine | Qt::TextExpandTabs,
                     FCaptionTitle);
    textArea.translate(0, textArea.bottom() + 1 + 4);
    painter.drawText(textArea,
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextExpandTabs,
                     FCaptionContent);

    drawFrame(&painter);
}
