#include "main/NavBarUnit.h"

#include "env/AppImagesUnit.h"
#include "env/UILangUnit.h"
#include "env/ColorSchemeUnit.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

// A strip painted with the scheme's gradient, with an optional caption.
class TNavBarStrip : public QWidget {
public:
    explicit TNavBarStrip(QWidget* parent) : QWidget(parent) {}

    QString Caption;
    QColor Top;
    QColor Bottom;
    QColor Line;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, Top);
        gradient.setColorAt(1, Bottom);
        painter.fillRect(rect(), gradient);
        painter.setPen(Line);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        if (!Caption.isEmpty()) {
            painter.setPen(palette().color(QPalette::WindowText));
            painter.drawText(rect().adjusted(6, 0, -6, 0),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, Caption);
        }
    }
};

// A group button: its small icon and caption on the scheme's gradient, highlighted when its
// group is active or the pointer is over it. In the overflow strip only the icon is shown.
class TNavBarGroupButton : public QAbstractButton {
public:
    TNavBarGroupButton(QWidget* parent, bool iconOnly)
        : QAbstractButton(parent), FIconOnly(iconOnly) {
        setCheckable(true);
        setAutoExclusive(false);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        if (iconOnly)
            setFixedSize(24, 24);
        else
            setFixedHeight(32);
    }

    QColor First;
    QColor Second;

