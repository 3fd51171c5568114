#include "net/FileHashUnit.h"

#include <openssl/evp.h>

#include <stdexcept>

struct TFileHash::TContext {
    EVP_MD_CTX* Digest = nullptr;
};

TFileHash::TFileHash() : FContext(std::make_unique<TContext>()) {
    FContext->Digest = EVP_MD_CTX_new();
    if (!FContext->Digest || EVP_DigestInit_ex(FContext->Digest, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

TFileHash::~TFileHash() {
    EVP_MD_CTX_free(FContext->Digest);
}

void TFileHash::Add(const char* data, qint64 size) {
    if (size > 0)
        EVP_DigestUpdate(FContext->Digest, data, static_cast<size_t>(size));
}

QByteArray TFileHash::Result() {
    QByteArray digest(DigestLength, Qt::Uninitialized);
    unsigned int length = 0;
    EVP_DigestFinal_ex(FContext->Digest, reinterpret_cast<unsigned char*>(digest.data()), &length);
    digest.truncate(static_cast<qsizetype>(length));
    return digest;
}

QByteArray TFileHash::Of(const QByteArray& bytes) {
    TFileHash hash;
    hash.Add(bytes.constData(), bytes.size());
    return hash.Result();
}
