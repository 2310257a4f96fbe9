// DSA domain parameters and keys: import, copy, export, checks, generation.
#include "crypto/mp/prime.h"
#include "crypto/pkey/ffc/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Builds, copies, exports, checks and generates DSA parameters and keys. A key is one allocation:
// the dsa_key struct, then 32-bit limbs in the order p, R^2 mod p, q, R^2 mod q, g, y and, for
// private keys, x. Import, copying and generation all rely on that order, so a change to it has to
// be made in each of them. Both import functions for keys lead to import, and the check functions
// lead to check_values, where null pointers select what is tested. Exports go through ffc_numbers,
// a view that borrows the key's limbs.
uint32_t words_of(uint32_t bytes) noexcept { return (bytes + 3) / 4; }

// The DSA rules on top of the shared ones: q not empty, x not longer than q.
bool strip_input(ffc_input* in) noexcept
{
    // The lengths are compared after ffc_strip_input has worked on them, so the order of the &&
    // terms matters. An empty q would give a modulus of zero words.
    return ffc_strip_input(in) && in->q_length != 0 && in->x_length <= in->q_length;
}

dsa_params_components params_input(const ffc_input& in) noexcept
{
    return {in.p, in.q, in.g, in.p_length, in.q_length, in.g_length};
}

// Sizes in 32-bit words for p and q. record_bytes leaves out the header room that ffc_record_new
// is asked for separately.
struct layout {
    uint32_t w, wq;
    uint32_t record_bytes;  // record and limbs
};

layout key_layout(const ffc_input& in, bool is_private) noexcept
{
    layout l;
    l.w = words_of(in.p_length);
    l.wq = words_of(in.q_length);
    // Four values are as wide as p (p, R^2 mod p, g, y) and two as wide as q; x adds a third. With
    // a 2048-bit p and a 256-bit q, w is 64 and wq is 8, so a private key takes 256 + 16 + 8 = 280
    // limbs, or 1120 bytes.
    uint32_t limbs = 4 * l.w + 2 * l.wq + (is_private ? l.wq : 0);
    l.record_bytes = static_cast<uint32_t>(sizeof(dsa_key)) + 4 * limbs;
    return l;
}

mp_limb* limbs_after(void* record, size_t record_size) noexcept
{
    return reinterpret_cast<mp_limb*>(static_cast<uint8_t*>(record) + record_size);
}

// to = from with p, R^2 mod p, q, R^2 mod q and g copied to the limbs at l;
// returns the limbs after g.
mp_limb* copy_params(dsa_params* to, mp_limb* l, const dsa_params* from) noexcept
{
    // The caller must provide 3w + 2wq limbs at l, apart from those of from. The returned position
    // is where both callers put y.
    const uint32_t w = from->p.words, wq = from->q.words;
    memcpy(l, from->p.modulus, 4 * w);
    memcpy(l + w, from->p.r2, 4 * w);
    memcpy(l + 2 * w, from->q.modulus, 4 * wq);
    memcpy(l + 2 * w + wq, from->q.r2, 4 * wq);
    memcpy(l + 2 * w + 2 * wq, from->g, 4 * w);
    *to = *from;
    // The struct assignment also copied the pointers of from. Without these five lines the copy
    // would use the source's limbs, which pkey_dsa_generate frees soon after.
    to->p.modulus = l;
    to->p.r2 = l + w;
    to->q.modulus = l + 2 * w;
    to->q.r2 = l + 2 * w + wq;
    to->g = l + 2 * w + 2 * wq;
    return l + 3 * w + 2 * wq;
}

// g^x mod p in constant time over bits(q) bits, wiping the scratch.
bool secret_power(mp_limb* out, const dsa_params* params, const mp_limb* x) noexcept
{
    // The result is false only when scratch cannot be allocated, which is why the callers report
    // ENOMEM for it.
    uint32_t sw = mp_mont_exp_scratch_words(&params->p);
    mp_limb* scratch = ffc_limbs_new(sw);
    if (!scratch)
        return false;
    // The exponent length is the bits of q, not of x, so the running time does not show how many
    // leading zeros x has.
    mp_mont_exp(out, params->g, x, params->q.bits, &params->p, scratch);
    // The scratch holds intermediate values that depend on x.
    mem_wipe(scratch, sw * sizeof(mp_limb));
    free(scratch);
    return true;
}

