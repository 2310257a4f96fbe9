// Shared by the brainpool tests: each size's functions behind one record,
// its members, the base-point table (built once) and word helpers. Expected
// values come from tests/gen/brainpool_oracle.py.
#pragma once

#include "crypto/ec/brainpool/internal.h"
#include "tests/mp/mp_util.h"
#include "tests/support/cpu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bp_test {

using mp_test::hex;
using mp_test::limbs;

using mul_fn = void(mp_limb*, const mp_limb*, const mp_limb*, const ecp_field_ctx*) noexcept;
using sqr_fn = void(mp_limb*, const mp_limb*, const ecp_field_ctx*) noexcept;
using dbl_fn = void(mp_limb*, const mp_limb*, const ecp_field_ctx*, mp_limb*) noexcept;
using add_mixed_fn = uint32_t(mp_limb*, const mp_limb*, const mp_limb*, const mp_limb*,
                              const ecp_field_ctx*, mp_limb*, bool) noexcept;
using add_fn = void(mp_limb*, const mp_limb*, const mp_limb*, const ecp_field_ctx*, mp_limb*) noexcept;
using mul_var_fn = void(mp_limb*, const mp_limb*, const mp_limb*, const mp_limb*, mp_limb*) noexcept;
using mul_fixed_fn = void(mp_limb*, const mp_limb*, const mp_limb*, mp_limb*) noexcept;
using muladd_fn = void(mp_limb*, const mp_limb*, const mp_limb*, const mp_limb*, const mp_limb*) noexcept;

// One back-end of a size: its operations table together with the point formulas, so that a test
// can call a formula directly or install the whole table through force.
struct member {
    const char* name;
    const fixed_curve_ops* ops;
    dbl_fn* dbl;
    add_mixed_fn* add_mixed;
    add_fn* add;
    // The entries exist on every machine, but their instructions may not. A test has to look at
    // this before it calls or installs the member.
    bool runs;
};

// The r1 and t1 curves of a size share the field, the order and the back-ends in size; what
// differs between them is gathered here.
struct curve_entries {
    const char* name;  // the oracle's curve name
    const prime_curve_descriptor* desc;
    mul_var_fn* mul_var;
    mul_fixed_fn* mul_fixed;
    muladd_fn* muladd;
    const mp_limb* g;  // generator, plain affine
};

// TARN_BP_SIZE fills this by position, so the order of the fields is part of its contract. Several
// neighbours have the same type, and swapping two of those would still compile.
struct size {
    uint32_t bits, W;
    std::vector<member> members;
    curve_entries r1, t1;
    dispatch_slot<const fixed_curve_ops>* slot;
    std::atomic<uint8_t>* tuning;
    mul_fn* mul_generic;
    sqr_fn* sqr_generic;
    mul_fn* mul_sse2;
    sqr_fn* sqr_sse2;
    // These two have no flag of their own; whether they can run is told by adx_runs() or by the
    // adx member.
    mul_fn* mul_adx;
    sqr_fn* sqr_adx;
    uint32_t (*scratch_words)() noexcept;
    uint32_t (*table_words)() noexcept;
    uint32_t (*table_scratch_words)() noexcept;
    void (*table_build)(mp_limb*, mp_limb*) noexcept;
    bool (*to_affine)(mp_limb*, const mp_limb*, mp_limb*) noexcept;
    bool (*check_x)(const mp_limb*, const mp_limb*) noexcept;
    // Borrowed pointers to constants of the library; the record frees nothing. p and n have W
    // limbs each, as the copies below show.
    const mp_limb *p, *n, *r2, *iso_z;
    mp_limb m0inv;
    std::string label() const { return std::to_string(bits); }
    limbs p_words() const { return limbs(p, p + W); }
    limbs n_words() const { return limbs(n, n + W); }
    // The base-point table, built once per process.
    const mp_limb* table() const
    {
        // Shared by all copies of a record, since the store is static and not a field. It has one
        // place per size: 256 / 128 - 2 = 0, 384 gives 1 and 512 gives 2, so another size needs a
        // new mapping.
        static std::vector<limbs> tables(3);
        limbs& t = tables[bits / 128 - 2];
        if (t.empty()) {
            // Sized once and never again, so the pointer returned stays valid for the rest of the
            // process. The first caller's build is what later tests use, whichever member they
            // force.
            t.resize(table_words());
            limbs scratch(table_scratch_words());
            table_build(t.data(), scratch.data());
        }
        return t.data();
    }
};

// Both features are needed, since a processor may have BMI2 without ADX.
inline bool adx_runs() { return tarn_test::machine_has(CPU_BMI2) && tarn_test::machine_has(CPU_ADX); }

