// Diffie-Hellman parameters and keys: the named groups, import, copy,
// export and checks.
#include "crypto/mp/prime.h"
#include "crypto/pkey/ffc/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Builds, checks and exports Diffie-Hellman parameters and keys, each imported or copied one
// living in a single allocation with its number arrays behind the struct. An import strips the
// input, allocates and places the arrays, lets fill load p, g and q, and then reads y and x, which
// need the modulus. A p that matches a built-in group takes its precomputed constants and skips
// the prime tests. Work on x uses constant-time comparisons and wiped scratch memory, while public
// numbers may go through variable-time routines. Exports and comparisons read a borrowed
// ffc_numbers view.
constexpr uint32_t NAMED_GROUPS = 12;
// Read at the full width of p, so the zero limbs above the 2 matter: an 8192-bit group reads 256
// limbs.
alignas(64) const mp_limb two[FFC_MAX_WORDS / 2] = {2};  // g of every named group

// r2 is the Montgomery constant R^2 mod p, stored so that a match needs no division. Each bits
// value is a multiple of 32, so bits / 32 is the exact limb count of both arrays.
struct group_row {
    const mp_limb* p;
    const mp_limb* r2;
    uint32_t bits;
};
constexpr group_row group_rows[NAMED_GROUPS] = {
    {dh_group1_p, dh_group1_r2, 1024},   {dh_group2_p, dh_group2_r2, 1536},
    {dh_group3_p, dh_group3_r2, 2048},   {dh_group4_p, dh_group4_r2, 3072},
    {dh_group5_p, dh_group5_r2, 4096},   {dh_group6_p, dh_group6_r2, 6144},
    {dh_group7_p, dh_group7_r2, 8192},   {dh_group8_p, dh_group8_r2, 2048},
    {dh_group9_p, dh_group9_r2, 3072},   {dh_group10_p, dh_group10_r2, 4096},
    {dh_group11_p, dh_group11_r2, 6144}, {dh_group12_p, dh_group12_r2, 8192},
};

// The bounds are strict: L = 2048 gives 225 and L = 2049 gives 275.
constexpr uint32_t default_exponent_bits(uint32_t L) noexcept
{
    uint32_t e = L > 8192 ? 512
                 : L > 6144 ? 400
                 : L > 4096 ? 375
                 : L > 3072 ? 325
                 : L > 2048 ? 275
                 : L > 1536 ? 225
                 : L > 1024 ? 200
                            : 160;
    // Keeps the exponent shorter than p: L = 100 would give 160 and is cut to 99. Testing L >= 1
    // first stops L - 1 from wrapping at 0, where 160 is returned.
    return L >= 1 && e > L - 1 ? L - 1 : e;
}

// The constant records, built by the compiler (nothing runs at start-up);
// their arrays are never written.
constexpr dh_params make_group(uint32_t n) noexcept
{
    const group_row& g = group_rows[n - 1];
    dh_params d{};
    // The literal 1 is m0inv, the negated inverse of p modulo 2^32. It fits because the low limb
    // of these primes is all ones, that is -1.
    d.p = {g.p, const_cast<mp_limb*>(g.r2), 1, g.bits / 32, g.bits};
    d.g = const_cast<mp_limb*>(two);
    d.q = nullptr;
    d.q_words = 0;
    // For a safe prime q is (p - 1) / 2, one bit shorter than p. The value is not stored; a null q
    // together with safe = 1 stands for it.
    d.q_bits = g.bits - 1;
    d.safe = 1;
    d.exponent_bits = default_exponent_bits(g.bits);
    d.group = n;
    return d;
}
constinit const dh_params named_groups[NAMED_GROUPS] = {
    make_group(1), make_group(2), make_group(3),  make_group(4),  make_group(5),  make_group(6),
    make_group(7), make_group(8), make_group(9), make_group(10), make_group(11), make_group(12),
};

