// The MULX/ADX back-end row: 64-bit limb multiply and 64-bit add and
// subtract with the same partly reduced results as the 32-bit forms.
#include "crypto/ecx/ed25519_point.h"
#include "crypto/ecx/fe25519_mulx.h"

#include <x86intrin.h>

namespace {

void load4(uint64_t r[4], const fe25519* a) noexcept { memcpy(r, a->v, 32); }
void store4(fe25519* o, const uint64_t r[4]) noexcept { memcpy(o->v, r, 32); }

struct field_mulx {
    static void mul(fe25519* o, const fe25519* a, const fe25519* b, fe25519_scratch*) noexcept
    {
        fe25519_mul_mulx_inline(o, a, b);
    }
    static void sqr(fe25519* o, const fe25519* a, fe25519_scratch*) noexcept
    {
        fe25519_sqr_mulx_inline(o, a);
    }
    // Carry chains with ADC/SBB (baseline x86-64); a carry or borrow out of
    // 2^256 is folded back as 38, twice at most, as in the 32-bit forms.
    static void add(fe25519* o, const fe25519* a, const fe25519* b) noexcept
    {
        uint64_t x[4], y[4];
        load4(x, a);
        load4(y, b);
        unsigned long long r[4];
        unsigned char c = _addcarry_u64(0, x[0], y[0], &r[0]);
        c = _addcarry_u64(c, x[1], y[1], &r[1]);
        c = _addcarry_u64(c, x[2], y[2], &r[2]);
        c = _addcarry_u64(c, x[3], y[3], &r[3]);
        c = _addcarry_u64(0, r[0], (0 - (uint64_t)c) & 38, &r[0]);
        c = _addcarry_u64(c, r[1], 0, &r[1]);
        c = _addcarry_u64(c, r[2], 0, &r[2]);
        c = _addcarry_u64(c, r[3], 0, &r[3]);
        r[0] += (0 - (uint64_t)c) & 38;
        store4(o, reinterpret_cast<const uint64_t*>(r));
    }
    static void sub(fe25519* o, const fe25519* a, const fe25519* b) noexcept
    {
        uint64_t x[4], y[4];
        load4(x, a);
        load4(y, b);
        unsigned long long r[4];
        unsigned char c = _subborrow_u64(0, x[0], y[0], &r[0]);
        c = _subborrow_u64(c, x[1], y[1], &r[1]);
        c = _subborrow_u64(c, x[2], y[2], &r[2]);
        c = _subborrow_u64(c, x[3], y[3], &r[3]);
        c = _subborrow_u64(0, r[0], (0 - (uint64_t)c) & 38, &r[0]);
        c = _subborrow_u64(c, r[1], 0, &r[1]);
        c = _subborrow_u64(c, r[2], 0, &r[2]);
        c = _subborrow_u64(c, r[3], 0, &r[3]);
        r[0] -= (0 - (uint64_t)c) & 38;
        store4(o, reinterpret_cast<const uint64_t*>(r));
    }
    static void neg(fe25519* o, const fe25519* a) noexcept { sub(o, &fe25519_zero, a); }
    static void dbl(fe25519* o, const fe25519* a) noexcept { add(o, a, a); }
    static void select_niels(ed25519_niels* out, const ed25519_niels* window, int32_t index) noexcept
    {
        ed25519_impl::select_niels_sse2(out, window, index);
    }
};

}  // namespace

ED25519_DEFINE_ROW(mulx, field_mulx)
