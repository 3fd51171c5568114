#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QString>

// One entry of a file window's list: a file, a folder, or the archive a folder was packed into.
struct TShellItem {
    enum TState { stNone, stSent, stReceived };

    QString Path;        // absolute path
    QString DisplayName; // the last component of the path
    QString TypeName;    // as the icon provider names the kind, at most 80 characters
    QIcon Icon;
    qint64 SizeBytes = 0;
    qint64 SizeKB = 0;    // bytes / 1024, at least 1 (0 for folders)
    QString ModifiedText; // local time as text; empty when unknown
    bool IsFolder = false;
    bool IsZippedFolder = false;
    QString SourceFolder; // the folder packed into a zipped folder's archive
    TState State = stNone;
};

// The entries of a file window's list and their five columns: "Name", "Size", "Type",
// "Date Modified", "Notes". The window's views show this model.
class TShellFileList : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn { fcName, fcSize, fcType, fcModified, fcNotes, ColumnCount };
    // The state mark of an entry: "SENT_FILE_STATE", "RECEIVED_FILE_STATE" or empty.
    static constexpr int StateNameRole = Qt::UserRole + 1;
    static constexpr int PathRole = Qt::UserRole + 2;

    explicit TShellFileList(QObject* parent = nullptr);

    // "%s KB" with thousands separators, empty for folders.
    static QString SizeText(const TShellItem& item);
    // bytes / 1024, at least 1.
    static qint64 KiloBytes(qint64 bytes);
    // The entry for a path as the file system describes it now.
    static TShellItem ItemOf(const QString& path);

    // Adds one entry unless the list holds the same path already. Outside listing a folder only
    // plain files are taken. False when nothing was added.
    bool AddFileItem(bool fromListing, const QString& path, const QString& sourceFolder = QString(),
                     bool zipped = false);
    // Adds every entry of the folder: folders, files and hidden entries alike.
    void FillFromFolder(const QString& folder);
    void ClearItems();
    void RemoveRows(QList<int> rows);

    int Count() const { return FItems.size(); }
    const TShellItem& Item(int row) const { return FItems.at(row); }
    int IndexOfPath(const QString& path) const;
    void SetState(int row, TShellItem::TState state);
    // Sorts by a column: "Name" by display name and "Type", "Date Modified", "Notes" by their
    // texts, all without regard to case; "Size" by the kilobyte value.
    void Sort(int column, Qt::SortOrder order);
    // Applied to the column titles and the state descriptions.
    void ApplyLanguage();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QString Text(const TShellItem& item, int column) const;
    QIcon DecoratedIcon(const TShellItem& item) const;

    QList<TShellItem> FItems;
    QStringList FTitles;
};
