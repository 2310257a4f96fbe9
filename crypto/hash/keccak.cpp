// Keccak-f[1600] (FIPS 202) on 64-bit lanes, the choice of tier, and the
// sponge (absorb at each fixed rate, padding, squeeze) over the chosen tier.
// The portable permutation is straight-line code with the state in locals,
// two rounds per loop pass; no tables but the round constants, so the time
// is independent of the data.
#include "crypto/hash/keccak_round_internal.h"
#include "crypto/hash/sha3_internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/bytes.h"

#include <string.h>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the lanes are read as the state's bytes in place");

const uint64_t keccak_round_constants[24] = {
    0x0000000000000001, 0x0000000000008082, 0x800000000000808a, 0x8000000080008000,
    0x000000000000808b, 0x0000000080000001, 0x8000000080008081, 0x8000000000008009,
    0x000000000000008a, 0x0000000000000088, 0x0000000080008009, 0x000000008000000a,
    0x000000008000808b, 0x800000000000008b, 0x8000000000008089, 0x8000000000008003,
    0x8000000000008002, 0x8000000000000080, 0x000000000000800a, 0x800000008000000a,
    0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008,
};

// chi with lanes 1, 2, 8, 12, 17 and 20 held complemented, which lets it do
// with one NOT per row instead of five.
#define KECCAK_CHI_NOT(E, row, rc) KECCAK_CHI_NOT_##row(E, rc)
#define KECCAK_CHI_NOT_b(E, rc)                                                                   \
    E##ba = Ba ^ (Be | Bi) ^ (rc);                                                                \
    E##be = Be ^ (~Bi | Bo);                                                                      \
    E##bi = Bi ^ (Bo & Bu);                                                                       \
    E##bo = Bo ^ (Bu | Ba);                                                                       \
    E##bu = Bu ^ (Ba & Be);
#define KECCAK_CHI_NOT_g(E, rc)                                                                   \
    E##ga = Ba ^ (Be | Bi);                                                                       \
    E##ge = Be ^ (Bi & Bo);                                                                       \
    E##gi = Bi ^ (Bo | ~Bu);                                                                      \
    E##go = Bo ^ (Bu | Ba);                                                                       \
    E##gu = Bu ^ (Ba & Be);
#define KECCAK_CHI_NOT_k(E, rc)                                                                   \
    E##ka = Ba ^ (Be | Bi);                                                                       \
    E##ke = Be ^ (Bi & Bo);                                                                       \
    E##ki = Bi ^ (~Bo & Bu);                                                                      \
    E##ko = ~Bo ^ (Bu | Ba);                                                                      \
    E##ku = Bu ^ (Ba & Be);
#define KECCAK_CHI_NOT_m(E, rc)                                                                   \
    E##ma = Ba ^ (Be & Bi);                                                                       \
    E##me = Be ^ (Bi | Bo);                                                                       \
    E##mi = Bi ^ (~Bo | Bu);                                                                      \
    E##mo = ~Bo ^ (Bu & Ba);                                                                      \
    E##mu = Bu ^ (Ba | Be);
#define KECCAK_CHI_NOT_s(E, rc)                                                                   \
    E##sa = Ba ^ (~Be & Bi);                                                                      \
    E##se = ~Be ^ (Bi | Bo);                                                                      \
    E##si = Bi ^ (Bo & Bu);                                                                       \
    E##so = Bo ^ (Bu | Ba);                                                                       \
    E##su = Bu ^ (Ba & Be);

namespace {

// The 25 lanes and the round's temporaries outnumber the registers, so the
// compiler spills lanes into this function's frame; its callers clear that
// frame once a call (not inlined, so that the frame lies below theirs).
[[gnu::noinline]] void permute(uint64_t s[25]) noexcept
{
    KECCAK_LOCALS(s);
    Abe = ~Abe; Abi = ~Abi; Ago = ~Ago; Aki = ~Aki; Ami = ~Ami; Asa = ~Asa;
    KECCAK_ROUNDS(KECCAK_CHI_NOT)
    Abe = ~Abe; Abi = ~Abi; Ago = ~Ago; Aki = ~Aki; Ami = ~Ami; Asa = ~Asa;
    KECCAK_STORE(s);
}

// A bound on the stack the two entry points below and permute() use under
// the entry's caller (stack_wipe, their last call, may become a jump), read
// from the disassembly: at most 376 bytes with GCC 12 and 432 with clang 14
// (saved registers, frames, permute()'s 128-byte red zone).
constexpr size_t permute_stack = 512;

}  // namespace

