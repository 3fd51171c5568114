#include "messaging/NewMsgUnit.h"

#include "env/AppImagesUnit.h"
#include "env/ColorSchemeUnit.h"
#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUnit.h"
#include "messaging/BRVEmotionGrid.h"
#include "messaging/BRVRichEdit.h"
#include "messaging/HistoryPanelUnit.h"
#include "messaging/LogManageUnit.h"
#include "messaging/ScreenGrabUnit.h"
#include "platform/TextFormat.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

// The message window's controls, their captions and its font bar.

namespace {

// A one-line label that asks for no width of its own: its text is cut with an ellipsis to the
// width it gets, so that a long text (a message to many recipients) never widens the window
// beyond the screen. The whole text shows in its tooltip.
class TElidedLabel : public QLabel {
public:
    explicit TElidedLabel(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect room = contentsRect();
        style()->drawItemText(
            &painter, room, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(),
            fontMetrics().elidedText(text(), Qt::ElideRight, room.width()), foregroundRole());
    }
    bool event(QEvent* event) override {
        if (event->type() != QEvent::ToolTip)
            return QLabel::event(event);
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        return true;
    }
};

// A 16 x 16 picture that only decorates, so it is nothing assistive technology reads out.
class TPictureBox : public QWidget {
public:
    TPictureBox(const QIcon& picture, QWidget* parent)
        : QWidget(parent), FPixmap(picture.pixmap(16, 16)) {
        setFixedSize(16, 16);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawPixmap(0, 0, FPixmap); }

private:
    QPixmap FPixmap;
};

} // namespace

