#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>
#include <QWidget>

class QAction;
class QMenu;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;
class TNavBarGroupButton;
class TNavBarStrip;

// A navigation pane: one panel shown at a time under a header with its caption, and a stack
// of group buttons below that switch panels. Groups beyond the maximum number of visible
// groups are reached through small buttons in the overflow strip at the bottom. Painted in
// the colours of a named scheme ("Blue", "Silver", "Black").
class TNavBar : public QWidget {
    Q_OBJECT
public:
    explicit TNavBar(QWidget* parent = nullptr);

    // Appends a group hosting `control`; returns its index. The first group becomes active.
    int AddGroup(const QString& objectName, const QString& caption, const QIcon& smallIcon,
                 QWidget* control);
    int GroupCount() const { return FGroups.size(); }
    QString GroupCaption(int index) const;
    void SetGroupCaption(int index, const QString& caption);
    QWidget* GroupControl(int index) const;
    // The group's index by object name, -1 when there is none.
    int GroupIndexOf(const QString& objectName) const;

    int ActiveGroupIndex() const { return FActiveGroupIndex; }
    // Shows that group's panel and reports the change; out-of-range indexes are ignored.
    void SetActiveGroupIndex(int index);
    // Group buttons shown at full size; -1 shows all.
    int MaxVisibleGroups() const { return FMaxVisibleGroups; }
    void SetMaxVisibleGroups(int count);
    // How many groups are shown at full size, 0 to GroupCount().
    int VisibleGroupCount() const;

    // The menu of the overflow strip's drop-down button: "Show More Buttons" moves one group
    // out of the overflow strip, "Show Fewer Buttons" one into it.
    QMenu* OverflowMenu() const { return FOverflowMenu; }
    QAction* MoreButtonsItem() const { return FMoreButtons; }
    QAction* FewerButtonsItem() const { return FFewerButtons; }
    // The captions of the overflow menu in the interface language.
    void ApplyLanguage();

    QString ColorSchemeName() const { return FColorSchemeName; }
    void SetColorSchemeName(const QString& name);
    QColor SchemeFirstColor() const { return FFirst; }
    QColor SchemeSecondColor() const { return FSecond; }

    // Whether the group's full-size button is shown (else it sits in the overflow strip).
    bool IsGroupButtonVisible(int index) const;

Q_SIGNALS:
    void ActiveGroupChanged(int index);

private:
    struct TGroup {
        QString Caption;
        QIcon Icon;
        QWidget* Control = nullptr;
        TNavBarGroupButton* Button = nullptr;
        TNavBarGroupButton* OverflowButton = nullptr;
    };

    void UpdateLayoutOfGroups();
    void UpdateColors();
    void CreateOverflowMenu();

    QList<TGroup> FGroups;
    int FActiveGroupIndex = -1;
    int FMaxVisibleGroups = -1;
    QString FColorSchemeName;
    QColor FFirst;
    QColor FSecond;

    TNavBarStrip* FHeader;
    QStackedWidget* FPanels;
    QVBoxLayout* FButtons;
    TNavBarStrip* FOverflow;
    QHBoxLayout* FOverflowLayout;
    QToolButton* FOverflowButton = nullptr;
    QMenu* FOverflowMenu = nullptr;
    QAction* FMoreButtons = nullptr;
    QAction* FFewerButtons = nullptr;
};

// The two groups of the main window: "Online User List" hosting `onlineControl` and "Network
// Neighborhood" hosting `networkControl`, with their small icons.
void CreateMainNavBarGroups(TNavBar* navBar, QWidget* onlineControl, QWidget* networkControl);