uint32_t words_of(uint32_t bytes) noexcept { return (bytes + 3) / 4; }

// The DH rule on top of the shared ones: x not longer than p.
bool strip_input(ffc_input* in) noexcept
{
    // Stripping must come first, so that leading zero bytes in x do not count against the length
    // of p.
    return ffc_strip_input(in) && in->x_length <= in->p_length;
}

// The record's arrays: p, R^2, g, q (when present), then `extra` arrays of W
// words. Returns the first extra array.
mp_limb* place(dh_params* d, void* arrays, uint32_t w, uint32_t wq) noexcept
{
    auto* l = static_cast<mp_limb*>(arrays);
    d->p.modulus = l;
    d->p.r2 = l + w;
    d->g = l + 2 * w;
    d->q = wq ? l + 3 * w : nullptr;
    d->q_words = wq;
    return l + 3 * w + wq;
}

// For w = 64, wq = 8 and two extra arrays this is 5 * 64 + 8 = 328 limbs, or 1312 bytes.
size_t arrays_bytes(uint32_t w, uint32_t wq, uint32_t extra) noexcept
{
    return 4 * (static_cast<size_t>(3 + extra) * w + wq);
}

// Takes the largest of the three needs, so one buffer can serve both exponentiations and the prime
// test in turn.
uint32_t scratch_words(const dh_params* d) noexcept
{
    uint32_t a = mp_mont_exp_scratch_words(&d->p);
    uint32_t b = mp_mont_exp_base2_scratch_words(&d->p);
    uint32_t c = mp_prime_test_scratch_words(&d->p);
    uint32_t m = a > b ? a : b;
    return (m > c ? m : c) + 1;
}

// Appends four arrays of p's width behind the working area. Callers reach them at scratch + sw - 4
// * w and give the front to the arithmetic routines.
mp_limb* new_scratch(const dh_params* d, uint32_t* words) noexcept
{
    *words = scratch_words(d) + 4 * d->p.words;
    return ffc_limbs_new(*words);
}

// words must be the count new_scratch reported. The wipe comes first because exponentiation with x
// may leave secret intermediates behind.
void free_scratch(mp_limb* s, uint32_t words) noexcept
{
    mem_wipe(s, 4 * static_cast<size_t>(words));
    free(s);
}

// The parameter fill; d's arrays are placed, p, g, q given stripped.
bool fill(dh_params* d, const ffc_input& in, bool check) noexcept
{
    const uint32_t w = words_of(in.p_length);
    mp_limb* p = const_cast<mp_limb*>(d->p.modulus);
    (void)mp_from_bytes_be(p, w, in.p, in.p_length);
    (void)mp_from_bytes_be(d->g, w, in.g, in.g_length);
    d->group = 0;
    // Every built-in group has g = 2, so another generator rules out a match without comparing p.
    if (in.g_length == 1 && in.g[0] == 2) {
        const uint32_t bits = mp_bit_length(p, w);
        for (uint32_t n = 1; n <= NAMED_GROUPS && !d->group; n++) {
            const group_row& row = group_rows[n - 1];
            // The size tests guard the memcmp: row.p holds just row.bits / 32 limbs, and a longer
            // p would read past its end.
            if (row.bits == bits && w == bits / 32 && memcmp(row.p, p, 4 * w) == 0) {
                memcpy(d->p.r2, row.r2, 4 * w);
                d->p.m0inv = 1;
                d->p.words = w;
                d->p.bits = bits;
                d->group = n;
            }
        }
    }
    if (!d->group && !mp_mont_init_vartime(&d->p, p, d->p.r2, w))
        return false;
    d->safe = 0;
    d->q_bits = 0;
    // An explicit q leaves safe at 0 even when p belongs to a built-in group; whether that q is
    // right is left to dh_params_check_values.
    if (d->q) {
        (void)mp_from_bytes_be(d->q, d->q_words, in.q, in.q_length);
        d->q_bits = mp_bit_length(d->q, d->q_words);
    } else if (d->group) {
        d->safe = 1;
        d->q_bits = d->p.bits - 1;
    }
    // Enforced even when check is false, since later arithmetic expects g reduced modulo p.
    if (mp_cmp(d->g, w, p, w) >= 0)
        return false;
    const uint32_t a = in.exponent_bits;
    // A stated length must be shorter than q, or than p without q: for a 256-bit q, 255 passes and
    // 256 is refused. Zero means unstated.
    if (a >= (d->q ? d->q_bits : d->p.bits))
        return false;
    // exported_exponent_bits repeats these defaults to recognise an unstated length, so the two
    // must change together.
    d->exponent_bits = a            ? a
                       : d->safe    ? dh_default_exponent_bits(d->p.bits)
                       : !d->q      ? d->p.bits - 1
                                    : 0;
    if (check) {
        bool safe = false;
        if (!dh_params_check_values(d, &safe))
            return false;
        // The check has shown that (p - 1) / 2 is prime too, so the parameters are upgraded. With
        // no stated length, a 2048-bit p drops from 2047 exponent bits to 225.
        if (safe && !d->q) {
            d->safe = 1;
            d->q_bits = d->p.bits - 1;
            if (a == 0)
                d->exponent_bits = dh_default_exponent_bits(d->p.bits);
        }
    }
    return true;
}