void TNewMsgForm::CreateControls() {
    setWindowIcon(AppImages()->Icon(QStringLiteral("U_COMMAND_SENDMESSAGE")));
    auto* pnlMain = new QWidget(this);
    pnlMain->setObjectName(QStringLiteral("pnlMain"));
    auto* layout = new QVBoxLayout(pnlMain);
    layout->setContentsMargins(4, 4, 4, 4);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("MessageHeader"));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(6, 2, 6, 2);
    auto* headerIcon =
        new TPictureBox(TAppImages::LoadResIcon(QStringLiteral("U_MAINGROUP_ONLINEUSER")), header);
    headerIcon->setObjectName(QStringLiteral("imgHeader"));
    BRVTitle = new QLabel(header);
    BRVTitle->setObjectName(QStringLiteral("BRVTitle"));
    BRVTitle->setTextFormat(Qt::PlainText);
    BRVRecipients = new TElidedLabel(header);
    BRVRecipients->setObjectName(QStringLiteral("BRVRecipients"));
    headerLayout->addWidget(headerIcon);
    headerLayout->addWidget(BRVTitle);
    headerLayout->addWidget(BRVRecipients, 1);
    layout->addWidget(header);
    CreateFontBar(this);
    layout->addWidget(pnlFont);

    ChatSplitter = new QSplitter(Qt::Vertical, this);
    ChatSplitter->setObjectName(QStringLiteral("ChatSplitter"));
    RichShow = new TBRVRichEdit(ChatSplitter);
    RichShow->setObjectName(QStringLiteral("RichShow"));
    RichShow->setReadOnly(true);

    auto* pnlInput = new QWidget(ChatSplitter);
    pnlInput->setObjectName(QStringLiteral("pnlInput"));
    auto* inputLayout = new QVBoxLayout(pnlInput);
    inputLayout->setContentsMargins(0, 0, 0, 0);
    tbInput = new QWidget(pnlInput);
    tbInput->setObjectName(QStringLiteral("tbInput"));
    auto* toolLayout = new QHBoxLayout(tbInput);
    toolLayout->setContentsMargins(0, 0, 0, 0);
    // Emotions, Insert Image and Log Management show their captions beside their pictures.
    const auto toolButton = [this](const char* name, const char* picture, bool withText) {
        auto* button = new QToolButton(tbInput);
        button->setObjectName(QLatin1String(name));
        button->setIcon(AppImages()->Icon(QLatin1String(picture)));
        button->setToolButtonStyle(withText ? Qt::ToolButtonTextBesideIcon
                                            : Qt::ToolButtonIconOnly);
        button->setAutoRaise(true);
        tbInput->layout()->addWidget(button);
        return button;
    };
    tbChangeFont = toolButton("tbChangeFont", "CHANGE_FONT", false);
    tbChangeFont->setCheckable(true);
    tbEmotion = toolButton("tbEmotion", "SEND_EMOTION", true);
    tbInsert = toolButton("tbInsert", "SEND_INSERTIMAGE", true);
    tbCaptureScreen = toolButton("tbCaptureScreen", "SEND_CAPTURESCREEN", false);
    tbCaptureScreen->setPopupMode(QToolButton::MenuButtonPopup);
    pmCaptureScreen = new QMenu(this);
    pmCaptureScreen->setObjectName(QStringLiteral("pmCaptureScreen"));
    auto* captureItem = pmCaptureScreen->addAction(QString());
    captureItem->setObjectName(QStringLiteral("miCaptureScreen"));
    auto* hideItem = pmCaptureScreen->addAction(QString());
    hideItem->setObjectName(QStringLiteral("miHideWhenCapture"));
    hideItem->setCheckable(true);
    connect(pmCaptureScreen, &QMenu::aboutToShow, this, [hideItem] {
        hideItem->setChecked(ApplicationParams()->Bool(bpHideWhenCaptureScreen));
    });
    connect(hideItem, &QAction::triggered, this,
            [](bool checked) { ApplicationParams()->Bool(bpHideWhenCaptureScreen) = checked; });
    connect(captureItem, &QAction::triggered, this, &TNewMsgForm::StartCapture);
    connect(tbCaptureScreen, &QToolButton::clicked, this, &TNewMsgForm::StartCapture);
    tbCaptureScreen->setMenu(pmCaptureScreen);
    tbCaptureScreen->setEnabled(ScreenSource() != ssNone);
    tmCapture = new QTimer(this);
    tmCapture->setObjectName(QStringLiteral("tmCapture"));
    tmCapture->setInterval(200);
    connect(tmCapture, &QTimer::timeout, this, &TNewMsgForm::CaptureTick);
    tbLogManage = toolButton("tbLogManage", "U_HISTORYLIST", true);
    connect(tbLogManage, &QToolButton::clicked, this, [] { TLogManage::ShowLogManage(); });
    toolLayout->addStretch(1);
    inputLayout->addWidget(tbInput);
    RichED = new TBRVRichEdit(pnlInput);
    RichED->setObjectName(QStringLiteral("RichED"));
    RichED->setReadOnly(false);
    RichED->installEventFilter(this);
    if (FRecipients.size() > 1)
        RichED->SetFilesHandler([this](const QStringList&) {
            Utilities()->ShowMessageBox(
                this, false, mbInformation,
                Translate(QStringLiteral("Cannot send file to multi users.")));
        });
    else if (FRecipients.size() == 1 && !FIsBroadcast)
        RichED->SetFilesHandler([this](const QStringList& paths) {
            auto dropped = std::make_unique<TDroppedFiles>();
            dropped->Recipients = FRecipients;
            dropped->HasNickname = FShowNickname;
            dropped->Paths = paths.join(QStringLiteral("\r\n"));
            SendWindowMessage(MainWindowTarget(), WM_BRV_SENDFILESTORECIPIENT, 0, 0,
                              std::move(dropped));
        });
    inputLayout->addWidget(RichED, 1);
    ChatSplitter->addWidget(RichShow);
    ChatSplitter->addWidget(pnlInput);
    // The conversation takes what the window gains or loses; the input keeps its height.
    ChatSplitter->setStretchFactor(0, 1);
    ChatSplitter->setStretchFactor(1, 0);
    layout->addWidget(ChatSplitter, 1);

    auto* buttons = new QHBoxLayout;
    btnSwitchMode = new QPushButton(this);
    btnSwitchMode->setObjectName(QStringLiteral("btnSwitchMode"));
    btnClose = new QPushButton(this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnSend = new QPushButton(this);
    btnSend->setObjectName(QStringLiteral("btnSend"));
    sbOption = new QToolButton(this);
    sbOption->setObjectName(QStringLiteral("sbOption"));
    sbOption->setArrowType(Qt::DownArrow);
    sbOption->setAutoRaise(true);
    sbOption->setPopupMode(QToolButton::InstantPopup);
    pmSendMode = new QMenu(this);
    pmSendMode->setObjectName(QStringLiteral("pmSendMode"));
    auto* byEnter = pmSendMode->addAction(QString());
    byEnter->setObjectName(QStringLiteral("miPressEnter"));
    auto* byCtrlEnter = pmSendMode->addAction(QString());
    byCtrlEnter->setObjectName(QStringLiteral("miPressCtrlEnter"));
    for (QAction* item : {byEnter, byCtrlEnter})
        item->setCheckable(true);
    connect(pmSendMode, &QMenu::aboutToShow, this, [byEnter, byCtrlEnter] {
        const bool enter = ApplicationParams()->Bool(bpPressEnterToSend);
        byEnter->setChecked(enter);
        byCtrlEnter->setChecked(!enter);
    });
    connect(byEnter, &QAction::triggered, this,
            [] { ApplicationParams()->Bool(bpPressEnterToSend) = true; });
    connect(byCtrlEnter, &QAction::triggered, this,
            [] { ApplicationParams()->Bool(bpPressEnterToSend) = false; });
    sbOption->setMenu(pmSendMode);
    btnHistory = new QPushButton(this);
    btnHistory->setObjectName(QStringLiteral("btnHistory"));
    buttons->addWidget(btnSwitchMode);
    buttons->addWidget(btnHistory);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    buttons->addWidget(btnSend);
    buttons->addWidget(sbOption);
    layout->addLayout(buttons);
    FHistory = new THistoryPanel(this, pnlMain, btnHistory);
    connect(FHistory, &THistoryPanel::ContentInserted, this, [this] { ApplyDefaultFont(); });

    connect(btnSend, &QPushButton::clicked, this, &TNewMsgForm::btnSendClick);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(btnSwitchMode, &QPushButton::clicked, this, [this] {
        FHistory->HidePanel();
        const QString recipientsText = RecipientsText();
        if (FChatMode) {
            ApplicationParams()->Int(ipMessageFormChatHeight) = height();
            ApplicationParams()->Int(ipMessageFormChatWidth) = width();
            ApplicationParams()->Int(ipMessageFormInputHeight) = InputHeight();
        } else {
            ApplicationParams()->Int(ipMessageFormHeight) = height();
            ApplicationParams()->Int(ipMessageFormWidth) = width();
        }
        setWindowTitle(FChatMode
                           ? Fmt(Translate(QStringLiteral("Send message to %s")), recipientsText)
                           : recipientsText);
        SwitchMode();
        ApplicationParams()->Bool(bpChatMode) = FChatMode;
        RichED->setFocus();
    });
    connect(tbInsert, &QToolButton::clicked, this, &TNewMsgForm::InsertImage);
    connect(tbEmotion, &QToolButton::clicked, this, &TNewMsgForm::InsertEmotion);
    connect(tbChangeFont, &QToolButton::toggled, pnlFont, &QWidget::setVisible);
    connect(RichED, &QTextEdit::textChanged, this, [this] {
        if (RichED->document()->isEmpty())
            ApplyDefaultFont();
    });
}

