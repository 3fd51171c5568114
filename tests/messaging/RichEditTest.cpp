#include "messaging/BRVRichEdit.h"

#include "messaging/NewMsgUnit.h"
#include "messaging/PictureAnimatorUnit.h"
#include "messaging/RtfDocumentUnit.h"

#include "env/ParamsUnit.h"
#include "platform/Environment.h"
#include "tests/ModalDialogs.h"
#include "tests/TestSupport.h"

#include "tests/messaging/PictureFiles.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

struct TProbe : TBRVRichEdit {
    using TBRVRichEdit::canInsertFromMimeData;
};

class RichEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FFolder.isValid());
        FGif = Write(QStringLiteral("a.gif"), TwoFrameGif());
        FGif2 = Write(QStringLiteral("b.gif"), TwoFrameGif());
        FText = Write(QStringLiteral("notes.txt"), "notes");
        QImage icon(4, 4, QImage::Format_ARGB32);
        icon.fill(Qt::transparent);
        FIcon = FFolder.filePath(QStringLiteral("c.ico"));
        ASSERT_TRUE(icon.save(FIcon, "ICO"));
    }
    QString Write(const QString& name, const QByteArray& bytes) {
        QFile file(FFolder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    static QMimeData* Files(const QStringList& paths) {
        auto* mime = new QMimeData;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        mime->setUrls(urls);
        return mime;
    }
    static QMimeData* Html() {
        auto* mime = new QMimeData;
        mime->setHtml(QStringLiteral("<b>bold</b> word"));
        mime->setText(QStringLiteral("bold word"));
        return mime;
    }

    QTemporaryDir FFolder;
    QString FGif, FGif2, FText, FIcon;
};

TEST_F(RichEditTest, PastedAndDroppedDataFollowsTheAcceptanceRules) {
    struct TCase {
        const char* name;
        bool plain;
        std::function<QMimeData*()> data;
        QString text;           // the input's text afterwards (pictures as U+FFFC)
        int offeredFiles;       // paths passed on as a file offer
        bool bold;              // the first character is bold
        QByteArray pictureHead; // the start of the inserted picture file, if one
    };
    const QString object(QChar::ObjectReplacementCharacter);
    const QByteArray gif = TwoFrameGif();
    const std::vector<TCase> cases = {
        {"rich text from elsewhere", false, Html, QStringLiteral("bold word"), 0, false, {}},
        {"rich text into plain input", true, Html, QStringLiteral("bold word"), 0, false, {}},
        {"our own rich text",
         false,
         [] {
             auto* mime = new QMimeData;
             mime->setData(QLatin1String(PrivateClipboardFormat), "{\\rtf1 {\\b bold}}");
             mime->setText(QStringLiteral("bold"));
             return mime;
         },
         QStringLiteral("bold"),
         0,
         true,
         {}},
        {"a bitmap", false,
         [] {
             auto* mime = new QMimeData;
             mime->setImageData(QImage::fromData(ImageFile("PNG", Qt::red)));
             return mime;
         },
         object, 0, false, "BM"},
        {"one picture file", false, [&] { return Files({FGif}); }, object, 0, false, gif},
        {"one icon file", false, [&] { return Files({FIcon}); }, object, 0, false, "BM"},
        {"one other file", false, [&] { return Files({FText}); }, QString(), 1, false, {}},
        {"two pictures",
         false,
         [&] {
             return Files({FGif, FGif2});
         },
         QString(),
         2,
         false,
         {}},
        {"files into plain input", true, [&] { return Files({FGif}); }, QString(), 0, false, {}},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.name);
        TBRVRichEdit edit;
        edit.setReadOnly(false);
        edit.SetPlainTextMode(test.plain);
        QStringList offered;
        edit.SetFilesHandler([&](const QStringList& paths) { offered = paths; });
        QApplication::clipboard()->setMimeData(test.data());
        edit.paste();
        EXPECT_EQ(edit.toPlainText(), test.text);
        EXPECT_EQ(offered.size(), test.offeredFiles);
        QTextCursor first(edit.document());
        first.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        EXPECT_EQ(first.charFormat().fontWeight() == QFont::Bold, test.bold);
        const QList<QByteArray> pictures = PicturesOf(*edit.document());
        ASSERT_EQ(pictures.size(), test.pictureHead.isEmpty() ? 0 : 1);
        if (!pictures.isEmpty()) {
            EXPECT_TRUE(pictures[0].startsWith(test.pictureHead));
        }
    }

    // Without anyone to offer files to, files other than one picture are not taken at all.
    TProbe probe;
    probe.setReadOnly(false);
    std::unique_ptr<QMimeData> other(Files({FText})), picture(Files({FGif}));
    EXPECT_FALSE(probe.canInsertFromMimeData(other.get()));
    EXPECT_TRUE(probe.canInsertFromMimeData(picture.get()));
    probe.setReadOnly(true);
    EXPECT_FALSE(probe.canInsertFromMimeData(picture.get()));
}

