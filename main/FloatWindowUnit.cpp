#include "main/FloatWindowUnit.h"

#include "env/AppImagesUnit.h"
#include "env/ColorSchemeUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUnit.h"
#include "messaging/NewMsgUnit.h"
#include "platform/GlobalInstance.h"
#include "platform/IniFile.h"
#include "session/OnlineListUnit.h"
#include "session/PeerSessionUnit.h"
#include "transfer/FileUnit.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QUrl>
#include <QWindow>

#include <limits>

namespace {

QRect ScreenRect() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 800, 600);
}

// How far `point` is from `area` (0 inside it), as the larger of the two axes' distances.
int DistanceTo(const QRect& area, const QPoint& point) {
    const int dx = qMax(0, qMax(area.left() - point.x(), point.x() - area.right()));
    const int dy = qMax(0, qMax(area.top() - point.y(), point.y() - area.bottom()));
    return qMax(dx, dy);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TFloatWindow

TFloatWindow::TFloatWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus),
      FBorderColor(ColorScheme::FromBgr(StartBorderColor)),
      FFirstColor(ColorScheme::FromBgr(StartFirstColor)),
      FSecondColor(ColorScheme::FromBgr(StartSecondColor)) {
    setObjectName(QStringLiteral("FloatWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setAcceptDrops(true);
    setBackgroundRole(QPalette::Button);
}

TFloatWindow::~TFloatWindow() = default;

QRect TFloatWindow::CalcRect(int maxWidth, const QString& text) const {
    const QRect measured =
        fontMetrics().boundingRect(QRect(0, 0, maxWidth, 0), Qt::AlignLeft | Qt::AlignTop, text);
    return QRect(0, 0, measured.width() + 32, measured.height() + 9);
}

void TFloatWindow::SetNode(TOnlineListModel* model, const QModelIndex& node) {
    FModel = model;
    FNode = node;
    if (const TUserNodeData* record = model ? model->NodeData(node) : nullptr)
        FPositionKey = record->User.ComputerName + record->User.IPAddress;
}

void TFloatWindow::SetText(const QString& text) {
    FText = text;
    setAccessibleName(text);
    if (!FPlacing) {
        const QSize size = fontMetrics().size(Qt::TextSingleLine, text);
        resize(size.width() + 25, size.height() + 4);
    }
    update();
}

QPoint TFloatWindow::ClampToDesktop(const QRect& wanted, const QRect& desktop) {
    QPoint at = wanted.topLeft();
    if (at.y() + wanted.height() > desktop.bottom() + 1)
        at.setY(desktop.bottom() + 1 - wanted.height());
    if (at.x() + wanted.width() > desktop.right() + 1)
        at.setX(desktop.right() + 1 - wanted.width());
    if (at.x() < desktop.left())
        at.setX(desktop.left());
    if (at.y() < desktop.top())
        at.setY(desktop.top());
    return at;
}

QRect TFloatWindow::AreaHolding(const QRect& bounds, const QList<QRect>& areas) {
    QRect holding = areas.value(0);
    qint64 shown = 0;
    for (const QRect& area : areas) {
        const QRect overlap = area.intersected(bounds);
        const qint64 size = qint64(overlap.width()) * overlap.height();
        if (size > shown) {
            shown = size;
            holding = area;
        }
    }
    if (shown > 0)
        return holding;
    int nearest = std::numeric_limits<int>::max();
    for (const QRect& area : areas)
        if (const int distance = DistanceTo(area, bounds.center()); distance < nearest) {
            nearest = distance;
            holding = area;
        }
    return holding;
}

QPoint TFloatWindow::KeptOnScreen(const QRect& wanted, const QList<QRect>& areas) {
    return ClampToDesktop(wanted, AreaHolding(wanted, areas));
}

QList<QRect> TFloatWindow::ScreenAreas() {
    QList<QRect> areas;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        areas.append(primary->availableGeometry());
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen != primary)
            areas.append(screen->availableGeometry());
    if (areas.isEmpty())
        areas.append(ScreenRect());
    return areas;
}

void TFloatWindow::PlaceAndShow(QRect rect, const QString& text) {
    FPlacing = true;
    if (const TUserNodeData* record = FModel ? FModel->NodeData(FNode) : nullptr) {
        FPositionKey = record->User.ComputerName + record->User.IPAddress;
        const int index =
            FImages ? FImages->IndexOf(TOnlineListModel::StateImageName(record->User.OnlineState))
                    : -1;
        if (index != FImageIndex) {
            FImageIndex = index;
            setWindowIcon(FImages ? FImages->Icon(index) : QIcon());
        }
    }
    SetText(text);
    rect.setHeight(rect.height() + 4);
    rect.moveTopLeft(KeptOnScreen(rect, ScreenAreas()));
    setGeometry(rect);
    FPlacing = false;
    show();
    update();
}

void TFloatWindow::SavePosition() {
    if (FPositionKey.isEmpty())
        return;
    TOnlineFloatWindow::WritePosition(FPositionKey, pos());
}

bool TFloatWindow::Finish() {
    if (FFinished)
        return false;
    FFinished = true;
    SavePosition();
    if (FModel && FNode.isValid()) {
        const TUserNodeData* record = FModel->NodeData(FNode);
        if (record && record->FloatWindow == this)
            FModel->SetFloatWindow(FNode, nullptr);
    }
    return true;
}

void TFloatWindow::Close() {
    if (!Finish())
        return;
    hide();
    deleteLater();
}

void TFloatWindow::closeEvent(QCloseEvent* event) {
    const bool first = Finish();
    event->accept();
    if (first)
        deleteLater();
}

void TFloatWindow::SetColors(const QColor& border, const QColor& first, const QColor& second) {
    FBorderColor = border;
    FFirstColor = first;
    FSecondColor = second;
    update();
}

void TFloatWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, FFirstColor);
    gradient.setColorAt(1, FSecondColor);
    painter.fillRect(rect(), gradient);
    painter.setPen(FBorderColor);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));

    QRect content = rect();
    content.setLeft(7);
    if (FImages) {
        const QIcon icon = FImages->Icon(FImageIndex);
        if (!icon.isNull())
            icon.paint(&painter, QRect(7, (height() - 16) / 2, 16, 16));
        content.setLeft(content.left() + 16 + 3);
    }
    painter.setPen(palette().color(QPalette::ButtonText));
    int flags = Qt::AlignVCenter | Qt::TextSingleLine;
    flags |= layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    painter.drawText(content, flags, FText);
}

void TFloatWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        FDragOffset = event->globalPosition().toPoint() - pos();
        FDragging = false;
    }
    event->accept();
}

void TFloatWindow::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || !rect().contains(event->position().toPoint()))
        return;
    // The system moves the window along with the pointer where it can; else it follows here.
    if (!FDragging && windowHandle() && windowHandle()->startSystemMove()) {
        FDragging = true;
        return;
    }
    FDragging = true;
    move(event->globalPosition().toPoint() - FDragOffset);
}

void TFloatWindow::mouseReleaseEvent(QMouseEvent* event) {
    FDragging = false;
    if (event->button() != Qt::RightButton || !rect().contains(event->position().toPoint()))
        return;
    if (FOnRightClick)
        FOnRightClick(this, FNode);
    if (FPopupMenu)
        FPopupMenu->popup(event->globalPosition().toPoint());
}

void TFloatWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && FOnDblClick)
        FOnDblClick(this, FNode);
}

QStringList TFloatWindow::DroppedPaths(const QMimeData* mime) {
    QStringList paths;
    if (!mime)
        return paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}

void TFloatWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TFloatWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (!DroppedPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TFloatWindow::dropEvent(QDropEvent* event) {
    const QStringList paths = DroppedPaths(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    if (FOnDropFiles)
        FOnDropFiles(paths.join(QStringLiteral("\r\n")), FNode);
}

void TFloatWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (FLimiting || !isVisible())
        return;
    // Never over a panel that stays on top, never off the screen that holds the window.
    const QPoint limited = KeptOnScreen(geometry(), ScreenAreas());
    if (limited != pos()) {
        FLimiting = true;
        move(limited);
        FLimiting = false;
    }
}

// ---------------------------------------------------------------------------------------------
// TOnlineFloatWindow

const QString TOnlineFloatWindow::FileTitle = QStringLiteral("FloatInfo.ini");
const QString TOnlineFloatWindow::LeftSection = QStringLiteral("FloatWindowLeft");
const QString TOnlineFloatWindow::TopSection = QStringLiteral("FloatWindowTop");

TOnlineFloatWindow::TOnlineFloatWindow() = default;

TOnlineFloatWindow::~TOnlineFloatWindow() {
    for (const QPointer<TFloatWindow>& window : std::as_const(FWindows))
        delete window.data();
    delete FMenu.data();
}

void TOnlineFloatWindow::Attach(QWidget* mainWindow, TPeerSession* session) {
    for (const QMetaObject::Connection& connection : std::as_const(FConnections))
        disconnect(connection);
    FConnections.clear();
    FMainWindow = mainWindow;
    FSession = session;
    delete FMenu.data();
    FMenu = new QMenu(mainWindow);
    FMenu->setObjectName(QStringLiteral("pmFloatWindow"));
    const struct {
        const char* Name;
        int Tag;
    } items[] = {{"miFloatSendMessage", mtSendMessage},
                 {"miFloatSendFiles", mtSendFiles},
                 {nullptr, 2},
                 {"miFloatClose", mtClose}};
    for (const auto& item : items) {
        if (!item.Name) {
            FMenu->addSeparator();
            continue;
        }
        QAction* action = FMenu->addAction(QString());
        action->setObjectName(QLatin1String(item.Name));
        action->setData(item.Tag);
        connect(action, &QAction::triggered, this, [this, tag = item.Tag] { MenuClick(tag); });
    }
    ApplyLanguage();
    if (!session)
        return;
    TOnlineListModel* model = &session->OnlineList();
    FConnections.append(
        connect(model, &TOnlineListModel::UpdateFloatWindow, this,
                [this](QObject*, const QModelIndex& node) { UpdateFloatWindow(node); }));
    FConnections.append(
        connect(model, &TOnlineListModel::CloseFloatWindow, this, [](QObject* window) {
            if (auto* floating = qobject_cast<TFloatWindow*>(window))
                floating->Close();
        }));
}

void TOnlineFloatWindow::ApplyLanguage() {
    if (!FMenu)
        return;
    const struct {
        const char* Name;
        QString Text;
    } texts[] = {
        {"miFloatSendMessage", Translate(QStringLiteral("Send Message..."))},
        {"miFloatSendFiles", Translate(QStringLiteral("Send File(s)..."))},
        {"miFloatClose", Translate(QStringLiteral("Close Floating Window"))},
    };
    for (const auto& entry : texts)
        if (auto* action = FMenu->findChild<QAction*>(QLatin1String(entry.Name)))
            action->setText(entry.Text);
    FMenu->setAccessibleName(Translate(QStringLiteral("Floating Window")));
}

TOnlineListModel* TOnlineFloatWindow::Model() const {
    return FSession ? &FSession->OnlineList() : nullptr;
}

QList<TFloatWindow*> TOnlineFloatWindow::Windows() const {
    QList<TFloatWindow*> windows;
    for (const QPointer<TFloatWindow>& window : FWindows)
        if (window && window->isVisible())
            windows.append(window.data());
    return windows;
}

TFloatWindow* TOnlineFloatWindow::WindowOf(const QModelIndex& node) const {
    const TOnlineListModel* model = Model();
    const TUserNodeData* data = model ? model->NodeData(node) : nullptr;
    if (!data || data->IsGroup)
        return nullptr;
    return qobject_cast<TFloatWindow*>(data->FloatWindow.data());
}

void TOnlineFloatWindow::ShowFloatWindow(const QModelIndex& node) {
    TOnlineListModel* model = Model();
    const TUserNodeData* data = model ? model->NodeData(node) : nullptr;
    if (!data || data->IsGroup || data->FloatWindow)
        return;
    auto* window = new TFloatWindow();
    window->SetNode(model, node);
    window->SetImages(AppImages());
    if (FMainWindow)
        window->setFont(FMainWindow->font());
    window->SetOnDblClick(
        [this](TFloatWindow* from, const QModelIndex& at) { OpenMessageFor(from, at); });
    window->SetOnRightClick(
        [this](TFloatWindow* from, const QModelIndex& at) { RememberMenuNode(from, at); });
    window->SetOnDropFiles(
        [this](const QString& files, const QModelIndex& at) { SendDroppedFiles(files, at); });
    window->SetPopupMenu(FMenu);
    FWindows.removeAll(nullptr);
    FWindows.append(window);

    const QString text =
        Utilities()->FormatUserName(true, data->User.Nickname, data->User.ComputerName);
    QRect rect = window->CalcRect(ScreenRect().width(), text);
    rect.moveTopLeft(ReadPosition(data->User.ComputerName + data->User.IPAddress));
    window->PlaceAndShow(rect, text);
    model->SetFloatWindow(node, window);
}

void TOnlineFloatWindow::CloseFloatWindow(const QModelIndex& node) {
    if (TFloatWindow* window = WindowOf(node))
        window->Close();
}

void TOnlineFloatWindow::UpdateFloatWindow(const QModelIndex& node) {
    TFloatWindow* window = WindowOf(node);
    if (!window)
        return;
    const TUserNodeData* data = Model()->NodeData(node);
    const QString text =
        Utilities()->FormatUserName(true, data->User.Nickname, data->User.ComputerName);
    QRect rect = window->CalcRect(ScreenRect().width(), text);
    rect.moveTopLeft(window->pos());
    window->PlaceAndShow(rect, text);
    window->update();
}

void TOnlineFloatWindow::SetFloatWindowColors(const QString& scheme, const QColor& first,
                                              TFloatWindow* window, const QColor& second) {
    if (!window)
        return;
    const quint32 border = scheme.compare(QStringLiteral("Blue"), Qt::CaseInsensitive) == 0
                               ? TFloatWindow::StartBorderColor
                               : 0xA0A0A0;
    window->SetColors(ColorScheme::FromBgr(border), first, second);
}

TRecipients TOnlineFloatWindow::RecipientsOf(const QModelIndex& node) const {
    TRecipients recipients;
    if (const TOnlineListModel* model = Model())
        model->GetSelectedRecipient(node, recipients);
    return recipients;
}

void TOnlineFloatWindow::MenuClick(int tag) {
    const TRecipients recipients = RecipientsOf(FMenuNode);
    switch (tag) {
    case mtSendMessage:
        if (!recipients.empty())
            TNewMsgForm::ShowMessageForm(FSession, true, false, true, recipients);
        break;
    case mtSendFiles:
        if (!recipients.empty())
            TFileForm::ShowFileForm(FSession, true, false, true, recipients);
        break;
    case mtClose:
        CloseFloatWindow(FMenuNode);
        break;
    default:
        break;
    }
}

void TOnlineFloatWindow::RememberMenuNode(TFloatWindow*, const QModelIndex& node) {
    FMenuNode = node;
}

void TOnlineFloatWindow::OpenMessageFor(TFloatWindow*, const QModelIndex& node) {
    const TRecipients recipients = RecipientsOf(node);
    if (!recipients.empty())
        TNewMsgForm::ShowMessageForm(FSession, true, false, true, recipients);
}

void TOnlineFloatWindow::SendDroppedFiles(const QString& files, const QModelIndex& node) {
    const TRecipients recipients = RecipientsOf(node);
    if (recipients.empty())
        return;
    TFileForm::ShowFileForm(FSession, true, false, true, recipients, QString(),
                            files.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts));
}

