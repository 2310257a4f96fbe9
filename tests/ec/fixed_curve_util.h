// Shared by the fixed-curve tests: each curve's functions behind one record,
// the members to force, word helpers and the Python model
// (tests/gen/fixed_curve_oracle.py).
#pragma once

#include "crypto/ec/p224/p224_internal.h"
#include "crypto/ec/p256/p256_internal.h"
#include "crypto/ec/p384/p384_internal.h"
#include "tests/ec/ec_util.h"
#include "tests/support/cpu.h"
#include "tests/support/oracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace fixed_test {

using mp_test::hex;
using mp_test::limbs;

using dbl_fn = void(mp_limb*, const mp_limb*, const ecp_field_ctx*, mp_limb*) noexcept;
using add_mixed_fn = uint32_t(mp_limb*, const mp_limb*, const mp_limb*, const mp_limb*,
                              const ecp_field_ctx*, mp_limb*, bool) noexcept;
using add_fn = void(mp_limb*, const mp_limb*, const mp_limb*, const ecp_field_ctx*, mp_limb*) noexcept;

// One implementation of a curve's point arithmetic: its ops record next to its doubling, mixed
// addition and full addition, so a test can force the record or call the three functions directly.
// Check runs before either, since members are listed even on machines that cannot execute them.
struct member {
    const char* name;
    const fixed_curve_ops* ops;
    dbl_fn* dbl;
    add_mixed_fn* add_mixed;
    add_fn* add;
    bool runs;  // the machine has what it needs
};

// The initializer in TARN_FIXED_CURVE is positional, so the order of the fields here is part of
// the contract: a new or moved field needs the same change in the macro. The pointers are
// borrowed; table and gxy have to outlive the record.
struct curve {
    const char* name;  // the oracle's name
    uint32_t W;
    const prime_curve_descriptor* desc;
    dispatch_slot<const fixed_curve_ops>* slot;
    std::vector<member> members;
    // Size in words of the scratch buffer that mul_var and to_affine take, as table224() uses it.
    uint32_t (*scratch_words)() noexcept;
    void (*mul_var)(mp_limb*, const mp_limb*, const mp_limb*, const mp_limb*, mp_limb*) noexcept;
    void (*mul_fixed)(mp_limb*, const mp_limb*, mp_limb*) noexcept;
    void (*muladd)(mp_limb*, const mp_limb*, const mp_limb*, const mp_limb*) noexcept;
    bool (*on_curve)(const mp_limb*) noexcept;
    bool (*decompress)(mp_limb*, const mp_limb*, uint32_t) noexcept;
    bool (*to_affine)(mp_limb*, const mp_limb*, mp_limb*) noexcept;
    bool (*check_x)(const mp_limb*, const mp_limb*) noexcept;
    void (*field_one)(mp_limb*, const ecp_field_ctx*) noexcept;
    void (*field_inv)(mp_limb*, const mp_limb*, const ecp_field_ctx*) noexcept;
    const mp_limb* table;  // fixed-base table of G
    uint32_t table_windows;
    uint32_t table_w;             // its window width
    uint32_t field_scratch_plain;
    uint32_t field_scratch_sse2;  // without the alignment words
    const mp_limb* gxy;           // G, plain, 2W words

    // Each of these three calls builds a fresh vector, so take iterators or data() from a named
    // copy, not from two separate calls.
    limbs p() const { return limbs(desc->mont.modulus, desc->mont.modulus + W); }
    limbs n() const { return limbs(desc->order, desc->order + W); }
    limbs g() const { return limbs(gxy, gxy + 2 * W); }
};