void keccak_permute_generic(uint64_t s[25]) noexcept
{
    permute(s);
    stack_wipe(permute_stack);
}

void keccak_absorb_generic(uint64_t lanes[25], const uint8_t* data, size_t nblocks,
                           uint32_t rate) noexcept
{
    if (nblocks == 0)
        return;
    for (; nblocks > 0; nblocks--, data += rate) {
        for (uint32_t i = 0; i < rate / 8; i++)
            lanes[i] ^= load_le64(data + 8 * i);
        permute(lanes);
    }
    stack_wipe(permute_stack);
}

const keccak_tier keccak_tier_generic = {"generic", keccak_permute_generic, keccak_absorb_generic};
const keccak_tier keccak_tier_bmi2 = {"bmi2", keccak_permute_bmi2, keccak_absorb_bmi2};
const keccak_tier keccak_tier_avx512 = {"avx512", keccak_permute_avx512, keccak_absorb_avx512};
const keccak_tier keccak_tier_avx512vl = {"avx512vl", keccak_permute_avx512vl, keccak_absorb_avx512vl};

void keccak_absorb_avx512_long(uint64_t lanes[25], const uint8_t* data, size_t nblocks,
                               uint32_t rate) noexcept
{
    if (nblocks >= KECCAK_WIDE_MIN_BLOCKS)
        keccak_absorb_avx512(lanes, data, nblocks, rate);
    else
        keccak_absorb_bmi2(lanes, data, nblocks, rate);
}

const keccak_tier keccak_tier_avx512_long = {"avx512_long", keccak_permute_bmi2, keccak_absorb_avx512_long};

// Measured side by side on Intel (Sapphire Rapids: the AVX-512 tier 1.5x
// and the BMI2 tier 1.3x the speed of the portable code, SHA3-256 at
// 16 KiB) and on the processors the tier-order rule names (cpu.cpp: there
// the five-register AVX-512 form is slower than the portable code, the
// one-lane-per-register form faster; on Zen 3 the BMI2 form beats the
// portable code). Other vendors keep the portable code, the choice before
// these tiers: they are unmeasured there.
const keccak_tier* keccak_choose(const cpu_info& ci) noexcept
{
    const bool bmi2 = cpu_has(ci, CPU_BMI1) && cpu_has(ci, CPU_BMI2);
    if (ci.tier_order & CPU_ORDER_KECCAK_AVX512_LANES) {
        if (cpu_has(ci, CPU_AVX512F) && cpu_has(ci, CPU_AVX512VL))
            return &keccak_tier_avx512vl;
        return bmi2 ? &keccak_tier_bmi2 : &keccak_tier_generic;
    }
    if (ci.tier_order & CPU_ORDER_KECCAK_BMI2)
        return bmi2 ? &keccak_tier_bmi2 : &keccak_tier_generic;
    if (memcmp(ci.vendor, "GenuineIntel", 12) != 0)
        return &keccak_tier_generic;
    // Where 512-bit work costs clock (tuning class 8) the five-register
    // AVX-512 form absorbs runs from 24 blocks on; shorter runs, squeezing
    // and padding take the BMI2 form. On Intel 6/0x55 SHA3-256 is level at
    // 1 KiB (13.26 against 13.39 us) and 3.4x faster at 16 KiB with it;
    // taking the gain as growing evenly between the two (1.3 us per block),
    // it covers from 3.2 KiB (24 blocks of SHA3-256) the cost it leaves
    // (22 us: the stall and the slower signature after it, as for
    // ChaCha20). Measured on the guest of cpu.cpp.
    if (cpu_has(ci, CPU_AVX512F) && bmi2 && !cpu_wide_short_ok(ci))
        return &keccak_tier_avx512_long;
    if (cpu_has(ci, CPU_AVX512F))
        return &keccak_tier_avx512;
    if (bmi2)
        return &keccak_tier_bmi2;
    return &keccak_tier_generic;
}

