// Curve contexts: the prime constructor, the static contexts and the
// process-wide cache of built contexts.
#include "crypto/ec/prime/ecp.h"
#include "crypto/ec/registry/registry.h"
#include "crypto/runtime/buffer.h"

#include <atomic>
#include <errno.h>
#include <mutex>
#include <stdlib.h>
#include <string.h>

bool ec_fail_next_table_alloc = false;

namespace {

// Skips the leading zero bytes of a parameter; returns the remaining count.
uint32_t strip(const uint8_t** v, uint32_t length) noexcept
{
    while (length > 0 && **v == 0) {
        ++*v;
        --length;
    }
    return length;
}

uint32_t words_of(uint32_t bytes) noexcept { return (bytes + 3) / 4; }

// The fields every kind of context sets alike; the table is attached later.
void init_head(ec_context* head, const ec_method_table* methods, uint32_t field_bits,
               uint32_t field_words, const mp_limb* bound) noexcept
{
    head->methods = methods;
    head->field_bits = field_bits;
    head->field_words = field_words;
    head->table = nullptr;
    head->bound = bound;
}

// Block layout of a prime context: the record, then p (W), the set-up's
// work values (3W), n (NW), R^2 mod n (NW), G (2W) and p - 1 (W).
struct prime_block {
    ec_prime_context ctx;
    mp_limb words[1];
};

void* table_alloc(size_t words) noexcept
{
    if (ec_fail_next_table_alloc) {
        ec_fail_next_table_alloc = false;
        return nullptr;
    }
    return malloc(words * sizeof(mp_limb));
}

// Builds the fixed-base table of a new context into a fresh allocation with
// a temporary scratch; false, with both freed, when an allocation fails.
template <class Build>
bool attach_table(ec_context* head, size_t table_words, size_t scratch_words,
                  const Build& build) noexcept
{
    auto* table = static_cast<mp_limb*>(table_alloc(table_words));
    auto* scratch = static_cast<mp_limb*>(malloc(scratch_words * sizeof(mp_limb)));
    if (!table || !scratch) {
        free(table);
        free(scratch);
        return false;
    }
    build(table, scratch);
    free(scratch);
    head->table = table;
    return true;
}

}  // namespace

bool ec_context_attach_table(ec_context* ctx, size_t table_words, size_t scratch_words,
                             void (*build)(mp_limb* table, mp_limb* scratch) noexcept) noexcept
{
    return attach_table(ctx, table_words, scratch_words, build);
}

ec_context* ec_prime_context_new(const ec_curve_record* curve,
                                 const ec_method_table* methods) noexcept
{
    const uint8_t* v[6];
    uint32_t len[6];
    for (uint32_t i = 0; i < 6; i++) {
        v[i] = ec_curve_param(curve, static_cast<ec_param>(i));
        len[i] = strip(&v[i], curve->length);
    }
    const uint32_t w = words_of(len[EC_P]);
    const uint32_t nw = words_of(len[EC_N]);
    if (w == 0 || w > EC_MAX_WORDS || nw == 0 || nw > EC_MAX_ORDER_WORDS) {
        errno = EINVAL;
        return nullptr;
    }
    const size_t words = 8 * static_cast<size_t>(w) + 2 * nw;
    auto* block = static_cast<prime_block*>(
        calloc(1, offsetof(prime_block, words) + words * sizeof(mp_limb)));
    if (!block)
        return nullptr;
    mp_limb* p = block->words;
    mp_limb* work = p + w;
    mp_limb* n = work + 3 * w;
    mp_limb* r2n = n + nw;
    mp_limb* g = r2n + nw;
    mp_limb* bound = g + 2 * w;
    mp_limb a[EC_MAX_WORDS], b[EC_MAX_WORDS];
    (void)mp_from_bytes_be(p, w, v[EC_P], len[EC_P]);
    (void)mp_from_bytes_be(a, w, v[EC_A], len[EC_A]);
    (void)mp_from_bytes_be(b, w, v[EC_B], len[EC_B]);
    (void)mp_from_bytes_be(n, nw, v[EC_N], len[EC_N]);
    (void)mp_from_bytes_be(g, w, v[EC_GX], len[EC_GX]);
    (void)mp_from_bytes_be(g + w, w, v[EC_GY], len[EC_GY]);
    ec_prime_context* ctx = &block->ctx;
    // The set-up checks the curve (its checks are the engine's, not the
    // registry's word): a refusal fails the constructor.
    if (!ecp_curve_setup(&ctx->curve, p, a, b, w, n, nw, work) ||
        !mp_mont_init_vartime(&ctx->head.order, n, r2n, nw)) {
        free(block);
        errno = EINVAL;
        return nullptr;
    }
    memcpy(bound, p, w * sizeof(mp_limb));
    bound[0] -= 1;  // p is odd
    init_head(&ctx->head, methods, ctx->curve.mont.bits, w, bound);
    ctx->g = g;
    if (methods->build_table &&
        !attach_table(&ctx->head, ecp_fixed_table_words(&ctx->curve),
                      ecp_fixed_table_scratch_words(&ctx->curve),
                      [&](mp_limb* table, mp_limb* scratch) {
                          ecp_fixed_table_build(table, g, &ctx->curve, scratch);
                      })) {
        free(block);
        return nullptr;
    }
    return &ctx->head;
}

