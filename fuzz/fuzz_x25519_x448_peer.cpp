// X25519 and X448 with an arbitrary peer u and private keys. Input: bit 0 of
// the first byte picks the function; then private keys a and b and the
// peer's u at the key length (zero-filled past the end). Agreement commutes
// (X(a, X(b, u)) = X(b, X(a, u))), also when b is given u with the ignored
// top bit of X25519 set or as u + p (bit 1 of the first byte); through key
// handles the agreement is the same bytes, refused exactly when they are all
// zero.
#include "crypto/ecx/ecx.h"
#include "crypto/pkey/pkey.h"
#include "crypto/runtime/buffer.h"
#include "fuzz/fuzz_input.h"

#include <cstring>
#include <initializer_list>

using fuzz_input::check;

namespace {

struct function {
    uint32_t length;
    void (*shared)(uint8_t* out, const uint8_t* priv, const uint8_t* peer) noexcept;
    uint8_t p[56];               // the field prime, little-endian
    uint8_t private_prefix[16];  // PKCS #8 in front of the private key
    uint8_t public_prefix[12];   // SubjectPublicKeyInfo in front of u
};

const function functions[] = {
    {32,
     x25519_shared_secret,
     {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
      0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
      0xff, 0x7f},
     {0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x6e, 0x04, 0x22, 0x04,
      0x20},
     {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x6e, 0x03, 0x21, 0x00}},
    {56,
     x448_shared_secret,
     {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
      0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
      0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
      0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
     {0x30, 0x46, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x6f, 0x04, 0x3a, 0x04,
      0x38},
     {0x30, 0x42, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x6f, 0x03, 0x39, 0x00}},
};

bool all_zero(const uint8_t* v, uint32_t n)
{
    uint8_t acc = 0;
    for (uint32_t i = 0; i < n; i++)
        acc |= v[i];
    return acc == 0;
}

// out = u + p when that still fits the encoding (X25519: below 2^255).
bool plus_p(uint8_t* out, const uint8_t* u, const function& f)
{
    uint32_t carry = 0;
    for (uint32_t i = 0; i < f.length; i++) {
        carry += uint32_t(u[i]) + f.p[i];
        out[i] = uint8_t(carry);
        carry >>= 8;
    }
    return carry == 0 && (f.length != 32 || !(out[31] & 0x80));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 + 3 * 56)
        return 0;
    const function& f = functions[data[0] & 1];
    const uint32_t n = f.length;
    uint8_t a[56] = {}, b[56] = {}, u[56] = {};
    fuzz_input::reader in{data + 1, size - 1};
    for (uint8_t* v : {a, b, u}) {
        size_t got = 0;
        const uint8_t* p = in.take(n, &got);
        memcpy(v, p, got);
    }
    if (n == 32)
        u[31] &= 0x7f;  // the other value of the ignored bit is tried below

    // b meets another encoding of the same u, when there is one: the
    // ignored top bit of X25519 set, or u + p. Agreement must still commute.
    uint8_t other[56];
    if (!plus_p(other, u, f)) {
        memcpy(other, u, n);
        if (n == 32)
            other[31] |= 0x80;
    }
    uint8_t s[56], t[56], x[56], y[56];
    f.shared(s, a, u);
    f.shared(t, b, data[0] & 2 ? other : u);
    f.shared(x, a, t);
    f.shared(y, b, s);
    check(memcmp(x, y, n) == 0);

    uint8_t der[16 + 56];
    memcpy(der, f.private_prefix, 16);
    memcpy(der + 16, a, n);
    pkey* own = pkey_private_decode_der(der, 16 + n, false, nullptr, nullptr);
    mem_wipe(der, sizeof der);
    memcpy(der, f.public_prefix, 12);
    memcpy(der + 12, u, n);
    pkey* peer = pkey_public_decode_der(der, 12 + n, false, nullptr, nullptr);
    if (own && peer) {
        byte_buffer* secret = pkey_derive(own, peer, 0);
        check((secret != nullptr) == !all_zero(s, n));
        if (secret) {
            check(secret->length == n && memcmp(secret->data, s, n) == 0);
            buf_free(secret);
        }
    }
    pkey_public_release(peer);
    pkey_private_release(own);
    return 0;
}