TEST_F(RichEditTest, PlainInputKeepsItsLengthLimitWhenPastedInto) {
    TBRVRichEdit edit;
    edit.setReadOnly(false);
    edit.SetPlainTextMode(true, 10);
    edit.setPlainText(QStringLiteral("12345678"));
    edit.moveCursor(QTextCursor::End);
    auto* mime = new QMimeData;
    mime->setText(QStringLiteral("abcdef"));
    QApplication::clipboard()->setMimeData(mime);
    edit.paste();
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("12345678ab"));
}

TEST_F(RichEditTest, CopiedContentPastesBackWithItsPictures) {
    TBRVRichEdit from, into;
    into.setReadOnly(false);
    QTextCursor cursor = from.textCursor();
    cursor.insertText(QStringLiteral("see "));
    ASSERT_TRUE(InsertPicture(cursor, TwoFrameGif()));
    from.selectAll();
    from.copy();
    into.paste();
    EXPECT_EQ(into.toPlainText(), QStringLiteral("see ") + QChar::ObjectReplacementCharacter);
    EXPECT_EQ(PicturesOf(*into.document()), QList<QByteArray>{TwoFrameGif()});
}

TEST_F(RichEditTest, ContextMenuShowsWhatTheEditorAndSelectionAllow) {
    struct TCase {
        const char* name;
        bool readOnly;
        bool selectPicture;
        QStringList visible;
        QStringList enabled;
    };
    const std::vector<TCase> cases = {
        {"empty input",
         false,
         false,
         {"miSelectAll", "miCut", "miCopy", "miPaste", "miPasteSpecial"},
         {"miSelectAll", "miPaste", "miPasteSpecial"}},
        {"picture in the conversation",
         true,
         true,
         {"miSelectAll", "miCopy", "miSaveImage", "miExport", "miExportSelected"},
         {"miSelectAll", "miCopy", "miSaveImage", "miExport", "miExportSelected"}},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.name);
        auto* mime = new QMimeData;
        mime->setText(QStringLiteral("x"));
        QApplication::clipboard()->setMimeData(mime);
        TBRVRichEdit edit;
        edit.setReadOnly(test.readOnly);
        if (test.selectPicture) {
            QTextCursor cursor = edit.textCursor();
            ASSERT_TRUE(InsertPicture(cursor, ImageFile("PNG", Qt::green)));
            cursor.setPosition(0);
            cursor.setPosition(1, QTextCursor::KeepAnchor);
            edit.setTextCursor(cursor);
        }
        std::unique_ptr<QMenu> menu(edit.CreatePopupMenu(QPoint(1, 1)));
        QStringList visible, enabled;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            if (action->isVisible())
                visible << action->objectName();
            if (action->isVisible() && action->isEnabled())
                enabled << action->objectName();
        }
        EXPECT_EQ(visible, test.visible);
        EXPECT_EQ(enabled, test.enabled);
    }
}

TEST_F(RichEditTest, PasteIsEnabledOnlyWhileTheClipboardHoldsSomething) {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    TBRVRichEdit edit;
    std::unique_ptr<QMenu> menu(edit.CreatePopupMenu(QPoint(1, 1)));
    const auto enabled = [&menu] {
        QStringList names;
        for (const char* name : {"miPaste", "miPasteSpecial"}) {
            auto* item = menu->findChild<QAction*>(QLatin1String(name));
            EXPECT_NE(item, nullptr) << name;
            if (item && item->isEnabled())
                names << QLatin1String(name);
        }
        return names;
    };
    EXPECT_EQ(enabled(), QStringList());
    // The open menu follows the clipboard.
    clipboard->setText(QStringLiteral("x"));
    EXPECT_EQ(enabled(), QStringList({"miPaste", "miPasteSpecial"}));
    clipboard->clear();
    EXPECT_EQ(enabled(), QStringList());
}

TEST_F(RichEditTest, AnimatedPicturesMoveAndStillOnesStay) {
    TBRVRichEdit edit;
    edit.show();
    QTextCursor cursor = edit.textCursor();
    ASSERT_TRUE(InsertPicture(cursor, TwoFrameGif()));
    ASSERT_TRUE(InsertPicture(cursor, ImageFile("PNG", Qt::green)));
    QStringList names;
    for (auto it = edit.document()->begin().begin(); !it.atEnd(); ++it)
        names << it.fragment().charFormat().toImageFormat().name();
    ASSERT_EQ(names.size(), 2);
    const auto pixel = [&](const QString& name) {
        return edit.document()
            ->resource(QTextDocument::ImageResource, QUrl(name))
            .value<QImage>()
            .pixelColor(0, 0);
    };
    EXPECT_EQ(pixel(names[0]), QColor(Qt::red));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pixel(names[0]) == QColor(Qt::blue); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pixel(names[0]) == QColor(Qt::red); }, 5000));
    EXPECT_EQ(pixel(names[1]), QColor(Qt::green));
    // The picture file itself is untouched by playing it.
    EXPECT_EQ(PicturesOf(*edit.document())[0], TwoFrameGif());
}