void TNewMsgForm::TranslateCaptions() {
    BRVTitle->setText(Translate(QStringLiteral("Chat Target:")));
    BRVRecipients->setText(Translate(QStringLiteral("<Empty>")));
    btnSwitchMode->setText(Translate(QStringLiteral("S&witch Mode")));
    btnHistory->setText(Translate(QStringLiteral("&History List")));
    btnClose->setText(Translate(QStringLiteral("&Close")));
    btnSend->setText(Translate(QStringLiteral("&Send")));
    tbEmotion->setText(Translate(QStringLiteral("&Emotions")));
    tbInsert->setText(Translate(QStringLiteral("&Insert Image")));
    tbChangeFont->setText(Translate(QStringLiteral("Change &Font")));
    tbCaptureScreen->setText(Translate(QStringLiteral("&Capture Screen")));
    tbLogManage->setText(Translate(QStringLiteral("Log &Management...")));
    tbBold->setText(Translate(QStringLiteral("Bold")));
    tbItalic->setText(Translate(QStringLiteral("Italic")));
    tbUnderLine->setText(Translate(QStringLiteral("Underline")));
    tbColor->setText(Translate(QStringLiteral("Color")));
    pmSendMode->actions()[0]->setText(Translate(QStringLiteral("Press ENTER to Send")));
    pmSendMode->actions()[1]->setText(Translate(QStringLiteral("Press CTRL+ENTER to Send")));
    pmCaptureScreen->actions()[0]->setText(Translate(QStringLiteral("&Capture Screen")) +
                                           QStringLiteral("   Ctrl+Alt+A"));
    pmCaptureScreen->actions()[1]->setText(
        Translate(QStringLiteral("&Hide this window when capture")));
    // Accessible names follow the captions, without their accelerator marks.
    const auto name = [](QWidget* control, const QString& caption) {
        control->setAccessibleName(QString(caption).remove(QLatin1Char('&')));
    };
    name(BRVTitle, BRVTitle->text());
    name(BRVRecipients, Translate(QStringLiteral("Recipients")));
    name(RichShow, Translate(QStringLiteral("Conversation")));
    name(RichED, Translate(QStringLiteral("Message")));
    name(tbInput, Translate(QStringLiteral("Input tools")));
    for (QToolButton* button : {tbEmotion, tbInsert, tbChangeFont, tbCaptureScreen, tbLogManage,
                                tbBold, tbItalic, tbUnderLine, tbColor}) {
        name(button, button->text());
        button->setToolTip(QString(button->text()).remove(QLatin1Char('&')));
    }
    if (!tbCaptureScreen->isEnabled())
        tbCaptureScreen->setToolTip(ScreenSourceUnavailableReason());
    name(pmCaptureScreen, tbCaptureScreen->text());
    name(pnlFont, Translate(QStringLiteral("Font Bar")));
    name(cbFont, Translate(QStringLiteral("Font")));
    name(cbFontSize, Translate(QStringLiteral("Font Size")));
    for (QComboBox* box : {static_cast<QComboBox*>(cbFont), cbFontSize}) {
        name(box->lineEdit(), box->accessibleName());
        name(box->view(), box->accessibleName());
    }
    name(btnSwitchMode, btnSwitchMode->text());
    name(btnHistory, btnHistory->text());
    name(btnClose, btnClose->text());
    // btnSend is read by its caption, which becomes "Reply" on received items.
    name(sbOption, Translate(QStringLiteral("Send options")));
    name(ChatSplitter, Translate(QStringLiteral("Conversation")));
}

