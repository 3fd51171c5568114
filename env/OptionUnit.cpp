#include "env/OptionUnit.h"

#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUnit.h"
#include "platform/TextFormat.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <limits>

namespace {

// The property a control carries its what's-this help context number in.
constexpr const char* HelpContextProperty = "HelpContext";

QString PageName(int page) {
    switch (page) {
    case TOptionForm::opConnection:
        return Translate(QStringLiteral("Connection"));
    case TOptionForm::opMisc:
        return Translate(QStringLiteral("Miscellaneous"));
    default:
        return Translate(QStringLiteral("General"));
    }
}

// A caption without its accelerator mark, as the name assistive technology reads.
QString Spoken(QString caption) {
    caption.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return caption.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

QCheckBox* NewCheckBox(QWidget* parent, const char* name) {
    auto* box = new QCheckBox(parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

QLabel* NewLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// The tree of categories shows a page when a key is released in it, too.
class TCategoryTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
    std::function<void()> KeyReleased;

protected:
    void keyReleaseEvent(QKeyEvent* event) override {
        QTreeWidget::keyReleaseEvent(event);
        if (KeyReleased)
            KeyReleased();
    }
};

} // namespace

TOptionForm::TOptionForm(const QStringList& localInterfaces, QWidget* parent)
    : QDialog(parent), FLocalInterfaces(localInterfaces) {
    setObjectName(QStringLiteral("OptionForm"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint);
    if (parent)
        setFont(parent->window()->font());
    CreateControls();
    cbInterface->addItem(QString());
    cbInterface->setCurrentIndex(0);
    SetHelpContexts();
    ApplyTexts();
    // The design size of the client area, larger only when the font needs it.
    resize(sizeHint().expandedTo(QSize(363, 286)));
    if (parent)
        move(parent->window()->geometry().center() - rect().center());
}

void TOptionForm::CreateControls() {
    lblOptionListHeader = NewLabel(this, "lblOptionListHeader");
    lblOptionsHeader = NewLabel(this, "lblOptionsHeader");
    QFont headerFont = lblOptionsHeader->font();
    headerFont.setBold(true);
    lblOptionListHeader->setFont(headerFont);
    lblOptionsHeader->setFont(headerFont);

    auto* tree = new TCategoryTree(this);
    tvCategories = tree;
    tvCategories->setObjectName(QStringLiteral("tvCategories"));
    tvCategories->setHeaderHidden(true);
    tvCategories->setRootIsDecorated(false);
    tvCategories->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvCategories->setFixedWidth(105);
    for (int page = opGeneral; page <= opMisc; ++page) {
        auto* node = new QTreeWidgetItem(tvCategories);
        node->setData(0, Qt::UserRole, page);
    }
    const auto showSelected = [this] {
        if (QTreeWidgetItem* node = tvCategories->currentItem()) {
            const int page = node->data(0, Qt::UserRole).toInt();
            if (page != ShownPage())
                ShowPage(page);
        }
    };
    connect(tvCategories, &QTreeWidget::itemClicked, this, showSelected);
    connect(tvCategories, &QTreeWidget::currentItemChanged, this, showSelected);
    tree->KeyReleased = showSelected;

    pnlPages = new QStackedWidget(this);
    pnlPages->setObjectName(QStringLiteral("pnlPages"));
    pnlGeneral = CreateGeneralPage();
    pnlConnection = CreateConnectionPage();
    pnlMisc = CreateMiscPage();
    pnlPages->addWidget(pnlGeneral);
    pnlPages->addWidget(pnlConnection);
    pnlPages->addWidget(pnlMisc);

    btnReSet = new QPushButton(this);
    btnReSet->setObjectName(QStringLiteral("btnReSet"));
    btnReSet->setAutoDefault(false);
    btnEnter = new QPushButton(this);
    btnEnter->setObjectName(QStringLiteral("btnEnter"));
    btnEnter->setDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    connect(btnReSet, &QPushButton::clicked, this, &TOptionForm::ResetToDefault);
    connect(btnEnter, &QPushButton::clicked, this, [this] {
        if (StoreControls())
            accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* header = new QHBoxLayout;
    header->addWidget(lblOptionListHeader);
    header->addSpacing(8);
    header->addWidget(lblOptionsHeader, 1);
    auto* body = new QHBoxLayout;
    body->addWidget(tvCategories);
    body->addWidget(pnlPages, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnReSet);
    buttons->addStretch(1);
    buttons->addWidget(btnEnter);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(header);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);
}

QWidget* TOptionForm::CreateGeneralPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("pnlGeneral"));
    cbAutoRun = NewCheckBox(page, "cbAutoRun");
    cbAutoMinimize = NewCheckBox(page, "cbAutoMinimize");
    cbClickXMinimize = NewCheckBox(page, "cbClickXMinimize");
    cbMainAlwaysOnTop = NewCheckBox(page, "cbMainAlwaysOnTop");
    cbAutoConvert = NewCheckBox(page, "cbAutoConvert");
    cbOnlyNick = NewCheckBox(page, "cbOnlyNick");
    auto* layout = new QVBoxLayout(page);
    for (QCheckBox* box : {cbAutoRun, cbAutoMinimize, cbClickXMinimize, cbMainAlwaysOnTop,
                           cbAutoConvert, cbOnlyNick})
        layout->addWidget(box);
    layout->addStretch(1);
    return page;
}

QWidget* TOptionForm::CreateConnectionPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("pnlConnection"));
    lblInterface = NewLabel(page, "lblInterface");
    cbInterface = new QComboBox(page);
    cbInterface->setObjectName(QStringLiteral("cbInterface"));
    lblInterface->setBuddy(cbInterface);
    lblPort = NewLabel(page, "lblPort");
    EditPort = new QSpinBox(page);
    EditPort->setObjectName(QStringLiteral("EditPort"));
    EditPort->setRange(1025, std::numeric_limits<int>::max());
    lblPort->setBuddy(EditPort);
    rbMulticast = new QRadioButton(page);
    rbMulticast->setObjectName(QStringLiteral("rbMulticast"));
    lblGroupAddress = NewLabel(page, "lblGroupAddress");
    EditGroupAddr = new QLineEdit(page);
    EditGroupAddr->setObjectName(QStringLiteral("EditGroupAddr"));
    lblGroupAddress->setBuddy(EditGroupAddr);
    lblTimeToLive = NewLabel(page, "lblTimeToLive");
    EditTimeToLive = new QSpinBox(page);
    EditTimeToLive->setObjectName(QStringLiteral("EditTimeToLive"));
    EditTimeToLive->setRange(1, 255);
    lblTimeToLive->setBuddy(EditTimeToLive);
    rbBroadcast = new QRadioButton(page);
    rbBroadcast->setObjectName(QStringLiteral("rbBroadcast"));
    clbIPList = new QListWidget(page);
    clbIPList->setObjectName(QStringLiteral("clbIPList"));
    clbIPList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    EditIPAddr = new QLineEdit(page);
    EditIPAddr->setObjectName(QStringLiteral("EditIPAddr"));
    btnAddList = new QPushButton(page);
    btnAddList->setObjectName(QStringLiteral("btnAddList"));
    btnAddList->setAutoDefault(false);
    btnRemoveList = new QPushButton(page);
    btnRemoveList->setObjectName(QStringLiteral("btnRemoveList"));
    btnRemoveList->setAutoDefault(false);

