#pragma once

#include "env/UtilsUnit.h"

#include <QList>
#include <QPointer>
#include <QString>

class QSoundEffect;

// Plays event sounds (WAV files) with QSoundEffect, without waiting and without complaint: a
// missing or unreadable file, a missing audio device or any playback error is ignored. Each
// sound's player lives until its sound has finished or failed; at most a few play at once, a
// new sound stopping the oldest. Players belong to the application object, so none outlives it.
class TEventSoundPlayer : public IEventSoundPlayer {
public:
    static constexpr int DefaultMaxActive = 4;

    // needsAudioOutput: skip sounds while the system reports no audio output (without one a
    // sound would never end). Off, sounds are started regardless and, with no output, play
    // nowhere until a newer sound or the player stops them.
    explicit TEventSoundPlayer(int maxActive = DefaultMaxActive, bool needsAudioOutput = true);
    ~TEventSoundPlayer() override;

    void Play(const QString& fileName) override;

    // Sounds started and not yet finished or failed.
    int ActiveCount() const;

    static bool HasAudioOutput();

private:
    void Prune() const;

    int FMaxActive;
    bool FNeedsAudioOutput;
    mutable QList<QPointer<QSoundEffect>> FActive;
};

// The player's factory as the sound library exports it, for loading at run time: the program
// loads the library only when it plays its first sound, so that the audio libraries are not
// part of its start.
extern "C" IEventSoundPlayer* BrevioCreateEventSoundPlayer();
