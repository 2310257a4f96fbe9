// Brainpool [k]G and [k]P (r1 and t1, every size) under valgrind, with the
// scalar and the blinding value marked secret, in every member and with both
// square paths of the SSE2 member, each followed by the to-affine
// conversion. The table and the input point are public. [k]P must be the
// same blinded or not, and every result the portable member's.
#include "crypto/ec/brainpool/internal.h"
#include "tests/support/cpu.h"
#include "tests/support/ct.h"

#include <string.h>

#include <string>
#include <vector>

namespace {

// A 32-bit linear congruential step per limb, folded with a shifted copy of itself. Equal seeds
// give equal limbs, so every variant multiplies the same k and blind and the outputs can be
// compared.
void fill(mp_limb* a, uint32_t n, uint32_t seed)
{
    for (uint32_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        a[i] = seed ^ (seed << 13);
    }
}

// Index 0 of mul_fixed and mul_var is r1 and index 1 is t1, matching c in run; members is indexed
// by variant::member. slot and tuning point at state outside this struct, which run changes while
// it works.
struct size {
    uint32_t W;
    dispatch_slot<const fixed_curve_ops>* slot;
    std::atomic<uint8_t>* tuning;
    const fixed_curve_ops* members[3];
    uint32_t (*scratch_words)() noexcept;
    uint32_t (*table_words)() noexcept;
    uint32_t (*table_scratch_words)() noexcept;
    void (*table_build)(mp_limb*, mp_limb*) noexcept;
    void (*mul_fixed[2])(mp_limb*, const mp_limb*, const mp_limb*, mp_limb*) noexcept;
    void (*mul_var[2])(mp_limb*, const mp_limb*, const mp_limb*, const mp_limb*, mp_limb*) noexcept;
    bool (*to_affine)(mp_limb*, const mp_limb*, mp_limb*) noexcept;
};

// The conversion answers whether the point is at infinity: Z is declassified
// for that answer, X and Y stay secret.
int to_affine(const size& s, mp_limb* affine, mp_limb* out, mp_limb* scratch)
{
    tarn_test::ct_public(out + 2 * s.W, s.W * sizeof(mp_limb));
    bool ok = s.to_affine(affine, out, scratch);
    // run sums this answer into finite and branches on the sum, so the flag has to be public
    // before it is returned.
    tarn_test::ct_public(&ok, sizeof ok);
    return ok;
}

int run(const size& s, const char* bits)
{
    const uint32_t W = s.W;
    std::vector<mp_limb> table(s.table_words()), build(s.table_scratch_words());
    s.table_build(table.data(), build.data());
    std::vector<mp_limb> scratch(s.scratch_words());
    // Sized for 512 bits: 16 limbs for a scalar, 32 for x and y, 48 for a Jacobian triple. Smaller
    // sizes use the front of each buffer. The limbs of three after the first are zero, so it is
    // the integer 3 at any W.
    mp_limb k[16], blind[16], three[16] = {3}, point[32], out[48], affine[32];
    int finite = 0, bad = 0;
    // The generic row has to stay first: it has no processor condition and fills portable, which
    // the later rows are compared with.
    struct variant {
        int member;
        uint8_t flag;
        const char* name;
    } variants[] = {{0, 0, "generic"}, {1, 0, "sse2"}, {1, 1, "sse2, other square"}, {2, 0, "adx"}};
    tarn_test::ct_outputs portable;
    for (const variant& v : variants) {
        tarn_test::ct_outputs got;
        if (v.member == 1 && !tarn_test::machine_has(CPU_SSE2))
            continue;
        if (v.member == 2 && !(tarn_test::machine_has(CPU_BMI2) && tarn_test::machine_has(CPU_ADX)))
            continue;
        tarn_test::slot_override<const fixed_curve_ops> force(*s.slot, s.members[v.member]);
        s.tuning->store(v.flag);
        for (int c = 0; c < 2; c++) {
            const std::string curve = std::string("brainpoolP") + bits + (c ? "t1 " : "r1 ");
            // [3]G is computed before anything is marked secret. Its affine form is the public
            // input point of both mul_var calls, and a point at infinity here would leave them
            // without one, hence the early return.
            s.mul_fixed[c](out, three, table.data(), scratch.data());
            if (!s.to_affine(point, out, scratch.data()))
                return 1;
            got.add(curve + "[3]G", point, 2 * W * sizeof(mp_limb));
            fill(k, W, 11 + 4 * c);
            // The top limb loses bit 31, so k is below 2^(32W-1), while n has its top bit set.
            // With W = 8 that means k < 2^255 < n.
            k[W - 1] &= 0x7fffffffu;  // below n
            fill(blind, W, 21);
            blind[W - 1] &= 0x7fffffffu;  // below p, nonzero
            tarn_test::ct_secret(k, sizeof k);
            tarn_test::ct_secret(blind, sizeof blind);
            s.mul_fixed[c](out, k, table.data(), scratch.data());
            finite += to_affine(s, affine, out, scratch.data());
            got.add(curve + "[k]G", affine, 2 * W * sizeof(mp_limb));
            s.mul_var[c](out, k, point, blind, scratch.data());
            finite += to_affine(s, affine, out, scratch.data());
            got.add(curve + "[k]P, blinded", affine, 2 * W * sizeof(mp_limb));
            mp_limb blinded[32];
            // affine is overwritten by the unblinded run below, so the blinded coordinates are
            // kept aside. Only the first 2W limbs of the copy are compared.
            memcpy(blinded, affine, sizeof blinded);
            s.mul_var[c](out, k, point, nullptr, scratch.data());
            finite += to_affine(s, affine, out, scratch.data());
            // Affine coordinates do not depend on which Jacobian representative each call
            // returned, so the two runs must agree byte for byte.
            bad += !tarn_test::ct_expect_same(curve + v.name + ": [k]P blinded and not", affine,
                                              blinded, 2 * W * sizeof(mp_limb));
            tarn_test::ct_public(k, sizeof k);
            tarn_test::ct_public(blind, sizeof blind);
            // The scratch still holds words derived from k and blind; unmarked, it can serve the
            // public [3]G of the next curve.
            tarn_test::ct_public(scratch.data(), scratch.size() * sizeof(mp_limb));
        }
        s.tuning->store(0);
        if (v.member == 0)
            portable = got;
        else
            bad += got.differences(portable, v.name);
    }
    // finite > 0 makes the test fail when no secret multiplication gave a finite point, even if
    // all variants agree with each other.
    return finite > 0 && bad == 0 ? 0 : 1;
}

}  // namespace

// The initialisers are positional and must follow the field order of size. B is pasted into
// identifiers, so it has to be a literal such as 256.
#define TARN_CT_SIZE(B)                                                                            \
    size                                                                                           \
    {                                                                                              \
        brainpool##B##_consts::W, &brainpool##B##_ops_slot, &brainpool##B##_cpu_tuning,           \
            {&brainpool##B##_ops_generic, &brainpool##B##_ops_sse2, &brainpool##B##_ops_adx},          \
            brainpool##B##_scratch_words,                                                          \
            brainpool##B##_fixed_table_words, brainpool##B##_fixed_table_scratch_words,            \
            brainpool##B##_fixed_table_build,                                                      \
            {brainpool##B##_r1_mul_fixed, brainpool##B##_t1_mul_fixed},                            \
            {brainpool##B##_r1_mul_var, brainpool##B##_t1_mul_var}, brainpool##B##_point_to_affine \
    }

int main()
{
    // The bitwise or evaluates all three runs even after one has failed; a logical or would stop
    // at the first failure.
    return run(TARN_CT_SIZE(256), "256") | run(TARN_CT_SIZE(384), "384") |
           run(TARN_CT_SIZE(512), "512");
}
