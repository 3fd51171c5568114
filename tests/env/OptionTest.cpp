#include "env/OptionUnit.h"

#include "env/ParamsUnit.h"
#include "tests/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

const QStringList Interfaces = {QStringLiteral("192.168.1.7=255.255.255.0"),
                                QStringLiteral("10.1.2.3=255.0.0.0")};

class OptionFormTest : public TFreshInstallation {
protected:
    void SetUp() override {
        TFreshInstallation::SetUp();
        FBoxes = TRecordingMessageBoxes::Install();
        ApplicationParams();
    }
    void TearDown() override {
        TRecordingMessageBoxes::Uninstall();
        TFreshInstallation::TearDown();
    }
    // A shown window, its controls loaded from the settings.
    std::unique_ptr<TOptionForm> Shown() {
        auto form = std::make_unique<TOptionForm>(Interfaces);
        form->show();
        return form;
    }
    static QStringList ListEntries(const TOptionForm& form) {
        QStringList entries;
        for (int row = 0; row < form.clbIPList->count(); ++row) {
            const QListWidgetItem* item = form.clbIPList->item(row);
            entries << (item->checkState() == Qt::Checked ? QStringLiteral("+")
                                                          : QStringLiteral("-")) +
                           item->text();
        }
        return entries;
    }
    QStringList Texts() const {
        QStringList texts;
        for (const auto& shown : FBoxes->Shown)
            texts << shown.Text;
        return texts;
    }
    QString AutoStartEntry() const {
        return ConfigHome() + QStringLiteral("/autostart/Brevio.desktop");
    }
    TRecordingMessageBoxes* FBoxes = nullptr;
};

// Each check box with the setting it edits.
std::vector<std::pair<QCheckBox*, TBooleanParams>> CheckBoxes(const TOptionForm& form) {
    return {{form.cbAutoRun, bpAutoRun},
            {form.cbAutoMinimize, bpMinimizeAfterStart},
            {form.cbClickXMinimize, bpClickCloseToMinimize},
            {form.cbMainAlwaysOnTop, bpMainWindowAlwaysOnTop},
            {form.cbAutoConvert, bpAutoCodeConvert},
            {form.cbOnlyNick, bpOnlyUserNickname},
            {form.cbAutoPopup, bpAutoPopupForm},
            {form.cbAllowMulti, bpAllowMultiForm},
            {form.cbCloseFileWindow, bpCloseAfterSendFile},
            {form.cbPlaySound, bpPlaySound},
            {form.cbAutoFileTrans, bpAutoFileTrans},
            {form.cbUseHintwindow, bpUseNotificationWindow}};
}

TEST_F(OptionFormTest, ControlsShowTheSettingsAndOkStoresAndWritesEveryOne) {
    TApplicationParams* params = ApplicationParams();
    params->Str(spUDPBroadcastIPList) = QStringLiteral("+255.255.255.255\t-192.168.1.255");
    params->Bool(bpAutoDetectInterfaces) = false;
    params->Str(spLocalInterfaceList) = Interfaces[1];
    params->Int(ipCompressionRatio) = 4;
    auto form = Shown();
    EXPECT_EQ(form->ShownPage(), TOptionForm::opGeneral);
    EXPECT_EQ(ListEntries(*form),
              QStringList({QStringLiteral("+255.255.255.255"), QStringLiteral("-192.168.1.255")}));
    ASSERT_EQ(form->cbInterface->count(), 3);
    EXPECT_EQ(form->cbInterface->itemText(1),
              QStringLiteral("IP: 192.168.1.7 [Mask: 255.255.255.0]"));
    EXPECT_EQ(form->cbInterface->currentIndex(), 2);
    EXPECT_EQ(form->EditPort->value(), 7709);
    EXPECT_TRUE(form->rbMulticast->isChecked());
    EXPECT_FALSE(form->clbIPList->isEnabled());
    EXPECT_EQ(form->tbCompressionRatio->value(), 4);
    for (const auto& [box, setting] : CheckBoxes(*form))
        EXPECT_EQ(box->isChecked(), params->Bool(setting)) << box->objectName().toStdString();

    // Every control changed, then OK.
    std::map<TBooleanParams, bool> expected;
    for (const auto& [box, setting] : CheckBoxes(*form)) {
        box->setChecked(!box->isChecked());
        expected[setting] = box->isChecked();
    }
    form->rbBroadcast->click();
    EXPECT_TRUE(form->clbIPList->isEnabled());
    EXPECT_FALSE(form->EditGroupAddr->isEnabled());
    form->EditGroupAddr->setText(QStringLiteral("239.255.255.255"));
    form->EditTimeToLive->setValue(5);
    form->EditPort->setValue(7710);
    form->cbInterface->setCurrentIndex(1);
    form->EditDirectory->setText(Home() + QStringLiteral("In"));
    form->tbCompressionRatio->setValue(9);
    form->btnEnter->click();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    // No way to restart the listener was given: a new port is for the next start.
    EXPECT_EQ(Texts(), QStringList({QStringLiteral(
                           "You need to restart application because some vital settings "
                           "have changed.")}));

    // What was written reads back after a new start.
    ReleaseSingletons();
    params = ApplicationParams();
    for (const auto& [setting, value] : expected)
        EXPECT_EQ(params->Bool(setting), value) << setting;
    EXPECT_FALSE(params->Bool(bpUseUDPIPMulticast));
    EXPECT_EQ(params->Str(spMulticastGroup), QStringLiteral("239.255.255.255"));
    EXPECT_EQ(params->Int(ipTimeToLive), 5);
    EXPECT_EQ(params->Int(ipListeningPort), 7710);
    EXPECT_FALSE(params->Bool(bpAutoDetectInterfaces));
    EXPECT_EQ(params->Str(spLocalInterfaceList), Interfaces[0]);
    EXPECT_EQ(params->Str(spArrivedFilesFolder), Home() + QStringLiteral("In/"));
    EXPECT_EQ(params->Int(ipCompressionRatio), 9);
    EXPECT_EQ(params->Str(spUDPBroadcastIPList),
              QStringLiteral("+255.255.255.255\t-192.168.1.255"));
    // Auto-run was off and is on now: the desktop session starts the program.
    EXPECT_TRUE(params->Bool(bpAutoRun));
    EXPECT_TRUE(QFile::exists(AutoStartEntry()));

    // Turned off again, the entry goes.
    form = Shown();
    form->cbAutoRun->setChecked(false);
    form->btnEnter->click();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_FALSE(QFile::exists(AutoStartEntry()));
}