    connect(rbMulticast, &QRadioButton::clicked, this,
            [this] { SetTransportMode(rbMulticast->isChecked()); });
    connect(rbBroadcast, &QRadioButton::clicked, this,
            [this] { SetTransportMode(rbMulticast->isChecked()); });
    connect(btnAddList, &QPushButton::clicked, this, &TOptionForm::AddListEntry);
    connect(btnRemoveList, &QPushButton::clicked, this, &TOptionForm::RemoveListEntries);

    auto* layout = new QGridLayout(page);
    layout->addWidget(lblInterface, 0, 0);
    layout->addWidget(cbInterface, 0, 1, 1, 2);
    layout->addWidget(lblPort, 1, 0);
    layout->addWidget(EditPort, 1, 1, 1, 2);
    layout->addWidget(rbMulticast, 2, 0, 1, 3);
    layout->addWidget(lblGroupAddress, 3, 0);
    layout->addWidget(EditGroupAddr, 3, 1, 1, 2);
    layout->addWidget(lblTimeToLive, 4, 0);
    layout->addWidget(EditTimeToLive, 4, 1, 1, 2);
    layout->addWidget(rbBroadcast, 5, 0, 1, 3);
    layout->addWidget(clbIPList, 6, 0, 3, 1);
    layout->addWidget(EditIPAddr, 6, 1, 1, 2);
    layout->addWidget(btnAddList, 7, 1);
    layout->addWidget(btnRemoveList, 7, 2);
    layout->setRowStretch(8, 1);
    return page;
}

