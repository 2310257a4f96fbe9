// The portable back-end row: 32-bit schoolbook multiply, word-wise table scan.
#include "crypto/ecx/ed25519_point_internal.h"
#include "crypto/ecx/x25519_ladder_internal.h"

namespace {

// Supplies field multiplication, squaring and masked table lookup in portable 32-bit code, then
// hands them to the two macros at the end, which build the X25519 ladder and the Ed25519 row on
// them. The lookups read the whole window whatever the index, so memory access does not reveal a
// secret digit.
struct field_generic : ed25519_impl::field_words32 {
    static void mul(fe25519* o, const fe25519* a, const fe25519* b, fe25519_scratch* s) noexcept
    {
        fe25519_mul_generic(o, a, b, s);
    }
    static void sqr(fe25519* o, const fe25519* a, fe25519_scratch* s) noexcept
    {
        fe25519_sqr_generic(o, a, s);
    }
    // Reads all 32 entries; keeps the one whose position equals index.
    static void select_niels(ed25519_niels* out, const ed25519_niels* window, int32_t index) noexcept
    {
        uint32_t* o = reinterpret_cast<uint32_t*>(out);
        // Entries are ORed in under their masks, so the output must start at zero. Index -1
        // becomes 0xffffffff, matches no j and leaves all words zero, which
        // ed25519_niels_apply_sign relies on.
        memset(o, 0, sizeof *out);
        for (uint32_t j = 0; j < (uint32_t)ed25519_comb_entries; j++) {
            uint32_t mask = ct_mask_eq_u32((uint32_t)index, j);
            const uint32_t* e = reinterpret_cast<const uint32_t*>(&window[j]);
            for (int i = 0; i < 24; i++)
                o[i] |= e[i] & mask;
        }
    }
    static void select_niels_pair(ed25519_niels* out0, ed25519_niels* out1,
                                  const ed25519_niels* window, int32_t index0,
                                  int32_t index1) noexcept
    {
        select_niels(out0, window, index0);
        select_niels(out1, window, index1);
    }
};

}  // namespace

X25519_DEFINE_LADDER(generic, field_generic, x25519_impl::cswap_words)
ED25519_DEFINE_ROW(generic, field_generic)
