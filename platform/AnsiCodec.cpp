#include "platform/AnsiCodec.h"

#include "platform/Environment.h"

#include <cerrno>
#include <iconv.h>
#include <map>
#include <string>

namespace {

// iconv descriptors carry state and are not shareable between threads; each thread keeps its
// own and closes them when it ends.
struct TConverters {
    std::map<std::string, iconv_t> Open;
    ~TConverters() {
        for (const auto& entry : Open)
            if (entry.second != reinterpret_cast<iconv_t>(-1))
                iconv_close(entry.second);
    }
};

iconv_t Converter(const QByteArray& to, const QByteArray& from) {
    thread_local TConverters converters;
    const std::string key = from.toStdString() + ">" + to.toStdString();
    auto found = converters.Open.find(key);
    if (found == converters.Open.end())
        found = converters.Open.emplace(key, iconv_open(to.constData(), from.constData())).first;
    iconv(found->second, nullptr, nullptr, nullptr, nullptr);
    return found->second;
}

// Converts as far as possible; on an invalid sequence appends `replacement` and skips
// `skipOnError(position)` input bytes.
template <typename SkipFn>
QByteArray Convert(iconv_t cd, const QByteArray& input, const QByteArray& replacement,
                   SkipFn skipOnError) {
    QByteArray output;
    if (cd == reinterpret_cast<iconv_t>(-1))
        return output;
    output.reserve(input.size() * 2 + 16);
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    char buffer[4096];
    while (inLeft > 0) {
        char* out = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
        output.append(buffer, static_cast<qsizetype>(out - buffer));
        if (rc != static_cast<size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // EILSEQ, or EINVAL for a sequence cut off at the end.
        output.append(replacement);
        const size_t skip = std::min(inLeft, skipOnError(in, inLeft));
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* out = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &out, &outLeft);
    output.append(buffer, static_cast<qsizetype>(out - buffer));
    return output;
}

size_t Utf8SequenceLength(const char* p, size_t left) {
    const auto lead = static_cast<unsigned char>(*p);
    size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return std::max<size_t>(1, std::min(length, left));
}

} // namespace

TAnsiCodec::TAnsiCodec(QByteArray iconvName) : FName(std::move(iconvName)) {}

const TAnsiCodec& TAnsiCodec::Local() {
    static const TAnsiCodec codec(CodePageOfLangId(Platform::SystemLangId()));
    return codec;
}

QByteArray TAnsiCodec::CodePageOfLangId(quint16 langId) {
    switch (langId) {
    case 2052: // Chinese (PRC)
    case 4100: // Chinese (Singapore)
        return "CP936";
    case 1028: // Chinese (Taiwan)
    case 3076: // Chinese (Hong Kong)
    case 5124: // Chinese (Macao)
        return "CP950";
    default:
        break;
    }
    switch (langId & 0x3FF) { // the primary language
    case 0x11:                // Japanese
        return "CP932";
    case 0x12: // Korean
        return "CP949";
    case 0x1E: // Thai
        return "CP874";
    case 0x05: // Czech
    case 0x0E: // Hungarian
    case 0x15: // Polish
    case 0x18: // Romanian
    case 0x1A: // Croatian and Serbian (Latin)
    case 0x1B: // Slovak
    case 0x1C: // Albanian
    case 0x24: // Slovenian
        return "CP1250";
    case 0x19: // Russian
    case 0x22: // Ukrainian
    case 0x23: // Belarusian
    case 0x02: // Bulgarian
    case 0x2F: // Macedonian
        return "CP1251";
    case 0x08: // Greek
        return "CP1253";
    case 0x1F: // Turkish
    case 0x2C: // Azerbaijani
        return "CP1254";
    case 0x0D: // Hebrew
        return "CP1255";
    case 0x01: // Arabic
    case 0x20: // Urdu
    case 0x29: // Persian
        return "CP1256";
    case 0x25: // Estonian
    case 0x26: // Latvian
    case 0x27: // Lithuanian
        return "CP1257";
    case 0x2A: // Vietnamese
        return "CP1258";
    default:
        return "CP1252";
    }
}

QString TAnsiCodec::ToUnicode(const QByteArray& bytes) const {
    const QByteArray utf8 = Convert(Converter("UTF-8", FName), bytes, "\xEF\xBF\xBD",
                                    [](const char*, size_t) { return size_t{1}; });
    return QString::fromUtf8(utf8);
}

QByteArray TAnsiCodec::FromUnicode(const QString& text) const {
    return Convert(Converter(FName, "UTF-8"), text.toUtf8(), "?", Utf8SequenceLength);
}
