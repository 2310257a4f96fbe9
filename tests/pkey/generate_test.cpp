// Key generation over every type and curve: the request rules, the keys'
// properties, and OpenSSL's key check on every generated key, written out
// with the DER record encoders (the key layer's own encoders come with
// another module).
#include "crypto/asn1/asn1.h"
#include "crypto/pkey/ec/internal.h"
#include "crypto/ec/registry/registry.h"
#include "crypto/pkey/ffc/internal.h"
#include "crypto/pkey/raw/internal.h"
#include "crypto/pkey/rsa/internal.h"
#include "tests/pkey/openssl_evp.h"
#include "tests/pkey/pkey_util.h"

#include <cerrno>
#include <cstring>
#include <functional>

using namespace pkey_test;

namespace {

// Asks for keys by type, by example key and by parameters object, then checks what comes back. A
// table row holds a closure that makes the key, the errno expected and an optional property check.
// The loop runs the closure, applies the key layer's private check, signs and verifies where the
// type can, and has OpenSSL judge the key's DER form. Refusals are read from errno, so it is
// cleared before the call. Requests travel as untyped pointers, so a row itself has to pair the
// type with a fitting record.
const uint8_t generation_seed[] = "generation test";
// The length leaves out the terminating zero: 15 bytes of the 16 in the array.
const byte_span generation_part{generation_seed, sizeof generation_seed - 1};

// The default tag is INTEGER, which suits the RSA numbers; the EC case passes OCTET STRING (0x04)
// and BIT STRING (0x03) instead.
der_field field(const uint8_t* p, uint32_t n, uint8_t tag = 0x02)
{
    return {p, n, tag};
}

// The private key as DER that openssl reads: PKCS #1, SEC 1, DSAPrivateKey,
// PKCS #8 v0 for DH, or PKCS #8 built by hand for the raw types.
bytes private_der(const pkey* key)
{
    // In the cases that go through an encoder, a failed step gives empty bytes instead of an
    // assertion, so the caller decides what that means.
    switch (key->type) {
    case PKEY_RSA:
    case PKEY_RSA_PSS: {
        rsa_private_components* c = rsa_private_export_new(rsa_of(key));
        if (!c)
            return {};
        asn1_rsa_private_key r{};
        r.n = field(c->n, c->n_length);
        r.e = field(c->e, c->e_length);
        r.d = field(c->d, c->d_length);
        r.p = field(c->prime[0], c->prime_length[0]);
        r.q = field(c->prime[1], c->prime_length[1]);
        r.dp = field(c->exponent[0], c->exponent_length[0]);
        r.dq = field(c->exponent[1], c->exponent_length[1]);
        // A coefficient is stored under the index of its own prime. The first prime has none to
        // write, so qinv comes from index 1, and the loop below uses index i throughout.
        r.qinv = field(c->coefficient[1], c->coefficient_length[1]);
        // PKCS #1 uses version 1 once there are more than two primes. With three primes this gives
        // version 1, other_count 1 and other[0] filled from index 2.
        r.version = c->prime_count > 2 ? 1 : 0;
        // The subtraction relies on at least two primes; a smaller count would wrap around.
        r.other_count = uint8_t(c->prime_count - 2);
        for (uint32_t i = 2; i < c->prime_count; i++)
            r.other[i - 2] = {field(c->prime[i], c->prime_length[i]),
                              field(c->exponent[i], c->exponent_length[i]),
                              field(c->coefficient[i], c->coefficient_length[i])};
        byte_buffer* der = asn1_rsa_private_key_to_der(&r);
        // The fields of r were made from pointers into c, so c may go only after the encoder has
        // run.
        free(c);
        bytes out = der ? bytes(der->data, der->data + der->length) : bytes();
        buf_free(der);
        return out;
    }
    case PKEY_EC: {
        const auto* priv = static_cast<const ec_private_key*>(key->object);
        ec_private_components* c = ec_private_export_new(priv, 1);
        if (!c)
            return {};
        // SEC 1 holds the scalar as an OCTET STRING and the public point as a BIT STRING, hence
        // the explicit tags.
        asn1_ec_private_key e{priv->curve->id, field(c->scalar, c->scalar_length, 0x04),
                              field(c->point, c->point_length, 0x03)};
        byte_buffer* der = asn1_ec_private_key_to_der(&e);
        free(c);
        bytes out = der ? bytes(der->data, der->data + der->length) : bytes();
        buf_free(der);
        return out;
    }
    case PKEY_DSA: {
        // The traditional form of a DSA key is already DSAPrivateKey, so no record has to be
        // filled here.
        byte_buffer* der = pkey_private_to_der_traditional(key);
        bytes out = der ? bytes(der->data, der->data + der->length) : bytes();
        buf_free(der);
        return out;
    }
    case PKEY_DH: {
        // OpenSSL reads PKCS #8 only without the public key.
        byte_buffer* der = pkey_private_to_der(key);
        pkcs8_record rec;
        byte_buffer* v0 = nullptr;
        if (der && pkcs8_decode(&rec, der->data, der->length)) {
            // The public key field belongs to version 1 of the structure; version 0 is the plain
            // PKCS #8 form.
            rec.version = 0;
            // rec was decoded from the bytes of der, so der is released only after this second
            // encoding. If either step before fails, v0 stays null and the result is empty.
            v0 = pkcs8_to_der(&rec);
        }
        bytes out = v0 ? bytes(v0->data, v0->data + v0->length) : bytes();
        buf_free(der);
        buf_free(v0);
        return out;
    }
    default: {
        // OneAsymmetricKey v0 {algorithm 1.3.101.(110 + type offset), OCTET STRING {key}}.
        const raw_key_descriptor* d = pkey_raw_descriptor(key->type);
        // The last arm takes whatever is left, so this case counts on the type being one of the
        // four raw ones, with 113 for Ed448.
        const uint8_t arc = key->type == PKEY_X25519 ? 110 : key->type == PKEY_X448 ? 111
                            : key->type == PKEY_ED25519 ? 112 : 113;
        const auto* priv = static_cast<const uint8_t*>(pkey_full_of(key)->secret);
        // The key is wrapped twice: this OCTET STRING becomes the content of the outer one. A
        // 32-byte key gives 34 bytes here, tag and length included.
        bytes inner = tlv(0x04, bytes(priv, priv + d->private_len));
        // In the OID, 0x2B is 1 * 40 + 3 for the arcs 1.3, and 0x65 is 101. The algorithm SEQUENCE
        // holds the OID alone, as these algorithms take no parameters.
        return der_sequence({tlv(0x02, {0}), der_sequence({tlv(0x06, {0x2B, 0x65, arc})}),
                             tlv(0x04, inner)});
    }
    }
}

// OpenSSL's check of the key read from its DER form (openssl pkey -check);
// "" when it passes, else OpenSSL's reason.
std::string openssl_check(const pkey* key, const std::string& name)
{
    const bytes der = private_der(key);
    // The decoded key is a temporary that lives to the end of this statement, long enough for the
    // check to use it.
    return evp_oracle::check(
        evp_oracle::decode_key(std::string(der.begin(), der.end()), false, "gen-" + name).get());
}

// p, q and g of a DSA or DH key, concatenated with their lengths.
std::string domain_of(const pkey* key)
{
    // The length before each number keeps the boundaries apart, so bytes moved from one number to
    // its neighbour cannot give the same string.
    std::string s;
    // One generic lambda serves both families, whose records name these fields alike. It copies
    // the bytes before freeing the record; a failed export adds nothing.
    auto take = [&s](auto* c) {
        if (c) {
            for (auto [p, n] : {std::pair{c->p, c->p_length}, std::pair{c->q, c->q_length},
                                std::pair{c->g, c->g_length}})
                s += std::to_string(n) + ":" + std::string(reinterpret_cast<const char*>(p), n);
        }
        free(c);
    };
    if (key->type == PKEY_DSA)
        take(pkey_dsa_public_components(key));
    else
        take(pkey_dh_public_components(key));
    return s;
}

// Signs and verifies once: the generated private and public parts agree.
bool generate_signs(pkey* key)
{
    static const char message[] = "generated";
    // The hash argument depends on the type: the two Edwards types take values of their own and
    // the rest take 11, which is also the hash the restricted RSA-PSS row allows.
    const int32_t hash = key->type == PKEY_ED448 ? -1 : key->type == PKEY_ED25519 ? 13 : 11;
    buffer sig(pkey_sign(key, hash, message, sizeof message - 1, 0));
    // A failed signature leaves sig null and ends the expression before its data is touched.
    return sig && pkey_verify(key, hash, message, sizeof message - 1, sig->data, sig->length, 0);
}

// One request and its expected outcome. The type is compared with that of the finished key, while
// the request itself is fixed inside generate, so the two must agree. With a nonzero err the check
// is not reached; a null check is skipped.
struct gen_row {
    std::string what;
    pkey_type type;
    // Called inside the loop, not while the table is built, so errno can be cleared right before
    // it.
    std::function<pkey*()> generate;
    int err;  // 0: a key is expected
    std::function<void(pkey*)> check;
};

TEST(KeyGeneration, Table)
{
    PKEY_NEED_OPENSSL();
    using rsa = pkey_rsa_gen_params;
    // The closures keep only addresses of these records, which must stay valid until the rows run.
    // The rows show the defaults: a second value of 0 gives the exponent 65537, and a third value
    // of 1 gives two primes at 512 bits but four at 4096. The fourth value decides whether the PSS
    // values after it are taken.
    static const rsa r512{512, 0, 1, 0, 0, 0, 0, 0}, r2048x3{2048, 0, 3, 0, 0, 0, 0, 0},
        r4096{4096, 3, 1, 0, 0, 0, 0, 0}, r0{0, 0, 1, 0, 0, 0, 0, 0},
        r8193{8193, 0, 1, 0, 0, 0, 0, 0}, pss_default{1024, 0, 1, 0, 0, 0, 0, 0},
        pss_values{1024, 0, 1, 1, 11, 11, 32, 0xBC};
    // Two words read through the untyped pointer: L and N for DSA, curve number and curve OID for
    // EC. For EC exactly one of them may be set.
    struct pair {
        uint32_t first, second;
    };
    // The pointer is captured as it is, without looking at what it refers to; DH rows depend on
    // this because their pointer is a number.
    auto gen = [](pkey_type t, const void* p) {
        return [t, p] { return pkey_generate(t, p, &generation_part, 1); };
    };
    auto rsa_is = [](uint32_t bits, uint32_t e, uint32_t primes) {
        // The inner lambda captures by value, as the arguments are gone by the time the loop calls
        // it.
        return [=](pkey* k) {
            const rsa_key* r = rsa_of(k);
            EXPECT_EQ(r->n.bits, bits);
            // Only an exponent of at most 32 bits fits the one word read; a longer one counts as 0
            // and fails the comparison.
            EXPECT_EQ(r->e_bits <= 32 ? r->e[0] : 0, e);
            EXPECT_EQ(r->prime_count, primes);
        };
    };
    auto pss_is = [](pss_params want) {
        return [=](pkey* k) {
            // The parameters are read from the key itself, so this also shows that the values of
            // the request, or the defaults, were stored with it.
            const pss_params& p = pkey_full_of(k)->pss;
            EXPECT_EQ(p.hash_id, want.hash_id);
            EXPECT_EQ(p.mgf1_hash_id, want.mgf1_hash_id);
            EXPECT_EQ(p.salt_length, want.salt_length);
            EXPECT_EQ(p.trailer, want.trailer);
            EXPECT_EQ(p.restricted, want.restricted);
        };
    };
    // The same N of 160 is refused with L 2048 and accepted with L 1024: the pair is judged, not
    // each size alone.
    static const pair dsa_bad{2048, 160}, dsa_small{1024, 160};
    // An array keeps the addresses handed to the closures fixed while rows grows. Slots 1 to 12 go
    // to the curves and 13 to 15 to refused requests; slot 0 stays unused.
    static pair ec_pairs[16];
    // DH rows carry the group number in the pointer value itself, so a null pointer is group 0 and
    // nothing is ever read through it.
    std::vector<gen_row> rows = {
        {"RSA 512", PKEY_RSA, gen(PKEY_RSA, &r512), 0, rsa_is(512, 65537, 2)},
        {"RSA 2048, 3 primes", PKEY_RSA, gen(PKEY_RSA, &r2048x3), 0, rsa_is(2048, 65537, 3)},
        {"RSA 4096, e 3, primes by size", PKEY_RSA, gen(PKEY_RSA, &r4096), 0, rsa_is(4096, 3, 4)},
        {"RSA bits 0", PKEY_RSA, gen(PKEY_RSA, &r0), EINVAL, nullptr},
        {"RSA bits 8193", PKEY_RSA, gen(PKEY_RSA, &r8193), EINVAL, nullptr},
        {"RSA without parameters", PKEY_RSA, gen(PKEY_RSA, nullptr), EINVAL, nullptr},
        {"RSA-PSS without values: unrestricted SHA-1", PKEY_RSA_PSS, gen(PKEY_RSA_PSS, &pss_default), 0,
         pss_is({9, 9, 20, 0xBC, 0})},
        {"RSA-PSS with values: restricted", PKEY_RSA_PSS, gen(PKEY_RSA_PSS, &pss_values), 0,
         pss_is({11, 11, 32, 0xBC, 1})},
        {"DSA (2048, 160)", PKEY_DSA, gen(PKEY_DSA, &dsa_bad), EINVAL, nullptr},
        {"DSA (1024, 160)", PKEY_DSA, gen(PKEY_DSA, &dsa_small), 0,
         [](pkey* k) { EXPECT_EQ(pkey_bits(k), 1024u); }},
        {"DH group 0", PKEY_DH, gen(PKEY_DH, nullptr), EINVAL, nullptr},
        {"DH group 13", PKEY_DH, gen(PKEY_DH, reinterpret_cast<const void*>(uintptr_t(13))), EINVAL, nullptr},
        {"DH group 1", PKEY_DH, gen(PKEY_DH, reinterpret_cast<const void*>(uintptr_t(1))), 0,
         [](pkey* k) { EXPECT_EQ(pkey_bits(k), 1024u); }},
        {"DH group 8 (ffdhe2048)", PKEY_DH, gen(PKEY_DH, reinterpret_cast<const void*>(uintptr_t(8))), 0,
         [](pkey* k) { EXPECT_EQ(pkey_bits(k), 2048u); }},
        {"type 0", PKEY_NONE, gen(PKEY_NONE, &r512), EINVAL, nullptr},
        {"type 10", pkey_type(10), gen(pkey_type(10), &r512), EINVAL, nullptr},
    };
    // EC: every pkey_curve, then the selection rules.
    for (uint32_t c = 1; c <= 12; c++) {
        ec_pairs[c] = {c, 0};
        rows.push_back({"EC curve " + std::to_string(c), PKEY_EC, gen(PKEY_EC, &ec_pairs[c]), 0,
                        [c](pkey* k) {
                            // A request by number has to come back under the same number, which
                            // ties the request numbering to pkey_curve.
                            EXPECT_EQ(pkey_ec_named_curve(k), pkey_curve(c));
                        }});
    }
    // The first number past the last curve.
    ec_pairs[13] = {13, 0};
    // Both selectors are set and they name the same curve, yet the request is refused: the rule is
    // one selector, not two that agree.
    ec_pairs[14] = {3, pkey_curve_oid(3)};
    ec_pairs[15] = {0, 0};
    // With curve 0 the second word alone selects; by_oid asks for curve 3 this way and must give
    // prime256v1.
    static const pair by_oid{0, pkey_curve_oid(3)}, unknown_oid{0, 5};
    rows.push_back({"EC curve 13", PKEY_EC, gen(PKEY_EC, &ec_pairs[13]), EINVAL, nullptr});
    rows.push_back({"EC curve 3 and an OID", PKEY_EC, gen(PKEY_EC, &ec_pairs[14]), EINVAL, nullptr});
    rows.push_back({"EC neither", PKEY_EC, gen(PKEY_EC, &ec_pairs[15]), EINVAL, nullptr});
    rows.push_back({"EC without parameters", PKEY_EC, gen(PKEY_EC, nullptr), EINVAL, nullptr});
    rows.push_back({"EC by OID: prime256v1", PKEY_EC, gen(PKEY_EC, &by_oid), 0,
                    [](pkey* k) { EXPECT_EQ(pkey_ec_named_curve(k), PKEY_CURVE_PRIME256V1); }});
    rows.push_back({"EC by an OID that is no curve", PKEY_EC, gen(PKEY_EC, &unknown_oid), EINVAL, nullptr});
    // Raw types, from the generator and from system entropy.
    for (pkey_type t : {PKEY_ED25519, PKEY_ED448, PKEY_X25519, PKEY_X448}) {
        // For raw types the null request is the generator row and the non-null one below is the
        // system entropy row; r512 is an RSA record lent for its address.
        rows.push_back({"raw type " + std::to_string(t), t, gen(t, nullptr), 0, nullptr});
        rows.push_back({"raw type " + std::to_string(t) + ", system entropy", t, gen(t, &r512), 0, nullptr});
    }

    for (gen_row& r : rows) {
        SCOPED_TRACE(r.what);
        // The previous row may have left its own error behind.
        errno = 0;
        private_key key(r.generate());
        if (r.err) {
            EXPECT_FALSE(key);
            EXPECT_EQ(errno, r.err);
            continue;
        }
        // A missing key stops the whole table here, because the checks below would use it.
        ASSERT_TRUE(key) << "errno " << errno;
        EXPECT_EQ(pkey_type_of(key.get()), r.type);
        if (r.check)
            r.check(key.get());
        EXPECT_EQ(pkey_private_check(key.get()), 1);
        // X25519, X448 and DH keys agree on secrets and cannot sign, so for them the two key
        // checks have to do.
        if (r.type != PKEY_X25519 && r.type != PKEY_X448 && r.type != PKEY_DH) {
            EXPECT_TRUE(generate_signs(key.get()));
        }
        // OpenSSL reads RSA-PSS keys only in their PKCS #8 form; their
        // RSA numbers are the same as an RSA key's.
        EXPECT_EQ(openssl_check(key.get(), std::to_string(r.type)), "");
    }
}

// Input can be missing in two ways, and both are tried: a null array with a count of 1, and a good
// array with a count of 0. The types run from 0 to 10, whose ends the table above refuses as no
// type.
TEST(KeyGeneration, MissingAdditionalInputIsRefusedForEveryType)
{
    static const pkey_rsa_gen_params r{512, 0, 1, 0, 0, 0, 0, 0};
    for (uint32_t t = 0; t <= 10; t++) {
        errno = 0;
        EXPECT_EQ(pkey_generate(pkey_type(t), &r, nullptr, 1), nullptr) << t;
        EXPECT_EQ(errno, EINVAL) << t;
        // The first refusal left EINVAL, which would hide a second call that sets nothing.
        errno = 0;
        EXPECT_EQ(pkey_generate(pkey_type(t), &r, &generation_part, 0), nullptr) << t;
        EXPECT_EQ(errno, EINVAL) << t;
    }
}

// The N that goes with a DSA L: each L generation takes gets an allowed
// pair; other sizes still get an N, and the pair is refused.
TEST(KeyGeneration, DsaDefaultNOfEveryL)
{
    // 2047 shows the step: one bit below 2048 the default falls from 256 to 160, and (2047, 160)
    // is no allowed pair.
    const struct {
        uint32_t l, n;
        bool allowed;
    } rows[] = {
        {1024, 160, true}, {2048, 256, true},  {3072, 256, true},
        {1536, 160, false}, {2047, 160, false}, {4096, 256, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(pkey_dsa_default_n(r.l), r.n) << r.l;
        EXPECT_EQ(pkey_dsa_size_allowed(r.l, pkey_dsa_default_n(r.l)), r.allowed) << r.l;
    }
}

// A key made from an example has the type, size and domain of the example but numbers of its own.
// The examples include properties that differ from the defaults, so that a lost one would show.
TEST(KeyGeneration, Like)
{
    PKEY_NEED_OPENSSL();
    static const pkey_rsa_gen_params pss_values{1024, 0, 1, 1, 11, 11, 32, 0xBC};
    static const struct {
        uint32_t curve, oid;
    } p384{4, 0};
    // The exponent is 3 here because 65537 would also come out if the example's exponent were
    // ignored.
    private_key rsa(pkey_private_from_file((openssl_key("like-e3", "-3 1024") + ".pem").c_str(), false));
    private_key pss(pkey_generate(PKEY_RSA_PSS, &pss_values, &generation_part, 1));
    private_key ec(pkey_generate(PKEY_EC, &p384, &generation_part, 1));
    private_key x448(pkey_generate(PKEY_X448, nullptr, &generation_part, 1));
    private_key dh(pkey_generate(PKEY_DH, reinterpret_cast<const void*>(uintptr_t(9)), &generation_part, 1));
    private_key dsa(pkey_private_from_file(openssl_dsa_genpkey("like-dsa").c_str(), false));
    ASSERT_TRUE(rsa && pss && ec && x448 && dh && dsa);
    for (const pkey* k : {rsa.get(), pss.get(), ec.get(), x448.get(), dh.get(), dsa.get()}) {
        SCOPED_TRACE(k->type);
        private_key like(pkey_generate_like(k, &generation_part, 1));
        ASSERT_TRUE(like);
        EXPECT_EQ(like->type, k->type);
        EXPECT_EQ(pkey_bits(like.get()), pkey_bits(k));
        // This runs for the other types as well, where both keys must simply give the same answer.
        EXPECT_EQ(pkey_ec_named_curve(like.get()), pkey_ec_named_curve(k));
        if (k->type == PKEY_RSA || k->type == PKEY_RSA_PSS) {
            EXPECT_EQ(rsa_of(like.get())->e[0], rsa_of(k)->e[0]);
            // A different modulus shows that new primes were drawn and the example was not just
            // copied.
            EXPECT_NE(mp_cmp(rsa_of(like.get())->n.modulus, rsa_of(like.get())->n.words,
                             rsa_of(k)->n.modulus, rsa_of(k)->n.words),
                      0);
        }
        if (k->type == PKEY_DH || k->type == PKEY_DSA) {
            // Same parameters, another key.
            EXPECT_EQ(domain_of(like.get()), domain_of(k));
            EXPECT_FALSE(pkey_public_equal(like.get(), k));
            EXPECT_EQ(pkey_private_check(like.get()), 1);
        }
        if (k->type == PKEY_RSA_PSS) {
            // Comparing the whole record covers the restricted flag along with the hashes, salt
            // length and trailer.
            EXPECT_EQ(memcmp(&pkey_full_of(like.get())->pss, &pkey_full_of(k)->pss, sizeof(pss_params)), 0);
        }
        errno = 0;
        EXPECT_EQ(pkey_generate_like(k, nullptr, 0), nullptr);
        EXPECT_EQ(errno, EINVAL);
    }
    // A public exponent of 33 bits cannot be asked for again.
    std::string big = temp_dir() + "/like-e33.pem";
    int st = 0;
    // The exponent 4294967311 is 2^32 + 15, just beyond what 32 bits can hold.
    run_command("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -pkeyopt "
                "rsa_keygen_pubexp:4294967311 -out '" + big + "' 2>/dev/null",
                &st);
    ASSERT_EQ(st, 0);
    private_key e33(pkey_private_from_file(big.c_str(), false));
    ASSERT_TRUE(e33);
    // Confirms that the file really holds the wide exponent; otherwise the refusal below would
    // prove nothing about it.
    ASSERT_EQ(rsa_of(e33.get())->e_bits, 33u);
    errno = 0;
    EXPECT_EQ(pkey_generate_like(e33.get(), &generation_part, 1), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

}  // namespace

// Keys on a parameters object share its parameters; a missing argument or
// another kind is refused.
TEST(KeyGeneration, FromParameters)
{
    PKEY_NEED_OPENSSL();
    const std::string dsa_file = openssl_dsa_paramfile();
    ASSERT_FALSE(dsa_file.empty());
    const pkey_params_ec_args ec{PKEY_CURVE_PRIME256V1, 0};
    const pkey_params_dh_args dh{1, 0, 0};
    struct row {
        const char* name;
        // Owned by the row as a plain pointer and released at the end of its turn in the loop.
        pkey_params* params;
        pkey_type type;
    } rows[] = {
        {"DSA", pkey_params_from_file(PKEY_DSA, dsa_file.c_str(), true), PKEY_DSA},
        {"DH", pkey_params_create(PKEY_DH, &dh), PKEY_DH},
        {"EC", pkey_params_create(PKEY_EC, &ec), PKEY_EC},
    };
    for (const row& r : rows) {
        ASSERT_NE(r.params, nullptr) << r.name;
        private_key a(pkey_generate_from_params(r.params, &generation_part, 1));
        private_key b(pkey_generate_from_params(r.params, &generation_part, 1));
        ASSERT_TRUE(a && b) << r.name;
        EXPECT_EQ(a.get()->type, r.type) << r.name;
        EXPECT_EQ(pkey_private_check(a.get()), 1) << r.name;
        // Both keys had the same parameters and the same additional input, so that input alone
        // must not determine the key.
        EXPECT_FALSE(pkey_equal(a.get(), b.get())) << r.name;
        // This is a handle of its own, freed separately from r.params.
        pkey_params* of_key = pkey_params_of_key(a.get());
        ASSERT_NE(of_key, nullptr) << r.name;
        EXPECT_TRUE(pkey_params_equal(of_key, r.params)) << r.name;
        pkey_params_free(of_key);
        errno = 0;
        EXPECT_EQ(pkey_generate_from_params(r.params, nullptr, 0), nullptr) << r.name;
        EXPECT_EQ(errno, EINVAL) << r.name;
        // The keys a and b are destroyed only after this, at the end of the iteration, so a key
        // must not depend on the caller keeping the parameters object.
        pkey_params_free(r.params);
    }
    errno = 0;
    EXPECT_EQ(pkey_generate_from_params(nullptr, &generation_part, 1), nullptr);
    EXPECT_EQ(errno, EINVAL);
}