namespace {

// Block layout of a binary context: the record, then the set-up's storage
// (5W + 8), n (NW), R^2 mod n (NW), the bound 2^m - 1 (W) and G (2W).
struct binary_block {
    ec_binary_context ctx;
    mp_limb words[1];
};

}  // namespace

ec_context* ec_binary_context_new(const ec_curve_record* curve,
                                  const ec_method_table* methods) noexcept
{
    const uint8_t* v[6];
    uint32_t len[6];
    for (uint32_t i = 0; i < 6; i++) {
        v[i] = ec_curve_param(curve, static_cast<ec_param>(i));
        len[i] = strip(&v[i], curve->length);
    }
    if (len[EC_P] == 0 || len[EC_N] == 0) {
        errno = EINVAL;
        return nullptr;
    }
    const uint32_t m = 8 * len[EC_P] - 1 - static_cast<uint32_t>(__builtin_clz(v[EC_P][0]) - 24);
    const uint32_t w = (m + 31) / 32;
    const uint32_t nw = words_of(len[EC_N]);
    if (w == 0 || w > EC2M_MAX_WORDS || nw > EC_MAX_ORDER_WORDS) {
        errno = EINVAL;
        return nullptr;
    }
    mp_limb poly[EC2M_MAX_WORDS + 1], a[EC2M_MAX_WORDS], b[EC2M_MAX_WORDS];
    (void)mp_from_bytes_be(poly, w + 1, v[EC_P], len[EC_P]);
    (void)mp_from_bytes_be(a, w, v[EC_A], len[EC_A]);
    (void)mp_from_bytes_be(b, w, v[EC_B], len[EC_B]);
    const size_t words = (5 * static_cast<size_t>(w) + 8) + 2 * nw + 3 * w;
    auto* block = static_cast<binary_block*>(
        calloc(1, offsetof(binary_block, words) + words * sizeof(mp_limb)));
    if (!block)
        return nullptr;
    mp_limb* storage = block->words;
    mp_limb* n = storage + 5 * w + 8;
    mp_limb* r2n = n + nw;
    mp_limb* bound = r2n + nw;
    mp_limb* g = bound + w;
    (void)mp_from_bytes_be(n, nw, v[EC_N], len[EC_N]);
    (void)mp_from_bytes_be(g, w, v[EC_GX], len[EC_GX]);
    (void)mp_from_bytes_be(g + w, w, v[EC_GY], len[EC_GY]);
    ec_binary_context* ctx = &block->ctx;
    if (!ec2m_curve_setup(&ctx->curve, poly, a, b, w, n, nw, storage) ||
        !mp_mont_init_vartime(&ctx->head.order, n, r2n, nw)) {
        free(block);
        errno = EINVAL;
        return nullptr;
    }
    for (uint32_t i = 0; i < w; i++)
        bound[i] = 0xffffffffu;
    if (m % 32)
        bound[w - 1] = (1u << (m % 32)) - 1;
    init_head(&ctx->head, methods, m, w, bound);
    ctx->g = g;
    if (methods->build_table &&
        !attach_table(&ctx->head, ec2m_fixed_table_words(&ctx->curve),
                      ec2m_fixed_table_scratch_words(&ctx->curve),
                      [&](mp_limb* table, mp_limb* scratch) {
                          ec2m_fixed_table_build(table, g, &ctx->curve, scratch);
                      })) {
        free(block);
        return nullptr;
    }
    return &ctx->head;
}

void ec_context_free(ec_context* ctx) noexcept
{
    if (!ctx)
        return;
    free(const_cast<mp_limb*>(ctx->table));
    free(ctx);
}