QWidget* TOptionForm::CreateMiscPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("pnlMisc"));
    cbAutoPopup = NewCheckBox(page, "cbAutoPopup");
    cbAllowMulti = NewCheckBox(page, "cbAllowMulti");
    cbCloseFileWindow = NewCheckBox(page, "cbCloseFileWindow");
    cbPlaySound = NewCheckBox(page, "cbPlaySound");
    cbAutoFileTrans = NewCheckBox(page, "cbAutoFileTrans");
    cbUseHintwindow = NewCheckBox(page, "cbUseHintwindow");
    cbDesktopNotify = NewCheckBox(page, "cbDesktopNotify");
    lblPath = NewLabel(page, "lblPath");
    EditDirectory = new QLineEdit(page);
    EditDirectory->setObjectName(QStringLiteral("EditDirectory"));
    EditDirectory->setReadOnly(true);
    lblPath->setBuddy(EditDirectory);
    sbtnSelectFolder = new QToolButton(page);
    sbtnSelectFolder->setObjectName(QStringLiteral("sbtnSelectFolder"));
    sbtnSelectFolder->setText(QStringLiteral("..."));
    lblCompressionRatio = NewLabel(page, "lblCompressionRatio");
    tbCompressionRatio = new QSlider(Qt::Horizontal, page);
    tbCompressionRatio->setObjectName(QStringLiteral("tbCompressionRatio"));
    tbCompressionRatio->setRange(0, 9);
    tbCompressionRatio->setPageStep(1);
    tbCompressionRatio->setTickPosition(QSlider::TicksBelow);
    tbCompressionRatio->setTickInterval(1);
    lblCompressionRatio->setBuddy(tbCompressionRatio);
    lblLow = NewLabel(page, "lblLow");
    lblHigh = NewLabel(page, "lblHigh");
    connect(sbtnSelectFolder, &QToolButton::clicked, this, &TOptionForm::SelectFolder);

    auto* layout = new QVBoxLayout(page);
    for (QCheckBox* box : {cbAutoPopup, cbAllowMulti, cbCloseFileWindow, cbPlaySound,
                           cbAutoFileTrans, cbUseHintwindow, cbDesktopNotify})
        layout->addWidget(box);
    layout->addWidget(lblPath);
    auto* folder = new QHBoxLayout;
    folder->addWidget(EditDirectory, 1);
    folder->addWidget(sbtnSelectFolder);
    layout->addLayout(folder);
    layout->addWidget(lblCompressionRatio);
    auto* ratio = new QHBoxLayout;
    ratio->addWidget(lblLow);
    ratio->addWidget(tbCompressionRatio, 1);
    ratio->addWidget(lblHigh);
    layout->addLayout(ratio);
    layout->addStretch(1);
    return page;
}

void TOptionForm::SetDesktopNotificationsUnavailable(const QString& reason) {
    cbDesktopNotify->setEnabled(false);
    cbDesktopNotify->setToolTip(reason);
    cbDesktopNotify->setAccessibleDescription(reason);
}

