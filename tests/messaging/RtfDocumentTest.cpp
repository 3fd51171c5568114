#include "messaging/RtfDocumentUnit.h"

#include "tests/messaging/PictureFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr quint16 SimplifiedChinese = 2052;
constexpr quint16 TraditionalChinese = 1028;
constexpr quint16 English = 1033;

// What a reader of a document sees of one fragment.
struct TSeenFragment {
    QString Text;
    QString Family;
    qreal Points = 0;
    QRgb Color = 0;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    QByteArray Picture;

    bool operator==(const TSeenFragment& o) const {
        return Text == o.Text && Family == o.Family && Points == o.Points && Color == o.Color &&
               Bold == o.Bold && Italic == o.Italic && Underline == o.Underline &&
               Picture == o.Picture;
    }
};

void PrintTo(const TSeenFragment& f, std::ostream* os) {
    *os << '"' << f.Text.toStdString() << "\" " << f.Family.toStdString() << ' ' << f.Points
        << "pt #" << std::hex << f.Color << std::dec << (f.Bold ? " b" : "")
        << (f.Italic ? " i" : "") << (f.Underline ? " u" : "") << " picture " << f.Picture.size();
}

// Paragraphs of fragments, with the formatting a reader sees (the document defaults filled in).
std::vector<std::vector<TSeenFragment>> Seen(const QTextDocument& document) {
    std::vector<std::vector<TSeenFragment>> paragraphs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        paragraphs.emplace_back();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            TSeenFragment seen;
            seen.Text = it.fragment().text();
            const QStringList families = format.fontFamilies().toStringList();
            seen.Family = families.isEmpty() ? document.defaultFont().family() : families.first();
            seen.Points = format.fontPointSize() > 0 ? format.fontPointSize()
                                                     : document.defaultFont().pointSizeF();
            seen.Color = format.hasProperty(QTextFormat::ForegroundBrush)
                             ? format.foreground().color().rgb()
                             : 0;
            seen.Bold = format.fontWeight() >= QFont::DemiBold;
            seen.Italic = format.fontItalic();
            seen.Underline = format.fontUnderline();
            if (format.isImageFormat())
                seen.Picture = PictureFile(document, format.toImageFormat());
            paragraphs.back().push_back(seen);
        }
    }
    return paragraphs;
}

QTextCharFormat Format(const QString& family, qreal points, QColor color, bool bold, bool italic,
                       bool underline) {
    QTextCharFormat format;
    format.setFontFamilies({family});
    format.setFontPointSize(points);
    if (color.isValid())
        format.setForeground(color);
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(italic);
    format.setFontUnderline(underline);
    return format;
}

// A document with everything the codec keeps: fonts (one with a Chinese name), sizes, colours,
// bold/italic/underline, Chinese text, a character outside the code page, the characters RTF
// escapes, tabs, line breaks, an empty paragraph and a picture.
void FillSample(QTextDocument& document, const QByteArray& picture) {
    QTextCursor cursor(&document);
    cursor.insertText(QStringLiteral("Hello {brace} back\\slash\t"),
                      Format(QStringLiteral("Arial"), 14, Qt::red, true, false, false));
    cursor.insertText(QStringLiteral("world"),
                      Format(QStringLiteral("Times"), 9, QColor(0, 0, 255), false, true, true));
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("你好，世界 caf\u00e9 \U0001F600 line\u2028break"),
                      Format(QStringLiteral("宋体"), 10.5, QColor(), false, false, false));
    cursor.insertBlock();
    cursor.insertBlock();
    InsertPicture(cursor, picture);
    cursor.insertText(QStringLiteral("after"),
                      Format(QStringLiteral("Arial"), 14, QColor(0, 128, 0), true, true, false));
}

