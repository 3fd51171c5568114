// Searching the chat log, with a baseline measured in this run:
//  1. building the full-text index (TChatLogSearch::Open on a log without an index) from
//     100,000 logged messages whose RTF bodies are in content files, printed as time and rows
//     per second;
//  2. the time until the first (newest) row holding a word is found (TChatLogSearch::First,
//     which opens its own connection), and the time for all rows holding it, against
//     `grep -rl` of the same word over the same content files (the tool's start is part of
//     its time). Each figure is the median of several runs, files in the page cache for both.
//
// Usage: bench_logsearch [rows]   (default 100000)

#include "bench/BenchTiming.h"
#include "chatlog/ChatLogSearchUnit.h"
#include "chatlog/ChatLogUnit.h"
#include "messaging/RtfDocumentUnit.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The word searched for: in one message of a hundred, never made by the word generator
// below (which has no "q").
const QString Needle = QStringLiteral("quokka");
constexpr int NeedleEvery = 100;
constexpr int Runs = 7;

// A made-up language of 8,000 words of two or three syllables.
QString Word(quint32 k) {
    static const char* const syllables[] = {"ba",  "ko", "ri",  "ten", "mu",  "sa", "lo",
                                            "ve",  "di", "na",  "po",  "ful", "ge", "ti",
                                            "ran", "wo", "che", "pi",  "ly",  "zu"};
    QString word = QLatin1String(syllables[k % 20]) + QLatin1String(syllables[k / 20 % 20]);
    if (k >= 400)
        word += QLatin1String(syllables[k / 400 % 20]);
    return word;
}

// A message body as the rich-edit control writes it: about 25 words, some Chinese now and then.
QString MessageBody(int i, quint32& seed) {
    QString text;
    for (int w = 0; w < 25; ++w) {
        seed = seed * 1664525u + 1013904223u;
        text += Word(seed >> 8 & 0x1FFF) + QLatin1Char(' ');
        if (w == 12 && i % NeedleEvery == 37)
            text += Needle + QLatin1Char(' ');
    }
    if (i % 10 == 3)
        text += QStringLiteral("今天下午开会讨论预算 ");
    return QStringLiteral("{\\rtf1\\ansi\\ansicpg936\\deff0\\deflang1033\\deflangfe2052{\\fonttbl{"
                          "\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}\r\n{\\colortbl ;\\red0"
                          "\\green0\\blue0;}\r\n\\viewkind4\\uc1\\pard\\cf1\\lang2052\\f0\\fs20 ") +
           text + QStringLiteral("\\par\r\n}\r\n");
}

} // namespace

int main(int argc, char* argv[]) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("BREVIO_HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());

    ChatLog()->CheckDatabase();
    ChatLog()->Flush();
    const QDateTime now = QDateTime::currentDateTime();
    quint32 seed = 12345;
    const double logging = SecondsOf([&] {
        for (int i = 0; i < rows; ++i)
            ChatLog()->InsertLog(ltSingle, 2052, i % 2 == 0, false,
                                 now.addSecs(static_cast<qint64>(i - rows) * 61),
                                 QStringLiteral("Peer%1").arg(i % 50),
                                 QStringLiteral("PC%1").arg(i % 50), QStringLiteral("192.168.1.20"),
                                 QStringLiteral("summary %1").arg(i), MessageBody(i, seed));
        ChatLog()->Flush();
    });
    const QString contentFolder = ChatLog()->GetContentFolder();
    const int files = static_cast<int>(QDir(contentFolder).entryList(QDir::Files).size());
    std::printf("logged %d messages with content files (%d files) in %.3f s\n", rows, files,
                logging);

    // 1. Building the index.
    auto search = std::make_unique<TChatLogSearch>(*ChatLog(), RtfPlainText);
    const double build = SecondsOf([&] {
        search->Open();
        search->Flush();
    });
    std::printf("index build: %.3f s  %.0f rows/s  index file %.1f MiB  ready: %s\n", build,
                rows / build, QFileInfo(search->GetIndexFileName()).size() / 1048576.0,
                search->IsReady() ? "yes" : "no");

    // 2. Searching against grep -rl.
    const QByteArray command =
        "grep -rl '" + Needle.toUtf8() + "' '" + QFile::encodeName(contentFolder) + "' >/dev/null";
    std::vector<double> firstTimes;
    std::vector<double> allTimes;
    std::vector<double> grepTimes;
    bool firstFound = false;
    int hits = 0;
    for (int run = 0; run < Runs; ++run) {
        firstTimes.push_back(SecondsOf([&] { firstFound = search->First(Needle).has_value(); }));
        allTimes.push_back(
            SecondsOf([&] { hits = static_cast<int>(search->Search(Needle).size()); }));
        grepTimes.push_back(SecondsOf([&] {
            if (std::system(command.constData()) != 0)
                std::fprintf(stderr, "grep found nothing\n");
        }));
    }
    const double first = Median(firstTimes);
    const double all = Median(allTimes);
    const double grep = Median(grepTimes);
    const int expected = (rows + NeedleEvery - 1 - 37) / NeedleEvery;
    std::printf("search \"%s\" over %d messages (%d hold it), median of %d runs\n",
                qPrintable(Needle), rows, hits, Runs);
    std::printf("  first result (TChatLogSearch::First): %9.6f s\n", first);
    std::printf("  all results (TChatLogSearch::Search) : %9.6f s\n", all);
    std::printf("  grep -rl over the content files      : %9.6f s\n", grep);
    std::printf("  ratio (first result time / grep -rl time): %.4f  (goal <= 3)\n", first / grep);
    search.reset();
    ReleaseChatLog();
    return firstFound && hits == expected && files == rows ? 0 : 1;
}