class PictureAnimatorTest : public TFreshInstallation {};

// Only pictures shown decoded move: one past the limits of one picture, or past what its message
// may show, is a placeholder and stays one.
TEST_F(PictureAnimatorTest, PicturesShownAsPlaceholdersAreNotPlayed) {
    QTextEdit edit;
    TPictureAnimator animator(&edit);
    const QByteArray quarter = MonoPng(QSize(5000, 5000)); // four take a message's pixels
    QTextCursor cursor(edit.document());
    InsertRtf(PictBody({quarter, quarter, quarter, quarter, TwoFrameGif()}), cursor, 1033);
    InsertRtf(PictBody({TwoFrameGif(), TwoFrameGifOnScreen(QSize(MaxPictureSide + 1, 1))}), cursor,
              1033);
    QList<bool> placeholders;
    for (auto it = edit.document()->begin().begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().isImageFormat())
            placeholders << IsPicturePlaceholder(it.fragment().charFormat().toImageFormat());
    ASSERT_EQ(placeholders, (QList<bool>{false, false, false, false, true, false, true}));
    // The animator looks at the document once the reading is done.
    EXPECT_TRUE(QTest::qWaitFor([&] { return animator.PlayingCount() > 0; }, 5000));
    EXPECT_EQ(animator.PlayingCount(), 1);
}

TEST_F(RichEditTest, ExportWritesTheWholeContentOrTheSelectionAsRtf) {
    TBRVRichEdit edit;
    edit.setPlainText(QStringLiteral("first second"));
    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(6);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    edit.setTextCursor(cursor);
    for (bool selectedOnly : {false, true}) {
        const QString fileName = FFolder.filePath(selectedOnly ? "part.rtf" : "all.rtf");
        WhenModalIsUp([&](QWidget* modal) { ChooseFile(modal, fileName); });
        edit.ExportToRtfFile(selectedOnly);
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QTextDocument exported;
        ReadRtf(file.readAll(), exported, Platform::SystemLangId());
        EXPECT_EQ(exported.toPlainText(),
                  selectedOnly ? QStringLiteral("second") : QStringLiteral("first second"));
    }
}

} // namespace

namespace {

TEST(RichEditLinks, AddressesInShownTextBecomeLinksThatOnlyOpenWebAndMail) {
    TBRVRichEdit edit;
    edit.setPlainText(QStringLiteral(
        "see https://example.org/a?b=1. or www.example.net, mailto:x@y.z and file:///etc"));
    edit.MarkLinks();
    QStringList targets;
    for (auto it = edit.document()->begin().begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().isAnchor())
            targets << it.fragment().charFormat().anchorHref();
    EXPECT_EQ(targets, (QStringList{QStringLiteral("https://example.org/a?b=1"),
                                    QStringLiteral("http://www.example.net"),
                                    QStringLiteral("mailto:x@y.z")}));
    EXPECT_FALSE(TBRVRichEdit::IsOpenableLink(QUrl(QStringLiteral("file:///etc/passwd"))));
    EXPECT_FALSE(TBRVRichEdit::IsOpenableLink(QUrl(QStringLiteral("javascript:alert(1)"))));
    EXPECT_TRUE(TBRVRichEdit::IsOpenableLink(QUrl(QStringLiteral("HTTPS://example.org"))));
}

// Takes the web addresses that the program asks the desktop to open.
class TOpenedLinks : public QObject {
    Q_OBJECT
public:
    TOpenedLinks() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "Open"); }
    ~TOpenedLinks() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> Opened;
public Q_SLOTS:
    void Open(const QUrl& url) { Opened << url; }
};

TEST(RichEditLinks, AClickOnALinkOfShownTextOpensIt) {
    TOpenedLinks links;
    TBRVRichEdit edit;
    edit.setReadOnly(true);
    edit.setPlainText(QStringLiteral("go https://example.org/x now"));
    edit.MarkLinks();
    edit.resize(400, 100);
    edit.show();
    QTextCursor inLink(edit.document());
    inLink.setPosition(8);
    const QPoint at = edit.cursorRect(inLink).center();
    QTest::mouseClick(edit.viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(links.Opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/x"))});
    // Editable text opens nothing: a click there places the caret.
    edit.setReadOnly(false);
    QTest::mouseClick(edit.viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(links.Opened.size(), 1);
}

TEST(RichEditLinks, ScreenReadersSeeAnEditableTextBox) {
    for (bool readOnly : {false, true}) {
        TBRVRichEdit edit;
        edit.setReadOnly(readOnly);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&edit);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::EditableText) << readOnly;
        EXPECT_EQ(accessible->state().readOnly, readOnly);
        EXPECT_NE(accessible->textInterface(), nullptr);
    }
}

} // namespace

#include "RichEditTest.moc"
