// Key components: exports and imports against openssl's public keys, the
// public part of every private type, the type checks of every export and
// the edge cases as tables.
#include "tests/pkey/pkey_util.h"

#include "crypto/asn1/asn1.h"
#include "crypto/ec/registry/registry.h"
#include "crypto/pkey/ffc/internal.h"
#include "crypto/pkey/rsa/internal.h"

#include <cerrno>
#include <cstring>
#include <functional>

using namespace pkey_test;

namespace {

using block = std::unique_ptr<void, decltype(&free)>;

struct type_case {
    const char* name;
    const char* genpkey;
    uint32_t type;
};

const type_case type_cases[] = {
    {"rsa2048", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", PKEY_RSA},
    {"pss-sha256",
     "-algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048 -pkeyopt rsa_pss_keygen_md:sha256 "
     "-pkeyopt rsa_pss_keygen_mgf1_md:sha256 -pkeyopt rsa_pss_keygen_saltlen:32",
     PKEY_RSA_PSS},
    {"pss-open", "-algorithm RSA-PSS -pkeyopt rsa_keygen_bits:1024", PKEY_RSA_PSS},
    {"ec-p256", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256", PKEY_EC},
    {"ec-p521", "-algorithm EC -pkeyopt ec_paramgen_curve:P-521", PKEY_EC},
    {"ed25519", "-algorithm ED25519", PKEY_ED25519},
    {"ed448", "-algorithm ED448", PKEY_ED448},
    {"x25519", "-algorithm X25519", PKEY_X25519},
    {"x448", "-algorithm X448", PKEY_X448},
    {"dh-ffdhe2048", "-algorithm DH -pkeyopt group:ffdhe2048", PKEY_DH},
    {"dhx-rfc5114", "-algorithm DHX -pkeyopt dh_rfc5114:2", PKEY_DH},
    {"dsa1024", nullptr, PKEY_DSA},  // on openssl_dsa_paramfile()
};

std::string path_of(const type_case& c)
{
    return c.genpkey ? openssl_genpkey(c.name, c.genpkey) : openssl_dsa_genpkey(c.name);
}

private_key load_case(const type_case& c)
{
    std::string path = path_of(c);
    EXPECT_FALSE(path.empty()) << c.name;
    return private_key(pkey_private_from_file(path.c_str(), true));
}

// openssl's SubjectPublicKeyInfo of the key file.
std::string openssl_public(const type_case& c)
{
    return openssl("pkey -in '" + path_of(c) + "' -pubout -outform DER");
}

TEST(KeyComponents, PublicFromPrivateOfEveryType)
{
    PKEY_NEED_OPENSSL();
    for (const type_case& c : type_cases) {
        SCOPED_TRACE(c.name);
        errno = 0;
        private_key k = load_case(c);
        ASSERT_TRUE(k) << errno;
        public_key p(pkey_public_from_private(k.get()));
        ASSERT_TRUE(p) << errno;
        EXPECT_EQ(pkey_type_of(p.get()), c.type);
        EXPECT_EQ(pkey_bits(p.get()), pkey_bits(k.get()));
        EXPECT_TRUE(pkey_public_equal(p.get(), k.get()));
        buffer der(pkey_public_to_der(p.get()));
        ASSERT_TRUE(der);
        std::string theirs = openssl_public(c);
        public_key q(pkey_public_from_memory(theirs.data(), uint32_t(theirs.size()), true));
        ASSERT_TRUE(q);
        EXPECT_TRUE(pkey_public_equal(p.get(), q.get()));
        if (c.type == PKEY_RSA_PSS) {
            const pss_params& a = pkey_full_of(p.get())->pss;
            const pss_params& b = pkey_full_of(k.get())->pss;
            EXPECT_EQ(0, memcmp(&a, &b, sizeof a)) << "PSS parameters not kept whole";
        }
    }
}

TEST(KeyComponents, RsaExportsRoundTripThroughImports)
{
    PKEY_NEED_OPENSSL();
    for (const type_case& c : {type_cases[0], type_cases[1], type_cases[2]}) {
        SCOPED_TRACE(c.name);
        private_key k = load_case(c);
        ASSERT_TRUE(k);
        public_key back;
        if (c.type == PKEY_RSA) {
            std::unique_ptr<rsa_public_components, decltype(&free)> rc(
                pkey_rsa_public_components(k.get()), free);
            ASSERT_TRUE(rc) << errno;
            EXPECT_EQ(rc->e_length, 3u);
            EXPECT_EQ(0, memcmp(rc->e, "\x01\x00\x01", 3));
            EXPECT_NE(rc->n[0], 0) << "leading zero kept";
            back.reset(pkey_rsa_public_from_components(rc.get(), true));
        } else {
            std::unique_ptr<rsa_pss_public_components, decltype(&free)> pc(
                pkey_rsa_pss_public_components(k.get()), free);
            ASSERT_TRUE(pc) << errno;
            const pss_params& want = pkey_full_of(k.get())->pss;
            EXPECT_EQ(pc->hash_id, want.hash_id);
            EXPECT_EQ(pc->mgf1_hash_id, want.mgf1_hash_id);
            EXPECT_EQ(pc->salt_length, want.salt_length);
            EXPECT_EQ(pc->trailer, 0xBC);
            EXPECT_EQ(pc->restricted, want.restricted);
            back.reset(pkey_rsa_pss_public_from_components(pc.get(), true));
        }
        ASSERT_TRUE(back) << errno;
        EXPECT_TRUE(pkey_public_equal(back.get(), k.get()));
        buffer der(pkey_public_to_der(back.get()));
        ASSERT_TRUE(der);
        // openssl sees the same key in our output.
        std::string path = write_file(std::string(c.name) + ".comp.der", str(der.get()));
        EXPECT_EQ(openssl("pkey -pubin -inform DER -in '" + path + "' -outform DER"),
                  openssl_public(c));
    }
}

TEST(KeyComponents, PssImportSizeRule)
{
    PKEY_NEED_OPENSSL();
    private_key k(pkey_private_from_file((openssl_key("rsa512", "512") + ".pem").c_str(), false));
    ASSERT_TRUE(k);
    std::unique_ptr<rsa_public_components, decltype(&free)> rc(
        pkey_rsa_public_components(k.get()), free);
    ASSERT_TRUE(rc);
    const struct {
        const char* what;
        int32_t hash;
        uint16_t salt;
        uint8_t restricted;
        bool check;
        bool made;
    } rows[] = {
        // Unrestricted: MD5's 16 bytes set the floor, 47 + 16 + 2 > 64.
        {"unrestricted, salt 47, checked", 9, 47, 0, true, false},
        {"unrestricted, salt 46, checked", 9, 46, 0, true, true},
        {"unrestricted, salt 47, unchecked", 9, 47, 0, false, true},
        // Restricted to SHA-256: 32 + 30 + 2 = 64.
        {"SHA-256, salt 30, checked", 11, 30, 1, true, true},
        {"SHA-256, salt 31, checked", 11, 31, 1, true, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        rsa_pss_public_components pc{rc->n, rc->e, rc->n_length, rc->e_length, r.hash, r.hash,
                                     r.salt, 0xBC, r.restricted};
        errno = 0;
        public_key p(pkey_rsa_pss_public_from_components(&pc, r.check));
        EXPECT_EQ(bool(p), r.made);
        if (!r.made) {
            EXPECT_EQ(errno, EINVAL);
            continue;
        }
        EXPECT_EQ(pkey_type_of(p.get()), PKEY_RSA_PSS);
        EXPECT_EQ(pkey_full_of(p.get())->pss.restricted, r.restricted);
        EXPECT_EQ(pkey_full_of(p.get())->pss.salt_length, r.salt);
    }
}

TEST(KeyComponents, EveryExportChecksTheType)
{
    PKEY_NEED_OPENSSL();
    private_key rsa = load_case(type_cases[0]);
    private_key pss = load_case(type_cases[1]);
    private_key ec = load_case(type_cases[3]);
    private_key ed = load_case(type_cases[5]);
    private_key x = load_case(type_cases[7]);
    private_key dh = load_case(type_cases[10]);
    private_key dsa = load_case(type_cases[11]);
    ASSERT_TRUE(rsa && pss && ec && ed && x && dh && dsa);
    pkey_full none = forged(PKEY_NONE), big = forged(12);
    using call = std::function<void*(const pkey*)>;
    const struct {
        const char* what;
        call fn;
        const pkey* key;
        int err;
    } rows[] = {
        {"RSA components of RSA-PSS", [](const pkey* k) { return (void*)pkey_rsa_public_components(k); }, pss.get(), EINVAL},
        {"RSA components of EC", [](const pkey* k) { return (void*)pkey_rsa_public_components(k); }, ec.get(), EINVAL},
        {"RSA-PSS components of RSA", [](const pkey* k) { return (void*)pkey_rsa_pss_public_components(k); }, rsa.get(), EINVAL},
        {"DSA components of RSA", [](const pkey* k) { return (void*)pkey_dsa_public_components(k); }, rsa.get(), EINVAL},
        {"DSA components of DH", [](const pkey* k) { return (void*)pkey_dsa_public_components(k); }, dh.get(), EINVAL},
        {"EC components of RSA", [](const pkey* k) { return (void*)pkey_ec_public_components(k, 1); }, rsa.get(), EINVAL},
        {"EC trimmed point of Ed25519", [](const pkey* k) { return (void*)pkey_ec_point_xy_trimmed(k); }, ed.get(), EINVAL},
        {"EC full point of RSA", [](const pkey* k) { return (void*)pkey_ec_point_xy_full(k); }, rsa.get(), EINVAL},
        {"Ed25519 bytes of X25519", [](const pkey* k) { return (void*)pkey_ed25519_public_bytes(k); }, x.get(), EINVAL},
        {"Ed448 bytes of Ed25519", [](const pkey* k) { return (void*)pkey_ed448_public_bytes(k); }, ed.get(), EINVAL},
        {"X25519 bytes of Ed25519", [](const pkey* k) { return (void*)pkey_x25519_public_bytes(k); }, ed.get(), EINVAL},
        {"X448 bytes of RSA", [](const pkey* k) { return (void*)pkey_x448_public_bytes(k); }, rsa.get(), EINVAL},
        {"public part of type 0", [](const pkey* k) { return (void*)pkey_public_from_private(k); }, &none.head, EINVAL},
        {"public part of type 12", [](const pkey* k) { return (void*)pkey_public_from_private(k); }, &big.head, EINVAL},
    };
    for (const auto& r : rows) {
        errno = 0;
        void* got = r.fn(r.key);
        EXPECT_EQ(got, nullptr) << r.what;
        EXPECT_EQ(errno, r.err) << r.what;
        free(got);
    }
    // The matching type answers.
    for (const auto& [fn, key] : std::initializer_list<std::pair<call, const pkey*>>{
             {[](const pkey* k) { return (void*)pkey_rsa_public_components(k); }, rsa.get()},
             {[](const pkey* k) { return (void*)pkey_ec_public_components(k, 0); }, ec.get()},
             {[](const pkey* k) { return (void*)pkey_ed25519_public_bytes(k); }, ed.get()},
             {[](const pkey* k) { return (void*)pkey_x25519_public_bytes(k); }, x.get()}}) {
        block b(fn(key), free);
        EXPECT_TRUE(b);
    }
    // DSA and DH components give back the same public key; empty ones none.
    block dc(pkey_dsa_public_components(dsa.get()), free);
    ASSERT_TRUE(dc);
    public_key dsa_back(
        pkey_dsa_public_from_components(static_cast<dsa_public_components*>(dc.get()), true));
    ASSERT_TRUE(dsa_back) << errno;
    EXPECT_TRUE(pkey_public_equal(dsa_back.get(), dsa.get()));
    block hc(pkey_dh_public_components(dh.get()), free);
    ASSERT_TRUE(hc);
    public_key dh_back(
        pkey_dh_public_from_components(static_cast<dh_public_components*>(hc.get()), true));
    ASSERT_TRUE(dh_back) << errno;
    EXPECT_TRUE(pkey_public_equal(dh_back.get(), dh.get()));
    dsa_public_components empty{};
    errno = 0;
    EXPECT_EQ(pkey_dsa_public_from_components(&empty, false), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

TEST(KeyComponents, OidNames)
{
    const oid_entry* secp384 = oid_entry_by_id(OID_SECP384R1);
    ASSERT_NE(secp384, nullptr);
    const char* name = pkey_oid_name_of(secp384->contents, secp384->length);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, oid_name(OID_SECP384R1));
    const uint8_t unknown[] = {0x2A, 0x03, 0x04, 0x05};
    EXPECT_EQ(pkey_oid_name_of(unknown, sizeof unknown), nullptr);
    EXPECT_EQ(pkey_oid_name_of(secp384->contents, secp384->length - 1), nullptr);
    const oid_entry* bp = oid_entry_by_id(OID_BRAINPOOL_P256R1);
    EXPECT_EQ(pkey_nist_curve_name(bp->contents, bp->length), nullptr);
    const oid_entry* b163 = oid_entry_by_id(OID_SECT163R2);
    EXPECT_STREQ(pkey_nist_curve_name(b163->contents, b163->length), "B-163");
}

}  // namespace