void TOptionForm::SetHelpContexts() {
    const std::pair<QWidget*, int> contexts[] = {
        {btnEnter, 10007},         {btnCancel, 10008},         {btnReSet, 10009},
        {tvCategories, 10010},     {cbAutoRun, 10011},         {cbAutoMinimize, 10012},
        {cbClickXMinimize, 10013}, {cbMainAlwaysOnTop, 10014}, {rbMulticast, 10015},
        {EditGroupAddr, 10016},    {EditTimeToLive, 10017},    {rbBroadcast, 10018},
        {clbIPList, 10019},        {EditIPAddr, 10020},        {btnAddList, 10021},
        {btnRemoveList, 10022},    {EditPort, 10023},          {cbAutoPopup, 10024},
        {cbAllowMulti, 10025},     {cbCloseFileWindow, 10027}, {cbPlaySound, 10029},
        {EditDirectory, 10030},    {cbInterface, 10031},       {tbCompressionRatio, 10032},
        {cbAutoConvert, 10033},    {cbAutoFileTrans, 10034},   {cbOnlyNick, 10035},
        {cbUseHintwindow, 10036},
    };
    for (const auto& [control, context] : contexts)
        control->setProperty(HelpContextProperty, context);
}

void TOptionForm::ApplyTexts() {
    setWindowTitle(Translate(QStringLiteral("Options")));
    lblOptionListHeader->setText(Translate(QStringLiteral("Categories")));
    lblOptionsHeader->setText(Translate(QStringLiteral("Settings")));
    for (int page = opGeneral; page <= opMisc; ++page)
        tvCategories->topLevelItem(page)->setText(0, PageName(page));
    tvCategories->setAccessibleName(Spoken(lblOptionListHeader->text()));
    btnReSet->setText(Translate(QStringLiteral("R&eset to default")));
    btnEnter->setText(Translate(QStringLiteral("OK")));
    btnCancel->setText(Translate(QStringLiteral("Cancel")));

    cbAutoRun->setText(Translate(QStringLiteral("St&art with the desktop session")));
    cbAutoMinimize->setText(Translate(QStringLiteral("&Minimize window to tray after startup")));
    cbClickXMinimize->setText(
        Translate(QStringLiteral("Mi&nimize window to tray when click close button")));
    cbMainAlwaysOnTop->setText(Translate(QStringLiteral("&Set main window always on top")));
    cbAutoConvert->setText(Translate(QStringLiteral("Auto &convert ISN (BIG5 and GB2312)")));
    cbOnlyNick->setText(Translate(QStringLiteral("&Only use nickname to show user name")));

    lblInterface->setText(Translate(QStringLiteral("Binding &Interface:")));
    cbInterface->setItemText(0, Translate(QStringLiteral("Auto Detect-<Recommended>")));
    lblPort->setText(Translate(QStringLiteral("&Communication Port:")));
    rbMulticast->setText(Translate(QStringLiteral("Use IP &Multicast")));
    lblGroupAddress->setText(Translate(QStringLiteral("IP Multicast &group address:")));
    lblTimeToLive->setText(Translate(QStringLiteral("IP Multicast &time-to-live:")));
    rbBroadcast->setText(Translate(QStringLiteral("Use UDP &Broadcast")));
    btnAddList->setText(Fmt(QStringLiteral("<- %s"), Translate(QStringLiteral("&Add"))));
    btnRemoveList->setText(Fmt(QStringLiteral("%s ->"), Translate(QStringLiteral("&Remove"))));

    cbAutoPopup->setText(Translate(QStringLiteral("Auto-&popup message and file window")));
    cbAllowMulti->setText(Translate(QStringLiteral("Allow &multiple message and file windows")));
    cbCloseFileWindow->setText(
        Translate(QStringLiteral("&Close file window after successful sending")));
    cbPlaySound->setText(Translate(QStringLiteral("Play soun&d")));
    cbAutoFileTrans->setText(
        Translate(QStringLiteral("Au&to accept file transfer without notification")));
    cbUseHintwindow->setText(Translate(QStringLiteral("&Use message notification window")));
    cbDesktopNotify->setText(
        Translate(QStringLiteral("Show notices through the desktop's &notifications")));
    lblPath->setText(Translate(QStringLiteral("&Specify a directory to store received files:")));
    lblCompressionRatio->setText(Translate(QStringLiteral("Compression &Ratio:")));
    lblLow->setText(Translate(QStringLiteral("Low")));
    lblHigh->setText(Translate(QStringLiteral("High")));

    // The controls without a caption of their own are read by their label's caption.
    const std::pair<QWidget*, QLabel*> named[] = {
        {cbInterface, lblInterface},      {EditPort, lblPort},
        {EditGroupAddr, lblGroupAddress}, {EditTimeToLive, lblTimeToLive},
        {EditDirectory, lblPath},         {tbCompressionRatio, lblCompressionRatio},
    };
    for (const auto& [control, label] : named)
        control->setAccessibleName(Spoken(label->text()).remove(QLatin1Char(':')));
    // A spin edit's text field is reached on its own and reads as its spin edit.
    for (QSpinBox* spin : {EditPort, EditTimeToLive})
        spin->findChild<QLineEdit*>()->setAccessibleName(spin->accessibleName());
    clbIPList->setAccessibleName(Spoken(rbBroadcast->text()));
    EditIPAddr->setAccessibleName(Translate(QStringLiteral("IP address to add")));
}

