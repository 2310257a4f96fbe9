// The constant-time helpers under valgrind: every input byte is marked
// secret, so a branch or an index on it is reported. Results are made public
// only after the call. Tiers valgrind runs: generic and AVX2. Each result
// is checked against its known answer.
#include "crypto/runtime/bits.h"
#include "crypto/runtime/ct.h"
#include "crypto/runtime/internal.h"
#include "tests/support/ct.h"
#include "tests/support/cpu.h"

#include <cstdio>
#include <cstring>

namespace {

// Counted by expect and turned into the exit status by main, so one failed check does not stop the
// rest.
int failures = 0;

void expect(bool ok, const char* what)
{
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        failures++;
    }
}

// Takes a copy and makes only that public. The caller's variable stays secret and can still be
// passed on as a secret mask, while the returned copy may be branched on.
template <class T>
T reveal(T v)
{
    tarn_test::ct_public(&v, sizeof v);
    return v;
}

// Case-insensitive equality and the zero tests are constant time below 256
// bytes (ct_is_zero at every length); the lengths cover each path.
void zero_and_nocase(ct_is_zero_fn* is_zero, ascii_equal_nocase_fn* nocase)
{
    // Static and shared by all calls, so each length must put back what it changes. The texts stop
    // at 255 bytes, the longest length with a constant-time promise for the case-insensitive
    // compare.
    static uint8_t zeros[1100], text_a[255], text_b[255];
    for (size_t i = 0; i < sizeof text_a; i++) {
        // Besides letters, the pattern holds the neighbours of both letter ranges, where a wrong
        // bound in the case folding would show, and a byte above 0x7F.
        text_a[i] = uint8_t("aZ[{@`09\xC1"[i % 9]);
        // Flips the case of letters only: 'a' becomes 'A', but '[' | 0x20 is '{', past 'z', so '['
        // stays as it is.
        text_b[i] = uint8_t(text_a[i] ^ ((text_a[i] | 0x20) >= 'a' && (text_a[i] | 0x20) <= 'z' ? 0x20 : 0));
    }
    for (size_t len : {0, 1, 3, 4, 5, 15, 16, 17, 31, 32, 33, 127, 128, 159, 160, 161, 255, 1000, 1100}) {
        tarn_test::ct_secret(zeros, len);
        expect(reveal(is_zero(zeros, len)) == 1, "ct_is_zero of zeros");
        tarn_test::ct_public(zeros, len);
        // Length 0 has no last byte, and len - 1 would wrap around.
        if (len > 0) {
            // One set bit in the last byte.
            zeros[len - 1] = 0x80;
            // Marked after the store, because writing a constant makes that byte public again.
            tarn_test::ct_secret(zeros, len);
            expect(reveal(is_zero(zeros, len)) == 0, "ct_is_zero of a set last byte");
            zeros[len - 1] = 0;
            tarn_test::ct_public(zeros, len);
        }
        if (len <= 255) {
            tarn_test::ct_secret(text_a, len);
            tarn_test::ct_secret(text_b, len);
            expect(reveal(nocase(text_a, text_b, len)) == 1, "ascii_equal_nocase");
            tarn_test::ct_public(text_a, len);
            tarn_test::ct_public(text_b, len);
            if (len > 0) {
                // The last characters differ by more than case.
                text_b[len - 1] ^= 1;
                tarn_test::ct_secret(text_b, len);
                expect(reveal(nocase(text_a, text_b, len)) == 0,
                       "ascii_equal_nocase, last differs");
                tarn_test::ct_public(text_b, len);
                // A second XOR restores the byte, so the next length starts from matching texts.
                text_b[len - 1] ^= 1;
            }
        }
    }
}

void comparisons()
{
    alignas(4) uint8_t a[64], b[64];
    for (int i = 0; i < 64; i++)
        a[i] = b[i] = uint8_t(i * 3);
    // The two arrays differ only in bit 0 of the last byte, so each check below depends on whether
    // its range reaches index 63.
    b[63] ^= 1;
    tarn_test::ct_secret(a, sizeof a);
    tarn_test::ct_secret(b, sizeof b);
    expect(reveal(ct_diff(a, b, 64)) == 1, "ct_diff");
    // Covers indexes 1 to 30, short of the difference.
    expect(reveal(ct_diff(a + 1, b + 1, 30)) == 0, "ct_diff unaligned");
    // Stops at index 62, one byte before the difference, while the next call starts one byte later
    // and includes it.
    expect(reveal(ct_equal(a, b, 63)) == 1, "ct_equal");
    expect(reveal(ct_equal_aligned(a + 1, b + 1, 63)) == 0, "ct_equal_aligned");
    // Unequal counts must fail even though the first 20 bytes agree.
    expect(reveal(ct_equal_counted(a, 40, b, 20)) == 0, "ct_equal_counted");
    expect(reveal(ct_equal_counted(a, 40, b, 40)) == 1, "ct_equal_counted equal");
    expect(reveal(ct_equal_counted_aligned(a, 43, b, 43)) == 1, "ct_equal_counted_aligned");
    // The ct_verify functions return 0 for a match, the reverse of ct_equal. Only the 64-byte one
    // reaches the difference, and it returns all ones.
    expect(reveal(ct_verify_8(a, b)) == 0, "ct_verify_8");
    expect(reveal(ct_verify_12(a, b)) == 0, "ct_verify_12");
    expect(reveal(ct_verify_16(a, b)) == 0, "ct_verify_16");
    expect(reveal(ct_verify_20(a, b)) == 0, "ct_verify_20");
    expect(reveal(ct_verify_28(a, b)) == 0, "ct_verify_28");
    expect(reveal(ct_verify_32(a, b)) == 0, "ct_verify_32");
    expect(reveal(ct_verify_48(a, b)) == 0, "ct_verify_48");
    expect(reveal(ct_verify_64(a, b)) == 0xFFFFFFFFu, "ct_verify_64");
}

