#pragma once

#include "session/OnlineListUnit.h"

#include <QStyledItemDelegate>

// Draws the nodes of the online list: rounded backgrounds, check box or arrow, state icon,
// the nickname with its state and a grey second text.
class TOnlineItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int TreeIndent = 15;
    static constexpr int ImageSize = 16;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // A colour given as 0x00BBGGRR.
    static QColor ColorOf(quint32 bgr);
    // The user's first text: nickname and, for Busy and Away, "  <state>".
    static QString UserText(const TUserNodeData& data);
    // The grey second text: "No response within 5 minutes" for a silent user, else the
    // computer name and/or the address as the two options say (empty when neither).
    static QString SecondText(const TUserNodeData& data, bool showComputerName, bool showIPAddress);
    // The left edge of the check box or arrow of a node in a row starting at rowLeft.
    static int LeftEdge(const TUserNodeData& data, int rowLeft);
};
