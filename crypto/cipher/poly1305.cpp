// Poly1305 in five 26-bit limbs: set-up, buffering, the portable block loop,
// the kernel tables and the final reduction. Secret: the key, the limbs and
// the message; only lengths may leak. No branch or index depends on them.
#include "crypto/cipher/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/bytes.h"
#include "crypto/runtime/ct.h"
#include "crypto/runtime/vector_wipe.h"

#include <string.h>

constinit dispatch_slot<const poly1305_kernel_row> poly1305_table_slot{nullptr};

const poly1305_kernel_row poly1305_ifma_table[2] = {
    {poly1305_blocks_ifma, 8, 1},
    {poly1305_blocks_generic, 1, 0},
};
const poly1305_kernel_row poly1305_ifma_two_table[2] = {
    {poly1305_blocks_ifma, 8, 2},
    {poly1305_blocks_generic, 1, 0},
};
const poly1305_kernel_row poly1305_avx512_table[3] = {
    {poly1305_blocks_avx512_pairs, 8, 2},
    {poly1305_blocks_avx2_pairs, 4, 2},
    {poly1305_blocks_generic, 1, 0},
};
// The one-group-a-step kernels, which no resolver picks: the pairs kernels
// give the same tags in fewer steps.
const poly1305_kernel_row poly1305_avx512_single_table[3] = {
    {poly1305_blocks_avx512, 8, 2},
    {poly1305_blocks_avx2, 4, 2},
    {poly1305_blocks_generic, 1, 0},
};
// Tuning class 8: the 512-bit kernels from 96 groups (768 blocks, 12 KiB).
const poly1305_kernel_row poly1305_avx512_long_table[3] = {
    {poly1305_blocks_avx512_pairs, 8, POLY1305_WIDE_MIN_GROUPS},
    {poly1305_blocks_avx2_pairs, 4, 2},
    {poly1305_blocks_generic, 1, 0},
};
const poly1305_kernel_row poly1305_ifma_long_table[3] = {
    {poly1305_blocks_ifma, 8, POLY1305_WIDE_MIN_GROUPS},
    {poly1305_blocks_avx2_pairs, 4, 2},
    {poly1305_blocks_generic, 1, 0},
};
const poly1305_kernel_row poly1305_avx2_amd_table[3] = {
    {poly1305_blocks_avx2_pairs, 4, 32},
    {poly1305_blocks_sse2, 2, 4},
    {poly1305_blocks_generic, 1, 0},
};
const poly1305_kernel_row poly1305_avx2_table[2] = {
    {poly1305_blocks_avx2_pairs, 4, 2},
    {poly1305_blocks_generic, 1, 0},
};
const poly1305_kernel_row poly1305_avx2_single_table[2] = {
    {poly1305_blocks_avx2, 4, 2},
    {poly1305_blocks_generic, 1, 0},
};
const poly1305_kernel_row poly1305_sse2_table[2] = {
    {poly1305_blocks_sse2, 2, 4},
    {poly1305_blocks_generic, 1, 0},
};
const poly1305_kernel_row poly1305_portable_table[1] = {
    {poly1305_blocks_generic, 1, 0},
};

