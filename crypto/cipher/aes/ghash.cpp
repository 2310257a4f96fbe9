// GHASH: the key table, the running state, the tier choice and the portable
// bit-serial tier. Secret: H, its powers, the data and Y.
#include "crypto/cipher/aes/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/bytes.h"
#include "crypto/runtime/ct.h"
#include "crypto/runtime/vector_wipe.h"

static_assert(sizeof(ghash_key) == 2336 && alignof(ghash_key) == 32);
static_assert(sizeof(ghash_state) == 24);

namespace {

// x = x * h in GF(2^128), GCM bit order: the first bit of a block is the
// coefficient of x^0, so multiplying by x shifts right and a dropped bit
// folds back as 0xE1 into the top byte. Every bit of x selects by a mask.
void mul_bitserial(uint64_t x[2], const uint64_t h[2])
{
    uint64_t z_hi = 0, z_lo = 0, v_hi = h[0], v_lo = h[1];
    for (int half = 0; half < 2; half++) {
        uint64_t bits = x[half];
        for (int i = 0; i < 64; i++) {
            const uint64_t m = ct_mask_u64(bits >> 63);
            bits <<= 1;
            z_hi ^= v_hi & m;
            z_lo ^= v_lo & m;
            const uint64_t carry = ct_mask_u64(v_lo & 1);
            v_lo = (v_lo >> 1) | (v_hi << 63);
            v_hi = (v_hi >> 1) ^ (0xE100000000000000ull & carry);
        }
    }
    x[0] = z_hi;
    x[1] = z_lo;
}

ghash_update_fn ghash_update_blocks_resolve;
ghash_precompute_fn ghash_precompute_resolve;

}  // namespace

constinit dispatch_slot<ghash_update_fn> ghash_update_blocks_slot{ghash_update_blocks_resolve};
constinit dispatch_slot<ghash_precompute_fn> ghash_precompute_slot{ghash_precompute_resolve};

const ghash_tier ghash_tier_generic = {"generic", ghash_update_blocks_generic,
                                       ghash_precompute_generic};

ghash_tier_id ghash_choose_tier(const cpu_info& ci) noexcept
{
    const bool ssse3 = cpu_has(ci, CPU_SSSE3);
    const bool vpclmul = cpu_has(ci, CPU_VPCLMUL);
    // The wide carry-less tiers load blocks with byte shuffles (SSSE3); without
    // it, neither they nor PCLMULQDQ apply and SSE2 is next.
    // The cores of the wide clock cost with VPCLMULQDQ (Ice and Tiger Lake)
    // are not measured: they take the 256-bit tier at every size, as the
    // operating-system kernels' own GCM does on them.
    if (vpclmul && cpu_has(ci, CPU_AVX512F) && cpu_has(ci, CPU_AVX512BW) && cpu_wide_short_ok(ci))
        return ssse3 ? GHASH_TIER_AVX512 : cpu_has(ci, CPU_SSE2) ? GHASH_TIER_SSE2 : GHASH_TIER_GENERIC;
    if (vpclmul && cpu_has(ci, CPU_AVX2))
        return ssse3 ? GHASH_TIER_AVX2 : cpu_has(ci, CPU_SSE2) ? GHASH_TIER_SSE2 : GHASH_TIER_GENERIC;
    if (cpu_has(ci, CPU_PCLMUL) && ssse3)
        return GHASH_TIER_PCLMUL;
    if (cpu_has(ci, CPU_SSE2))
        return GHASH_TIER_SSE2;
    return GHASH_TIER_GENERIC;
}

const ghash_tier* ghash_choose(const cpu_info& ci) noexcept
{
    switch (ghash_choose_tier(ci)) {
    case GHASH_TIER_AVX512:
        return &ghash_tier_avx512;
    case GHASH_TIER_AVX2:
        return &ghash_tier_avx2;
    case GHASH_TIER_PCLMUL:
        return &ghash_tier_pclmul;
    case GHASH_TIER_SSE2:
        return &ghash_tier_sse2;
    default:
        return &ghash_tier_generic;
    }
}

