#include "update/SignatureModule.h"

#include <sodium.h>

namespace {

int KeyPair(unsigned char* publicKey, unsigned char* secretKey) {
    return crypto_sign_keypair(publicKey, secretKey);
}

int Sign(unsigned char* signature, const unsigned char* message, unsigned long long length,
         const unsigned char* secretKey) {
    return crypto_sign_detached(signature, nullptr, message, length, secretKey);
}

int Verify(const unsigned char* signature, const unsigned char* message, unsigned long long length,
           const unsigned char* publicKey) {
    return crypto_sign_verify_detached(signature, message, length, publicKey);
}

} // namespace

extern "C" __attribute__((visibility("default"))) const TSignatureFunctions*
BrevioSignatureFunctions() {
    // A static's initialisation is thread-safe, and sodium_init may be called more than once.
    static const bool ready = sodium_init() >= 0;
    static const TSignatureFunctions functions = {&KeyPair, &Sign, &Verify};
    return ready ? &functions : nullptr;
}
