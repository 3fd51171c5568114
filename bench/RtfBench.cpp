// Throughput of the RTF codec on a 10,000-line conversation (read the body into a document, then
// write the document as RTF again) against `unrtf --text` converting the same file, both
// measured in this run (best of several repetitions). The conversation is measured once with a
// paragraph per line and once as a single paragraph of line breaks with all its format changes.
//
// Then a received message of about 1 MiB of RTF with ten pictures (embedded picture objects) is
// opened as the message window shows it: read into a document that has a layout and a width,
// until its layout is done. The baseline is QTextDocument::setHtml of the same text and pictures
// (the pictures as data: URLs), laid out the same way; both are the median of several runs.
//
// Usage: bench_rtf [lines]

#include "bench/BenchTiming.h"
#include "messaging/RtfDocumentUnit.h"
#include "messaging/richex.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <vector>

namespace {

// A conversation as the display shows it: a coloured name-and-time line, then the message in
// the sender's font, Chinese and English mixed, now and then bold or in colour.
void MakeConversation(QTextDocument& document, int lines, bool oneParagraph) {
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
    // One edit: otherwise every insertion lays the growing paragraph out again.
    cursor.beginEditBlock();
    for (int i = 0; i < lines; ++i) {
        if (i > 0 && oneParagraph)
            cursor.insertText(QString(QChar::LineSeparator));
        else if (i > 0)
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
    cursor.endEditBlock();
}

// Measures one conversation; false when something failed.
bool Measure(const char* name, const QTextDocument& conversation, const QString& unrtf) {
    constexpr quint16 langId = 2052;
    const QByteArray rtf = WriteRtf(conversation, langId);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("conversation.rtf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(rtf) != rtf.size())
        return false;
    file.close();
    const double megabytes = rtf.size() / 1e6;
    std::printf("%s: %.2f MB of RTF\n", name, megabytes);

    QByteArray written;
    const double ours = BestOf(5, [&] {
        QTextDocument document;
        ReadRtf(rtf, document, langId);
        written = WriteRtf(document, langId);
    });
    if (written != rtf) {
        std::fprintf(stderr, "the document written again differs from the one read\n");
        return false;
    }
    std::printf("  ReadRtf + WriteRtf: %.1f ms, %.1f MB/s\n", ours * 1e3, megabytes / ours);
    if (unrtf.isEmpty())
        return true;
    bool ok = true;
    const double baseline = BestOf(5, [&] {
        QProcess process;
        process.start(unrtf, {QStringLiteral("--text"), path});
        ok = ok && process.waitForFinished(120000) && process.exitCode() == 0 &&
             process.readAllStandardOutput().contains("The meeting is at 3 pm");
    });
    if (!ok) {
        std::fprintf(stderr, "unrtf failed\n");
        return false;
    }
    std::printf("  unrtf --text: %.1f ms, %.1f MB/s\n", baseline * 1e3, megabytes / baseline);
    std::printf("  ratio (unrtf time / ours): %.2f\n", baseline / ours);
    return true;
}

// Ten different pictures of 320 x 240: photographs (JPEG) and drawings (PNG) in turn.
QList<QByteArray> MakePictures() {
    QList<QByteArray> pictures;
    for (int i = 0; i < 10; ++i) {
        QImage image(320, 240, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 320, 240);
        gradient.setColorAt(0, QColor::fromHsv(i * 36, 200, 230));
        gradient.setColorAt(1, QColor::fromHsv((i * 36 + 120) % 360, 160, 90));
        painter.fillRect(image.rect(), gradient);
        for (int k = 0; k < 40; ++k) {
            painter.setPen(QColor::fromHsv((i * 36 + k * 9) % 360, 255, 255));
            painter.drawEllipse((k * 37 + i * 11) % 300, (k * 53 + i * 7) % 220, 20 + k % 30,
                                15 + (k * 3) % 25);
        }
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, i % 2 ? "PNG" : "JPEG", i % 2 ? -1 : 85);
        pictures.append(bytes);
    }
    return pictures;
}

// The received message: a conversation of `lines` lines with the pictures spread through it.
QByteArray MakeMessage(int lines, const QList<QByteArray>& pictures, quint16 langId) {
    QTextDocument document;
    MakeConversation(document, lines, false);
    QTextCursor cursor(&document);
    const int step = std::max(1, document.blockCount() / static_cast<int>(pictures.size() + 1));
    for (int i = 0; i < pictures.size(); ++i) {
        cursor.setPosition(document.findBlockByNumber((i + 1) * step).position());
        if (!InsertPicture(cursor, pictures[i]))
            return {};
    }
    return WriteRtf(document, langId, MessagePictureHooks());
}

// The document as HTML with its pictures as data: URLs of their files.
QString HtmlWithDataUrls(const QTextDocument& document) {
    QString html = document.toHtml();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            const QTextImageFormat image = format.toImageFormat();
            const QByteArray file = PictureFile(document, image);
            const QString type =
                file.startsWith("\x89PNG") ? QStringLiteral("png") : QStringLiteral("jpeg");
            html.replace(QStringLiteral("\"%1\"").arg(image.name()),
                         QStringLiteral("\"data:image/%1;base64,%2\"")
                             .arg(type, QString::fromLatin1(file.toBase64())));
        }
    return html;
}

// A document as the message window's display has it: laid out at the display's width.
void PrepareShown(QTextDocument& document) {
    document.setUndoRedoEnabled(false);
    document.setTextWidth(640);
    document.documentLayout();
}

// Opening a received message; false when something failed.
bool MeasureOpening() {
    constexpr quint16 langId = 2052;
    constexpr qsizetype target = 1 << 20;
    const QList<QByteArray> pictures = MakePictures();
    // As many lines as make the message about 1 MiB with its pictures.
    const QByteArray picturesOnly = MakeMessage(1, pictures, langId);
    const QByteArray sample = MakeMessage(1000, pictures, langId);
    const int lines = std::max<int>(
        1, static_cast<int>(1000.0 * (target - picturesOnly.size()) /
                            std::max<qsizetype>(1, sample.size() - picturesOnly.size())));
    const QByteArray rtf = MakeMessage(lines, pictures, langId);
    if (rtf.isEmpty()) {
        std::fprintf(stderr, "the pictures could not be made\n");
        return false;
    }
    QTextDocument received;
    ReadRtf(rtf, received, langId, MessagePictureHooks());
    int shownPictures = 0;
    for (QTextBlock block = received.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat() &&
                PictureFile(received, it.fragment().charFormat().toImageFormat()) ==
                    pictures.value(shownPictures))
                ++shownPictures;
    if (shownPictures != pictures.size()) {
        std::fprintf(stderr, "the message read back lacks its pictures\n");
        return false;
    }
    const QString html = HtmlWithDataUrls(received);
    std::printf("a received message: %.2f MiB of RTF, %d lines of text and %d pictures "
                "(%.0f KiB of picture files)\n",
                rtf.size() / 1048576.0, lines, static_cast<int>(pictures.size()),
                std::accumulate(pictures.begin(), pictures.end(), 0.0,
                                [](double sum, const QByteArray& p) { return sum + p.size(); }) /
                    1024);

    constexpr int runs = 9;
    QSizeF ourSize, baselineSize;
    const auto open = [&] {
        QTextDocument document;
        PrepareShown(document);
        ReadRtf(rtf, document, langId, MessagePictureHooks());
        ourSize = document.documentLayout()->documentSize();
    };
    const auto openHtml = [&] {
        QTextDocument document;
        PrepareShown(document);
        document.setHtml(html);
        baselineSize = document.documentLayout()->documentSize();
    };
    // Taken in turns, so that a busy moment of the machine falls on both alike.
    std::vector<double> ourTimes, baselineTimes;
    for (int i = 0; i < runs; ++i) {
        ourTimes.push_back(SecondsOf(open));
        baselineTimes.push_back(SecondsOf(openHtml));
    }
    const double ours = Median(ourTimes);
    const double baseline = Median(baselineTimes);
    std::printf("  opened (ReadRtf + layout): %.1f ms, %.0f x %.0f px\n", ours * 1e3,
                ourSize.width(), ourSize.height());
    std::printf("  baseline (setHtml with the pictures as data: URLs + layout): %.1f ms, "
                "%.0f x %.0f px\n",
                baseline * 1e3, baselineSize.width(), baselineSize.height());
    std::printf("  ratio (ours / setHtml, median of %d): %.2f\n", runs, ours / baseline);
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const int lines = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const QString unrtf = QStandardPaths::findExecutable(QStringLiteral("unrtf"));
    if (unrtf.isEmpty())
        std::printf("unrtf not installed: no baseline (scripts/setup.sh installs it)\n");
    std::printf("conversation of %d lines\n", lines);
    for (const bool oneParagraph : {false, true}) {
        QTextDocument conversation;
        MakeConversation(conversation, lines, oneParagraph);
        if (!Measure(oneParagraph ? "one paragraph" : "a paragraph per line", conversation, unrtf))
            return 1;
    }
    return MeasureOpening() ? 0 : 1;
}
