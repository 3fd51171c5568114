// Compound files (structured storage), reduced to what pictures in rich text need: a file of
// streams at its root under a root class id, and one root stream read back. The codec lives in
// a shared library beside the program (brevio_compound) that is loaded on first use, so that
// the libraries it needs are not part of the program's start.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <array>
#include <optional>

class ICompoundFileCodec {
public:
    virtual ~ICompoundFileCodec() = default;

    // A compound file whose root carries `rootClassId` (the 16 bytes as the file stores them)
    // and holds `streams` (name, bytes) in this order; empty when it cannot be written.
    virtual QByteArray Write(const std::array<quint8, 16>& rootClassId,
                             const QList<QPair<QByteArray, QByteArray>>& streams) const = 0;

    // The bytes of the first stream at the root of `file` whose name equals `name` without
    // regard to case; nothing when `file` is no compound file, holds no such stream, or the
    // stream is longer than `maxBytes`.
    virtual std::optional<QByteArray> ReadRootStream(const QByteArray& file, const char* name,
                                                     qint64 maxBytes) const = 0;
};

// The codec of the library beside the executable, loaded at the first call; null when the
// library cannot be loaded. Safe to call from any thread.
const ICompoundFileCodec* CompoundFileCodec();

// The codec's factory as the library exports it.
extern "C" ICompoundFileCodec* BrevioCreateCompoundFileCodec();
