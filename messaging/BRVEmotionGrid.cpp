#include "messaging/BRVEmotionGrid.h"

#include "env/UILangUnit.h"
#include "platform/Environment.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

// The drawn grid inside the window's frame; everything it receives goes to its window.
class TEmotionCells : public QWidget {
public:
    explicit TEmotionCells(TBRVEmotions* owner) : QWidget(owner), Owner(owner) {
        setMouseTracking(true);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override { Owner->PaintCells(this); }
    void mouseMoveEvent(QMouseEvent* event) override {
        const int index = Owner->IndexAt(event->position().toPoint());
        if (index >= 0 && index != Owner->Selected)
            Owner->Select(index);
    }
    void mousePressEvent(QMouseEvent* event) override {
        const Qt::MouseButton button = event->button();
        if (button != Qt::LeftButton && button != Qt::RightButton && button != Qt::MiddleButton)
            return;
        const int index = Owner->IndexAt(event->position().toPoint());
        if (index >= 0 && index != Owner->Selected)
            Owner->Select(index);
        if (Owner->Selected >= 0)
            Owner->Choose(Owner->Selected);
    }

private:
    TBRVEmotions* Owner;
};

TBRVEmotions::TBRVEmotions(QWidget* owner, const QString& emotionFolder)
    : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint),
      Folder(emotionFolder.isEmpty() ? Platform::ProgramFolder() + QStringLiteral("Emotions/")
                                     : emotionFolder) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(WindowWidth, WindowHeight);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setAccessibleName(Translate(QStringLiteral("Emotions")));

    // Cells show the first frame of each picture; missing or unreadable files leave them empty.
    for (int i = 0; i < ColCount * RowCount; ++i) {
        QImageReader reader(EmotionFileName(i));
        const QImage first = reader.read();
        if (!first.isNull())
            Pictures[i] = QPixmap::fromImage(first);
    }

    dgEmotion = new TEmotionCells(this);
    dgEmotion->setObjectName(QStringLiteral("dgEmotion"));
    dgEmotion->setAccessibleName(Translate(QStringLiteral("Emotions")));
    dgEmotion->setGeometry(1, 1, WindowWidth - 2, WindowHeight - 2);

    pnlPreview = new QWidget(this);
    pnlPreview->setObjectName(QStringLiteral("pnlPreview"));
    pnlPreview->setAccessibleName(Translate(QStringLiteral("Preview")));
    pnlPreview->setAttribute(Qt::WA_TransparentForMouseEvents);
    pnlPreview->setAutoFillBackground(true);
    pnlPreview->setBackgroundRole(QPalette::Base);
    pnlPreview->setGeometry(dgEmotion->x(), dgEmotion->y(), PreviewSize, PreviewSize);
    lblPreview = new QLabel(pnlPreview);
    lblPreview->setAlignment(Qt::AlignCenter);
    lblPreview->setFrameShape(QFrame::Box);
    lblPreview->setGeometry(0, 0, PreviewSize, PreviewSize);
    gaPreview = new QMovie(this);
    lblPreview->setMovie(gaPreview);
    pnlPreview->hide();
}

QString TBRVEmotions::EmotionFileName(int index) const {
    return Folder + QString::number(index) + QStringLiteral(".gif");
}

QRect TBRVEmotions::CellRect(int index) {
    const int pitch = CellSize + GridLineWidth;
    return QRect((index % ColCount) * pitch, (index / ColCount) * pitch, CellSize, CellSize);
}

int TBRVEmotions::IndexAt(const QPoint& gridPos) const {
    const int pitch = CellSize + GridLineWidth;
    if (gridPos.x() < 0 || gridPos.y() < 0)
        return -1;
    const int col = gridPos.x() / pitch;
    const int row = gridPos.y() / pitch;
    if (col >= ColCount || row >= RowCount)
        return -1;
    return row * ColCount + col;
}

