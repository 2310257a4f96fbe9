/*
 * Describes the fixed prime curves as uniform records and lets a test run one curve on one chosen
 * set of operations. The row macros fill a curve record by position, and entries that need a
 * fixed-base table are wrapped so the caller never passes one. curves() owns the records,
 * curve_members() flattens them into pointer pairs, and members_where() filters those pairs. A
 * record's functions are the same for all of its members, which differ only in ops, needed CPU
 * features and tuning. So forced has to install a member in the curve's slot before the functions
 * are called.
 */
#include "tests/ec/fixed/curve_rows.h"

#include "crypto/ec/brainpool/internal.h"
#include "crypto/ec/prime/ecp.h"
#include "crypto/ec/p224/p224_internal.h"
#include "crypto/ec/p256/p256_internal.h"
#include "crypto/ec/p384/p384_internal.h"
#include "crypto/ec/p521/internal.h"
#include "crypto/ec/secp256k1/internal.h"
#include "crypto/ec/sm2/internal.h"
#include "tests/support/cpu.h"

namespace fixed_suite {
namespace {

// Little-endian words of big-endian hex.
words words_of(const char* hex, uint32_t n)
{
    // The vector starts zeroed because digits are ORed in, so a short string leaves the high words
    // zero. The string may hold at most 8 * n digits, since r[bit / 32] is not bounds-checked; 56
    // digits fill the seven words of P-224 exactly.
    words r(n, 0);
    uint32_t bit = 0;
    // Walks from the last digit to the first. The test compares before it decrements, so the body
    // sees the digit just below the old position, and an empty string runs no rounds. For "1f", f
    // lands at bit 0 and 1 at bit 4, giving 0x1f.
    for (const char* c = hex + std::char_traits<char>::length(hex); c-- != hex; bit += 4) {
        // OR with 0x20 folds upper case to lower: 'F' is 0x46, becomes 0x66 ('f'), and yields 15.
        // Characters are not validated, so only hex digits may be passed.
        const uint32_t v = (uint32_t)(*c <= '9' ? *c - '0' : (*c | 0x20) - 'a' + 10);
        r[bit / 32] |= v << (bit % 32);
    }
    return r;
}

// The engine-built tables of P-224 and SM2 (their G from SEC 2 and GB/T 32918).
template <const prime_curve_descriptor* D>
struct engine_table {
    static const char* gx;
    static const char* gy;
    // Built on the first call and kept until exit, so the data() pointer that the row lambdas take
    // from it stays valid between calls. The static's initialisation also keeps two threads from
    // building it twice.
    static const words& get()
    {
        static const words t = [] {
            words g = words_of(gx, D->mont.words), gy_w = words_of(gy, D->mont.words);
            // The builder receives the base point as one run, x then y. For P-224 that is 14 words
            // with y starting at index 7.
            g.insert(g.end(), gy_w.begin(), gy_w.end());
            words tab(ecp_fixed_table_words(D)), scratch(ecp_fixed_table_scratch_words(D));
            ecp_fixed_table_build(tab.data(), g.data(), D, scratch.data());
            return tab;
        }();
        return t;
    }
    static uint32_t scratch_words() noexcept { return ecp_fixed_table_scratch_words(D); }
    // Does the whole build anew on each call and drops the result, leaving the table cached by
    // get() untouched. The caller supplies scratch of scratch_words() words; the other buffers are
    // allocated here.
    static void build(mp_limb* scratch) noexcept
    {
        words g = words_of(gx, D->mont.words), gy_w = words_of(gy, D->mont.words);
        g.insert(g.end(), gy_w.begin(), gy_w.end());
        words tab(ecp_fixed_table_words(D));
        ecp_fixed_table_build(tab.data(), g.data(), D, scratch);
    }
};
// The template only declares gx and gy, so each descriptor used with engine_table needs both
// specialisations or the program won't link.
template <>
const char* engine_table<&p224_descriptor>::gx = "b70e0cbd6bb4bf7f321390b94a03c1d356c21122343280d6115c1d21";
template <>
const char* engine_table<&p224_descriptor>::gy = "bd376388b5f723fb4c22dfe6cd4375a05a07476444d5819985007e34";
template <>
const char* engine_table<&sm2_curve>::gx = "32c4ae2c1f1981195f9904466a39c9948fe30bbff2660be1715a4589334c74c7";
template <>
const char* engine_table<&sm2_curve>::gy = "bc3736a2f4f6779c59bdcee36b692153d0a9877cc62a474002df32e52139f0a0";
using p224_table = engine_table<&p224_descriptor>;
using sm2_table = engine_table<&sm2_curve>;

// P-224, P-256 and P-384 decompress into y alone.
template <bool (*F)(mp_limb*, const mp_limb*, uint32_t) noexcept, uint32_t W>
bool decompress_y(mp_limb* xy, const mp_limb* x, uint32_t parity) noexcept
{
    // y goes to a local first, so a failed decompression returns false with xy untouched. Only on
    // success are both halves written, y at offset W.
    mp_limb y[W];
    if (!F(y, x, parity))
        return false;
    std::copy(x, x + W, xy);
    std::copy(y, y + W, xy + W);
    return true;
}

// Brainpool: the size's table, built once.
template <uint32_t (*Words)() noexcept, uint32_t (*Scratch)() noexcept, void (*Build)(mp_limb*, mp_limb*) noexcept>
const mp_limb* bp_table()
{
    // There is one static per set of template arguments. The brainpool rows pass functions named
    // by size alone, so the r1 and t1 curves of a size share a single table. The scratch is freed
    // once the build ends.
    static const words t = [] {
        words tab(Words()), scratch(Scratch());
        Build(tab.data(), scratch.data());
        return tab;
    }();
    return t.data();
}

// Feature lists for member::needs; each listed feature must be present. An empty list therefore
// runs on any machine, while kAdx asks for BMI2 and ADX together.
const std::vector<cpu_feature> kPlain = {};
const std::vector<cpu_feature> kSse2 = {CPU_SSE2};
const std::vector<cpu_feature> kAdx = {CPU_BMI2, CPU_ADX};

// The initialisers follow the field order of curve, so a field added or moved there must be
// matched in each row macro. The two zeros are fixed_bits and var_bits, and nullptr is the absent
// tuning flag. The lambdas give each entry the exact pointer type of its field.
#define TARN_FIXED_ROW(c, label, oname, cavp, wp, W, table_scratch, table_build, mul_fixed, muladd)              \
    curve                                                                                             \
    {                                                                                                 \
        label, oname, cavp, wp, W, 0, 0, &c##_descriptor, &c##_ops_slot, nullptr,                               \
            {{"generic", &c##_ops_generic, kPlain, 0},                                                \
             {"sse2", &c##_ops_sse2, kSse2, 0},                                                       \
             {"adx", &c##_ops_adx, kAdx, 0}},                                                         \
            c##_scratch_words, c##_mul_var, mul_fixed, muladd,                                        \
            [](mp_limb* o, const mp_limb* pt, mp_limb* s) noexcept { return c##_point_to_affine(o, pt, s); }, \
            false,                                                                                    \
            [](const mp_limb* pt, const mp_limb* r) noexcept { return c##_point_check_x(pt, r); },   \
            [](const mp_limb* xy) noexcept { return c##_point_on_curve(xy); },                       \
            decompress_y<c##_point_decompress, W>, table_scratch, table_build                         \
    }

// Differs from the row above in taking the descriptor, scalar widths, infinity behaviour and extra
// members as arguments. The != 0 tests turn the curve's results into bool. `fast` may expand to
// several members: TARN_P521_WIDE is one argument when the call is split and gains its comma only
// on substitution, whereas a member{...} written in place needs parentheses, as braces don't
// shield commas from the preprocessor.
#define TARN_OWN_ROW(c, desc, label, oname, cavp, wp, W, fbits, vbits, fast, zeroes, table_scratch, table_build, mul_fixed,   \
                     muladd)                                                                          \
    curve                                                                                             \
    {                                                                                                 \
        label, oname, cavp, wp, W, fbits, vbits, &desc, &c##_ops_slot, nullptr,                                         \
            {{"generic", &c##_ops_generic, kPlain, 0},                                                \
             {"sse2", &c##_ops_sse2, kSse2, 0},                                                       \
             fast},                                                                                   \
            c##_scratch_words, c##_mul_var, mul_fixed, muladd,                                        \
            [](mp_limb* o, const mp_limb* pt, mp_limb* s) noexcept { return c##_point_to_affine(o, pt, s) != 0; }, \
            zeroes,                                                                                   \
            [](const mp_limb* pt, const mp_limb* r) noexcept { return c##_point_check_x(pt, r) != 0; }, \
            [](const mp_limb* xy) noexcept { return c##_point_on_curve(xy) != 0; },                  \
            [](mp_limb* xy, const mp_limb* x, uint32_t parity) noexcept {                             \
                return c##_point_decompress(xy, x, parity);                                           \
            },                                                                                        \
            table_scratch, table_build                                                                \
    }

// P-521 has two 64-bit members: the x64 repacking one and the 58-bit limbs.
#define TARN_P521_WIDE member{"x64", &p521_ops_x64, kPlain, 0}, member{"limb58", &p521_ops_limb58, kPlain, 0}

// "sse2" and "sse2_scan" share one ops table and differ only in the tuning value, 0 or 1. Slot and
// tuning flag belong to the size, so forcing a member on r1 changes t1 of that size too. The
// scalar and muladd lambdas fetch the table when called, not when the row is made; table_build
// skips that cache and builds a throwaway table each time.
#define TARN_BP_ROW(B, C)                                                                             \
    curve                                                                                             \
    {                                                                                                 \
        "brainpool" #B #C, "brainpoolP" #B #C, nullptr, nullptr, brainpool##B##_consts::W, 0, 32 * brainpool##B##_consts::W, \
            &brainpool##B##_##C##_descriptor, &brainpool##B##_ops_slot, &brainpool##B##_cpu_tuning,   \
            {{"generic", &brainpool##B##_ops_generic, kPlain, 0},                                     \
             {"sse2", &brainpool##B##_ops_sse2, kSse2, 0},                                            \
             {"sse2_scan", &brainpool##B##_ops_sse2, kSse2, 1},                                       \
             {"adx", &brainpool##B##_ops_adx, kAdx, 0}},                                              \
            brainpool##B##_scratch_words, brainpool##B##_##C##_mul_var,                               \
            [](mp_limb* o, const mp_limb* k, mp_limb* s) noexcept {                                   \
                brainpool##B##_##C##_mul_fixed(o, k, bp_table<brainpool##B##_fixed_table_words,         \
                                                              brainpool##B##_fixed_table_scratch_words, \
                                                              brainpool##B##_fixed_table_build>(),     \
                                               s);                                                    \
            },                                                                                        \
            [](mp_limb* o, const mp_limb* u1, const mp_limb* u2, const mp_limb* q) noexcept {         \
                brainpool##B##_##C##_muladd(o, u1, bp_table<brainpool##B##_fixed_table_words,           \
                                                            brainpool##B##_fixed_table_scratch_words,   \
                                                            brainpool##B##_fixed_table_build>(),       \
                                            u2, q);                                                   \
            },                                                                                        \
            brainpool##B##_point_to_affine, false, brainpool##B##_point_check_x,                             \
            brainpool##B##_##C##_point_on_curve, brainpool##B##_##C##_point_decompress,               \
            brainpool##B##_fixed_table_scratch_words, [](mp_limb* s) noexcept {                       \
                words tab(brainpool##B##_fixed_table_words());                                        \
                brainpool##B##_fixed_table_build(tab.data(), s);                                      \
            }                                                                                         \
    }

}  // namespace

const std::vector<curve>& curves()
{
    // Initialised once and const afterwards, so pointers to its curves and their members stay
    // valid. curve_member and forced rely on that.
    static const std::vector<curve> all = {
        TARN_FIXED_ROW(p224, "P224", "secp224r1", "[P-224]", "secp224r1", 7, p224_table::scratch_words,
                       p224_table::build,
                       ([](mp_limb* o, const mp_limb* k, mp_limb* s) noexcept {
                           // get() runs inside the call, so the table is built at the first
                           // multiplication and not while the rows are being set up.
                           p224_mul_fixed(o, k, p224_table::get().data(), s);
                       }),
                       ([](mp_limb* o, const mp_limb* u1, const mp_limb* u2, const mp_limb* q) noexcept {
                           p224_muladd(o, u1, p224_table::get().data(), u2, q);
                       })),
        TARN_FIXED_ROW(p256, "P256", "prime256v1", "[P-256]", "secp256r1", 8, nullptr, nullptr, p256_mul_fixed,
                       p256_muladd),
        TARN_FIXED_ROW(p384, "P384", "secp384r1", "[P-384]", "secp384r1", 12, nullptr, nullptr, p384_mul_fixed,
                       p384_muladd),
        TARN_OWN_ROW(p521, p521_curve, "P521", "secp521r1", "[P-521]", "secp521r1", P521_WORDS, 524, 524,
                     TARN_P521_WIDE, true, nullptr, nullptr, p521_mul_fixed,
                     p521_muladd),
        TARN_OWN_ROW(sm2, sm2_curve, "SM2", "SM2", nullptr, nullptr, SM2_WORDS, 0, 256,
                     (member{"adx", &sm2_ops_adx, kAdx, 0}), false, sm2_table::scratch_words, sm2_table::build,
                     ([](mp_limb* o, const mp_limb* k, mp_limb* s) noexcept {
                         sm2_mul_fixed(o, k, sm2_table::get().data(), s);
                     }),
                     ([](mp_limb* o, const mp_limb* u1, const mp_limb* u2, const mp_limb* q) noexcept {
                         // The engine entry takes the table between u1 and u2, unlike the record's
                         // muladd, which has no table argument. It is the same cached table that
                         // mul_fixed uses.
                         sm2_muladd(o, u1, sm2_table::get().data(), u2, q);
                     })),
        TARN_OWN_ROW(secp256k1, secp256k1_curve, "secp256k1", "secp256k1", nullptr, nullptr, SECP256K1_WORDS, 0,
                     256,
                     (member{"x64", &secp256k1_ops_x64, kPlain, 0}), true, nullptr, nullptr,
                     secp256k1_mul_fixed, secp256k1_muladd),
        TARN_BP_ROW(256, r1),
        TARN_BP_ROW(256, t1),
        TARN_BP_ROW(384, r1),
        TARN_BP_ROW(384, t1),
        TARN_BP_ROW(512, r1),
        TARN_BP_ROW(512, t1),
    };
    return all;
}

std::string curve_member::name() const
{
    // Gives names such as P256_adx or brainpool256r1_sse2_scan. GoogleTest needs parameter names
    // to be unique, so member names must not repeat within a curve, nor curve names in the list.
    std::string s = c->name;
    s += "_";
    s += m->name;
    return s;
}

// True when the machine has each needed feature, so an empty list gives true. The constructor of
// forced doesn't consult this; the caller has to ask first.
bool curve_member::runnable() const
{
    for (cpu_feature f : m->needs)
        if (!tarn_test::machine_has(f))
            return false;
    return true;
}

const std::vector<curve_member>& curve_members()
{
    static const std::vector<curve_member> all = [] {
        std::vector<curve_member> v;
        // Both loops bind by reference because the addresses are stored; a copy here would leave
        // pointers to a dead loop variable. The rows yield 43 pairs: 9 from P-224, P-256 and
        // P-384, 4 from P-521, 3 each from SM2 and secp256k1, and 24 from brainpool.
        for (const curve& c : curves())
            for (const member& m : c.members)
                v.push_back({&c, &m});
        return v;
    }();
    return all;
}

std::vector<curve_member> members_where(bool (*keep)(const curve&))
{
    std::vector<curve_member> v;
    // The test looks at the curve alone, so a curve's members are kept or dropped together, in
    // their original order. If nothing matches, the result is empty.
    for (const curve_member& cm : curve_members())
        if (keep(*cm.c))
            v.push_back(cm);
    return v;
}

// Reads the current ops and tuning before the body overwrites them. For a curve without a tuning
// flag the saved value is a 0 that is never stored back.
forced::forced(const curve_member& cm)
    : c_(cm.c), saved_ops_(cm.c->slot->get()), saved_tuning_(cm.c->tuning ? cm.c->tuning->load() : 0)
{
    c_->slot->set(cm.m->ops);
    // Stored even when it is 0, so that "sse2" does not run with the 1 left by an enclosing
    // "sse2_scan".
    if (c_->tuning)
        c_->tuning->store(cm.m->tuning);
}

// Puts back what the constructor found, not a default, so nested scopes unwind to the outer
// member. Scopes on the same slot must end in reverse order of their start, or an earlier choice
// is left installed.
forced::~forced()
{
    c_->slot->set(saved_ops_);
    if (c_->tuning)
        c_->tuning->store(saved_tuning_);
}

}  // namespace fixed_suite

#undef TARN_FIXED_ROW
#undef TARN_OWN_ROW
#undef TARN_P521_WIDE
#undef TARN_BP_ROW