void ghash_install_tier(const ghash_tier* t) noexcept
{
    ghash_update_blocks_slot.set(t->update);
    ghash_precompute_slot.set(t->precompute);
}

namespace {

// Both resolvers store the same pair, then go on through their own slot.
void ghash_update_blocks_resolve(ghash_state* st, const uint8_t* data, uint32_t n) noexcept
{
    ghash_install_tier(ghash_choose(*cpu_info_get()));
    ghash_update_blocks_slot.get()(st, data, n);
}

void ghash_precompute_resolve(ghash_key* key) noexcept
{
    ghash_install_tier(ghash_choose(*cpu_info_get()));
    ghash_precompute_slot.get()(key);
}

}  // namespace

// The portable kernels clear every register the host has, once a call (see
// ghash_update_blocks_sse2).
void ghash_update_blocks_generic(ghash_state* st, const uint8_t* data, uint32_t n) noexcept
{
    registers_wiped_on_return wiped;
    const uint64_t* h = st->key_table->powers[0];
    uint64_t y[2] = {st->accumulator[0], st->accumulator[1]};
    for (uint32_t i = 0; i < n; i++, data += 16) {
        y[0] ^= load_be64(data);
        y[1] ^= load_be64(data + 8);
        mul_bitserial(y, h);
    }
    st->accumulator[0] = y[0];
    st->accumulator[1] = y[1];
    mem_wipe(y, sizeof y);
}

void ghash_precompute_generic(ghash_key* key) noexcept
{
    registers_wiped_on_return wiped;
    for (uint32_t i = key->power_count; i < 48; i++) {
        key->powers[i][0] = key->powers[i - 1][0];
        key->powers[i][1] = key->powers[i - 1][1];
        mul_bitserial(key->powers[i], key->powers[0]);
    }
    if (key->power_count < 48)
        key->power_count = 48;
}

void ghash_init_key(ghash_key* key, const uint8_t h[16]) noexcept
{
    key->powers[0][0] = load_be64(h);
    key->powers[0][1] = load_be64(h + 8);
    key->power_count = 1;
    ghash_precompute_slot.get()(key);
    const uint32_t count = key->power_count;
    for (uint32_t i = 0; i < count; i++) {
        const uint64_t hi = key->powers[i][0], lo = key->powers[i][1];
        // Times x^-1: shift left, folding the dropped top bit back in by mask.
        const uint64_t m = ct_mask_u64(hi >> 63);
        const uint64_t s_hi = ((hi << 1) | (lo >> 63)) ^ (0xC200000000000000ull & m);
        const uint64_t s_lo = (lo << 1) ^ (1 & m);
        const uint32_t j = count - 1 - i;
        key->shifted_powers[j][0] = s_lo;
        key->shifted_powers[j][1] = s_hi;
        key->folded_powers[j][0] = s_lo ^ s_hi;
        key->folded_powers[j][1] = s_lo ^ s_hi;
    }
    // The precompute kernels clear their own registers; this loop is
    // compiled for the baseline, which names xmm0-15 only, and calls nothing.
    AES_CLEAR_XMM();
}

void ghash_wipe_key(ghash_key* key) noexcept
{
    const size_t n = size_t(key->power_count < 48 ? key->power_count : 48) * 16;
    mem_wipe(key->powers, n);
    mem_wipe(key->shifted_powers, n);
    mem_wipe(key->folded_powers, n);
    key->power_count = 0;
}

void ghash_start(ghash_state* st, const ghash_key* key) noexcept
{
    st->key_table = key;
    st->accumulator[0] = 0;
    st->accumulator[1] = 0;
}

// Each kernel clears the registers it leaves Y and powers of H in.
void ghash_update_blocks(ghash_state* st, const uint8_t* data, uint32_t n) noexcept
{
    ghash_update_blocks_slot.get()(st, data, n);
}

void ghash_finish(ghash_state* st, uint8_t out[16]) noexcept
{
    store_be64(out, st->accumulator[0]);
    store_be64(out + 8, st->accumulator[1]);
    mem_wipe(st->accumulator, sizeof st->accumulator);
    st->key_table = nullptr;
}
