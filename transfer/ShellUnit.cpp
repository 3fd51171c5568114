#include "transfer/ShellUnit.h"

#include "env/AppImagesUnit.h"
#include "env/UILangUnit.h"
#include "platform/TextFormat.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>

#include <algorithm>

namespace {

QFileIconProvider& IconProvider() {
    static QFileIconProvider provider;
    return provider;
}

// Dates are written so that comparing their texts orders them in time.
const QString DateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString StateName(TShellItem::TState state) {
    switch (state) {
    case TShellItem::stSent:
        return QStringLiteral("SENT_FILE_STATE");
    case TShellItem::stReceived:
        return QStringLiteral("RECEIVED_FILE_STATE");
    default:
        return QString();
    }
}

} // namespace

TShellFileList::TShellFileList(QObject* parent) : QAbstractTableModel(parent) {
    ApplyLanguage();
}

qint64 TShellFileList::KiloBytes(qint64 bytes) {
    return std::max<qint64>(1, bytes / 1024);
}

QString TShellFileList::SizeText(const TShellItem& item) {
    if (item.IsFolder)
        return QString();
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return Fmt(QStringLiteral("%s KB"), locale.toString(item.SizeKB));
}

TShellItem TShellFileList::ItemOf(const QString& path) {
    const QFileInfo info(path);
    TShellItem item;
    item.Path = info.absoluteFilePath();
    item.DisplayName = info.fileName();
    item.IsFolder = info.isDir();
    item.TypeName = IconProvider().type(info).left(80);
    item.Icon = IconProvider().icon(info);
    if (!item.IsFolder) {
        item.SizeBytes = info.size();
        item.SizeKB = KiloBytes(item.SizeBytes);
    }
    const QDateTime modified = info.lastModified();
    if (modified.isValid())
        item.ModifiedText = modified.toLocalTime().toString(DateFormat);
    return item;
}

int TShellFileList::IndexOfPath(const QString& path) const {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    for (int i = 0; i < FItems.size(); ++i)
        if (FItems[i].Path == absolute)
            return i;
    return -1;
}

bool TShellFileList::AddFileItem(bool fromListing, const QString& path, const QString& sourceFolder,
                                 bool zipped) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return false;
    if (!fromListing && !info.isFile())
        return false;
    if (IndexOfPath(path) >= 0)
        return false;
    TShellItem item = ItemOf(path);
    item.IsZippedFolder = zipped;
    item.SourceFolder = sourceFolder;
    beginInsertRows(QModelIndex(), FItems.size(), FItems.size());
    FItems.append(item);
    endInsertRows();
    return true;
}

void TShellFileList::FillFromFolder(const QString& folder) {
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                             QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries)
        AddFileItem(true, entry.filePath());
}

void TShellFileList::ClearItems() {
    beginResetModel();
    FItems.clear();
    endResetModel();
}

void TShellFileList::RemoveRows(QList<int> rows) {
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (const int row : std::as_const(rows)) {
        if (row < 0 || row >= FItems.size())
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        FItems.removeAt(row);
        endRemoveRows();
    }
}

void TShellFileList::SetState(int row, TShellItem::TState state) {
    if (row < 0 || row >= FItems.size() || FItems[row].State == state)
        return;
    FItems[row].State = state;
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void TShellFileList::Sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= ColumnCount)
        return;
    Q_EMIT layoutAboutToBeChanged();
    std::stable_sort(FItems.begin(), FItems.end(),
                     [this, column, order](const TShellItem& a, const TShellItem& b) {
                         int compared = 0;
                         if (column == fcSize)
                             compared = a.SizeKB < b.SizeKB ? -1 : (a.SizeKB > b.SizeKB ? 1 : 0);
                         else
                             compared =
                                 Text(a, column).compare(Text(b, column), Qt::CaseInsensitive);
                         return order == Qt::AscendingOrder ? compared < 0 : compared > 0;
                     });
    Q_EMIT layoutChanged();
}

void TShellFileList::ApplyLanguage() {
    FTitles = {Translate(QStringLiteral("Name")), Translate(QStringLiteral("Size")),
               Translate(QStringLiteral("Type")), Translate(QStringLiteral("Date Modified")),
               Translate(QStringLiteral("Notes"))};
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    if (!FItems.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(FItems.size() - 1, ColumnCount - 1));
}

QString TShellFileList::Text(const TShellItem& item, int column) const {
    switch (column) {
    case fcName:
        return item.DisplayName;
    case fcSize:
        return SizeText(item);
    case fcType:
        return item.TypeName;
    case fcModified:
        return item.ModifiedText;
    case fcNotes:
        return item.IsZippedFolder ? Fmt(Translate(QStringLiteral("Zipped Folder: %s")),
                                         QDir::toNativeSeparators(item.SourceFolder))
                                   : QString();
    default:
        return QString();
    }
}

QIcon TShellFileList::DecoratedIcon(const TShellItem& item) const {
    if (item.State == TShellItem::stNone)
        return item.Icon;
    const QIcon mark =
        AppImages()->FileStateIcon(AppImages()->FileStateIndexOf(StateName(item.State)));
    // The state mark stands left of the entry's own icon.
    QIcon icon;
    for (const int side : {16, 32}) {
        QPixmap pixmap(side + 10, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        mark.paint(&painter, QRect(0, (side - 16) / 2, 10, 16));
        item.Icon.paint(&painter, QRect(10, 0, side, side));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

int TShellFileList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FItems.size();
}

int TShellFileList::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TShellFileList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= FItems.size())
        return QVariant();
    const TShellItem& item = FItems[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return Text(item, index.column());
    case Qt::DecorationRole:
        return index.column() == fcName ? QVariant(DecoratedIcon(item)) : QVariant();
    case Qt::TextAlignmentRole:
        return index.column() == fcSize ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        if (index.column() != fcName)
            return QVariant();
        if (item.State == TShellItem::stSent)
            return Translate(QStringLiteral("Sent"));
        if (item.State == TShellItem::stReceived)
            return Translate(QStringLiteral("Received"));
        return QVariant();
    case StateNameRole:
        return StateName(item.State);
    case PathRole:
        return item.Path;
    default:
        return QVariant();
    }
}

QVariant TShellFileList::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= FTitles.size())
        return QVariant();
    if (role == Qt::DisplayRole)
        return FTitles[section];
    if (role == Qt::TextAlignmentRole && section == fcSize)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    return QVariant();
}

Qt::ItemFlags TShellFileList::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled
                           : Qt::NoItemFlags;
}
