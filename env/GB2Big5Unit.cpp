#include "env/GB2Big5Unit.h"

#include "platform/Environment.h"
#include "platform/GlobalInstance.h"
#include "platform/IniFile.h"

#include <QFileInfo>

#include <array>

namespace {

constexpr int GBCount = 8178;    // rows 0xA1..0xF7 of 94 cells
constexpr int Big5Count = 14758; // leads 0xA1..0xFE of 157 cells

const QString TableFileName = QStringLiteral("GB_BIG5.ini");
const QString GBSection = QStringLiteral("GBOrders");
const QString Big5Section = QStringLiteral("BIG5Orders");

template <std::size_t N>
void LoadSection(const TIniFile& ini, const QString& section, std::array<quint16, N>& codes) {
    // The first line of a key wins, as for any ini lookup; a key that is missing or whose value
    // is not a number reads as 0.
    std::array<bool, N> seen{};
    for (const auto& [keyText, valueText] : ini.ReadSectionValues(section)) {
        bool ok = false;
        const int key = keyText.toInt(&ok, 10);
        // Lookups are by the decimal text of the index; "0537" or "+537" names another key.
        if (!ok || key < 0 || key >= static_cast<int>(N) || QString::number(key) != keyText ||
            seen[key])
            continue;
        seen[key] = true;
        int value = 0;
        if (TIniFile::ParseInteger(valueText, value))
            codes[key] = static_cast<quint16>(value);
    }
}

// Appends a table code high byte first.
inline char* PutCode(char* out, quint16 code) {
    *out++ = static_cast<char>(code >> 8);
    *out++ = static_cast<char>(code & 0xFF);
    return out;
}

} // namespace

struct TGBBig5Convert::TTables {
    std::array<quint16, GBCount> GBOrders{};
    std::array<quint16, Big5Count> Big5Orders{};
};

TGBBig5Convert::TGBBig5Convert(const QString& programFolder)
    : FFileName(QStringLiteral("%1%2").arg(programFolder, TableFileName)),
      FAvailable(QFileInfo(FFileName).isFile()) {}

TGBBig5Convert::~TGBBig5Convert() = default;

const TGBBig5Convert::TTables& TGBBig5Convert::Tables() const {
    // The file is read once, by whichever thread converts first.
    std::call_once(FLoadOnce, [this] {
        auto tables = std::make_unique<TTables>();
        try {
            const TIniFile ini(FFileName);
            LoadSection(ini, GBSection, tables->GBOrders);
            LoadSection(ini, Big5Section, tables->Big5Orders);
        } catch (const EIniFileError&) {
            // A table that cannot be read has no keys: every pair reads as 0.
        }
        FTables = std::move(tables);
    });
    return *FTables;
}

int TGBBig5Convert::Big5Index(unsigned char lead, unsigned char trail) {
    int t;
    if (trail >= 0x40 && trail <= 0x7E)
        t = trail - 0x40;
    else if (trail >= 0xA1 && trail <= 0xFE)
        t = trail - 0xA1 + 63;
    else
        return -1;
    return (lead - 0xA1) * 157 + t;
}

int TGBBig5Convert::GBIndex(unsigned char lead, unsigned char trail) {
    return (lead - 0xA1) * 94 + (trail - 0xA1);
}

bool TGBBig5Convert::IsBig5Pair(unsigned char lead, unsigned char trail) {
    return lead > 0xA0 && ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE));
}

namespace {

// Walks the text byte by byte: where `indexOf` finds a table entry for the byte and the next
// one (0 beyond the end), the pair becomes the two bytes of that entry; any other byte is copied.
// Every step writes as many bytes as it reads.
template <std::size_t Count, typename TIndexOf>
QByteArray ConvertPairs(const QByteArray& text, const std::array<quint16, Count>& codes,
                        TIndexOf indexOf) {
    const auto* in = reinterpret_cast<const unsigned char*>(text.constData());
    const qsizetype size = text.size();
    QByteArray result(size, Qt::Uninitialized);
    char* out = result.data();
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = in[i];
        const unsigned char trail = i + 1 < size ? in[i + 1] : 0;
        const int index = indexOf(lead, trail);
        if (index >= 0 && index < static_cast<int>(Count)) {
            out = PutCode(out, codes[index]);
            i += 2;
        } else {
            *out++ = static_cast<char>(lead);
            ++i;
        }
    }
    return result;
}

} // namespace

QByteArray TGBBig5Convert::Big5ToGB(const QByteArray& text) const {
    // Without a table nothing is converted.
    if (!FAvailable)
        return text;
    return ConvertPairs(text, Tables().Big5Orders, [](unsigned char lead, unsigned char trail) {
        return IsBig5Pair(lead, trail) ? Big5Index(lead, trail) : -1;
    });
}

QByteArray TGBBig5Convert::GBToBig5(const QByteArray& text) const {
    if (!FAvailable)
        return text;
    return ConvertPairs(text, Tables().GBOrders, [](unsigned char lead, unsigned char trail) {
        // Only a real GB2312 trail byte makes a pair: a stray lead byte must not swallow the
        // ASCII letter after it, nor a last byte pair with what lies beyond the text.
        return trail >= 0xA1 && trail <= 0xFE ? GBIndex(lead, trail) : -1;
    });
}

namespace {
TGlobalInstance<TGBBig5Convert> convertInstance;
} // namespace

TGBBig5Convert* GBBig5Convert() {
    return convertInstance.Get(
        [] { return std::make_unique<TGBBig5Convert>(Platform::ProgramFolder()); });
}

void ReleaseGBBig5Convert() {
    convertInstance.Release();
}