// The body of every check; x null for public keys, y null for parameters.
bool check_values(const dsa_params* params, const mp_limb* y, const mp_limb* x) noexcept
{
    // g and y are not compared with p here: import and dsa_params_init do that, and callers with
    // raw limbs must ensure it. A failed allocation also returns false, like a bad value.
    const uint32_t w = params->p.words, wq = params->q.words;
    uint32_t sw = mp_mont_exp_scratch_words(&params->p);
    uint32_t tw = mp_prime_test_scratch_words(&params->p);
    if (tw > sw)
        sw = tw;
    // scratch, then t and one of w words each, then the remainder.
    mp_limb* scratch = ffc_limbs_new(sw + 3 * w);
    if (!scratch)
        return false;
    mp_limb* t = scratch + sw;
    mp_limb* one = t + w;
    mp_limb* rem = one + w;
    // Only the low limb is written, so this relies on ffc_limbs_new handing out zeroed limbs.
    one[0] = 1;
    // Refuses g = 0 and g = 1, whose powers never leave 0 or 1.
    bool ok = mp_bit_length(params->g, w) > 1;
    if (ok) {
        memcpy(t, params->p.modulus, 4 * w);
        t[0] -= 1;  // p is odd
        // q must divide p - 1, or no subgroup of order q exists. For p = 23 and q = 11, 22 mod 11
        // is 0 and the test passes.
        ok = mp_divrem_vartime(nullptr, rem, t, w, params->q.modulus, wq) &&
             mp_cmp(rem, wq, nullptr, 0) == 0;
    }
    if (ok) {
        // g^q = 1 with g not 1 means that the order of g is exactly q, given that q is prime. With
        // p = 23 and q = 11, g = 4 passes because 4^11 mod 23 is 1.
        mp_mont_exp_vartime(t, params->g, params->q.modulus, params->q.bits, &params->p, scratch);
        ok = mp_cmp(t, w, one, w) == 0;
    }
    // The order argument above depends on q being prime. The && skips these long tests once an
    // earlier condition has failed.
    ok = ok && mp_prime_test_mr_vartime(&params->q, 64, nullptr, 0, scratch) &&
         mp_prime_test_mr_vartime(&params->p, 64, nullptr, 0, scratch);
    if (ok && y) {
        ok = mp_bit_length(y, w) > 1;
        if (ok && x) {
            // With x at hand, y is recomputed and compared. A match also puts y in the subgroup of
            // g, so y^q need not be tested.
            mp_mont_exp(t, params->g, x, params->q.bits, &params->p, scratch);
            // Joins x != 0 and g^x = y as masks, without branching on x. Just the combined verdict
            // is declassified before the if.
            mp_limb match = ~mp_ct_is_zero(x, wq) & mp_ct_eq(t, y, w);
            ct_declassify(&match, sizeof match);
            ok = match != 0;
        } else if (ok) {
            // Without x, y^q = 1 shows that y lies in the subgroup of order q. For p = 23 and q =
            // 11, y = 5 is refused since 5^11 mod 23 is 22.
            mp_mont_exp_vartime(t, y, params->q.modulus, params->q.bits, &params->p, scratch);
            ok = mp_cmp(t, w, one, w) == 0;
        }
    }
    mem_wipe(scratch, (sw + 3 * w) * sizeof(mp_limb));
    free(scratch);
    return ok;
}

// The shared import body: parameters and, for keys, y and x.
dsa_key* import(ffc_input in, bool has_y, bool is_private, bool check,
                uint32_t header_room) noexcept
{
    // A private key must bring x but may lack y; a public key must have a y that is not empty.
    if (!strip_input(&in) || (is_private && !in.x) || (has_y && !is_private && in.y_length == 0))
        return pkey_fail<dsa_key>(EINVAL);
    layout l = key_layout(in, is_private);
    // The same header_room has to be given again when the record is released, as the failure paths
    // below do.
    auto* key = static_cast<dsa_key*>(ffc_record_new(header_room, l.record_bytes));
    if (!key)
        return nullptr;
    mp_limb* limbs = limbs_after(key, sizeof(dsa_key));
    // Nonzero for private keys only, and set before any path that can release the record.
    key->size = is_private ? l.record_bytes : 0;
    const dsa_params_components pc = params_input(in);
    bool ok = dsa_params_init(&key->params, limbs, &pc);
    key->y = limbs + 3 * l.w + 2 * l.wq;
    if (ok && is_private) {
        key->x = key->y + l.w;
        (void)mp_from_bytes_be(key->x, l.wq, in.x, in.x_length);
        // x must be below q. The comparison runs in constant time and gives away no more than its
        // yes or no.
        mp_limb below = mp_ct_lt(key->x, key->params.q.modulus, l.wq);
        ct_declassify(&below, sizeof below);
        ok = below != 0;
    }
    // A y that comes with a private key is tested for range here; whether it equals g^x is settled
    // by check_values, if check is set.
    if (ok && in.y_length) {
        (void)mp_from_bytes_be(key->y, l.w, in.y, in.y_length);
        ok = mp_cmp(key->y, l.w, key->params.p.modulus, l.w) < 0;
    } else if (ok && is_private) {
        // No y was given, so it is derived from x. This must follow the range test, as the power
        // reads just the bits of q from x.
        ok = secret_power(key->y, &key->params, key->x);
        if (!ok) {
            pkey_record_free(key, header_room, true);
            return pkey_fail<dsa_key>(ENOMEM);
        }
    }
    // A null x makes check_values take the public test of y.
    if (ok && check)
        ok = check_values(&key->params, key->y, is_private ? key->x : nullptr);
    return ok ? key : ffc_refuse(key, header_room, is_private);
}

}  // namespace

