// The seven reflected CRCs, table-driven with slicing over one machine word
// (2, 4 or 8 bytes, the CRC's width). CRC-32 also has carry-less folding
// forms behind a dispatch slot; the table form is its portable tier.
#include "crypto/runtime/crc.h"
#include "crypto/runtime/internal.h"

#include <stddef.h>
#include <string.h>

namespace {

// W tables of 256 entries: T0[i] is byte i shifted through the polynomial
// eight times; Tk[i] = (Tk-1[i] >> 8) ^ T0[Tk-1[i] & 0xFF] advances one more
// byte, so a W-byte word is absorbed with one lookup per byte.
template <class T, T Poly>
struct crc_tables {
    static constexpr size_t W = sizeof(T);
    T t[W][256];

    constexpr crc_tables() : t{}
    {
        for (unsigned i = 0; i < 256; i++) {
            T r = static_cast<T>(i);
            for (int bit = 0; bit < 8; bit++)
                r = static_cast<T>((r & 1) ? (r >> 1) ^ Poly : r >> 1);
            t[0][i] = r;
        }
        for (size_t k = 1; k < W; k++)
            for (unsigned i = 0; i < 256; i++)
                t[k][i] = static_cast<T>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
    }
};

template <class T, T Poly>
constexpr crc_tables<T, Poly> tables{};

template <class T, T Poly>
T absorb_byte(T reg, uint8_t b) noexcept
{
    return static_cast<T>((reg >> 8) ^ tables<T, Poly>.t[0][(reg ^ b) & 0xFF]);
}

template <class T, T Poly>
T absorb(T reg, const void* data, size_t len) noexcept
{
    constexpr size_t W = sizeof(T);
    const auto& t = tables<T, Poly>.t;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint8_t* end = p + len;
    if (len >= W) {
        // Bytes up to the word boundary, then whole little-endian words.
        for (; reinterpret_cast<uintptr_t>(p) % W != 0; p++)
            reg = absorb_byte<T, Poly>(reg, *p);
        for (; end - p >= static_cast<ptrdiff_t>(W); p += W) {
            T x;
            memcpy(&x, p, W);
            x ^= reg;
            T r = 0;
            for (size_t j = 0; j < W; j++)
                r ^= t[W - 1 - j][(x >> (8 * j)) & 0xFF];
            reg = r;
        }
    }
    for (; p < end; p++)
        reg = absorb_byte<T, Poly>(reg, *p);
    return reg;
}

// The final value, most significant byte first.
template <class T>
void store_be(uint8_t* out, T v) noexcept
{
    for (size_t i = 0; i < sizeof(T); i++)
        out[i] = static_cast<uint8_t>(v >> (8 * (sizeof(T) - 1 - i)));
}

// The eight functions of one CRC over its register type and polynomial;
// Absorb is the register update (CRC-32 goes through its dispatch slot).
template <class T, T Poly, T (*Absorb)(T, const void*, size_t) noexcept = absorb<T, Poly>>
struct crc {
    static constexpr T ONES = static_cast<T>(~T(0));

    static void init(void* ctx) noexcept { memcpy(ctx, &ONES, sizeof(T)); }

    static void update(void* ctx, const void* data, uint32_t len) noexcept
    {
        T reg;
        memcpy(&reg, ctx, sizeof(T));
        reg = Absorb(reg, data, len);
        memcpy(ctx, &reg, sizeof(T));
    }

    static void final(uint8_t* out, void* ctx) noexcept
    {
        T reg;
        memcpy(&reg, ctx, sizeof(T));
        store_be<T>(out, static_cast<T>(~reg));
    }

    static void digest(uint8_t* out, const void* data, uint32_t len) noexcept
    {
        store_be<T>(out, static_cast<T>(~Absorb(ONES, data, len)));
    }

    static T value_update(T reg, const void* data, uint32_t len) noexcept
    {
        return Absorb(reg, data, len);
    }

    static T value_final(T reg) noexcept { return static_cast<T>(~reg); }

