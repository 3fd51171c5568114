#include "main/StateSetupUnit.h"

#include "main/HelpUnit.h"

#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

struct TStateSettings {
    TStringParams Content;
    TBooleanParams AutoReply;
    TBooleanParams AutoSwitch;
};

TStateSettings SettingsOf(int index) {
    if (index == 1)
        return {spState_Away_AutoReplyContent, bpState_Away_AutoReply, bpState_Away_AutoSwitch};
    return {spState_Busy_AutoReplyContent, bpState_Busy_AutoReply, bpState_Busy_AutoSwitch};
}

} // namespace

TStateSetupForm::TStateSetupForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("StateSetupForm"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint);
    if (parent)
        setFont(parent->window()->font());

    lblState = new QLabel(this);
    cbState = new QComboBox(this);
    cbState->setObjectName(QStringLiteral("cbState"));
    cbState->addItem(QString());
    cbState->addItem(QString());
    lblState->setBuddy(cbState);
    lblDescription = new QLabel(this);
    mmDescription = new QPlainTextEdit(this);
    mmDescription->setObjectName(QStringLiteral("mmDescription"));
    mmDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmDescription->setTabChangesFocus(true);
    lblDescription->setBuddy(mmDescription);
    gbProperties = new QGroupBox(this);
    gbProperties->setObjectName(QStringLiteral("gbProperties"));
    cbAutoReply = new QCheckBox(gbProperties);
    cbAutoReply->setObjectName(QStringLiteral("cbAutoReply"));
    cbDialog = new QCheckBox(gbProperties);
    cbDialog->setObjectName(QStringLiteral("cbDialog"));
    btnSwitch = new QPushButton(this);
    btnSwitch->setObjectName(QStringLiteral("btnSwitch"));
    btnSwitch->setDefault(true);
    btnClose = new QPushButton(this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setAutoDefault(false);

    cbState->setProperty(HelpContextProperty, 10001);
    mmDescription->setProperty(HelpContextProperty, 10002);
    cbAutoReply->setProperty(HelpContextProperty, 10003);
    cbDialog->setProperty(HelpContextProperty, 10004);
    btnSwitch->setProperty(HelpContextProperty, 10005);
    btnClose->setProperty(HelpContextProperty, 10006);
    WhatsThisHelp::Apply(this);

    auto* properties = new QVBoxLayout(gbProperties);
    properties->addWidget(cbAutoReply);
    properties->addWidget(cbDialog);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnSwitch);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);
    layout->addWidget(lblState);
    layout->addWidget(cbState);
    layout->addSpacing(4);
    layout->addWidget(lblDescription);
    layout->addWidget(mmDescription, 1);
    layout->addWidget(gbProperties);
    layout->addLayout(buttons);

    setTabOrder(btnSwitch, btnClose);
    setTabOrder(btnClose, cbState);
    setTabOrder(cbState, mmDescription);
    setTabOrder(mmDescription, cbAutoReply);
    setTabOrder(cbAutoReply, cbDialog);

    connect(btnSwitch, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(cbState, &QComboBox::currentIndexChanged, this, &TStateSetupForm::LoadState);
    connect(mmDescription, &QPlainTextEdit::textChanged, this, &TStateSetupForm::LimitContent);
    connect(cbAutoReply, &QCheckBox::clicked, this, [this](bool checked) {
        ApplicationParams()->Bool(SettingsOf(SelectedStateIndex()).AutoReply) = checked;
    });
    connect(cbDialog, &QCheckBox::clicked, this, [this](bool checked) {
        ApplicationParams()->Bool(SettingsOf(SelectedStateIndex()).AutoSwitch) = checked;
    });

    ApplyLanguage();
    LoadState(0);
    // The design size of the client area, larger only when the font needs it.
    resize(sizeHint().expandedTo(QSize(291, 267)));
    if (parent)
        move(parent->window()->geometry().center() - rect().center());
}

void TStateSetupForm::ApplyLanguage() {
    setWindowTitle(Translate(QStringLiteral("Setup Online State")));
    lblState->setText(Translate(QStringLiteral("&Select online state:")));
    cbState->setItemText(0, Translate(QStringLiteral("Busy")));
    cbState->setItemText(1, Translate(QStringLiteral("Away")));
    lblDescription->setText(Translate(QStringLiteral("Auto-reply &content(Max 255 Chars):")));
    gbProperties->setTitle(Translate(QStringLiteral("Properties")));
    cbAutoReply->setText(Translate(QStringLiteral("Auto &reply when at this state")));
    cbDialog->setText(Translate(QStringLiteral("Not show this &window again next time to switch")));
    btnSwitch->setText(Translate(QStringLiteral("Switch Now")));
    btnClose->setText(Translate(QStringLiteral("Close")));
}

void TStateSetupForm::SelectState(int index) {
    if (index < 0 || index > 1)
        index = 0;
    if (cbState->currentIndex() == index)
        LoadState(index);
    else
        cbState->setCurrentIndex(index); // loads through the change signal
}

int TStateSetupForm::SelectedStateIndex() const {
    return cbState->currentIndex() == 1 ? 1 : 0;
}

void TStateSetupForm::LoadState(int index) {
    const TStateSettings settings = SettingsOf(index);
    const TApplicationParams* params = ApplicationParams();
    mmDescription->setPlainText(params->Str(settings.Content));
    cbAutoReply->setChecked(params->Bool(settings.AutoReply));
    cbDialog->setChecked(params->Bool(settings.AutoSwitch));
}

void TStateSetupForm::LimitContent() {
    const QString text = mmDescription->toPlainText();
    if (text.size() <= MaxContentLength)
        return;
    const QSignalBlocker blocker(mmDescription);
    mmDescription->setPlainText(text.left(MaxContentLength));
    mmDescription->moveCursor(QTextCursor::End);
}

void TStateSetupForm::done(int result) {
    QString content = mmDescription->toPlainText();
    content.remove(QLatin1Char('\t'));
    ApplicationParams()->Str(SettingsOf(SelectedStateIndex()).Content) = content;
    QDialog::done(result);
}