TEST(RtfDocument, WriteThenReadKeepsFragmentsAndFormats) {
    const QByteArray png = ImageFile("PNG", Qt::yellow);
    QTextDocument original;
    FillSample(original, png);
    const QByteArray rtf = WriteRtf(original, SimplifiedChinese);

    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi\\ansicpg936\\deff0")) << rtf.constData();
    EXPECT_TRUE(rtf.endsWith("\r\n}\r\n"));
    EXPECT_TRUE(rtf.contains("\\'c4\\'e3\\'ba\\'c3")) << "你好 in GB2312";
    EXPECT_TRUE(rtf.contains("\\u-10179?\\u-8704?")) << "U+1F600 outside the code page";
    EXPECT_TRUE(rtf.contains("{\\colortbl ;\\red255\\green0\\blue0;"));
    EXPECT_TRUE(rtf.contains("\\pngblip"));
    // Only 7-bit text travels.
    EXPECT_TRUE(std::all_of(rtf.begin(), rtf.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x80; }));

    QTextDocument read;
    ReadRtf(rtf, read, SimplifiedChinese);
    EXPECT_EQ(Seen(read), Seen(original));
    EXPECT_EQ(read.toRawText(), original.toRawText());

    // In code pages without Chinese, the text and the font name travel as \uN.
    for (const quint16 langId : {English, quint16(1049), TraditionalChinese}) {
        QTextDocument again;
        ReadRtf(WriteRtf(original, langId), again, langId);
        EXPECT_EQ(Seen(again), Seen(original)) << langId;
    }
}

TEST(RtfDocument, WrittenInEachCodePageReadsBack) {
    // Characters of another script than the code page's travel as \uN.
    const QString text = QStringLiteral("Grüße Привет 你好 ☺");
    for (const quint16 langId : {English, quint16(1049), SimplifiedChinese, TraditionalChinese}) {
        QTextDocument original;
        original.setPlainText(text);
        QTextDocument read;
        ReadRtf(WriteRtf(original, langId), read, langId);
        EXPECT_EQ(read.toPlainText(), text) << langId;
    }
}

// Pictures as embedded objects: the writer asks for the object group, the reader for the file
// inside the object data; without an answer the object's result picture is shown.
TEST(RtfDocument, PictureObjectsGoThroughTheHooks) {
    // Any picture file travels unchanged inside the object: a BMP here.
    const QByteArray bmp = ImageFile("BMP", Qt::blue, QSize(5, 3));
    const QByteArray resultPng = ImageFile("PNG", Qt::green, QSize(5, 3));
    TRtfPictureHooks writeHooks;
    writeHooks.WritePicture = [&](const QByteArray& file) {
        return "{\\object\\objemb{\\*\\objclass Pic.1}\\objw100\\objh60{\\*\\objdata\r\n" +
               ("FILE" + file).toHex() + "\r\n}{\\result{\\pict\\pngblip\r\n" + resultPng.toHex() +
               "}}}";
    };
    QTextDocument original;
    QTextCursor cursor(&original);
    cursor.insertText(QStringLiteral("look: "));
    ASSERT_TRUE(InsertPicture(cursor, bmp));
    const QByteArray rtf = WriteRtf(original, English, writeHooks);

    QString seenClass;
    struct TCase {
        const char* Name;
        std::function<QByteArray(const QString&, const QByteArray&)> ReadObject;
        QByteArray Expected;
    } cases[] = {
        {"object read",
         [&](const QString& cls, const QByteArray& data) {
             seenClass = cls;
             return data.startsWith("FILE") ? data.mid(4) : QByteArray();
         },
         bmp},
        {"object not understood", [](const QString&, const QByteArray&) { return QByteArray(); },
         resultPng},
        {"object not a picture",
         [](const QString&, const QByteArray&) { return QByteArray("not a picture"); }, resultPng},
        {"no hook", nullptr, resultPng},
    };
    for (const TCase& c : cases) {
        TRtfPictureHooks readHooks;
        readHooks.ReadObject = c.ReadObject;
        QTextDocument read;
        ReadRtf(rtf, read, English, readHooks);
        const auto seen = Seen(read);
        ASSERT_EQ(seen.size(), 1u) << c.Name;
        ASSERT_EQ(seen[0].size(), 2u) << c.Name;
        EXPECT_EQ(seen[0][0].Text, QStringLiteral("look: ")) << c.Name;
        EXPECT_EQ(seen[0][1].Picture, c.Expected) << c.Name;
    }
    EXPECT_EQ(seenClass, QStringLiteral("Pic.1"));
}