void masks_and_lookup()
{
    uint32_t x = 5, y = 9;
    uint64_t u = 7, w = 7;
    tarn_test::ct_secret(&x, sizeof x);
    tarn_test::ct_secret(&y, sizeof y);
    tarn_test::ct_secret(&u, sizeof u);
    tarn_test::ct_secret(&w, sizeof w);
    // 5 < 9 sets every bit of lt, and 5 == 9 leaves eq zero. Both stay secret and steer the
    // selects and swaps below.
    uint32_t lt = ct_mask_lt_u32(x, y);
    uint32_t eq = ct_mask_eq_u32(x, y);
    uint64_t eq64 = ct_mask_eq_u64(u, w);
    uint32_t sel = ct_select_u32(lt, x, y);
    uint32_t a = x, b = y;
    ct_cswap_u32(lt, &a, &b);
    // Each && is a branch, so every operand is revealed before it is tested.
    expect(reveal(lt) == 0xFFFFFFFFu && reveal(eq) == 0 && reveal(eq64) == ~uint64_t(0), "masks");
    expect(reveal(sel) == 5 && reveal(a) == 9 && reveal(b) == 5, "select and swap");
    expect(reveal(ct_mask_lt_u64(u, w)) == 0 && reveal(ct_mask_nonzero_u32(x)) == 0xFFFFFFFFu, "masks 64");

    uint8_t p[24], q[24], out[24];
    for (int i = 0; i < 24; i++) {
        p[i] = uint8_t(i);
        q[i] = uint8_t(100 + i);
    }
    // The full mask takes p, so out[3] is 3 and not 103; the zero mask in the swap must then leave
    // p alone.
    ct_select_bytes(out, lt, p, q, sizeof out);
    ct_cswap_bytes(eq, p, q, sizeof p);
    expect(reveal(out[3]) == 3 && reveal(p[3]) == 3, "select and swap bytes");

    uint8_t table[16][8];
    for (int i = 0; i < 16; i++)
        memset(table[i], i, 8);
    size_t index = 11;
    // Index and table are both secret, so the lookup may not use the index as an address. Row i is
    // filled with i, which makes the expected entry 11.
    tarn_test::ct_secret(&index, sizeof index);
    tarn_test::ct_secret(table, sizeof table);
    uint8_t entry[8];
    ct_table_lookup(entry, table, 16, 8, index);
    expect(reveal(entry[7]) == 11, "ct_table_lookup");

    // mem_xor is used on keys and keystream.
    uint8_t k[100], m[100], c[100];
    memset(k, 0x5C, sizeof k);
    memset(m, 0x36, sizeof m);
    tarn_test::ct_secret(k, sizeof k);
    tarn_test::ct_secret(m, sizeof m);
    // want follows each call the processor ran, byte by byte.
    uint8_t want[100];
    // Mirrors one mem_xor call on the expected bytes: 0x5C becomes 0x6A, and a second pass brings
    // back 0x5C.
    auto xor_want = [&](size_t from, size_t n) {
        for (size_t i = from; i < from + n; i++)
            want[i] ^= 0x36;
    };
    memset(want, 0x5C, sizeof want);
    mem_xor(c, k, m, sizeof c);
    xor_want(0, 100);
    // From here on the output is also the first input, so the in-place form is covered as well.
    mem_xor_generic(c, c, m, 20);
    xor_want(0, 20);
    if (tarn_test::machine_has(CPU_AVX2)) {
        mem_xor_avx2(c + 20, c + 20, m, 80);
        xor_want(20, 80);
    }
    // Runs on either path: bytes 20 to 26 end as 0x6A if the AVX2 call ran and as 0x5C if it did
    // not, which want tracks.
    mem_xor_sse2(c + 20, c + 20, m, 7);
    xor_want(20, 7);
    bool same = true;
    for (size_t i = 0; i < sizeof c; i++)
        same &= reveal(c[i]) == want[i];
    expect(same, "mem_xor");
}

}  // namespace

int main()
{
    zero_and_nocase(ct_is_zero_generic, ascii_equal_nocase_generic);
    zero_and_nocase(ct_is_zero_generic, ascii_equal_nocase_sse2);
    // Calling these directly bypasses the slots, so the processor must be checked first or the
    // AVX2 instructions would fault.
    if (tarn_test::machine_has(CPU_AVX2)) {
        zero_and_nocase(ct_is_zero_avx2, ascii_equal_nocase_avx2);
        zero_and_nocase(ct_is_zero_avx2, ascii_equal_nocase_slow256_avx2);
    }
    // The public entries at the tier the slots pick under valgrind.
    zero_and_nocase(ct_is_zero, ascii_equal_nocase);
    comparisons();
    masks_and_lookup();
    std::printf("%s\n", failures ? "ct_runtime: FAILED" : "ct_runtime: ok");
    return failures ? 1 : 0;
}
