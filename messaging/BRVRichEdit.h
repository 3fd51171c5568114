#pragma once

#include <QTextEdit>
#include <QTextImageFormat>

#include <functional>

class QMenu;
class QMimeData;
class TPictureAnimator;

// The clipboard format in which the editors offer what they copy as rich text; pasting it keeps
// formatting and pictures, while rich text from anywhere else is pasted as plain text.
extern const char* const PrivateClipboardFormat;

// The rich-text editor of the message window, used both for the input box and for the
// conversation display: it decides what pasted and dropped data becomes, animates its pictures,
// opens the links of what it shows and has the editors' context menu. It is a text edit (not a
// text browser) so that screen readers present the input box as an editable text.
class TBRVRichEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit TBRVRichEdit(QWidget* parent = nullptr);

    // Plain-text input (the broadcast input): pasted or dropped data becomes its text alone, and
    // with `maxLength` > 0 the input never grows beyond that many characters.
    void SetPlainTextMode(bool plain, int maxLength = 0);
    bool IsPlainTextMode() const { return FPlainText; }
    // Dropped or pasted files that are not one picture are passed here, as an offer to send them;
    // without a handler they are not accepted.
    void SetFilesHandler(std::function<void(const QStringList&)> handler);

    // Inserts a picture file at the caret; false (and an error box) when it cannot be read or no
    // image reader decodes it.
    bool InsertPictureFile(const QString& fileName);
    // The picture object that the selection is exactly; an invalid format when it is none.
    QTextImageFormat SelectedPicture() const;
    // Writes the selected picture's file unchanged; false with `error` set when it cannot.
    bool SavePicture(const QString& fileName, QString* error) const;
    // Makes the web and mail addresses in the text from `from` on links that a click opens.
    void MarkLinks(int from = 0);
    // Whether a link's target is one that a click may open (web, FTP and mail addresses).
    static bool IsOpenableLink(const QUrl& url);

    // The whole content, or the selection alone, as RTF with its pictures.
    QByteArray Rtf(bool selectedOnly) const;

    // The short context menu of a reader of stored entries: Select All, Copy and Save Image as
    // (shown always, enabled on a picture), without the export items.
    void SetReaderMenu(bool reader) { FReaderMenu = reader; }

    // The context menu for a request at `position` (viewport coordinates), built as it is shown.
    QMenu* CreatePopupMenu(const QPoint& position);

    // Inserts a picture file chosen in a dialog that starts in the folder last used for
    // pictures (the pictures folder when there is none), and remembers the file's folder.
    void InsertImage();
    // The commands of the context menu that ask for a file name.
    void SaveImageAs();
    void ExportToRtfFile(bool selectedOnly);

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void InsertPlainText(QString text);
    bool InsertFiles(const QStringList& paths);
    bool InsertIcon(const QString& fileName);
    void SelectPictureAt(const QPoint& position);
    void PasteSpecial();

    bool FPlainText = false;
    bool FReaderMenu = false;
    int FMaxLength = 0;
    std::function<void(const QStringList&)> FFilesHandler;
    TPictureAnimator* FAnimator = nullptr;
};
