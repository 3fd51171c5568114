#include "main/OnlineItemDelegate.h"

#include "env/AppImagesUnit.h"
#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUiUnit.h"
#include "env/UtilsUnit.h"
#include "net/CommClientUnit.h"
#include "platform/IniFile.h"
#include "platform/TextFormat.h"
#include "session/UserGroupUnit.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QDragMoveEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

// ---------------------------------------------------------------------------------------------
// Drawing

QColor TOnlineItemDelegate::ColorOf(quint32 bgr) {
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

QString TOnlineItemDelegate::UserText(const TUserNodeData& data) {
    QString text = TUtilities::ShownNickname(data.User.Nickname, data.User.ComputerName);
    if (data.User.OnlineState == osBusy)
        text += Fmt(QStringLiteral("  <%s>"), Translate(QStringLiteral("Busy")));
    else if (data.User.OnlineState == osAway)
        text += Fmt(QStringLiteral("  <%s>"), Translate(QStringLiteral("Away")));
    return text;
}

QString TOnlineItemDelegate::SecondText(const TUserNodeData& data, bool showComputerName,
                                        bool showIPAddress) {
    if (!data.User.Responding)
        return Translate(QStringLiteral("No response within 5 minutes"));
    if (showComputerName && showIPAddress)
        return Fmt(QStringLiteral("%s  %s"), data.User.ComputerName, data.User.IPAddress);
    if (showComputerName)
        return data.User.ComputerName;
    if (showIPAddress)
        return data.User.IPAddress;
    return {};
}

int TOnlineItemDelegate::LeftEdge(const TUserNodeData& data, int rowLeft) {
    const int level = data.IsGroup ? 0 : 1;
    return rowLeft + level * (TreeIndent / 2) + (data.IsGroup ? 4 : 0);
}

void TOnlineItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const auto* model = qobject_cast<const TOnlineListModel*>(index.model());
    const TUserNodeData* data = model ? model->NodeData(index) : nullptr;
    if (!data) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    painter->save();
    QRect rect = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const bool expandedGroup = data->IsGroup && (option.state & QStyle::State_Open);
    QColor textColor = option.palette.color(QPalette::Text);

    painter->setRenderHint(QPainter::Antialiasing);
    auto background = [&](quint32 pen, quint32 brush) {
        painter->setPen(ColorOf(pen));
        painter->setBrush(ColorOf(brush));
        painter->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
    };
    if (selected) {
        if (expandedGroup)
            background(0x789AFF, 0xCDD9FE);
        else
            background(0xFFAA78, 0xFEE0CD);
        textColor = option.palette.color(QPalette::WindowText);
    } else if (data->Hot) {
        background(0xFEE0CD, 0xFEE0CD);
    } else if (expandedGroup) {
        background(0xCDD9FE, 0xCDD9FE);
    }

    int left = LeftEdge(*data, rect.left());
    auto drawImage = [&](const QString& name, int x) {
        const QIcon icon = AppImages()->Icon(name);
        if (!icon.isNull())
            icon.paint(painter, QRect(x, rect.top() + (rect.height() - ImageSize) / 2, ImageSize,
                                      ImageSize));
    };
    const QString stateImage = data->IsGroup
                                   ? (expandedGroup ? QStringLiteral("GROUP_ARROW_DOWN")
                                                    : QStringLiteral("GROUP_ARROW_LEFT"))
                                   : (data->Checked ? QStringLiteral("U_CHECKBOX_CHECKED")
                                                    : QStringLiteral("U_CHECKBOX_UNCHECKED"));
    drawImage(stateImage, left);
    left += ImageSize + 4;
    if (!data->IsGroup) {
        const QString image = TOnlineListModel::StateImageName(data->User.OnlineState);
        if (!image.isEmpty()) {
            drawImage(image, left);
            left += ImageSize + 4;
        }
    }

    const QFontMetrics metrics(option.font);
    painter->setFont(option.font);
    auto drawText = [&](const QString& text, int from, int to, const QColor& color) {
        const QRect area(from, rect.top(), std::max(0, to - from), rect.height());
        painter->setPen(color);
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          metrics.elidedText(text, Qt::ElideRight, area.width()));
    };
    int right = rect.right();
    if (data->IsGroup) {
        if (data->IsDefaultGroup) {
            drawImage(QStringLiteral("GROUP_FAVORITE"), rect.right() - ImageSize - 4);
            right -= ImageSize + 8;
        }
        drawText(index.data(Qt::DisplayRole).toString(), left, right, textColor);
    } else {
        const QString text = UserText(*data);
        drawText(text, left, right, textColor);
        left += metrics.horizontalAdvance(text) + 8;
        const QString second =
            SecondText(*data, ApplicationParams()->Bool(bpOnlineListShowCompuerName),
                       ApplicationParams()->Bool(bpOnlineListShowIPAddress));
        if (!second.isEmpty() && left < right)
            drawText(second, left, right, option.palette.color(QPalette::Disabled, QPalette::Text));
    }
    painter->restore();
}

QSize TOnlineItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    // The control's own row height, four pixels more.
    const int base = std::max(option.fontMetrics.height(), ImageSize) + 2;
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), base + 4);
}
