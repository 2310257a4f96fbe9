// Key comparison and validation: every type equals its own PKCS #8 output
// decoded again, the edge cases of equality and of the checks as one table,
// and every entry point that needs a private handle refusing a public one.
#include "tests/pkey/pkey_util.h"

#include "crypto/asn1/x509.h"

#include <cerrno>
#include <cstring>
#include <functional>

using namespace pkey_test;

namespace {

// One key to make with openssl. A null genpkey marks the DSA row, which load() hands to
// openssl_dsa_genpkey() instead of openssl_genpkey().
struct type_case {
    const char* name;
    const char* genpkey;
};

// Rows are also picked by position: 0 and 1 for plain RSA, 8 for Ed25519, and n - 3, n - 2, n - 1
// for ffdhe, dhx and DSA, which are 12, 13 and 14 of the present 15. A row added at the end, or
// before Ed25519, shifts some of these, and the edge cases would then run on other key types
// without a compile error.
const type_case type_cases[] = {
    {"rsa2048", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048"},
    {"rsa3primes", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048 -pkeyopt rsa_keygen_primes:3"},
    {"pss-sha256",
     "-algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048 -pkeyopt rsa_pss_keygen_md:sha256 "
     "-pkeyopt rsa_pss_keygen_mgf1_md:sha256 -pkeyopt rsa_pss_keygen_saltlen:32"},
    {"pss-open", "-algorithm RSA-PSS -pkeyopt rsa_keygen_bits:1024"},
    {"ec-p224", "-algorithm EC -pkeyopt ec_paramgen_curve:P-224"},
    {"ec-p256", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256"},
    {"ec-p384", "-algorithm EC -pkeyopt ec_paramgen_curve:P-384"},
    {"ec-p521", "-algorithm EC -pkeyopt ec_paramgen_curve:P-521"},
    {"ed25519", "-algorithm ED25519"},
    {"ed448", "-algorithm ED448"},
    {"x25519", "-algorithm X25519"},
    {"x448", "-algorithm X448"},
    {"dh-ffdhe2048", "-algorithm DH -pkeyopt group:ffdhe2048"},
    {"dhx-rfc5114", "-algorithm DHX -pkeyopt dh_rfc5114:2"},
    {"dsa1024", nullptr},  // on openssl_dsa_paramfile()
};

// Nothing is reported here when the key can't be read; callers assert on the handle before using
// it.
private_key load(const type_case& c)
{
    const std::string path =
        c.genpkey ? openssl_genpkey(c.name, c.genpkey) : openssl_dsa_genpkey(c.name);
    return private_key(pkey_private_from_file(path.c_str(), true));
}

// Each key goes from handle to DER to a second handle, which must then equal the first and pass
// both checks, so a number lost or changed on the way shows up.
TEST(KeyCompare, Pkcs8RoundTripIsEqual)
{
    PKEY_NEED_OPENSSL();
    private_key other_rsa = load(type_cases[1]);
    ASSERT_TRUE(other_rsa);
    for (const type_case& c : type_cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that the errno printed by a failed assertion below comes from this row and
        // not from an earlier one.
        errno = 0;
        private_key k = load(c);
        ASSERT_TRUE(k) << errno;
        secret der(pkey_private_to_der(k.get()));
        ASSERT_TRUE(der);
        private_key back(pkey_private_from_memory(der->data, der->length, true));
        ASSERT_TRUE(back) << errno;
        // Two separate objects are needed here: a handle compared with itself would say nothing
        // about the decoded numbers.
        EXPECT_NE(back.get(), k.get());
        EXPECT_TRUE(pkey_equal(back.get(), k.get()));
        EXPECT_TRUE(pkey_public_equal(back.get(), k.get()));
        EXPECT_EQ(pkey_private_check(back.get()), 1);
        EXPECT_EQ(pkey_public_check(back.get()), 1);
        public_key pub(pkey_public_from_private(k.get()));
        ASSERT_TRUE(pub);
        EXPECT_EQ(pkey_public_check(pub.get()), 1);
        // The rsa3primes row comes from the same table entry as other_rsa, so no difference can be
        // demanded there; the guard leaves out both plain RSA rows. RSA-PSS rows have a type of
        // their own and are still compared.
        if (k->type != PKEY_RSA) {
            EXPECT_FALSE(pkey_equal(k.get(), other_rsa.get()));
            EXPECT_FALSE(pkey_public_equal(pub.get(), other_rsa.get()));
        }
    }
}

// An RSA-PSS private handle over a copy of an RSA key's numbers.
private_key as_pss(const pkey* rsa, const pss_params& pss)
{
    // The export is one malloc block, hence free as the deleter.
    std::unique_ptr<rsa_private_components, decltype(&free)> c(
        rsa_private_export_new(rsa_of(rsa)), free);
    rsa_key* copy = rsa_private_from_bytes(c.get(), false, PKEY_FULL_ROOM);
    // The private numbers follow the struct in the same block, so the wiped length is the struct
    // plus the export size. This has to come after the copy is built from the block and before the
    // deleter releases it.
    mem_wipe(c.get(), sizeof(rsa_private_components) + rsa_private_export_size(rsa_of(rsa)));
    return private_key(pkey_rsa_private_wrap(copy, &pss, false));
}

// The handles are built in pairs that differ in one respect, such as the restricted flag, the salt
// length or the private half, so that a failing row points at the one rule it tests.
TEST(KeyCompare, EdgeCases)
{
    PKEY_NEED_OPENSSL();
    private_key rsa(pkey_private_from_file(openssl_genpkey(type_cases[0].name,
                                                           type_cases[0].genpkey).c_str(),
                                           false));
    private_key rsa512(pkey_private_from_file((openssl_key("rsa512", "512") + ".pem").c_str(),
                                              false));
    private_key ed = load(type_cases[8]);
    ASSERT_TRUE(rsa && rsa512 && ed);
    const pss_params open{9, 9, 20, 0xBC, 0};
    const pss_params bound{9, 9, 20, 0xBC, 1};
    private_key pss_open = as_pss(rsa.get(), open);
    private_key pss_bound = as_pss(rsa.get(), bound);
    private_key pss_open2 = as_pss(rsa.get(), open);
    // PSS needs digest + salt + 2 bytes within the encoded message, 64 bytes for a 512-bit
    // modulus. With the 16 bytes counted for the digest, salt 46 gives 16 + 46 + 2 = 64 and just
    // fits, while salt 47 gives 65 and must be refused.
    private_key salt47 = as_pss(rsa512.get(), {9, 9, 47, 0xBC, 0});
    private_key salt46 = as_pss(rsa512.get(), {9, 9, 46, 0xBC, 0});
    ASSERT_TRUE(pss_open && pss_bound && pss_open2 && salt47 && salt46);

    // Ed25519 with the same public key and another private key: refused when
    // made, so written over a handle of its own to test the comparison.
    uint8_t priv[32];
    memcpy(priv, pkey_full_of(ed.get())->secret, 32);
    priv[5] ^= 1;
    errno = 0;
    // The public key passed in is the one of the unchanged private key, so it doesn't match the
    // altered bytes and creation has to fail.
    EXPECT_EQ(pkey_raw_create(PKEY_ED25519, priv, static_cast<uint8_t*>(ed->object), nullptr),
              nullptr);
    EXPECT_EQ(errno, EINVAL);
    // Without a public key to compare against, the same private bytes are accepted. The memcpy
    // below then puts the other key's public half in place, leaving a handle whose two halves
    // disagree.
    private_key ed_forged(pkey_raw_create(PKEY_ED25519, priv, nullptr, nullptr));
    ASSERT_TRUE(ed_forged);
    memcpy(ed_forged->object, ed->object, 32);
    // Public keys that only a check tells apart.
    uint8_t ones[32];
    memset(ones, 0xFF, sizeof ones);
    public_key x_any(pkey_x25519_public_from_bytes(ones));
    uint8_t bad_point[32] = {2};  // y = 2 is on no Ed25519 point
    // Passing false lets the bad point through to a handle, which the assertion below relies on;
    // the table then expects pkey_public_check to reject it.
    public_key ed_bad(pkey_ed25519_public_from_bytes(bad_point, false));
    ASSERT_TRUE(ed_forged && x_any && ed_bad);
    pkey_full none = forged(PKEY_NONE);
    const size_t n = sizeof type_cases / sizeof type_cases[0];
    private_key ffdhe = load(type_cases[n - 3]), dhx = load(type_cases[n - 2]);
    private_key dsa = load(type_cases[n - 1]);
    private_key dsa2(pkey_private_from_file(openssl_dsa_genpkey("dsa1024-second").c_str(), true));
    // Same group options as the ffdhe row but another name, so the two keys share a group and
    // differ in their numbers.
    private_key ffdhe2(pkey_private_from_file(
        openssl_genpkey("dh-ffdhe2048-second", type_cases[n - 3].genpkey).c_str(), true));
    ASSERT_TRUE(ffdhe && dhx && dsa && dsa2 && ffdhe2);

    // The lambdas capture by reference and run only in the loop below, so they see the handles as
    // earlier rows left them. The third row sets none.head.object to null, and the later type 0
    // checks run on the handle in that state.
    const struct {
        const char* what;
        std::function<int()> fn;
        int want;
        // Zero is a real expectation, unlike -1: the type 0 checks must fail and leave errno as
        // the loop cleared it, while the salt 47 rows must fail with EINVAL.
        int err;  // -1: not looked at
    } rows[] = {
        {"type 0 handle equals itself", [&] { return (int)pkey_equal(&none.head, &none.head); }, 1, -1},
        {"type 0 handle public-equals itself", [&] { return (int)pkey_public_equal(&none.head, &none.head); }, 1, -1},
        {"two type 0 handles differ", [&] { none.head.object = nullptr; pkey_full n2 = forged(0); return (int)pkey_public_equal(&none.head, &n2.head); }, 0, -1},
        {"RSA and RSA-PSS of the same numbers differ", [&] { return (int)pkey_public_equal(rsa.get(), pss_open.get()); }, 0, -1},
        {"RSA-PSS keys differing only in the restricted flag", [&] { return (int)pkey_equal(pss_open.get(), pss_bound.get()); }, 0, -1},
        {"RSA-PSS keys with the same parameters", [&] { return (int)pkey_equal(pss_open.get(), pss_open2.get()); }, 1, -1},
        {"Ed25519: same public key, another private key", [&] { return (int)pkey_equal(ed.get(), ed_forged.get()); }, 0, -1},
        {"Ed25519: public parts of those equal", [&] { return (int)pkey_public_equal(ed.get(), ed_forged.get()); }, 1, -1},
        {"Ed25519 pair check of the forged key", [&] { return pkey_private_check(ed_forged.get()); }, 0, -1},
        {"X25519 public check: any bytes", [&] { return pkey_public_check(x_any.get()); }, 1, -1},
        {"Ed25519 public check runs the point check", [&] { return pkey_public_check(ed_bad.get()); }, 0, -1},
        {"unrestricted RSA-PSS, 512 bits, salt 47", [&] { return pkey_private_check(salt47.get()); }, 0, EINVAL},
        {"unrestricted RSA-PSS, 512 bits, salt 47, public", [&] { public_key p(pkey_public_from_private(salt47.get())); return pkey_public_check(p.get()); }, 0, EINVAL},
        {"unrestricted RSA-PSS, 512 bits, salt 46", [&] { return pkey_private_check(salt46.get()); }, 1, -1},
        {"type 0 private check", [&] { return pkey_private_check(&none.head); }, 0, 0},
        {"type 0 public check", [&] { return pkey_public_check(&none.head); }, 0, 0},
        {"DSA private check", [&] { return pkey_private_check(dsa.get()); }, 1, -1},
        {"DSA keys on the same parameters differ", [&] { return (int)pkey_public_equal(dsa.get(), dsa2.get()); }, 0, -1},
        {"DH public check with q", [&] { return pkey_public_check(dhx.get()); }, 1, -1},
        {"DH private check without q", [&] { return pkey_private_check(ffdhe.get()); }, 1, -1},
        {"DH keys with and without q differ", [&] { return (int)pkey_public_equal(ffdhe.get(), dhx.get()); }, 0, -1},
        {"DH keys in the same group differ", [&] { return (int)pkey_equal(ffdhe.get(), ffdhe2.get()); }, 0, -1},
    };
    for (const auto& r : rows) {
        // Without this, the EINVAL left by one salt 47 row would satisfy the next one.
        errno = 0;
        EXPECT_EQ(r.fn(), r.want) << r.what;
        if (r.err >= 0) {
            EXPECT_EQ(errno, r.err) << r.what;
        }
    }
}

// Every entry point that reads a private part refuses a public handle of
// each type with EINVAL, and reads nothing of it (a public handle has no
// secret region: before the kind was looked at, these read past the public
// key). The public copy of a public handle is a copy.
TEST(KeyCompare, PrivateEntryPointsRefusePublicHandles)
{
    PKEY_NEED_OPENSSL();
    const uint8_t cn[] = {'k', 'e', 'y'};
    const x500_name_attribute subject = {X500_COMMON_NAME, cn, 3, 0x0C, nullptr, 0};
    const uint8_t message[] = "a message", digest[32] = {1};
    const pkey_encrypt_params pkcs1 = {PKEY_ENCRYPT_PKCS1, 11, 11, nullptr, 0};
    for (const type_case& c : type_cases) {
        SCOPED_TRACE(c.name);
        private_key k = load(c);
        ASSERT_TRUE(k) << errno;
        public_key pub(pkey_public_from_private(k.get()));
        // A second public handle of the same key serves as the peer in pkey_derive. It also makes
        // the equality rows strict: the public halves match, so a false answer there can only come
        // from the missing private part.
        public_key pub2(pkey_public_from_private(k.get()));
        ASSERT_TRUE(pub && pub2);
        const pkey* p = pub.get();
        // The hash each type signs with, so that only the handle's kind is wrong.
        const int32_t hash = k->type == PKEY_ED448 ? -1 : k->type == PKEY_ED25519 ? 13 : 11;
        // As long as the modulus for RSA, for example (2048 + 7) / 8 = 256 bytes, so that the
        // length isn't what gets the decryption refused.
        const std::vector<uint8_t> ciphertext((pkey_bits(p) + 7) / 8, 0x01);
        // Each lambda returns true when the entry point gave no result, and releases whatever it
        // did give, so an unexpected success doesn't leak.
        const struct {
            const char* entry;
            std::function<bool()> refused;
        } rows[] = {
            {"pkey_sign", [&] { buffer b(pkey_sign(pub.get(), hash, message, 9, 0)); return !b; }},
            {"pkey_sign_digest", [&] { buffer b(pkey_sign_digest(pub.get(), 11, digest, 32, 0)); return !b; }},
            {"pkey_decrypt", [&] { secret b(pkey_decrypt(p, &pkcs1, ciphertext.data(), uint32_t(ciphertext.size()), nullptr)); return !b; }},
            {"pkey_derive", [&] { secret b(pkey_derive(p, pub2.get(), 0)); return !b; }},
            {"pkey_private_to_der", [&] { secret b(pkey_private_to_der(p)); return !b; }},
            {"pkey_private_to_pem", [&] { uint32_t n = 0; char* t = pkey_private_to_pem(p, &n); free(t); return !t; }},
            {"pkey_private_to_der_traditional", [&] { secret b(pkey_private_to_der_traditional(p)); return !b; }},
            {"pkey_private_to_pem_traditional", [&] { uint32_t n = 0; char* t = pkey_private_to_pem_traditional(p, &n); free(t); return !t; }},
            {"pkey_equal, two public handles", [&] { return !pkey_equal(p, pub2.get()); }},
            {"pkey_equal, private then public", [&] { return !pkey_equal(k.get(), p); }},
            {"pkey_equal, public then private", [&] { return !pkey_equal(p, k.get()); }},
            {"pkey_private_check", [&] { return pkey_private_check(p) == 0; }},
            {"pkey_cert_self_sign_der", [&] { buffer b(pkey_cert_self_sign_der(p, &subject, 1, 3600, hash)); return !b; }},
            {"pkey_csr_to_der", [&] { buffer b(pkey_csr_to_der(p, &subject, 1, nullptr, 0, hash)); return !b; }},
        };
        for (const auto& r : rows) {
            errno = 0;
            EXPECT_TRUE(r.refused()) << r.entry;
            // A false from pkey_equal or a 0 from pkey_private_check could also mean an ordinary
            // mismatch; EINVAL is what shows the handle was refused.
            EXPECT_EQ(errno, EINVAL) << r.entry;
        }
        public_key copy(pkey_public_from_private(p));
        ASSERT_TRUE(copy);
        EXPECT_TRUE(pkey_public_equal(copy.get(), k.get()));
        // The counterpart to the refusals: the same key exports through its private handle, so the
        // rows above failed because of the handle's kind and not because of the key.
        secret der(pkey_private_to_der(k.get()));
        EXPECT_TRUE(der) << "the private handle itself exports";
    }
}

}  // namespace
