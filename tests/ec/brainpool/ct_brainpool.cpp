// Brainpool [k]G and [k]P (r1 and t1, every size) under valgrind, with the
// scalar and the blinding value marked secret, in every member and with both
// square paths of the SSE2 member, each followed by the to-affine
// conversion. The table and the input point are public.
#include "crypto/ec/brainpool/internal.h"
#include "tests/support/cpu.h"
#include "tests/support/ct.h"

#include <vector>

namespace {

void fill(mp_limb* a, uint32_t n, uint32_t seed)
{
    for (uint32_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        a[i] = seed ^ (seed << 13);
    }
}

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
    tarn_test::ct_public(&ok, sizeof ok);
    return ok;
}

int run(const size& s)
{
    const uint32_t W = s.W;
    std::vector<mp_limb> table(s.table_words()), build(s.table_scratch_words());
    s.table_build(table.data(), build.data());
    std::vector<mp_limb> scratch(s.scratch_words());
    mp_limb k[16], blind[16], three[16] = {3}, point[32], out[48], affine[32];
    int finite = 0;
    struct variant {
        int member;
        uint8_t flag;
    } variants[] = {{0, 0}, {1, 0}, {1, 1}, {2, 0}};
    for (const variant& v : variants) {
        if (v.member == 1 && !tarn_test::machine_has(CPU_SSE2))
            continue;
        if (v.member == 2 && !(tarn_test::machine_has(CPU_BMI2) && tarn_test::machine_has(CPU_ADX)))
            continue;
        tarn_test::slot_override<const fixed_curve_ops> force(*s.slot, s.members[v.member]);
        s.tuning->store(v.flag);
        for (int c = 0; c < 2; c++) {
            s.mul_fixed[c](out, three, table.data(), scratch.data());
            if (!s.to_affine(point, out, scratch.data()))
                return 1;
            fill(k, W, 11 + v.member + 2 * v.flag + 4 * c);
            k[W - 1] &= 0x7fffffffu;  // below n
            fill(blind, W, 21 + v.member);
            blind[W - 1] &= 0x7fffffffu;  // below p, nonzero
            tarn_test::ct_secret(k, sizeof k);
            tarn_test::ct_secret(blind, sizeof blind);
            s.mul_fixed[c](out, k, table.data(), scratch.data());
            finite += to_affine(s, affine, out, scratch.data());
            s.mul_var[c](out, k, point, blind, scratch.data());
            finite += to_affine(s, affine, out, scratch.data());
            s.mul_var[c](out, k, point, nullptr, scratch.data());
            finite += to_affine(s, affine, out, scratch.data());
            tarn_test::ct_public(k, sizeof k);
            tarn_test::ct_public(blind, sizeof blind);
            tarn_test::ct_public(scratch.data(), scratch.size() * sizeof(mp_limb));
        }
        s.tuning->store(0);
    }
    return finite > 0 ? 0 : 1;
}

}  // namespace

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
    return run(TARN_CT_SIZE(256)) | run(TARN_CT_SIZE(384)) | run(TARN_CT_SIZE(512));
}