namespace {

constexpr uint32_t mask26 = 0x3ffffff;

// h * r modulo 2^130 - 5 with 64-bit accumulators; limbs above 2^130 come
// back times 5. Carries leave limbs 0 and 2-4 below 2^26, limb 1 a little
// above.
inline void mul_reduce(uint32_t h[5], const uint32_t r[5])
{
    const uint64_t r0 = r[0], r1 = r[1], r2 = r[2], r3 = r[3], r4 = r[4];
    const uint64_t s1 = r1 * 5, s2 = r2 * 5, s3 = r3 * 5, s4 = r4 * 5;
    const uint64_t h0 = h[0], h1 = h[1], h2 = h[2], h3 = h[3], h4 = h[4];
    uint64_t d0 = h0 * r0 + h1 * s4 + h2 * s3 + h3 * s2 + h4 * s1;
    uint64_t d1 = h0 * r1 + h1 * r0 + h2 * s4 + h3 * s3 + h4 * s2;
    uint64_t d2 = h0 * r2 + h1 * r1 + h2 * r0 + h3 * s4 + h4 * s3;
    uint64_t d3 = h0 * r3 + h1 * r2 + h2 * r1 + h3 * r0 + h4 * s4;
    uint64_t d4 = h0 * r4 + h1 * r3 + h2 * r2 + h3 * r1 + h4 * r0;
    d1 += d0 >> 26;
    d2 += d1 >> 26;
    d3 += d2 >> 26;
    d4 += d3 >> 26;
    uint64_t c = d4 >> 26;
    h[0] = uint32_t(d0 & mask26) + uint32_t(c * 5);
    h[1] = uint32_t(d1 & mask26) + (h[0] >> 26);
    h[0] &= mask26;
    h[2] = uint32_t(d2 & mask26);
    h[3] = uint32_t(d3 & mask26);
    h[4] = uint32_t(d4 & mask26);
}

// h = (h + m) * r for one 16-byte block; hibit is 1 << 24 for a full block
// (the 2^128 bit in limb 4), 0 for the padded final block.
inline void block(poly1305_state* st, const uint8_t* m, uint32_t hibit)
{
    st->h[0] += load_le32(m) & mask26;
    st->h[1] += (load_le32(m + 3) >> 2) & mask26;
    st->h[2] += (load_le32(m + 6) >> 4) & mask26;
    st->h[3] += (load_le32(m + 9) >> 6) & mask26;
    st->h[4] += (load_le32(m + 12) >> 8) | hibit;
    mul_reduce(st->h, st->r);
}

// Two carry passes 0 -> 1 -> 2 -> 3 -> 4, the carry out of limb 4 coming
// back into limb 0 times 5: limbs 1-4 end below 2^26, limb 0 a little above
// at most.
inline void carry_twice(uint32_t h[5])
{
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < 4; i++) {
            h[i + 1] += h[i] >> 26;
            h[i] &= mask26;
        }
        h[0] += (h[4] >> 26) * 5;
        h[4] &= mask26;
    }
}

}  // namespace

const poly1305_kernel_row* poly1305_choose(const cpu_info& ci) noexcept
{
    // Where a tier-order rule says so (measured per processor family), a
    // single group goes through the portable loop rather than the IFMA kernel.
    //
    // Where 512-bit work costs clock (tuning class 8) the 512-bit kernels run
    // from 12 KiB on. On Intel 6/0x55 the AVX-512 kernel is level alone at
    // 1 KiB (5.27 against 5.35 us for the AVX2 kernel) and 1.6x faster at
    // 16 KiB; taking the gain as growing evenly between the two (2.1 us per
    // KiB), it covers from 11.3 KiB the cost it leaves (22 us: the stall and
    // the slower signature after it, as for ChaCha20). Measured on the guest
    // of cpu.cpp; Ice and Tiger Lake (IFMA) follow it unmeasured.
    const bool wide_ok = cpu_wide_short_ok(ci);
    if (cpu_has(ci, CPU_AVX512F) && cpu_has(ci, CPU_AVX512IFMA)) {
        if (!wide_ok && cpu_has(ci, CPU_AVX2))
            return poly1305_ifma_long_table;
        return (ci.tier_order & CPU_ORDER_POLY1305_IFMA_TWO_GROUPS) ? poly1305_ifma_two_table
                                                                     : poly1305_ifma_table;
    }
    if (cpu_has(ci, CPU_AVX512F) && cpu_has(ci, CPU_AVX2) && !(ci.tuning & CPU_TUNING_SLOW_256))
        return wide_ok ? poly1305_avx512_table : poly1305_avx512_long_table;
    if (cpu_has(ci, CPU_AVX2))
        return (ci.tuning & CPU_TUNING_SLOW_256) ? poly1305_avx2_amd_table : poly1305_avx2_table;
    if (cpu_has(ci, CPU_SSE2))
        return poly1305_sse2_table;
    return poly1305_portable_table;
}

void poly1305_copy_limbs(const uint32_t src[5], uint32_t dst[5]) noexcept
{
    memcpy(dst, src, 5 * sizeof(uint32_t));
}

void poly1305_load_h(const poly1305_state* st, uint32_t dst[5]) noexcept
{
    poly1305_copy_limbs(st->h, dst);
}

void poly1305_store_h(poly1305_state* st, const uint32_t a[5]) noexcept
{
    uint32_t h[5];
    poly1305_copy_limbs(a, h);
    carry_twice(h);
    poly1305_copy_limbs(h, st->h);
}

void poly1305_mul(uint32_t out[5], const uint32_t a[5], const uint32_t b[5]) noexcept
{
    uint32_t h[5];
    poly1305_copy_limbs(a, h);
    mul_reduce(h, b);
    h[2] += h[1] >> 26;
    h[1] &= mask26;
    poly1305_copy_limbs(h, out);
}

