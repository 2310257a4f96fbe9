// DSA domain parameters and keys: import, copy, export, checks, generation.
#include "crypto/mp/prime.h"
#include "crypto/pkey/ffc/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

uint32_t words_of(uint32_t bytes) noexcept { return (bytes + 3) / 4; }

// The stripped components of an import with their checked lengths.
struct dsa_input {
    dsa_params_components params;
    const uint8_t* y;
    uint32_t y_length;
    const uint8_t* x;
    uint32_t x_length;
};

bool strip_input(dsa_input* in) noexcept
{
    dsa_params_components& c = in->params;
    c.p = ffc_strip(c.p, &c.p_length);
    c.q = ffc_strip(c.q, &c.q_length);
    c.g = ffc_strip(c.g, &c.g_length);
    in->y = ffc_strip(in->y, &in->y_length);
    in->x = ffc_strip(in->x, &in->x_length);
    return c.p_length != 0 && c.q_length != 0 && c.p_length <= FFC_MAX_BYTES &&
           c.p_length >= c.q_length && c.p_length >= c.g_length && c.p_length >= in->y_length &&
           c.q_length >= in->x_length;
}

struct layout {
    uint32_t w, wq;
    uint32_t record_bytes;  // record and limbs
};

layout key_layout(const dsa_params_components& c, bool is_private) noexcept
{
    layout l;
    l.w = words_of(c.p_length);
    l.wq = words_of(c.q_length);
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
    const uint32_t w = from->p.words, wq = from->q.words;
    memcpy(l, from->p.modulus, 4 * w);
    memcpy(l + w, from->p.r2, 4 * w);
    memcpy(l + 2 * w, from->q.modulus, 4 * wq);
    memcpy(l + 2 * w + wq, from->q.r2, 4 * wq);
    memcpy(l + 2 * w + 2 * wq, from->g, 4 * w);
    *to = *from;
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
    uint32_t sw = mp_mont_exp_scratch_words(&params->p);
    auto* scratch = static_cast<mp_limb*>(calloc(sw, sizeof(mp_limb)));
    if (!scratch)
        return false;
    mp_mont_exp(out, params->g, x, params->q.bits, &params->p, scratch);
    mem_wipe(scratch, sw * sizeof(mp_limb));
    free(scratch);
    return true;
}

// The body of every check; x null for public keys, y null for parameters.
bool check_values(const dsa_params* params, const mp_limb* y, const mp_limb* x) noexcept
{
    const uint32_t w = params->p.words, wq = params->q.words;
    uint32_t sw = mp_mont_exp_scratch_words(&params->p);
    uint32_t tw = mp_prime_test_scratch_words(&params->p);
    if (tw > sw)
        sw = tw;
    // scratch, then t and one of w words each, then the remainder.
    auto* scratch = static_cast<mp_limb*>(calloc(sw + 3 * w, sizeof(mp_limb)));
    if (!scratch) {
        errno = ENOMEM;
        return false;
    }
    mp_limb* t = scratch + sw;
    mp_limb* one = t + w;
    mp_limb* rem = one + w;
    one[0] = 1;
    bool ok = mp_bit_length(params->g, w) > 1;
    if (ok) {
        memcpy(t, params->p.modulus, 4 * w);
        t[0] -= 1;  // p is odd
        ok = mp_divrem_vartime(nullptr, rem, t, w, params->q.modulus, wq) &&
             mp_cmp(rem, wq, nullptr, 0) == 0;
    }
    if (ok) {
        mp_mont_exp_vartime(t, params->g, params->q.modulus, params->q.bits, &params->p, scratch);
        ok = mp_cmp(t, w, one, w) == 0;
    }
    ok = ok && mp_prime_test_mr_vartime(&params->q, 64, nullptr, 0, scratch) &&
         mp_prime_test_mr_vartime(&params->p, 64, nullptr, 0, scratch);
    if (ok && y) {
        ok = mp_bit_length(y, w) > 1;
        if (ok && x) {
            mp_mont_exp(t, params->g, x, params->q.bits, &params->p, scratch);
            mp_limb match = ~mp_ct_is_zero(x, wq) & mp_ct_eq(t, y, w);
            ct_declassify(&match, sizeof match);
            ok = match != 0;
        } else if (ok) {
            mp_mont_exp_vartime(t, y, params->q.modulus, params->q.bits, &params->p, scratch);
            ok = mp_cmp(t, w, one, w) == 0;
        }
    }
    mem_wipe(scratch, (sw + 3 * w) * sizeof(mp_limb));
    free(scratch);
    return ok;
}