// B is pasted into identifiers and turned into text, so it must be a plain number. For 256, #B
// "r1" becomes "256r1" by joining the two literals.
#define TARN_BP_SIZE(B)                                                                            \
    size                                                                                           \
    {                                                                                              \
        B, brainpool##B##_consts::W,                                                               \
            {{"generic", &brainpool##B##_ops_generic, brainpool##B##_point_double_generic,         \
              brainpool##B##_point_add_mixed_generic, brainpool##B##_point_add_generic, true},     \
             {"sse2", &brainpool##B##_ops_sse2, brainpool##B##_point_double_sse2,                  \
              brainpool##B##_point_add_mixed_sse2, brainpool##B##_point_add_sse2,                  \
              tarn_test::machine_has(CPU_SSE2)},                                                   \
             {"adx", &brainpool##B##_ops_adx, brainpool##B##_point_double_adx,                     \
              brainpool##B##_point_add_mixed_adx, brainpool##B##_point_add_adx, adx_runs()}},      \
            {#B "r1", &brainpool##B##_r1_descriptor, brainpool##B##_r1_mul_var,                    \
             brainpool##B##_r1_mul_fixed, brainpool##B##_r1_muladd, brainpool##B##_consts::G_R1},  \
            {#B "t1", &brainpool##B##_t1_descriptor, brainpool##B##_t1_mul_var,                    \
             brainpool##B##_t1_mul_fixed, brainpool##B##_t1_muladd, brainpool##B##_consts::G_T1},  \
            &brainpool##B##_ops_slot, &brainpool##B##_cpu_tuning,                                  \
            brainpool##B##_field_mul_generic, brainpool##B##_field_sqr_generic,                    \
            brainpool##B##_field_mul_sse2, brainpool##B##_field_sqr_sse2,                          \
            brainpool##B##_field_mul_adx, brainpool##B##_field_sqr_adx,                            \
            brainpool##B##_scratch_words, brainpool##B##_fixed_table_words,                        \
            brainpool##B##_fixed_table_scratch_words, brainpool##B##_fixed_table_build,            \
            brainpool##B##_point_to_affine, brainpool##B##_point_check_x,                          \
            brainpool##B##_consts::P, brainpool##B##_consts::N, brainpool##B##_consts::R2,         \
            brainpool##B##_consts::ISO_Z, brainpool##B##_consts::M0INV                             \
    }

// Built on the first call, which is also when the processor features are queried for the runs
// flags. The vector lives until the process ends, so references to its records may be kept.
inline const std::vector<size>& sizes()
{
    static const std::vector<size> all = {TARN_BP_SIZE(256), TARN_BP_SIZE(384), TARN_BP_SIZE(512)};
    return all;
}

// Holds the chosen member and the square's tuning flag for a test's life.
class force {
public:
    // Members are initialised in the order they are declared, so the old flag value is read into
    // saved_ before the body stores the new one.
    force(const size& s, const member& m, uint8_t tuning)
        : slot_(*s.slot, m.ops), flag_(s.tuning), saved_(s.tuning->load())
    {
        flag_->store(tuning);
    }
    // The flag is put back first; slot_ is destroyed after this body. Nested objects for one size
    // must end in reverse order, as scopes do, for the first value to return.
    ~force() { flag_->store(saved_); }
    // A copy would write the saved flag back a second time, possibly over a later setting.
    force(const force&) = delete;
    force& operator=(const force&) = delete;

private:
    tarn_test::slot_override<const fixed_curve_ops> slot_;
    std::atomic<uint8_t>* flag_;
    uint8_t saved_;
};

// "x y" of an affine point, "-" for the point at infinity.
inline std::string point_text(bool finite, const mp_limb* xy, uint32_t W)
{
    // xy is not read for infinity, so it may then hold anything. Otherwise it has 2W limbs, x
    // before y.
    return finite ? hex(xy, W) + " " + hex(xy + W, W) : "-";
}

// A scalar of W words from a small value, or n + delta (delta may be negative).
inline limbs scalar(const size& s, uint64_t v)
{
    limbs k(s.W, 0);
    // The value is spread over two 32-bit limbs: 0x100000005 gives k[0] = 5 and k[1] = 1, with the
    // rest zero.
    k[0] = (mp_limb)v;
    k[1] = (mp_limb)(v >> 32);
    return k;
}
inline limbs n_plus(const size& s, int64_t delta)
{
    // The magnitude is made into a scalar and the sign picks the operation, so -1 gives n - 1.
    // Carry and borrow are dropped, so n + delta has to fit in W limbs.
    limbs k = s.n_words(), d = scalar(s, (uint64_t)(delta < 0 ? -delta : delta));
    if (delta < 0)
        (void)mp_sub(k.data(), k.data(), d.data(), s.W);
    else
        (void)mp_add(k.data(), k.data(), d.data(), s.W);
    return k;
}

}  // namespace bp_test