TEST_F(OptionFormTest, RefusedValuesKeepTheWindowOpenAndStoreNothing) {
    const QString badGroup = QStringLiteral("Invalid IP Multicast group address.");
    const struct {
        const char* Name;
        std::function<void(TOptionForm&)> Change;
        QString Refusal;
    } cases[] = {
        {"group above the multicast range",
         [](TOptionForm& f) { f.EditGroupAddr->setText(QStringLiteral("240.0.0.1")); }, badGroup},
        {"group below the multicast range",
         [](TOptionForm& f) { f.EditGroupAddr->setText(QStringLiteral("223.255.255.255")); },
         badGroup},
        {"group of three numbers",
         [](TOptionForm& f) { f.EditGroupAddr->setText(QStringLiteral("224.0.0")); }, badGroup},
        {"group number above 255",
         [](TOptionForm& f) { f.EditGroupAddr->setText(QStringLiteral("230.0.0.256")); }, badGroup},
        {"group not an address",
         [](TOptionForm& f) { f.EditGroupAddr->setText(QStringLiteral("group")); }, badGroup},
        // The list is checked in multicast mode too.
        {"empty broadcast list", [](TOptionForm& f) { f.clbIPList->clear(); },
         QStringLiteral("Must specify IP address when using UDP Broadcast.")},
        {"no broadcast address checked",
         [](TOptionForm& f) {
             f.rbBroadcast->click();
             f.clbIPList->item(0)->setCheckState(Qt::Unchecked);
         },
         QStringLiteral("Must check at least one IP address for UDP Broadcast.")},
        {"port above 65535", [](TOptionForm& f) { f.EditPort->setValue(65536); },
         QStringLiteral("Invalid communication port.")},
    };
    const QByteArray configBefore = ReadFile(QStringLiteral("Config.ini"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FBoxes->Shown.clear();
        auto form = Shown();
        form->cbPlaySound->setChecked(false);
        form->EditTimeToLive->setValue(9);
        c.Change(*form);
        form->btnEnter->click();
        ASSERT_EQ(FBoxes->Shown.size(), 1);
        EXPECT_EQ(FBoxes->Shown[0].Kind, mbError);
        EXPECT_EQ(FBoxes->Shown[0].Text, c.Refusal);
        EXPECT_TRUE(form->isVisible());
        EXPECT_NE(form->result(), QDialog::Accepted);
        EXPECT_TRUE(ApplicationParams()->Bool(bpPlaySound));
        EXPECT_EQ(ApplicationParams()->Int(ipTimeToLive), 1);
        EXPECT_EQ(ApplicationParams()->Int(ipListeningPort), 7709);
        EXPECT_EQ(ApplicationParams()->Str(spMulticastGroup), QStringLiteral("234.0.0.1"));
        EXPECT_EQ(ReadFile(QStringLiteral("Config.ini")), configBefore);
        EXPECT_FALSE(QFile::exists(AutoStartEntry()));
    }
}

TEST_F(OptionFormTest, AddTakesNewValidAddressesCheckedAndRemoveDropsTheSelected) {
    auto form = Shown();
    form->rbBroadcast->click();
    const struct {
        const char* Typed;
        bool Added;
    } cases[] = {{"10.0.0.255", true},   {"10.0.0.255", false}, {"255.255.255.255", false},
                 {"10.0.0.256", false},  {"10.0.0", false},     {"broadcast", false},
                 {"192.168.1.255", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        FBoxes->Shown.clear();
        const int before = form->clbIPList->count();
        form->EditIPAddr->setText(QLatin1String(c.Typed));
        form->btnAddList->click();
        EXPECT_EQ(form->clbIPList->count(), before + (c.Added ? 1 : 0));
        if (c.Added) {
            EXPECT_TRUE(FBoxes->Shown.isEmpty());
        } else {
            ASSERT_EQ(FBoxes->Shown.size(), 1);
            EXPECT_EQ(FBoxes->Shown[0].Kind, mbInformation);
            EXPECT_EQ(FBoxes->Shown[0].Text,
                      QStringLiteral("The IP address is invalid or alread in the list."));
        }
    }
    // An empty edit adds nothing and says nothing.
    FBoxes->Shown.clear();
    form->EditIPAddr->clear();
    form->btnAddList->click();
    EXPECT_TRUE(FBoxes->Shown.isEmpty());
    EXPECT_EQ(ListEntries(*form),
              QStringList({QStringLiteral("+255.255.255.255"), QStringLiteral("+10.0.0.255"),
                           QStringLiteral("+192.168.1.255")}));

    form->clbIPList->item(0)->setSelected(true);
    form->clbIPList->item(2)->setSelected(true);
    form->btnRemoveList->click();
    EXPECT_EQ(ListEntries(*form), QStringList({QStringLiteral("+10.0.0.255")}));
    form->clbIPList->item(0)->setCheckState(Qt::Unchecked);
    form->EditIPAddr->setText(QStringLiteral("10.0.0.127"));
    form->btnAddList->click();
    form->btnEnter->click();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(ApplicationParams()->Str(spUDPBroadcastIPList),
              QStringLiteral("-10.0.0.255\t+10.0.0.127"));
}

TEST_F(OptionFormTest, ResetPutsTheDefaultsInTheControlsAndCancelStoresNothing) {
    TApplicationParams* params = ApplicationParams();
    for (int setting = 0; setting < bpCount; ++setting)
        params->Bool(static_cast<TBooleanParams>(setting)) =
            !params->Bool(static_cast<TBooleanParams>(setting));
    params->Str(spMulticastGroup) = QStringLiteral("235.1.1.1");
    params->Int(ipTimeToLive) = 7;
    params->Str(spUDPBroadcastIPList) = QStringLiteral("+10.0.0.255\t-10.1.0.255");
    params->Int(ipListeningPort) = 9000;
    params->Str(spArrivedFilesFolder) = QStringLiteral("/tmp/elsewhere/");
    params->Int(ipCompressionRatio) = 2;
    params->Bool(bpAutoDetectInterfaces) = false;
    params->Str(spLocalInterfaceList) = Interfaces[0];
    auto form = Shown();
    const bool onTop = form->cbMainAlwaysOnTop->isChecked();
    form->btnReSet->click();

    const std::pair<QCheckBox*, bool> checks[] = {
        {form->cbAutoRun, false},       {form->cbAutoMinimize, false},
        {form->cbClickXMinimize, true}, {form->cbAutoConvert, true},
        {form->cbOnlyNick, true},       {form->cbAutoPopup, false},
        {form->cbAllowMulti, false},    {form->cbCloseFileWindow, false},
        {form->cbPlaySound, true},      {form->cbAutoFileTrans, true},
        {form->cbUseHintwindow, true}};
    for (const auto& [box, checked] : checks)
        EXPECT_EQ(box->isChecked(), checked) << box->objectName().toStdString();
    EXPECT_EQ(form->cbMainAlwaysOnTop->isChecked(), onTop);
    EXPECT_EQ(form->cbInterface->currentIndex(), 1);
    EXPECT_TRUE(form->rbMulticast->isChecked());
    EXPECT_TRUE(form->EditGroupAddr->isEnabled());
    EXPECT_FALSE(form->btnAddList->isEnabled());
    EXPECT_EQ(form->EditGroupAddr->text(), QStringLiteral("234.0.0.1"));
    EXPECT_EQ(form->EditTimeToLive->value(), 1);
    EXPECT_EQ(ListEntries(*form), QStringList({QStringLiteral("+255.255.255.255")}));
    EXPECT_EQ(form->EditPort->value(), 7709);
    EXPECT_EQ(form->EditDirectory->text(), Home() + QStringLiteral("Files/"));
    EXPECT_EQ(form->tbCompressionRatio->value(), 6);

    const QByteArray configBefore = ReadFile(QStringLiteral("Config.ini"));
    form->btnCancel->click();
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_EQ(params->Str(spMulticastGroup), QStringLiteral("235.1.1.1"));
    EXPECT_EQ(params->Int(ipListeningPort), 9000);
    EXPECT_EQ(params->Int(ipCompressionRatio), 2);
    EXPECT_EQ(params->Str(spUDPBroadcastIPList), QStringLiteral("+10.0.0.255\t-10.1.0.255"));
    EXPECT_EQ(params->Bool(bpPlaySound), !TApplicationParams::DefaultBoolean(bpPlaySound));
    EXPECT_EQ(ReadFile(QStringLiteral("Config.ini")), configBefore);
}

TEST_F(OptionFormTest, NewPortGroupOrTransportRestartTheListenerAndNothingElseDoes) {
    const struct {
        const char* Name;
        std::function<void(TOptionForm&)> Change;
        bool Restart;
    } cases[] = {
        {"nothing", [](TOptionForm&) {}, false},
        {"time-to-live", [](TOptionForm& f) { f.EditTimeToLive->setValue(3); }, false},
        {"broadcast list",
         [](TOptionForm& f) { f.clbIPList->addItem(QStringLiteral("10.0.0.255")); }, false},
        {"sound", [](TOptionForm& f) { f.cbPlaySound->setChecked(false); }, false},
        {"port", [](TOptionForm& f) { f.EditPort->setValue(7800); }, true},
        {"group", [](TOptionForm& f) { f.EditGroupAddr->setText(QStringLiteral("234.0.0.2")); },
         true},
        {"transport", [](TOptionForm& f) { f.rbBroadcast->click(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FBoxes->Shown.clear();
        // The log-off still goes out on the old settings; the restart sees the new ones.
        QStringList calls;
        const auto transport = [] {
            const TApplicationParams* params = ApplicationParams();
            return QStringLiteral("%1 %2 %3")
                .arg(params->Int(ipListeningPort))
                .arg(params->Str(spMulticastGroup))
                .arg(params->Bool(bpUseUDPIPMulticast));
        };
        const QString before = transport();
        auto form = Shown();
        form->SetNetworkRestart([&] { calls << QStringLiteral("log off ") + transport(); },
                                [&] { calls << QStringLiteral("restart ") + transport(); });
        c.Change(*form);
        form->btnEnter->click();
        EXPECT_EQ(form->result(), QDialog::Accepted);
        if (c.Restart)
            EXPECT_EQ(calls, (QStringList{QStringLiteral("log off ") + before,
                                          QStringLiteral("restart ") + transport()}));
        else
            EXPECT_TRUE(calls.isEmpty());
        // The listener follows at once, so nobody is asked to restart the program.
        EXPECT_TRUE(FBoxes->Shown.isEmpty());
    }
}

TEST_F(OptionFormTest, TheAutoRunBoxSaysThatBrevioStartsWithTheDesktopSession) {
    auto form = Shown();
    EXPECT_EQ(form->cbAutoRun->text(), QStringLiteral("St&art with the desktop session"));
}

TEST_F(OptionFormTest, ChoosingACategoryShowsItsPageUnderItsName) {
    auto form = Shown();
    EXPECT_EQ(form->lblOptionsHeader->text(), QStringLiteral("General"));
    form->tvCategories->setCurrentItem(form->tvCategories->topLevelItem(2));
    EXPECT_EQ(form->ShownPage(), TOptionForm::opMisc);
    EXPECT_EQ(form->pnlPages->currentWidget(), form->pnlMisc);
    EXPECT_EQ(form->lblOptionsHeader->text(), QStringLiteral("Miscellaneous"));
    form->ShowPage(TOptionForm::opConnection);
    EXPECT_EQ(form->tvCategories->currentItem(), form->tvCategories->topLevelItem(1));
    EXPECT_EQ(form->lblOptionsHeader->text(), QStringLiteral("Connection"));
    EXPECT_EQ(form->EditPort->property("HelpContext").toInt(), 10023);
    EXPECT_EQ(form->tbCompressionRatio->property("HelpContext").toInt(), 10032);
}

} // namespace