// Bodies as the rich-edit controls of other installations write them.
TEST(RtfDocument, ReadsBodiesOfOtherInstallations) {
    struct TCase {
        const char* Rtf;
        quint16 SenderLangId;
        QString Text; // raw text, paragraphs separated by U+2029
    } cases[] = {
        {"{\\rtf1\\ansi\\ansicpg936\\deff0\\deflang1033\\deflangfe2052{\\fonttbl{\\f0\\fnil"
         "\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}\r\n{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
         "\\viewkind4\\uc1\\pard\\cf1\\lang2052\\b\\f0\\fs18 \\'c4\\'e3\\'ba\\'c3\\b0 ok\\par\r\n"
         "second\\par\r\n}\r\n",
         English, QStringLiteral("你好ok\u2029second")},
        // No code page named: the sender's; Big5 trail bytes that are ASCII characters.
        {"{\\rtf1\\ansi{\\fonttbl{\\f0 PMingLiU;}}\\f0 \\'a7\\'41\\'a6n\\par}", TraditionalChinese,
         QStringLiteral("你好")},
        {"{\\rtf1\\ansi\\ansicpg1252\\uc1 a\\u20320?b\\u22909\\'3fc\\par}", English,
         QStringLiteral("a你b好c")},
        {"{\\rtf1\\uc2 \\u20320\\'81\\'82x{\\uc0\\u22909 y}\\u-10179??\\u-8704??z}", English,
         QStringLiteral("你x好y\U0001F600z")},
        // Unknown destinations and the tables that are not text are read over.
        {"{\\rtf1 a{\\*\\unknown hidden{\\inner x}}b{\\stylesheet{\\s1 Normal;}}c{\\info{\\title "
         "t}}"
         "d{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}{\\*\\generator W;}e}",
         English, QStringLiteral("abcdlinke")},
        {"{\\rtf1 \\{\\}\\\\\\tab x\\line y\\~z\\-\\_\\lquote\\rquote\\emdash}", English,
         QStringLiteral("{}\\\tx\u2028y\u00a0z\u2011\u2018\u2019\u2014")},
        // \bin data is read over without looking inside it.
        {"{\\rtf1 a{\\*\\blob\\bin6 }}{{{\\}b}", English, QStringLiteral("ab")},
        {"{\\rtf1{\\pict\\wmetafile8 0102}a{\\pict\\pngblip 00112233}b}", English,
         QStringLiteral("ab")},
    };
    for (const TCase& c : cases) {
        QTextDocument read;
        ReadRtf(QByteArray(c.Rtf), read, c.SenderLangId);
        EXPECT_EQ(read.toRawText(), c.Text) << c.Rtf;
    }

    QTextDocument read;
    ReadRtf(QByteArray(cases[0].Rtf), read, English);
    const auto seen = Seen(read);
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_EQ(seen[0].size(), 2u);
    EXPECT_EQ(seen[0][0].Family, QStringLiteral("宋体"));
    EXPECT_EQ(seen[0][0].Points, 9);
    EXPECT_EQ(seen[0][0].Color, qRgb(255, 0, 0));
    EXPECT_TRUE(seen[0][0].Bold);
    EXPECT_FALSE(seen[0][1].Bold);
}

