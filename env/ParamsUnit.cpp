#include "env/ParamsUnit.h"

#include "env/UILangUnit.h"
#include "env/UtilsUnit.h"
#include "platform/Environment.h"
#include "platform/GlobalInstance.h"
#include "platform/IniFile.h"
#include "platform/UserRegistry.h"

#include <QDir>
#include <QHash>

const QString TApplicationParams::SectionName = QStringLiteral("Brevio Settings");
const QString TApplicationParams::RegistryKey = QStringLiteral("SOFTWARE\\Corvane\\Brevio");
const QString TApplicationParams::BroadcastListValue = QStringLiteral("UDPBroadcastIPList");

namespace {

struct TIntegerSetting {
    const char* Name;
    int Default;
};
struct TBooleanSetting {
    const char* Name;
    bool Default;
};

// In enumeration order; the key is the name less its two-letter prefix.
const TIntegerSetting integerSettings[ipCount] = {
    {"ipMainFormLeft", 330},
    {"ipMainFormTop", 110},
    {"ipMainFormWidth", 310},
    {"ipMainFormHeight", 460},
    {"ipConsoleFormLeft", 220},
    {"ipConsoleFormTop", 110},
    {"ipMessageFormLeft", 220},
    {"ipMessageFormTop", 110},
    {"ipMaxVisibleGroups", 1},
    {"ipActiveGroupIndex", 0},
    {"ipListeningPort", 7709},
    {"ipTimeToLive", 1},
    {"ipFileFormLeft", 280},
    {"ipFileFormTop", 100},
    {"ipFileFormWidth", 560},
    {"ipFileFormHeight", 400},
    {"ipFileListColumn_1_Width", 150},
    {"ipFileListColumn_2_Width", 70},
    {"ipFileListColumn_3_Width", 100},
    {"ipFileListColumn_4_Width", 120},
    {"ipFileListColumn_5_Width", 90},
    {"ipCompressionRatio", 1},
    {"ipMessageFormRecordHeight", 100},
    {"ipMessageFormChatHeight", 400},
    {"ipMessageFormChatWidth", 420},
    {"ipMessageFormInputHeight", 130},
    {"ipMessageFormHeight", 300},
    {"ipMessageFormWidth", 420},
    {"ipRichEditFontSize", 10},
    {"ipRichEditFontColor", -16777208}, // 0xFF000008, the system's window-text colour
    {"ipLogManagementFormLeft", 220},
    {"ipLogManagementFormTop", 110},
    {"ipLogManagementFormWidth", 600},
    {"ipLogManagementFormHeight", 500},
    {"ipLogManagementFormLogTypeWidth", 200},
    {"ipLogManagementFormContentHeight", 160},
};

// bpAutoRun's default is never used: it always comes from the auto-start entry.
const TBooleanSetting booleanSettings[bpCount] = {
    {"bpAutoRun", false},
    {"bpMinimizeAfterStart", false},
    {"bpMainFormMaximized", false},
    {"bpClickCloseToMinimize", true},
    {"bpAllowMultiForm", false},
    {"bpAutoPopupForm", false},
    {"bpCommandListVisible", true},
    {"bpCloseAfterSendFile", true},
    {"bpState_Busy_AutoReply", true},
    {"bpState_Busy_AutoSwitch", false},
    {"bpState_Away_AutoReply", true},
    {"bpState_Away_AutoSwitch", false},
    {"bpUseUDPIPMulticast", true},
    {"bpPlaySound", true},
    {"bpMainWindowAlwaysOnTop", false},
    {"bpAutoDetectInterfaces", true},
    {"bpAutoCodeConvert", true},
    {"bpChatMode", true},
    {"bpBold", false},
    {"bpItalic", false},
    {"bpUnderLine", false},
    {"bpPressEnterToSend", false},
    {"bpAutoFileTrans", true},
    {"bpHideWhenCaptureScreen", true},
    {"bpInvertGradient", false},
    {"bpOnlineListShowCompuerName", true},
    {"bpOnlineListShowIPAddress", true},
    {"bpOnlyUserNickname", true},
    {"bpUseNotificationWindow", true},
    {"bpUseDesktopNotifications", false},
};

const char* const stringSettingNames[spCount] = {
    "spNickname",
    "spMulticastGroup",
    "spUserInterfaceLanguageInUse",
    "spLastCopyToFolder",
    "spLastMoveToFolder",
    "spLastAddFolder",
    "spArrivedFilesFolder",
    "spState_Busy_AutoReplyContent",
    "spState_Away_AutoReplyContent",
    "spUDPBroadcastIPList",
    "spLocalInterfaceList",
    "spMessageImageFolder",
    "spRichEditFontName",
    "spColorScheme",
    "spBRVId",
    "spUpdatePublisherKey",
};

const QString defaultBroadcastList = QStringLiteral("+255.255.255.255");

QString KeyOf(const char* enumeratorName) {
    return QString::fromLatin1(enumeratorName + 2);
}

struct TParamRef {
    TParamKind Kind;
    int Index;
};

// Key name (as written in the save lists) -> setting.
const QHash<QString, TParamRef>& ParamsByKey() {
    static const QHash<QString, TParamRef> byKey = [] {
        QHash<QString, TParamRef> keys;
        for (int i = 0; i < ipCount; ++i)
            keys.insert(KeyOf(integerSettings[i].Name), {pkInteger, i});
        for (int i = 0; i < bpCount; ++i)
            keys.insert(KeyOf(booleanSettings[i].Name), {pkBoolean, i});
        for (int i = 0; i < spCount; ++i)
            keys.insert(KeyOf(stringSettingNames[i]), {pkString, i});
        return keys;
    }();
    return byKey;
}

QString WithoutCharacters(QString text, const QString& characters) {
    for (const QChar c : characters)
        text.remove(c);
    return text;
}

bool EndsWithPathDelimiter(const QString& path) {
    return path.endsWith(QLatin1Char('/'));
}

} // namespace

