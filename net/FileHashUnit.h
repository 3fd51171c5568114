#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <memory>

// The hash that travels with every file sent to a peer that announced large files: SHA-256,
// computed as the bytes stream through. It comes from OpenSSL, whose SHA-256 uses the
// processor's SHA instructions where there are any: several times faster than a portable
// implementation, so that hashing keeps pace with the network and the disk.
class TFileHash {
public:
    // The name of the algorithm in a hash line, and the length of its digest in bytes.
    static constexpr const char* Name = "sha256";
    static constexpr int DigestLength = 32;

    TFileHash();
    ~TFileHash();
    TFileHash(const TFileHash&) = delete;
    TFileHash& operator=(const TFileHash&) = delete;

    void Add(const char* data, qint64 size);
    // The digest of everything added; the hash is spent afterwards.
    QByteArray Result();

    // The digest of `bytes` at once.
    static QByteArray Of(const QByteArray& bytes);

private:
    struct TContext;
    std::unique_ptr<TContext> FContext;
};
