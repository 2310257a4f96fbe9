// The named-curve registry, its contexts and the point codec of the prime
// curves' slots, checked against OpenSSL where it is present.
#include "crypto/ec/prime/ecp.h"
#include "crypto/ec/registry/registry.h"
#include "tests/ec/registry/registry_util.h"
#include "tests/pkey/pkey_util.h"
#include "tests/support/cpu_classes.h"
#include "tests/support/slots.h"

#include <errno.h>
#include <string.h>

#include <map>
#include <memory>
#include <sstream>
#include <thread>

using namespace pkey_test;
using registry_test::curve_named;

namespace {

// A context of the prime constructor without the fixed-base table, so the
// codec and the context values can be checked before the engine's scalar
// entries exist.
const ec_context* codec_context(const char* name)
{
    // The table is static because the contexts keep a pointer to it, and they live as long as the
    // process. It is a copy, so clearing build_table leaves the real method table alone.
    static ec_method_table methods = ec_methods_prime;
    methods.build_table = 0;
    // One context per name, built at first use and owned by the map; callers get a borrowed
    // pointer.
    static std::map<std::string, tarn_test::owner<ec_context, ec_context_free>> made;
    auto& ctx = made[name];
    // A failed construction leaves the entry empty, so the caller sees null and a later call tries
    // again.
    if (!ctx)
        ctx.reset(ec_prime_context_new(curve_named(name), &methods));
    return ctx.get();
}

}  // namespace

// ---------------------------------------------------------------------------
// Registry
// ---------------------------------------------------------------------------

TEST(EcRegistry, UnknownIdsGive129)
{
    // Both neighbours of the curve range, an OID that is not a curve, and the two extremes of the
    // type.
    for (uint32_t id :
         {EC_OID_FIRST - 1, EC_OID_LAST + 1, uint32_t(OID_ID_EC_PUBLIC_KEY), 0u, 0xFFFFFFFFu}) {
        // Cleared each time, so the code left by the previous id cannot satisfy the check.
        errno = 0;
        EXPECT_EQ(ec_curve_by_id(id), nullptr) << id;
        EXPECT_EQ(errno, EC_EUNKNOWN_CURVE) << id;
    }
    // The id range may hold numbers that are no curve, so the hits are counted and compared with
    // the number of curves.
    int curves = 0;
    for (uint32_t id = EC_OID_FIRST; id <= EC_OID_LAST; id++)
        curves += ec_curve_by_id(id) != nullptr;
    EXPECT_EQ(curves, int(EC_CURVE_COUNT));
}

// EC_SCRATCH_WORDS, the scratch the key layer keeps on the stack, against
// what every curve asks for as each processor class: every need fits, and
// one takes it all. The most comes from the SSE2 multiplication, which every
// host runs, so the classes' records kept to the host still reach it.
TEST(EcRegistry, ScratchBoundIsTheLargestNeed)
{
    uint32_t most = 0;
    std::string where;
    for (const tarn_test::cpu_class& c : tarn_test::cpu_classes()) {
        // This object has to stay alive through the inner loop: the scratch sizes are asked for
        // while the class is in force.
        const tarn_test::slots_as held(tarn_test::as_host_can(c.record()));
        for (const ec_curve_record& curve : ec_curve_table) {
            const ec_context* ctx = ec_context_for_key(&curve);
            ASSERT_TRUE(ctx) << oid_name(curve.id);
            // Asked anew for each class, since the need depends on the multiplication in use and
            // not on the curve alone.
            const uint32_t words = ctx->methods->scratch_words(ctx);
            EXPECT_LE(words, EC_SCRATCH_WORDS) << oid_name(curve.id) << " as " << c.name;
            // Only a strictly larger need replaces the record, so the message names the first
            // curve and class that reached the maximum.
            if (words > most) {
                most = words;
                where = std::string(oid_name(curve.id)) + " as " + c.name;
            }
        }
    }
    // Equality makes the bound tight: a constant raised without need fails here just as one too
    // small fails above.
    EXPECT_EQ(most, EC_SCRATCH_WORDS) << "the most is " << where;
}

