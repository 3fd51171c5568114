#pragma once

#include "chatlog/ChatLogUnit.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QTimer;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class TBRVRichEdit;
class TChatLogSearch;
class THistoryListView;
class THistoryModel;

// The kinds of the category tree's nodes.
enum TLogNodeKind {
    nkRoot = 0,      // "Log Categories"
    nkNickname = 1,  // one nickname under "All Single Log": ltRelation by nickname
    nkAllSingle = 2, // "All Single Log", a folder
    nkAllUsers = 3,  // "<All Users>": ltSingle
    nkBroadcast = 4, // ltBroadcast
    nkGroup = 5,     // ltGroup
    nkFile = 6,      // ltFile
};

// What a node of the category tree stands for.
struct TTreeNodeType {
    bool ChildrenLoaded = false; // "All Single Log": its nickname children are in
    qint8 Kind = nkRoot;
    QString Nickname; // nkNickname: the nickname exactly as stored in the log
};

// The log management window: the whole chat log by category in a tree, the entries of the
// selected category in a list, the full content of an entry below it; exporting, deleting and
// compacting. A search box above the list finds words in names and message bodies through the
// search index, within the selected category. There is one such window at most; it frees itself
// when closed.
class TLogManage : public QWidget {
    Q_OBJECT
public:
    // Brings the open window forward, or opens one that searches with the index set by SetSearch.
    static TLogManage* ShowLogManage();
    // The search index of the windows opened from now on (null: none).
    static void SetSearch(TChatLogSearch* search);

    explicit TLogManage(TChatLogSearch* search);
    ~TLogManage() override;

    // The record of a tree node.
    static TTreeNodeType NodeOf(const QTreeWidgetItem* item);
    // The log type of a node, -1 for the root and "All Single Log".
    static int LogTypeOf(const QTreeWidgetItem* item);
    // The file name offered for exporting a node of the kind.
    static QString ExportFileName(int kind);

    QTreeWidget* Tree() const { return tvLogType; }
    THistoryListView* List() const { return lbLog; }
    THistoryModel* Model() const { return FModel; }
    TBRVRichEdit* Content() const { return reContent; }
    QLineEdit* SearchBox() const { return edtSearch; }
    QLabel* StatusLine() const { return lblStatus; }
    QMenu* LogTypePopup() const { return pmLogType; }
    QMenu* LogListPopup() const { return pmLogList; }
    QAction* ExportButton() const { return tbExport; }
    QAction* RefreshButton() const { return tbRefresh; }
    QAction* CompactButton() const { return tbCompactDB; }
    QTreeWidgetItem* RootNode() const { return FRoot; }
    QTreeWidgetItem* AllSingleNode() const { return FAllSingle; }
    // The node showing the text, null when none does.
    QTreeWidgetItem* NodeByText(const QString& text) const;
    QSplitter* TreeSplitter() const { return FTreeSplitter; }
    QSplitter* ContentSplitter() const { return FContentSplitter; }

    // Commands.
    void miLogTypeRefreshClick();
    void miLogTypeDeleteAllClick();
    void miLogTypeExportClick();
    void miLogListRefreshClick();
    void miLogListDeleteSelectedClick();
    void lbLogDblClick();
    void tbCompactDBClick();
    // Searches for the words in the box at once (typing searches after a short pause).
    void RunSearch();
    // Whether the list shows the hits of a search.
    bool IsSearching() const { return FSearching; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void CreateControls();
    void TranslateCaptions();
    void BuildTree();
    QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const QString& text, qint8 kind,
                             const QString& nickname = QString());
    void LoadNicknames(QTreeWidgetItem* node);
    QTreeWidgetItem* SelectedNode() const;
    void tvLogTypeChange();
    void LoadList();
    void ClearList();
    void pmLogTypePopup();
    void pmLogListPopup();
    void SearchTextChanged(const QString& text);
    void ShowStatus(const QString& text);
    // The log type of a listed row: of its hit when searching, else of the selected node.
    int RowLogType(int row) const;

    QPointer<TChatLogSearch> FSearch;
    QToolBar* tbMain = nullptr;
    QAction* tbExport = nullptr;
    QAction* tbRefresh = nullptr;
    QAction* tbCompactDB = nullptr;
    QSplitter* FTreeSplitter = nullptr;
    QSplitter* FContentSplitter = nullptr;
    QTreeWidget* tvLogType = nullptr;
    QLineEdit* edtSearch = nullptr;
    THistoryListView* lbLog = nullptr;
    THistoryModel* FModel = nullptr;
    TBRVRichEdit* reContent = nullptr;
    QLabel* lblStatus = nullptr;
    QMenu* pmLogType = nullptr;
    QMenu* pmLogList = nullptr;
    QTimer* FSearchTimer = nullptr;
    QTreeWidgetItem* FRoot = nullptr;
    QTreeWidgetItem* FAllSingle = nullptr;
    bool FSearching = false;
    bool FSearchIncomplete = false; // the last search ran before the index was complete
    // The log type of each hit listed, row by row.
    std::vector<TLogType> FHitTypes;
    bool FPanelSizesApplied = false;
};