void TOptionForm::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        ShowPage(opGeneral);
        LoadControls();
    }
    QDialog::showEvent(event);
}

void TOptionForm::ShowPage(int page) {
    if (page < opGeneral || page > opMisc)
        page = opGeneral;
    lblOptionsHeader->setText(PageName(page));
    pnlPages->setCurrentIndex(page);
    pnlPages->currentWidget()->setEnabled(true);
    if (QTreeWidgetItem* node = tvCategories->topLevelItem(page);
        tvCategories->currentItem() != node) {
        const QSignalBlocker quiet(tvCategories);
        tvCategories->setCurrentItem(node);
    }
}

int TOptionForm::ShownPage() const {
    return pnlPages->currentIndex();
}

QString TOptionForm::InterfaceText(const QString& line) {
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    return Fmt(Translate(QStringLiteral("IP: %s [Mask: %s]")), line.left(equals),
               equals < 0 ? QString() : line.mid(equals + 1));
}

void TOptionForm::LoadControls() {
    const TApplicationParams* params = ApplicationParams();
    cbAutoRun->setChecked(params->Bool(bpAutoRun));
    cbAutoMinimize->setChecked(params->Bool(bpMinimizeAfterStart));
    cbClickXMinimize->setChecked(params->Bool(bpClickCloseToMinimize));
    cbMainAlwaysOnTop->setChecked(params->Bool(bpMainWindowAlwaysOnTop));
    cbAutoConvert->setChecked(params->Bool(bpAutoCodeConvert));
    cbOnlyNick->setChecked(params->Bool(bpOnlyUserNickname));

    SetTransportMode(params->Bool(bpUseUDPIPMulticast));
    EditGroupAddr->setText(params->Str(spMulticastGroup));
    EditTimeToLive->setValue(params->Int(ipTimeToLive));
    clbIPList->clear();
    for (const QString& entry :
         params->Str(spUDPBroadcastIPList).split(QLatin1Char('\t'), Qt::SkipEmptyParts))
        AddIPListEntry(entry.mid(1), entry.startsWith(QLatin1Char('+')));
    EditPort->setValue(params->Int(ipListeningPort));

    while (cbInterface->count() > 1)
        cbInterface->removeItem(1);
    for (const QString& line : FLocalInterfaces)
        cbInterface->addItem(InterfaceText(line), line);
    const qsizetype chosen = FLocalInterfaces.indexOf(params->Str(spLocalInterfaceList));
    cbInterface->setCurrentIndex(
        params->Bool(bpAutoDetectInterfaces) || chosen < 0 ? 0 : static_cast<int>(chosen) + 1);

    cbAutoPopup->setChecked(params->Bool(bpAutoPopupForm));
    cbAllowMulti->setChecked(params->Bool(bpAllowMultiForm));
    cbCloseFileWindow->setChecked(params->Bool(bpCloseAfterSendFile));
    cbPlaySound->setChecked(params->Bool(bpPlaySound));
    cbAutoFileTrans->setChecked(params->Bool(bpAutoFileTrans));
    cbUseHintwindow->setChecked(params->Bool(bpUseNotificationWindow));
    cbDesktopNotify->setChecked(params->Bool(bpUseDesktopNotifications));
    EditDirectory->setText(params->Str(spArrivedFilesFolder));
    tbCompressionRatio->setValue(params->Int(ipCompressionRatio));
}