TEST(EcRegistry, FieldAndOrderBits)
{
    // Order bits are not field bits. The secp160 curves have orders one bit longer than the field,
    // while a cofactor shortens the order, as for sect233k1 with 232 bits against 233.
    struct row {
        const char* name;
        uint32_t field, order;
    } rows[] = {
        {"secp521r1", 521, 521},  {"sect233k1", 233, 232}, {"sect233r1", 233, 233},
        {"sect113r1", 113, 113},  {"sect571r1", 571, 570}, {"secp160k1", 160, 161},
        {"secp160r1", 160, 161},  {"secp160r2", 160, 161}, {"wap-wsg-idm-ecid-wtls7", 160, 161},
        {"wap-wsg-idm-ecid-wtls9", 160, 161}, {"wap-wsg-idm-ecid-wtls10", 233, 232},
        {"prime256v1", 256, 256}, {"secp224r1", 224, 224}, {"SM2", 256, 256},
    };
    for (const row& r : rows) {
        const ec_curve_record* c = curve_named(r.name);
        ASSERT_TRUE(c);
        EXPECT_EQ(ec_curve_field_bits(c), r.field) << r.name;
        EXPECT_EQ(ec_curve_order_bits(c), r.order) << r.name;
        EXPECT_EQ(ec_curve_by_id(ec_curve_id(c)), c);
    }
    // The length covers the order as well as the field: 161 bits need (161 + 7) / 8 = 21 bytes,
    // though the field fits in 20.
    EXPECT_EQ(curve_named("secp160k1")->length, 21);
}

TEST(EcRegistry, SharedParametersStayDistinctRecords)
{
    const ec_curve_record* k = curve_named("sect233k1");
    const ec_curve_record* w = curve_named("wap-wsg-idm-ecid-wtls10");
    EXPECT_NE(k, w);
    EXPECT_NE(k->id, w->id);
    // The pointers are compared, so the two records must share one block of bytes and not just
    // equal values.
    EXPECT_EQ(k->params, w->params);
    EXPECT_NE(ec_curve_row(k), ec_curve_row(w));
    // wtls12 has bytes of its own, equal in value to secp224r1's.
    const ec_curve_record* p = curve_named("secp224r1");
    const ec_curve_record* t = curve_named("wap-wsg-idm-ecid-wtls12");
    EXPECT_NE(p->params, t->params);
    // Six parameters of equal length lie one after another, so for secp224r1 this compares 6 * 28
    // = 168 bytes.
    EXPECT_EQ(memcmp(p->params, t->params, 6u * p->length), 0);
}

TEST(EcRegistry, MethodMapLeavesStaticCurvesOut)
{
    int tables = 0;
    for (uint32_t i = 0; i < EC_OID_SPAN; i++) {
        if (ec_methods_by_oid[i]) {
            tables++;
            // A method table for an id without a curve would be a stray entry.
            EXPECT_TRUE(ec_curve_by_oid[i]) << i + EC_OID_FIRST;
        }
    }
    // Together with the null entries checked below, the count shows that each curve without a
    // static context has a method table.
    EXPECT_EQ(tables, int(EC_CURVE_COUNT - EC_STATIC_COUNT));
    for (const ec_static_row& r : ec_static_rows)
        EXPECT_EQ(ec_methods_by_oid[r.id - EC_OID_FIRST], nullptr) << r.id;
}

// Every row equals the explicit parameters OpenSSL prints for the curve.
TEST(EcRegistry, RowsEqualOpenSslParameters)
{
    PKEY_NEED_OPENSSL();
    std::string names;
    // Each name is quoted for the shell and sent in table order, the order in which the output is
    // read back.
    for (const ec_curve_record& c : ec_curve_table)
        names += std::string(" '") + oid_name(c.id) + "'";
    int st = 0;
    std::string out = run_command(python() + " '" TARN_SOURCE_DIR
                                  "/tests/gen/ec_curves_openssl.py'" + names, &st);
    // Output of a failed script is not parsed.
    ASSERT_EQ(st, 0);
    std::istringstream in(out);
    size_t rows = 0;
    for (const ec_curve_record& c : ec_curve_table) {
        std::string name, hex[6];
        int field = 0, length = 0, cofactor = 0;
        in >> name >> field >> length >> cofactor;
        for (auto& h : hex)
            in >> h;
        // Stops at the first name out of step, since later lines would be compared with the wrong
        // curves. Output that ends early leaves the name empty and stops here too.
        ASSERT_EQ(name, oid_name(c.id));
        EXPECT_EQ(field, c.field_type) << name;
        EXPECT_EQ(length, c.length) << name;
        EXPECT_EQ(cofactor, c.cofactor) << name;
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(hex[i], tarn_test::hex(ec_curve_param(&c, ec_param(i)), c.length))
                << name << " parameter " << i;
        rows++;
    }
    EXPECT_EQ(rows, size_t(EC_CURVE_COUNT));
}