namespace {

const keccak_tier* resolve() noexcept
{
    const keccak_tier* t = keccak_choose(*cpu_info_get());
    keccak_permute_slot.set(t->permute);
    keccak_absorb_slot.set(t->absorb);
    return t;
}

}  // namespace

void keccak_permute_resolve(uint64_t lanes[25]) noexcept
{
    resolve()->permute(lanes);
}

void keccak_absorb_resolve(uint64_t lanes[25], const uint8_t* data, size_t nblocks,
                           uint32_t rate) noexcept
{
    resolve()->absorb(lanes, data, nblocks, rate);
}

dispatch_slot<keccak_permute_fn> keccak_permute_slot(keccak_permute_resolve);
dispatch_slot<keccak_absorb_fn> keccak_absorb_slot(keccak_absorb_resolve);

void keccak_f1600(keccak_context* ctx) noexcept
{
    keccak_permute_slot.get()(ctx->lanes);
}

void keccak_init(keccak_context* ctx) noexcept
{
    memset(ctx, 0, sizeof *ctx);
}

namespace {

// XORs n input bytes into the state bytes from byte `at` on: whole 64-bit
// words where possible, then the tail byte by byte.
inline void xor_into_state(keccak_context* ctx, uint32_t at, const uint8_t* p, uint32_t n)
{
    uint8_t* st = reinterpret_cast<uint8_t*>(ctx->lanes) + at;
    for (; n >= 8; n -= 8, st += 8, p += 8) {
        store_le64(st, load_le64(st) ^ load_le64(p));
    }
    for (; n > 0; n--)
        *st++ ^= *p++;
}

// The sponge's absorb at rate R: a completed block is permuted at once, so
// position < R holds between calls.
template <uint32_t R>
inline void absorb(keccak_context* ctx, const void* data, uint32_t len)
{
    static_assert(R % 8 == 0 && R < 200);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t pos = ctx->position;
    if (len >= R - pos) {
        if (pos > 0) {
            xor_into_state(ctx, pos, p, R - pos);
            keccak_permute_slot.get()(ctx->lanes);
            p += R - pos;
            len -= R - pos;
            pos = 0;
        }
        if (len >= R) {
            const uint32_t n = len / R;
            keccak_absorb_slot.get()(ctx->lanes, p, n, R);
            p += size_t(n) * R;
            len -= n * R;
        }
    }
    xor_into_state(ctx, pos, p, len);
    ctx->position = pos + len;
}

}  // namespace

void keccak_absorb_rate72(keccak_context* ctx, const void* data, uint32_t len) noexcept
{
    absorb<72>(ctx, data, len);
}

void keccak_absorb_rate104(keccak_context* ctx, const void* data, uint32_t len) noexcept
{
    absorb<104>(ctx, data, len);
}

void keccak_absorb_rate136(keccak_context* ctx, const void* data, uint32_t len) noexcept
{
    absorb<136>(ctx, data, len);
}

void keccak_absorb_rate144(keccak_context* ctx, const void* data, uint32_t len) noexcept
{
    absorb<144>(ctx, data, len);
}

void keccak_absorb_rate168(keccak_context* ctx, const void* data, uint32_t len) noexcept
{
    absorb<168>(ctx, data, len);
}

void keccak_pad(keccak_context* ctx, uint32_t rate, uint8_t domain) noexcept
{
    uint8_t* st = reinterpret_cast<uint8_t*>(ctx->lanes);
    st[ctx->position] ^= domain;
    st[rate - 1] ^= 0x80;
}

void keccak_squeeze(keccak_context* ctx, uint32_t rate, uint8_t* out, uint32_t outlen) noexcept
{
    // A permutation before each output block, never after one.
    keccak_permute_fn* permute = keccak_permute_slot.get();
    for (; outlen >= rate; outlen -= rate, out += rate) {
        permute(ctx->lanes);
        memcpy(out, ctx->lanes, rate);
    }
    if (outlen > 0) {
        permute(ctx->lanes);
        memcpy(out, ctx->lanes, outlen);
    }
}
