#include "messaging/BRVRichEdit.h"

#include "messaging/NewMsgUnit.h"
#include "messaging/PictureAnimatorUnit.h"
#include "messaging/RtfDocumentUnit.h"
#include "messaging/richex.h"

#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUnit.h"
#include "platform/Environment.h"
#include "platform/TextFormat.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

const char* const PrivateClipboardFormat = "BRVPrivate Format";

namespace {

// Extensions of files that a drop inserts as a picture instead of offering them.
const QStringList PictureExtensions = {QStringLiteral("gif"),  QStringLiteral("jpg"),
                                       QStringLiteral("jpeg"), QStringLiteral("bmp"),
                                       QStringLiteral("png"),  QStringLiteral("ico")};

QString ImageFilter() {
    return Fmt(QStringLiteral("%s(*.gif *.jpg *.jpeg *.bmp *.png)"),
               Translate(QStringLiteral("Image File")));
}

QString RtfFilter() {
    return Fmt(QStringLiteral("%s(*.rtf)"), Translate(QStringLiteral("Rich Text Format")));
}

// The folder in which picture dialogs start: the last one used, else the pictures folder.
QString PictureFolder() {
    const QString last = ApplicationParams()->Str(spMessageImageFolder);
    if (!last.isEmpty() && QDir(last).exists())
        return last;
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

// Whether the clipboard holds anything in any format.
bool ClipboardHoldsData() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data && !data->formats().isEmpty();
}

QStringList LocalFiles(const QMimeData* source) {
    QStringList paths;
    for (const QUrl& url : source->urls()) {
        if (!url.isLocalFile())
            return {};
        paths << url.toLocalFile();
    }
    return paths;
}

bool IsOnePicture(const QStringList& paths) {
    return paths.size() == 1 &&
           PictureExtensions.contains(QFileInfo(paths[0]).suffix().toLower()) &&
           QFileInfo(paths[0]).isFile();
}

QByteArray BitmapFile(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.convertToFormat(QImage::Format_RGB32).save(&buffer, "BMP");
    return bytes;
}

// The RTF offered by a clipboard: ours first, then what word processors put there.
QByteArray RtfOnClipboard(const QMimeData* source) {
    for (const char* format : {PrivateClipboardFormat, "text/rtf", "application/rtf"})
        if (source->hasFormat(QLatin1String(format)))
            return source->data(QLatin1String(format));
    return {};
}

// Picks what "Paste Special..." inserts: the formats of the clipboard, each with its
// description; answers the index chosen, or -1.
int ChoosePasteFormat(QWidget* parent, const QList<std::pair<QString, QString>>& formats) {
    QDialog dialog(parent);
    dialog.setWindowTitle(Translate(QStringLiteral("Paste Special")));
    dialog.setAccessibleName(dialog.windowTitle());
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QListWidget(&dialog);
    list->setAccessibleName(Translate(QStringLiteral("As")));
    auto* description = new QLabel(&dialog);
    description->setAccessibleName(Translate(QStringLiteral("Result")));
    for (const auto& [name, text] : formats)
        list->addItem(name);
    QObject::connect(list, &QListWidget::currentRowChanged, &dialog, [&](int row) {
        description->setText(row >= 0 ? formats[row].second : QString());
    });
    list->setCurrentRow(0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(Translate(QStringLiteral("OK")));
    buttons->button(QDialogButtonBox::Cancel)->setText(Translate(QStringLiteral("Cancel")));
    for (QAbstractButton* button : buttons->buttons())
        button->setAccessibleName(button->text());
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    layout->addWidget(list);
    layout->addWidget(description);
    layout->addWidget(buttons);
    return dialog.exec() == QDialog::Accepted ? list->currentRow() : -1;
}

// Writes a file in one go (a failure leaves an existing file as it was); false with `error`
// naming the file when it cannot.
bool WriteWhole(const QString& fileName, const QByteArray& bytes, QString* error) {
    QSaveFile file(fileName);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = Fmt(Translate(QStringLiteral("Unable to write to %s")),
                     QDir::toNativeSeparators(fileName));
    return false;
}

// Removes the pictures of a document (for rich text pasted without its objects).
void RemovePictures(QTextDocument& document) {
    QTextCursor cursor(&document);
    for (int position = document.characterCount() - 1; position >= 0; --position) {
        cursor.setPosition(position);
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        if (cursor.charFormat().isImageFormat())
            cursor.removeSelectedText();
    }
}

} // namespace

TBRVRichEdit::TBRVRichEdit(QWidget* parent) : QTextEdit(parent) {
    FAnimator = new TPictureAnimator(this);
}

void TBRVRichEdit::SetPlainTextMode(bool plain, int maxLength) {
    FPlainText = plain;
    FMaxLength = plain ? maxLength : 0;
    setAcceptRichText(!plain);
}

void TBRVRichEdit::SetFilesHandler(std::function<void(const QStringList&)> handler) {
    FFilesHandler = std::move(handler);
}

// --- links ---------------------------------------------------------------------------------

bool TBRVRichEdit::IsOpenableLink(const QUrl& url) {
    static const QStringList schemes = {QStringLiteral("http"), QStringLiteral("https"),
                                        QStringLiteral("ftp"), QStringLiteral("mailto")};
    return url.isValid() && schemes.contains(url.scheme().toLower());
}

void TBRVRichEdit::MarkLinks(int from) {
    static const QRegularExpression address(
        QStringLiteral(R"((?:https?://|ftp://|mailto:|www\.)[^\s<>"]+)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QString closing = QStringLiteral(".,;:!?)]}'");
    QTextDocument* text = document();
    for (QTextCursor found = text->find(address, from); !found.isNull();
         found = text->find(address, found.selectionEnd())) {
        // Punctuation that ends a sentence is not part of the address.
        QString target = found.selectedText();
        const int start = found.selectionStart();
        while (!target.isEmpty() && closing.contains(target.back()))
            target.chop(1);
        if (target.isEmpty())
            continue;
        found.setPosition(start);
        found.setPosition(start + target.size(), QTextCursor::KeepAnchor);
        if (target.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
            target.prepend(QStringLiteral("http://"));
        QTextCharFormat link;
        link.setAnchor(true);
        link.setAnchorHref(target);
        link.setForeground(palette().color(QPalette::Link));
        link.setFontUnderline(true);
        found.mergeCharFormat(link);
    }
}

// --- pasting and dropping ----------------------------------------------------------------

bool TBRVRichEdit::canInsertFromMimeData(const QMimeData* source) const {
    if (isReadOnly())
        return false;
    // Only real text: a list of files also counts as text for QMimeData.
    if (FPlainText)
        return source->hasFormat(QStringLiteral("text/plain"));
    const QStringList files = LocalFiles(source);
    if (!files.isEmpty())
        return IsOnePicture(files) || FFilesHandler;
    return source->hasImage() || !RtfOnClipboard(source).isEmpty() || source->hasText();
}

void TBRVRichEdit::insertFromMimeData(const QMimeData* source) {
    if (isReadOnly())
        return;
    if (FPlainText) {
        if (source->hasFormat(QStringLiteral("text/plain")))
            InsertPlainText(source->text());
        return;
    }
    const QStringList files = LocalFiles(source);
    if (!files.isEmpty()) {
        InsertFiles(files);
        return;
    }
    if (source->hasImage()) {
        QTextCursor cursor = textCursor();
        InsertPicture(cursor, BitmapFile(qvariant_cast<QImage>(source->imageData())));
        return;
    }
    if (source->hasFormat(QLatin1String(PrivateClipboardFormat))) {
        QTextCursor cursor = textCursor();
        InsertRtf(source->data(QLatin1String(PrivateClipboardFormat)), cursor,
                  Platform::SystemLangId(), MessagePictureHooks());
        setTextCursor(cursor);
        return;
    }
    // Text from anywhere else loses its formatting.
    if (source->hasText())
        InsertPlainText(source->text());
}

void TBRVRichEdit::InsertPlainText(QString text) {
    if (FMaxLength > 0) {
        const int room = FMaxLength - (toPlainText().size() - textCursor().selectedText().size());
        text.truncate(qMax(0, room));
    }
    if (!text.isEmpty())
        insertPlainText(text);
}

bool TBRVRichEdit::InsertFiles(const QStringList& paths) {
    if (!IsOnePicture(paths)) {
        if (FFilesHandler)
            FFilesHandler(paths);
        return false;
    }
    if (QFileInfo(paths[0]).suffix().toLower() == QLatin1String("ico"))
        return InsertIcon(paths[0]);
    return InsertPictureFile(paths[0]);
}

bool TBRVRichEdit::InsertIcon(const QString& fileName) {
    // An icon is drawn on the input's background, so that its transparent parts look as they do
    // here in readers that know no transparency.
    const QImage icon(fileName);
    if (icon.isNull())
        return InsertPictureFile(fileName);
    QImage bitmap(icon.size(), QImage::Format_RGB32);
    bitmap.fill(palette().color(QPalette::Base));
    QPainter(&bitmap).drawImage(0, 0, icon);
    QTextCursor cursor = textCursor();
    return InsertPicture(cursor, BitmapFile(bitmap));
}

bool TBRVRichEdit::InsertPictureFile(const QString& fileName) {
    QFile file(fileName);
    QTextCursor cursor = textCursor();
    if (file.open(QIODevice::ReadOnly) && InsertPicture(cursor, file.readAll())) {
        setTextCursor(cursor);
        return true;
    }
    Utilities()->ShowMessageBox(this, false, mbError,
                                Translate(QStringLiteral("Can not insert this picture.")));
    return false;
}

QMimeData* TBRVRichEdit::createMimeDataFromSelection() const {
    QMimeData* mime = QTextEdit::createMimeDataFromSelection();
    if (textCursor().hasSelection())
        mime->setData(QLatin1String(PrivateClipboardFormat), Rtf(true));
    return mime;
}

// --- pictures and export -------------------------------------------------------------------

QTextImageFormat TBRVRichEdit::SelectedPicture() const {
    const QTextCursor cursor = textCursor();
    // A default image format counts as valid; an invalid one says "no picture".
    const QTextImageFormat none = QTextFormat().toImageFormat();
    if (qAbs(cursor.position() - cursor.anchor()) != 1)
        return none;
    QTextCursor one(document());
    one.setPosition(qMin(cursor.position(), cursor.anchor()));
    one.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    const QTextCharFormat format = one.charFormat();
    if (!format.isImageFormat() || format.property(PictureBytesProperty).toByteArray().isEmpty())
        return none;
    return format.toImageFormat();
}

bool TBRVRichEdit::SavePicture(const QString& fileName, QString* error) const {
    const QTextImageFormat picture = SelectedPicture();
    if (!picture.isValid())
        return false;
    return WriteWhole(fileName, PictureFile(*document(), picture), error);
}

QByteArray TBRVRichEdit::Rtf(bool selectedOnly) const {
    if (!selectedOnly)
        return WriteRtf(*document(), Platform::SystemLangId(), MessagePictureHooks());
    QTextDocument selection;
    QTextCursor(&selection).insertFragment(textCursor().selection());
    return WriteRtf(selection, Platform::SystemLangId(), MessagePictureHooks());
}

void TBRVRichEdit::InsertImage() {
    if (isReadOnly())
        return;
    QFileDialog dialog(this, Translate(QStringLiteral("Insert Image")), PictureFolder(),
                       ImageFilter());
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString fileName = dialog.selectedFiles().constFirst();
    ApplicationParams()->Str(spMessageImageFolder) = QFileInfo(fileName).absolutePath();
    InsertPictureFile(fileName);
}

void TBRVRichEdit::SaveImageAs() {
    if (!SelectedPicture().isValid())
        return;
    QFileDialog dialog(this, Translate(QStringLiteral("Save Image as")), PictureFolder(),
                       ImageFilter());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("gif"));
    dialog.selectFile(QStringLiteral("BRVChatImage.gif"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString fileName = dialog.selectedFiles().constFirst();
    QString error;
    if (!SavePicture(fileName, &error)) {
        Utilities()->ShowMessageBox(this, false, mbError, error);
        return;
    }
    ApplicationParams()->Str(spMessageImageFolder) = QFileInfo(fileName).absolutePath();
}

void TBRVRichEdit::ExportToRtfFile(bool selectedOnly) {
    QFileDialog dialog(this, Translate(QStringLiteral("Export to RTF File")), QString(),
                       RtfFilter());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("rtf"));
    dialog.selectFile(QStringLiteral("BRVChatRecord.rtf"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString fileName = dialog.selectedFiles().constFirst();
    QString error;
    if (!WriteWhole(fileName, Rtf(selectedOnly), &error))
        Utilities()->ShowMessageBox(this, false, mbError, error);
}

// --- context menu --------------------------------------------------------------------------

void TBRVRichEdit::SelectPictureAt(const QPoint& position) {
    if (textCursor().hasSelection())
        return;
    const int caret = cursorForPosition(position).position();
    for (int candidate : {caret - 1, caret}) {
        if (candidate < 0)
            continue;
        QTextCursor one(document());
        one.setPosition(candidate);
        one.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        if (!one.charFormat().isImageFormat())
            continue;
        QTextCursor before(document()), after(document());
        before.setPosition(candidate);
        after.setPosition(candidate + 1);
        if (position.x() >= cursorRect(before).left() && position.x() <= cursorRect(after).left()) {
            setTextCursor(one);
            return;
        }
    }
}

QMenu* TBRVRichEdit::CreatePopupMenu(const QPoint& position) {
    SelectPictureAt(position);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("RichEditPopup"));
    menu->setAccessibleName(Translate(QStringLiteral("Edit Menu")));
    const bool selected = textCursor().hasSelection();
    const auto add = [menu](const QString& caption, const char* name, bool visible, bool enabled,
                            auto slot) {
        QAction* action = menu->addAction(caption, slot);
        action->setObjectName(QLatin1String(name));
        action->setVisible(visible);
        action->setEnabled(enabled);
        return action;
    };
    add(Translate(QStringLiteral("Select &All")), "miSelectAll", true, true,
        [this] { selectAll(); });
    add(Translate(QStringLiteral("Cu&t")), "miCut", !isReadOnly(), selected, [this] { cut(); });
    QAction* copyItem =
        add(Translate(QStringLiteral("&Copy")), "miCopy", true, selected, [this] { copy(); });
    if (FReaderMenu)
        copyItem->setShortcut(QKeySequence::Copy);
    QAction* pasteItem = add(Translate(QStringLiteral("&Paste")), "miPaste", !isReadOnly(),
                             ClipboardHoldsData(), [this] { paste(); });
    QAction* pasteSpecialItem =
        add(Translate(QStringLiteral("Paste &Special...")), "miPasteSpecial", !isReadOnly(),
            ClipboardHoldsData(), [this] { PasteSpecial(); });
    // The clipboard may change while the menu is up.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, menu,
            [pasteItem, pasteSpecialItem] {
                pasteItem->setEnabled(ClipboardHoldsData());
                pasteSpecialItem->setEnabled(ClipboardHoldsData());
            });
    menu->addSeparator();
    const bool picture = SelectedPicture().isValid();
    add(Translate(QStringLiteral("Save I&mage as...")), "miSaveImage", picture || FReaderMenu,
        picture, [this] { SaveImageAs(); });
    add(Translate(QStringLiteral("&Export to RTF File...")), "miExport",
        isReadOnly() && !FReaderMenu, true, [this] { ExportToRtfFile(false); });
    add(Translate(QStringLiteral("E&xport Selected to RTF File...")), "miExportSelected",
        isReadOnly() && !FReaderMenu, selected, [this] { ExportToRtfFile(true); });
    return menu;
}

void TBRVRichEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = CreatePopupMenu(event->pos());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TBRVRichEdit::PasteSpecial() {
    const QMimeData* source = QApplication::clipboard()->mimeData();
    if (!source || isReadOnly())
        return;
    enum TKind { pkText, pkBitmap, pkRtf, pkRtfWithoutObjects };
    QList<std::pair<QString, QString>> formats;
    QList<TKind> kinds;
    const auto offer = [&](TKind kind, const QString& name, const QString& description) {
        kinds << kind;
        formats << std::pair{name, description};
    };
    if (source->hasText())
        offer(pkText, Translate(QStringLiteral("Unformatted Text")),
              Translate(QStringLiteral("Text Without Any Formatting")));
    if (source->hasImage() && !FPlainText)
        offer(pkBitmap, Translate(QStringLiteral("Windows Bitmap")),
              Translate(QStringLiteral("Windows Bitmap Image")));
    if (!RtfOnClipboard(source).isEmpty() && !FPlainText) {
        offer(pkRtf, Translate(QStringLiteral("Rich Text Format")),
              Translate(QStringLiteral("Rich Text Format")));
        offer(pkRtfWithoutObjects, Translate(QStringLiteral("Rich Text Format Without Objects")),
              Translate(QStringLiteral("Rich Text Format Without Objects")));
    }
    if (formats.isEmpty())
        return;
    const int chosen = ChoosePasteFormat(this, formats);
    if (chosen < 0)
        return;
    QTextCursor cursor = textCursor();
    switch (kinds[chosen]) {
    case pkText:
        InsertPlainText(source->text());
        return;
    case pkBitmap:
        InsertPicture(cursor, BitmapFile(qvariant_cast<QImage>(source->imageData())));
        break;
    case pkRtf:
        InsertRtf(RtfOnClipboard(source), cursor, Platform::SystemLangId(), MessagePictureHooks());
        break;
    case pkRtfWithoutObjects: {
        QTextDocument withoutObjects;
        ReadRtf(RtfOnClipboard(source), withoutObjects, Platform::SystemLangId());
        RemovePictures(withoutObjects);
        cursor.insertFragment(QTextDocumentFragment(&withoutObjects));
        break;
    }
    }
    setTextCursor(cursor);
}

// --- keys ----------------------------------------------------------------------------------

void TBRVRichEdit::keyPressEvent(QKeyEvent* event) {
    if (FMaxLength > 0 && !isReadOnly() && !event->text().isEmpty() &&
        event->text().at(0).isPrint() &&
        toPlainText().size() - textCursor().selectedText().size() >= FMaxLength)
        return;
    QTextEdit::keyPressEvent(event);
}

// --- links ---------------------------------------------------------------------------------

// A shown text opens a link on a click that selected nothing; the pointer says where one is.
void TBRVRichEdit::mouseMoveEvent(QMouseEvent* event) {
    QTextEdit::mouseMoveEvent(event);
    if (isReadOnly())
        viewport()->setCursor(anchorAt(event->position().toPoint()).isEmpty()
                                  ? Qt::IBeamCursor
                                  : Qt::PointingHandCursor);
}

void TBRVRichEdit::mouseReleaseEvent(QMouseEvent* event) {
    QTextEdit::mouseReleaseEvent(event);
    if (!isReadOnly() || event->button() != Qt::LeftButton || textCursor().hasSelection())
        return;
    const QUrl link(anchorAt(event->position().toPoint()));
    if (IsOpenableLink(link))
        QDesktopServices::openUrl(link);
}