bool dsa_params_init(dsa_params* params, mp_limb* limbs, const dsa_params_components* c) noexcept
{
    // limbs must have room for 3w + 2wq words and live as long as params, which keeps pointers
    // into them. The order is the one copy_params uses.
    const uint32_t w = words_of(c->p_length), wq = words_of(c->q_length);
    mp_limb* p = limbs;
    mp_limb* r2p = p + w;
    mp_limb* q = r2p + w;
    mp_limb* r2q = q + wq;
    params->g = r2q + wq;
    (void)mp_from_bytes_be(p, w, c->p, c->p_length);
    (void)mp_from_bytes_be(q, wq, c->q, c->q_length);
    (void)mp_from_bytes_be(params->g, w, c->g, c->g_length);
    if (!mp_mont_init_vartime(&params->p, p, r2p, w) ||
        !mp_mont_init_vartime(&params->q, q, r2q, wq))
        return false;
    // g must already be reduced mod p; a larger g is refused, not reduced.
    return mp_cmp(params->g, w, p, w) < 0;
}

dsa_params* dsa_params_from_bytes(const dsa_params_components* c, bool check) noexcept
{
    ffc_input in{c->p, c->q, c->g, nullptr, nullptr, c->p_length, c->q_length, c->g_length,
                 0, 0, 0};
    if (!strip_input(&in))
        return pkey_fail<dsa_params>(EINVAL);
    const uint32_t w = words_of(in.p_length), wq = words_of(in.q_length);
    // Struct and limbs share one block without header room, so a plain free releases both.
    auto* params = static_cast<dsa_params*>(
        ffc_record_new(0, sizeof(dsa_params) + 4 * (3 * w + 2 * wq)));
    if (!params)
        return nullptr;
    const dsa_params_components pc = params_input(in);
    bool ok = dsa_params_init(params, limbs_after(params, sizeof(dsa_params)), &pc);
    if (ok && check)
        ok = check_values(params, nullptr, nullptr);
    if (!ok) {
        // Read before free, which may change errno.
        int err = errno == ENOMEM ? ENOMEM : EINVAL;
        free(params);
        return pkey_fail<dsa_params>(err);
    }
    return params;
}

dsa_key* dsa_public_from_bytes(const dsa_public_components* c, bool check,
                               uint32_t header_room) noexcept
{
    const ffc_input in{c->p,        c->q,        c->g,        c->y, nullptr, c->p_length,
                       c->q_length, c->g_length, c->y_length, 0,    0};
    return import(in, true, false, check, header_room);
}

dsa_key* dsa_private_from_bytes(const dsa_private_components* c, bool check,
                                uint32_t header_room) noexcept
{
    // y may be null with length 0; import then computes it from x.
    const ffc_input in{c->p,        c->q,        c->g,        c->y,        c->x, c->p_length,
                       c->q_length, c->g_length, c->y_length, c->x_length, 0};
    return import(in, c->y != nullptr, true, check, header_room);
}

dsa_key* dsa_public_copy(const dsa_key* key, uint32_t header_room) noexcept
{
    const uint32_t w = key->params.p.words, wq = key->params.q.words;
    // Room for p, R^2 mod p, g and y, and for q with its R^2, but none for x, even if key is
    // private.
    const uint32_t bytes = static_cast<uint32_t>(sizeof(dsa_key)) + 4 * (4 * w + 2 * wq);
    auto* out = static_cast<dsa_key*>(ffc_record_new(header_room, bytes));
    if (!out)
        return nullptr;
    out->y = copy_params(&out->params, limbs_after(out, sizeof(dsa_key)), &key->params);
    memcpy(out->y, key->y, 4 * w);
    // copy_params fills just the parameters, so x and size are set here to mark the copy as
    // public.
    out->x = nullptr;
    out->size = 0;
    return out;
}