// Pastes the curve prefix onto each function name, so a curve needs all three implementations to
// compile. The generic one is marked runnable everywhere, while adx needs both BMI2 and ADX.
#define TARN_FIXED_MEMBERS(c)                                                                   \
    std::vector<member>                                                                         \
    {                                                                                           \
        {"generic", &c##_ops_generic, c##_point_double_generic, c##_point_add_mixed_generic,    \
         c##_point_add_generic, true},                                                          \
            {"sse2", &c##_ops_sse2, c##_point_double_sse2, c##_point_add_mixed_sse2,            \
             c##_point_add_sse2, tarn_test::machine_has(CPU_SSE2)},                             \
            {"adx", &c##_ops_adx, c##_point_double_adx, c##_point_add_mixed_adx, c##_point_add_adx, \
             tarn_test::machine_has(CPU_BMI2) && tarn_test::machine_has(CPU_ADX)},              \
    }

// mul_fixed, muladd and the table are arguments rather than pasted names because P-224's functions
// take the table as a parameter and go through wrappers.
#define TARN_FIXED_CURVE(c, label, mul_fixed, muladd, table, windows, w, plain_scratch,          \
                         sse2_scratch, g)                                                       \
    curve                                                                                       \
    {                                                                                           \
        label, c##_consts::W, &c##_descriptor, &c##_ops_slot, TARN_FIXED_MEMBERS(c),            \
            c##_scratch_words, c##_mul_var, mul_fixed, muladd, c##_point_on_curve,              \
            c##_point_decompress, c##_point_to_affine, c##_point_check_x, c##_field_one,        \
            c##_field_inv, table, windows, w, plain_scratch, sse2_scratch, g                    \
    }

// Affine x then y of a curve point from hex.
inline limbs affine_of(const char* x, const char* y, uint32_t W)
{
    limbs r = ec_test::words_of(x, W), ys = ec_test::words_of(y, W);
    r.insert(r.end(), ys.begin(), ys.end());
    return r;
}

inline const limbs& g224()
{
    // A function-local static, built once on first use, so the data() pointer that curves() stores
    // stays valid.
    static const limbs g = affine_of("b70e0cbd6bb4bf7f321390b94a03c1d356c21122343280d6115c1d21",
                                     "bdec1ae0785da4e6836e37f256df769b41d379acb8db30604806e105", 7);
    return g;
}

// P-224's fixed-base table by its rule, made here from [k]P: entry i of
// window j is (i + 1) 2^(6j) G, affine, Montgomery form.
inline const limbs& table224()
{
    // Built on first use and then shared. It takes 38 * 32 = 1216 scalar multiplications, paid
    // once per process.
    static const limbs t = [] {
        constexpr uint32_t W = 7;
        // With w = 6 this gives g = 230 / 6 = 38 windows of per = 32 entries, covering 228 bits.
        // curves() repeats the 38 and the 6 as literals, so they have to change together.
        const uint32_t w = p224_fixed_window_bits(224), g = (224 + w) / w, per = 1u << (w - 1);
        limbs tab((size_t)g * per * 2 * W), scratch(p224_scratch_words()), out(3 * W), a(2 * W);
        mp_limb field_scratch[128];
        // The generic product and square let the conversion to Montgomery form below run without
        // any CPU extension.
        ecp_field_ctx ctx{&p224_descriptor, p224_field_mul_generic, p224_field_sqr_generic, field_scratch};
        for (uint32_t j = 0; j < g; j++)
            for (uint32_t i = 0; i < per; i++) {
                // (i + 1) 2^(wj) mod n: the top window reaches past 2^224.
                limbs wide(W + 1, 0), k(W);
                const uint32_t bit = w * j;
                // The multiple starts in word bit / 32. For j = 5, i = 31 the bit is 30, and 32 <<
                // 30 leaves 0 in this word; the lost part goes into the next one.
                wide[bit / 32] = (i + 1) << (bit % 32);
                // i + 1 is at most 32 = 2^5, so a shift up to 26 still fits a word (2^31) and 27
                // is the first to spill. In the example above, 32 >> 2 = 8 lands in the next word:
                // 8 * 2^32 = 2^35. The test also avoids a shift by 32 when bit % 32 is 0. The last
                // window has bit 222, spilling into wide[7], which is why wide has W + 1 words.
                // The 26 is tied to w = 6.
                if (bit % 32 > 26)
                    wide[bit / 32 + 1] = (i + 1) >> (32 - bit % 32);
                mp_mod(k.data(), wide.data(), W + 1, p224_consts::N, W);
                p224_mul_var(out.data(), k.data(), g224().data(), nullptr, scratch.data());
                // n is a prime above 32, so no scalar here is 0 mod n and the point is finite.
                // ASSERT_TRUE would not compile in a lambda that returns a value, so a failure is
                // recorded and the loop goes on.
                EXPECT_TRUE(p224_point_to_affine(a.data(), out.data(), scratch.data()));
                // Entries are 2W = 14 words, window after window: j = 1, i = 0 starts at word 32 *
                // 14 = 448.
                mp_limb* e = tab.data() + ((size_t)j * per + i) * 2 * W;
                // A Montgomery product with R^2 divides by R once, turning the plain coordinate a
                // into aR. x and y are converted separately.
                p224_field_mul_generic(e, a.data(), p224_consts::R2, &ctx);
                p224_field_mul_generic(e + W, a.data() + W, p224_consts::R2, &ctx);
            }
        return tab;
    }();
    return t;
}

// P-224's table-taking entries with the table above.
inline void p224_mul_fixed_test(mp_limb* out, const mp_limb* k, mp_limb* scratch) noexcept
{
    // Drops the table parameter so that the signature fits curve::mul_fixed.
    p224_mul_fixed(out, k, table224().data(), scratch);
}
inline void p224_muladd_test(mp_limb* out, const mp_limb* u1, const mp_limb* u2, const mp_limb* q) noexcept
{
    // u1 goes with the table of G and u2 with the point q.
    p224_muladd(out, u1, table224().data(), u2, q);
}

inline const std::vector<curve>& curves()
{
    static const limbs g256 = affine_of("6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296",
                                        "4fefc1b21d531972ac8dae4f2a6a109f27a1283389d6c9a4f24c66cbe6ffe30e", 8);
    static const limbs g384 = affine_of(
        "aa87ca22be8b05378eb1c71ef320ad746e1d3b628ba79b9859f741e082542a385502f25dbf55296c3a545e3872760ab7",
        "3617de4a96262c6f5d9e98bf9292dc29f8f41dbd289a147ce9da3113b5f0b8c00a60b1ce1d7e819d7a431d7c90ea0e5f", 12);
    // Initializing this list calls table224(), so the first use of curves() builds the P-224 table
    // even for a test that needs another curve.
    static const std::vector<curve> all = {
        TARN_FIXED_CURVE(p256, "p256", p256_mul_fixed, p256_muladd, p256_base_table, P256_BASE_WINDOWS, 7,
                         48, 100, g256.data()),
        TARN_FIXED_CURVE(p384, "p384", p384_mul_fixed, p384_muladd, p384_base_table, P384_BASE_WINDOWS, 7,
                         48, 204, g384.data()),
        TARN_FIXED_CURVE(p224, "p224", p224_mul_fixed_test, p224_muladd_test, table224().data(), 38, 6,
                         35, 92, g224().data()),
    };
    return all;
}

// The Python model: one line per case in, one line per case out.
inline std::vector<std::string> model(const std::vector<std::string>& cases)
{
    std::string command = "/usr/bin/python3 ";
    command += TARN_FIXED_ORACLE;
    return tarn_test::run_oracle_lines(command, cases);
}

// Collects cases with what the code gave, then asks the model once.
class batch {
public:
    // The three vectors grow together, so one index names the same case in each of them.
    void add(const std::string& line, const std::string& got, const std::string& label)
    {
        cases_.push_back(line);
        got_.push_back(got);
        labels_.push_back(label);
    }
    void check()
    {
        // A missing interpreter fails the test instead of skipping it. ASSERT returns from check()
        // only, not from the calling test.
        ASSERT_EQ(access("/usr/bin/python3", X_OK), 0) << "/usr/bin/python3 is needed for the model";
        std::vector<std::string> want = model(cases_);
        // Has to come before the loop, which indexes got_ and labels_ by the model's line count.
        // Nothing is cleared afterwards, so a second check() would send the earlier cases again.
        ASSERT_EQ(want.size(), cases_.size()) << "model failed";
        for (size_t i = 0; i < want.size(); i++)
            EXPECT_EQ(got_[i], want[i]) << labels_[i] << ": " << cases_[i].substr(0, 200);
    }

private:
    std::vector<std::string> cases_, got_, labels_;
};

// "x y" of an affine point, "-" for infinity, in the model's form.
inline std::string point_text(bool finite, const mp_limb* xy, uint32_t W)
{
    // For infinity xy is not read. The batch compares whole strings, so the single space and the
    // dash have to match the model's output exactly.
    return finite ? hex(xy, W) + " " + hex(xy + W, W) : "-";
}

}  // namespace fixed_test