TApplicationParams::TApplicationParams(const QString& programFolder)
    : FProgramFolder(programFolder),
      FConfigFileName(QStringLiteral("%1%2").arg(programFolder, QStringLiteral("Config.ini"))) {}

QString TApplicationParams::ParamName(TParamKind kind, int index) {
    switch (kind) {
    case pkInteger:
        return KeyOf(integerSettings[index].Name);
    case pkBoolean:
        return KeyOf(booleanSettings[index].Name);
    case pkString:
        return KeyOf(stringSettingNames[index]);
    }
    return QString();
}

int TApplicationParams::DefaultInteger(TIntegerParams index) {
    return integerSettings[index].Default;
}

bool TApplicationParams::DefaultBoolean(TBooleanParams index) {
    return booleanSettings[index].Default;
}

bool TApplicationParams::IsMultiLine(TStringParams index) {
    return index == spState_Busy_AutoReplyContent || index == spState_Away_AutoReplyContent;
}

QString TApplicationParams::EncodeMultiLine(const QString& text) {
    QString encoded;
    encoded.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            encoded += QLatin1String("\\\\");
        else if (c == QLatin1Char('\r'))
            encoded += QLatin1String("\\r");
        else if (c == QLatin1Char('\n'))
            encoded += QLatin1String("\\n");
        else
            encoded += c;
    }
    // The reader trims values and drops one pair of enclosing quotes; a pair of its own keeps
    // both.
    if (!encoded.isEmpty()) {
        const QChar first = encoded.front();
        const QChar last = encoded.back();
        const bool quoted = encoded.size() >= 2 && first == last &&
                            (first == QLatin1Char('"') || first == QLatin1Char('\''));
        if (first.isSpace() || last.isSpace() || quoted)
            encoded = QLatin1Char('"') + encoded + QLatin1Char('"');
    }
    return encoded;
}

QString TApplicationParams::DecodeMultiLine(const QString& stored) {
    QString text;
    text.reserve(stored.size());
    for (int i = 0; i < stored.size(); ++i) {
        const QChar c = stored[i];
        const QChar next = i + 1 < stored.size() ? stored[i + 1] : QChar();
        if (c == QLatin1Char('\\') && next == QLatin1Char('n')) {
            text += QLatin1Char('\n');
            ++i;
        } else if (c == QLatin1Char('\\') && next == QLatin1Char('r')) {
            text += QLatin1Char('\r');
            ++i;
        } else if (c == QLatin1Char('\\') && next == QLatin1Char('\\')) {
            text += QLatin1Char('\\');
            ++i;
        } else {
            text += c;
        }
    }
    return text;
}