// The shared import body: parameters and, for keys, y and x.
dsa_key* import(dsa_input in, bool has_y, bool is_private, bool check,
                uint32_t header_room) noexcept
{
    if (!strip_input(&in) || (is_private && !in.x) || (has_y && !is_private && in.y_length == 0))
        return pkey_fail<dsa_key>(EINVAL);
    layout l = key_layout(in.params, is_private);
    auto* block = static_cast<uint8_t*>(calloc(1, header_room + l.record_bytes));
    if (!block)
        return pkey_fail<dsa_key>(ENOMEM);
    auto* key = reinterpret_cast<dsa_key*>(block + header_room);
    mp_limb* limbs = limbs_after(key, sizeof(dsa_key));
    key->size = is_private ? l.record_bytes : 0;
    bool ok = dsa_params_init(&key->params, limbs, &in.params);
    key->y = limbs + 3 * l.w + 2 * l.wq;
    if (ok && is_private) {
        key->x = key->y + l.w;
        (void)mp_from_bytes_be(key->x, l.wq, in.x, in.x_length);
        mp_limb below = mp_ct_lt(key->x, key->params.q.modulus, l.wq);
        ct_declassify(&below, sizeof below);
        ok = below != 0;
    }
    if (ok && in.y_length) {
        (void)mp_from_bytes_be(key->y, l.w, in.y, in.y_length);
        ok = mp_cmp(key->y, l.w, key->params.p.modulus, l.w) < 0;
    } else if (ok && is_private) {
        ok = secret_power(key->y, &key->params, key->x);
        if (!ok) {
            dsa_key_free(key, header_room, true);
            return pkey_fail<dsa_key>(ENOMEM);
        }
    }
    if (ok && check)
        ok = check_values(&key->params, key->y, is_private ? key->x : nullptr);
    if (!ok) {
        int err = errno == ENOMEM ? ENOMEM : EINVAL;
        dsa_key_free(key, header_room, is_private);
        return pkey_fail<dsa_key>(err);
    }
    return key;
}

}  // namespace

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

uint32_t ffc_minimal_bytes(const mp_limb* a, uint32_t n) noexcept
{
    return (mp_bit_length(a, n) + 7) / 8;
}

uint8_t* ffc_put(const uint8_t** field, uint32_t* length, uint8_t* dest, const mp_limb* a,
                 uint32_t n) noexcept
{
    const uint32_t len = ffc_minimal_bytes(a, n);
    (void)mp_to_bytes_be(dest, len, a, n);
    *field = dest;
    *length = len;
    return dest + len;
}

uint32_t ffc_mr_rounds(uint32_t bits) noexcept
{
    static const uint16_t rows[64][2] = {
        {16, 64},   {41, 63},   {46, 62},   {51, 61},   {56, 60},   {61, 59},   {66, 58},
        {71, 57},   {76, 56},   {80, 55},   {85, 54},   {89, 53},   {94, 52},   {98, 51},
        {103, 50},  {107, 49},  {112, 48},  {116, 47},  {121, 46},  {125, 45},  {129, 44},
        {134, 43},  {138, 42},  {143, 41},  {147, 40},  {151, 39},  {155, 38},  {160, 37},
        {164, 36},  {168, 35},  {173, 34},  {177, 33},  {183, 32},  {190, 31},  {202, 30},
        {214, 29},  {260, 28},  {267, 27},  {274, 26},  {282, 25},  {291, 24},  {300, 23},
        {311, 22},  {322, 21},  {334, 20},  {348, 19},  {364, 18},  {381, 17},  {400, 16},
        {423, 15},  {448, 14},  {478, 13},  {512, 12},  {553, 11},  {603, 10},  {663, 9},
        {740, 8},   {838, 7},   {971, 6},   {1157, 5},  {1439, 4},  {1915, 3},  {2878, 2},
        {6259, 1},
    };
    // The last row whose minimum does not exceed bits, by binary search.
    uint32_t lo = 0, hi = 64;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (rows[mid][0] <= bits)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo == 0 ? 0 : rows[lo - 1][1];
}

bool dsa_params_init(dsa_params* params, mp_limb* limbs, const dsa_params_components* c) noexcept
{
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
    return mp_cmp(params->g, w, p, w) < 0;
}

dsa_params* dsa_params_from_bytes(const dsa_params_components* c, bool check) noexcept
{
    dsa_input in{*c, nullptr, 0, nullptr, 0};
    if (!strip_input(&in))
        return pkey_fail<dsa_params>(EINVAL);
    const uint32_t w = words_of(in.params.p_length), wq = words_of(in.params.q_length);
    auto* params = static_cast<dsa_params*>(
        calloc(1, sizeof(dsa_params) + 4 * (3 * w + 2 * wq)));
    if (!params)
        return pkey_fail<dsa_params>(ENOMEM);
    bool ok = dsa_params_init(params, limbs_after(params, sizeof(dsa_params)), &in.params);
    if (ok && check)
        ok = check_values(params, nullptr, nullptr);
    if (!ok) {
        int err = errno == ENOMEM ? ENOMEM : EINVAL;
        free(params);
        return pkey_fail<dsa_params>(err);
    }
    return params;
}

dsa_key* dsa_public_from_bytes(const dsa_public_components* c, bool check,
                               uint32_t header_room) noexcept
{
    dsa_input in{{c->p, c->q, c->g, c->p_length, c->q_length, c->g_length}, c->y, c->y_length,
                 nullptr, 0};
    return import(in, true, false, check, header_room);
}

