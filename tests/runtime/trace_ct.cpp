// The runtime's constant-time helpers at the AVX-512 tier, and mem_xor's AVX2
// form at every length class, under single-step: secret contents (all zero, all ones, one
// bit, random; table indexes at both ends), public lengths, and every secret
// must give the same instructions and addresses. The AVX-512 forms
// that take secrets are mem_xor_avx512 and ascii_equal_nocase_avx512;
// ascii_cstr_has_nonascii_avx512 scans file paths, which are public.
#include "crypto/runtime/bits.h"
#include "crypto/runtime/ct.h"
#include "crypto/runtime/internal.h"
#include "tests/support/cpu.h"
#include "tests/support/ct_secrets.h"
#include "tests/support/ct_trace.h"
#include "tests/support/each_tier.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

using tarn_test::secret_fill;
using tarn_test::secret_variants;

namespace {

uint32_t results[64];  // where the traced calls leave their results

// --- mem_xor_avx512 ------------------------------------------------------------

uint8_t xor_a[300], xor_b[300], xor_out[300];

void xor_secret(unsigned v)
{
    secret_fill(xor_a, sizeof xor_a, v, 1);
    secret_fill(xor_b, sizeof xor_b, v, 2);
}

// One masked vector (empty, partial, full), then full vectors and the
// overlapping last one.
void xor_run()
{
    for (size_t len : {0, 1, 17, 63, 64, 65, 130, 255, 300})
        mem_xor_avx512(xor_out, xor_a, xor_b, len);
}

// The 16-byte form to 128 bytes, then 32-byte vectors: one, several, and a
// last vector overlapping the one before.
void xor_run_avx2()
{
    for (size_t len : {0, 1, 17, 128, 129, 160, 255, 300})
        mem_xor_avx2(xor_out, xor_a, xor_b, len);
}

// --- ascii_equal_nocase_avx512 ---------------------------------------------------

bool is_letter(uint8_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// a: text of letters, their neighbours in the code table and high bytes
// (0xC1 and 0xE1 differ in bit 5 only, but are not letters); b: a with the
// case of letters flipped at random. Equal ignoring case.
void nocase_pair(uint8_t* a, uint8_t* b, size_t n, unsigned v, uint64_t salt)
{
    static const uint8_t alphabet[16] = {'a', 'z', 'A', 'Z', '@', '[', '`', '{',
                                         '0', '9', 0xC1, 0xE1, 0x80, 'm', 'Q', ' '};
    secret_fill(a, n, v, salt);
    secret_fill(b, n, v, salt + 1);
    for (size_t i = 0; i < n; i++) {
        a[i] = alphabet[a[i] & 15];
        b[i] = uint8_t(a[i] ^ (is_letter(a[i]) && (b[i] & 1) ? 0x20 : 0));
    }
}

uint8_t short_a[255], short_b[255], long_a[1100], long_b[1100];

void nocase_secret(unsigned v)
{
    nocase_pair(short_a, short_b, sizeof short_a, v, 3);
    // Below 256 bytes the verdict is secret too: equal, one byte apart, or
    // bit 5 apart in non-letters.
    if (v % 3 == 1)
        short_b[4] ^= 0x01;
    for (size_t i = 4; v % 3 == 2 && i < sizeof short_b; i += 9)
        short_b[i] ^= is_letter(short_a[i]) ? 0x01 : 0x20;
    // From 256 bytes a differing block may end the scan early: equal texts,
    // secret letters and case.
    nocase_pair(long_a, long_b, sizeof long_a, v, 5);
}

// The portable form (below 16), the SSE2 form (below 32), the AVX2 kernel
// without (below 256) and with its 128-byte steps (below 512), and the
// AVX-512 steps: none, one (513) and several, each with its last block.
void nocase_run()
{
    size_t k = 0;
    for (size_t len : {0, 3, 15, 16, 31, 32, 33, 100, 255})
        results[k++] = uint32_t(ascii_equal_nocase_avx512(short_a, short_b, len));
    for (size_t len : {256, 300, 511, 512, 513, 600, 1100})
        results[k++] = uint32_t(ascii_equal_nocase_avx512(long_a, long_b, len));
}

// --- the public entries at the AVX-512 tier ----------------------------------------

alignas(64) uint8_t zero_buf[1104];
alignas(4) uint8_t cmp_a[64], cmp_b[64];
uint8_t sel_p[24], sel_q[24], sel_out[24], table[16][8], entry[8];
uint32_t select_mask, swap_mask;
size_t table_index;

void entries_secret(unsigned v)
{
    // Zero, all ones, one set bit, or random.
    secret_fill(zero_buf, sizeof zero_buf, v, 7);
    // Equal, or apart in one secret byte.
    secret_fill(cmp_a, sizeof cmp_a, v, 8);
    memcpy(cmp_b, cmp_a, sizeof cmp_b);
    if (v % 2 == 1)
        cmp_b[(v * 11) % 64] ^= 0x10;
    secret_fill(sel_p, sizeof sel_p, v, 9);
    secret_fill(sel_q, sizeof sel_q, v, 10);
    secret_fill(table, sizeof table, v, 11);
    select_mask = ct_mask_u32(v & 1);
    swap_mask = ct_mask_u32((v >> 1) & 1);
    // Both ends of the table, then places inside it.
    table_index = v == 0 ? 0 : v == 1 ? 15 : (v * 7 + 3) % 16;
}

void entries_run()
{
    size_t k = 0;
    // ct_is_zero: the portable form below 160 bytes, then the first vector,
    // aligned steps of 128 and 32 bytes, and the last vector.
    for (size_t len : {3, 100, 159, 160, 161, 300, 1100})
        results[k++] = uint32_t(ct_is_zero(zero_buf + 1, len));
    results[k++] = ct_diff(cmp_a, cmp_b, 64);
    results[k++] = ct_diff(cmp_a + 1, cmp_b + 1, 30);
    results[k++] = uint32_t(ct_equal(cmp_a, cmp_b, 63));
    results[k++] = uint32_t(ct_equal_aligned(cmp_a + 1, cmp_b + 1, 63));
    results[k++] = uint32_t(ct_equal_counted(cmp_a, 40, cmp_b, 20));
    results[k++] = uint32_t(ct_equal_counted(cmp_a, 40, cmp_b, 40));
    results[k++] = uint32_t(ct_equal_counted_aligned(cmp_a, 43, cmp_b, 43));
    results[k++] = uint32_t(ct_equal_counted_aligned(cmp_a, 43, cmp_b, 13));
    results[k++] = ct_verify_8(cmp_a, cmp_b);
    results[k++] = ct_verify_12(cmp_a, cmp_b);
    results[k++] = ct_verify_16(cmp_a, cmp_b);
    results[k++] = ct_verify_20(cmp_a, cmp_b);
    results[k++] = ct_verify_28(cmp_a, cmp_b);
    results[k++] = ct_verify_32(cmp_a, cmp_b);
    results[k++] = ct_verify_48(cmp_a, cmp_b);
    results[k++] = ct_verify_64(cmp_a, cmp_b);
    ct_select_bytes(sel_out, select_mask, sel_p, sel_q, sizeof sel_out);
    ct_cswap_bytes(swap_mask, sel_p, sel_q, sizeof sel_p);
    ct_table_lookup(entry, table, 16, sizeof table[0], table_index);
    mem_xor(sel_out, sel_p, sel_q, sizeof sel_out);
    mem_xor(zero_buf, zero_buf + 200, zero_buf + 500, 150);
    results[k++] = uint32_t(ascii_equal_nocase(long_a, long_b, 100));
    results[k++] = uint32_t(ascii_equal_nocase(long_a, long_b, 600));
}

void entries_all_secret(unsigned v)
{
    entries_secret(v);
    nocase_secret(v);
}

struct ct_case {
    const char* name;
    std::initializer_list<cpu_feature> needs;
    const char* isa;
    void (*set_secret)(unsigned v);
    void (*run)();
    bool own_slots = false;  // the run's own slots rather than the AVX-512 tier's
};

const ct_case ct_cases[] = {
    {"mem_xor_avx512", {CPU_AVX512F, CPU_AVX512BW}, "AVX512BW", xor_secret, xor_run},
    {"mem_xor_avx2", {CPU_AVX2}, "AVX2", xor_secret, xor_run_avx2},
    {"ascii_equal_nocase_avx512", {CPU_AVX512F, CPU_AVX512BW}, "AVX512BW", nocase_secret, nocase_run},
    {"entries", {CPU_AVX512F, CPU_AVX512BW}, "AVX512BW", entries_all_secret, entries_run},
    // The public entries at the slots this run holds: the host's, or a
    // processor class's under TARN_TEST_AS.
    {"entries_as_resolved", {CPU_SSE2}, nullptr, entries_all_secret, entries_run, true},
};

void expect_case(const ct_case& c)
{
    c.set_secret(0);
    c.run();
    tarn_test::expect_same_trace(c.set_secret, c.run, c.isa, secret_variants);
}

TARN_TEST_EACH_TIER(TraceCt, SameTraceForEverySecret, ct_cases, c)
{
    if (c.own_slots) {
        expect_case(c);
        return;
    }
    // The slots the AVX-512 tier chooses, for the public entries.
    const cpu_info ci = tarn_test::fake_cpu(
        {CPU_SSE2, CPU_SSSE3, CPU_AVX, CPU_AVX2, CPU_AVX512F, CPU_AVX512BW, CPU_AVX512VL});
    const ct_choice choice = ct_choose(ci);
    ASSERT_EQ(choice.ascii_equal_nocase, ascii_equal_nocase_avx512);
    ASSERT_EQ(mem_xor_choose(ci), mem_xor_avx512);
    tarn_test::slot_override nocase(ascii_equal_nocase_slot, choice.ascii_equal_nocase);
    tarn_test::slot_override is_zero(ct_is_zero_slot, choice.ct_is_zero);
    tarn_test::slot_override xor_slot(mem_xor_slot, mem_xor_choose(ci));
    expect_case(c);
}

}  // namespace