QString TApplicationParams::StoredString(int index) const {
    return IsMultiLine(TStringParams(index)) ? EncodeMultiLine(FStrings[index]) : FStrings[index];
}

void TApplicationParams::LoadParams() {
    int integersRead = 0;
    int booleansRead = 0;
    try {
        const TIniFile ini(FConfigFileName);
        for (; integersRead < ipCount; ++integersRead)
            FIntegers[integersRead] =
                ini.ReadInteger(SectionName, ParamName(pkInteger, integersRead),
                                integerSettings[integersRead].Default);
        if (FIntegers[ipCompressionRatio] > 9 || FIntegers[ipCompressionRatio] < 0)
            FIntegers[ipCompressionRatio] = 1;

        for (; booleansRead < bpCount; ++booleansRead)
            FBooleans[booleansRead] = ini.ReadBool(SectionName, ParamName(pkBoolean, booleansRead),
                                                   booleanSettings[booleansRead].Default);
        FBooleans[bpAutoRun] = UserRegistry::AutoStartEnabled();

        const auto broadcastList = UserRegistry::ReadString(RegistryKey, BroadcastListValue);
        FStrings[spUDPBroadcastIPList] =
            broadcastList && !broadcastList->isEmpty() ? *broadcastList : defaultBroadcastList;

        std::array<QString, spCount> defaults;
        defaults[spNickname] = Platform::ComputerName();
        defaults[spMulticastGroup] = QStringLiteral("234.0.0.1");
        defaults[spUserInterfaceLanguageInUse] = QStringLiteral("English");
        defaults[spArrivedFilesFolder] = FProgramFolder + QStringLiteral("Files/");
        // Made even when the settings name another folder: it is where the default points.
        QDir().mkpath(defaults[spArrivedFilesFolder]);
        defaults[spState_Busy_AutoReplyContent] = QStringLiteral("Sorry, I'm busy now.");
        defaults[spState_Away_AutoReplyContent] = QStringLiteral("Sorry, I'm not at my desk.");
        defaults[spColorScheme] = QStringLiteral("Silver");
        defaults[spUpdatePublisherKey] = QStringLiteral(BREVIO_UPDATE_PUBLISHER_KEY);

        for (int i = 0; i < spCount; ++i) {
            if (i == spUDPBroadcastIPList)
                continue;
            const QString stored = ini.ReadString(SectionName, ParamName(pkString, i), QString());
            if (stored.isEmpty())
                FStrings[i] = defaults[i];
            else
                FStrings[i] = IsMultiLine(TStringParams(i)) ? DecodeMultiLine(stored) : stored;
        }

        if (!EndsWithPathDelimiter(FStrings[spArrivedFilesFolder]))
            FStrings[spArrivedFilesFolder] += QLatin1Char('/');
        const QString scheme = FStrings[spColorScheme];
        if (scheme.compare(QLatin1String("Silver"), Qt::CaseInsensitive) != 0 &&
            scheme.compare(QLatin1String("Black"), Qt::CaseInsensitive) != 0 &&
            scheme.compare(QLatin1String("Blue"), Qt::CaseInsensitive) != 0)
            FStrings[spColorScheme] = QStringLiteral("Silver");
        if (FStrings[spBRVId].isEmpty()) {
            FStrings[spBRVId] = Utilities()->CreateInstallationId();
            SaveStringParam(spBRVId);
        }
        FStrings[spNickname] = WithoutCharacters(FStrings[spNickname], QStringLiteral("\t,"));
        FStrings[spState_Busy_AutoReplyContent] =
            WithoutCharacters(FStrings[spState_Busy_AutoReplyContent], QStringLiteral("\t"));
        FStrings[spState_Away_AutoReplyContent] =
            WithoutCharacters(FStrings[spState_Away_AutoReplyContent], QStringLiteral("\t"));
    } catch (const std::exception&) {
        // What could not be read takes its default rather than staying empty: a port of 0 or
        // an empty installation id would make the program unusable on the network.
        for (int i = integersRead; i < ipCount; ++i)
            FIntegers[i] = integerSettings[i].Default;
        for (int i = booleansRead; i < bpCount; ++i)
            FBooleans[i] = booleanSettings[i].Default;
        if (FStrings[spNickname].isEmpty())
            FStrings[spNickname] = Platform::ComputerName();
        if (FStrings[spMulticastGroup].isEmpty())
            FStrings[spMulticastGroup] = QStringLiteral("234.0.0.1");
        if (FStrings[spUserInterfaceLanguageInUse].isEmpty())
            FStrings[spUserInterfaceLanguageInUse] = QStringLiteral("English");
        if (FStrings[spArrivedFilesFolder].isEmpty())
            FStrings[spArrivedFilesFolder] = FProgramFolder + QStringLiteral("Files/");
        if (FStrings[spState_Busy_AutoReplyContent].isEmpty())
            FStrings[spState_Busy_AutoReplyContent] = QStringLiteral("Sorry, I'm busy now.");
        if (FStrings[spState_Away_AutoReplyContent].isEmpty())
            FStrings[spState_Away_AutoReplyContent] = QStringLiteral("Sorry, I'm not at my desk.");
        if (FStrings[spUDPBroadcastIPList].isEmpty())
            FStrings[spUDPBroadcastIPList] = defaultBroadcastList;
        if (FStrings[spColorScheme].isEmpty())
            FStrings[spColorScheme] = QStringLiteral("Silver");
        if (FStrings[spBRVId].isEmpty())
            FStrings[spBRVId] = Utilities()->CreateInstallationId();
        if (FStrings[spUpdatePublisherKey].isEmpty())
            FStrings[spUpdatePublisherKey] = QStringLiteral(BREVIO_UPDATE_PUBLISHER_KEY);
        Utilities()->ShowMessageBox(
            nullptr, false, mbError,
            TranslateIfLoaded(
                QStringLiteral("Error occurred when reading application settings from registry.")));
    }
}

