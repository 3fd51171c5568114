#include "env/SoundPlayerUnit.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

namespace {

// A sound's player is freed at the latest this long after it started, should the audio layer
// never report the end (event sounds last well under a second).
constexpr int MaxSoundLifetimeMs = 10000;

} // namespace

TEventSoundPlayer::TEventSoundPlayer(int maxActive, bool needsAudioOutput)
    : FMaxActive(qMax(1, maxActive)), FNeedsAudioOutput(needsAudioOutput) {}

TEventSoundPlayer::~TEventSoundPlayer() {
    for (const QPointer<QSoundEffect>& effect : FActive)
        delete effect.data();
}

void TEventSoundPlayer::Play(const QString& fileName) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || !QFileInfo(fileName).isFile())
        return;
    if (FNeedsAudioOutput && !HasAudioOutput())
        return;

    Prune();
    while (FActive.size() >= FMaxActive) {
        if (QSoundEffect* oldest = FActive.takeFirst().data()) {
            oldest->stop();
            oldest->deleteLater();
        }
    }

    auto* effect = new QSoundEffect(application);
    QObject::connect(effect, &QSoundEffect::statusChanged, effect, [effect] {
        if (effect->status() == QSoundEffect::Error)
            effect->deleteLater();
    });
    QObject::connect(effect, &QSoundEffect::playingChanged, effect, [effect] {
        if (!effect->isPlaying())
            effect->deleteLater();
    });
    QTimer::singleShot(MaxSoundLifetimeMs, effect, [effect] { effect->deleteLater(); });
    FActive.append(effect);

    effect->setSource(QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath()));
    effect->play();
}

int TEventSoundPlayer::ActiveCount() const {
    Prune();
    return FActive.size();
}

bool TEventSoundPlayer::HasAudioOutput() {
    return !QMediaDevices::audioOutputs().isEmpty();
}

void TEventSoundPlayer::Prune() const {
    FActive.removeIf([](const QPointer<QSoundEffect>& effect) { return effect.isNull(); });
}

extern "C" IEventSoundPlayer* BrevioCreateEventSoundPlayer() {
    return new TEventSoundPlayer();
}
