// Key components: the public part of every private type against openssl's
// public keys, the type checks of every export as a table, and the names of
// object identifiers. Each family's own exports and imports are tested in
// its folder.
#include "tests/pkey/pkey_util.h"

#include "crypto/asn1/asn1.h"
#include "crypto/ec/registry/registry.h"

#include <cerrno>
#include <cstring>
#include <functional>

using namespace pkey_test;

namespace {

using component_block = std::unique_ptr<void, decltype(&free)>;

// The public handle is compared both with the private handle it came from and with openssl's own
// public key, so an error shared by this library's extraction and comparison of its own handles
// would still meet an independent value.
TEST(KeyComponents, PublicFromPrivateOfEveryType)
{
    PKEY_NEED_OPENSSL();
    for (const shared_key& c : shared_keys) {
        SCOPED_TRACE(c.name);
        errno = 0;
        private_key k = load_shared_key(c);
        ASSERT_TRUE(k) << errno;
        public_key p(pkey_public_from_private(k.get()));
        ASSERT_TRUE(p) << errno;
        EXPECT_EQ(pkey_type_of(p.get()), c.type);
        // Bit sizes are compared between the two handles, so no expected size has to be kept per
        // key.
        EXPECT_EQ(pkey_bits(p.get()), pkey_bits(k.get()));
        EXPECT_TRUE(pkey_public_equal(p.get(), k.get()));
        buffer der(pkey_public_to_der(p.get()));
        ASSERT_TRUE(der);
        // The string holds binary DER, which may contain zero bytes, so its size is passed along
        // with the data.
        std::string theirs = openssl_spki_of(c);
        public_key q(pkey_public_from_memory(theirs.data(), uint32_t(theirs.size()), true));
        ASSERT_TRUE(q);
        // Compared as decoded keys and not byte by byte, so the test doesn't depend on both sides
        // choosing the same encoding.
        EXPECT_TRUE(pkey_public_equal(p.get(), q.get()));
        if (c.type == PKEY_RSA_PSS) {
            const pss_params& a = pkey_full_of(p.get())->pss;
            const pss_params& b = pkey_full_of(k.get())->pss;
            // memcmp looks at the entire struct, including any padding, so the parameters have to
            // be copied as a block; a new field is covered without a change here.
            EXPECT_EQ(0, memcmp(&a, &b, sizeof a)) << "PSS parameters not kept whole";
        }
    }
}

// Several rows pair types that are easily confused: DHX parameters carry p, q and g as DSA's do,
// and Ed25519 and X25519 public keys are both 32 bytes. Only the type in the handle tells an
// export to refuse them.
TEST(KeyComponents, EveryExportChecksTheType)
{
    PKEY_NEED_OPENSSL();
    private_key rsa = load_shared_key(shared_key_named("rsa2048"));
    private_key pss = load_shared_key(shared_key_named("pss-sha256"));
    private_key ec = load_shared_key(shared_key_named("ec-p256"));
    private_key ed = load_shared_key(shared_key_named("ed25519"));
    private_key x = load_shared_key(shared_key_named("x25519"));
    private_key dh = load_shared_key(shared_key_named("dhx-rfc5114"));
    ASSERT_TRUE(rsa && pss && ec && ed && x && dh);
    // Handles with types that have no key behind them, used to see that pkey_public_from_private
    // refuses the type itself.
    pkey_full none = forged(PKEY_NONE), big = forged(12);
    using call = std::function<void*(const pkey*)>;
    // The exports return different pointer types, so each is cast to void* to fit one signature.
    // The key pointers are borrowed from the handles above, which outlive the loop.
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
        // Normally null, for which free does nothing; if an export wrongly succeeds, its block is
        // released here after the failure is recorded.
        free(got);
    }
    // The matching type answers.
    for (const auto& [fn, key] : std::initializer_list<std::pair<call, const pkey*>>{
             {[](const pkey* k) { return (void*)pkey_rsa_public_components(k); }, rsa.get()},
             {[](const pkey* k) { return (void*)pkey_ec_public_components(k, 0); }, ec.get()},
             {[](const pkey* k) { return (void*)pkey_ed25519_public_bytes(k); }, ed.get()},
             {[](const pkey* k) { return (void*)pkey_x25519_public_bytes(k); }, x.get()}}) {
        // Shows that the refusals above depend on the type: an export that always returned null
        // would pass the table but fail here.
        component_block b(fn(key), free);
        EXPECT_TRUE(b);
    }
}

TEST(KeyComponents, OidNames)
{
    const oid_entry* secp384 = oid_entry_by_id(OID_SECP384R1);
    ASSERT_NE(secp384, nullptr);
    const char* name = pkey_oid_name_of(secp384->contents, secp384->length);
    ASSERT_NE(name, nullptr);
    // The name is reached in two ways, by the encoded contents and by the identifier's number, and
    // both must agree.
    EXPECT_STREQ(name, oid_name(OID_SECP384R1));
    const uint8_t unknown[] = {0x2A, 0x03, 0x04, 0x05};
    EXPECT_EQ(pkey_oid_name_of(unknown, sizeof unknown), nullptr);
    // One byte short of a known identifier: a lookup that accepted a mere prefix would wrongly
    // find a name here.
    EXPECT_EQ(pkey_oid_name_of(secp384->contents, secp384->length - 1), nullptr);
    const oid_entry* bp = oid_entry_by_id(OID_BRAINPOOL_P256R1);
    // The registry knows this curve, but it is not a NIST curve, so being registered must not be
    // enough to get a NIST name.
    EXPECT_EQ(pkey_nist_curve_name(bp->contents, bp->length), nullptr);
    const oid_entry* b163 = oid_entry_by_id(OID_SECT163R2);
    // The NIST name differs from the SEC one: sect163r2 is B-163.
    EXPECT_STREQ(pkey_nist_curve_name(b163->contents, b163->length), "B-163");
}

}  // namespace