void TApplicationParams::WriteKey(TIniFile& ini, const QString& key) const {
    const TParamRef param = ParamsByKey().value(key);
    switch (param.Kind) {
    case pkInteger:
        ini.WriteInteger(SectionName, key, FIntegers[param.Index]);
        break;
    case pkBoolean:
        ini.WriteBool(SectionName, key, FBooleans[param.Index]);
        break;
    case pkString:
        ini.WriteString(SectionName, key, StoredString(param.Index));
        break;
    }
}

void TApplicationParams::WriteKeys(TIniFile& ini, std::initializer_list<QString> keys) const {
    for (const QString& key : keys) {
        Q_ASSERT(ParamsByKey().contains(key));
        WriteKey(ini, key);
    }
}

void TApplicationParams::SaveWindowParams() {
    TIniFile ini(FConfigFileName);
    // One save for all the keys rather than one per key.
    ini.SetWriteThrough(false);
    WriteKeys(ini, {
                       QStringLiteral("MainFormLeft"),
                       QStringLiteral("MainFormTop"),
                       QStringLiteral("MainFormWidth"),
                       QStringLiteral("MainFormHeight"),
                       QStringLiteral("MaxVisibleGroups"),
                       QStringLiteral("ActiveGroupIndex"),
                       QStringLiteral("MainFormMaximized"),
                       QStringLiteral("CommandListVisible"),
                       QStringLiteral("ColorScheme"),
                       QStringLiteral("State_Busy_AutoReply"),
                       QStringLiteral("State_Away_AutoReply"),
                       QStringLiteral("State_Busy_AutoSwitch"),
                       QStringLiteral("State_Away_AutoSwitch"),
                       QStringLiteral("State_Busy_AutoReplyContent"),
                       QStringLiteral("State_Away_AutoReplyContent"),
                       QStringLiteral("PlaySound"),
                       QStringLiteral("MainWindowAlwaysOnTop"),
                       QStringLiteral("AutoDetectInterfaces"),
                       QStringLiteral("InvertGradient"),
                       QStringLiteral("OnlineListShowCompuerName"),
                       QStringLiteral("OnlineListShowIPAddress"),
                       // console window
                       QStringLiteral("ConsoleFormLeft"),
                       QStringLiteral("ConsoleFormTop"),
                       // message window
                       QStringLiteral("MessageFormLeft"),
                       QStringLiteral("MessageFormTop"),
                       QStringLiteral("ChatMode"),
                       QStringLiteral("MessageFormRecordHeight"),
                       QStringLiteral("MessageFormChatHeight"),
                       QStringLiteral("MessageFormChatWidth"),
                       QStringLiteral("MessageFormInputHeight"),
                       QStringLiteral("MessageFormHeight"),
                       QStringLiteral("MessageFormWidth"),
                       QStringLiteral("MessageImageFolder"),
                       QStringLiteral("RichEditFontName"),
                       QStringLiteral("RichEditFontSize"),
                       QStringLiteral("RichEditFontColor"),
                       QStringLiteral("Bold"),
                       QStringLiteral("Italic"),
                       QStringLiteral("UnderLine"),
                       QStringLiteral("PressEnterToSend"),
                       QStringLiteral("HideWhenCaptureScreen"),
                       // file window
                       QStringLiteral("FileFormLeft"),
                       QStringLiteral("FileFormTop"),
                       QStringLiteral("FileFormWidth"),
                       QStringLiteral("FileFormHeight"),
                       QStringLiteral("FileListColumn_1_Width"),
                       QStringLiteral("FileListColumn_2_Width"),
                       QStringLiteral("FileListColumn_3_Width"),
                       QStringLiteral("FileListColumn_4_Width"),
                       QStringLiteral("FileListColumn_5_Width"),
                       QStringLiteral("CloseAfterSendFile"),
                       QStringLiteral("LastCopyToFolder"),
                       QStringLiteral("LastMoveToFolder"),
                       QStringLiteral("LastAddFolder"),
                       // log window
                       QStringLiteral("LogManagementFormLeft"),
                       QStringLiteral("LogManagementFormTop"),
                       QStringLiteral("LogManagementFormWidth"),
                       QStringLiteral("LogManagementFormHeight"),
                       QStringLiteral("LogManagementFormLogTypeWidth"),
                       QStringLiteral("LogManagementFormContentHeight"),
                   });
    ini.Flush();
}

