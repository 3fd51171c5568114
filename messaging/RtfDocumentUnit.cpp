#include "messaging/RtfDocumentUnit.h"

#include "platform/AnsiCodec.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <algorithm>
#include <climits>
#include <limits>
#include <map>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// Code pages and font character sets

// The code page of a font character set; 0 for the default and symbol sets, which use the
// document's code page.
int CodePageOfCharset(int charset) {
    switch (charset) {
    case 0:
        return 1252;
    case 128:
        return 932;
    case 129:
        return 949;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    default:
        return 0;
    }
}

bool IsKnownCodePage(int codePage) {
    return codePage == 874 || codePage == 932 || codePage == 936 || codePage == 949 ||
           codePage == 950 || (codePage >= 1250 && codePage <= 1258);
}

QByteArray CodePageName(int codePage) {
    return "CP" + QByteArray::number(codePage);
}

// ---------------------------------------------------------------------------------------------
// Reading

constexpr int MaxGroupDepth = 256;

enum class TDestination {
    Text,       // shown
    Skip,       // read over
    FontTable,  // \fonttbl
    ColorTable, // \colortbl
    Picture,    // \pict: hexadecimal picture data
    Object,     // \object: only its data, class and result matter
    ObjectData, // \objdata: hexadecimal object data
    ObjectClass // \objclass: the class name
};

enum class TWord {
    Unknown,
    // destinations
    Rtf,
    FontTable,
    ColorTable,
    Pict,
    Object,
    ObjData,
    ObjClass,
    Result,
    ShpPict,
    SkippedDest,
    // document
    AnsiCpg,
    DefFont,
    // fonts and colours in their tables
    Charset,
    Red,
    Green,
    Blue,
    // character formatting
    Plain,
    Font,
    FontSize,
    ColorFg,
    Bold,
    Italic,
    Underline,
    UnderlineNone,
    // text
    Par,
    Line,
    Tab,
    Uc,
    U,
    Bin,
    Cell,
    Row,
    LQuote,
    RQuote,
    LDblQuote,
    RDblQuote,
    Bullet,
    EnDash,
    EmDash,
    EmSpace,
    EnSpace,
    // pictures
    PngBlip,
    JpegBlip,
    DibBitmap,
    WmfOrEmf,
    PicW,
    PicH,
};

