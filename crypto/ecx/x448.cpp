// X448 (RFC 7748): shared secrets by the Montgomery ladder, public keys by the
// fixed-base comb on the twisted curve and u = (Y / X)^2 of [k/2]B'.
#include "crypto/ecx/curve448_internal.h"
#include "crypto/ecx/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/bytes.h"
#include "crypto/runtime/cpu.h"

#include <string.h>

namespace {

void clamp(uint8_t k[56]) noexcept
{
    k[0] &= 0xfc;
    k[55] |= 0x80;
}

// out = the canonical octets of num / den (den 0 gives 0), squared when
// square is set.
void write_quotient(uint8_t out[56], fe448* num, fe448* den, bool square,
                    const curve448_backend_table* row, ed448_work* w) noexcept
{
    fe448_to_canonical(den, den, &w->w[0]);
    fe448_invert(&w->w[1], den);
    row->field_mul(num, num, &w->w[1], w);
    if (square)
        row->field_mul(num, num, num, w);
    fe448_to_canonical(num, num, &w->w[0]);
    fe448_to_bytes(out, num);
}

}  // namespace

void x448_shared_secret(uint8_t out[56], const uint8_t priv[56], const uint8_t peer[56]) noexcept
{
    vector_state_clear();
    const curve448_backend_table* row = curve448_backend();
    struct {
        uint8_t k[56];
        x448_ladder_state ladder;
        ed448_work work;
    } st;
    memcpy(st.k, priv, 56);
    clamp(st.k);
    // All 448 bits of u; values from p up act as their residues.
    fe448_from_bytes(&st.ladder.x1, peer);
    st.ladder.x2 = fe448_one;
    st.ladder.z2 = fe448_zero;
    st.ladder.x3 = st.ladder.x1;
    st.ladder.z3 = fe448_one;
    row->x_ladder(&st.ladder, st.k);
    write_quotient(out, &st.ladder.x2, &st.ladder.z2, false, row, &st.work);
    mem_wipe(&st, sizeof st);
}

void x448_public_from_private(uint8_t pub[56], const uint8_t priv[56]) noexcept
{
    vector_state_clear();
    const curve448_backend_table* row = curve448_backend();
    struct {
        uint8_t k[56];
        uint32_t s[14];
        int32_t index[75];
        uint32_t sign[75];
        fe448 num, den;
        ed448_work work;
    } st;
    memcpy(st.k, priv, 56);
    clamp(st.k);
    // s = k / 2, exact: the low two bits of k are clear.
    for (int i = 0; i < 14; i++)
        st.s[i] = load_le32(st.k + 4 * i);
    for (int i = 0; i < 14; i++)
        st.s[i] = (st.s[i] >> 1) | (i < 13 ? st.s[i + 1] << 31 : 0);
    row->base_mul(&st.work, st.s, st.index, st.sign);
    st.num = st.work.w[1];
    st.den = st.work.w[0];
    write_quotient(pub, &st.num, &st.den, true, row, &st.work);
    mem_wipe(&st, sizeof st);
}

int x448_pair_check(const uint8_t priv[56], const uint8_t pub[56]) noexcept
{
    uint8_t derived[56];
    x448_public_from_private(derived, priv);
    return memcmp(derived, pub, 56) == 0;
}

int x448_private_generate(uint8_t priv[56], const byte_span* parts, uint32_t count,
                          uint8_t system_entropy) noexcept
{
    if (!ecx_draw(priv, 56, parts, count, system_entropy))
        return 0;
    clamp(priv);
    return 1;
}

int x448_generate(uint8_t priv[56], uint8_t pub[56], const byte_span* parts, uint32_t count,
                  uint8_t system_entropy) noexcept
{
    if (!x448_private_generate(priv, parts, count, system_entropy))
        return 0;
    x448_public_from_private(pub, priv);
    return 1;
}
