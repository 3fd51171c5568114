#pragma once

#include <QHash>
#include <QObject>

class QTextEdit;
class QTextImageFormat;
class QMovie;

// Shows the pictures of an editor's document moving: every picture shown decoded (not as a
// placeholder, see RtfPictureUnit) whose file has several frames (an animated GIF) is played from
// the file's bytes kept with the picture, each frame replacing the image the document draws. Still
// pictures cost nothing. Playing pauses while the editor is hidden.
class TPictureAnimator : public QObject {
    Q_OBJECT
public:
    explicit TPictureAnimator(QTextEdit* editor);
    ~TPictureAnimator() override;

    // How many distinct pictures are being played.
    int PlayingCount() const { return static_cast<int>(FMovies.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ContentsChanged(int position, int charsRemoved, int charsAdded);
    void ScanPending();
    void Scan(int from, int to, QSet<QString>* seen);
    void Play(const QString& name, const QTextImageFormat& picture);
    void Stop(const QString& name);

    QTextEdit* FEditor;
    // The movies by the document's image resource name.
    QHash<QString, QMovie*> FMovies;
    // The part of the document changed since the last scan; a removal asks for a whole scan.
    int FScanFrom = -1;
    int FScanTo = -1;
    bool FScanAll = false;
    bool FScanQueued = false;
};
