#pragma once

// Ed25519 signatures on libsodium, built as the shared library brevio_sign beside the program
// and loaded the first time a signature is made or checked, so that libsodium is not part of
// the program's start. Key and signature sizes are those of UpdateSignature.

extern "C" {

struct TSignatureFunctions {
    // Fills a fresh key pair from the system's random source; 0 on success.
    int (*KeyPair)(unsigned char* publicKey, unsigned char* secretKey);
    // The detached signature of `length` bytes at `message`; 0 on success.
    int (*Sign)(unsigned char* signature, const unsigned char* message, unsigned long long length,
                const unsigned char* secretKey);
    // 0 when `signature` is the publisher's signature of the bytes, else -1.
    int (*Verify)(const unsigned char* signature, const unsigned char* message,
                  unsigned long long length, const unsigned char* publicKey);
};

// The functions, with the library initialised; null when it cannot be initialised.
const TSignatureFunctions* BrevioSignatureFunctions();
}