// x below q, or below p - 1 without q (W words, constant time).
mp_limb x_in_range(const dh_params* d, const mp_limb* x, mp_limb* t) noexcept
{
    const uint32_t w = d->p.words;
    // q may have fewer limbs than p, so the upper part of t must be zero before a comparison over
    // all w limbs.
    memset(t, 0, 4 * w);
    if (d->q) {
        memcpy(t, d->q, 4 * d->q_words);
    } else {
        memcpy(t, d->p.modulus, 4 * w);
        // p is odd, so subtracting from the low limb cannot borrow.
        t[0] -= 1;
    }
    return mp_ct_lt(x, t, w);
}

// x != 0, in range and g^x = y, in constant time; scratch as new_scratch.
bool private_values_match(const dh_key* key, mp_limb* scratch, uint32_t sw) noexcept
{
    const uint32_t w = key->params.p.words;
    // t begins right after the limbs that dh_exp_base uses and wipes, so the computed power
    // survives that wipe.
    mp_limb* t = scratch + sw - 4 * w;
    // The range mask is taken before t is overwritten with g^x. Results are combined as masks,
    // with no branch on x along the way.
    mp_limb ok = ~mp_ct_is_zero(key->x, w) & x_in_range(&key->params, key->x, t);
    dh_exp_base(t, key->x, &key->params, key->x_bits, scratch);
    ok &= mp_ct_eq(t, key->y, w);
    // Just the combined verdict is released for branching, not which test failed.
    ct_declassify(&ok, sizeof ok);
    return ok != 0;
}

template <typename Record>
Record* new_record(uint32_t header_room, uint32_t w, uint32_t wq, uint32_t extra,
                   uint32_t* record_bytes) noexcept
{
    // Header and arrays share one block, so a single free releases the whole record.
    const size_t bytes = sizeof(Record) + arrays_bytes(w, wq, extra);
    *record_bytes = static_cast<uint32_t>(bytes);
    return static_cast<Record*>(ffc_record_new(header_room, bytes));
}

// A key record for the stripped input, its arrays placed: p, R^2, g, q,
// y and, for a private key, x.
dh_key* new_key(const ffc_input& in, uint32_t header_room, bool is_private) noexcept
{
    const uint32_t w = words_of(in.p_length), wq = in.q_length ? words_of(in.q_length) : 0;
    uint32_t bytes;
    auto* key = new_record<dh_key>(header_room, w, wq, is_private ? 2 : 1, &bytes);
    if (!key)
        return nullptr;
    key->y = place(&key->params, key + 1, w, wq);
    if (is_private) {
        // x is the second extra array, directly behind y; a public key reserves room for y alone.
        key->x = key->y + w;
        key->size = bytes;
    }
    return key;
}

}  // namespace