// ---------------------------------------------------------------------------
// Contexts
// ---------------------------------------------------------------------------

// The static values equal what the prime set-up computes at their word counts.
TEST(EcContext, StaticValuesEqualTheConstructorsSetUp)
{
    // Pairs each static value set with the registry name whose parameters it has to match.
    struct row {
        const char* name;
        const ec_static_values* v;
    } rows[] = {{"secp256k1", &ec_static_secp256k1},
                {"prime256v1", &ec_static_prime256v1},
                {"secp384r1", &ec_static_secp384r1},
                {"secp521r1", &ec_static_secp521r1}};
    for (const row& r : rows) {
        const ec_curve_record* c = curve_named(r.name);
        // The word counts come from the static values, so the set-up below is computed at the same
        // widths; l is the byte length of each registry parameter.
        const uint32_t w = r.v->words, nw = r.v->order_words, l = c->length;
        // 18 words of 32 bits hold the 17 that 521 bits need. The generator takes two coordinates,
        // hence 36.
        mp_limb p[18], a[18], b[18], n[18], r2n[18], g[36], work[54];
        ASSERT_TRUE(mp_from_bytes_be(p, w, ec_curve_param(c, EC_P), l));
        ASSERT_TRUE(mp_from_bytes_be(a, w, ec_curve_param(c, EC_A), l));
        ASSERT_TRUE(mp_from_bytes_be(b, w, ec_curve_param(c, EC_B), l));
        ASSERT_TRUE(mp_from_bytes_be(n, nw, ec_curve_param(c, EC_N), l));
        ASSERT_TRUE(mp_from_bytes_be(g, w, ec_curve_param(c, EC_GX), l));
        ASSERT_TRUE(mp_from_bytes_be(g + w, w, ec_curve_param(c, EC_GY), l));
        prime_curve_descriptor d;
        mp_mont_ctx order;
        // The reference side: the ordinary set-up derives the descriptor from the registry's
        // bytes, and the static one is compared with it field by field.
        ASSERT_TRUE(ecp_curve_setup(&d, p, a, b, w, n, nw, work));
        ASSERT_TRUE(mp_mont_init_vartime(&order, n, r2n, nw));
        ec_prime_context ctx;
        // One method table serves all four curves here because only stored values are read and no
        // arithmetic runs through the context.
        ec_static_context_init(&ctx, r.v, &ec_methods_p256);
        // Compares the first k words only, as the buffers are longer than most curves need and
        // their tails are not set.
        auto same = [&](const mp_limb* x, const mp_limb* y, uint32_t k, const char* what) {
            EXPECT_EQ(memcmp(x, y, k * sizeof(mp_limb)), 0) << r.name << " " << what;
        };
        same(ctx.curve.mont.modulus, p, w, "p");
        same(ctx.curve.mont.r2, d.mont.r2, w, "R^2 mod p");
        EXPECT_EQ(ctx.curve.mont.m0inv, d.mont.m0inv) << r.name;
        EXPECT_EQ(ctx.curve.mont.bits, d.mont.bits) << r.name;
        same(ctx.curve.coeff_a, d.coeff_a, w, "a");
        same(ctx.curve.coeff_b, d.coeff_b, w, "b");
        EXPECT_EQ(ctx.curve.a_kind, d.a_kind) << r.name;
        EXPECT_EQ(ctx.curve.order_bits, d.order_bits) << r.name;
        same(ctx.head.order.modulus, n, nw, "n");
        same(ctx.head.order.r2, r2n, nw, "R^2 mod n");
        EXPECT_EQ(ctx.head.order.m0inv, order.m0inv) << r.name;
        EXPECT_EQ(ctx.head.field_bits, ec_curve_field_bits(c)) << r.name;
        // The static generator is compared with the converted registry bytes, so it is stored as
        // plain integers and not in Montgomery form.
        same(r.v->gx, g, w, "Gx");
        same(r.v->gy, g + w, w, "Gy");
        // The prime is odd, so taking one off changes the lowest word with no borrow. It comes
        // last because the modulus check above needs p itself.
        p[0] -= 1;
        same(ctx.head.bound, p, w, "p - 1");
    }
}