void TApplicationParams::SaveOptionParams() {
    if (FBooleans[bpAutoRun])
        UserRegistry::EnableAutoStart(Platform::ExecutablePath());
    else
        UserRegistry::DisableAutoStart();
    UserRegistry::WriteString(RegistryKey, BroadcastListValue, FStrings[spUDPBroadcastIPList]);

    TIniFile ini(FConfigFileName);
    ini.SetWriteThrough(false);
    WriteKeys(ini, {
                       QStringLiteral("AutoRun"),
                       QStringLiteral("MinimizeAfterStart"),
                       QStringLiteral("ClickCloseToMinimize"),
                       QStringLiteral("MainWindowAlwaysOnTop"),
                       QStringLiteral("UseUDPIPMulticast"),
                       QStringLiteral("MulticastGroup"),
                       QStringLiteral("TimeToLive"),
                       QStringLiteral("ListeningPort"),
                       QStringLiteral("AutoDetectInterfaces"),
                   });
    if (!FBooleans[bpAutoDetectInterfaces])
        WriteKey(ini, QStringLiteral("LocalInterfaceList"));
    WriteKeys(ini, {
                       QStringLiteral("AutoPopupForm"),
                       QStringLiteral("AllowMultiForm"),
                       QStringLiteral("CloseAfterSendFile"),
                       QStringLiteral("PlaySound"),
                       QStringLiteral("AutoFileTrans"),
                       QStringLiteral("ArrivedFilesFolder"),
                       QStringLiteral("CompressionRatio"),
                       QStringLiteral("AutoCodeConvert"),
                       QStringLiteral("OnlyUserNickname"),
                       QStringLiteral("UseNotificationWindow"),
                       QStringLiteral("UseDesktopNotifications"),
                   });
    ini.Flush();
}

void TApplicationParams::SaveStringParam(TStringParams index) {
    TIniFile(FConfigFileName)
        .WriteString(SectionName, ParamName(pkString, index), StoredString(index));
}

bool TApplicationParams::SetNickname(const QString& nickname) {
    const QString cleaned = WithoutCharacters(nickname, QStringLiteral("\t,"));
    // A change of letter case alone is not taken.
    if (cleaned.isEmpty() || cleaned.compare(FStrings[spNickname], Qt::CaseInsensitive) == 0)
        return false;
    FStrings[spNickname] = cleaned;
    SaveStringParam(spNickname);
    return true;
}

namespace {
TGlobalInstance<TApplicationParams> paramsInstance;
} // namespace

TApplicationParams* ApplicationParams() {
    return paramsInstance.Get([] {
        auto params = std::make_unique<TApplicationParams>(Platform::UserDataFolder());
        params->LoadParams();
        return params;
    });
}

void ReleaseApplicationParams() {
    paramsInstance.Release();
}
