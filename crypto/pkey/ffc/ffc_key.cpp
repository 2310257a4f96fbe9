// What DSA and DH records share: the import's stripping and blocks, and the
// comparison of their numbers.
#include "crypto/pkey/ffc/internal.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

// Import values are cut to their significant octets before any length is judged, so padding can
// neither fail the size limits nor hide an empty p. New records and limbs start zeroed, and two
// records are compared through the pointers and word counts in ffc_numbers.
const uint8_t* ffc_strip(const uint8_t* p, uint32_t* length) noexcept
{
    if (!p) {
        *length = 0;
        return p;
    }
    while (*length && *p == 0) {
        ++p;
        --*length;
    }
    return p;
}

bool ffc_strip_input(ffc_input* in) noexcept
{
    in->p = ffc_strip(in->p, &in->p_length);
    in->q = ffc_strip(in->q, &in->q_length);
    in->g = ffc_strip(in->g, &in->g_length);
    in->y = ffc_strip(in->y, &in->y_length);
    in->x = ffc_strip(in->x, &in->x_length);
    // Only p must be non-empty here: a q, g or y of length 0 passes, and x gets no length rule.
    return in->p_length != 0 && in->p_length <= FFC_MAX_BYTES && in->q_length <= in->p_length &&
           in->g_length <= in->p_length && in->y_length <= in->p_length;
}

void* ffc_record_new(uint32_t header_room, size_t bytes) noexcept
{
    auto* block = static_cast<uint8_t*>(calloc(1, header_room + bytes));
    if (!block) {
        errno = ENOMEM;
        return nullptr;
    }
    // With a non-zero header_room this is not the address calloc gave, so it cannot be passed to
    // free directly.
    return block + header_room;
}

mp_limb* ffc_limbs_new(size_t words) noexcept
{
    auto* limbs = static_cast<mp_limb*>(calloc(words, sizeof(mp_limb)));
    if (!limbs)
        errno = ENOMEM;
    return limbs;
}

bool ffc_numbers_equal(const ffc_numbers& a, const ffc_numbers& b) noexcept
{
    const uint32_t w = a.p->words;
    if (w != b.p->words || !a.q != !b.q || a.q_words != b.q_words || a.q_bits != b.q_bits ||
        !a.y != !b.y)
        return false;
    bool same = memcmp(a.p->modulus, b.p->modulus, 4 * w) == 0 &&
                memcmp(a.g, b.g, 4 * w) == 0 &&
                (!a.q || memcmp(a.q, b.q, 4 * a.q_words) == 0) &&
                (!a.y || memcmp(a.y, b.y, 4 * w) == 0);
    // An x on one side only makes the records unequal; the word counts must match before mp_ct_eq
    // reads both.
    if (same && (a.x || b.x))
        same = a.x && b.x && a.x_words == b.x_words && mp_ct_eq(a.x, b.x, a.x_words) != 0;
    return same;
}