const dh_params* dh_group_by_index(uint32_t n) noexcept
{
    // Numbering starts at 1, so 0 and 13 give null. The result is static storage, which
    // dh_params_free leaves alone.
    return n >= 1 && n <= NAMED_GROUPS ? &named_groups[n - 1] : nullptr;
}

uint32_t dh_default_exponent_bits(uint32_t L) noexcept
{
    return default_exponent_bits(L);
}

uint32_t dh_exp_scratch_words(const dh_params* params) noexcept
{
    // Covers the arithmetic area alone, without the four extra arrays that new_scratch adds.
    return scratch_words(params);
}

void dh_exp_base(mp_limb* out, const mp_limb* x, const dh_params* params, uint32_t x_bits,
                 mp_limb* scratch) noexcept
{
    const uint32_t w = params->p.words;
    // Both tests are needed: 3 also has bit length 2, and a large g may have 2 as its low limb.
    // Branching is fine because g is public.
    if (mp_bit_length(params->g, w) == 2 && params->g[0] == 2)
        mp_mont_exp_base2(out, x, x_bits, &params->p, scratch);
    else
        mp_mont_exp(out, params->g, x, x_bits, &params->p, scratch);
    // Clears traces of x. A caller must keep nothing it still needs in the first scratch_words
    // limbs.
    mem_wipe(scratch, 4 * static_cast<size_t>(scratch_words(params)));
}

// safe may be null, and is written only when there is neither a built-in group nor a q. A false
// result can also mean that scratch memory ran out.
bool dh_params_check_values(const dh_params* d, bool* safe) noexcept
{
    const uint32_t w = d->p.words;
    uint32_t sw;
    mp_limb* scratch = new_scratch(d, &sw);
    if (!scratch)
        return false;
    mp_limb* pm1 = scratch + sw - 4 * w;
    mp_limb* half = pm1 + w;
    mp_limb* r2 = half + w;
    mp_limb* t = r2 + w;
    memcpy(pm1, d->p.modulus, 4 * w);
    pm1[0] -= 1;
    memcpy(half, pm1, 4 * w);
    (void)mp_shr_bits(half, w, 1);
    mp_limb one[1] = {1};
    // g must satisfy 1 < g < p - 1, because 1 and p - 1 generate just one or two values.
    bool ok = mp_cmp(d->g, w, one, 1) > 0 && mp_cmp(d->g, w, pm1, w) < 0;
    if (ok && d->group) {
        // p is already known here, so no prime test runs; a supplied q still has to equal (p - 1)
        // / 2.
        ok = !d->q || mp_cmp(d->q, d->q_words, half, w) == 0;
    } else if (ok && !d->q) {
        ok = mp_prime_test_mr_vartime(&d->p, 64, nullptr, 0, scratch);
        // A composite (p - 1) / 2 is reported, not refused. Its low bit is tested first because
        // Montgomery setup needs an odd modulus: p = 13 gives 6 and stops there, p = 23 gives 11
        // and goes on.
        if (ok && safe) {
            mp_mont_ctx hc;
            *safe = (half[0] & 1) && mp_mont_init_vartime(&hc, half, r2, w) &&
                    mp_prime_test_mr_vartime(&hc, 64, nullptr, 0, scratch);
        }
    } else if (ok) {
        // q must divide p - 1, so the remainder is compared with zero.
        ok = mp_divrem_vartime(nullptr, t, pm1, w, d->q, d->q_words) &&
             mp_cmp(t, d->q_words, nullptr, 0) == 0;
        if (ok) {
            // g^q = 1 puts g in the subgroup of order q. With p = 23 and q = 11, g = 2 passes as
            // 2048 mod 23 = 1, while g = 5 gives 22 and fails.
            mp_mont_exp_vartime(t, d->g, d->q, d->q_bits, &d->p, scratch);
            ok = mp_cmp(t, w, one, 1) == 0;
        }
        mp_mont_ctx qc;
        // The prime tests cost the most, so they run last and are skipped once a cheaper test has
        // failed.
        ok = ok && mp_mont_init_vartime(&qc, d->q, r2, d->q_words) &&
             mp_prime_test_mr_vartime(&qc, 64, nullptr, 0, scratch) &&
             mp_prime_test_mr_vartime(&d->p, 64, nullptr, 0, scratch);
    }
    free_scratch(scratch, sw);
    return ok;
}