void ec_static_context_init(ec_prime_context* ctx, const ec_static_values* v,
                            const ec_method_table* methods) noexcept
{
    init_head(&ctx->head, methods, v->bits, v->words, v->bound);
    ctx->head.order = {v->n, const_cast<mp_limb*>(v->r2n), v->n_m0inv, v->order_words,
                       v->order_bits};
    ctx->curve.mont = {v->p, const_cast<mp_limb*>(v->r2p), v->p_m0inv, v->words, v->bits};
    ctx->curve.coeff_a = v->a;
    ctx->curve.coeff_b = v->b;
    ctx->curve.order = v->n;
    ctx->curve.order_words = v->order_words;
    ctx->curve.order_bits = v->order_bits;
    ctx->curve.a_kind = v->a_kind;
    ctx->g = nullptr;  // the caller provides G as one 2W array
}

namespace {

const ec_static_row* static_row(uint32_t id) noexcept
{
    for (const ec_static_row& row : ec_static_rows)
        if (row.id == id)
            return &row;
    return nullptr;
}

bool has_static_context(uint32_t id) noexcept { return static_row(id) != nullptr; }

// A static context with G as one 2W array.
struct static_context {
    ec_prime_context ctx;
    mp_limb g[36];
};

// Every static context, made on the first use of any: they allocate nothing.
struct static_contexts {
    static_context c[EC_STATIC_COUNT];
    static_contexts() noexcept
    {
        for (uint32_t i = 0; i < EC_STATIC_COUNT; i++) {
            const ec_static_values& v = *ec_static_rows[i].values;
            static_context& s = c[i];
            ec_static_context_init(&s.ctx, &v, ec_static_rows[i].methods);
            memcpy(s.g, v.gx, v.words * sizeof(mp_limb));
            memcpy(s.g + v.words, v.gy, v.words * sizeof(mp_limb));
            s.ctx.g = s.g;
        }
    }
};

}  // namespace

const ec_context* ec_static_context(uint32_t id) noexcept
{
    const ec_static_row* row = static_row(id);
    if (!row)
        return nullptr;
    static const static_contexts contexts;
    return &contexts.c[row - ec_static_rows].ctx.head;
}

namespace {

constinit std::mutex context_lock;
std::atomic<ec_context*> context_cache[EC_CURVE_COUNT];

// Frees the cached contexts when the process ends; made with the first
// cached context, so a process that caches none runs nothing at exit.
struct cache_release {
    ~cache_release() { ec_context_cache_free(); }
};

}  // namespace

const ec_context* ec_context_get(const ec_curve_record* curve) noexcept
{
    const uint32_t row = ec_curve_row(curve);
    ec_context* ctx = context_cache[row].load(std::memory_order_acquire);
    if (ctx)
        return ctx;
    std::lock_guard<std::mutex> guard(context_lock);
    ctx = context_cache[row].load(std::memory_order_acquire);
    if (ctx)
        return ctx;
    const uint32_t id = curve->id;
    const ec_method_table* methods =
        id >= EC_OID_FIRST && id <= EC_OID_LAST ? ec_methods_by_oid[id - EC_OID_FIRST] : nullptr;
    if (!methods) {
        errno = EINVAL;
        return nullptr;
    }
    errno = 0;
    ctx = methods->construct(curve, methods);
    if (!ctx) {
        if (errno == 0)
            errno = ENOMEM;
        return nullptr;
    }
    static const cache_release release_at_exit;
    context_cache[row].store(ctx, std::memory_order_release);
    return ctx;
}

const ec_context* ec_context_of(const ec_curve_record* curve) noexcept
{
    if (has_static_context(curve->id))
        return ec_static_context(curve->id);
    return context_cache[ec_curve_row(curve)].load(std::memory_order_acquire);
}

const ec_context* ec_context_for_key(const ec_curve_record* curve) noexcept
{
    if (!has_static_context(curve->id))
        return ec_context_get(curve);
    return ec_static_context(curve->id);
}

const ec_context* ec_context_cache_slot(uint32_t row) noexcept
{
    return context_cache[row].load(std::memory_order_acquire);
}

void ec_context_cache_free() noexcept
{
    // Emptied as freed: a use after this (from a later exit handler) builds
    // its context afresh instead of reading a freed one.
    for (auto& slot : context_cache)
        ec_context_free(slot.exchange(nullptr, std::memory_order_acq_rel));
}
