// ChaCha20-Poly1305 open on arbitrary input, both variants: no crash, and a
// refused input leaves no plaintext (ETM: output untouched, EAM: zeroed).
// The data also goes through seal and back. Layout: key (32), nonce (12),
// AAD length (1), AAD, then the sealed message.
#include "crypto/cipher/cipher.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 45 || size > (1u << 20))
        return 0;
    const uint8_t* key = data;
    const uint8_t* nonce = data + 32;
    size_t aad_len = data[44];
    data += 45;
    size -= 45;
    if (aad_len > size)
        aad_len = size;
    const uint8_t* aad = data;
    const uint8_t* in = data + aad_len;
    uint32_t in_len = uint32_t(size - aad_len);

    for (int variant = 0; variant < 2; variant++) {
        auto open = variant == 0 ? chacha20_poly1305_etm_open : chacha20_poly1305_eam_open;
        auto seal = variant == 0 ? chacha20_poly1305_etm_seal : chacha20_poly1305_eam_seal;
        std::vector<uint8_t> out(in_len + 1, 0xA5);
        bool ok = open(key, nonce, aad, uint32_t(aad_len), in, in_len, out.data());
        check(out[in_len] == 0xA5);
        if (!ok && in_len >= 16) {
            uint8_t want = variant == 0 ? 0xA5 : 0x00;
            for (uint32_t i = 0; i < in_len - 16; i++)
                check(out[i] == want);
        }
        // The input as plaintext: seal, open in place, get it back.
        std::vector<uint8_t> sealed(in_len + 16);
        check(seal(key, nonce, aad, uint32_t(aad_len), in, in_len, sealed.data()));
        check(open(key, nonce, aad, uint32_t(aad_len), sealed.data(), in_len + 16, sealed.data()));
        check(in_len == 0 || memcmp(sealed.data(), in, in_len) == 0);
    }
    return 0;
}
