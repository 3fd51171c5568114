#pragma once

#include <QFrame>
#include <QPointer>

// A plain panel that knows the navigation bar of its window, so that controls derived from it
// can take the bar's look.
class TThemedPanel : public QFrame {
    Q_OBJECT
public:
    explicit TThemedPanel(QWidget* parent = nullptr);

    QWidget* NavBar() const { return FNavBar; }
    void SetNavBar(QWidget* navBar) { FNavBar = navBar; }

private:
    QPointer<QWidget> FNavBar;
};
