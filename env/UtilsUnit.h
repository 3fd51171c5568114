#pragma once

#include "platform/VersionResource.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <exception>
#include <memory>

// The kinds of the program's message boxes and the answer of a Yes/No box.
enum TMessageBoxKind { mbQuestion = 0, mbError = 1, mbInformation = 2 };
enum TMessageBoxResult { mrOk = 1, mrYes = 6, mrNo = 7 };

// Shows message boxes. The window layer installs one with real dialogs; without it (the
// headless peer) boxes go to standard error and questions are answered No.
class IMessageBoxPresenter {
public:
    virtual ~IMessageBoxPresenter() = default;
    virtual int Show(QObject* owner, bool trayFlag, int kind, const QString& caption,
                     const QString& text) = 0;
};

// Plays a sound file without waiting for it.
class IEventSoundPlayer {
public:
    virtual ~IEventSoundPlayer() = default;
    virtual void Play(const QString& fileName) = 0;
};

enum TEventSound { esOnline = 0, esMessage = 1 };

// Windows found again by class name.
enum TExistingWindowKind {
    ewMessage = 0,       // "WM_" + key
    ewBroadcast = 1,     // "BRV_BROADCAST_CLASS"
    ewFile = 2,          // "WF_" + key
    ewReceivedFiles = 3, // "BRV_FILEMANAGE_CLASS"
    ewLogManage = 4,     // "BRV_LOGMANAGE_CLASS"
};

// The program's dealings with its surroundings that many parts share: folders, identity,
// versions, display names, message boxes, sounds, help and finding its own windows.
class TUtilities {
public:
    static const QString ApplicationTitle;
    static const QString AuthorMail;
    static const QString HomePage;

    TUtilities();

    // Paths and folders
    static QString AddBackslash(const QString& path);
    // The program folder: the files the program ships.
    QString GetAppPath() const;
    // The folder of the user's settings, groups, chat log, received files and fetched updates;
    // the program folder unless the installation is system-wide.
    QString GetUserDataPath() const;
    // "TempFolder/" of the user data folder, created when missing.
    QString GetTempFolder() const;

    // Identity
    QString GetLocalComputerName() const;
    QString GetLoginUserName() const;
    QString GetMACAddress() const;
    QString CreateInstallationId() const;
    // The name a user is shown under: the nickname alone (by `bpOnlyUserNickname`) or
    // "nickname(computer name)". A nickname that is empty or blank counts as none, and the
    // computer name stands alone; when that is blank too the translated "(no name)" does, so
    // that no label is ever blank.
    QString FormatUserName(bool hasNickname, const QString& nickname,
                           const QString& computerName) const;
    static QString FormatUserName(bool hasNickname, const QString& nickname,
                                  const QString& computerName, bool onlyNickname);
    // The short name of a user, as lists show it: the nickname, with the fall-backs above.
    static QString ShownNickname(const QString& nickname, const QString& computerName);

    // Version
    quint16 Major() const { return FVersion.Major; }
    quint16 Minor() const { return FVersion.Minor; }
    quint16 Release() const { return FVersion.Release; }
    quint16 Build() const { return FVersion.Build; }
    const QString& VersionText() const { return FVersionText; }
    bool IsOlderVersion(quint16 major, quint16 minor, quint16 release, quint16 build) const;
    static bool IsOlderThan(const TFixedFileVersion& own, const TFixedFileVersion& other);
    static bool GetFixedFileVersion(const QString& fileName, TFixedFileVersion& version);
    static QMap<QString, QString> GetVersionStrings(const QString& fileName,
                                                    const QString& extraKey = QString());
    // The translated "Version: %d.%d.%d.%d" line and the two legal notices of the executable.
    QStringList GetVersionText() const;
    // The owner's name and organisation for the about window.
    QStringList GetRegisteredOwner() const;

    // User interface services
    int ShowMessageBox(QObject* owner, bool trayFlag, int kind, const QString& text) const;
    // The text of an error for a message box, in the interface language where it is ours.
    static QString ErrorText(const std::exception& error);
    static void SetMessageBoxPresenter(std::unique_ptr<IMessageBoxPresenter> presenter);
    // Raises the window of the kind registered for the key; false when there is none.
    static QString ExistingWindowClass(int kind, const QString& key);
    bool ActivateExistingWindow(int kind, const QString& key) const;

    // Shell
    void PlayEventSound(int kind) const;
    static void SetEventSoundPlayer(std::unique_ptr<IEventSoundPlayer> player);
    // Opens the help page (or the index without a topic) in the browser.
    void ShowHelp(const QString& topic = QString()) const;
    void MailToAuthor() const;
    void OpenHomePage() const;
    // The host's IPv4 address as text; false when the name cannot be resolved.
    static bool ResolveHostAddress(const QString& hostName, QString& address);

private:
    TFixedFileVersion FVersion;
    QString FVersionText;
};

TUtilities* Utilities();