void poly1305_init(poly1305_state* st, const uint8_t key[32]) noexcept
{
    st->r[0] = load_le32(key) & 0x3ffffff;
    st->r[1] = (load_le32(key + 3) >> 2) & 0x3ffff03;
    st->r[2] = (load_le32(key + 6) >> 4) & 0x3ffc0ff;
    st->r[3] = (load_le32(key + 9) >> 6) & 0x3f03fff;
    st->r[4] = (load_le32(key + 12) >> 8) & 0x00fffff;
    memset(st->h, 0, sizeof st->h);
    for (int i = 0; i < 4; i++)
        st->s[i] = load_le32(key + 16 + 4 * i);
    st->pending_len = 0;
    // The compiler may move r and s through xmm registers (no C library
    // call here); update and final keep the key's words in general
    // registers, and the kernels clear theirs.
    TARN_WIPE_XMM();
}

// The block loop works on h = h0 + h1 2^64 + h2 2^128 (h2 below 8) and
// r = r0 + r1 2^64 with 128-bit products: four full products and two small
// ones a block. The clamp leaves r1 a multiple of 4, so that the products
// at 2^128 fold back exactly as times r1 + r1 / 4 (2^130 = 5 mod p). h moves
// between the state's 26-bit limbs and these words at entry and exit; both
// hold the same number, partially reduced.
void poly1305_blocks_generic(poly1305_state* st, const uint8_t* data, uint32_t nblocks) noexcept
{
    if (nblocks == 0)
        return;
    using u128 = unsigned __int128;
    struct {
        uint64_t r0, r1, s1, h0, h1, h2;
        uint32_t l[5];
    } w;  // one record, one wipe
    const uint32_t* r = st->r;
    w.r0 = uint64_t(r[0]) | uint64_t(r[1]) << 26 | uint64_t(r[2]) << 52;
    w.r1 = uint64_t(r[2]) >> 12 | uint64_t(r[3]) << 14 | uint64_t(r[4]) << 40;
    w.s1 = w.r1 + (w.r1 >> 2);
    // The limbs may lie a little above 26 bits: add them as 128-bit sums.
    const uint32_t* l = st->h;
    u128 a = u128(l[0]) + (u128(l[1]) << 26) + (u128(l[2]) << 52);
    w.h0 = uint64_t(a);
    a = (a >> 64) + (u128(l[3]) << 14) + (u128(l[4]) << 40);
    w.h1 = uint64_t(a);
    w.h2 = uint64_t(a >> 64);
    const uint64_t r0 = w.r0, r1 = w.r1, s1 = w.s1;
    uint64_t h0 = w.h0, h1 = w.h1, h2 = w.h2;
    for (uint32_t i = 0; i < nblocks; i++, data += 16) {
        a = u128(h0) + load_le64(data);
        h0 = uint64_t(a);
        a = (a >> 64) + h1 + load_le64(data + 8);
        h1 = uint64_t(a);
        h2 += uint64_t(a >> 64) + 1;  // the 2^128 bit
        const u128 d0 = u128(h0) * r0 + u128(h1) * s1;
        u128 d1 = u128(h0) * r1 + u128(h1) * r0 + h2 * s1;
        d1 += uint64_t(d0 >> 64);
        // Bits 128 and up: two stay in h2, the rest come back times 5.
        const uint64_t top = uint64_t(d1 >> 64) + h2 * r0;
        a = u128(uint64_t(d0)) + ((top >> 2) + (top & ~uint64_t(3)));
        h0 = uint64_t(a);
        a = (a >> 64) + uint64_t(d1);
        h1 = uint64_t(a);
        h2 = (top & 3) + uint64_t(a >> 64);
    }
    w.h0 = h0;
    w.h1 = h1;
    w.h2 = h2;
    w.l[0] = uint32_t(h0) & mask26;
    w.l[1] = uint32_t(h0 >> 26) & mask26;
    w.l[2] = uint32_t(h0 >> 52 | h1 << 12) & mask26;
    w.l[3] = uint32_t(h1 >> 14) & mask26;
    w.l[4] = uint32_t(h1 >> 40 | h2 << 24);
    // h2 is at most 4, so limb 4 may reach 2^26: its carry comes back into
    // limb 0 times 5, which leaves the form poly1305_store_h gives.
    w.l[0] += (w.l[4] >> 26) * 5;
    w.l[4] &= mask26;
    poly1305_copy_limbs(w.l, st->h);
    mem_wipe(&w, sizeof w);
}

