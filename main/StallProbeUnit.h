#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

// A diagnostic for benchmarks: a 10 ms timer on the thread that creates it measures how late
// each tick comes and keeps the longest lateness, written as "max_ms <value>" to a file. A late
// tick means the thread's event loop was busy elsewhere (a stall the user would feel as a frozen
// window). The file is rewritten when the longest lateness grows, at most every 500 ms, and when
// the probe ends.
class TStallProbe : public QObject {
public:
    static constexpr int IntervalMs = 10;
    static constexpr qint64 WriteIntervalMs = 500;

    explicit TStallProbe(QString fileName);
    ~TStallProbe() override;

    // A probe writing to the file named by BREVIO_STALL_PROBE, or none when it is not set.
    static std::unique_ptr<TStallProbe> StartFromEnvironment();

    qint64 LongestLatenessMs() const { return FLongestMs; }

private:
    void Tick();
    void Write();

    QString FFileName;
    QTimer FTimer;
    QElapsedTimer FSinceTick;
    QElapsedTimer FSinceWrite;
    qint64 FLongestMs = 0;
    qint64 FWrittenMs = -1;
};