// --- font bar ------------------------------------------------------------------------------

void TNewMsgForm::CreateFontBar(QWidget* parent) {
    pnlFont = new QWidget(parent);
    pnlFont->setObjectName(QStringLiteral("pnlFont"));
    pnlFont->setVisible(false);
    auto* layout = new QHBoxLayout(pnlFont);
    layout->setContentsMargins(0, 0, 0, 0);
    cbFont = new QFontComboBox(pnlFont);
    cbFont->setObjectName(QStringLiteral("cbFont"));
    cbFontSize = new QComboBox(pnlFont);
    cbFontSize->setObjectName(QStringLiteral("cbFontSize"));
    cbFontSize->setEditable(true);
    cbFontSize->setValidator(new QIntValidator(1, 1638, cbFontSize));
    layout->addWidget(cbFont);
    layout->addWidget(cbFontSize);
    const auto styleButton = [this, layout](const char* name, const char* picture) {
        auto* button = new QToolButton(pnlFont);
        button->setObjectName(QLatin1String(name));
        button->setIcon(AppImages()->Icon(QLatin1String(picture)));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setAutoRaise(true);
        button->setCheckable(true);
        layout->addWidget(button);
        connect(button, &QToolButton::clicked, this, [this, button] { FontBarChanged(button); });
        return button;
    };
    tbBold = styleButton("tbBold", "SEND_FONTBOLD");
    tbItalic = styleButton("tbItalic", "SEND_FONTITALIC");
    tbUnderLine = styleButton("tbUnderLine", "SEND_FONTUNDERLINE");
    tbColor = styleButton("tbColor", "SEND_FONTCOLOR");
    tbColor->setCheckable(false);
    layout->addStretch(1);
    connect(cbFont, &QFontComboBox::currentFontChanged, this, [this] { FontBarChanged(cbFont); });
    connect(cbFontSize, &QComboBox::textActivated, this, [this] { FontBarChanged(cbFontSize); });
}