void TOptionForm::SetTransportMode(bool multicast) {
    rbMulticast->setChecked(multicast);
    rbBroadcast->setChecked(!multicast);
    for (QWidget* control :
         {static_cast<QWidget*>(EditGroupAddr), static_cast<QWidget*>(EditTimeToLive)})
        control->setEnabled(multicast);
    for (QWidget* control :
         {static_cast<QWidget*>(clbIPList), static_cast<QWidget*>(EditIPAddr),
          static_cast<QWidget*>(btnAddList), static_cast<QWidget*>(btnRemoveList)})
        control->setEnabled(!multicast);
}

void TOptionForm::AddIPListEntry(const QString& address, bool checked) {
    auto* item = new QListWidgetItem(address, clbIPList);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

bool TOptionForm::IsDottedIPv4(const QString& text) {
    static const QRegularExpression dotted(
        QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch match = dotted.match(text);
    if (!match.hasMatch())
        return false;
    for (int part = 1; part <= 4; ++part)
        if (match.captured(part).toInt() > 255)
            return false;
    return true;
}

void TOptionForm::AddListEntry() {
    const QString address = EditIPAddr->text().trimmed();
    if (EditIPAddr->text().isEmpty())
        return;
    const bool listed = !clbIPList->findItems(address, Qt::MatchFixedString).isEmpty();
    if (IsDottedIPv4(address) && !listed) {
        AddIPListEntry(address, true);
        return;
    }
    Utilities()->ShowMessageBox(
        this, false, mbInformation,
        Translate(QStringLiteral("The IP address is invalid or alread in the list.")));
    EditIPAddr->setFocus();
}

void TOptionForm::RemoveListEntries() {
    qDeleteAll(clbIPList->selectedItems());
}

void TOptionForm::SelectFolder() {
    const QString folder = QFileDialog::getExistingDirectory(
        this,
        Translate(QStringLiteral("Select a local directory to store files received from other "
                                 "users.")),
        EditDirectory->text(), QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        EditDirectory->setText(folder);
}

bool TOptionForm::Refuse(const QString& text, QWidget* focus) {
    Utilities()->ShowMessageBox(this, false, mbError, text);
    if (focus && focus->isEnabled())
        focus->setFocus();
    return false;
}

bool TOptionForm::StoreControls() {
    const QString group = EditGroupAddr->text().trimmed();
    const int firstNumber = group.section(QLatin1Char('.'), 0, 0).toInt();
    if (!IsDottedIPv4(group) || firstNumber < 224 || firstNumber > 239)
        return Refuse(Translate(QStringLiteral("Invalid IP Multicast group address.")),
                      EditGroupAddr);
    if (clbIPList->count() == 0)
        return Refuse(
            Translate(QStringLiteral("Must specify IP address when using UDP Broadcast.")),
            EditIPAddr);
    bool anyChecked = false;
    for (int row = 0; row < clbIPList->count(); ++row)
        anyChecked = anyChecked || clbIPList->item(row)->checkState() == Qt::Checked;
    if (!anyChecked)
        return Refuse(
            Translate(QStringLiteral("Must check at least one IP address for UDP Broadcast.")),
            clbIPList);
    // The spin edit goes further than a port can.
    if (EditPort->value() > 65535)
        return Refuse(Translate(QStringLiteral("Invalid communication port.")), EditPort);

    TApplicationParams* params = ApplicationParams();
    const bool multicast = rbMulticast->isChecked();
    const bool networkChanged = params->Bool(bpUseUDPIPMulticast) != multicast ||
                                params->Str(spMulticastGroup) != group ||
                                params->Int(ipListeningPort) != EditPort->value();
    const bool restartNetwork = networkChanged && FNetworkLogOff && FNetworkRestart;
    if (restartNetwork)
        FNetworkLogOff();
    params->Bool(bpAutoRun) = cbAutoRun->isChecked();
    params->Bool(bpMinimizeAfterStart) = cbAutoMinimize->isChecked();
    params->Bool(bpClickCloseToMinimize) = cbClickXMinimize->isChecked();
    params->Bool(bpMainWindowAlwaysOnTop) = cbMainAlwaysOnTop->isChecked();
    params->Bool(bpAutoCodeConvert) = cbAutoConvert->isChecked();
    params->Bool(bpOnlyUserNickname) = cbOnlyNick->isChecked();
    params->Bool(bpUseUDPIPMulticast) = multicast;
    params->Str(spMulticastGroup) = group;
    params->Int(ipTimeToLive) = EditTimeToLive->value();

    QStringList entries;
    for (int row = 0; row < clbIPList->count(); ++row) {
        const QListWidgetItem* item = clbIPList->item(row);
        entries << (item->checkState() == Qt::Checked ? QStringLiteral("+") : QStringLiteral("-")) +
                       item->text();
    }
    params->Str(spUDPBroadcastIPList) = entries.join(QLatin1Char('\t'));

    const bool portChanged = params->Int(ipListeningPort) != EditPort->value();
    if (portChanged)
        params->Int(ipListeningPort) = EditPort->value();

    params->Bool(bpAutoDetectInterfaces) = cbInterface->currentIndex() <= 0;
    if (cbInterface->currentIndex() > 0)
        params->Str(spLocalInterfaceList) = cbInterface->currentData().toString();

    params->Bool(bpAutoPopupForm) = cbAutoPopup->isChecked();
    params->Bool(bpAllowMultiForm) = cbAllowMulti->isChecked();
    params->Bool(bpCloseAfterSendFile) = cbCloseFileWindow->isChecked();
    params->Bool(bpPlaySound) = cbPlaySound->isChecked();
    params->Bool(bpAutoFileTrans) = cbAutoFileTrans->isChecked();
    params->Bool(bpUseNotificationWindow) = cbUseHintwindow->isChecked();
    params->Bool(bpUseDesktopNotifications) = cbDesktopNotify->isChecked();
    params->Str(spArrivedFilesFolder) = TUtilities::AddBackslash(EditDirectory->text());
    params->Int(ipCompressionRatio) = tbCompressionRatio->value();

    params->SaveOptionParams();

    if (restartNetwork)
        FNetworkRestart();
    else if (portChanged)
        Utilities()->ShowMessageBox(
            this, false, mbInformation,
            Translate(QStringLiteral(
                "You need to restart application because some vital settings have changed.")));
    return true;
}

void TOptionForm::ResetToDefault() {
    cbAutoRun->setChecked(false);
    cbAutoMinimize->setChecked(false);
    cbClickXMinimize->setChecked(true);
    cbAutoConvert->setChecked(true);
    cbOnlyNick->setChecked(true);
    SetTransportMode(true);
    EditGroupAddr->setText(QStringLiteral("234.0.0.1"));
    EditTimeToLive->setValue(1);
    clbIPList->clear();
    AddIPListEntry(QStringLiteral("255.255.255.255"), true);
    EditPort->setValue(7709);
    cbAutoPopup->setChecked(false);
    cbAllowMulti->setChecked(false);
    cbCloseFileWindow->setChecked(false);
    cbPlaySound->setChecked(true);
    cbAutoFileTrans->setChecked(true);
    cbUseHintwindow->setChecked(true);
    cbDesktopNotify->setChecked(false);
    EditDirectory->setText(Fmt(QStringLiteral("%sFiles/"), Utilities()->GetUserDataPath()));
    tbCompressionRatio->setValue(6);
}
