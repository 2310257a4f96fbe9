// The portable Curve448 back-end row: 32-bit schoolbook multiply, word-wise
// table scan.
#include "crypto/ecx/ed448_point_internal.h"
#include "crypto/ecx/x448_ladder_internal.h"

namespace {

struct field_generic : ed448_impl::field_words32 {
    static void mul(fe448* o, const fe448* a, const fe448* b, fe448_scratch* s) noexcept
    {
        fe448_mul_generic(o, a, b, s);
    }
    static void sqr(fe448* o, const fe448* a, fe448_scratch* s) noexcept
    {
        fe448_sqr_generic(o, a, s);
    }
    // Reads all 32 entries; keeps the one whose position equals index.
    static void select_niels(ed448_niels* out, const ed448_niels* window, int32_t index) noexcept
    {
        uint32_t o[42] = {};
        for (uint32_t j = 0; j < 32; j++) {
            uint32_t mask = ct_mask_eq_u32((uint32_t)index, j);
            uint32_t e[42];
            memcpy(e, &window[j], sizeof e);
            for (int i = 0; i < 42; i++)
                o[i] |= e[i] & mask;
        }
        memcpy(out, o, sizeof o);
        mem_wipe(o, sizeof o);
    }
};

}  // namespace

X448_DEFINE_LADDER(generic, field_generic, x448_impl::cswap_words)
ED448_DEFINE_ROW(generic, field_generic)