// A body added to a conversation goes in at the cursor and leaves what is there as it was.
TEST(RtfDocument, InsertsABodyAtTheCursor) {
    const struct {
        QByteArray Body;
        QString Text;
    } cases[] = {
        {"{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 hello\\par\r\nworld\\par\r\n}",
         QStringLiteral("Alice 10:00\u2029hello\u2029world")},
        {"plain\r\ntext", QStringLiteral("Alice 10:00\u2029plain\u2029text")},
    };
    for (const auto& c : cases) {
        QTextDocument conversation;
        QTextCursor cursor(&conversation);
        QTextCharFormat name;
        name.setForeground(QColor(0, 0, 255));
        cursor.insertText(QStringLiteral("Alice 10:00"), name);
        cursor.insertBlock();
        InsertRtf(c.Body, cursor, English);
        EXPECT_EQ(conversation.toRawText(), c.Text);
        EXPECT_EQ(cursor.position(), conversation.characterCount() - 1);
        EXPECT_EQ(Seen(conversation)[0][0].Color, qRgb(0, 0, 255));
    }
}

TEST(RtfDocument, ReadsDibAndJpegPictures) {
    const QByteArray bmp = ImageFile("BMP", Qt::red, QSize(3, 2));
    const QByteArray dib = bmp.mid(14); // a BMP file without its file header
    const QByteArray jpeg = ImageFile("JPEG", Qt::red, QSize(3, 2));
    for (const QByteArray& group :
         {"{\\pict\\dibitmap0\\picw3\\pich2 " + dib.toHex() + '}',
          "{\\*\\shppict{\\pict\\jpegblip\r\n" + jpeg.toHex() + "}}{\\nonshppict{\\pict 00}}"}) {
        QTextDocument read;
        ReadRtf("{\\rtf1 " + group + "}", read, English);
        const auto seen = Seen(read);
        ASSERT_EQ(seen.size(), 1u);
        ASSERT_EQ(seen[0].size(), 1u) << group.left(40).constData();
        const QImage shown = QImage::fromData(seen[0][0].Picture);
        EXPECT_EQ(shown.size(), QSize(3, 2));
    }
}

TEST(RtfDocument, DamagedBodiesShowWhatTheyCan) {
    struct TCase {
        QByteArray Rtf;
        QString Text;
    } cases[] = {
        {"plain words \xc4\xe3", QStringLiteral("plain words 你")},
        {"", QString()},
        {"{\\rtf1 abc{\\b def", QStringLiteral("abcdef")},
        {"{\\rtf1 abc}}}def", QStringLiteral("abc")},
        {"{\\rtf1 a\\", QStringLiteral("a")},
        {"{\\rtf1 a\\'4", QStringLiteral("a4")},
        {"{\\rtf1 a\\'zzb", QStringLiteral("azzb")},
        {"{\\rtf1 a\\u", QStringLiteral("a")},
        {"{\\rtf1 a\\bin99999999999 xyz}", QStringLiteral("a")},
        {"{\\rtf1 a\\fs-5\\f99999999999\\cf-1\\uc99999999 b\\u99999999 c}", QStringLiteral("ab")},
        {"{\\rtf1 a{\\pict\\pngblip 89504e47", QStringLiteral("a")},
        {"{\\rtf1 a{\\object{\\*\\objdata 0{\\result{\\pict 1", QStringLiteral("a")},
        {"{\\rtf1 " + QByteArray(100000, '{') + "deep" + QByteArray(100000, '}') + "after}",
         QStringLiteral("after")},
        {"{\\rtf1 " + QByteArray(1000000, '{') + "x", QString()},
    };
    for (const TCase& c : cases) {
        QTextDocument read;
        ReadRtf(c.Rtf, read, SimplifiedChinese);
        EXPECT_EQ(read.toRawText(), c.Text) << c.Rtf.left(60).constData();
    }
}

// Loading is one edit of the document: no per-insertion layout of the paragraph (quadratic on a
// long paragraph with many format changes) and nothing to undo.
TEST(RtfDocument, ReadingIsOneEdit) {
    QByteArray rtf = "{\\rtf1 ";
    for (int i = 0; i < 1000; ++i)
        rtf += "{\\b x}y";
    rtf += '}';
    QTextDocument read;
    int changes = 0;
    QObject::connect(&read, &QTextDocument::contentsChange, [&] { ++changes; });
    read.documentLayout(); // as a document on screen has
    ReadRtf(rtf, read, English);
    EXPECT_EQ(read.toPlainText().size(), 2000);
    EXPECT_LT(changes, 10) << "one per insertion instead of a few for the whole load";
    EXPECT_FALSE(read.isUndoAvailable());
}

