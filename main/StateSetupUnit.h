#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// "Setup Online State": the auto-reply text and switches of the Busy and Away states, and the
// button that switches to the chosen one. Check boxes write their setting at once; every
// close stores the memo as the selected state's auto-reply text.
class TStateSetupForm : public QDialog {
    Q_OBJECT
public:
    // The property holding a control's what's-this help context number.
    static constexpr const char* HelpContextProperty =
        "HelpContext"; // WhatsThisHelp::ContextProperty
    static constexpr int MaxContentLength = 255;

    explicit TStateSetupForm(QWidget* parent = nullptr);

    // 0 Busy, 1 Away: selects the state and loads its values.
    void SelectState(int index);
    int SelectedStateIndex() const;

    QComboBox* cbState;
    QLabel* lblState;
    QLabel* lblDescription;
    QPlainTextEdit* mmDescription;
    QGroupBox* gbProperties;
    QCheckBox* cbAutoReply;
    QCheckBox* cbDialog;
    QPushButton* btnSwitch;
    QPushButton* btnClose;

    void done(int result) override;

private:
    void ApplyLanguage();
    void LoadState(int index);
    void LimitContent();
};
