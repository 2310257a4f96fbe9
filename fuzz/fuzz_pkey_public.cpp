// The public-key loader on arbitrary bytes (SubjectPublicKeyInfo or PKCS #1,
// PEM or DER): a handle or null, never a crash or a leak; a handle verifies
// a made-up signature as false.
#include "crypto/pkey/pkey.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    pkey* key = pkey_public_from_memory(data, uint32_t(size), false);
    if (!key)
        return 0;
    uint32_t bytes = (pkey_bits(key) + 7) / 8;
    std::vector<uint8_t> sig(bytes ? bytes : 1, 0x01);
    static const char message[] = "header.claims";
    if (pkey_verify(key, 11, message, sizeof message - 1, sig.data(), uint32_t(sig.size()), 0))
        abort();
    pkey_public_release(key);
    return 0;
}