TEST(RtfDocument, ReadsA64MiBBody) {
    const QByteArray line = "\\b bold\\b0  plain " + QByteArray(1000, 'x') + "\\par\r\n";
    QByteArray rtf = "{\\rtf1\\ansi{\\pict\\pngblip ";
    rtf += QByteArray(4 << 20, 'a'); // an undecodable picture
    rtf += '}';
    while (rtf.size() < (64 << 20))
        rtf += line;
    rtf += '}';
    QTextDocument read;
    ReadRtf(rtf, read, English);
    EXPECT_EQ(read.blockCount(), (rtf.size() - (4 << 20)) / line.size());
    EXPECT_TRUE(read.begin().text().startsWith(QStringLiteral("bold plain xxx")));
}

TEST(RtfDocument, ReadingStopsAtACharacterBudget) {
    const QByteArray png = ImageFile("PNG", Qt::red, QSize(2, 2));
    const QByteArray rtf = "{\\rtf1 abc\\par de{\\pict\\pngblip " + png.toHex() + "}f}";
    const QString picture(QChar::ObjectReplacementCharacter);
    const struct {
        qsizetype Budget;
        QString Text;
        bool Whole;
    } cases[] = {
        {-1, QStringLiteral("abc\nde") + picture + QStringLiteral("f"), true},
        {0, QString(), false},
        {2, QStringLiteral("ab"), false},
        {4, QStringLiteral("abc\n"), false},
        {6, QStringLiteral("abc\nde"), false},
        {7, QStringLiteral("abc\nde") + picture, false},
        {8, QStringLiteral("abc\nde") + picture + QStringLiteral("f"), true},
    };
    for (const auto& c : cases) {
        QTextDocument read;
        EXPECT_EQ(ReadRtf(rtf, read, English, {}, c.Budget), c.Whole) << c.Budget;
        EXPECT_EQ(read.toPlainText(), c.Text) << c.Budget;
    }
    // A body that is not RTF is cut the same way.
    QTextDocument plain;
    EXPECT_FALSE(ReadRtf("hello", plain, English, {}, 3));
    EXPECT_EQ(plain.toPlainText(), QStringLiteral("hel"));
}

// Another RTF reader finds the text, its formatting and the picture of what we write.
TEST(RtfDocument, OtherReadersReadWhatWeWrite) {
    const QString unrtf = QStandardPaths::findExecutable(QStringLiteral("unrtf"));
    if (unrtf.isEmpty())
        GTEST_SKIP() << "unrtf is not installed (scripts/setup.sh installs it)";
    const QByteArray png = ImageFile("PNG", Qt::yellow);
    QTextDocument document;
    FillSample(document, png);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("body.rtf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(WriteRtf(document, SimplifiedChinese));
    file.close();

    auto run = [&](const char* mode) {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start(unrtf, {QString::fromLatin1(mode), file.fileName()});
        EXPECT_TRUE(process.waitForFinished(30000));
        return process.readAllStandardOutput();
    };
    const QByteArray text = run("--text");
    EXPECT_TRUE(text.contains("Hello {brace} back\\slash")) << text.constData();
    EXPECT_TRUE(text.contains("world"));
    EXPECT_TRUE(text.contains("after"));

    const QByteArray html = run("--html");
    EXPECT_TRUE(html.contains("&#20320;&#22909;")) << html.constData(); // 你好
    EXPECT_TRUE(html.contains("<font color=\"#ff0000\"><b>"));
    EXPECT_TRUE(html.contains("<font color=\"#0000ff\"><i><u><font face=\"Times\">"
                              "<span style=\"font-size:9pt\">world"));
    QFile picture(dir.filePath(QStringLiteral("pict001.png")));
    ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
    EXPECT_EQ(picture.readAll(), png);
}

} // namespace
