#pragma once

#include <QMainWindow>

class QAction;
class QActionGroup;
class QMenu;

// The program's main window: the hub that the rest of the program posts its messages to.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    static const QString WindowClassName;

    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The captions of every control, in the interface language.
    void ApplyLanguage();
    // "%s - %s": application title and nickname.
    void UpdateTitle();
    void BuildLanguageMenu();
    void ChangeInterfaceLanguageExecute(const QString& displayName);

    QMenu* LanguagesMenu() const { return FLanguagesMenu; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void CreateMenus();
    void ApplyWindowSettings();
    void SaveWindowSettings();

    QMenu* FFileMenu = nullptr;
    QMenu* FViewMenu = nullptr;
    QMenu* FLanguagesMenu = nullptr;
    QAction* FExitAction = nullptr;
    QActionGroup* FLanguageGroup = nullptr;
};