bool dh_public_value_valid(const dh_params* d, const mp_limb* y, mp_limb* scratch) noexcept
{
    const uint32_t w = d->p.words;
    // The stack arrays require w to be at most FFC_MAX_WORDS.
    mp_limb pm1[FFC_MAX_WORDS];
    memcpy(pm1, d->p.modulus, 4 * w);
    pm1[0] -= 1;
    mp_limb one[1] = {1};
    // Refuses 0, 1, p - 1 and anything above; for p = 23 the values 2 to 21 remain.
    if (mp_cmp(y, w, one, 1) <= 0 || mp_cmp(y, w, pm1, w) >= 0)
        return false;
    if (!d->q)
        return true;
    mp_limb half[FFC_MAX_WORDS];
    memcpy(half, pm1, 4 * w);
    (void)mp_shr_bits(half, w, 1);
    // When q = (p - 1) / 2, the subgroup of order q is exactly the squares modulo p, so a Jacobi
    // symbol of 1 answers the same question as y^q = 1 without an exponentiation.
    if (mp_cmp(d->q, d->q_words, half, w) == 0)
        return mp_jacobi_vartime(y, d->p.modulus, w) == 1;
    mp_mont_exp_vartime(half, y, d->q, d->q_bits, &d->p, scratch);
    return mp_cmp(half, w, one, 1) == 0;
}

dh_params* dh_params_from_bytes(const dh_params_components* c, bool check) noexcept
{
    ffc_input in{c->p, c->q, c->g, nullptr, nullptr, c->p_length, c->q_length, c->g_length, 0, 0,
                 c->exponent_bits};
    if (!strip_input(&in))
        return pkey_fail<dh_params>(EINVAL);
    const uint32_t w = words_of(in.p_length), wq = in.q_length ? words_of(in.q_length) : 0;
    uint32_t bytes;
    auto* d = new_record<dh_params>(0, w, wq, 0, &bytes);
    if (!d)
        return nullptr;
    (void)place(d, d + 1, w, wq);
    if (!fill(d, in, check)) {
        int err = errno == ENOMEM ? ENOMEM : EINVAL;
        free(d);
        return pkey_fail<dh_params>(err);
    }
    return d;
}

dh_key* dh_public_from_bytes(const dh_public_components* c, bool check,
                             uint32_t header_room) noexcept
{
    ffc_input in{c->p, c->q, c->g, c->y, nullptr, c->p_length, c->q_length, c->g_length,
                 c->y_length, 0, c->exponent_bits};
    if (!strip_input(&in))
        return pkey_fail<dh_key>(EINVAL);
    dh_key* key = new_key(in, header_room, false);
    if (!key)
        return nullptr;
    const uint32_t w = words_of(in.p_length);
    bool ok = fill(&key->params, in, check);
    if (ok) {
        (void)mp_from_bytes_be(key->y, w, in.y, in.y_length);
        // y < p is required even without check; the lower bound and the subgroup test are added by
        // check.
        ok = mp_cmp(key->y, w, key->params.p.modulus, w) < 0;
    }
    if (ok && check) {
        uint32_t sw;
        mp_limb* scratch = new_scratch(&key->params, &sw);
        ok = scratch && dh_public_value_valid(&key->params, key->y, scratch);
        // Released without a wipe, as public values alone passed through it; free accepts null if
        // the allocation failed.
        free(scratch);
    }
    return ok ? key : ffc_refuse(key, header_room, false);
}

