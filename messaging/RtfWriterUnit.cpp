#include "messaging/RtfDocumentUnit.h"

#include "platform/AnsiCodec.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <algorithm>
#include <map>
#include <vector>

// The RTF writer: a document as the RTF that peers exchange.

namespace {

// ---------------------------------------------------------------------------------------------
// Writing

struct TWriterState {
    int Font = -1;
    int HalfPoints = -1;
    int Color = 0;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
};

class TRtfWriter {
public:
    TRtfWriter(const QTextDocument& document, quint16 langId, const TRtfPictureHooks& hooks)
        : FDocument(document), FHooks(hooks), FCodec(TAnsiCodec::CodePageOfLangId(langId)),
          FLangId(langId), FCodePage(FCodec.Name().mid(2).toInt()) {}

    QByteArray Write();

private:
    void Text(QByteArray& out, const QString& text);
    void Fragment(const QTextFragment& fragment);
    void Picture(const QTextImageFormat& format);
    int FontIndex(const QString& family);
    int ColorIndex(const QTextCharFormat& format);

    const QTextDocument& FDocument;
    const TRtfPictureHooks& FHooks;
    TAnsiCodec FCodec;
    quint16 FLangId;
    int FCodePage;
    QHash<char16_t, QByteArray> FEncoded;
    QStringList FFonts;
    QList<QRgb> FColors;
    TWriterState FState;
    QByteArray FBody;
};

void TRtfWriter::Text(QByteArray& out, const QString& text) {
    for (const QChar ch : text) {
        const char16_t unit = ch.unicode();
        if (unit < 0x80) {
            switch (unit) {
            case '\\':
            case '{':
            case '}':
                out += '\\';
                out += static_cast<char>(unit);
                break;
            case '\t':
                out += "\\tab ";
                break;
            case '\r':
            case '\n':
                out += "\\line ";
                break;
            default:
                if (unit >= 0x20)
                    out += static_cast<char>(unit);
                break;
            }
            continue;
        }
        if (unit == QChar::LineSeparator || unit == QChar::ParagraphSeparator) {
            out += "\\line ";
            continue;
        }
        if (unit == QChar::ObjectReplacementCharacter)
            continue;
        if (unit == 0x00A0) {
            out += "\\~";
            continue;
        }
        auto found = FEncoded.constFind(unit);
        if (found == FEncoded.constEnd()) {
            QByteArray code;
            const QByteArray bytes =
                ch.isSurrogate() ? QByteArray() : FCodec.FromUnicode(QString(ch));
            if (!bytes.isEmpty() && bytes != "?") {
                for (const char byte : bytes) {
                    static const char digits[] = "0123456789abcdef";
                    const auto value = static_cast<unsigned char>(byte);
                    code += "\\'";
                    code += digits[value >> 4];
                    code += digits[value & 0xF];
                }
            } else {
                code = "\\u" + QByteArray::number(static_cast<qint16>(unit)) + '?';
            }
            found = FEncoded.insert(unit, code);
        }
        out += *found;
    }
}

int TRtfWriter::FontIndex(const QString& family) {
    int index = static_cast<int>(FFonts.indexOf(family));
    if (index < 0) {
        FFonts.append(family);
        index = static_cast<int>(FFonts.size()) - 1;
    }
    return index;
}

int TRtfWriter::ColorIndex(const QTextCharFormat& format) {
    if (!format.hasProperty(QTextFormat::ForegroundBrush) ||
        format.foreground().style() == Qt::NoBrush)
        return 0;
    const QRgb rgb = format.foreground().color().rgb();
    int index = static_cast<int>(FColors.indexOf(rgb));
    if (index < 0) {
        FColors.append(rgb);
        index = static_cast<int>(FColors.size()) - 1;
    }
    return index + 1;
}

void TRtfWriter::Picture(const QTextImageFormat& format) {
    const QByteArray file = PictureFile(FDocument, format);
    if (file.isEmpty())
        return;
    QByteArray group;
    if (FHooks.WritePicture)
        group = FHooks.WritePicture(file);
    if (group.isEmpty())
        group = PlainPictureGroup(file);
    FBody += group;
}

void TRtfWriter::Fragment(const QTextFragment& fragment) {
    const QTextCharFormat format = fragment.charFormat();
    if (format.isImageFormat()) {
        Picture(format.toImageFormat());
        return;
    }
    TWriterState state;
    const QStringList families = format.fontFamilies().toStringList();
    state.Font =
        FontIndex(families.isEmpty() ? FDocument.defaultFont().family() : families.first());
    qreal points = format.fontPointSize();
    if (points <= 0)
        points = FDocument.defaultFont().pointSizeF();
    if (points <= 0)
        points = 9;
    state.HalfPoints = std::clamp(qRound(points * 2), 2, 3276);
    state.Color = ColorIndex(format);
    state.Bold = format.fontWeight() >= QFont::DemiBold;
    state.Italic = format.fontItalic();
    state.Underline = format.fontUnderline();

    QByteArray words;
    if (state.Color != FState.Color)
        words += "\\cf" + QByteArray::number(state.Color);
    if (state.Bold != FState.Bold)
        words += state.Bold ? "\\b" : "\\b0";
    if (state.Italic != FState.Italic)
        words += state.Italic ? "\\i" : "\\i0";
    if (state.Underline != FState.Underline)
        words += state.Underline ? "\\ul" : "\\ulnone";
    if (state.Font != FState.Font)
        words += "\\f" + QByteArray::number(state.Font);
    if (state.HalfPoints != FState.HalfPoints)
        words += "\\fs" + QByteArray::number(state.HalfPoints);
    FState = state;
    if (!words.isEmpty()) {
        FBody += words;
        FBody += ' ';
    }
    Text(FBody, fragment.text());
}

QByteArray TRtfWriter::Write() {
    FFonts.append(FDocument.defaultFont().family());
    FBody.reserve(FDocument.characterCount() + 256);
    FBody += "\\viewkind4\\uc1\\pard";
    for (QTextBlock block = FDocument.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().isValid())
                Fragment(it.fragment());
        FBody += "\\par\r\n";
    }

    const int charset = CharsetOfCodePage(FCodePage);
    QByteArray out = "{\\rtf1\\ansi\\ansicpg" + QByteArray::number(FCodePage) + "\\deff0\\deflang" +
                     QByteArray::number(FLangId) + "{\\fonttbl";
    for (int i = 0; i < FFonts.size(); ++i) {
        out +=
            "{\\f" + QByteArray::number(i) + "\\fnil\\fcharset" + QByteArray::number(charset) + ' ';
        Text(out, FFonts[i]);
        out += ";}";
    }
    out += "}\r\n";
    if (!FColors.isEmpty()) {
        out += "{\\colortbl ;";
        for (const QRgb rgb : FColors)
            out += "\\red" + QByteArray::number(qRed(rgb)) + "\\green" +
                   QByteArray::number(qGreen(rgb)) + "\\blue" + QByteArray::number(qBlue(rgb)) +
                   ';';
        out += "}\r\n";
    }
    out += FBody;
    out += "}\r\n";
    return out;
}

} // namespace

QByteArray WriteRtf(const QTextDocument& document, quint16 langId, const TRtfPictureHooks& hooks) {
    return TRtfWriter(document, langId, hooks).Write();
}
