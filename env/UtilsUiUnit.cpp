#include "env/UtilsUiUnit.h"

#include "env/AccessibleWindowUnit.h"
#include "env/UILangUnit.h"
#include "platform/WindowClassRegistry.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRubberBand>
#include <QScreen>
#include <QVBoxLayout>

int TDialogMessageBoxPresenter::Show(QObject* owner, bool trayFlag, int kind,
                                     const QString& caption, const QString& text) {
    QWidget* parent = qobject_cast<QWidget*>(owner);
    QMessageBox box(parent);
    box.setWindowTitle(caption);
    box.setText(text);
    switch (kind) {
    case mbQuestion:
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.button(QMessageBox::Yes)->setText(Translate(QStringLiteral("&Yes")));
        box.button(QMessageBox::No)->setText(Translate(QStringLiteral("&No")));
        break;
    case mbError:
        box.setIcon(QMessageBox::Critical);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case mbInformation:
        box.setIcon(QMessageBox::Information);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    if (QAbstractButton* ok = box.button(QMessageBox::Ok))
        ok->setText(Translate(QStringLiteral("OK")));
    // The tray icon ignores the mouse while a box opened from it is up.
    if (trayFlag)
        box.setProperty("brevioTrayBox", true);
    const int answer = box.exec();
    if (answer == QMessageBox::Yes)
        return mrYes;
    if (answer == QMessageBox::No)
        return mrNo;
    return mrOk;
}

namespace {

// Plays through the player of the sound library beside the program, loaded at the first sound.
// Without the library, sounds are silently skipped as any other sound failure is.
class TDeferredSoundPlayer : public IEventSoundPlayer {
public:
    void Play(const QString& fileName) override {
        if (!FLoaded) {
            FLoaded = true;
            QLibrary library(QCoreApplication::applicationDirPath() +
                             QStringLiteral("/libbrevio_sound"));
            using TFactory = IEventSoundPlayer* (*)();
            if (const auto create =
                    reinterpret_cast<TFactory>(library.resolve("BrevioCreateEventSoundPlayer")))
                FPlayer.reset(create());
        }
        if (FPlayer)
            FPlayer->Play(fileName);
    }

private:
    bool FLoaded = false;
    std::unique_ptr<IEventSoundPlayer> FPlayer;
};

} // namespace

namespace UtilsUi {

void InstallWindowServices() {
    AccessibleWindows::Install();
    TUtilities::SetMessageBoxPresenter(std::make_unique<TDialogMessageBoxPresenter>());
    TUtilities::SetEventSoundPlayer(std::make_unique<TDeferredSoundPlayer>());
}

namespace {

QWidget* MainWindowOf(QWidget* parent) {
    if (parent)
        return parent->window();
    return QApplication::activeWindow();
}

} // namespace

bool InputText(QWidget* parent, const QString& caption, const QString& prompt, QString& text) {
    QWidget* owner = MainWindowOf(parent);
    QDialog dialog(owner);
    dialog.setWindowTitle(caption);
    dialog.setObjectName(QStringLiteral("InputTextDialog"));
    if (owner)
        dialog.setFont(owner->font());

    // Sizes in dialog units: a quarter of the average letter width across, an eighth of the
    // font height down.
    const QFontMetrics metrics(dialog.font());
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const double unitX = metrics.horizontalAdvance(letters) / 52.0 / 4.0;
    const double unitY = metrics.height() / 8.0;
    auto dx = [unitX](int units) { return qRound(units * unitX); };
    auto dy = [unitY](int units) { return qRound(units * unitY); };

    auto* label = new QLabel(prompt, &dialog);
    label->setWordWrap(true);
    label->setFixedWidth(dx(164));
    auto* edit = new QLineEdit(text, &dialog);
    edit->setObjectName(QStringLiteral("InputTextEdit"));
    edit->setMaxLength(20);
    edit->setFixedWidth(dx(164));
    edit->selectAll();
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* ok =
        buttons->addButton(Translate(QStringLiteral("OK")), QDialogButtonBox::AcceptRole);
    QPushButton* cancel =
        buttons->addButton(Translate(QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    ok->setFixedSize(dx(50), dy(14));
    cancel->setFixedSize(dx(50), dy(14));
    buttons->setCenterButtons(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(dx(8), dy(8), dx(8), 13);
    layout->setSpacing(5);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    dialog.setFixedWidth(dx(180));
    dialog.adjustSize();
    if (owner)
        dialog.move(owner->geometry().center() - dialog.rect().center());
    edit->setFocus();

    if (dialog.exec() != QDialog::Accepted)
        return false;
    text = edit->text();
    return true;
}

bool ForceForegroundWindow(QWidget* window) {
    if (!window)
        return false;
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
    return window->isVisible();
}

void RegisterWindowClass(QWidget* window, const QString& className) {
    QPointer<QWidget> guarded(window);
    WindowClassRegistry::Register(className, window, [guarded] {
        if (guarded)
            ForceForegroundWindow(guarded);
    });
}

int TaskbarEdgeOfRect(const QRect& rect) {
    if (rect.topLeft() == QPoint(0, 0))
        return rect.height() > rect.width() ? teLeft : teTop;
    return rect.left() < rect.top() ? teBottom : teRight;
}

TTaskbarInfo GetTaskbarInfo(QWidget* window) {
    TTaskbarInfo info;
    QScreen* screen =
        window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return info;
    const QRect full = screen->geometry();
    const QRect available = screen->availableGeometry();
    if (available.top() > full.top())
        info.Rect = QRect(full.left(), full.top(), full.width(), available.top() - full.top());
    else if (available.left() > full.left())
        info.Rect = QRect(full.left(), full.top(), available.left() - full.left(), full.height());
    else if (available.right() < full.right())
        info.Rect = QRect(available.right() + 1, full.top(), full.right() - available.right(),
                          full.height());
    else if (available.bottom() < full.bottom())
        info.Rect = QRect(full.left(), available.bottom() + 1, full.width(),
                          full.bottom() - available.bottom());
    if (info.Rect.isEmpty()) {
        // No reserved panel: treat the bottom edge of the screen as the tray's place.
        info.Rect = QRect(full.left(), full.bottom() + 1, full.width(), 0);
        info.Edge = teBottom;
        info.AlwaysOnTop = false;
        return info;
    }
    info.Edge = TaskbarEdgeOfRect(info.Rect.translated(-full.topLeft()));
    return info;
}

void AnimateTrayWindow(QWidget* window, bool restoring) {
    if (!window || !window->isWindow())
        return;
    const TTaskbarInfo taskbar = GetTaskbarInfo(window);
    // The tray sits at the far end of the panel; the frame shrinks to a small box there,
    // moved off the panel by its thickness towards the inside of the screen.
    QRect tray(taskbar.Rect.bottomRight() - QPoint(24, 24), QSize(24, 24));
    const int thickness = taskbar.Edge == teLeft || taskbar.Edge == teRight ? taskbar.Rect.width()
                                                                            : taskbar.Rect.height();
    switch (taskbar.Edge) {
    case teLeft:
        tray.translate(thickness, 0);
        break;
    case teTop:
        tray.translate(0, thickness);
        break;
    case teRight:
        tray.translate(-thickness, 0);
        break;
    default:
        tray.translate(0, -thickness);
        break;
    }
    const QRect windowRect = window->frameGeometry();
    auto* band = new QRubberBand(QRubberBand::Rectangle);
    band->setGeometry(restoring ? tray : windowRect);
    band->show();
    auto* animation = new QPropertyAnimation(band, "geometry", band);
    animation->setDuration(200);
    animation->setStartValue(restoring ? tray : windowRect);
    animation->setEndValue(restoring ? windowRect : tray);
    QObject::connect(animation, &QPropertyAnimation::finished, band, &QObject::deleteLater);
    animation->start();
}

} // namespace UtilsUi
