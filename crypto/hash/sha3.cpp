// SHA3-224/256/384/512 and SHAKE128/256 on the Keccak sponge.
#include "crypto/hash/construction_internal.h"
#include "crypto/hash/sha3_internal.h"

namespace {

// Binds one Keccak sponge to the rates, domain bytes and digest sizes of SHA-3 and SHAKE, so
// callers pick a name instead of passing numbers. Data is absorbed at a rate, then padded, then
// squeezed, in that order and with the same rate in all three steps, because the context does not
// record it. The one-buffer functions run this path on a local context and wipe it; the streaming
// functions use the caller's context. The descriptor type offers the SHA-3 path to the HMAC and
// KDF macros at the end.
constexpr uint8_t sha3_domain = 0x06;
// SHA3-256 and SHAKE256 share rate 136, so this byte is what separates their outputs. Read from
// the low bit up, 0x1f is the suffix 1111 and the first padding bit, while 0x06 is the suffix 01
// and that bit.
constexpr uint8_t shake_domain = 0x1f;

using absorb_fn = void(keccak_context*, const void*, uint32_t) noexcept;

// One buffer through the sponge: outlen bytes with the given domain byte.
template <uint32_t Rate, absorb_fn Absorb, uint8_t Domain>
inline void sponge_oneshot(uint8_t* out, uint32_t outlen, const void* data, uint32_t len)
{
    // Zeroing takes the place of keccak_init here; the absorb needs the position to start at 0 as
    // well as the lanes.
    keccak_context ctx = {};
    Absorb(&ctx, data, len);
    // The absorb leaves the position below Rate, so the domain byte has room. With 135 bytes at
    // rate 136, both padding marks fall on byte 135 and combine to 0x86 for SHA-3.
    keccak_pad(&ctx, Rate, Domain);
    keccak_squeeze(&ctx, Rate, out, outlen);
    // The state holds the output, secret when the input is.
    mem_wipe(&ctx, sizeof ctx);
}

// The hash as the constructions see it: B is the rate.
template <uint32_t Rate, absorb_fn Absorb, uint32_t Size>
struct sha3_desc {
    using context = keccak_context;
    using hmac_context = sha3_hmac_context;
    static constexpr uint32_t block_size = Rate;
    static constexpr uint32_t digest_size = Size;
    // One init serves all four sizes since no rate is stored; the caller must keep to one size
    // from the first update to the final.
    static void init(context* c) noexcept { keccak_init(c); }
    static void update(context* c, const void* p, uint32_t n) noexcept { Absorb(c, p, n); }
    static void final(uint8_t* out, context* c) noexcept
    {
        keccak_pad(c, Rate, sha3_domain);
        // The squeeze permutes before it writes, which also processes the padded block. Size is
        // below Rate for all four hashes, so one permutation is enough. The context then needs a
        // new init before it can hash again.
        keccak_squeeze(c, Rate, out, Size);
    }
};

using sha3_224_desc = sha3_desc<144, keccak_absorb_rate144, 28>;
using sha3_256_desc = sha3_desc<136, keccak_absorb_rate136, 32>;
using sha3_384_desc = sha3_desc<104, keccak_absorb_rate104, 48>;
using sha3_512_desc = sha3_desc<72, keccak_absorb_rate72, 64>;

}  // namespace

// The named entry points of one SHA-3 size and of one SHAKE.
#define SHA3_FUNCTIONS(n, rate)                                                             \
    void sha3_##n##_update(keccak_context* ctx, const void* data, uint32_t len) noexcept    \
    {                                                                                       \
        keccak_absorb_rate##rate(ctx, data, len);                                           \
    }                                                                                       \
    void sha3_##n##_final(uint8_t out[n / 8], keccak_context* ctx) noexcept                 \
    {                                                                                       \
        sha3_##n##_desc::final(out, ctx);                                                   \
    }                                                                                       \
    void sha3_##n##_digest(uint8_t out[n / 8], const void* data, uint32_t len) noexcept     \
    {                                                                                       \
        sponge_oneshot<rate, keccak_absorb_rate##rate, sha3_domain>(out, n / 8, data, len); \
    }

// The output length is a run-time argument here, so SHAKE has no descriptor and squeezes directly.
#define SHAKE_FUNCTIONS(n, rate)                                                                 \
    void shake##n##_update(keccak_context* ctx, const void* data, uint32_t len) noexcept         \
    {                                                                                            \
        keccak_absorb_rate##rate(ctx, data, len);                                                \
    }                                                                                            \
    void shake##n##_final(uint8_t* out, uint32_t outlen, keccak_context* ctx) noexcept           \
    {                                                                                            \
        keccak_pad(ctx, rate, shake_domain);                                                     \
        keccak_squeeze(ctx, rate, out, outlen);                                                  \
    }                                                                                            \
    void shake##n##_digest(uint8_t* out, uint32_t outlen, const void* data, uint32_t len) noexcept \
    {                                                                                            \
        sponge_oneshot<rate, keccak_absorb_rate##rate, shake_domain>(out, outlen, data, len);    \
    }

// The rate is 200 bytes less twice the digest: 200 - 56 = 144 here, 200 - 128 = 72 for SHA3-512.
// It must match the rate in the descriptor of the same size, because update takes it from this
// argument and final from the descriptor.
SHA3_FUNCTIONS(224, 144)
SHA3_FUNCTIONS(256, 136)
SHA3_FUNCTIONS(384, 104)
SHA3_FUNCTIONS(512, 72)
SHAKE_FUNCTIONS(128, 168)
SHAKE_FUNCTIONS(256, 136)

TARN_HASH_HMAC_DEFINE(sha3_224, sha3_224_desc)
TARN_HASH_KDF_DEFINE(sha3_224, sha3_224_desc)
TARN_HASH_KDF_NOPAD_DEFINE(sha3_224, sha3_224_desc)
TARN_HASH_HMAC_DEFINE(sha3_256, sha3_256_desc)
TARN_HASH_KDF_DEFINE(sha3_256, sha3_256_desc)
TARN_HASH_KDF_NOPAD_DEFINE(sha3_256, sha3_256_desc)
TARN_HASH_HMAC_DEFINE(sha3_384, sha3_384_desc)
TARN_HASH_KDF_DEFINE(sha3_384, sha3_384_desc)
TARN_HASH_KDF_NOPAD_DEFINE(sha3_384, sha3_384_desc)
TARN_HASH_HMAC_DEFINE(sha3_512, sha3_512_desc)
TARN_HASH_KDF_DEFINE(sha3_512, sha3_512_desc)
TARN_HASH_KDF_NOPAD_DEFINE(sha3_512, sha3_512_desc)