dsa_key* dsa_private_from_bytes(const dsa_private_components* c, bool check,
                                uint32_t header_room) noexcept
{
    dsa_input in{{c->p, c->q, c->g, c->p_length, c->q_length, c->g_length}, c->y, c->y_length,
                 c->x, c->x_length};
    return import(in, c->y != nullptr, true, check, header_room);
}

void dsa_key_free(dsa_key* key, uint32_t header_room, bool is_private) noexcept
{
    pkey_record_free(key, header_room, is_private);
}

dsa_key* dsa_public_copy(const dsa_key* key, uint32_t header_room) noexcept
{
    const uint32_t w = key->params.p.words, wq = key->params.q.words;
    const uint32_t bytes = static_cast<uint32_t>(sizeof(dsa_key)) + 4 * (4 * w + 2 * wq);
    auto* block = static_cast<uint8_t*>(calloc(1, header_room + bytes));
    if (!block)
        return pkey_fail<dsa_key>(ENOMEM);
    auto* out = reinterpret_cast<dsa_key*>(block + header_room);
    out->y = copy_params(&out->params, limbs_after(out, sizeof(dsa_key)), &key->params);
    memcpy(out->y, key->y, 4 * w);
    out->x = nullptr;
    out->size = 0;
    return out;
}

uint32_t dsa_params_export_size(const dsa_params* params) noexcept
{
    return ffc_minimal_bytes(params->p.modulus, params->p.words) +
           ffc_minimal_bytes(params->q.modulus, params->q.words) +
           ffc_minimal_bytes(params->g, params->p.words);
}

uint32_t dsa_public_export_size(const dsa_key* key) noexcept
{
    return dsa_params_export_size(&key->params) + ffc_minimal_bytes(key->y, key->params.p.words);
}

uint32_t dsa_private_export_size(const dsa_key* key) noexcept
{
    return dsa_public_export_size(key) + ffc_minimal_bytes(key->x, key->params.q.words);
}

uint8_t* dsa_params_export(dsa_params_components* out, uint8_t* buffer,
                           const dsa_params* params) noexcept
{
    const uint32_t w = params->p.words;
    buffer = ffc_put(&out->p, &out->p_length, buffer, params->p.modulus, w);
    buffer = ffc_put(&out->q, &out->q_length, buffer, params->q.modulus, params->q.words);
    return ffc_put(&out->g, &out->g_length, buffer, params->g, w);
}

uint8_t* dsa_public_export(dsa_public_components* out, uint8_t* buffer,
                           const dsa_key* key) noexcept
{
    dsa_params_components pc;
    buffer = dsa_params_export(&pc, buffer, &key->params);
    ffc_copy_params_fields(out, pc);
    return ffc_put(&out->y, &out->y_length, buffer, key->y, key->params.p.words);
}

uint8_t* dsa_private_export(dsa_private_components* out, uint8_t* buffer,
                            const dsa_key* key) noexcept
{
    dsa_public_components pc;
    buffer = dsa_public_export(&pc, buffer, key);
    ffc_copy_params_fields(out, pc);
    out->y = pc.y;
    out->y_length = pc.y_length;
    return ffc_put(&out->x, &out->x_length, buffer, key->x, key->params.q.words);
}

dsa_params_components* dsa_params_export_new(const dsa_params* params) noexcept
{
    return ffc_export_new(params, dsa_params_export_size(params), dsa_params_export);
}

dsa_public_components* dsa_public_export_new(const dsa_key* key) noexcept
{
    return ffc_export_new(key, dsa_public_export_size(key), dsa_public_export);
}

dsa_private_components* dsa_private_export_new(const dsa_key* key) noexcept
{
    return ffc_export_new(key, dsa_private_export_size(key), dsa_private_export);
}

bool dsa_params_check(const dsa_params* params) noexcept
{
    return check_values(params, nullptr, nullptr);
}

bool dsa_public_check(const dsa_key* key) noexcept
{
    return check_values(&key->params, key->y, nullptr);
}

bool dsa_private_check(const dsa_key* key) noexcept
{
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
    auto* block = static_cast<uint8_t*>(calloc(1, header_room + bytes));
    if (!block)
        return pkey_fail<dsa_key>(ENOMEM);
    auto* key = reinterpret_cast<dsa_key*>(block + header_room);
    key->size = bytes;
    key->y = copy_params(&key->params, limbs_after(key, sizeof(dsa_key)), params);
    key->x = key->y + w;
    mp_limb bound[FFC_MAX_WORDS];
    memcpy(bound, params->q.modulus, 4 * wq);
    bound[0] -= 1;  // q is odd
    bool ok = mp_rand_range_with_input(key->x, wq, parts, count, 1, bound);
    int err = errno;
    if (ok && !secret_power(key->y, &key->params, key->x)) {
        ok = false;
        err = ENOMEM;
    }
    if (!ok) {
        dsa_key_free(key, header_room, true);
        return pkey_fail<dsa_key>(err);
    }
    return key;
}
