// The named-curve registry of the ec module: the curve records and the id
// maps, the curve contexts and their cache, the method tables each curve
// folder contributes (registry_row.cpp) and the point codec of their slots.
// The key layer reaches every curve through it.
//
// Constant time: mul_g and mul_point of every table are constant-time in the
// scalar. The registry, the codec, verify_rs and check_subgroup take public
// values and may branch on them.
#pragma once

#include "crypto/ec/binary/ec2m.h"
#include "crypto/ec/prime/prime_curve.h"
#include "crypto/mp/mp.h"

#include "crypto/ec/registry/registry_sizes.h"

#include <stddef.h>
#include <stdint.h>

// errno of a curve id that the registry does not hold.
constexpr int EC_EUNKNOWN_CURVE = 129;

// ---------------------------------------------------------------------------
// Named-curve registry
// ---------------------------------------------------------------------------

enum ec_field_type : uint16_t {
    EC_FIELD_PRIME = 0,
    EC_FIELD_BINARY = 1,
};

// One constant row per curve. params: six big-endian values of `length`
// bytes each, left-padded: p (binary: the reduction polynomial with z^m),
// a, b, Gx, Gy, n.
struct ec_curve_record {
    uint32_t id;           // the curve's oid_id
    uint16_t field_type;   // an ec_field_type
    uint16_t length;       // L
    uint16_t cofactor;
    const uint8_t* params;
};

// EC_CURVE_COUNT, EC_OID_FIRST, EC_OID_LAST and the names of the method
// tables and static values come with the table from curve_params.txt
// (registry_sizes.h).
constexpr uint32_t EC_OID_SPAN = EC_OID_LAST - EC_OID_FIRST + 1;

// Parameter indexes inside params.
enum ec_param : uint32_t { EC_P = 0, EC_A = 1, EC_B = 2, EC_GX = 3, EC_GY = 4, EC_N = 5 };

struct ec_method_table;

// Registry rows in their fixed order (the row is the context-cache slot),
// and the id maps over EC_OID_FIRST..EC_OID_LAST (index id - EC_OID_FIRST).
extern const ec_curve_record ec_curve_table[EC_CURVE_COUNT];
extern const ec_curve_record* const ec_curve_by_oid[EC_OID_SPAN];
extern const ec_method_table* const ec_methods_by_oid[EC_OID_SPAN];

// ec_curve_by_id: the record of a curve id; null with errno
// EC_EUNKNOWN_CURVE for an id outside EC_OID_FIRST..EC_OID_LAST or without a
// record.
const ec_curve_record* ec_curve_by_id(uint32_t id) noexcept;
uint32_t ec_curve_id(const ec_curve_record* curve) noexcept;
// ec_curve_field_bits: bits of p, or the degree m of a binary curve.
uint32_t ec_curve_field_bits(const ec_curve_record* curve) noexcept;
// ec_curve_order_bits: bits of n.
uint32_t ec_curve_order_bits(const ec_curve_record* curve) noexcept;
inline uint32_t ec_curve_row(const ec_curve_record* curve) noexcept
{
    return static_cast<uint32_t>(curve - ec_curve_table);
}
// ec_curve_param: the first byte of parameter i.
inline const uint8_t* ec_curve_param(const ec_curve_record* curve, ec_param i) noexcept
{
    return curve->params + static_cast<uint32_t>(i) * curve->length;
}

// ---------------------------------------------------------------------------
// Contexts and method tables
// ---------------------------------------------------------------------------

// Largest sizes: prime fields up to 21 words (P-521 and brainpool 512 take
// 18 and 16), orders up to 22 words; binary fields of 571 bits take 18.
constexpr uint32_t EC_MAX_WORDS = 21;
constexpr uint32_t EC_MAX_ORDER_WORDS = 22;
constexpr uint32_t EC_MAX_BYTES = 72;  // B and NB of every registry curve
// Scratch words that hold what scratch_words asks for on every registry
// curve and processor: the most is sect571k1's with the SSE2 multiplication
// (ec2m_scratch_words: 54W + s + 4 + (m + 3)/16 + 16W + 1 with W = 18,
// m = 571 and s = 16(W + W/2) + 3); brainpoolP512 asks 1467, P-521 1260.
// Stack scratch takes this many words and refuses a curve that asks more;
// tests/ec/registry checks that none does and that one asks this many.
constexpr uint32_t EC_SCRATCH_WORDS = 1735;

