#pragma once

#include "chatlog/ChatLogUnit.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>

#include <memory>
#include <vector>

class QMenu;
class QPushButton;
class QSplitter;
class QTabBar;
class TNewMsgForm;

// The entries of a chat log category as a list model: three lines of text per row, newest at
// row 0, each with the record of its log row.
class THistoryModel : public QAbstractListModel, public ILogListSink {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    int Count() const override { return FItems.Count(); }
    void InsertItem(int index, const QString& text, std::unique_ptr<TLogListItem> record) override;
    TLogListItem* Record(int index) const override;
    void RemoveItem(int index) override;
    void Clear() override;

    // Rows as the chat log lists them, put in front of the rows already shown in one change.
    void Prepend(TLogItemList& rows);
    QString Text(int index) const;

private:
    TLogItemList FItems;
};

// Draws one entry in three lines: the header line on the colour of its direction (light green
// for a sent entry, light blue for a received one), then the two lines of its summary.
class THistoryItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The height of one text line of an entry.
    static int LineHeight(const QFontMetrics& metrics);
};

// A list of chat log entries as the windows show them: drawn by THistoryItemDelegate, one entry
// selected at a time, read-only; a right-button press on an entry selects it (focusing the list
// first), and the context menu is asked for by customContextMenuRequested.
class THistoryListView : public QListView {
public:
    THistoryListView(THistoryModel* model, QWidget* parent);

    // The selected row, -1 when none is.
    int SelectedRow() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// The wait cursor for the life of the object.
class TWaitCursor {
public:
    TWaitCursor();
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// The history panel of a message window: the chat log of the window's peer or of a whole log
// category, below the window's upper part and a splitter. The button that shows and hides it
// stays disabled while the panel is being filled.
class THistoryPanel : public QWidget {
    Q_OBJECT
public:
    // Lays `form` out as `upper` above the splitter and this (hidden) panel; `button` toggles it.
    THistoryPanel(TNewMsgForm* form, QWidget* upper, QPushButton* button);

    // Shows the panel (the window grows by it) and fills or refreshes the list; hides it again
    // (the window shrinks by it).
    void btnHistoryClick();
    void ShowPanel();
    void HidePanel();
    bool IsShown() const;
    // Closing the window: clears the list, hides the panel and keeps the list height in the
    // settings.
    void CloseWindow();

    // Selects a tab as a click does; false when the window refuses it.
    bool SelectTab(TLogType logType);
    // The log type of the selected tab, -1 before the first.
    int LogType() const { return FLogType; }

    // List commands.
    void Refresh();
    void DeleteSelected();
    void DeleteAll();
    void ExportToFile();
    // Inserts the content of an entry into the input box when the window writes a message.
    void InsertEntry(int row);

    THistoryModel* Model() const { return FModel; }
    QListView* List() const { return lbHistory; }
    QTabBar* Tabs() const { return tsLogType; }
    QMenu* Popup() const { return ListPopup; }
    // The height of the list: the shown one, or the one it will be shown with.
    int ListHeight() const;

    // The file name offered for exporting a category.
    static QString ExportFileName(TLogType logType);

Q_SIGNALS:
    // An entry's content was put into the input box.
    void ContentInserted();

private:
    bool tsLogTypeChange(int newIndex);
    void LoadAll();
    void LoadNewer();
    bool HasNoKey() const;
    QString KeyIp() const;
    QString KeyComputer() const;
    void TranslateCaptions();

    TNewMsgForm* FForm;
    QWidget* pnlMain;
    QPushButton* btnHistory;
    QSplitter* RecordSplitter = nullptr;
    THistoryListView* lbHistory = nullptr;
    QTabBar* tsLogType = nullptr;
    QMenu* ListPopup = nullptr;
    THistoryModel* FModel = nullptr;
    int FLogType = -1;
    int FRecordHeight = 0;
};