    QSize sizeHint() const override { return FIconOnly ? QSize(24, 24) : QSize(120, 32); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor top = Second;
        QColor bottom = First;
        if (isChecked()) {
            top = QColor(0xFF, 0xE8, 0xA6);
            bottom = QColor(0xFF, 0xD0, 0x6C);
        } else if (underMouse()) {
            top = QColor(0xFF, 0xF6, 0xD2);
            bottom = QColor(0xFF, 0xE4, 0x9A);
        }
        if (!FIconOnly || isChecked() || underMouse()) {
            QLinearGradient gradient(0, 0, 0, height());
            gradient.setColorAt(0, top);
            gradient.setColorAt(1, bottom);
            painter.fillRect(rect(), gradient);
        }
        if (!FIconOnly) {
            painter.setPen(First.darker(130));
            painter.drawLine(0, 0, width(), 0);
        }
        const int iconTop = (height() - 16) / 2;
        icon().paint(&painter, QRect(FIconOnly ? 4 : 8, iconTop, 16, 16));
        if (!FIconOnly) {
            QFont bold = font();
            bold.setBold(true);
            painter.setFont(bold);
            painter.setPen(palette().color(QPalette::WindowText));
            painter.drawText(rect().adjusted(32, 0, -4, 0),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
        }
    }

private:
    bool FIconOnly;
};

TNavBar::TNavBar(QWidget* parent)
    : QWidget(parent), FHeader(new TNavBarStrip(this)), FPanels(new QStackedWidget(this)),
      FButtons(new QVBoxLayout), FOverflow(new TNavBarStrip(this)),
      FOverflowLayout(new QHBoxLayout(FOverflow)) {
    setObjectName(QStringLiteral("NavBarMain"));
    FHeader->setObjectName(QStringLiteral("NavBarHeader"));
    QFont headerFont(QStringLiteral("Tahoma"));
    headerFont.setPixelSize(12);
    headerFont.setBold(true);
    FHeader->setFont(headerFont);
    FHeader->setFixedHeight(24);
    FOverflow->setObjectName(QStringLiteral("NavBarOverflow"));
    FOverflow->setFixedHeight(30);
    FOverflowLayout->setContentsMargins(4, 3, 4, 3);
    FOverflowLayout->setSpacing(2);
    FOverflowLayout->addStretch(1);
    FButtons->setContentsMargins(0, 0, 0, 0);
    FButtons->setSpacing(0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FHeader);
    layout->addWidget(FPanels, 1);
    layout->addLayout(FButtons);
    layout->addWidget(FOverflow);
    CreateOverflowMenu();
    SetColorSchemeName(QStringLiteral("Silver"));
}

void TNavBar::CreateOverflowMenu() {
    FOverflowMenu = new QMenu(this);
    FOverflowMenu->setObjectName(QStringLiteral("NavBarOverflowMenu"));
    FMoreButtons = FOverflowMenu->addAction(QString());
    FMoreButtons->setObjectName(QStringLiteral("NavBarMoreButtons"));
    FFewerButtons = FOverflowMenu->addAction(QString());
    FFewerButtons->setObjectName(QStringLiteral("NavBarFewerButtons"));
    connect(FMoreButtons, &QAction::triggered, this,
            [this] { SetMaxVisibleGroups(qMin(VisibleGroupCount() + 1, GroupCount())); });
    connect(FFewerButtons, &QAction::triggered, this,
            [this] { SetMaxVisibleGroups(qMax(VisibleGroupCount() - 1, 0)); });
    // The drop-down button sits at the right end of the overflow strip.
    FOverflowButton = new QToolButton(FOverflow);
    FOverflowButton->setObjectName(QStringLiteral("NavBarOverflowButton"));
    FOverflowButton->setArrowType(Qt::DownArrow);
    FOverflowButton->setAutoRaise(true);
    FOverflowButton->setPopupMode(QToolButton::InstantPopup);
    FOverflowButton->setMenu(FOverflowMenu);
    FOverflowButton->setStyleSheet(
        QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    FOverflowLayout->addWidget(FOverflowButton);
    ApplyLanguage();
}

int TNavBar::AddGroup(const QString& objectName, const QString& caption, const QIcon& smallIcon,
                      QWidget* control) {
    const int index = FGroups.size();
    TGroup group;
    group.Caption = caption;
    group.Icon = smallIcon;
    group.Control = control ? control : new QWidget;
    group.Control->setProperty("navBarGroup", objectName);
    FPanels->addWidget(group.Control);

    group.Button = new TNavBarGroupButton(this, false);
    group.Button->setObjectName(objectName);
    group.Button->setText(caption);
    group.Button->setIcon(smallIcon);
    FButtons->addWidget(group.Button);
    group.OverflowButton = new TNavBarGroupButton(FOverflow, true);
    group.OverflowButton->setObjectName(objectName + QStringLiteral("Overflow"));
    group.OverflowButton->setIcon(smallIcon);
    group.OverflowButton->setToolTip(caption);
    group.OverflowButton->setAccessibleName(caption);
    FOverflowLayout->addWidget(group.OverflowButton);
    for (TNavBarGroupButton* button : {group.Button, group.OverflowButton}) {
        connect(button, &QAbstractButton::clicked, this, [this, index] {
            SetActiveGroupIndex(index);
            // A click on the active group keeps it checked.
            FGroups[index].Button->setChecked(true);
            FGroups[index].OverflowButton->setChecked(true);
        });
    }
    FGroups.append(group);
    UpdateColors();
    UpdateLayoutOfGroups();
    if (FActiveGroupIndex < 0)
        SetActiveGroupIndex(0);
    return index;
}

QString TNavBar::GroupCaption(int index) const {
    return index >= 0 && index < FGroups.size() ? FGroups[index].Caption : QString();
}

void TNavBar::SetGroupCaption(int index, const QString& caption) {
    if (index < 0 || index >= FGroups.size())
        return;
    FGroups[index].Caption = caption;
    FGroups[index].Button->setText(caption);
    FGroups[index].OverflowButton->setToolTip(caption);
    FGroups[index].OverflowButton->setAccessibleName(caption);
    if (index == FActiveGroupIndex) {
        FHeader->Caption = caption;
        FHeader->update();
    }
}

QWidget* TNavBar::GroupControl(int index) const {
    return index >= 0 && index < FGroups.size() ? FGroups[index].Control : nullptr;
}

int TNavBar::GroupIndexOf(const QString& objectName) const {
    for (int i = 0; i < FGroups.size(); ++i)
        if (FGroups[i].Button->objectName() == objectName)
            return i;
    return -1;
}

void TNavBar::SetActiveGroupIndex(int index) {
    if (index < 0 || index >= FGroups.size() || index == FActiveGroupIndex)
        return;
    FActiveGroupIndex = index;
    FPanels->setCurrentIndex(index);
    for (int i = 0; i < FGroups.size(); ++i) {
        FGroups[i].Button->setChecked(i == index);
        FGroups[i].OverflowButton->setChecked(i == index);
    }
    FHeader->Caption = FGroups[index].Caption;
    FHeader->update();
    Q_EMIT ActiveGroupChanged(index);
}

void TNavBar::SetMaxVisibleGroups(int count) {
    FMaxVisibleGroups = count < 0 ? -1 : count;
    UpdateLayoutOfGroups();
}

void TNavBar::ApplyLanguage() {
    FMoreButtons->setText(Translate(QStringLiteral("Show &More Buttons")));
    FFewerButtons->setText(Translate(QStringLiteral("Show &Fewer Buttons")));
    // The arrow button shows no caption: it is read by what its menu does.
    FOverflowButton->setAccessibleName(Translate(QStringLiteral("Configure Buttons")));
}

int TNavBar::VisibleGroupCount() const {
    return FMaxVisibleGroups < 0 ? GroupCount() : qMin(FMaxVisibleGroups, GroupCount());
}

bool TNavBar::IsGroupButtonVisible(int index) const {
    return FMaxVisibleGroups < 0 || index < FMaxVisibleGroups;
}

void TNavBar::UpdateLayoutOfGroups() {
    for (int i = 0; i < FGroups.size(); ++i) {
        const bool full = IsGroupButtonVisible(i);
        FGroups[i].Button->setVisible(full);
        FGroups[i].OverflowButton->setVisible(!full);
    }
    FMoreButtons->setEnabled(VisibleGroupCount() < GroupCount());
    FFewerButtons->setEnabled(VisibleGroupCount() > 0);
}

void TNavBar::SetColorSchemeName(const QString& name) {
    FColorSchemeName = ColorScheme::CanonicalName(name);
    const ColorScheme::TSchemeColors colors = ColorScheme::ColorsOf(FColorSchemeName);
    FFirst = colors.First;
    FSecond = colors.Second;
    UpdateColors();
}

void TNavBar::UpdateColors() {
    for (TNavBarStrip* strip : {FHeader, FOverflow}) {
        strip->Top = FSecond;
        strip->Bottom = FFirst;
        strip->Line = FFirst.darker(130);
        strip->update();
    }
    for (TGroup& group : FGroups) {
        for (TNavBarGroupButton* button : {group.Button, group.OverflowButton}) {
            button->First = FFirst;
            button->Second = FSecond;
            button->update();
        }
    }
}

void CreateMainNavBarGroups(TNavBar* navBar, QWidget* onlineControl, QWidget* networkControl) {
    navBar->AddGroup(QStringLiteral("nbGroupOnline"), Translate(QStringLiteral("Online User List")),
                     AppImages()->Icon(QStringLiteral("U_MAINGROUP_ONLINEUSER")), onlineControl);
    navBar->AddGroup(QStringLiteral("nbGroupNetwork"),
                     Translate(QStringLiteral("Network Neighborhood")),
                     AppImages()->Icon(QStringLiteral("U_MAINGROUP_NETWORK")), networkControl);
}