dh_key* dh_private_from_bytes(const dh_private_components* c, bool check,
                              uint32_t header_room) noexcept
{
    ffc_input in{c->p,        c->q,        c->g,        c->y,        c->x,
                 c->p_length, c->q_length, c->g_length, c->y_length, c->x_length,
                 c->exponent_bits};
    const bool has_y = c->y != nullptr;
    // After stripping, an x of length 0 is the number zero, which is no valid private key.
    if (!strip_input(&in) || in.x_length == 0)
        return pkey_fail<dh_key>(EINVAL);
    dh_key* key = new_key(in, header_room, true);
    if (!key)
        return nullptr;
    const uint32_t w = words_of(in.p_length);
    uint32_t sw = 0;
    mp_limb* scratch = nullptr;
    bool ok = fill(&key->params, in, check);
    if (ok) {
        scratch = new_scratch(&key->params, &sw);
        if (!scratch) {
            pkey_record_free(key, header_room, true);
            return pkey_fail<dh_key>(ENOMEM);
        }
        const uint32_t pbits = key->params.p.bits;
        // The exponent length comes from public sizes, not from the top bit of x. With q it is q's
        // bit length; without q, a 29-byte x gives 232, and a 256-byte x under a 2047-bit p is
        // capped at 2047.
        key->x_bits = key->params.q ? key->params.q_bits
                                    : (8 * in.x_length < pbits ? 8 * in.x_length : pbits);
        (void)mp_from_bytes_be(key->x, w, in.x, in.x_length);
        mp_limb in_range = x_in_range(&key->params, key->x, scratch + sw - 4 * w);
        ct_declassify(&in_range, sizeof in_range);
        ok = in_range != 0;
    }
    if (ok && has_y && in.y_length) {
        (void)mp_from_bytes_be(key->y, w, in.y, in.y_length);
        ok = mp_cmp(key->y, w, key->params.p.modulus, w) < 0;
    } else if (ok) {
        dh_exp_base(key->y, key->x, &key->params, key->x_bits, scratch);
    }
    if (ok && check) {
        ok = dh_public_value_valid(&key->params, key->y, scratch);
        // If no y was supplied it has just been computed from x, so comparing would merely repeat
        // the exponentiation.
        if (ok && has_y)
            ok = private_values_match(key, scratch, sw);
    }
    if (scratch)
        free_scratch(scratch, sw);
    return ok ? key : ffc_refuse(key, header_room, true);
}

dh_key* dh_public_copy(const dh_key* key, uint32_t header_room) noexcept
{
    const uint32_t w = key->params.p.words, wq = key->params.q_words;
    uint32_t bytes;
    auto* out = new_record<dh_key>(header_room, w, wq, 1, &bytes);
    if (!out)
        return nullptr;
    // This copies the source's array pointers too. place must redirect them before the memcpy
    // calls, which would otherwise write into the source.
    out->params = key->params;
    out->y = place(&out->params, out + 1, w, wq);
    memcpy(const_cast<mp_limb*>(out->params.p.modulus), key->params.p.modulus, 4 * w);
    memcpy(out->params.p.r2, key->params.p.r2, 4 * w);
    memcpy(out->params.g, key->params.g, 4 * w);
    if (wq)
        memcpy(out->params.q, key->params.q, 4 * wq);
    memcpy(out->y, key->y, 4 * w);
    out->x = nullptr;
    out->x_bits = 0;
    out->size = 0;
    return out;
}

