// Key encoders: our PKCS #8, SubjectPublicKeyInfo and traditional output,
// DER and PEM, read back by openssl for every key type the library holds;
// RSA-PSS parameters kept; the refusals and structure choices as one table.
#include "tests/pkey/pkey_util.h"

#include "crypto/asn1/asn1.h"

#include <cerrno>
#include <cstring>

using namespace pkey_test;

namespace {

// A shared key read without the key checks: these tests are about writing.
private_key load_unchecked(const char* name)
{
    return load_shared_key(shared_key_named(name), false);
}

std::string text_of(const char* t, uint32_t length)
{
    return t ? std::string(t, length) : std::string();
}

// The body of our PEM text: CR LF line ends, decoded through the PEM reader.
std::string pem_body(const std::string& text)
{
    for (size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1))
        EXPECT_EQ(text[i - 1], '\r') << "a line of our PEM does not end in CR LF";
    buffer b(pem_decode(text.data(), text.size()));
    return str(b.get());
}

// OpenSSL 3.0 reads no OneAsymmetricKey with a public key (its PKCS #8
// record has no [1]): our raw-key output without it and as version 0, after
// checking that the public key it carried is the key's.
std::string without_public(const byte_buffer* der)
{
    pkcs8_record rec;
    EXPECT_TRUE(pkcs8_decode(&rec, der->data, der->length));
    EXPECT_EQ(rec.version, 1u);
    if (rec.algorithm != OID_ID_DSA && rec.algorithm != OID_DH_KEY_AGREEMENT &&
        rec.algorithm != OID_DHPUBLICNUMBER) {
        EXPECT_NE(rec.key.raw.public_key.tag, 0);
    }
    rec.version = 0;
    secret v0(pkcs8_to_der(&rec));
    return str(v0.get());
}

// What openssl makes of a key file: its own DER output of it.
std::string canonical(const std::string& path, const std::string& options)
{
    int st = 0;
    std::string out = openssl("pkey " + options + " -in '" + path + "' -outform DER", &st);
    EXPECT_EQ(st, 0) << "openssl pkey refused " << path << " " << options;
    return out;
}