TEST(EcContext, PrimeConstructorWordCounts)
{
    const ec_context* ctx = codec_context("secp160k1");
    ASSERT_TRUE(ctx);
    // The field's 160 bits fill exactly five 32-bit words, and the order's 161 bits spill into a
    // sixth. Code that used one count for both would cut the order short.
    EXPECT_EQ(ctx->field_words, 5u);
    EXPECT_EQ(ec_order_words(ctx), 6u);
    EXPECT_EQ(ctx->field_bits, 160u);
    EXPECT_EQ(ctx->order.bits, 161u);
}

// The cache serves only curves without static values; a static curve asked for here is an argument
// error, and ec_context_for_key is the call that covers both kinds.
TEST(EcContext, StaticCurvesHaveNoCacheSlot)
{
    errno = 0;
    EXPECT_EQ(ec_context_get(curve_named("prime256v1")), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

// Every family makes contexts, each on its own method table.
TEST(EcContext, EveryFamilyMakesContexts)
{
    // The rows cover prime and binary curves, with generic and curve-specific tables among them.
    const struct {
        const char* name;
        const ec_method_table* methods;
    } rows[] = {{"SM2", &ec_methods_sm2},           {"brainpoolP256r1", &ec_methods_bp256r1},
                {"sect163k1", &ec_methods_binary},  {"c2pnb176w1", &ec_methods_binary},
                {"sect233r1", &ec_methods_b233},    {"sect233k1", &ec_methods_k233}};
    for (const auto& r : rows) {
        const ec_context* ctx = ec_context_get(curve_named(r.name));
        ASSERT_NE(ctx, nullptr) << r.name;
        // Comparing table addresses shows which implementation was chosen; a generic fallback
        // would still make a working context but fail here.
        EXPECT_EQ(ctx->methods, r.methods) << r.name;
    }
    // secp256k1's static context runs on its own implementation.
    const ec_context* k1 = ec_context_for_key(curve_named("secp256k1"));
    ASSERT_NE(k1, nullptr);
    EXPECT_EQ(k1->methods, &ec_methods_secp256k1);
}

TEST(EcContext, FailedTableAllocationLeavesSlotEmpty)
{
    // From an empty cache: other tests of this process may have built it.
    ec_context_cache_free();
    // A curve without static values, as only those go through the cache.
    const ec_curve_record* c = curve_named("secp192k1");
    // The test never clears this flag and yet expects the second request to succeed, so it has to
    // act on one allocation only.
    ec_fail_next_table_alloc = true;
    errno = 0;
    const ec_context* ctx = ec_context_get(c);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(errno, ENOMEM);
    // A context whose table failed must not be published, or later callers would get one without
    // its table.
    EXPECT_EQ(ec_context_cache_slot(ec_curve_row(c)), nullptr);
    // The same request again, now with memory available, must build and store a complete context.
    ctx = ec_context_get(c);
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ec_context_cache_slot(ec_curve_row(c)), ctx);
    EXPECT_TRUE(ctx->table);
}

// ---------------------------------------------------------------------------
// Point codec
// ---------------------------------------------------------------------------

TEST(EcCodec, PrimeEdgeCases)
{
    const ec_context* ctx = codec_context("prime256v1");
    ASSERT_TRUE(ctx);
    // The cast relies on the common context being the first part of the prime one.
    const ec_prime_context* pc = reinterpret_cast<const ec_prime_context*>(ctx);
    const uint32_t b = 32;
    // One leading byte and two coordinates of 32 bytes, 65 in all. The encoded generator is the
    // valid point the rows are derived from.
    uint8_t g[65];
    ec_prime_point_encode(g, pc->g, ctx, 1);
    ASSERT_EQ(g[0], 0x04);
    // Eight words hold x, so word 8 is the lowest of y and its low bit gives the parity a hybrid
    // encoding must state.
    const bool y_odd = pc->g[8] & 1;
    // The field prime of prime256v1 in big-endian bytes, the smallest x that is out of range.
    bytes p = tarn_test::unhex("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");
    // Copies the encoded generator with another leading byte and length. Shortening cuts the tail,
    // and lengthening to 66 appends a zero byte.
    auto with = [&](uint8_t first, size_t length) {
        bytes v(g, g + 65);
        v[0] = first;
        v.resize(length);
        return v;
    };
    // Puts p in place of x. It equals zero modulo p, so a decoder that reduced its input would
    // take it as a coordinate; it has to refuse it instead.
    auto x_is_p = [&](uint8_t first, size_t length) {
        bytes v = with(first, length);
        std::copy(p.begin(), p.end(), v.begin() + 1);
        return v;
    };
    // Each row owns its bytes. Of the two hybrid rows exactly one decodes, the one whose leading
    // byte agrees with the parity of y.
    struct row {
        const char* what;
        bytes bytes_;
        bool ok;
    } rows[] = {
        {"uncompressed", with(0x04, 65), true},
        {"hybrid even", with(0x06, 65), !y_odd},
        {"hybrid odd", with(0x07, 65), y_odd},
        {"0x04 at compressed length", with(0x04, 33), false},
        {"0x02 at full length", with(0x02, 65), false},
        {"0x05", with(0x05, 65), false},
        {"infinity", bytes{0x00}, false},
        {"empty", bytes{}, false},
        {"short", with(0x04, 64), false},
        {"long", with(0x04, 66), false},
        {"x = p uncompressed", x_is_p(0x04, 65), false},
        {"x = p hybrid", x_is_p(0x06, 65), false},
        {"x = p compressed", x_is_p(0x02, 33), false},
        {"y + 1", [&] { bytes v = with(0x04, 65); v[64] ^= 1; return v; }(), false},
    };
    for (const row& r : rows) {
        // Room for x and y, eight words each; refused rows are judged by the return value alone.
        mp_limb point[16];
        EXPECT_EQ(ec_prime_point_decode(point, r.bytes_.data(), uint32_t(r.bytes_.size()), ctx),
                  r.ok)
            << r.what;
    }
    (void)b;
}

TEST(EcCodec, RoundTripsInAllForms)
{
    // The names mix field sizes that fill whole words with some that don't: secp112r1 has 14 bytes
    // in four words, secp521r1 has 66 bytes in 17.
    for (const char* name : {"secp112r1", "secp160k1", "prime192v1", "secp224r1", "prime256v1",
                             "secp384r1", "secp521r1", "brainpoolP320r1", "SM2"}) {
        const ec_context* ctx = codec_context(name);
        ASSERT_TRUE(ctx) << name;
        const auto* pc = reinterpret_cast<const ec_prime_context*>(ctx);
        const uint32_t w = ctx->field_words, b = ec_field_bytes(ctx);
        for (uint32_t form : {0u, 1u, 2u}) {
            uint8_t enc[1 + 2 * EC_MAX_BYTES];
            ec_prime_point_encode(enc, pc->g, ctx, form);
            // Form 0 carries x alone, and the other two carry both coordinates. For secp112r1 that
            // is 15 bytes against 29.
            const uint32_t len = form == 0 ? 1 + b : 1 + 2 * b;
            mp_limb back[2 * EC_MAX_WORDS] = {};
            ASSERT_TRUE(ec_prime_point_decode(back, enc, len, ctx)) << name << " form " << form;
            // The decoded words must equal the generator in all 2w words, so form 0 has to recover
            // y exactly, sign included.
            EXPECT_EQ(memcmp(back, pc->g, 2 * w * sizeof(mp_limb)), 0) << name << form;
        }
    }
    // 521 bits leave one bit for the top byte: 65 bytes hold 520, so a 66th is needed.
    EXPECT_EQ(ec_field_bytes(codec_context("secp521r1")), 66u);
}

// Two threads making the first key on one curve share one context.
TEST(EcContext, ConcurrentFirstUseBuildsOneContext)
{
    // Emptying the cache makes this a real first use, even if another test built the curve before.
    ec_context_cache_free();
    const ec_curve_record* c = curve_named("prime239v1");
    // Each thread writes its own element, so the array needs no lock; it is read only after both
    // joins.
    const ec_context* seen[2] = {};
    std::thread t0([&] { seen[0] = ec_context_get(c); });
    std::thread t1([&] { seen[1] = ec_context_get(c); });
    t0.join();
    t1.join();
    ASSERT_TRUE(seen[0]);
    // Whichever thread comes second must return the first one's context and not a duplicate.
    EXPECT_EQ(seen[0], seen[1]);
    // The shared context must also be the cached one, so that later callers get the same pointer.
    EXPECT_EQ(ec_context_cache_slot(ec_curve_row(c)), seen[0]);
}