// The fields every context starts with (prime and binary alike).
struct ec_context {
    const ec_method_table* methods;
    mp_mont_ctx order;           // n, R^2 mod n, -n^-1, NW, bits of n
    uint32_t field_bits;         // bits of p, or m
    uint32_t field_words;        // W
    const mp_limb* table;        // fixed-base table of G, or null
    const mp_limb* bound;        // randomiser bound: p - 1 (W words)
};

// A prime curve's context; the descriptor follows the common fields.
struct ec_prime_context {
    ec_context head;
    prime_curve_descriptor curve;
    const mp_limb* g;            // base point, x then y (W words each)
};

// A binary curve's context: the record of the binary-curve code follows the
// common fields; its set-up storage, n, R^2 mod n, the bound 2^m - 1 and G
// live in the same block.
struct ec_binary_context {
    ec_context head;
    ec2m_curve curve;
    const mp_limb* g;            // base point, x then y (W words each)
};

inline const ec2m_curve* ec_binary_curve(const ec_context* ctx) noexcept
{
    return &reinterpret_cast<const ec_binary_context*>(ctx)->curve;
}

inline const prime_curve_descriptor* ec_descriptor(const ec_context* ctx) noexcept
{
    return &reinterpret_cast<const ec_prime_context*>(ctx)->curve;
}
inline uint32_t ec_order_words(const ec_context* ctx) noexcept { return ctx->order.words; }
// B and NB: bytes of a field element and of a scalar.
inline uint32_t ec_field_bytes(const ec_context* ctx) noexcept { return (ctx->field_bits + 7) / 8; }
inline uint32_t ec_order_bytes(const ec_context* ctx) noexcept { return (ctx->order.bits + 7) / 8; }

// Points in slots are affine, 2W plain words (x then y); scalars NW words;
// scratch is scratch_words words, 16-byte aligned. mul_g and mul_point
// return false for the point at infinity (nothing usable written).
struct ec_method_table {
    ec_context* (*construct)(const ec_curve_record* curve, const ec_method_table* methods) noexcept;
    bool (*decode_point)(mp_limb* point, const uint8_t* bytes, uint32_t length,
                         const ec_context* ctx) noexcept;
    // form 0 compressed (1 + B bytes), 1 uncompressed, other hybrid (1 + 2B).
    void (*encode_point)(uint8_t* out, const mp_limb* point, const ec_context* ctx,
                         uint32_t form) noexcept;
    bool (*mul_g)(mp_limb* point, const mp_limb* k, const ec_context* ctx,
                  mp_limb* scratch) noexcept;
    bool (*mul_point)(mp_limb* out, const mp_limb* k, const mp_limb* point, const mp_limb* z,
                      const ec_context* ctx, mp_limb* scratch) noexcept;
    bool (*verify_rs)(const mp_limb* r, const mp_limb* u1, const mp_limb* u2, const mp_limb* q,
                      const ec_context* ctx) noexcept;
    bool (*check_subgroup)(const mp_limb* point, uint32_t cofactor,
                           const ec_context* ctx) noexcept;
    uint32_t (*scratch_words)(const ec_context* ctx) noexcept;
    uint32_t build_table;
};

// Each curve folder's registry_row.cpp defines its table as
// `extern const ec_method_table ec_methods_<name> = ...`; registry_sizes.h
// declares every table a row of curve_params.txt names.

// Constructors (slot construct): null with errno ENOMEM or EINVAL.
ec_context* ec_prime_context_new(const ec_curve_record* curve,
                                 const ec_method_table* methods) noexcept;
ec_context* ec_binary_context_new(const ec_curve_record* curve,
                                  const ec_method_table* methods) noexcept;
// ec_context_attach_table: builds a context's fixed-base table with a
// temporary scratch; false, nothing attached, when an allocation fails.
bool ec_context_attach_table(ec_context* ctx, size_t table_words, size_t scratch_words,
                             void (*build)(mp_limb* table, mp_limb* scratch) noexcept) noexcept;