TEST(KeyEncoders, OpensslReadsEveryFormOfEveryType)
{
    PKEY_NEED_OPENSSL();
    for (const shared_key& c : shared_keys) {
        SCOPED_TRACE(c.name);
        std::string orig = shared_key_path(c);
        ASSERT_FALSE(orig.empty()) << "openssl genpkey for " << c.name;
        errno = 0;
        private_key k(pkey_private_from_file(orig.c_str(), true));
        ASSERT_TRUE(k) << errno;
        ASSERT_EQ(pkey_type_of(k.get()), c.type);
        const std::string base = temp_dir() + "/" + c.name + ".ours";
        const std::string want_private = canonical(orig, "");
        const std::string want_public = canonical(orig, "-pubout");

        // PKCS #8, DER and PEM.
        secret der(pkey_private_to_der(k.get()));
        ASSERT_TRUE(der) << errno;
        // These carry the public key in a OneAsymmetricKey.
        const bool raw = c.type == PKEY_ED25519 || c.type == PKEY_ED448 ||
                         c.type == PKEY_X25519 || c.type == PKEY_X448 || c.type == PKEY_DSA ||
                         c.type == PKEY_DH;
        write_file(std::string(c.name) + ".ours.p8.der", raw ? without_public(der.get())
                                                             : str(der.get()));
        EXPECT_EQ(canonical(base + ".p8.der", "-inform DER"), want_private);
        uint32_t length = 0;
        char* pem = pkey_private_to_pem(k.get(), &length);
        ASSERT_NE(pem, nullptr) << errno;
        std::string pem_text = text_of(pem, length);
        mem_wipe(pem, length);
        free(pem);
        EXPECT_EQ(pem_text.rfind("-----BEGIN PRIVATE KEY-----\r\n", 0), 0u);
        EXPECT_EQ(pem_body(pem_text), str(der.get()));
        if (!raw) {
            write_file(std::string(c.name) + ".ours.p8.pem", pem_text);
            EXPECT_EQ(canonical(base + ".p8.pem", ""), want_private);
        }
        if (c.type == PKEY_RSA || c.type == PKEY_EC) {
            // openssl writes these PKCS #8 structures exactly as we do (for
            // RSA-PSS it adds NULL parameters to the hash identifiers).
            std::string theirs = openssl("pkcs8 -topk8 -nocrypt -in '" + orig + "' -outform DER");
            EXPECT_EQ(str(der.get()), theirs) << "PKCS #8 differs from openssl's";
        }

        // SubjectPublicKeyInfo, from the private handle and from a public one.
        buffer spki(pkey_public_to_der(k.get()));
        ASSERT_TRUE(spki) << errno;
        if (c.type != PKEY_RSA_PSS) {
            EXPECT_EQ(str(spki.get()), want_public) << "SubjectPublicKeyInfo differs from openssl's";
        }
        public_key pub(pkey_public_from_memory(spki->data, spki->length, true));
        ASSERT_TRUE(pub) << errno;
        buffer spki2(pkey_public_to_der(pub.get()));
        EXPECT_EQ(str(spki2.get()), str(spki.get()));
        char* ptext = pkey_public_to_pem(pub.get(), &length);
        ASSERT_NE(ptext, nullptr) << errno;
        std::string public_pem = text_of(ptext, length);
        free(ptext);
        EXPECT_EQ(public_pem.rfind("-----BEGIN PUBLIC KEY-----\r\n", 0), 0u);
        EXPECT_EQ(pem_body(public_pem), str(spki.get()));
        write_file(std::string(c.name) + ".ours.pub.pem", public_pem);
        EXPECT_EQ(canonical(base + ".pub.pem", "-pubin"), want_public);

        // Traditional forms: RSA, DSA and EC only.
        secret trad(pkey_private_to_der_traditional(k.get()));
        char* ttext = pkey_private_to_pem_traditional(k.get(), &length);
        if (c.type != PKEY_RSA && c.type != PKEY_DSA && c.type != PKEY_EC) {
            EXPECT_FALSE(trad);
            EXPECT_EQ(ttext, nullptr);
            EXPECT_EQ(errno, EINVAL);
            continue;
        }
        ASSERT_TRUE(trad) << errno;
        ASSERT_NE(ttext, nullptr) << errno;
        std::string trad_pem = text_of(ttext, length);
        mem_wipe(ttext, length);
        free(ttext);
        const char* label = c.type == PKEY_RSA   ? "-----BEGIN RSA PRIVATE KEY-----\r\n"
                            : c.type == PKEY_DSA ? "-----BEGIN DSA PRIVATE KEY-----\r\n"
                                                 : "-----BEGIN EC PRIVATE KEY-----\r\n";
        EXPECT_EQ(trad_pem.rfind(label, 0), 0u);
        EXPECT_EQ(pem_body(trad_pem), str(trad.get()));
        EXPECT_EQ(str(trad.get()), canonical(orig, "-traditional"));
        write_file(std::string(c.name) + ".ours.trad.pem", trad_pem);
        EXPECT_EQ(canonical(base + ".trad.pem", ""), want_private);
    }
}

TEST(KeyEncoders, PssParametersSurviveOpenssl)
{
    PKEY_NEED_OPENSSL();
    std::string orig = shared_key_path(shared_key_named("pss-sha256"));
    private_key k(pkey_private_from_file(orig.c_str(), true));
    ASSERT_TRUE(k) << errno;
    uint32_t length = 0;
    char* pem = pkey_private_to_pem(k.get(), &length);
    ASSERT_NE(pem, nullptr);
    std::string path = write_file("pss-kept.pem", std::string(pem, length));
    mem_wipe(pem, length);
    free(pem);
    int st = 0;
    std::string text = openssl("pkey -in '" + path + "' -noout -text", &st);
    ASSERT_EQ(st, 0);
    for (const char* want : {"Hash Algorithm: SHA2-256", "Mask Algorithm: MGF1 with SHA2-256",
                             "Minimum Salt Length: 32"})
        EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;
}

