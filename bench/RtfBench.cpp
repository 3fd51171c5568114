// Throughput of the RTF codec on a 10,000-line conversation (read the body into a document, then
// write the document as RTF again) against `unrtf --text` converting the same file, both
// measured in this run (best of several repetitions).
//
// Usage: bench_rtf [lines]

#include "messaging/RtfDocumentUnit.h"

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

using TClock = std::chrono::steady_clock;

double SecondsOf(const std::function<void()>& work) {
    const auto start = TClock::now();
    work();
    return std::chrono::duration<double>(TClock::now() - start).count();
}

double BestOf(int repetitions, const std::function<void()>& work) {
    double best = 1e30;
    for (int i = 0; i < repetitions; ++i)
        best = std::min(best, SecondsOf(work));
    return best;
}

// A conversation as the display shows it: a coloured name-and-time line, then the message in
// the sender's font, Chinese and English mixed, now and then bold or in colour.
void MakeConversation(QTextDocument& document, int lines) {
    QTextCursor cursor(&document);
    QTextCharFormat header;
    header.setFontFamilies({QStringLiteral("Tahoma")});
    header.setFontPointSize(9);
    QTextCharFormat body;
    body.setFontFamilies({QStringLiteral("宋体")});
    body.setFontPointSize(10.5);
    QTextCharFormat emphasis = body;
    emphasis.setFontWeight(QFont::Bold);
    emphasis.setForeground(QColor(0x80, 0, 0x80));
    for (int i = 0; i < lines; ++i) {
        if (i > 0)
            cursor.insertBlock();
        if (i % 3 == 0) {
            header.setForeground(i % 2 ? QColor(0, 0, 255) : QColor(0, 128, 0));
            cursor.insertText(QStringLiteral("张三(PC-%1) 2026-12-15 19:%2:%3")
                                  .arg(i % 60)
                                  .arg(i % 60, 2, 10, QLatin1Char('0'))
                                  .arg((i * 7) % 60, 2, 10, QLatin1Char('0')),
                              header);
            continue;
        }
        cursor.insertText(QStringLiteral("第%1行：今天下午三点开会，请带上报告。").arg(i), body);
        if (i % 5 == 0)
            cursor.insertText(QStringLiteral(" important"), emphasis);
        cursor.insertText(QStringLiteral(" The meeting is at 3 pm {room 2\\B}, ok?"), body);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const int lines = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    constexpr quint16 langId = 2052;

    QTextDocument conversation;
    MakeConversation(conversation, lines);
    const QByteArray rtf = WriteRtf(conversation, langId);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("conversation.rtf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(rtf) != rtf.size())
        return 1;
    file.close();
    const double megabytes = rtf.size() / 1e6;
    std::printf("conversation: %d lines, %.2f MB of RTF\n", lines, megabytes);

    QByteArray written;
    const double ours = BestOf(5, [&] {
        QTextDocument document;
        ReadRtf(rtf, document, langId);
        written = WriteRtf(document, langId);
    });
    if (written != rtf) {
        std::fprintf(stderr, "the document written again differs from the one read\n");
        return 1;
    }
    std::printf("ReadRtf + WriteRtf: %.1f ms, %.1f MB/s\n", ours * 1e3, megabytes / ours);

    const QString unrtf = QStandardPaths::findExecutable(QStringLiteral("unrtf"));
    if (unrtf.isEmpty()) {
        std::printf("unrtf not installed: no baseline (scripts/setup.sh installs it)\n");
        return 0;
    }
    bool ok = true;
    const double baseline = BestOf(5, [&] {
        QProcess process;
        process.start(unrtf, {QStringLiteral("--text"), path});
        ok = ok && process.waitForFinished(120000) && process.exitCode() == 0 &&
             process.readAllStandardOutput().contains("The meeting is at 3 pm");
    });
    if (!ok) {
        std::fprintf(stderr, "unrtf failed\n");
        return 1;
    }
    std::printf("unrtf --text: %.1f ms, %.1f MB/s\n", baseline * 1e3, megabytes / baseline);
    std::printf("ratio (unrtf time / ours): %.2f\n", baseline / ours);
    return 0;
}