void dh_params_free(const dh_params* params) noexcept
{
    // Built-in groups are recognised by address and never freed. Null lies outside the table and
    // reaches free, which ignores it.
    if (params < named_groups || params >= named_groups + NAMED_GROUPS)
        free(const_cast<dh_params*>(params));
}

namespace {

uint32_t exported_exponent_bits(const dh_params* d) noexcept
{
    const uint32_t def = d->safe ? dh_default_exponent_bits(d->p.bits)
                         : !d->q ? d->p.bits - 1
                                 : 0;
    // Returns 0 for the length fill would choose itself: a 2048-bit safe prime with 225 exports 0,
    // with 256 it exports 256.
    return d->exponent_bits == def ? 0 : d->exponent_bits;
}

}  // namespace

ffc_numbers ffc_numbers_of(const dh_params* d) noexcept
{
    return {&d->p,   d->q,    d->q_words, d->q_bits, d->g,
            nullptr, nullptr, d->p.words, exported_exponent_bits(d)};
}

ffc_numbers ffc_numbers_of(const dh_key* key, bool with_private) noexcept
{
    // Without with_private, x is left null even if the key has one, so the public exports built on
    // this view omit it.
    return ffc_with_key(ffc_numbers_of(&key->params), key->y, with_private ? key->x : nullptr);
}

uint32_t dh_params_export_size(const dh_params* params) noexcept
{
    return ffc_export_size<dh_params_components>(ffc_numbers_of(params));
}

uint32_t dh_public_export_size(const dh_key* key) noexcept
{
    return ffc_export_size<dh_public_components>(ffc_numbers_of(key, false));
}

uint32_t dh_private_export_size(const dh_key* key) noexcept
{
    return ffc_export_size<dh_private_components>(ffc_numbers_of(key, true));
}

uint8_t* dh_params_export(dh_params_components* out, uint8_t* buffer,
                          const dh_params* params) noexcept
{
    return ffc_export(out, buffer, ffc_numbers_of(params));
}

uint8_t* dh_public_export(dh_public_components* out, uint8_t* buffer, const dh_key* key) noexcept
{
    return ffc_export(out, buffer, ffc_numbers_of(key, false));
}

uint8_t* dh_private_export(dh_private_components* out, uint8_t* buffer, const dh_key* key) noexcept
{
    return ffc_export(out, buffer, ffc_numbers_of(key, true));
}

dh_params_components* dh_params_export_new(const dh_params* params) noexcept
{
    return ffc_export_new<dh_params_components>(ffc_numbers_of(params));
}

dh_public_components* dh_public_export_new(const dh_key* key) noexcept
{
    return ffc_export_new<dh_public_components>(ffc_numbers_of(key, false));
}

dh_private_components* dh_private_export_new(const dh_key* key) noexcept
{
    return ffc_export_new<dh_private_components>(ffc_numbers_of(key, true));
}

bool dh_params_check(const dh_params* params) noexcept
{
    return dh_params_check_values(params, nullptr);
}

bool dh_public_check(const dh_key* key) noexcept
{
    uint32_t sw;
    mp_limb* scratch = new_scratch(&key->params, &sw);
    if (!scratch)
        return false;
    // The test of y is cheaper than the prime tests, so it runs first, and its scratch is released
    // before the parameter check allocates its own.
    bool ok = dh_public_value_valid(&key->params, key->y, scratch);
    free_scratch(scratch, sw);
    return ok && dh_params_check_values(&key->params, nullptr);
}

bool dh_private_check(const dh_key* key) noexcept
{
    uint32_t sw;
    mp_limb* scratch = new_scratch(&key->params, &sw);
    if (!scratch)
        return false;
    // The key must have an x. The range and subgroup test of y comes first, so a bad y is refused
    // before the exponentiation with x.
    bool ok = dh_public_value_valid(&key->params, key->y, scratch) &&
              private_values_match(key, scratch, sw);
    free_scratch(scratch, sw);
    return ok && dh_params_check_values(&key->params, nullptr);
}