const std::unordered_map<std::string_view, TWord>& Words() {
    static const std::unordered_map<std::string_view, TWord> words = {
        {"rtf", TWord::Rtf},
        {"fonttbl", TWord::FontTable},
        {"colortbl", TWord::ColorTable},
        {"pict", TWord::Pict},
        {"object", TWord::Object},
        {"objdata", TWord::ObjData},
        {"objclass", TWord::ObjClass},
        {"result", TWord::Result},
        {"shppict", TWord::ShpPict},
        {"stylesheet", TWord::SkippedDest},
        {"info", TWord::SkippedDest},
        {"header", TWord::SkippedDest},
        {"headerl", TWord::SkippedDest},
        {"headerr", TWord::SkippedDest},
        {"headerf", TWord::SkippedDest},
        {"footer", TWord::SkippedDest},
        {"footerl", TWord::SkippedDest},
        {"footerr", TWord::SkippedDest},
        {"footerf", TWord::SkippedDest},
        {"footnote", TWord::SkippedDest},
        {"annotation", TWord::SkippedDest},
        {"listtable", TWord::SkippedDest},
        {"listoverridetable", TWord::SkippedDest},
        {"revtbl", TWord::SkippedDest},
        {"rsidtbl", TWord::SkippedDest},
        {"nonshppict", TWord::SkippedDest},
        {"fldinst", TWord::SkippedDest},
        {"xe", TWord::SkippedDest},
        {"tc", TWord::SkippedDest},
        {"txe", TWord::SkippedDest},
        {"pntxta", TWord::SkippedDest},
        {"pntxtb", TWord::SkippedDest},
        {"filetbl", TWord::SkippedDest},
        {"ansicpg", TWord::AnsiCpg},
        {"deff", TWord::DefFont},
        {"fcharset", TWord::Charset},
        {"red", TWord::Red},
        {"green", TWord::Green},
        {"blue", TWord::Blue},
        {"plain", TWord::Plain},
        {"f", TWord::Font},
        {"fs", TWord::FontSize},
        {"cf", TWord::ColorFg},
        {"b", TWord::Bold},
        {"i", TWord::Italic},
        {"ul", TWord::Underline},
        {"uld", TWord::Underline},
        {"uldb", TWord::Underline},
        {"ulw", TWord::Underline},
        {"ulth", TWord::Underline},
        {"uldash", TWord::Underline},
        {"ulwave", TWord::Underline},
        {"ulnone", TWord::UnderlineNone},
        {"par", TWord::Par},
        {"line", TWord::Line},
        {"tab", TWord::Tab},
        {"uc", TWord::Uc},
        {"u", TWord::U},
        {"bin", TWord::Bin},
        {"cell", TWord::Cell},
        {"row", TWord::Row},
        {"lquote", TWord::LQuote},
        {"rquote", TWord::RQuote},
        {"ldblquote", TWord::LDblQuote},
        {"rdblquote", TWord::RDblQuote},
        {"bullet", TWord::Bullet},
        {"endash", TWord::EnDash},
        {"emdash", TWord::EmDash},
        {"emspace", TWord::EmSpace},
        {"enspace", TWord::EnSpace},
        {"pngblip", TWord::PngBlip},
        {"jpegblip", TWord::JpegBlip},
        {"dibitmap", TWord::DibBitmap},
        {"wmetafile", TWord::WmfOrEmf},
        {"emfblip", TWord::WmfOrEmf},
        {"macpict", TWord::WmfOrEmf},
        {"wbitmap", TWord::WmfOrEmf},
        {"picw", TWord::PicW},
        {"pich", TWord::PicH},
    };
    return words;
}

struct TCharState {
    int Font = -1; // -1: the document's default font
    int HalfPoints = 24;
    int Color = 0;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;

    bool operator==(const TCharState& other) const {
        return Font == other.Font && HalfPoints == other.HalfPoints && Color == other.Color &&
               Bold == other.Bold && Italic == other.Italic && Underline == other.Underline;
    }
    bool operator!=(const TCharState& other) const { return !(*this == other); }
};

struct TGroup {
    TDestination Destination = TDestination::Text;
    TCharState Char;
    int Uc = 1;
};

struct TFontEntry {
    QByteArray NameBytes;
    QString Name;
    int CodePage = 0; // 0: the document's
};

