#include "messaging/PictureAnimatorUnit.h"

#include "messaging/RtfPictureUnit.h"

#include <QBuffer>
#include <QEvent>
#include <QImageReader>
#include <QMovie>
#include <QSet>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

namespace {

bool HasSeveralFrames(const QByteArray& pictureFile) {
    QBuffer buffer;
    buffer.setData(pictureFile);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.supportsAnimation() && reader.imageCount() > 1;
}

} // namespace

TPictureAnimator::TPictureAnimator(QTextEdit* editor) : QObject(editor), FEditor(editor) {
    connect(editor->document(), &QTextDocument::contentsChange, this,
            &TPictureAnimator::ContentsChanged);
    editor->installEventFilter(this);
}

TPictureAnimator::~TPictureAnimator() = default;

void TPictureAnimator::ContentsChanged(int position, int charsRemoved, int charsAdded) {
    if (charsRemoved > 0) {
        FScanAll = true;
    } else if (charsAdded > 0) {
        FScanFrom = FScanFrom < 0 ? position : qMin(FScanFrom, position);
        FScanTo = qMax(FScanTo, position + charsAdded);
    }
    // Loading a message is many small changes; they are looked at together once it is done.
    if (!FScanQueued && (FScanAll || FScanFrom >= 0)) {
        FScanQueued = true;
        QTimer::singleShot(0, this, &TPictureAnimator::ScanPending);
    }
}

void TPictureAnimator::ScanPending() {
    FScanQueued = false;
    if (FScanAll) {
        QSet<QString> seen;
        Scan(0, FEditor->document()->characterCount(), &seen);
        for (const QString& name : FMovies.keys())
            if (!seen.contains(name))
                Stop(name);
    } else if (FScanFrom >= 0) {
        Scan(FScanFrom, FScanTo, nullptr);
    }
    FScanAll = false;
    FScanFrom = FScanTo = -1;
}

void TPictureAnimator::Scan(int from, int to, QSet<QString>* seen) {
    const QTextDocument* document = FEditor->document();
    for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            const QString name = format.toImageFormat().name();
            if (seen)
                seen->insert(name);
            if (!FMovies.contains(name))
                Play(name, format.toImageFormat());
        }
}

void TPictureAnimator::Play(const QString& name, const QTextImageFormat& picture) {
    // Only a picture the document shows decoded is played, and only within the limits of one
    // picture: a placeholder stands for a picture that its message's limits refused.
    const QByteArray pictureFile = picture.property(PictureBytesProperty).toByteArray();
    if (pictureFile.isEmpty() || IsPicturePlaceholder(picture) ||
        CheckPicture(pictureFile).Verdict != TPictureVerdict::Shown ||
        !HasSeveralFrames(pictureFile))
        return;
    auto* buffer = new QBuffer(this);
    buffer->setData(pictureFile);
    buffer->open(QIODevice::ReadOnly);
    auto* movie = new QMovie(buffer, QByteArray(), buffer);
    FMovies.insert(name, movie);
    connect(movie, &QMovie::frameChanged, this, [this, name, movie] {
        FEditor->document()->addResource(QTextDocument::ImageResource, QUrl(name),
                                         movie->currentImage());
        FEditor->viewport()->update();
    });
    movie->start();
    if (!FEditor->isVisible())
        movie->setPaused(true);
}

void TPictureAnimator::Stop(const QString& name) {
    QMovie* movie = FMovies.take(name);
    if (!movie)
        return;
    movie->stop();
    disconnect(movie, nullptr, this, nullptr);
    movie->device()->deleteLater(); // the buffer owns the movie
}

bool TPictureAnimator::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FEditor && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        for (QMovie* movie : std::as_const(FMovies))
            movie->setPaused(event->type() == QEvent::Hide);
    return QObject::eventFilter(watched, event);
}