QPoint TBRVEmotions::DropDownPosition(const QRect& buttonRect, const QRect& desktop) {
    // Rectangles here end where the next pixel starts, as the button's edges do.
    const int buttonRight = buttonRect.x() + buttonRect.width();
    const int buttonBottom = buttonRect.y() + buttonRect.height();
    int left = buttonRect.x();
    int top = buttonBottom;
    if (top + WindowHeight > desktop.y() + desktop.height())
        top = buttonRect.y() - WindowHeight;
    if (left + WindowWidth > desktop.x() + desktop.width()) {
        left = buttonRect.x() - WindowWidth;
        if (left < desktop.x())
            left = buttonRight;
    }
    return {left, top};
}

void TBRVEmotions::DropDown(const QRect& buttonRect) {
    QScreen* screen = QGuiApplication::screenAt(buttonRect.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->geometry() : QRect(0, 0, 1 << 16, 1 << 16);
    move(DropDownPosition(buttonRect, desktop));
    show();
    activateWindow();
    setFocus(Qt::PopupFocusReason);
}

void TBRVEmotions::Select(int index) {
    Selected = index;
    dgEmotion->update();
    gaPreview->stop();
    const QString file = EmotionFileName(index);
    if (!QFileInfo::exists(file) || Pictures[index].isNull()) {
        pnlPreview->hide();
        return;
    }
    gaPreview->setFileName(file);
    // Pictures larger than the preview are shrunk to it; smaller ones keep their size.
    const QSize size = Pictures[index].size();
    gaPreview->setScaledSize(size.width() > PreviewSize || size.height() > PreviewSize
                                 ? size.scaled(PreviewSize, PreviewSize, Qt::KeepAspectRatio)
                                 : QSize());
    gaPreview->start();
    const int row = index / ColCount;
    const int col = index % ColCount;
    // Over the upper rows the preview keeps out of the way of the pointer.
    if (row <= 3) {
        if (col + 1 > ColCount - 4)
            pnlPreview->move(dgEmotion->x(), pnlPreview->y());
        else if (col <= 3)
            pnlPreview->move(dgEmotion->x() + dgEmotion->width() - PreviewSize, pnlPreview->y());
    }
    pnlPreview->show();
    pnlPreview->raise();
}

void TBRVEmotions::Choose(int index) {
    if (Finished)
        return;
    Finished = true;
    gaPreview->stop();
    const QString file = index >= 0 ? EmotionFileName(index) : QString();
    close();
    Q_EMIT EmotionChosen(index, file);
}

void TBRVEmotions::PaintCells(QWidget* grid) {
    QPainter painter(grid);
    painter.fillRect(grid->rect(), palette().color(QPalette::Mid));
    for (int i = 0; i < ColCount * RowCount; ++i) {
        const QRect cell = CellRect(i);
        painter.fillRect(cell, palette().color(QPalette::Base));
        if (i == Selected) {
            painter.setPen(QColor(0, 0, 255));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(cell.adjusted(1, 1, -2, -2));
        }
        if (!Pictures[i].isNull())
            painter.drawPixmap(cell.adjusted(2, 2, -2, -2), Pictures[i]);
    }
}

void TBRVEmotions::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TBRVEmotions::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (Selected >= 0)
            Choose(Selected);
        return;
    case Qt::Key_Escape:
        Choose(-1);
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (Selected < 0) {
            Select(2);
            return;
        }
        int row = Selected / ColCount;
        int col = Selected % ColCount;
        if (event->key() == Qt::Key_Left)
            col = std::max(col - 1, 0);
        else if (event->key() == Qt::Key_Right)
            col = std::min(col + 1, ColCount - 1);
        else if (event->key() == Qt::Key_Up)
            row = std::max(row - 1, 0);
        else
            row = std::min(row + 1, RowCount - 1);
        if (row * ColCount + col != Selected)
            Select(row * ColCount + col);
        return;
    }
    default:
        QWidget::keyPressEvent(event);
    }
}

void TBRVEmotions::closeEvent(QCloseEvent* event) {
    // Closed from outside (a click elsewhere, the application losing the pointer): no choice.
    if (!Finished) {
        Finished = true;
        gaPreview->stop();
        Q_EMIT EmotionChosen(-1, QString());
    }
    QWidget::closeEvent(event);
}

void TBRVEmotions::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!Finished)
        close();
}
