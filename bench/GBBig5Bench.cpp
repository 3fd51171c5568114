// Throughput of the GB2312 -> Big5 table conversion against glibc iconv converting the same
// bytes GB2312 -> UTF-8 -> BIG5, both measured in this run (best of several repetitions).
//
// Usage: bench_gbbig5 [table folder, ending with "/"] [megabytes]
// The table folder defaults to the source tree's resources/.

#include "bench/BenchTiming.h"
#include "env/GB2Big5Unit.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include <iconv.h>

namespace {

// Text of the table's characters: runs of GB2312 characters that the table converts, mixed with
// runs of ASCII words and line breaks (about a quarter of the bytes are ASCII).
QByteArray MakeText(const TGBBig5Convert& convert, qsizetype size) {
    std::vector<QByteArray> characters;
    for (int lead = 0xA1; lead <= 0xF7; ++lead)
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            const char bytes[] = {static_cast<char>(lead), static_cast<char>(trail)};
            const QByteArray pair(bytes, 2);
            if (convert.GBToBig5(pair) != QByteArray::fromHex("A148"))
                characters.push_back(pair);
        }
    std::mt19937 random(20240607);
    std::uniform_int_distribution<std::size_t> pickCharacter(0, characters.size() - 1);
    std::uniform_int_distribution<int> runLength(1, 12);
    std::uniform_int_distribution<int> letter('a', 'z');
    QByteArray text;
    text.reserve(size + 64);
    while (text.size() < size) {
        for (int n = runLength(random) * 2; n > 0; --n)
            text += characters[pickCharacter(random)];
        for (int n = runLength(random); n > 0; --n)
            text += static_cast<char>(letter(random));
        text += random() % 8 == 0 ? "\r\n" : " ";
    }
    return text;
}

// GB2312 -> UTF-8 -> BIG5 with iconv; a character that Big5 lacks becomes "?".
class TIconvChain {
public:
    TIconvChain()
        : FToUtf8(iconv_open("UTF-8", "GB2312")), FToBig5(iconv_open("BIG5//TRANSLIT", "UTF-8")) {
        if (FToUtf8 == reinterpret_cast<iconv_t>(-1) || FToBig5 == reinterpret_cast<iconv_t>(-1)) {
            std::perror("iconv_open");
            std::exit(1);
        }
    }
    ~TIconvChain() {
        iconv_close(FToUtf8);
        iconv_close(FToBig5);
    }

    QByteArray Convert(const QByteArray& gb) {
        FUtf8.resize(gb.size() * 2 + 16);
        const qsizetype utf8Size =
            Run(FToUtf8, gb.constData(), gb.size(), FUtf8.data(), FUtf8.size());
        QByteArray big5(utf8Size + 16, Qt::Uninitialized);
        big5.truncate(Run(FToBig5, FUtf8.constData(), utf8Size, big5.data(), big5.size()));
        return big5;
    }

private:
    static qsizetype Run(iconv_t cd, const char* in, qsizetype inSize, char* out,
                         qsizetype outSize) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* inPtr = const_cast<char*>(in);
        size_t inLeft = inSize;
        char* outPtr = out;
        size_t outLeft = outSize;
        while (inLeft > 0) {
            if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1))
                break;
            if (errno != EILSEQ && errno != EINVAL) {
                std::perror("iconv");
                std::exit(1);
            }
            // Not convertible: one "?" for the byte or UTF-8 sequence, then go on.
            const auto first = static_cast<unsigned char>(*inPtr);
            size_t skip = first < 0xC0 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
            skip = std::min(skip, inLeft);
            inPtr += skip;
            inLeft -= skip;
            if (outLeft > 0) {
                *outPtr++ = '?';
                --outLeft;
            }
        }
        return outPtr - out;
    }

    iconv_t FToUtf8;
    iconv_t FToBig5;
    QByteArray FUtf8;
};

} // namespace

int main(int argc, char* argv[]) {
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : QStringLiteral(BREVIO_SOURCE_DIR "/resources/");
    const int megabytes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
    constexpr int repetitions = 7;

    TGBBig5Convert convert(folder);
    if (!convert.Available()) {
        std::fprintf(stderr, "no table: %s\n", qPrintable(convert.FileName()));
        return 1;
    }
    const double loadSeconds = SecondsOf([&] { convert.GBToBig5(QByteArray("\xB0\xA1")); });
    const QByteArray text = MakeText(convert, qsizetype(megabytes) * 1000 * 1000);
    const double megabytesIn = text.size() / 1e6;

    QByteArray ours;
    const double oursSeconds = BestOf(repetitions, [&] { ours = convert.GBToBig5(text); });

    TIconvChain chain;
    QByteArray theirs;
    const double iconvSeconds = BestOf(repetitions, [&] { theirs = chain.Convert(text); });

    const qsizetype unconvertible = theirs.count('?') - text.count('?');
    std::printf("input: %.2f MB of GB2312 text (%s)\n", megabytesIn,
                qPrintable(convert.FileName()));
    std::printf("table load (first conversion): %.1f ms\n", loadSeconds * 1e3);
    std::printf("TGBBig5Convert::GBToBig5:      %8.1f MB/s  (best of %d, %.2f ms)\n",
                megabytesIn / oursSeconds, repetitions, oursSeconds * 1e3);
    std::printf("iconv GB2312->UTF-8->BIG5:     %8.1f MB/s  (best of %d, %.2f ms; %lld characters "
                "not in Big5)\n",
                megabytesIn / iconvSeconds, repetitions, iconvSeconds * 1e3,
                static_cast<long long>(unconvertible));
    std::printf("ratio (table / iconv):         %8.2f\n", iconvSeconds / oursSeconds);
    return ours.size() == text.size() ? 0 : 1;
}
