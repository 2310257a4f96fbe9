// The field kernels of both tiers and the 64-bit ones against the generic
// pair on arbitrary operands and moduli: the first byte picks the word count,
// the rest fills p (made odd), a and b. A first byte with its top bit set instead feeds
// arbitrary x and parity to point decompression on P-256 or on P-521 held in
// 18 words (the generic field size); every point returned must be on the curve.
#include "crypto/ec/prime/ecp.h"
#include "crypto/ec/prime/internal.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Word counts under test. The selector is reduced modulo 9, the number of entries, so the two must
// change together.
const uint32_t kSizes[] = {4, 5, 6, 7, 8, 10, 12, 16, 17};

// Copies up to n words and advances data and size, so successive calls read successive operands.
// When the input runs out, the remaining bytes stay zero.
void take(mp_limb* w, uint32_t n, const uint8_t*& data, size_t& size)
{
    memset(w, 0, n * sizeof(mp_limb));
    size_t k = n * sizeof(mp_limb) < size ? n * sizeof(mp_limb) : size;
    memcpy(w, data, k);
    data += k;
    size -= k;
}

// Reads from the last digit, eight digits to a word, least significant word first: "1fc" sets w[0]
// to 0x1fc. Digits must be lower case and fit in n words.
void from_hex(mp_limb* w, uint32_t n, const char* hex)
{
    memset(w, 0, n * sizeof(mp_limb));
    size_t len = strlen(hex);
    for (size_t i = 0; i < len; i++) {
        char c = hex[len - 1 - i];
        uint32_t v = (uint32_t)(c <= '9' ? c - '0' : c - 'a' + 10);
        w[i / 8] |= v << (4 * (i % 8));
    }
}

// Keeps the curve description together with the arrays it was set up from, so they share one
// lifetime.
struct fuzz_curve {
    uint32_t n;
    mp_limb p[ECP_MAX_WORDS], a[ECP_MAX_WORDS], b[ECP_MAX_WORDS], order[ECP_MAX_WORDS];
    mp_limb buffer[3 * ECP_MAX_WORDS];
    prime_curve_descriptor curve;
    fuzz_curve(uint32_t words, const char* ph, const char* ah, const char* bh, const char* nh) : n(words)
    {
        from_hex(p, n, ph);
        from_hex(a, n, ah);
        from_hex(b, n, bh);
        from_hex(order, n, nh);
        if (!ecp_curve_setup(&curve, p, a, b, n, order, n, buffer))
            abort();
    }
};

// Bit 6 of the first byte picks the curve and the low six bits are the parity argument: 0xC1 means
// P-521 with parity 1.
int decompress(const uint8_t* data, size_t size)
{
    static const fuzz_curve p256(
        8, "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff",
        "ffffffff00000001000000000000000000000000fffffffffffffffffffffffc",
        "5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b",
        "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
    static const fuzz_curve p521(
        18, "1ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
        "1fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffc",
        "51953eb9618e1c9a1f929a21a0b68540eea2da725b99b315f3b8b489918ef109e156193951ec7e937b1652c0bd3bb1bf073573df883d2c34f1ef451fd46b503f00",
        "1fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffa51868783bf2f966b7fcc0148f709a5d03bb5c9b8899c47aebb6fb71e91386409");
    const fuzz_curve& c = (data[0] & 0x40) ? p521 : p256;
    const uint8_t parity = data[0] & 0x3F;
    data++;
    size--;
    mp_limb x[ECP_MAX_WORDS], out[2 * ECP_MAX_WORDS];
    take(x, c.n, data, size);
    // The fill pattern shows whether a refused decompression wrote to the output; it must leave
    // all 2 * n words alone.
    memset(out, 0xA5, sizeof out);
    if (!ecp_point_decompress(out, x, parity, &c.curve)) {
        for (uint32_t i = 0; i < 2 * c.n; i++)
            if (out[i] != 0xA5A5A5A5u)
                abort();
        return 0;
    }
    // x must come back unchanged, and y, stored from word n on, must have the requested low bit.
    // Parity can be as large as 63, so only its bit 0 is compared.
    if (memcmp(out, x, c.n * sizeof(mp_limb)) != 0 || (out[c.n] & 1) != (parity & 1u) ||
        !ecp_point_on_curve(out, &c.curve))
        abort();
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] & 0x80)
        return decompress(data, size);
    // The top bit is clear here, so the byte is 0 to 127; 13 gives index 4, which is 8 words.
    const uint32_t n = kSizes[data[0] % 9];
    data++;
    size--;
    mp_limb p[ECP_MAX_WORDS], r2[ECP_MAX_WORDS], a[ECP_MAX_WORDS], b[ECP_MAX_WORDS];
    take(p, n, data, size);
    take(a, n, data, size);
    take(b, n, data, size);
    // Montgomery reduction needs an odd modulus. The next line sets the top bit, so p fills all n
    // words. a and b are not reduced and may exceed p.
    p[0] |= 1;
    p[n - 1] |= 1u << 31;
    prime_curve_descriptor curve{};
    if (!mp_mont_init_vartime(&curve.mont, p, r2, n))
        abort();
    mp_limb s[ECP_FIELD_SCRATCH_MAX];
    mp_limb want[ECP_MAX_WORDS], got[ECP_MAX_WORDS];
    ecp_field_ctx ctx{&curve, nullptr, nullptr, s};
    fp_mul_generic(want, a, b, &ctx);
    // The tables are indexed by the word count itself, not by its position in kSizes.
    for (const fp_size_row* table : {fp_size_table_plain, fp_size_table_sse2, fp_size_table_sse2_kernels}) {
        table[n].mul(got, a, b, &ctx);
        // Limbs are compared exactly, so a result merely congruent modulo p would fail.
        if (memcmp(got, want, n * sizeof(mp_limb)) != 0)
            abort();
        // Squaring is checked against the generic product of a with itself. This overwrites want,
        // so a * b is computed again before the next table.
        fp_mul_generic(want, a, a, &ctx);
        table[n].sqr(got, a, &ctx);
        if (memcmp(got, want, n * sizeof(mp_limb)) != 0)
            abort();
        fp_mul_generic(want, a, b, &ctx);
    }
    return 0;
}