    static T value(const void* data, uint32_t len) noexcept
    {
        return static_cast<T>(~Absorb(ONES, data, len));
    }
};

using crc16_impl = crc<uint16_t, 0xA001>;
using crc16ccitt_impl = crc<uint16_t, 0x8408>;
using crc16dect_impl = crc<uint16_t, 0x91A0>;
// Every form absorbs what is shorter than one fold through the tables: a
// short input (an identifier's encoding) goes there without the slot.
uint32_t crc32_absorb(uint32_t reg, const void* data, size_t len) noexcept
{
    if (len < CRC32_FOLD_MIN)
        return crc32_absorb_generic(reg, data, len);
    return crc32_absorb_slot.get()(reg, data, len);
}

using crc32_impl = crc<uint32_t, 0xEDB88320u, crc32_absorb>;
using crc32c_impl = crc<uint32_t, 0x82F63B78u>;
using crc32k_impl = crc<uint32_t, 0xEB31D82Eu>;
using crc64_impl = crc<uint64_t, 0xC96C5795D7870F42ull>;

}  // namespace

uint32_t crc32_absorb_generic(uint32_t reg, const void* data, size_t len) noexcept
{
    return absorb<uint32_t, 0xEDB88320u>(reg, data, len);
}

crc32_absorb_fn* crc32_absorb_choose(const cpu_info& ci) noexcept
{
    // Not measured on the cores of the wide clock cost (Ice and Tiger Lake,
    // the only ones of them with VPCLMULQDQ): they keep the 128-bit form,
    // as the operating-system kernels' list has them prefer narrow registers.
    if (cpu_has(ci, CPU_VPCLMUL) && cpu_has(ci, CPU_AVX512F) && cpu_has(ci, CPU_PCLMUL) &&
        cpu_has(ci, CPU_SSE41) && cpu_wide_short_ok(ci))
        return crc32_absorb_vpclmul;
    if (cpu_has(ci, CPU_PCLMUL) && cpu_has(ci, CPU_SSE41))
        return crc32_absorb_pclmul;
    return crc32_absorb_generic;
}

dispatch_slot<crc32_absorb_fn> crc32_absorb_slot{crc32_absorb_resolve};

uint32_t crc32_absorb_resolve(uint32_t reg, const void* data, size_t len) noexcept
{
    return crc32_absorb_slot.choose_now(crc32_absorb_choose)(reg, data, len);
}

// The named entry points of each CRC, forwarding to its instance.
#define TARN_CRC_DEFINE(prefix, T)                                                              \
    void prefix##_init(void* ctx) noexcept { prefix##_impl::init(ctx); }                       \
    void prefix##_update(void* ctx, const void* data, uint32_t len) noexcept                   \
    {                                                                                          \
        prefix##_impl::update(ctx, data, len);                                                 \
    }                                                                                          \
    void prefix##_final(uint8_t* out, void* ctx) noexcept { prefix##_impl::final(out, ctx); }  \
    void prefix##_digest(uint8_t* out, const void* data, uint32_t len) noexcept                \
    {                                                                                          \
        prefix##_impl::digest(out, data, len);                                                 \
    }                                                                                          \
    T prefix##_value_init() noexcept { return prefix##_impl::ONES; }                           \
    T prefix##_value_update(T crc, const void* data, uint32_t len) noexcept                    \
    {                                                                                          \
        return prefix##_impl::value_update(crc, data, len);                                    \
    }                                                                                          \
    T prefix##_value_final(T crc) noexcept { return prefix##_impl::value_final(crc); }         \
    T prefix##_value(const void* data, uint32_t len) noexcept { return prefix##_impl::value(data, len); }

TARN_CRC_DEFINE(crc16, uint16_t)
TARN_CRC_DEFINE(crc16ccitt, uint16_t)
TARN_CRC_DEFINE(crc16dect, uint16_t)
TARN_CRC_DEFINE(crc32, uint32_t)
TARN_CRC_DEFINE(crc32c, uint32_t)
TARN_CRC_DEFINE(crc32k, uint32_t)
TARN_CRC_DEFINE(crc64, uint64_t)