TEST(KeyEncoders, EdgeCases)
{
    PKEY_NEED_OPENSSL();
    private_key rsa3 = load_unchecked("rsa3primes");
    private_key pss = load_unchecked("pss-sha256");
    private_key ed = load_unchecked("ed25519");
    private_key dsa = load_unchecked("dsa1024");
    private_key ffdhe = load_unchecked("dh-ffdhe2048");
    private_key dhx = load_unchecked("dhx-rfc5114");
    ASSERT_TRUE(rsa3 && pss && ed && dsa && ffdhe && dhx);
    pkey_full none = forged(PKEY_NONE),
              big = forged(77);

    const struct {
        const char* what;
        const pkey* key;
        int form;  // 0 traditional, 1 PKCS #8, 2 SubjectPublicKeyInfo
        int err;   // 0: written
        std::function<void(const bytes&)> look;
    } rows[] = {
        {"RSA-PSS has no traditional form", pss.get(), 0, EINVAL, nullptr},
        {"RSA-PSS PKCS #8 under id-RSASSA-PSS", pss.get(), 1, 0,
         [](const bytes& der) {
             pkcs8_record rec;
             ASSERT_TRUE(pkcs8_decode(&rec, der.data(), der.size()));
             EXPECT_EQ(rec.algorithm, OID_ID_RSASSA_PSS);
             EXPECT_EQ(rec.version, 0u);
             EXPECT_EQ(rec.pss.hash, OID_ID_SHA256);
             EXPECT_EQ(rec.pss.salt_length, 32);
         }},
        {"three primes: RSAPrivateKey version 1", rsa3.get(), 0, 0,
         [](const bytes& der) {
             asn1_rsa_private_key rec;
             ASSERT_TRUE(asn1_rsa_private_key_decode(&rec, der.data(), der.size()));
             EXPECT_EQ(rec.version, 1u);
             EXPECT_EQ(rec.other_count, 1);
         }},
        {"Ed25519 PKCS #8 is OneAsymmetricKey with the public key", ed.get(), 1, 0,
         [&](const bytes& der) {
             pkcs8_record rec;
             ASSERT_TRUE(pkcs8_decode(&rec, der.data(), der.size()));
             EXPECT_EQ(rec.version, 1u);
             EXPECT_EQ(rec.algorithm, OID_ID_ED25519);
             ASSERT_EQ(rec.key.raw.public_key.length, 32u);
             EXPECT_EQ(0, memcmp(rec.key.raw.public_key.data, ed->object, 32));
         }},
        {"Ed25519 has no traditional form", ed.get(), 0, EINVAL, nullptr},
        {"DSA PKCS #8 is id-dsa with y as the public key", dsa.get(), 1, 0,
         [](const bytes& der) {
             pkcs8_record rec;
             ASSERT_TRUE(pkcs8_decode(&rec, der.data(), der.size()));
             EXPECT_EQ(rec.algorithm, OID_ID_DSA);
             EXPECT_EQ(rec.version, 1u);
         }},
        {"DH has no traditional form", ffdhe.get(), 0, EINVAL, nullptr},
        {"DH without q is dhKeyAgreement", ffdhe.get(), 2, 0,
         [](const bytes& der) {
             spki_record rec;
             ASSERT_TRUE(x509_spki_decode(&rec, der.data(), der.size()));
             EXPECT_EQ(rec.algorithm, OID_DH_KEY_AGREEMENT);
             EXPECT_EQ(rec.key.dh.params.q.length, 0u);
         }},
        {"DH with q is dhpublicnumber", dhx.get(), 1, 0,
         [](const bytes& der) {
             pkcs8_record rec;
             ASSERT_TRUE(pkcs8_decode(&rec, der.data(), der.size()));
             EXPECT_EQ(rec.algorithm, OID_DHPUBLICNUMBER);
             EXPECT_NE(rec.key.dh.params.q.length, 0u);
         }},
        {"type 0 traditional", &none.head, 0, EINVAL, nullptr},
        {"type 0 PKCS #8", &none.head, 1, EINVAL, nullptr},
        {"type 0 public", &none.head, 2, EINVAL, nullptr},
        {"unknown type PKCS #8", &big.head, 1, EINVAL, nullptr},
        {"unknown type public", &big.head, 2, EINVAL, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        errno = 0;
        byte_buffer* out = r.form == 0   ? pkey_private_to_der_traditional(r.key)
                           : r.form == 1 ? pkey_private_to_der(r.key)
                                         : pkey_public_to_der(r.key);
        uint32_t length = 0;
        char* pem = r.form == 0   ? pkey_private_to_pem_traditional(r.key, &length)
                    : r.form == 1 ? pkey_private_to_pem(r.key, &length)
                                  : pkey_public_to_pem(r.key, &length);
        if (r.err) {
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(pem, nullptr);
            EXPECT_EQ(errno, r.err);
            continue;
        }
        ASSERT_NE(out, nullptr) << errno;
        ASSERT_NE(pem, nullptr) << errno;
        r.look(bytes(out->data, out->data + out->length));
        buf_free(out);
        mem_wipe(pem, length);
        free(pem);
    }
}

// A DH key read unchecked with g = 0 has y = 0: both are written as the
// INTEGER 0 (02 01 00), and what is written reads back as the same key.
TEST(KeyEncoders, ZeroValuesWriteAsIntegerZero)
{
    PKEY_NEED_OPENSSL();
    private_key ffdhe = load_unchecked("dh-ffdhe2048");
    ASSERT_TRUE(ffdhe);
    byte_buffer* der = pkey_private_to_der(ffdhe.get());
    ASSERT_NE(der, nullptr);
    pkcs8_record rec;
    ASSERT_TRUE(pkcs8_decode(&rec, der->data, der->length));
    const uint8_t zero = 0;
    rec.version = 0;
    rec.key.dh.params.g = {&zero, 1, DER_INTEGER};
    byte_buffer* forged_der = pkcs8_to_der(&rec);
    buf_free(der);
    ASSERT_NE(forged_der, nullptr);
    private_key key(pkey_private_decode_der(forged_der->data, forged_der->length, false, nullptr,
                                            nullptr));
    buf_free(forged_der);
    ASSERT_TRUE(key) << errno;

    byte_buffer* written = pkey_private_to_der(key.get());
    ASSERT_NE(written, nullptr);
    pkcs8_record back;
    ASSERT_TRUE(pkcs8_decode(&back, written->data, written->length));
    EXPECT_EQ(tarn_test::hex(back.key.dh.params.g.data, back.key.dh.params.g.length), "00");
    EXPECT_EQ(tarn_test::hex(back.key.dh.y.data, back.key.dh.y.length), "00");
    private_key again(
        pkey_private_decode_der(written->data, written->length, false, nullptr, nullptr));
    buf_free(written);
    ASSERT_TRUE(again) << errno;
    EXPECT_TRUE(pkey_public_equal(again.get(), key.get()));
}

TEST(KeyEncoders, PemLengthPointerMayBeNull)
{
    PKEY_NEED_OPENSSL();
    private_key k = load_unchecked("ec-p256");
    ASSERT_TRUE(k) << errno;
    char* t = pkey_public_to_pem(k.get(), nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::string(t).rfind("-----END PUBLIC KEY-----"), strlen(t) - 24);
    free(t);
}

}  // namespace