// ec_context_free: frees a constructed context and its table.
void ec_context_free(ec_context* ctx) noexcept;

// ec_context_get: the cached context of a curve without a static context,
// built on first use; null with EINVAL (no method table, such as the static
// curves) or ENOMEM.
const ec_context* ec_context_get(const ec_curve_record* curve) noexcept;
// ec_context_of: the context of a curve whose key exists: static for the
// curves of ec_static_rows, else the cache slot read without the lock (null when
// the curve was never built).
const ec_context* ec_context_of(const ec_curve_record* curve) noexcept;
// ec_context_for_key: the context for creating a key: the static one or
// ec_context_get.
const ec_context* ec_context_for_key(const ec_curve_record* curve) noexcept;
// ec_static_context: the static context of a curve id of ec_static_rows,
// null for any other id.
const ec_context* ec_static_context(uint32_t id) noexcept;
// ec_context_cache_free: releases every cached context (at exit).
void ec_context_cache_free() noexcept;

// Test hooks: a failing allocation of the next fixed-base table; the cache
// slot of a row (for the concurrency test).
extern bool ec_fail_next_table_alloc;
const ec_context* ec_context_cache_slot(uint32_t row) noexcept;

// The constants of a static context, as the prime constructor would make
// them (gen_curve_table.py; registry_sizes.h declares ec_static_<name> for
// each), and the curves with a static context (the rows of curve_params.txt
// whose context is static/W), each with its values and method table.
struct ec_static_values {
    mp_limb p[18], r2p[18], a[18], b[18], n[18], r2n[18], gx[18], gy[18], bound[18];
    uint32_t p_m0inv, n_m0inv, words, order_words, bits, order_bits, a_kind;
};
struct ec_static_row {
    uint32_t id;
    const ec_static_values* values;
    const ec_method_table* methods;
};
extern const ec_static_row ec_static_rows[EC_STATIC_COUNT];
// ec_static_context_init: fills a static context's record from its values.
void ec_static_context_init(ec_prime_context* ctx, const ec_static_values* v,
                            const ec_method_table* methods) noexcept;

// ---------------------------------------------------------------------------
// Point codec of prime curves (slots decode_point and encode_point)
// ---------------------------------------------------------------------------

bool ec_prime_point_decode(mp_limb* point, const uint8_t* bytes, uint32_t length,
                           const ec_context* ctx) noexcept;
void ec_prime_point_encode(uint8_t* out, const mp_limb* point, const ec_context* ctx,
                           uint32_t form) noexcept;

// Point codec of binary curves over the generic binary-curve code. The y
// bit of the compressed and hybrid forms is 0 when y is the point that
// decompression gives for bit 0, else 1.
bool ec_binary_point_decode(mp_limb* point, const uint8_t* bytes, uint32_t length,
                            const ec_context* ctx) noexcept;
void ec_binary_point_encode(uint8_t* out, const mp_limb* point, const ec_context* ctx,
                            uint32_t form) noexcept;
// The same codec on B-233 and K-233 through their entries (slots 0 and 1).
bool ec_b233_point_decode(mp_limb* point, const uint8_t* bytes, uint32_t length,
                          const ec_context* ctx) noexcept;
void ec_b233_point_encode(uint8_t* out, const mp_limb* point, const ec_context* ctx,
                          uint32_t form) noexcept;
bool ec_k233_point_decode(mp_limb* point, const uint8_t* bytes, uint32_t length,
                          const ec_context* ctx) noexcept;
void ec_k233_point_encode(uint8_t* out, const mp_limb* point, const ec_context* ctx,
                          uint32_t form) noexcept;

// Shared pieces of the prime adapters: the x test loop of verify_rs over a
// curve's x check, and the Z = 0 test of a projective result.
using ec_check_x_fn = bool(const mp_limb* point, const mp_limb* c,
                           const ec_context* ctx) noexcept;
bool ec_prime_x_loop(const mp_limb* r, const mp_limb* projective, const ec_context* ctx,
                     ec_check_x_fn* check_x) noexcept;
bool ec_projective_is_infinity(const mp_limb* projective, const ec_context* ctx) noexcept;
