#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class QTreeWidget;

// "Options": the settings a user may change in one dialog, on three pages (General,
// Connection, Miscellaneous). The controls are loaded from the settings when the window is
// shown; OK validates them, stores them and writes them with SaveOptionParams; Cancel stores
// nothing. A new window is made for every opening.
class TOptionForm : public QDialog {
    Q_OBJECT
public:
    enum TOptionPage { opGeneral = 0, opConnection = 1, opMisc = 2 };

    // `localInterfaces`: the local interface lines ("address=netmask") offered as binding
    // interfaces, in this order.
    explicit TOptionForm(const QStringList& localInterfaces, QWidget* parent = nullptr);

    // When OK changes the port, multicast group or transport mode: `logOff` is called before
    // the new values are stored (peers are told on the old port that this instance leaves),
    // `restart` after (the receiver listens anew and logs on). Without them a new port is
    // announced for the next start.
    void SetNetworkRestart(std::function<void()> logOff, std::function<void()> restart) {
        FNetworkLogOff = std::move(logOff);
        FNetworkRestart = std::move(restart);
    }

    // The desktop's notification service cannot be used (`reason`, translated): its option is
    // disabled and says why.
    void SetDesktopNotificationsUnavailable(const QString& reason);

    void ShowPage(int page);
    int ShownPage() const;
    void LoadControls();
    void ResetToDefault();
    // Multicast enables the group address and time-to-live, broadcast the address list.
    void SetTransportMode(bool multicast);
    // "<- Add": adds the address of EditIPAddr checked, or says why it cannot.
    void AddListEntry();
    void RemoveListEntries();
    // OK: false (and nothing stored) when a value is refused.
    bool StoreControls();

    // True for four dotted decimal numbers 0 to 255.
    static bool IsDottedIPv4(const QString& text);
    // The text a local interface line shows in the interface list.
    static QString InterfaceText(const QString& line);

    QLabel* lblOptionListHeader;
    QLabel* lblOptionsHeader;
    QTreeWidget* tvCategories;
    QStackedWidget* pnlPages;
    QWidget* pnlGeneral;
    QWidget* pnlConnection;
    QWidget* pnlMisc;
    QPushButton* btnReSet;
    QPushButton* btnEnter;
    QPushButton* btnCancel;

    QCheckBox* cbAutoRun;
    QCheckBox* cbAutoMinimize;
    QCheckBox* cbClickXMinimize;
    QCheckBox* cbMainAlwaysOnTop;
    QCheckBox* cbAutoConvert;
    QCheckBox* cbOnlyNick;

    QLabel* lblInterface;
    QComboBox* cbInterface;
    QLabel* lblPort;
    QSpinBox* EditPort;
    QRadioButton* rbMulticast;
    QLabel* lblGroupAddress;
    QLineEdit* EditGroupAddr;
    QLabel* lblTimeToLive;
    QSpinBox* EditTimeToLive;
    QRadioButton* rbBroadcast;
    QListWidget* clbIPList;
    QLineEdit* EditIPAddr;
    QPushButton* btnAddList;
    QPushButton* btnRemoveList;

    QCheckBox* cbAutoPopup;
    QCheckBox* cbAllowMulti;
    QCheckBox* cbCloseFileWindow;
    QCheckBox* cbPlaySound;
    QCheckBox* cbAutoFileTrans;
    QCheckBox* cbUseHintwindow;
    QCheckBox* cbDesktopNotify;
    QLabel* lblPath;
    QLineEdit* EditDirectory;
    QToolButton* sbtnSelectFolder;
    QLabel* lblCompressionRatio;
    QSlider* tbCompressionRatio;
    QLabel* lblLow;
    QLabel* lblHigh;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    QWidget* CreateGeneralPage();
    QWidget* CreateConnectionPage();
    QWidget* CreateMiscPage();
    void ApplyTexts();
    void SetHelpContexts();
    void SelectFolder();
    void AddIPListEntry(const QString& address, bool checked);
    bool Refuse(const QString& text, QWidget* focus);

    QStringList FLocalInterfaces;
    std::function<void()> FNetworkLogOff;
    std::function<void()> FNetworkRestart;
};
