#pragma once

#include <QString>

#include <array>
#include <memory>

enum TIntegerParams {
    ipMainFormLeft,
    ipMainFormTop,
    ipMainFormWidth,
    ipMainFormHeight,
    ipConsoleFormLeft,
    ipConsoleFormTop,
    ipMessageFormLeft,
    ipMessageFormTop,
    ipMaxVisibleGroups,
    ipActiveGroupIndex,
    ipListeningPort,
    ipTimeToLive,
    ipFileFormLeft,
    ipFileFormTop,
    ipFileFormWidth,
    ipFileFormHeight,
    ipFileListColumn_1_Width,
    ipFileListColumn_2_Width,
    ipFileListColumn_3_Width,
    ipFileListColumn_4_Width,
    ipFileListColumn_5_Width,
    ipCompressionRatio,
    ipMessageFormRecordHeight,
    ipMessageFormChatHeight,
    ipMessageFormChatWidth,
    ipMessageFormInputHeight,
    ipMessageFormHeight,
    ipMessageFormWidth,
    ipRichEditFontSize,
    ipRichEditFontColor,
    ipLogManagementFormLeft,
    ipLogManagementFormTop,
    ipLogManagementFormWidth,
    ipLogManagementFormHeight,
    ipLogManagementFormLogTypeWidth,
    ipLogManagementFormContentHeight,
    ipCount
};

enum TBooleanParams {
    bpAutoRun,
    bpMinimizeAfterStart,
    bpMainFormMaximized,
    bpClickCloseToMinimize,
    bpAllowMultiForm,
    bpAutoPopupForm,
    bpCommandListVisible,
    bpCloseAfterSendFile,
    bpState_Busy_AutoReply,
    bpState_Busy_AutoSwitch,
    bpState_Away_AutoReply,
    bpState_Away_AutoSwitch,
    bpUseUDPIPMulticast,
    bpPlaySound,
    bpMainWindowAlwaysOnTop,
    bpAutoDetectInterfaces,
    bpAutoCodeConvert,
    bpChatMode,
    bpBold,
    bpItalic,
    bpUnderLine,
    bpPressEnterToSend,
    bpAutoFileTrans,
    bpHideWhenCaptureScreen,
    bpInvertGradient,
    bpOnlineListShowCompuerName,
    bpOnlineListShowIPAddress,
    bpOnlyUserNickname,
    bpUseNotificationWindow,
    bpUseDesktopNotifications,
    bpCount
};

enum TStringParams {
    spNickname,
    spMulticastGroup,
    spUserInterfaceLanguageInUse,
    spLastCopyToFolder,
    spLastMoveToFolder,
    spLastAddFolder,
    spArrivedFilesFolder,
    spState_Busy_AutoReplyContent,
    spState_Away_AutoReplyContent,
    spUDPBroadcastIPList,
    spLocalInterfaceList,
    spMessageImageFolder,
    spRichEditFontName,
    spColorScheme,
    spBRVId,
    // Base64 of the Ed25519 public key whose signatures received update files must carry;
    // without it no update is installed.
    spUpdatePublisherKey,
    spCount
};

enum TParamKind { pkInteger, pkBoolean, pkString };

// Every persistent setting of the program: three tables of values read once from "Config.ini"
// in the user data folder and from the per-user values, written back by three save operations.
// Used from the main thread; worker threads only read values that do not change while they run.
class TApplicationParams {
public:
    // The section of "Config.ini" that holds every setting.
    static const QString SectionName;
    // Where the per-user broadcast list lives.
    static const QString RegistryKey;
    static const QString BroadcastListValue;

    // Reads nothing yet; LoadParams fills the tables.
    explicit TApplicationParams(const QString& programFolder);

    static QString ParamName(TParamKind kind, int index);

    void LoadParams();
    void SaveWindowParams();
    void SaveOptionParams();
    void SaveStringParam(TStringParams index);

    // Removes TAB and "," and stores the nickname when it changed other than in letter case;
    // returns whether it did (and wrote "Nickname"). An empty nickname is not taken.
    bool SetNickname(const QString& nickname);

    int& Int(TIntegerParams index) { return FIntegers[index]; }
    int Int(TIntegerParams index) const { return FIntegers[index]; }
    bool& Bool(TBooleanParams index) { return FBooleans[index]; }
    bool Bool(TBooleanParams index) const { return FBooleans[index]; }
    QString& Str(TStringParams index) { return FStrings[index]; }
    const QString& Str(TStringParams index) const { return FStrings[index]; }

    const QString& ConfigFileName() const { return FConfigFileName; }

    static int DefaultInteger(TIntegerParams index);
    static bool DefaultBoolean(TBooleanParams index);

    // The string settings whose text may hold line breaks (the auto-reply texts). They are
    // stored on one line: "\" is written "\\", CR "\r" and LF "\n", and the whole value is
    // quoted when it begins or ends with a blank or a quote, so that it reads back unchanged.
    // A backslash before any other character is an ordinary one, as in files written before.
    static bool IsMultiLine(TStringParams index);
    static QString EncodeMultiLine(const QString& text);
    static QString DecodeMultiLine(const QString& stored);

private:
    // The text a string setting has in the file.
    QString StoredString(int index) const;
    void WriteKeys(class TIniFile& ini, std::initializer_list<QString> keys) const;
    void WriteKey(class TIniFile& ini, const QString& key) const;

    QString FProgramFolder;
    QString FConfigFileName;
    std::array<int, ipCount> FIntegers{};
    std::array<bool, bpCount> FBooleans{};
    std::array<QString, spCount> FStrings{};
};

// The program's settings, loaded on first use from the user data folder (Platform::UserDataFolder:
// the program folder unless the installation is system-wide).
TApplicationParams* ApplicationParams();
// Frees the settings object; the next ApplicationParams() loads anew (program end, tests).
void ReleaseApplicationParams();
