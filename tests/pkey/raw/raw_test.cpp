// Raw keys through the key layer: Ed25519 and Ed448 key files from openssl in
// every form, signatures checked by openssl both ways, the public-key constructor's
// check, and OneAsymmetricKeys whose public part is not the private key's.
#include "tests/pkey/openssl_evp.h"
#include "tests/pkey/pkey_util.h"

#include "crypto/ecx/ecx.h"

#include <cerrno>

using namespace pkey_test;

namespace {

using tarn_test::hex;
using tarn_test::unhex;

// A raw key made by `openssl genpkey -algorithm <alg>` once per process
// and name: <base>.pem (PKCS #8), .der, .pub.pem and .pub.der.
std::string openssl_raw_key(const std::string& alg, const std::string& name = "")
{
    // The name is appended straight to the algorithm, so "ed25519" with "own" gives ed25519own.pem
    // and so on. Tests that need two different keys of one algorithm pass two names; tests that
    // pass none share one key within the process.
    std::string b = temp_dir() + "/" + alg + name;
    // The .pub.der file comes last in the && chain below, so finding it means that the steps
    // before it succeeded and the other three files are there too.
    if (std::ifstream(b + ".pub.der"))
        return b;
    std::string cmd = "openssl genpkey -algorithm " + alg + " -out '" + b +
                      ".pem' && openssl pkey -in '" + b + ".pem' -outform DER -out '" + b +
                      ".der' && openssl pkey -in '" + b + ".pem' -pubout -out '" + b +
                      ".pub.pem' && openssl pkey -in '" + b + ".pem' -pubout -outform DER -out '" +
                      b + ".pub.der'";
    int st = 0;
    // The && chain stops at the first step that fails, so the status stands for the whole chain.
    run_command(cmd + " 2>/dev/null", &st);
    EXPECT_EQ(st, 0) << cmd;
    return b;
}

// The last n bytes of a file: the raw key at the end of its DER form.
bytes tail_of(const std::string& path, size_t n)
{
    // This works because both DER forms that openssl writes here end with the raw key: PKCS #8
    // without a public part ends with the private key, SubjectPublicKeyInfo with the public key.
    std::string s = read_file(path);
    EXPECT_GE(s.size(), n) << path;
    // EXPECT_GE records the failure but does not leave the function, and the subtraction below
    // would step before the start of a shorter string.
    if (s.size() < n)
        return {};  // compared with our key, fails there too
    return bytes(s.end() - std::ptrdiff_t(n), s.end());
}

// A null buffer becomes an empty vector, so a refused export shows up as a mismatch against the
// expected key instead of a crash.
bytes bytes_of(const byte_buffer* b) { return b ? bytes(b->data, b->data + b->length) : bytes(); }

const uint8_t raw_message[] = "signing input of a token";
// The terminating zero of the literal is not part of the message: the array has 25 bytes, the
// message 24.
const uint32_t raw_message_length = sizeof raw_message - 1;

// All four files come from one key, and the expected public key is cut from openssl's .pub.der. A
// private handle must export that same key, although the private files hold only the seed, so the
// loader has to derive it.
TEST(Ed25519Keys, OpenSslFilesLoadInEveryForm)
{
    PKEY_NEED_OPENSSL();
    std::string base = openssl_raw_key("ed25519");
    bytes pub = tail_of(base + ".pub.der", 32);
    for (const char* form : {".pem", ".der"}) {
        private_key k(pkey_private_from_file((base + form).c_str(), true));
        ASSERT_TRUE(k) << form << " errno " << errno;
        EXPECT_EQ(pkey_type_of(k.get()), PKEY_ED25519);
        EXPECT_EQ(pkey_bits(k.get()), 256u);
        // An exact comparison, so an extra usage bit such as PKEY_USAGE_DERIVE would fail as well
        // as a missing one.
        EXPECT_EQ(pkey_usage(k.get()), uint32_t(PKEY_USAGE_SIGN | PKEY_USAGE_VERIFY));
        buffer raw(pkey_ed25519_public_bytes(k.get()));
        EXPECT_EQ(hex(bytes_of(raw.get())), hex(pub)) << form;
        // The memory loader gets bytes, a length and the check flag but no format, so it must tell
        // PEM from DER by the content.
        std::string s = read_file(base + form);
        private_key m(pkey_private_from_memory(s.data(), uint32_t(s.size()), true));
        ASSERT_TRUE(m) << form;
    }
    for (const char* form : {".pub.pem", ".pub.der"}) {
        public_key p(pkey_public_from_file((base + form).c_str(), true));
        ASSERT_TRUE(p) << form << " errno " << errno;
        EXPECT_EQ(pkey_type_of(p.get()), PKEY_ED25519);
        buffer raw(pkey_ed25519_public_bytes(p.get()));
        EXPECT_EQ(hex(bytes_of(raw.get())), hex(pub)) << form;
    }
}

// Signs here and verifies with OpenSSL, then the other way round, and ends with a damaged
// signature. Both files hold the same key pair, so the private and the public handle must accept
// the same signatures.
TEST(Ed25519Keys, SignaturesCrossCheckWithOpenSsl)
{
    PKEY_NEED_OPENSSL();
    std::string base = openssl_raw_key("ed25519");
    private_key k(pkey_private_from_file((base + ".pem").c_str(), false));
    public_key p(pkey_public_from_file((base + ".pub.pem").c_str(), false));
    ASSERT_TRUE(k && p);
    // The whole message is passed, not a digest of it; HASH_SHA512 is the hash id the key layer
    // expects with Ed25519, and the next test shows others refused.
    buffer sig(pkey_sign(k.get(), HASH_SHA512, raw_message, raw_message_length, 0));
    ASSERT_TRUE(sig);
    ASSERT_EQ(sig->length, 64u);
    const std::string msg(reinterpret_cast<const char*>(raw_message), raw_message_length);
    EXPECT_TRUE(evp_oracle::verifies(evp_oracle::read_key(base + ".pub.pem", true).get(), "", msg,
                                     str(sig.get())))
        << "OpenSSL refuses the key layer's signature";
    // Deterministic: OpenSSL's signature is the same bytes, and verifies here.
    std::string theirs = evp_oracle::sign(evp_oracle::read_key(base + ".pem").get(), "", msg);
    EXPECT_EQ(theirs, str(sig.get()));
    EXPECT_TRUE(pkey_verify(p.get(), HASH_SHA512, raw_message, raw_message_length, theirs.data(),
                            uint32_t(theirs.size()), 0));
    // A private handle verifies too, since it keeps the public key beside the private one.
    EXPECT_TRUE(pkey_verify(k.get(), HASH_SHA512, raw_message, raw_message_length, sig->data, 64, 0));
    // An Ed25519 signature is R in bytes 0 to 31 and S in bytes 32 to 63, so this changes one bit
    // in the top byte of S. The length stays right, which makes it a well-formed request with a
    // wrong signature.
    sig->data[63] ^= 0x10;
    errno = 0;
    EXPECT_FALSE(pkey_verify(p.get(), HASH_SHA512, raw_message, raw_message_length, sig->data, 64, 0));
    // A signature that does not match is an ordinary false and leaves errno alone; EINVAL is kept
    // for requests that do not fit the key. Callers can tell the two apart by clearing errno
    // first, as done here.
    EXPECT_EQ(errno, 0);
}

// Each row breaks one thing, the hash id or the signature length, and must give EINVAL rather than
// the plain false of a wrong signature.
TEST(Ed25519Keys, RequestsThatDoNotFitTheDescriptor)
{
    uint8_t seed[32] = {7};
    // With a null public key pkey_raw_create derives it from the seed, so this test needs no
    // openssl.
    private_key k(pkey_raw_create(PKEY_ED25519, seed, nullptr, nullptr));
    ASSERT_TRUE(k);
    uint8_t sig[64] = {};
    const struct {
        const char* what;
        int32_t hash;
        uint32_t sig_length;
    } rows[] = {{"SHA-256", HASH_SHA256, 64}, {"no hash", -1, 64}, {"63-byte signature", HASH_SHA512, 63}};
    for (const auto& r : rows) {
        errno = 0;
        // The 63-byte row has a hash id that fits, so signing with it would succeed; only the
        // verification below can show what is wrong with that row.
        if (r.sig_length == 64) {
            EXPECT_EQ(pkey_sign(k.get(), r.hash, raw_message, raw_message_length, 0), nullptr) << r.what;
            EXPECT_EQ(errno, EINVAL) << r.what;
            // Cleared again so that the EINVAL seen after pkey_verify cannot be left over from
            // pkey_sign.
            errno = 0;
        }
        // The signature is all zeros, so false alone would prove little; the errno check below
        // shows that the request itself was refused.
        EXPECT_FALSE(pkey_verify(k.get(), r.hash, raw_message, raw_message_length, sig, r.sig_length, 0))
            << r.what;
        EXPECT_EQ(errno, EINVAL) << r.what;
    }
    errno = 0;
    // Ed25519 signs the message itself, so signing a ready-made digest is refused even with
    // HASH_SHA512, the id that pkey_sign accepts.
    EXPECT_EQ(pkey_sign_digest(k.get(), HASH_SHA512, raw_message, 64, 0), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

// Every key goes through the constructor twice. With the check, points of small order and
// encodings that are no curve point give null and EINVAL; without it, the same bytes must be taken
// and handed back unchanged.
TEST(Ed25519Keys, PublicConstructorChecksWhenAsked)
{
    uint8_t seed[32] = {1, 2, 3}, good[32];
    ed25519_public_from_private(good, seed);
    // An encoded key is the y coordinate in little-endian order with the sign of x in the top bit
    // of the last byte. The two neutral-point rows share y = 1 and differ only in that bit, 0x80,
    // so a check that compares whole encodings with a single value would miss one of them.
    const struct {
        const char* what;
        bytes key;
        bool passes;
    } rows[] = {
        {"a key of the seed", bytes(good, good + 32), true},
        {"the neutral point", unhex("0100000000000000000000000000000000000000000000000000000000000000"), false},
        {"the neutral point, sign bit set", unhex("0100000000000000000000000000000000000000000000000000000000000080"), false},
        {"a point of order 4", unhex("0000000000000000000000000000000000000000000000000000000000000000"), false},
        {"a point of order 8", unhex("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a"), false},
        {"no curve point", unhex("0200000000000000000000000000000000000000000000000000000000000000"), false},
    };
    for (const auto& r : rows) {
        errno = 0;
        public_key checked(pkey_ed25519_public_from_bytes(r.key.data(), true));
        EXPECT_EQ(bool(checked), r.passes) << r.what;
        if (!r.passes) {
            EXPECT_EQ(errno, EINVAL) << r.what;
        }
        // Skipping the check moves the duty to the caller: even the row that is no curve point
        // yields a handle, and the export below returns its bytes as given.
        public_key unchecked(pkey_ed25519_public_from_bytes(r.key.data(), false));
        ASSERT_TRUE(unchecked) << r.what;
        EXPECT_EQ(pkey_type_of(unchecked.get()), PKEY_ED25519);
        buffer raw(pkey_ed25519_public_bytes(unchecked.get()));
        EXPECT_EQ(hex(bytes_of(raw.get())), hex(r.key)) << r.what;
    }
    // The byte export refuses a handle of another type.
    public_key x(pkey_ed25519_public_from_bytes(good, false));
    // The type is overwritten by hand to get a mismatched handle; the key data behind it is still
    // the Ed25519 key.
    x->type = PKEY_X25519;
    errno = 0;
    EXPECT_EQ(pkey_ed25519_public_bytes(x.get()), nullptr);
    EXPECT_EQ(errno, EINVAL);
    // Put back before the owner releases the handle at the end of the scope, so that the release
    // sees the type it was made with.
    x->type = PKEY_ED25519;
}

// Ed448 key files from openssl load in every form; the key layer signs with
// no hash (-1) and 114-byte signatures that openssl verifies and matches.
TEST(Ed448Keys, OpenSslFilesSignAndVerify)
{
    PKEY_NEED_OPENSSL();
    std::string base = openssl_raw_key("ed448");
    bytes pub = tail_of(base + ".pub.der", 57);
    for (const char* form : {".pem", ".der", ".pub.pem", ".pub.der"}) {
        // The file name decides the loader: ".pub.pem" and ".pub.der" contain "pub", the two
        // private forms do not.
        bool priv = std::string(form).find("pub") == std::string::npos;
        // One variable serves both kinds of key, so the handle is a plain pointer here and must be
        // released by the function that matches its loader, as the end of the loop does.
        pkey* h = priv ? pkey_private_from_file((base + form).c_str(), true)
                       : pkey_public_from_file((base + form).c_str(), true);
        ASSERT_NE(h, nullptr) << form << " errno " << errno;
        EXPECT_EQ(pkey_type_of(h), PKEY_ED448);
        // The size is that of the curve, not of the encoding: 57 octets would be 456 bits.
        EXPECT_EQ(pkey_bits(h), 448u);
        buffer raw(pkey_ed448_public_bytes(h));
        EXPECT_EQ(hex(bytes_of(raw.get())), hex(pub)) << form;
        if (priv)
            pkey_private_release(h);
        else
            pkey_public_release(h);
    }
    private_key k(pkey_private_from_file((base + ".pem").c_str(), true));
    public_key p(pkey_public_from_file((base + ".pub.pem").c_str(), true));
    ASSERT_TRUE(k && p);
    errno = 0;
    // The hash id that Ed25519 needs is refused for Ed448, which takes -1; passing one algorithm's
    // id to the other fails instead of being ignored.
    EXPECT_EQ(pkey_sign(k.get(), HASH_SHA512, raw_message, raw_message_length, 0), nullptr);
    EXPECT_EQ(errno, EINVAL);
    buffer sig(pkey_sign(k.get(), -1, raw_message, raw_message_length, 0));
    ASSERT_TRUE(sig);
    // R and S take 57 octets each, 2 x 57 = 114.
    ASSERT_EQ(sig->length, 114u);
    const std::string msg(reinterpret_cast<const char*>(raw_message), raw_message_length);
    EXPECT_TRUE(evp_oracle::verifies(evp_oracle::read_key(base + ".pub.pem", true).get(), "", msg,
                                     str(sig.get())))
        << "OpenSSL refuses the key layer's signature";
    std::string theirs = evp_oracle::sign(evp_oracle::read_key(base + ".pem").get(), "", msg);
    EXPECT_EQ(hex(bytes(theirs.begin(), theirs.end())), hex(bytes_of(sig.get())));
    EXPECT_TRUE(pkey_verify(p.get(), -1, raw_message, raw_message_length, theirs.data(),
                            uint32_t(theirs.size()), 0));
    // Byte 5 lies in R, the first 57 bytes, while the Ed25519 test damages S; either half must
    // make the verification fail.
    sig->data[5] ^= 1;
    EXPECT_FALSE(pkey_verify(p.get(), -1, raw_message, raw_message_length, sig->data, 114, 0));
    errno = 0;
    // 64 is the signature length of Ed25519. For an Ed448 key it is a malformed request, hence
    // EINVAL and not just false.
    EXPECT_FALSE(pkey_verify(p.get(), -1, raw_message, raw_message_length, sig->data, 64, 0));
    EXPECT_EQ(errno, EINVAL);
}

// The Ed448 counterpart of the Ed25519 constructor test: bad keys are refused with the check and
// come back byte for byte without it.
TEST(Ed448Keys, PublicConstructorChecksWhenAsked)
{
    uint8_t seed[57] = {1, 2, 3}, good[57];
    ed448_public_from_private(good, seed);
    // An Ed448 key is 56 octets of y in little-endian order and a last octet whose top bit is the
    // sign of x. The neutral point (0, 1) therefore starts with 1. For (1, 0) y is zero and x = 1
    // is odd, so only the sign bit is set: 0x80 in octet 56.
    bytes neutral(57, 0), one_zero(57, 0);
    neutral[0] = 1;
    one_zero[56] = 0x80;
    // In the last row octet 56 is 0x01. Only its top bit has a meaning and the other seven must be
    // zero, so the encoding is invalid whatever y is.
    const struct {
        const char* what;
        bytes key;
        bool passes;
    } rows[] = {
        {"a key of the seed", bytes(good, good + 57), true},
        {"the neutral point", neutral, false},
        {"the point (1, 0) of order 4", one_zero, false},
        {"a last octet with low bits", bytes(57, 0x01), false},
    };
    for (const auto& r : rows) {
        errno = 0;
        public_key checked(pkey_ed448_public_from_bytes(r.key.data(), 1));
        EXPECT_EQ(bool(checked), r.passes) << r.what;
        if (!r.passes) {
            EXPECT_EQ(errno, EINVAL) << r.what;
        }
        public_key unchecked(pkey_ed448_public_from_bytes(r.key.data(), 0));
        ASSERT_TRUE(unchecked) << r.what;
        buffer raw(pkey_ed448_public_bytes(unchecked.get()));
        EXPECT_EQ(hex(bytes_of(raw.get())), hex(r.key)) << r.what;
    }
}

// A OneAsymmetricKey (PKCS #8 v2) of the algorithm's OID contents, the
// private key and the given public part.
bytes one_asymmetric_key(const bytes& oid, const bytes& priv, const bytes& pub)
{
    // The contents of a BIT STRING begin with the number of unused bits in the last octet, which
    // is 0 for whole octets.
    bytes bits = {0x00};
    bits.insert(bits.end(), pub.begin(), pub.end());
    // Version 1 marks the form that may carry a public key. The private key sits in an OCTET
    // STRING inside another one, and the public key is a BIT STRING under the implicit tag [1],
    // hence 0x81 in place of 0x03. For Ed25519 the parts take 3 + 7 + 36 + 35 = 81 octets, so the
    // whole begins with 30 51.
    return der_sequence({der_integer({1}), der_sequence({tlv(0x06, oid)}),
                         tlv(0x04, tlv(0x04, priv)), tlv(0x81, bits)});
}

// The oid holds the contents octets only, since one_asymmetric_key adds tag and length. The two
// lengths say how much to cut from the end of openssl's DER files, and public_bytes is the export
// function that accepts this key type.
struct raw_case {
    const char* alg;
    bytes oid;
    uint32_t private_length, public_length;
    byte_buffer* (*public_bytes)(const pkey*) noexcept;
};

const raw_case raw_cases[] = {
    {"ed25519", {0x2B, 0x65, 0x70}, 32, 32, pkey_ed25519_public_bytes},
    {"ed448", {0x2B, 0x65, 0x71}, 57, 57, pkey_ed448_public_bytes},
    {"x25519", {0x2B, 0x65, 0x6E}, 32, 32, pkey_x25519_public_bytes},
    {"x448", {0x2B, 0x65, 0x6F}, 56, 56, pkey_x448_public_bytes},
};

// A private key whose OneAsymmetricKey carries another key's public key is
// refused, checked or not; with its own it loads, and every view of it (the
// public bytes, SubjectPublicKeyInfo, PKCS #8 reloaded with the check) is
// OpenSSL's. The keys and public keys are OpenSSL's.
TEST(RawKeys, ForeignPublicPartIsRefused)
{
    PKEY_NEED_OPENSSL();
    for (const raw_case& c : raw_cases) {
        SCOPED_TRACE(c.alg);
        const std::string a = openssl_raw_key(c.alg, "own"), b = openssl_raw_key(c.alg, "foreign");
        const bytes priv = tail_of(a + ".der", c.private_length);
        const bytes pub = tail_of(a + ".pub.der", c.public_length);
        const bytes foreign = tail_of(b + ".pub.der", c.public_length);
        // Two equal keys would turn the foreign row into a valid one, so the test stops here if
        // the two files hold the same public key.
        ASSERT_NE(hex(pub), hex(foreign));
        // A correct prefix with the wrong length: comparing only the octets that are present would
        // let it through.
        bytes shorter(pub.begin(), pub.end() - 1);
        const struct {
            const char* what;
            bytes der;
            bool loads;
        } rows[] = {
            {"its own public key", one_asymmetric_key(c.oid, priv, pub), true},
            {"another key's public key", one_asymmetric_key(c.oid, priv, foreign), false},
            {"its public key one octet short", one_asymmetric_key(c.oid, priv, shorter), false},
        };
        for (const auto& r : rows) {
            // The comparison with the derived public key does not depend on the check flag, so
            // both settings must give the same answer.
            for (bool check : {false, true}) {
                SCOPED_TRACE(std::string(r.what) + (check ? ", checked" : ", unchecked"));
                errno = 0;
                private_key k(pkey_private_from_memory(r.der.data(), uint32_t(r.der.size()), check));
                ASSERT_EQ(bool(k), r.loads) << "errno " << errno;
                if (!r.loads) {
                    EXPECT_EQ(errno, EINVAL);
                    continue;
                }
                buffer raw(c.public_bytes(k.get()));
                EXPECT_EQ(hex(bytes_of(raw.get())), hex(pub));
                // The public export works on a private handle too and must equal openssl's file
                // byte for byte, not just hold the same key.
                buffer spki(pkey_public_to_der(k.get()));
                EXPECT_EQ(str(spki.get()), read_file(a + ".pub.der"));
                secret pkcs8(pkey_private_to_der(k.get()));
                ASSERT_TRUE(pkcs8);
                // Reading the export back shows that pkey_private_to_der writes what the loader
                // accepts, with the check on, and that no part of the key is lost on the way.
                private_key back(pkey_private_from_memory(pkcs8->data, pkcs8->length, true));
                ASSERT_TRUE(back) << "errno " << errno;
                EXPECT_TRUE(pkey_equal(back.get(), k.get()));
                EXPECT_EQ(pkey_private_check(k.get()), 1);
            }
        }
    }
}

// Handles made from bytes: the public key is always derived, and public
// bytes of another key are refused.
TEST(RawKeys, CreateRefusesAForeignPublicKey)
{
    // The derive functions supply the expected public keys, so the test runs without openssl. They
    // write public_length octets and read private_length octets, which is why the buffers below
    // are sized from the row.
    const struct {
        pkey_type type;
        uint32_t private_length, public_length;
        void (*derive)(uint8_t*, const uint8_t*) noexcept;
    } rows[] = {{PKEY_ED25519, 32, 32, ed25519_public_from_private},
                {PKEY_ED448, 57, 57, ed448_public_from_private},
                {PKEY_X25519, 32, 32, x25519_public_from_private},
                {PKEY_X448, 56, 56, x448_public_from_private}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.type);
        bytes priv(r.private_length), pub(r.public_length);
        // A fixed pattern keeps failures repeatable. The cast wraps modulo 256: index 36 gives 253
        // and index 37 gives 260 - 256 = 4.
        for (uint32_t i = 0; i < r.private_length; i++)
            priv[i] = uint8_t(7 * i + 1);
        r.derive(pub.data(), priv.data());
        // One bit is flipped in the first and then in the last octet, 0 and 31 for a 32-octet key,
        // so a comparison that stops short at either end is noticed.
        for (uint32_t i : {0u, r.public_length - 1}) {
            bytes other = pub;
            other[i] ^= 0x01;
            errno = 0;
            EXPECT_EQ(pkey_raw_create(r.type, priv.data(), other.data(), nullptr), nullptr) << i;
            EXPECT_EQ(errno, EINVAL) << i;
        }
        // No public key and the right one must lead to the same handle. The casts give both list
        // elements one type, without which the loop's list could not be deduced.
        for (const uint8_t* given : {static_cast<const uint8_t*>(nullptr), static_cast<const uint8_t*>(pub.data())}) {
            private_key k(pkey_raw_create(r.type, priv.data(), given, nullptr));
            ASSERT_TRUE(k);
            // The test relies on the layout of the raw key object: the public key lies at its very
            // start, for each of the four types.
            EXPECT_EQ(hex(static_cast<const uint8_t*>(k->object), r.public_length), hex(pub));
        }
    }
}

// The key layer signs with the public key its handle keeps: RFC 8032's
// Ed25519 and Ed448 signatures (section 7.1 TEST 1 and 3, section 7.4's
// 1-octet case), byte for byte, from handles loaded with and without the
// public key in the file.
TEST(RawKeys, SignaturesAreRfc8032s)
{
    const struct {
        const char* what;
        pkey_type type;
        bytes oid;
        int32_t hash;
        std::string seed, pub, msg, sig;
    } rows[] = {
        {"Ed25519 TEST 1", PKEY_ED25519, {0x2B, 0x65, 0x70}, HASH_SHA512,
         "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"Ed25519 TEST 3", PKEY_ED25519, {0x2B, 0x65, 0x70}, HASH_SHA512,
         "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
         "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
        {"Ed448 1 octet", PKEY_ED448, {0x2B, 0x65, 0x71}, -1,
         "c4eab05d357007c632f3dbb48489924d552b08fe0c353a0d4a1f00acda2c463afbea67c5e8d2877c5e3bc397a659949ef8021e954e0a12274e",
         "43ba28f430cdff456ae531545f7ecd0ac834a55d9358c0372bfa0c6c6798c0866aea01eb00742802b8438ea4cb82169c235160627b4c3a9480",
         "03",
         "26b8f91727bd62897af15e41eb43c377efb9c610d48f2335cb0bd0087810f4352541b143c4b981b7e18f62de8ccdf633fc1bf037ab7cd779805e0dbcc0aae1cbcee1afb2e027df36bc04dcecbf154336c19f0af7e0a6472905e799f1953d2a0ff3348ab21aa4adafd1d234441cf807c03a00"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const bytes seed = unhex(r.seed), pub = unhex(r.pub), msg = unhex(r.msg);
        // Version 0 has no public part, so the loader must derive the key; the second encoding in
        // the loop below carries it. Both must end in the same handle and the same signature.
        const bytes v1 = der_sequence({der_integer({0}), der_sequence({tlv(0x06, r.oid)}),
                                       tlv(0x04, tlv(0x04, seed))});
        for (const bytes& der : {v1, one_asymmetric_key(r.oid, seed, pub)}) {
            private_key k(pkey_private_from_memory(der.data(), uint32_t(der.size()), false));
            ASSERT_TRUE(k) << "errno " << errno;
            // The public key goes into the hash that yields S, so a wrong stored key would give a
            // wrong signature. Checking it first tells that failure apart from an error in the
            // signing itself.
            EXPECT_EQ(hex(static_cast<const uint8_t*>(k->object), pub.size()), r.pub);
            buffer sig(pkey_sign(k.get(), r.hash, msg.data(), uint32_t(msg.size()), 0));
            EXPECT_EQ(hex(bytes_of(sig.get())), r.sig);
        }
    }
}

}  // namespace

namespace {

using tarn_test::hex;
using tarn_test::unhex;

// The word "refused" can never equal a hex string, so a null result fails the comparison with a
// message that says why.
std::string secret_hex(const byte_buffer* b) { return b ? hex(b->data, b->length) : "refused"; }

// X25519 and X448 key files from openssl load in PEM and DER, and agree
// with openssl's shared secret in both directions.
TEST(AgreementKeys, OpenSslFilesLoadAndAgreeBothWays)
{
    PKEY_NEED_OPENSSL();
    const struct {
        const char* alg;
        pkey_type type;
        uint32_t bits, length;
        byte_buffer* (*public_bytes)(const pkey*) noexcept;
    } rows[] = {{"x25519", PKEY_X25519, 256, 32, pkey_x25519_public_bytes},
                {"x448", PKEY_X448, 448, 56, pkey_x448_public_bytes}};
    for (const auto& r : rows) {
        std::string a = openssl_raw_key(r.alg, "a"), b = openssl_raw_key(r.alg, "b");
        std::string want = evp_oracle::derive(evp_oracle::read_key(a + ".pem").get(),
                                              evp_oracle::read_key(b + ".pub.pem", true).get());
        ASSERT_EQ(want.size(), r.length) << r.alg;
        // The oracle is checked against itself first: the other private key with the other public
        // key must give the same secret before it is used as the expected value.
        EXPECT_EQ(evp_oracle::derive(evp_oracle::read_key(b + ".pem").get(),
                                     evp_oracle::read_key(a + ".pub.pem", true).get()),
                  want);
        for (const char* form : {".pem", ".der"}) {
            // Each pair is the side whose private key is used, then its peer, so both keys take
            // both roles in each file form.
            const std::string* sides[2][2] = {{&a, &b}, {&b, &a}};
            for (auto& side : sides) {
                private_key own(pkey_private_from_file((*side[0] + form).c_str(), true));
                public_key peer(pkey_public_from_file((*side[1] + ".pub" + form).c_str(), true));
                ASSERT_TRUE(own && peer) << r.alg << form << " errno " << errno;
                EXPECT_EQ(pkey_type_of(own.get()), r.type);
                EXPECT_EQ(pkey_bits(own.get()), r.bits);
                // Agreement keys may only derive; the exact comparison would show a sign or verify
                // bit.
                EXPECT_EQ(pkey_usage(own.get()), uint32_t(PKEY_USAGE_DERIVE));
                secret s(pkey_raw_derive(own.get(), peer.get()));
                EXPECT_EQ(secret_hex(s.get()), hex(want.data(), want.size())) << r.alg << form;
                // Public parts: the file's, and the one computed on loading.
                for (int i = 0; i < 2; i++) {
                    // With i = 0 this is the peer, whose public key was read from its file and
                    // belongs to side[1]. With i = 1 it is the own key, whose public key was
                    // computed on loading and belongs to side[0].
                    buffer pub(r.public_bytes(i ? own.get() : peer.get()));
                    std::string der = read_file(*side[i ? 0 : 1] + ".pub.der");
                    EXPECT_EQ(secret_hex(pub.get()), hex(der.data() + der.size() - r.length, r.length))
                        << r.alg;
                }
            }
        }
    }
}

// Clamping makes the private scalar a multiple of 8, which takes a point of small order to the
// neutral element. The secret would be all zeros whatever the private key is, so the derivation
// must fail rather than return it.
TEST(X25519Keys, SmallOrderPeersAreRefused)
{
    uint8_t priv[32];
    for (int i = 0; i < 32; i++)
        priv[i] = uint8_t(3 * i + 11);
    private_key own(pkey_raw_create(PKEY_X25519, priv, nullptr, nullptr));
    ASSERT_TRUE(own);
    for (const char* p : {
             "0000000000000000000000000000000000000000000000000000000000000000",
             "0100000000000000000000000000000000000000000000000000000000000000",
             "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
             "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
             "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
             "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
             "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
         }) {
        bytes u = unhex(p);
        // This constructor has no check flag and accepts these values, so the refusal has to come
        // from pkey_raw_derive.
        public_key peer(pkey_x25519_public_from_bytes(u.data()));
        ASSERT_TRUE(peer);
        errno = 0;
        EXPECT_EQ(pkey_raw_derive(own.get(), peer.get()), nullptr) << p;
        EXPECT_EQ(errno, EINVAL) << p;
    }
}

TEST(X25519Keys, WhatTheKeysCannotDo)
{
    uint8_t priv[32] = {9}, seed[32] = {5};
    private_key x(pkey_raw_create(PKEY_X25519, priv, nullptr, nullptr));
    private_key ed(pkey_raw_create(PKEY_ED25519, seed, nullptr, nullptr));
    ASSERT_TRUE(x && ed);
    uint8_t sig[64] = {};
    errno = 0;
    // HASH_SHA512 and the 64-byte signature below would fit an Ed25519 key, so what is refused
    // here is the key type and not the other arguments.
    EXPECT_EQ(pkey_sign(x.get(), HASH_SHA512, raw_message, raw_message_length, 0), nullptr);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_FALSE(pkey_verify(x.get(), HASH_SHA512, raw_message, raw_message_length, sig, 64, 0));
    EXPECT_EQ(errno, EINVAL);
    // Agreement needs two keys of one agreement type.
    for (auto pair : {std::pair{x.get(), ed.get()}, std::pair{ed.get(), x.get()},
                      std::pair{ed.get(), ed.get()}}) {
        // The pair of two Ed25519 keys shows that equal types are not enough, and the mixed pairs
        // are tried in both orders so that neither argument goes unchecked.
        errno = 0;
        EXPECT_EQ(pkey_raw_derive(pair.first, pair.second), nullptr);
        EXPECT_EQ(errno, EINVAL);
    }
    errno = 0;
    // Both public keys are 32 octets long, so the length could not reveal a mix-up; the export has
    // to look at the type of the handle.
    EXPECT_EQ(pkey_x25519_public_bytes(ed.get()), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

// The X448 form of the small-order test. Here clamping makes the scalar a multiple of 4, which is
// enough to take these points to the neutral element and the secret to zero.
TEST(AgreementKeys, X448SmallOrderPeersAreRefused)
{
    uint8_t priv[56];
    for (int i = 0; i < 56; i++)
        priv[i] = uint8_t(5 * i + 1);
    private_key own(pkey_raw_create(PKEY_X448, priv, nullptr, nullptr));
    ASSERT_TRUE(own);
    // The prime is 2^448 - 2^224 - 1. In little-endian octets that is ff throughout except fe at
    // octet 28, where bit 224 lies (28 x 8 = 224); subtracting one more turns octet 0 into fe as
    // well.
    bytes zero(56, 0), one(56, 0), p_minus_1(56, 0xff);
    one[0] = 1;
    p_minus_1[0] = 0xfe;
    p_minus_1[28] = 0xfe;
    for (const bytes& u : {zero, one, p_minus_1}) {
        public_key peer(pkey_x448_public_from_bytes(u.data()));
        ASSERT_TRUE(peer);
        errno = 0;
        EXPECT_EQ(pkey_raw_derive(own.get(), peer.get()), nullptr) << hex(u);
        EXPECT_EQ(errno, EINVAL);
    }
    uint8_t x25519_priv[32] = {1};
    private_key other(pkey_raw_create(PKEY_X25519, x25519_priv, nullptr, nullptr));
    errno = 0;
    // Both are agreement keys, but of different curves with 56 and 32 octets, so the types must be
    // compared before the peer's key is used.
    EXPECT_EQ(pkey_raw_derive(own.get(), other.get()), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

}  // namespace
