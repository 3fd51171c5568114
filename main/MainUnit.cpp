#include "main/MainUnit.h"

#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUiUnit.h"
#include "env/UtilsUnit.h"
#include "platform/HandleRegistry.h"
#include "platform/TextFormat.h"
#include "platform/WindowMessages.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>

const QString TMainForm::WindowClassName = QStringLiteral("Brevio Window Class");

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MainForm"));
    HandleRegistry::Register(this, HandleRegistry::hkMainWindow);
    UtilsUi::RegisterWindowClass(this, WindowClassName);
    SetMainWindowTarget(this);
    FormCreate();
}

TMainForm::~TMainForm() {
    if (MainWindowTarget() == this)
        SetMainWindowTarget(nullptr);
}

void TMainForm::FormCreate() {
    CreateMenus();
    ApplyLanguage();
    ApplyWindowSettings();
    BuildLanguageMenu();
}

void TMainForm::CreateMenus() {
    FFileMenu = menuBar()->addMenu(QString());
    FExitAction = FFileMenu->addAction(QString(), this, &QWidget::close);
    FExitAction->setObjectName(QStringLiteral("miMainExit"));
    FViewMenu = menuBar()->addMenu(QString());
    FLanguagesMenu = FViewMenu->addMenu(QString());
    FLanguagesMenu->setObjectName(QStringLiteral("miLanguages"));
}

void TMainForm::ApplyLanguage() {
    FFileMenu->setTitle(Translate(QStringLiteral("&File")));
    FExitAction->setText(Translate(QStringLiteral("E&xit")));
    FViewMenu->setTitle(Translate(QStringLiteral("&View")));
    FLanguagesMenu->setTitle(Translate(QStringLiteral("&Languages")));
}

void TMainForm::UpdateTitle() {
    setWindowTitle(Fmt(QStringLiteral("%s - %s"), TUtilities::ApplicationTitle,
                       ApplicationParams()->Str(spNickname)));
}

void TMainForm::ApplyWindowSettings() {
    const TApplicationParams* params = ApplicationParams();
    setGeometry(params->Int(ipMainFormLeft), params->Int(ipMainFormTop),
                params->Int(ipMainFormWidth), params->Int(ipMainFormHeight));
    if (params->Bool(bpMainWindowAlwaysOnTop))
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (params->Bool(bpMainFormMaximized))
        setWindowState(windowState() | Qt::WindowMaximized);
    UpdateTitle();
}

void TMainForm::SaveWindowSettings() {
    TApplicationParams* params = ApplicationParams();
    const bool maximized = isMaximized();
    // Never the maximised size: the bounds the window had before it was maximised.
    const QRect bounds = maximized ? normalGeometry() : geometry();
    params->Int(ipMainFormLeft) = bounds.left();
    params->Int(ipMainFormTop) = bounds.top();
    params->Int(ipMainFormWidth) = bounds.width();
    params->Int(ipMainFormHeight) = bounds.height();
    params->Bool(bpMainFormMaximized) = maximized;
    try {
        params->SaveWindowParams();
    } catch (const std::exception& error) {
        Utilities()->ShowMessageBox(this, false, mbError, TUtilities::ErrorText(error));
    }
}

void TMainForm::BuildLanguageMenu() {
    FLanguagesMenu->clear();
    delete FLanguageGroup;
    FLanguageGroup = new QActionGroup(this);
    FLanguageGroup->setExclusive(true);
    const QString inUse = ApplicationParams()->Str(spUserInterfaceLanguageInUse);
    for (const TLanguageEntry& language : UserInterfaceLang()->Languages()) {
        // The display name exactly: "&" in a name is a letter, not an accelerator.
        QString caption = language.DisplayName;
        caption.replace(QLatin1Char('&'), QLatin1String("&&"));
        QAction* item = FLanguagesMenu->addAction(caption);
        item->setCheckable(true);
        item->setChecked(language.DisplayName == inUse);
        item->setData(language.DisplayName);
        FLanguageGroup->addAction(item);
        connect(item, &QAction::triggered, this,
                [this, name = language.DisplayName] { ChangeInterfaceLanguageExecute(name); });
    }
}

void TMainForm::ChangeInterfaceLanguageExecute(const QString& displayName) {
    bool changed = false;
    try {
        changed = UserInterfaceLang()->SetLanguage(displayName);
    } catch (const std::exception& error) {
        Utilities()->ShowMessageBox(this, false, mbError, TUtilities::ErrorText(error));
    }
    if (changed)
        ApplyLanguage();
    const QString inUse = ApplicationParams()->Str(spUserInterfaceLanguageInUse);
    for (QAction* item : FLanguageGroup->actions())
        item->setChecked(item->data().toString() == inUse);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    SaveWindowSettings();
    event->accept();
}
