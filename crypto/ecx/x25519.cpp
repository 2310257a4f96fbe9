// X25519 (RFC 7748): shared secrets by the Montgomery ladder, public keys by
// the Edwards comb and the birational map u = (Z + Y) / (Z - Y).
#include "crypto/ecx/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/bytes.h"
#include "crypto/runtime/cpu.h"

#include <string.h>

namespace {

// Works in place and is idempotent, so a key stored raw and the same key stored clamped give equal
// results.
void clamp(uint8_t k[32]) noexcept
{
    // A multiple of the cofactor 8 cancels any small-order part of the peer's point.
    k[0] &= 0xf8;
    k[31] &= 0x7f;
    // With bit 255 clear and bit 254 set, a top octet of 0x00 becomes 0x40 and 0xff becomes 0x7f.
    k[31] |= 0x40;
}

// out = the canonical octets of num / den (den 0 gives 0).
void write_quotient(uint8_t out[32], fe25519* num, fe25519* den, const curve_backend_table* row,
                    ed25519_work* w) noexcept
{
    fe25519_to_canonical(den, den, &w->t[0]);
    fe25519_invert(&w->t[1], den);
    row->field_mul(num, num, &w->t[1], w);
    fe25519_to_canonical(num, num, &w->t[0]);
    fe25519_to_bytes(out, num);
}

}  // namespace

// A small-order peer gives 32 zero octets, and with no return value a caller that must reject this
// has to test out.
void x25519_shared_secret(uint8_t out[32], const uint8_t priv[32], const uint8_t peer[32]) noexcept
{
    vector_state_clear();
    const curve_backend_table* row = curve25519_backend();
    // Everything derived from the key sits in one struct, so a single wipe at the end covers it.
    struct {
        uint8_t k[32];
        x25519_ladder_state ladder;
        ed25519_work work;
    } st;
    memcpy(st.k, priv, 32);
    clamp(st.k);
    // Bit 255 of u is ignored; values from p up act as their residues.
    fe25519_from_bytes(&st.ladder.x1, peer, true);
    // The ladder starts from the point at infinity (1 : 0) and the peer's point (u : 1), whose
    // difference stays the peer's point throughout.
    st.ladder.x2 = fe25519_one;
    st.ladder.z2 = fe25519_zero;
    st.ladder.x3 = st.ladder.x1;
    st.ladder.z3 = fe25519_one;
    row->x_ladder(&st.ladder, st.k);
    write_quotient(out, &st.ladder.x2, &st.ladder.z2, row, &st.work);
    mem_wipe(&st, sizeof st);
}

void x25519_public_from_private(uint8_t pub[32], const uint8_t priv[32]) noexcept
{
    vector_state_clear();
    const curve_backend_table* row = curve25519_backend();
    struct {
        uint8_t k[32];
        uint32_t s[8];
        int32_t index[ed25519_comb_digits];
        uint32_t sign[ed25519_comb_digits];
        fe25519 num, den;
        ed25519_work work;
    } st;
    memcpy(st.k, priv, 32);
    clamp(st.k);
    for (int i = 0; i < 8; i++)
        st.s[i] = load_le32(st.k + 4 * i);
    row->base_mul(&st.work, st.s, st.index, st.sign);
    // With y = Y / Z, u = (1 + y) / (1 - y); multiplying both halves by Z avoids a separate
    // division, and X is not needed.
    fe25519_add(&st.num, &st.work.acc.Z, &st.work.acc.Y);
    fe25519_sub(&st.den, &st.work.acc.Z, &st.work.acc.Y);
    write_quotient(pub, &st.num, &st.den, row, &st.work);
    mem_wipe(&st, sizeof st);
}

// Compares encodings: the derived key is canonical, so a pub with bit 255 set fails even though
// x25519_shared_secret would ignore that bit.
int x25519_pair_check(const uint8_t priv[32], const uint8_t pub[32]) noexcept
{
    uint8_t derived[32];
    x25519_public_from_private(derived, priv);
    return memcmp(derived, pub, 32) == 0;
}

int x25519_private_generate(uint8_t priv[32], const byte_span* parts, uint32_t count,
                            uint8_t system_entropy) noexcept
{
    if (!ecx_draw(priv, 32, parts, count, system_entropy))
        return 0;
    // The key is handed out already clamped.
    clamp(priv);
    return 1;
}

int x25519_generate(uint8_t priv[32], uint8_t pub[32], const byte_span* parts, uint32_t count,
                    uint8_t system_entropy) noexcept
{
    // When the draw fails, pub is left unwritten.
    if (!x25519_private_generate(priv, parts, count, system_entropy))
        return 0;
    x25519_public_from_private(pub, priv);
    return 1;
}