QString TOnlineFloatWindow::FileName() {
    return Utilities()->GetUserDataPath() + FileTitle;
}

QPoint TOnlineFloatWindow::ReadPosition(const QString& key) {
    const QRect screen = ScreenRect();
    QPoint at(screen.width() / 2, screen.height() / 2);
    try {
        const TIniFile ini(FileName());
        at.setX(ini.ReadInteger(LeftSection, IniKeyOf(key), at.x()));
        at.setY(ini.ReadInteger(TopSection, IniKeyOf(key), at.y()));
    } catch (const std::exception&) {
        // An unreadable file: the centre of the screen.
    }
    return at;
}

void TOnlineFloatWindow::WritePosition(const QString& key, const QPoint& position) {
    try {
        // The key comes from a peer's computer name: it must stay one key line.
        TIniFile ini(FileName());
        ini.WriteInteger(LeftSection, IniKeyOf(key), position.x());
        ini.WriteInteger(TopSection, IniKeyOf(key), position.y());
    } catch (const std::exception&) {
        // The position is only a convenience: nothing is reported.
    }
}

namespace {

TGlobalInstance<TOnlineFloatWindow> onlineFloatWindowInstance;

} // namespace

TOnlineFloatWindow* OnlineFloatWindow() {
    return onlineFloatWindowInstance.Get([] { return std::make_unique<TOnlineFloatWindow>(); });
}

void ReleaseOnlineFloatWindow() {
    onlineFloatWindowInstance.Release();
}