void TNewMsgForm::FillFontSizes() {
    static const QList<int> scalable = {8,  9,  10, 11, 12, 14, 16, 18,
                                        20, 22, 24, 26, 28, 36, 48, 72};
    const QString family = cbFont->currentFont().family();
    QList<int> sizes =
        QFontDatabase::isSmoothlyScalable(family) ? scalable : QFontDatabase::pointSizes(family);
    if (sizes.isEmpty())
        sizes = scalable;
    const QString current = cbFontSize->currentText();
    const QSignalBlocker signals(cbFontSize);
    cbFontSize->clear();
    for (int size : sizes)
        cbFontSize->addItem(QString::number(size));
    cbFontSize->setCurrentText(current);
}

void TNewMsgForm::FontBarChanged(QObject* control) {
    if (RichED->isReadOnly())
        return;
    TApplicationParams* params = ApplicationParams();
    QTextCharFormat change;
    if (control == cbFont) {
        params->Str(spRichEditFontName) = cbFont->currentFont().family();
        change.setFontFamilies({params->Str(spRichEditFontName)});
        FillFontSizes();
    } else if (control == cbFontSize) {
        const int size = cbFontSize->currentText().toInt();
        if (size <= 0)
            return;
        params->Int(ipRichEditFontSize) = size;
        change.setFontPointSize(size);
    } else if (control == tbColor) {
        const QColor colour = QColorDialog::getColor(
            ColorScheme::FromBgr(static_cast<quint32>(params->Int(ipRichEditFontColor))), this,
            Translate(QStringLiteral("Color")));
        if (!colour.isValid())
            return;
        params->Int(ipRichEditFontColor) = static_cast<int>(ColorScheme::ToBgr(colour));
        change.setForeground(colour);
    } else {
        params->Bool(bpBold) = tbBold->isChecked();
        params->Bool(bpItalic) = tbItalic->isChecked();
        params->Bool(bpUnderLine) = tbUnderLine->isChecked();
        change.setFontWeight(tbBold->isChecked() ? QFont::Bold : QFont::Normal);
        change.setFontItalic(tbItalic->isChecked());
        change.setFontUnderline(tbUnderLine->isChecked());
    }
    // A change always applies to the whole input; the caret and selection stay where they were.
    QTextCursor all(RichED->document());
    all.select(QTextCursor::Document);
    all.mergeCharFormat(change);
    RichED->mergeCurrentCharFormat(change);
}