enum class TBlip { None, Png, Jpeg, Dib, Unreadable };

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Text bytes that are neither syntax nor ignored line ends.
bool IsPlainText(char c) {
    return c != '\\' && c != '{' && c != '}' && c != '\r' && c != '\n' && c != '\0' && c != '\t';
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Collects hexadecimal digits into bytes, ignoring everything else.
struct THexSink {
    QByteArray Bytes;
    int High = -1;

    void Clear() {
        Bytes.clear();
        High = -1;
    }
    void Add(char c) {
        const int value = HexValue(c);
        if (value < 0)
            return;
        if (High < 0) {
            High = value;
        } else {
            Bytes.append(static_cast<char>((High << 4) | value));
            High = -1;
        }
    }
};

class TRtfReader {
public:
    TRtfReader(QTextCursor& cursor, quint16 senderLangId, const TRtfPictureHooks& hooks,
               qsizetype maxCharacters)
        : FCursor(cursor), FHooks(hooks),
          FDocumentCodePage(TAnsiCodec::CodePageOfLangId(senderLangId).mid(2).toInt()),
          FCharactersLeft(maxCharacters < 0 ? std::numeric_limits<qsizetype>::max()
                                            : maxCharacters) {}

    // False when the character budget ran out before the end.
    bool Read(const QByteArray& rtf);

private:
    TGroup& Top() { return FGroups.back(); }
    int Depth() const { return static_cast<int>(FGroups.size()); }

    void OpenGroup();
    // False once the document's outermost group has been closed.
    bool CloseGroup();
    void ControlWord(std::string_view name, bool hasNumber, int number);
    void ControlSymbol(char symbol);
    void Byte(char byte);
    void Character(QChar character);
    void Destination(TDestination destination);

    // Characters after \uN that stand in for it in readers without Unicode.
    bool SkipsFallback() {
        if (FFallbackLeft <= 0)
            return false;
        --FFallbackLeft;
        return true;
    }

    void FlushBytes();
    void FlushRun();
    void EmitParagraphs(int count);
    void Picture(const QByteArray& file);
    void FinishPict();
    void FinishObject();
    void FinishFontName();

    int CodePageOfFont(int font) const;
    const TAnsiCodec& Codec(int codePage);
    QString Decode(const QByteArray& bytes, int codePage);
    QTextCharFormat Format(const TCharState& state) const;

    QTextCursor& FCursor;
    const TRtfPictureHooks& FHooks;
    int FDocumentCodePage;
    qsizetype FCharactersLeft;
    bool FCut = false; // the budget ran out: reading stops
    int FDefaultFont = 0;

    std::vector<TGroup> FGroups;
    int FOverflowDepth = 0;   // groups nested beyond the limit, read over as a whole
    bool FGroupStart = false; // the last token was a group's opening brace
    bool FStarred = false;    // \* seen: the group is skipped unless its word is understood
    int FFallbackLeft = 0;

    std::map<int, TFontEntry> FFonts;
    int FFontEntry = -1;
    std::vector<QColor> FColors;
    int FRed = -1, FGreen = -1, FBlue = -1;

    // The text not yet in the document: bytes in a code page, then Unicode, in one format.
    QByteArray FBytes;
    QString FRun;
    TCharState FRunState;
    bool FHaveRun = false;
    int FPendingParagraphs = 0;

    int FPictDepth = -1;
    TBlip FBlip = TBlip::None;
    THexSink FPict;
    int FObjectDepth = -1;
    THexSink FObjectData;
    QByteArray FObjectClass;
    QByteArray FObjectResult;
    // The body is one message: its pictures share one budget.
    TPictureBudget FPictureBudget;

    std::map<int, TAnsiCodec> FCodecs;
};

int TRtfReader::CodePageOfFont(int font) const {
    const auto found = FFonts.find(font < 0 ? FDefaultFont : font);
    if (found != FFonts.end() && found->second.CodePage != 0)
        return found->second.CodePage;
    return FDocumentCodePage;
}

const TAnsiCodec& TRtfReader::Codec(int codePage) {
    auto found = FCodecs.find(codePage);
    if (found == FCodecs.end())
        found = FCodecs.emplace(codePage, TAnsiCodec(CodePageName(codePage))).first;
    return found->second;
}

QString TRtfReader::Decode(const QByteArray& bytes, int codePage) {
    if (std::all_of(bytes.begin(), bytes.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return QString::fromLatin1(bytes);
    return Codec(codePage).ToUnicode(bytes);
}

QTextCharFormat TRtfReader::Format(const TCharState& state) const {
    QTextCharFormat format;
    const auto font = FFonts.find(state.Font < 0 ? FDefaultFont : state.Font);
    if (font != FFonts.end() && !font->second.Name.isEmpty())
        format.setFontFamilies(QStringList{font->second.Name});
    format.setFontPointSize(state.HalfPoints / 2.0);
    if (state.Color > 0 && state.Color < static_cast<int>(FColors.size()) &&
        FColors[static_cast<size_t>(state.Color)].isValid())
        format.setForeground(FColors[static_cast<size_t>(state.Color)]);
    if (state.Bold)
        format.setFontWeight(QFont::Bold);
    if (state.Italic)
        format.setFontItalic(true);
    if (state.Underline)
        format.setFontUnderline(true);
    return format;
}

void TRtfReader::FlushBytes() {
    if (FBytes.isEmpty())
        return;
    FRun += Decode(FBytes, CodePageOfFont(FRunState.Font));
    FBytes.clear();
}

void TRtfReader::FlushRun() {
    FlushBytes();
    if (FRun.isEmpty())
        return;
    EmitParagraphs(FPendingParagraphs);
    if (FRun.size() > FCharactersLeft) {
        FRun.truncate(FCharactersLeft);
        FCut = true;
    }
    FCharactersLeft -= FRun.size();
    if (!FRun.isEmpty())
        FCursor.insertText(FRun, Format(FRunState));
    FRun.clear();
}

void TRtfReader::EmitParagraphs(int count) {
    for (int i = 0; i < count; ++i) {
        if (FCharactersLeft <= 0) {
            FCut = true;
            break;
        }
        FCursor.insertBlock();
        --FCharactersLeft;
    }
    FPendingParagraphs -= count;
}

void TRtfReader::Byte(char byte) {
    if (SkipsFallback())
        return;
    switch (Top().Destination) {
    case TDestination::Text:
        if (!FHaveRun || Top().Char != FRunState) {
            FlushRun();
            FRunState = Top().Char;
            FHaveRun = true;
        }
        FBytes.append(byte);
        break;
    case TDestination::FontTable:
        if (byte == ';')
            FinishFontName();
        else if (FFontEntry >= 0)
            FFonts[FFontEntry].NameBytes.append(byte);
        break;
    case TDestination::ColorTable:
        if (byte == ';') {
            FColors.push_back(
                FRed < 0 && FGreen < 0 && FBlue < 0
                    ? QColor()
                    : QColor(std::max(FRed, 0), std::max(FGreen, 0), std::max(FBlue, 0)));
            FRed = FGreen = FBlue = -1;
        }
        break;
    case TDestination::ObjectClass:
        if (FObjectClass.size() < 256)
            FObjectClass.append(byte);
        break;
    default:
        break;
    }
}

void TRtfReader::Character(QChar character) {
    if (Top().Destination == TDestination::FontTable && FFontEntry >= 0) {
        TFontEntry& entry = FFonts[FFontEntry];
        entry.Name += Decode(entry.NameBytes, entry.CodePage ? entry.CodePage : FDocumentCodePage);
        entry.NameBytes.clear();
        entry.Name += character;
        return;
    }
    if (Top().Destination != TDestination::Text)
        return;
    if (!FHaveRun || Top().Char != FRunState) {
        FlushRun();
        FRunState = Top().Char;
        FHaveRun = true;
    }
    FlushBytes();
    FRun += character;
}

void TRtfReader::FinishFontName() {
    if (FFontEntry < 0)
        return;
    TFontEntry& entry = FFonts[FFontEntry];
    entry.Name += Decode(entry.NameBytes, entry.CodePage ? entry.CodePage : FDocumentCodePage);
    entry.Name = entry.Name.trimmed();
    entry.NameBytes.clear();
    FFontEntry = -1;
}

void TRtfReader::Picture(const QByteArray& file) {
    FlushRun();
    EmitParagraphs(FPendingParagraphs);
    if (FCharactersLeft <= 0) {
        FCut = true;
        return;
    }
    if (InsertPicture(FCursor, file, FPictureBudget))
        --FCharactersLeft;
}

void TRtfReader::FinishPict() {
    if (FHooks.SkipPictures) {
        FPict.Clear();
        FPictDepth = -1;
        return;
    }
    QByteArray file;
    switch (FBlip) {
    case TBlip::Dib:
        file = BmpFileOfDib(FPict.Bytes);
        break;
    case TBlip::Unreadable:
        break;
    default: // PNG, JPEG, or no type given: whatever an image reader recognises
        file = FPict.Bytes;
        break;
    }
    FPict.Clear();
    FPictDepth = -1;
    if (file.isEmpty())
        return;
    if (FObjectDepth >= 0) {
        // The object's stand-in, kept when an image reader recognises it; decoded only if the
        // object itself gives no picture.
        if (FObjectResult.isEmpty() && CheckPicture(file).Verdict != TPictureVerdict::NotAPicture)
            FObjectResult = file;
        return;
    }
    if (Top().Destination == TDestination::Picture && Depth() >= 2 &&
        FGroups[FGroups.size() - 2].Destination != TDestination::Skip)
        Picture(file);
}

void TRtfReader::FinishObject() {
    if (FHooks.SkipPictures) {
        FObjectData.Clear();
        FObjectClass.clear();
        FObjectResult.clear();
        FObjectDepth = -1;
        return;
    }
    QByteArray file;
    if (FHooks.ReadObject && !FObjectData.Bytes.isEmpty())
        file = FHooks.ReadObject(QString::fromLatin1(FObjectClass.trimmed()), FObjectData.Bytes);
    const QByteArray result = FObjectResult;
    FObjectData.Clear();
    FObjectClass.clear();
    FObjectResult.clear();
    FObjectDepth = -1;
    FlushRun();
    EmitParagraphs(FPendingParagraphs);
    if (file.isEmpty() || !InsertPicture(FCursor, file, FPictureBudget))
        if (!result.isEmpty())
            InsertPicture(FCursor, result, FPictureBudget);
}

void TRtfReader::OpenGroup() {
    FFallbackLeft = 0;
    FStarred = false;
    if (FOverflowDepth > 0 || Depth() >= MaxGroupDepth) {
        ++FOverflowDepth;
        return;
    }
    if (Top().Destination == TDestination::Text && FHaveRun)
        FlushBytes(); // the bytes belong to the font of the group they were read in
    FGroups.push_back(Top());
}

bool TRtfReader::CloseGroup() {
    FFallbackLeft = 0;
    FStarred = false;
    if (FOverflowDepth > 0) {
        --FOverflowDepth;
        return true;
    }
    if (Depth() <= 1)
        return false;
    if (Top().Destination == TDestination::Text)
        FlushBytes();
    if (Top().Destination == TDestination::FontTable)
        FinishFontName();
    const int depth = Depth();
    if (depth == FPictDepth)
        FinishPict();
    if (depth == FObjectDepth)
        FinishObject();
    FGroups.pop_back();
    return Depth() > 1;
}

void TRtfReader::Destination(TDestination destination) {
    // Within skipped groups everything stays skipped; objects and pictures do not nest.
    TDestination& current = Top().Destination;
    if (current == TDestination::Skip)
        return;
    switch (destination) {
    case TDestination::Picture:
        if (FPictDepth >= 0 || current == TDestination::FontTable ||
            current == TDestination::ColorTable) {
            current = TDestination::Skip;
            return;
        }
        FPictDepth = Depth();
        FBlip = TBlip::None;
        FPict.Clear();
        break;
    case TDestination::Object:
        if (FObjectDepth >= 0 || current != TDestination::Text) {
            current = TDestination::Skip;
            return;
        }
        FlushBytes();
        FObjectDepth = Depth();
        FObjectData.Clear();
        FObjectClass.clear();
        FObjectResult.clear();
        break;
    case TDestination::ObjectData:
    case TDestination::ObjectClass:
        if (FObjectDepth < 0) {
            current = TDestination::Skip;
            return;
        }
        break;
    default:
        break;
    }
    if (current == TDestination::Text)
        FlushBytes();
    current = destination;
}

void TRtfReader::ControlWord(std::string_view name, bool hasNumber, int number) {
    const auto found = Words().find(name);
    const TWord word = found == Words().end() ? TWord::Unknown : found->second;
    const bool starred = FStarred;
    FStarred = false;
    TGroup& group = Top();
    if (group.Destination == TDestination::Skip)
        return;
    if (word == TWord::U) {
        if (SkipsFallback())
            return;
        if (hasNumber && number >= -32768 && number <= 65535)
            Character(QChar(static_cast<char16_t>(number < 0 ? number + 65536 : number)));
        FFallbackLeft = group.Uc;
        return;
    }
    if (SkipsFallback())
        return;
    if (starred) {
        // An optional destination: read only what is understood.
        switch (word) {
        case TWord::ObjData:
            Destination(TDestination::ObjectData);
            return;
        case TWord::ObjClass:
            Destination(TDestination::ObjectClass);
            return;
        case TWord::ShpPict:
            return;
        case TWord::Pict:
            Destination(TDestination::Picture);
            return;
        default:
            group.Destination = TDestination::Skip;
            return;
        }
    }
    const int value = hasNumber ? number : 1;
    TCharState& state = group.Char;
    switch (word) {
    case TWord::Unknown:
    case TWord::Rtf:
    case TWord::ShpPict:
        break;
    case TWord::FontTable:
        Destination(TDestination::FontTable);
        break;
    case TWord::ColorTable:
        Destination(TDestination::ColorTable);
        FColors.clear();
        FRed = FGreen = FBlue = -1;
        break;
    case TWord::Pict:
        Destination(TDestination::Picture);
        break;
    case TWord::Object:
        Destination(TDestination::Object);
        break;
    case TWord::ObjData:
        Destination(TDestination::ObjectData);
        break;
    case TWord::ObjClass:
        Destination(TDestination::ObjectClass);
        break;
    case TWord::Result:
        // The object's stand-in: only its picture is kept, for when the object gives none.
        if (FObjectDepth < 0)
            break;
        group.Destination = TDestination::Object;
        break;
    case TWord::SkippedDest:
        group.Destination = TDestination::Skip;
        break;
    case TWord::AnsiCpg:
        if (IsKnownCodePage(number))
            FDocumentCodePage = number;
        break;
    case TWord::DefFont:
        FDefaultFont = number;
        break;
    case TWord::Charset:
        if (group.Destination == TDestination::FontTable && FFontEntry >= 0)
            FFonts[FFontEntry].CodePage = CodePageOfCharset(number);
        break;
    case TWord::Red:
        FRed = std::clamp(number, 0, 255);
        break;
    case TWord::Green:
        FGreen = std::clamp(number, 0, 255);
        break;
    case TWord::Blue:
        FBlue = std::clamp(number, 0, 255);
        break;
    case TWord::Font:
        if (group.Destination == TDestination::FontTable) {
            FinishFontName();
            FFontEntry = number;
            FFonts[number] = TFontEntry();
        } else {
            state.Font = number;
        }
        break;
    case TWord::Plain:
        state = TCharState();
        break;
    case TWord::FontSize:
        state.HalfPoints = hasNumber ? std::clamp(number, 2, 3276) : 24;
        break;
    case TWord::ColorFg:
        state.Color = std::max(number, 0);
        break;
    case TWord::Bold:
        state.Bold = value != 0;
        break;
    case TWord::Italic:
        state.Italic = value != 0;
        break;
    case TWord::Underline:
        state.Underline = value != 0;
        break;
    case TWord::UnderlineNone:
        state.Underline = false;
        break;
    case TWord::Par:
    case TWord::Row:
        if (group.Destination == TDestination::Text) {
            FlushRun();
            ++FPendingParagraphs;
        }
        break;
    case TWord::Line:
        Character(QChar::LineSeparator);
        break;
    case TWord::Tab:
    case TWord::Cell:
        Character(QLatin1Char('\t'));
        break;
    case TWord::Uc:
        group.Uc = std::clamp(number, 0, 16);
        break;
    case TWord::U:
    case TWord::Bin:
        break; // handled before
    case TWord::LQuote:
        Character(QChar(0x2018));
        break;
    case TWord::RQuote:
        Character(QChar(0x2019));
        break;
    case TWord::LDblQuote:
        Character(QChar(0x201C));
        break;
    case TWord::RDblQuote:
        Character(QChar(0x201D));
        break;
    case TWord::Bullet:
        Character(QChar(0x2022));
        break;
    case TWord::EnDash:
        Character(QChar(0x2013));
        break;
    case TWord::EmDash:
        Character(QChar(0x2014));
        break;
    case TWord::EmSpace:
        Character(QChar(0x2003));
        break;
    case TWord::EnSpace:
        Character(QChar(0x2002));
        break;
    case TWord::PngBlip:
        FBlip = TBlip::Png;
        break;
    case TWord::JpegBlip:
        FBlip = TBlip::Jpeg;
        break;
    case TWord::DibBitmap:
        FBlip = TBlip::Dib;
        break;
    case TWord::WmfOrEmf:
        FBlip = TBlip::Unreadable;
        break;
    case TWord::PicW:
    case TWord::PicH:
        break;
    }
}

void TRtfReader::ControlSymbol(char symbol) {
    switch (symbol) {
    case '\\':
    case '{':
    case '}':
        Byte(symbol);
        return;
    default:
        break;
    }
    FStarred = false;
    if (Top().Destination == TDestination::Skip || SkipsFallback())
        return;
    switch (symbol) {
    case '~':
        Character(QChar(0x00A0));
        break;
    case '_':
        Character(QChar(0x2011));
        break;
    case '\r':
    case '\n':
        ControlWord("par", false, 0);
        break;
    default: // \- (optional hyphen), \| and the rest show nothing
        break;
    }
}

bool TRtfReader::Read(const QByteArray& rtf) {
    // One edit: outside an edit block every insertion lays its paragraph out again to place the
    // cursor, which makes long paragraphs quadratic.
    FCursor.beginEditBlock();
    FGroups.assign(1, TGroup());
    const char* p = rtf.constData();
    const char* const end = p + rtf.size();
    while (p < end && !FCut) {
        const char c = *p++;
        if (c == '\r' || c == '\n')
            continue;
        // \* marks an optional destination only right after the group's opening brace.
        const bool groupStart = FGroupStart;
        FGroupStart = false;
        if (FOverflowDepth > 0) {
            // Too deep: only braces count, until the group that went too far is closed.
            if (c == '{')
                ++FOverflowDepth;
            else if (c == '}')
                --FOverflowDepth;
            else if (c == '\\' && p < end)
                ++p;
            continue;
        }
        switch (c) {
        case '{':
            OpenGroup();
            FGroupStart = true;
            continue;
        case '}':
            if (!CloseGroup())
                p = end;
            continue;
        case '\0':
            continue;
        case '\\':
            break;
        default: {
            const TDestination destination = Top().Destination;
            if (destination == TDestination::Picture)
                FPict.Add(c);
            else if (destination == TDestination::ObjectData)
                FObjectData.Add(c);
            else if (destination == TDestination::Skip || destination == TDestination::Object)
                continue;
            else if (destination == TDestination::Text && FFallbackLeft == 0 && c != '\t') {
                // A stretch of plain text goes in at once.
                const char* stretchEnd = p;
                while (stretchEnd < end && IsPlainText(*stretchEnd))
                    ++stretchEnd;
                Byte(c);
                FBytes.append(p, stretchEnd - p);
                p = stretchEnd;
            } else if (c != '\t')
                Byte(c);
            else if (!SkipsFallback())
                Character(QLatin1Char('\t'));
            FStarred = false;
            continue;
        }
        }
        // A control word or symbol.
        if (p >= end)
            break;
        if (*p == '\'') {
            ++p;
            const int high = p < end ? HexValue(*p) : -1;
            const int low = p + 1 < end ? HexValue(p[1]) : -1;
            if (high < 0 || low < 0)
                continue;
            p += 2;
            FStarred = false;
            Byte(static_cast<char>((high << 4) | low));
            continue;
        }
        if (*p == '*') {
            ++p;
            FStarred = groupStart;
            FGroupStart = groupStart; // the word that follows still opens the group
            continue;
        }
        if (!IsLetter(*p)) {
            ControlSymbol(*p++);
            continue;
        }
        const char* nameStart = p;
        while (p < end && IsLetter(*p))
            ++p;
        const std::string_view name(nameStart,
                                    static_cast<size_t>(std::min<ptrdiff_t>(p - nameStart, 32)));
        bool negative = false;
        if (p + 1 < end && *p == '-' && IsDigit(p[1])) {
            negative = true;
            ++p;
        }
        bool hasNumber = false;
        long long number = 0;
        while (p < end && IsDigit(*p)) {
            if (number < INT_MAX)
                number = number * 10 + (*p - '0');
            hasNumber = true;
            ++p;
        }
        number = std::min<long long>(number, INT_MAX);
        if (negative)
            number = -number;
        if (p < end && *p == ' ')
            ++p;
        if (name == "bin") {
            // Raw bytes: picture data, or read over.
            const long long length = std::min<long long>(std::max<long long>(number, 0), end - p);
            if (Top().Destination == TDestination::Picture)
                FPict.Bytes.append(p, static_cast<qsizetype>(length));
            p += length;
            FStarred = false;
            continue;
        }
        ControlWord(name, hasNumber, static_cast<int>(number));
    }
    // The end of the input closes whatever is still open.
    FOverflowDepth = 0;
    while (CloseGroup()) {
    }
    FlushRun();
    EmitParagraphs(FPendingParagraphs - 1 > 0 ? FPendingParagraphs - 1 : 0);
    FCursor.endEditBlock();
    return !FCut;
}

bool IsRtf(const QByteArray& bytes) {
    qsizetype i = 0;
    while (i < bytes.size() &&
           (bytes[i] == ' ' || bytes[i] == '\r' || bytes[i] == '\n' || bytes[i] == '\t'))
        ++i;
    return bytes.mid(i, 5) == "{\\rtf";
}

} // namespace

int CharsetOfCodePage(int codePage) {
    switch (codePage) {
    case 874:
        return 222;
    case 932:
        return 128;
    case 936:
        return 134;
    case 949:
        return 129;
    case 950:
        return 136;
    case 1250:
        return 238;
    case 1251:
        return 204;
    case 1253:
        return 161;
    case 1254:
        return 162;
    case 1255:
        return 177;
    case 1256:
        return 178;
    case 1257:
        return 186;
    case 1258:
        return 163;
    default:
        return 0;
    }
}

bool InsertRtf(const QByteArray& rtf, QTextCursor& at, quint16 senderLangId,
               const TRtfPictureHooks& hooks, qsizetype maxCharacters) {
    if (at.document() == nullptr)
        return true;
    if (IsRtf(rtf))
        return TRtfReader(at, senderLangId, hooks, maxCharacters).Read(rtf);
    QString text = TAnsiCodec(TAnsiCodec::CodePageOfLangId(senderLangId)).ToUnicode(rtf);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const bool whole = maxCharacters < 0 || text.size() <= maxCharacters;
    if (!whole)
        text.truncate(maxCharacters);
    at.insertText(text);
    return whole;
}

bool ReadRtf(const QByteArray& rtf, QTextDocument& into, quint16 senderLangId,
             const TRtfPictureHooks& hooks, qsizetype maxCharacters) {
    // Loading is not an edit: no undo steps for it (they would cost as much as the document).
    const bool undo = into.isUndoRedoEnabled();
    into.setUndoRedoEnabled(false);
    into.clear();
    QTextCursor cursor(&into);
    const bool whole = InsertRtf(rtf, cursor, senderLangId, hooks, maxCharacters);
    into.setUndoRedoEnabled(undo);
    return whole;
}

QString RtfPlainText(const QByteArray& rtf, quint16 senderLangId) {
    TRtfPictureHooks hooks;
    hooks.SkipPictures = true;
    QTextDocument document;
    ReadRtf(rtf, document, senderLangId, hooks);
    return document.toPlainText().remove(QChar::ObjectReplacementCharacter);
}
