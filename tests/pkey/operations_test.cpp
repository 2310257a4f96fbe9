// The signature-algorithm map and signing by it, and key agreement against
// openssl pkeyutl -derive.
#include "crypto/asn1/asn1.h"
#include "tests/pkey/openssl_evp.h"
#include "tests/pkey/pkey_util.h"

#include <cerrno>
#include <cstring>
#include <set>

using namespace pkey_test;

namespace {

// Scans the ids upwards and returns the first whose name matches, so the tests spell algorithms by
// name and hard-code few ids. A name that is not found records a non-fatal failure and yields 0;
// the caller carries on with that id, and its own checks then fail as well.
uint32_t oid_by_name(const std::string& name)
{
    for (uint32_t id = 1; id <= 391; id++)
        if (name == oid_name(id))
            return id;
    ADD_FAILURE() << "no OID named " << name;
    return 0;
}

// One expected row: the key type and hash id that a lookup of the named algorithm must report. A
// hash of -1, as for id-Ed448, means the map gives no hash id.
struct sigalg_expect {
    const char* name;
    uint32_t type;
    int32_t hash;
};

// The table by hash: RSA, DSA, ECDSA, then the ecdsa-plain forms.
const sigalg_expect sigalg_table[] = {
    {"md5WithRSAEncryption", 1, 7},
    {"rsaSignatureWithripemd160", 1, 8},
    {"ecdsa-plain-RIPEMD160", 4, 8},
    {"sha1WithRSAEncryption", 1, 9},
    {"sha1WithRSAEncryption-alt", 1, 9},
    {"rsaSignatureWithsha1", 1, 9},
    {"dsa-with-SHA1", 2, 9},
    {"ecdsa-with-SHA1", 4, 9},
    {"ecdsa-plain-SHA1", 4, 9},
    {"sha224WithRSAEncryption", 1, 10},
    {"dsa-with-SHA224", 2, 10},
    {"ecdsa-with-SHA224", 4, 10},
    {"ecdsa-plain-SHA224", 4, 10},
    {"sha256WithRSAEncryption", 1, 11},
    {"dsa-with-SHA256", 2, 11},
    {"ecdsa-with-SHA256", 4, 11},
    {"ecdsa-plain-SHA256", 4, 11},
    {"sha384WithRSAEncryption", 1, 12},
    {"dsa-with-SHA384", 2, 12},
    {"ecdsa-with-SHA384", 4, 12},
    {"ecdsa-plain-SHA384", 4, 12},
    {"sha512WithRSAEncryption", 1, 13},
    {"dsa-with-SHA512", 2, 13},
    {"ecdsa-with-SHA512", 4, 13},
    {"ecdsa-plain-SHA512", 4, 13},
    {"id-rsassa-pkcs1-v1-5-with-sha3-224", 1, 14},
    {"dsa-with-sha3-224", 2, 14},
    {"ecdsa-with-sha3-224", 4, 14},
    {"ecdsa-plain-SHA3-224", 4, 14},
    {"id-rsassa-pkcs1-v1-5-with-sha3-256", 1, 15},
    {"dsa-with-sha3-256", 2, 15},
    {"ecdsa-with-sha3-256", 4, 15},
    {"ecdsa-plain-SHA3-256", 4, 15},
    {"id-rsassa-pkcs1-v1-5-with-sha3-384", 1, 16},
    {"dsa-with-sha3-384", 2, 16},
    {"ecdsa-with-sha3-384", 4, 16},
    {"ecdsa-plain-SHA3-384", 4, 16},
    {"id-rsassa-pkcs1-v1-5-with-sha3-512", 1, 17},
    {"dsa-with-sha3-512", 2, 17},
    {"ecdsa-with-sha3-512", 4, 17},
    {"ecdsa-plain-SHA3-512", 4, 17},
    {"id-Ed25519", 5, 13},
    {"id-Ed448", 7, -1},
};

// The two parameter forms a certificate can carry next to an algorithm OID. The fields are
// contents, length and tag, so no contents, no length and tag 0 stand for an element that is not
// there.
const der_field absent{nullptr, 0, 0};
// An ASN.1 NULL has no contents, but a C++ array needs at least one element. The byte gives
// null_element a non-null pointer with length 0, which keeps it distinct from absent.
const uint8_t null_contents[1] = {0};
const der_field null_element{null_contents, 0, 0x05};

// Looks up each row with a NULL element, with an absent element and with a null pointer, then
// sweeps the other ids and expects a refusal. Together the two halves pin the map exactly: a row
// added to the map but not to sigalg_table fails in the sweep.
TEST(SigalgLookup, EveryRowAndEveryOtherId)
{
    std::set<uint32_t> listed;
    for (const sigalg_expect& e : sigalg_table) {
        uint32_t id = oid_by_name(e.name);
        listed.insert(id);
        // rfind with position 0 can match only at the start, so this is a prefix test.
        // "ecdsa-plain-SHA256" gives true and expects flag 0x01, while "ecdsa-with-SHA256" gives
        // false and expects 0.
        const bool plain = std::string(e.name).rfind("ecdsa-plain", 0) == 0;
        sigalg_info info;
        // The result is kept for later because info is checked whatever it is. For
        // ecdsa-with-SHA256 a NULL element is refused, yet info must still hold type 4 and hash
        // 11.
        bool with_null = pkey_sigalg_lookup(&info, id, &null_element);
        EXPECT_EQ(info.key_type, e.type) << e.name;
        EXPECT_EQ(info.hash_id, e.hash) << e.name;
        EXPECT_EQ(info.flags, plain ? 0x01u : 0u) << e.name;
        bool without = pkey_sigalg_lookup(&info, id, &absent);
        // RSA wants a NULL parameters element, the others none.
        EXPECT_EQ(with_null, e.type == PKEY_RSA) << e.name;
        EXPECT_EQ(without, e.type != PKEY_RSA) << e.name;
        // A null pointer must be treated like the absent element: accepted for the types that take
        // no parameters, refused for RSA.
        EXPECT_EQ(pkey_sigalg_lookup(&info, id, nullptr), e.type != PKEY_RSA) << e.name;
    }
    // RSASSA-PSS takes an asn1_pss_params behind the untyped pointer, not a der_field, so the
    // sweep below must skip it. EdgeCases covers it with the right structure.
    listed.insert(oid_by_name("id-RSASSA-PSS"));
    // The sweep starts at 0 and runs past 391, the last id oid_by_name tries, so ids on both sides
    // of that range must be refused too.
    for (uint32_t id = 0; id <= 400; id++) {
        if (listed.count(id))
            continue;
        // Every field starts at 9, so the 0, -1 and 0 expected below can only come from the
        // lookup, which has to reset info even when it returns false.
        sigalg_info info{9, 9, 9, 9, 9};
        EXPECT_FALSE(pkey_sigalg_lookup(&info, id, &null_element)) << id;
        EXPECT_FALSE(pkey_sigalg_lookup(&info, id, &absent)) << id;
        EXPECT_EQ(info.key_type, 0u) << id;
        EXPECT_EQ(info.hash_id, -1) << id;
        EXPECT_EQ(info.flags, 0u) << id;
    }
}

// Checks the result together with what info holds afterwards, since a refused lookup may still
// fill in what it recognised. The first table passes der_field parameters and the second
// asn1_pss_params, which is why each has its own loop.
TEST(SigalgLookup, EdgeCases)
{
    const uint32_t sha256 = oid_by_name("id-sha256");
    const uint32_t pss = oid_by_name("id-RSASSA-PSS");
    const struct {
        const char* what;
        uint32_t oid;
        const void* params;
        // The fields are key type, hash, MGF1 hash, salt length and flags. This table's loop
        // compares the type, hash and flags; the MGF1 hash and salt are compared for the PSS rows
        // further down.
        sigalg_info want;
        bool result;
    } rows[] = {
        {"sha256WithRSAEncryption, NULL", oid_by_name("sha256WithRSAEncryption"), &null_element,
         {1, 11, -1, 0, 0}, true},
        {"sha256WithRSAEncryption, absent", oid_by_name("sha256WithRSAEncryption"), &absent,
         {1, 11, -1, 0, 0}, false},
        {"ecdsa-plain-SHA256, absent", oid_by_name("ecdsa-plain-SHA256"), &absent,
         {4, 11, -1, 0, 0x01}, true},
        {"ecdsa-with-SHA256, NULL", oid_by_name("ecdsa-with-SHA256"), &null_element,
         {4, 11, -1, 0, 0}, false},
        {"id-Ed25519, absent", oid_by_name("id-Ed25519"), &absent, {5, 13, -1, 0, 0}, true},
        {"id 34, below the table", 34, &null_element, {0, -1, -1, 0, 0}, false},
        {"id 370, above the table", 370, &absent, {0, -1, -1, 0, 0}, false},
    };
    for (const auto& r : rows) {
        sigalg_info info;
        EXPECT_EQ(pkey_sigalg_lookup(&info, r.oid, r.params), r.result) << r.what;
        EXPECT_EQ(info.key_type, r.want.key_type) << r.what;
        EXPECT_EQ(info.hash_id, r.want.hash_id) << r.what;
        EXPECT_EQ(info.flags, r.want.flags) << r.what;
    }
    const struct {
        const char* what;
        // The fields are the hash OID, the MGF1 hash OID, the salt length, a trailer value and a
        // flag that is 0 in the row for absent parameters. rsaEncryption serves as an OID that
        // exists but names no hash: that hash becomes -1 and the lookup fails, while the other
        // hash, the salt and the flags are still reported. With absent parameters info holds hash
        // 9 twice and salt 20, and the result is still false.
        asn1_pss_params params;
        sigalg_info want;
        bool result;
    } pss_rows[] = {
        {"SHA-256, MGF1 SHA-256, salt 32", {sha256, sha256, 32, 0xBC, 1}, {6, 11, 11, 32, 0x17}, true},
        {"hash outside the map", {oid_by_name("rsaEncryption"), sha256, 32, 0xBC, 1}, {6, -1, 11, 32, 0x17}, false},
        {"MGF1 hash outside the map", {sha256, oid_by_name("rsaEncryption"), 20, 0xBC, 1}, {6, 11, -1, 20, 0x17}, false},
        {"parameters absent", {oid_by_name("id-sha1"), oid_by_name("id-sha1"), 20, 0xBC, 0}, {6, 9, 9, 20, 0x17}, false},
    };
    for (const auto& r : pss_rows) {
        sigalg_info info;
        EXPECT_EQ(pkey_sigalg_lookup(&info, pss, &r.params), r.result) << r.what;
        EXPECT_EQ(info.key_type, r.want.key_type) << r.what;
        EXPECT_EQ(info.hash_id, r.want.hash_id) << r.what;
        EXPECT_EQ(info.mgf1_hash_id, r.want.mgf1_hash_id) << r.what;
        EXPECT_EQ(info.salt_length, r.want.salt_length) << r.what;
        EXPECT_EQ(info.flags, r.want.flags) << r.what;
    }
}

// Compatibility is directional. An RSA key may serve where RSA-PSS is required, but an RSA-PSS key
// may not serve where plain RSA is; otherwise the types in these rows have to be equal, and even
// the two Edwards types do not mix.
TEST(SigalgLookup, TypeCompatibility)
{
    const struct {
        uint32_t key, required;
        bool result;
    } rows[] = {
        {PKEY_RSA, PKEY_RSA_PSS, true}, {PKEY_RSA_PSS, PKEY_RSA, false}, {PKEY_RSA, PKEY_RSA, true},
        {PKEY_EC, PKEY_EC, true},       {PKEY_EC, PKEY_DSA, false},      {PKEY_ED25519, PKEY_ED448, false},
    };
    for (const auto& r : rows) {
        sigalg_info required{r.required, -1, -1, 0, 0};
        // This handle has no key material behind it, so the answer has to come from the type
        // alone.
        pkey key{r.key, 1, nullptr};
        EXPECT_EQ(pkey_type_compatible(&key, &required), r.result) << r.key << " " << r.required;
        // The first argument may also be a sigalg_info in place of a key, and must give the same
        // answer for the same type.
        sigalg_info as_info{r.key, -1, -1, 0, 0};
        EXPECT_EQ(pkey_type_compatible(&as_info, &required), r.result);
    }
}

// Shared by the tests that ask for the key named "rsa". genpkey files are made once per name, so
// one name must go with one set of options.
const char* const rsa_options = "-algorithm RSA -pkeyopt rsa_keygen_bits:2048";

// A private key of an openssl genpkey algorithm (with options), made once.
std::string genpkey(const std::string& name, const std::string& options)
{
    // The prefix keeps these files apart from other tests' keys. The value returned is a path
    // without extension: callers append ".pem" for the private key or ".pub.pem" for the public
    // one. The second command runs only if the first succeeded.
    const std::string file = "op-" + name;
    return made_once(file, "openssl genpkey " + options + " -out '" + file +
                               ".pem' 2>/dev/null && openssl pkey -in '" + file +
                               ".pem' -pubout -out '" + file + ".pub.pem'") +
           "/" + file;
}

// Takes each key type through the whole path: look up the algorithm, check that the key fits it,
// sign with the private file and verify with the separately loaded public file. The RSA key
// appears under both PKCS #1 v1.5 and PSS, so the padding must follow from info and not from the
// key.
TEST(SigalgSigning, RoundTripPerTypeAndOpenSslPss)
{
    PKEY_NEED_OPENSSL();
    const std::string message = "signed by the algorithm map";
    const auto* data = message.data();
    const uint32_t length = uint32_t(message.size());
    const uint32_t sha256 = oid_by_name("id-sha256");
    const asn1_pss_params pss{sha256, sha256, 32, 0xBC, 1};
    const struct {
        const char* key;
        const char* options;
        const char* algorithm;
        const void* params;
    } rows[] = {
        {"rsa", rsa_options, "sha256WithRSAEncryption", &null_element},
        {"rsa", rsa_options, "id-RSASSA-PSS", &pss},
        {"rsa-pss", "-algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048", "id-RSASSA-PSS", &pss},
        {"p256", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256", "ecdsa-with-SHA256", &absent},
        {"p256", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256", "ecdsa-plain-SHA384", &absent},
        {"ed25519", "-algorithm ED25519", "id-Ed25519", &absent},
        {"ed448", "-algorithm ED448", "id-Ed448", &absent},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.algorithm);
        std::string base = genpkey(r.key, r.options);
        private_key key(pkey_private_from_file((base + ".pem").c_str(), false));
        public_key pub(pkey_public_from_file((base + ".pub.pem").c_str(), false));
        ASSERT_TRUE(key && pub);
        sigalg_info info;
        // Fatal on failure, because signing and verifying below both take their hash, padding and
        // flags from info.
        ASSERT_TRUE(pkey_sigalg_lookup(&info, oid_by_name(r.algorithm), r.params));
        EXPECT_TRUE(pkey_type_compatible(key.get(), &info));
        buffer sig(pkey_sign_sigalg(key.get(), &info, data, length));
        ASSERT_TRUE(sig);
        EXPECT_TRUE(pkey_verify_sigalg(pub.get(), &info, data, length, sig->data, sig->length));
        // The same signature over a message one byte shorter, 26 of the 27 bytes, must be refused;
        // otherwise a verifier that accepts everything would pass the line above.
        EXPECT_FALSE(pkey_verify_sigalg(pub.get(), &info, data, length - 1, sig->data, sig->length));
    }

    // OpenSSL's RSA-PSS signatures with a 32-byte salt verify through the map.
    std::string base = genpkey("rsa", rsa_options);
    const evp_oracle::evp_key their_key = evp_oracle::read_key(base + ".pem");
    public_key pub(pkey_public_from_file((base + ".pub.pem").c_str(), false));
    sigalg_info info;
    ASSERT_TRUE(pkey_sigalg_lookup(&info, oid_by_name("id-RSASSA-PSS"), &pss));
    // PSS draws a fresh random salt for each signature, so the three differ although the key and
    // message are the same. The salt length must equal the 32 in pss.
    for (int i = 0; i < 3; i++) {
        std::string sig = evp_oracle::sign(their_key.get(), "sha256", message,
                                           {"rsa_padding_mode:pss", "rsa_pss_saltlen:32"});
        EXPECT_TRUE(pkey_verify_sigalg(pub.get(), &info, data, length, sig.data(), uint32_t(sig.size())));
    }
}

// Derives the secret with OpenSSL from the same two key files and expects equal bytes from
// pkey_derive, for five curves as well as X25519 and X448.
TEST(KeyAgreement, EqualsOpenSslDerive)
{
    PKEY_NEED_OPENSSL();
    int ran = 0;
    for (const char* options : {"-algorithm EC -pkeyopt ec_paramgen_curve:P-256",
                                "-algorithm EC -pkeyopt ec_paramgen_curve:P-384",
                                "-algorithm EC -pkeyopt ec_paramgen_curve:P-521",
                                "-algorithm EC -pkeyopt ec_paramgen_curve:secp256k1",
                                "-algorithm EC -pkeyopt ec_paramgen_curve:brainpoolP256r1",
                                "-algorithm X25519", "-algorithm X448"}) {
        SCOPED_TRACE(options);
        // Takes the last word of the options and replaces the colon to form a file name:
        // "ec_paramgen_curve:P-256" becomes "ec_paramgen_curve-P-256", and "-algorithm X25519"
        // gives just "X25519".
        std::string name = std::string(options).substr(std::string(options).rfind(' ') + 1);
        for (char& ch : name)
            if (ch == ':')
                ch = '-';
        std::string a = genpkey(name + "-a", options), b = genpkey(name + "-b", options);
        // Both keys read here are temporaries that live to the end of the statement, so derive has
        // already returned its string when they are released.
        std::string expected = evp_oracle::derive(evp_oracle::read_key(a + ".pem").get(),
                                                  evp_oracle::read_key(b + ".pub.pem", true).get());
        errno = 0;
        private_key own(pkey_private_from_file((a + ".pem").c_str(), false));
        ASSERT_TRUE(own) << "errno " << errno;
        public_key peer(pkey_public_from_file((b + ".pub.pem").c_str(), false));
        private_key peer_private(pkey_private_from_file((b + ".pem").c_str(), false));
        ASSERT_TRUE(peer && peer_private);
        // The randomise flag may change how the secret is computed but never its value, so both
        // settings are held to the same expected bytes.
        for (uint32_t flags : {0u, uint32_t(PKEY_DERIVE_RANDOMISE)}) {
            secret s(pkey_derive(own.get(), peer.get(), flags));
            ASSERT_TRUE(s);
            EXPECT_EQ(str(s.get()), expected);
        }
        // The peer's private handle serves as its public key as well.
        secret s(pkey_derive(own.get(), peer_private.get(), 0));
        ASSERT_TRUE(s);
        EXPECT_EQ(str(s.get()), expected);
        ran++;
    }
    EXPECT_GE(ran, 4);
}

// Each pair must give no secret and set errno to EINVAL. All keys are loaded and asserted first,
// so a null result in the table comes from pkey_derive and not from a null key.
TEST(KeyAgreement, Refusals)
{
    PKEY_NEED_OPENSSL();
    private_key x25519(pkey_private_from_file((genpkey("X25519-a", "-algorithm X25519") + ".pem").c_str(), false));
    private_key p256(pkey_private_from_file(
        (genpkey("P-256-a", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256") + ".pem").c_str(), false));
    private_key p384(pkey_private_from_file(
        (genpkey("P-384-a", "-algorithm EC -pkeyopt ec_paramgen_curve:P-384") + ".pem").c_str(), false));
    private_key ed25519(pkey_private_from_file((genpkey("ed25519", "-algorithm ED25519") + ".pem").c_str(), false));
    private_key rsa(pkey_private_from_file((genpkey("rsa", rsa_options) + ".pem").c_str(), false));
    ASSERT_TRUE(x25519 && p256 && p384 && ed25519 && rsa);
    // The all-zero u-coordinate is a low-order point of Curve25519: any private key takes it to an
    // all-zero secret. Importing it must succeed, as the refusal belongs to the derivation.
    const uint8_t zeros[32] = {};
    public_key low_order(pkey_x25519_public_from_bytes(zeros));
    ASSERT_TRUE(low_order);
    private_key ffdhe(pkey_private_from_file(
        (genpkey("ffdhe2048-a", "-algorithm DH -pkeyopt group:ffdhe2048") + ".pem").c_str(), false));
    // This group also has a 2048-bit prime, like ffdhe2048, so comparing sizes would not tell the
    // two keys apart.
    private_key dhx(pkey_private_from_file(
        (genpkey("dhx-a", "-algorithm DHX -pkeyopt dh_rfc5114:2") + ".pem").c_str(), false));
    ASSERT_TRUE(ffdhe && dhx);
    // The pointers are borrowed from the owners above, which must outlive the table.
    const struct {
        const char* what;
        const pkey* own;
        const pkey* peer;
        int err;
    } rows[] = {
        {"X25519 with a low-order peer: all-zero secret", x25519.get(), low_order.get(), EINVAL},
        {"types differ", x25519.get(), p256.get(), EINVAL},
        {"EC keys on different curves", p256.get(), p384.get(), EINVAL},
        {"Ed25519 cannot agree", ed25519.get(), ed25519.get(), EINVAL},
        {"RSA cannot agree", rsa.get(), rsa.get(), EINVAL},
        {"DH keys in different groups", ffdhe.get(), dhx.get(), EINVAL},
    };
    for (const auto& r : rows) {
        // Cleared for each row, or the EINVAL left by the row before would satisfy the check.
        errno = 0;
        EXPECT_EQ(pkey_derive(r.own, r.peer, PKEY_DERIVE_TRIM_ZEROS), nullptr) << r.what;
        EXPECT_EQ(errno, r.err) << r.what;
    }
}

// Our secret of own with peer, padded (flags 0) and trimmed, against
// OpenSSL's padded secret (pkeyutl -derive -pkeyopt pad:1) on the same key
// files, PEM or DER.
void expect_dh_matches_openssl(const pkey* own, const pkey* peer, const std::string& own_path,
                               const std::string& peer_path)
{
    std::string padded = evp_oracle::derive(evp_oracle::read_key(own_path).get(),
                                            evp_oracle::read_key(peer_path, true).get(), true);
    // The padded secret is as long as the prime, rounded up to whole octets: 2048 bits give 256. A
    // failed ASSERT here leaves this helper only, and the calling test goes on.
    ASSERT_EQ(padded.size(), (pkey_bits(own) + 7) / 8);
    secret s(pkey_derive(own, peer, 0));
    ASSERT_TRUE(s) << errno;
    EXPECT_EQ(str(s.get()), padded);
    secret t(pkey_derive(own, peer, PKEY_DERIVE_TRIM_ZEROS));
    ASSERT_TRUE(t) << errno;
    // Trimming drops the leading zero octets and nothing else: 00 00 1F becomes 1F. A
    // Diffie-Hellman value modulo a prime is not zero, so a nonzero octet is there to be found;
    // without one, substr would throw.
    EXPECT_EQ(str(t.get()), padded.substr(padded.find_first_not_of('\0')));
}

TEST(KeyAgreement, DiffieHellmanEqualsOpenssl)
{
    PKEY_NEED_OPENSSL();
    for (const char* options :
         {"-algorithm DH -pkeyopt group:ffdhe2048", "-algorithm DHX -pkeyopt dh_rfc5114:2"}) {
        SCOPED_TRACE(options);
        // Index 13 is the character after "-algorithm DH": a space for DH and an X for DHX. The
        // names must differ, or the second round would reuse the first round's files.
        const std::string name = options[13] == ' ' ? "dh" : "dhx";
        std::string a = genpkey(name + "-agree-a", options), b = genpkey(name + "-agree-b", options);
        private_key own(pkey_private_from_file((a + ".pem").c_str(), true));
        public_key peer(pkey_public_from_file((b + ".pub.pem").c_str(), true));
        ASSERT_TRUE(own && peer) << errno;
        expect_dh_matches_openssl(own.get(), peer.get(), a + ".pem", b + ".pub.pem");
    }
}

// A pair of our own keys whose secret starts with a zero octet (one pair in
// 256): the trimmed form drops it, and openssl agrees on both forms.
TEST(KeyAgreement, DiffieHellmanLeadingZero)
{
    PKEY_NEED_OPENSSL();
    const uint8_t seed[] = "dh leading zero";
    // The length leaves out the terminating NUL, so the part is 15 bytes.
    const byte_span part{seed, sizeof seed - 1};
    // The group is passed as a small integer in the pointer argument: this is group number 1, not
    // an address to read from. Its secrets are 128 octets long, as checked below.
    const void* group1 = reinterpret_cast<const void*>(uintptr_t(1));
    private_key own(pkey_generate(PKEY_DH, group1, &part, 1));
    ASSERT_TRUE(own);
    private_key peer;
    // Keeps own and tries new peers until the first octet of the secret is zero. At one in 256,
    // all 4096 tries miss with a chance of about one in ten million. The search needs
    // pkey_generate to return a different key each time although the part stays the same.
    for (int i = 0; i < 4096 && !peer; i++) {
        private_key candidate(pkey_generate(PKEY_DH, group1, &part, 1));
        ASSERT_TRUE(candidate);
        secret s(pkey_derive(own.get(), candidate.get(), 0));
        ASSERT_TRUE(s);
        if (s->data[0] == 0)
            peer = std::move(candidate);
    }
    ASSERT_TRUE(peer) << "no secret with a leading zero in 4096 pairs";
    secret full(pkey_derive(own.get(), peer.get(), 0));
    // Derived from the other side on purpose: both directions must give the same secret, so the
    // comparison below covers that as well as the trimming.
    secret trimmed(pkey_derive(peer.get(), own.get(), PKEY_DERIVE_TRIM_ZEROS));
    ASSERT_TRUE(full && trimmed);
    EXPECT_EQ(full->length, 128u);
    // Less than 128 and not exactly 127, since the second octet may happen to be zero too. The
    // next check puts back as many zeros as were dropped.
    EXPECT_LT(trimmed->length, 128u);
    EXPECT_EQ(str(full.get()), std::string(128 - trimmed->length, '\0') + str(trimmed.get()));

    // OpenSSL reads the private key as PKCS #8 without the public key.
    buffer der(pkey_private_to_der(own.get()));
    ASSERT_TRUE(der);
    pkcs8_record rec;
    ASSERT_TRUE(pkcs8_decode(&rec, der->data, der->length));
    // Version 0 is the PKCS #8 form without a public key; version 1 is the one that may carry it.
    rec.version = 0;
    buffer v0(pkcs8_to_der(&rec));
    buffer spki(pkey_public_to_der(peer.get()));
    ASSERT_TRUE(v0 && spki);
    std::string own_path = write_file("dh-zero-own.der", str(v0.get()));
    std::string peer_path = write_file("dh-zero-peer.der", str(spki.get()));
    expect_dh_matches_openssl(own.get(), peer.get(), own_path, peer_path);
}

}  // namespace
