#include "main/StallProbeUnit.h"

#include <QFile>

#include <cstdio>
#include <utility>

TStallProbe::TStallProbe(QString fileName) : FFileName(std::move(fileName)) {
    FTimer.setTimerType(Qt::PreciseTimer);
    FTimer.setInterval(IntervalMs);
    connect(&FTimer, &QTimer::timeout, this, &TStallProbe::Tick);
    FSinceTick.start();
    FSinceWrite.start();
    FTimer.start();
    Write();
}

TStallProbe::~TStallProbe() {
    Write();
}

std::unique_ptr<TStallProbe> TStallProbe::StartFromEnvironment() {
    const QString fileName = qEnvironmentVariable("BREVIO_STALL_PROBE");
    if (fileName.isEmpty())
        return nullptr;
    return std::make_unique<TStallProbe>(fileName);
}

void TStallProbe::Tick() {
    const qint64 lateness = FSinceTick.restart() - IntervalMs;
    if (lateness > FLongestMs)
        FLongestMs = lateness;
    if (FLongestMs != FWrittenMs && FSinceWrite.elapsed() >= WriteIntervalMs)
        Write();
}

void TStallProbe::Write() {
    FSinceWrite.restart();
    FWrittenMs = FLongestMs;
    // Written beside the file and renamed over it, so that a reader never sees half a line.
    // Not synced to the disk: a sync on this thread would be a stall of its own.
    const QString partName = FFileName + QStringLiteral(".part");
    QFile part(partName);
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    part.write(QByteArrayLiteral("max_ms ") + QByteArray::number(FLongestMs) + '\n');
    part.close();
    std::rename(QFile::encodeName(partName).constData(), QFile::encodeName(FFileName).constData());
}
