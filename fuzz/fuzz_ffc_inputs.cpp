// The outside inputs of DSA and Diffie-Hellman on fixed keys: signatures
// (DER and r || s) to verify, and peer public values to agree with. No
// crash; a secret comes only from a peer no longer than p.
// Layout: one selector byte, then the signature or the peer value.
#include "crypto/pkey/ffc/internal.h"

#include <stdlib.h>

namespace {

struct keys {
    pkey* dsa = nullptr;
    dh_key* dh = nullptr;
    keys()
    {
        pkey_dsa_gen_params size{1024, 160};
        dsa = pkey_dsa_generate(&size, nullptr, 0);
        dh = dh_generate(dh_group_by_index(1), nullptr, 0, 0);
        if (!dsa || !dh)
            abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static keys k;
    if (size < 1 || size > 4096)
        return 0;
    static const char message[] = "header.claims";
    const uint8_t* body = data + 1;
    const uint32_t length = uint32_t(size - 1);
    switch (data[0] % 3) {
    case 0:
    case 1:
        (void)pkey_verify(k.dsa, 11, message, sizeof message - 1, body, length, data[0] % 3);
        break;
    default: {
        uint8_t out[128];
        if (dh_shared_secret(out, k.dh, body, length)) {
            // Only a peer of at most 128 significant bytes can have passed.
            uint32_t n = length;
            while (n && body[length - n] == 0)
                --n;
            if (n > 128)
                abort();
        }
        break;
    }
    }
    return 0;
}
