// The emotion grid: a pop-up of 10 x 6 emotion pictures dropped down under the message window's
// emotion button. Hovering selects a cell and shows its picture animated in a preview; a mouse
// button or ENTER/SPACE chooses the selected cell, ESC or a click elsewhere closes with no choice.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <array>

class QLabel;
class QMovie;

class TBRVEmotions : public QWidget {
    Q_OBJECT

public:
    static constexpr int ColCount = 10;
    static constexpr int RowCount = 6;
    static constexpr int CellSize = 24;
    static constexpr int GridLineWidth = 1;
    static constexpr int PreviewSize = 74;
    static constexpr int WindowWidth = 251;
    static constexpr int WindowHeight = 151;

    // The pictures come from `emotionFolder` (with trailing slash), by default the program
    // folder's "Emotions/". The window deletes itself once it has closed.
    explicit TBRVEmotions(QWidget* owner, const QString& emotionFolder = QString());

    // Shows the grid under `buttonRect` (screen coordinates) and gives it the keyboard.
    void DropDown(const QRect& buttonRect);
    // Top-left corner of the window for a button at `buttonRect` on a desktop `desktop`.
    static QPoint DropDownPosition(const QRect& buttonRect, const QRect& desktop);

    // "<folder><n>.gif", n = row * 10 + column.
    QString EmotionFileName(int index) const;
    int SelectedIndex() const { return Selected; }
    QWidget* Grid() const { return dgEmotion; }
    QWidget* PreviewPanel() const { return pnlPreview; }
    QMovie* Animator() const { return gaPreview; }
    // The cell rectangle of `index` in grid coordinates.
    static QRect CellRect(int index);

Q_SIGNALS:
    // Sent once when the grid closes: the chosen cell and its file name, or -1 and an empty
    // name when nothing was chosen. The file need not exist.
    void EmotionChosen(int index, const QString& fileName);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class TEmotionCells;
    void Select(int index);
    void Choose(int index);
    int IndexAt(const QPoint& gridPos) const;
    void PaintCells(QWidget* grid);

    QString Folder;
    std::array<QPixmap, ColCount * RowCount> Pictures;
    QWidget* dgEmotion = nullptr;
    QWidget* pnlPreview = nullptr;
    QLabel* lblPreview = nullptr;
    QMovie* gaPreview = nullptr;
    int Selected = -1;
    bool Finished = false;
};
