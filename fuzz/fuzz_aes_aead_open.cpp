// AES-GCM and AES-CCM open on arbitrary input: no crash, nothing written
// past the plaintext, and a refused input leaves zeros. The data also goes
// through seal and back, and the sealed message with one bit changed (at a
// place the input picks, within the bytes the mode reads) must be refused. Layout: mode (1), key (32),
// nonce (12), bit position (2), AAD length (1), AAD, then the message.
#include "crypto/cipher/aes/aes_aead.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

using aead_fn = bool(const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, const uint8_t*,
                     uint32_t, uint8_t*) noexcept;

struct mode {
    aead_fn* seal;
    aead_fn* open;
    uint32_t tag_len;
    uint32_t nonce_len;
};

const mode modes[] = {
    {aes128_gcm_96_128_seal, aes128_gcm_96_128_open, 16, 12},
    {aes192_gcm_96_96_seal, aes192_gcm_96_96_open, 12, 12},
    {aes256_gcm_96_64_seal, aes256_gcm_96_64_open, 8, 12},
    {aes128_ccm_88_64_seal, aes128_ccm_88_64_open, 8, 11},
    {aes192_ccm_88_128_seal, aes192_ccm_88_128_open, 16, 11},
    {aes256_ccm_96_64_seal, aes256_ccm_96_64_open, 8, 12},
    {aes128_ccm_96_128_seal, aes128_ccm_96_128_open, 16, 12},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 48 || size > (1u << 16))
        return 0;
    const mode& m = modes[data[0] % (sizeof modes / sizeof modes[0])];
    const uint8_t* key = data + 1;
    const uint8_t* nonce = data + 33;
    const uint32_t bit_pick = uint32_t(data[45]) | (uint32_t(data[46]) << 8);
    size_t aad_len = data[47];
    data += 48;
    size -= 48;
    if (aad_len > size)
        aad_len = size;
    const uint8_t* aad = data;
    const uint8_t* in = data + aad_len;
    const uint32_t in_len = uint32_t(size - aad_len);

    std::vector<uint8_t> out(in_len + 1, 0xA5);
    const bool ok = m.open(key, nonce, aad, uint32_t(aad_len), in, in_len, out.data());
    check(out[in_len] == 0xA5);
    if (!ok && in_len >= m.tag_len)
        for (uint32_t i = 0; i < in_len - m.tag_len; i++)
            check(out[i] == 0);
    if (!ok && in_len < m.tag_len)
        check(out[0] == 0xA5);

    // The input as plaintext: seal, open in place, get it back.
    std::vector<uint8_t> sealed(in_len + m.tag_len);
    check(m.seal(key, nonce, aad, uint32_t(aad_len), in, in_len, sealed.data()));
    std::vector<uint8_t> copy = sealed;
    check(m.open(key, nonce, aad, uint32_t(aad_len), copy.data(), uint32_t(copy.size()), copy.data()));
    check(in_len == 0 || memcmp(copy.data(), in, in_len) == 0);
    // One changed bit of the sealed message, the nonce or the AAD is refused.
    const uint32_t nonce_bits = 8 * m.nonce_len;
    const uint32_t bits = uint32_t(8 * (sealed.size() + aad_len)) + nonce_bits;
    uint32_t bit = bit_pick % bits;
    std::vector<uint8_t> n(nonce, nonce + 12), a(aad, aad + aad_len);
    if (bit < 8 * sealed.size())
        sealed[bit / 8] ^= uint8_t(1 << (bit % 8));
    else if ((bit -= uint32_t(8 * sealed.size())) < nonce_bits)
        n[bit / 8] ^= uint8_t(1 << (bit % 8));
    else
        a[(bit - nonce_bits) / 8] ^= uint8_t(1 << ((bit - nonce_bits) % 8));
    std::vector<uint8_t> back(in_len + 1, 0xA5);
    check(!m.open(key, n.data(), a.data(), uint32_t(aad_len), sealed.data(),
                  uint32_t(sealed.size()), back.data()));
    for (uint32_t i = 0; i < in_len; i++)
        check(back[i] == 0);
    check(back[in_len] == 0xA5);
    return 0;
}