void poly1305_blocks(poly1305_state* st, const uint8_t* data, uint32_t nblocks) noexcept
{
    const poly1305_kernel_row* row = poly1305_table_slot.get_or_choose(poly1305_choose);
    for (;; row++) {
        uint32_t g = nblocks / row->blocks_per_group;
        if (g >= row->min_groups && g > 0) {
            row->kernel_fn(st, data, g);
            nblocks -= g * row->blocks_per_group;
            data += size_t(g) * row->blocks_per_group * 16;
        }
        if (row->blocks_per_group == 1)
            return;
    }
}

void poly1305_update(poly1305_state* st, const uint8_t* data, uint32_t len) noexcept
{
    if (st->pending_len > 0) {
        uint32_t k = 16 - st->pending_len;
        if (k > len)
            k = len;
        memcpy(st->pending + st->pending_len, data, k);
        st->pending_len += k;
        data += k;
        len -= k;
        if (st->pending_len < 16)
            return;
        block(st, st->pending, 1u << 24);
        st->pending_len = 0;
    }
    uint32_t whole = len / 16;
    poly1305_blocks(st, data, whole);
    data += size_t(whole) * 16;
    len -= whole * 16;
    if (len > 0) {
        memset(st->pending, 0, sizeof st->pending);
        memcpy(st->pending, data, len);
        st->pending_len = len;
    }
}

void poly1305_pad16(poly1305_state* st) noexcept
{
    if (st->pending_len > 0) {
        block(st, st->pending, 1u << 24);
        st->pending_len = 0;
    }
}

void poly1305_final(poly1305_state* st, uint8_t tag[16]) noexcept
{
    if (st->pending_len > 0) {
        st->pending[st->pending_len] = 1;
        block(st, st->pending, 0);
    }
    using u128 = unsigned __int128;
    struct {
        uint64_t h0, h1, h2, g0, g1, g2;
    } v;  // one record, one wipe
    // h as h0 + h1 2^64 + h2 2^128, the limbs (below 2^32) added as 128-bit
    // sums: h2 is below 2^8.
    const uint32_t* l = st->h;
    u128 a = u128(l[0]) + (u128(l[1]) << 26) + (u128(l[2]) << 52);
    v.h0 = uint64_t(a);
    a = (a >> 64) + (u128(l[3]) << 14) + (u128(l[4]) << 40);
    v.h1 = uint64_t(a);
    v.h2 = uint64_t(a >> 64);
    // The bits from 2^130 up come back times 5: h is then below 2^130 + 2^9,
    // so one conditional subtraction of p reduces it.
    a = u128(v.h0) + (v.h2 >> 2) * 5;
    v.h0 = uint64_t(a);
    a = (a >> 64) + v.h1;
    v.h1 = uint64_t(a);
    v.h2 = (v.h2 & 3) + uint64_t(a >> 64);
    // g = h + 5 - 2^130; keep it when it does not borrow (h >= p).
    a = u128(v.h0) + 5;
    v.g0 = uint64_t(a);
    a = (a >> 64) + v.h1;
    v.g1 = uint64_t(a);
    v.g2 = v.h2 + uint64_t(a >> 64);
    const uint64_t keep_g = ct_mask_u64(v.g2 >> 2);
    v.h0 = ct_select_u64(keep_g, v.g0, v.h0);
    v.h1 = ct_select_u64(keep_g, v.g1, v.h1);
    // h mod 2^128 plus s modulo 2^128.
    a = u128(v.h0) + (uint64_t(st->s[0]) | uint64_t(st->s[1]) << 32);
    store_le64(tag, uint64_t(a));
    a = (a >> 64) + v.h1 + (uint64_t(st->s[2]) | uint64_t(st->s[3]) << 32);
    store_le64(tag + 8, uint64_t(a));
    mem_wipe(&v, sizeof v);
    mem_wipe(st, sizeof *st);
}

void poly1305_aead_start(poly1305_state* st, const uint8_t key[32], const uint8_t* aad,
                         uint32_t aad_len) noexcept
{
    poly1305_init(st, key);
    poly1305_update(st, aad, aad_len);
    poly1305_pad16(st);
}

void poly1305_aead_final(poly1305_state* st, uint64_t aad_len, uint64_t message_len,
                         uint8_t tag[16]) noexcept
{
    uint8_t lengths[16];
    store_le64(lengths, aad_len);
    store_le64(lengths + 8, message_len);
    poly1305_pad16(st);
    poly1305_update(st, lengths, 16);
    poly1305_final(st, tag);
}