ffc_numbers ffc_numbers_of(const dsa_params* params) noexcept
{
    // The second q.words is the width of x, which is the same as that of q. y and x stay null
    // until ffc_with_key supplies them.
    return {&params->p, params->q.modulus, params->q.words, params->q.bits, params->g,
            nullptr,    nullptr,           params->q.words, 0};
}

ffc_numbers ffc_numbers_of(const dsa_key* key, bool with_private) noexcept
{
    // The view holds pointers into key and must not outlive it.
    return ffc_with_key(ffc_numbers_of(&key->params), key->y, with_private ? key->x : nullptr);
}

uint32_t dsa_params_export_size(const dsa_params* params) noexcept
{
    return ffc_export_size<dsa_params_components>(ffc_numbers_of(params));
}

uint32_t dsa_public_export_size(const dsa_key* key) noexcept
{
    // Sized from the same numbers that dsa_public_export writes, so the buffer and the export
    // agree.
    return ffc_export_size<dsa_public_components>(ffc_numbers_of(key, false));
}

uint32_t dsa_private_export_size(const dsa_key* key) noexcept
{
    return ffc_export_size<dsa_private_components>(ffc_numbers_of(key, true));
}

uint8_t* dsa_params_export(dsa_params_components* out, uint8_t* buffer,
                           const dsa_params* params) noexcept
{
    return ffc_export(out, buffer, ffc_numbers_of(params));
}

uint8_t* dsa_public_export(dsa_public_components* out, uint8_t* buffer,
                           const dsa_key* key) noexcept
{
    return ffc_export(out, buffer, ffc_numbers_of(key, false));
}

uint8_t* dsa_private_export(dsa_private_components* out, uint8_t* buffer,
                            const dsa_key* key) noexcept
{
    return ffc_export(out, buffer, ffc_numbers_of(key, true));
}

dsa_params_components* dsa_params_export_new(const dsa_params* params) noexcept
{
    return ffc_export_new<dsa_params_components>(ffc_numbers_of(params));
}

dsa_public_components* dsa_public_export_new(const dsa_key* key) noexcept
{
    return ffc_export_new<dsa_public_components>(ffc_numbers_of(key, false));
}

dsa_private_components* dsa_private_export_new(const dsa_key* key) noexcept
{
    return ffc_export_new<dsa_private_components>(ffc_numbers_of(key, true));
}

bool dsa_params_check(const dsa_params* params) noexcept
{
    return check_values(params, nullptr, nullptr);
}

bool dsa_public_check(const dsa_key* key) noexcept
{
    // x is left out even for a private key, so this tests the subgroup of y and not the match of
    // the pair.
    return check_values(&key->params, key->y, nullptr);
}

bool dsa_private_check(const dsa_key* key) noexcept
{
    // The key must have x; with a null x this would be no more than the public check.
    return check_values(&key->params, key->y, key->x);
}

bool dsa_private_check_values(const dsa_params* params, const mp_limb* y,
                              const mp_limb* x) noexcept
{
    return check_values(params, y, x);
}

dsa_key* dsa_generate(const dsa_params* params, const byte_span* parts, uint32_t count,
                      uint32_t header_room) noexcept
{
    const uint32_t w = params->p.words, wq = params->q.words;
    const uint32_t bytes = static_cast<uint32_t>(sizeof(dsa_key)) + 4 * (4 * w + 3 * wq);
    auto* key = static_cast<dsa_key*>(ffc_record_new(header_room, bytes));
    if (!key)
        return nullptr;
    key->size = bytes;
    key->y = copy_params(&key->params, limbs_after(key, sizeof(dsa_key)), params);
    key->x = key->y + w;
    mp_limb bound[FFC_MAX_WORDS];
    // x is drawn from 1 to q - 1, so zero is ruled out from the start. For q = 11 the upper bound
    // is 10. The buffer limits q to FFC_MAX_WORDS words.
    memcpy(bound, params->q.modulus, 4 * wq);
    bound[0] -= 1;  // q is odd
    bool ok = mp_rand_range_with_input(key->x, wq, parts, count, 1, bound);
    // Saved at once, because releasing the record may change errno before it is reported.
    int err = errno;
    if (ok && !secret_power(key->y, &key->params, key->x)) {
        ok = false;
        err = ENOMEM;
    }
    if (!ok) {
        pkey_record_free(key, header_room, true);
        return pkey_fail<dsa_key>(err);
    }
    return key;
}
