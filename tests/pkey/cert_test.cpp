// Certificates and requests signed by keys: OpenSSL verifies what we make,
// the algorithm table and the issuing rules hold, and public keys load out
// of certificates and requests.
#include "tests/pkey/pkey_util.h"

#include "crypto/asn1/x509.h"

#include <cerrno>
#include <functional>
#include <vector>

using namespace pkey_test;

namespace {

// Four bytes with no terminating NUL, so name_list passes the length 4 by hand.
const uint8_t org[] = {'T', 'a', 'r', 'n'};

// A two-attribute name in the array-plus-count form the certificate calls take. The common name
// attribute points into cn's own buffer, so the object has to stay in place, with cn unchanged,
// for as long as data() is in use; a copy's attributes would still point at the first object's
// string.
struct name_list {
    std::string cn;
    std::vector<x500_name_attribute> attrs;
    // cn is declared before attrs and so is built first; the constructor body can then take the
    // address of its characters.
    explicit name_list(const std::string& common_name) : cn(common_name)
    {
        // Organization goes in before common name. The RFC 2253 text that OpenSSL prints reverses
        // the order, which is why the self-signed test expects CN first and O last.
        attrs.push_back({X500_ORGANIZATION, org, 4, 0x0C, nullptr, 0});
        attrs.push_back({X500_COMMON_NAME, reinterpret_cast<const uint8_t*>(cn.data()), uint32_t(cn.size()), 0x0C,
                         nullptr, 0});
    }
    const x500_name_attribute* data() const { return attrs.data(); }
    // Gives 2 here. IssuingRules passes its own counts with the same data(), where 0 stands for an
    // empty name.
    uint16_t size() const { return uint16_t(attrs.size()); }
};

// One kind of signing key: the arguments OpenSSL generates it with, the hash to sign with, and the
// signature algorithm the finished certificate must then name.
struct key_row {
    const char* name;
    const char* genpkey;
    int32_t hash;
    oid_id algorithm;
};

// The tests pick rows by index as well as looping over them: 0 is RSA, 1 P-256, 2 Ed25519 and 3
// the RSA-PSS key restricted to SHA-256. Add new rows at the end, or those indexes will select
// another key type.
const key_row key_rows[] = {
    {"rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", HASH_SHA256, OID_SHA256_WITH_RSA_ENCRYPTION},
    {"p256", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256", HASH_SHA256, OID_ECDSA_WITH_SHA256},
    {"ed25519", "-algorithm ed25519", HASH_SHA512, OID_ID_ED25519},
    {"pss", "-algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048 -pkeyopt rsa_pss_keygen_md:sha256 "
            "-pkeyopt rsa_pss_keygen_mgf1_md:sha256 -pkeyopt rsa_pss_keygen_saltlen:32",
     HASH_SHA256, OID_ID_RSASSA_PSS},
};

// Generates the row's key with OpenSSL and reads it back through the key layer. The suffix goes
// into the name given to openssl_genpkey, so a test can ask for a second key of the same type
// under another name.
private_key load_key(const key_row& row, const char* suffix = "")
{
    std::string path = openssl_genpkey(std::string("cert-") + row.name + suffix, row.genpkey);
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    // Callers assert on the returned key themselves.
    EXPECT_FALSE(path.empty()) << row.genpkey;
    return private_key(pkey_private_from_file(path.c_str(), true));
}

// The text of a PEM result (its length is not needed: it ends in a NUL).
std::string pem_text(char* text, const uint32_t&)
{
    // Takes over the buffer: the text is copied, then freed. A null result becomes an empty
    // string, which callers test for as failure.
    std::string s = text ? std::string(text) : std::string();
    free(text);
    return s;
}

// Takes over the buffer like pem_text and turns null into an empty vector, so an empty result
// means that the call failed. free accepts the null pointer too.
bytes der_of(byte_buffer* b)
{
    bytes out = b ? bytes(b->data, b->data + b->length) : bytes();
    free(b);
    return out;
}

// The certificate's own signature checked with the key layer.
void expect_signed_by(const bytes& der, const pkey* signer)
{
    // An ASSERT that fails in here ends this helper only; the calling test is marked failed but
    // carries on.
    x509_certificate c;
    ASSERT_TRUE(x509_cert_decode(&c, der.data(), der.size()));
    // The key type, hash and signature form come from the certificate's own algorithm and
    // parameters, not from what the caller asked for, so a certificate labelled with the wrong
    // algorithm does not verify.
    sigalg_info info;
    ASSERT_TRUE(pkey_sigalg_lookup(&info, c.signature_algorithm, &c.signature_params));
    public_key pub(pkey_public_from_private(signer));
    ASSERT_TRUE(pub);
    // The signature is a BIT STRING whose first octet counts the unused bits. It is skipped here:
    // a plain P-256 signature of 65 octets leaves the 64 octets of r || s.
    EXPECT_TRUE(pkey_verify_sigalg(pub.get(), &info, c.tbs, c.tbs_length, c.signature.data + 1,
                                   c.signature.length - 1));
}

// Decodes in two steps: the certificate first, which gives the number of extensions, then the
// extensions into a vector of that size. c is filled for the caller as well, who reads the serial
// or the algorithm from it.
std::vector<x509_extension> extensions_of(const bytes& der, x509_certificate* c)
{
    EXPECT_TRUE(x509_cert_decode(c, der.data(), der.size()));
    std::vector<x509_extension> exts(c->extension_count);
    EXPECT_TRUE(x509_cert_extensions(exts.data(), c));
    return exts;
}

}  // namespace

// Checks self-signing twice for each key type: the PEM result through OpenSSL, then a separately
// signed DER result through this library's own decoder and verifier.
TEST(KeyCertificates, SelfSignedVerifyWithOpenSsl)
{
    PKEY_NEED_OPENSSL();
    for (const key_row& row : key_rows) {
        SCOPED_TRACE(row.name);
        private_key key = load_key(row);
        ASSERT_TRUE(key);
        name_list subject(std::string("Tarn ") + row.name);
        uint32_t length = 0;
        char* text = pkey_cert_self_sign_pem(key.get(), subject.data(), subject.size(), 3600, row.hash, &length);
        std::string pem = pem_text(text, length);
        ASSERT_FALSE(pem.empty());
        // The reported length leaves out the final NUL, as pem was built by reading up to it.
        EXPECT_EQ(length, pem.size());
        std::string path = write_file(std::string("self-") + row.name + ".pem", pem);
        int st = 0;
        // The one file serves as both trust anchor and certificate under test, as a self-signed
        // certificate is its own issuer. Error output is merged in so that a failure message shows
        // it.
        std::string out = run_command("openssl verify -CAfile '" + path + "' '" + path + "' 2>&1", &st);
        EXPECT_EQ(st, 0) << out;
        EXPECT_NE(out.find(": OK"), std::string::npos) << out;
        std::string subj = openssl("x509 -in '" + path + "' -noout -subject -nameopt RFC2253");
        EXPECT_EQ(subj, "subject=CN=Tarn " + std::string(row.name) + ",O=Tarn\n");

        bytes der = der_of(pkey_cert_self_sign_der(key.get(), subject.data(), subject.size(), 3600, row.hash));
        expect_signed_by(der, key.get());
        x509_certificate c;
        // The decoded extensions are compared by position below, so their order in the certificate
        // is part of what is tested.
        std::vector<x509_extension> exts = extensions_of(der, &c);
        EXPECT_EQ(c.signature_algorithm, row.algorithm);
        // ASSERT, because the lines below index all three entries.
        ASSERT_EQ(exts.size(), 3u);
        EXPECT_EQ(exts[0].ext_id, oid_id(OID_BASIC_CONSTRAINTS));
        EXPECT_EQ(exts[0].critical, 1);
        EXPECT_EQ(exts[0].basic_constraints.ca, 1);
        EXPECT_EQ(exts[0].basic_constraints.path_len, 255);
        EXPECT_EQ(exts[1].ext_id, oid_id(OID_SUBJECT_KEY_IDENTIFIER));
        EXPECT_EQ(exts[2].ext_id, oid_id(OID_AUTHORITY_KEY_IDENTIFIER));
        // Must hold before the next check, which reads 20 octets from each identifier. The two are
        // equal because subject and issuer have the same key.
        ASSERT_EQ(exts[1].key_id.length, 20u);
        EXPECT_EQ(bytes(exts[1].key_id.data, exts[1].key_id.data + 20),
                  bytes(exts[2].authority_key_id.key_id, exts[2].authority_key_id.key_id + 20));
        EXPECT_EQ(c.serial.length, 9u);
    }
}

// One P-256 leaf is issued under a CA of each key type, so the signature algorithm has to follow
// the issuer's key and not the subject's.
TEST(KeyCertificates, IssuedVerifyWithOpenSsl)
{
    PKEY_NEED_OPENSSL();
    // The suffix asks for a key apart from the one the P-256 row loads as its CA.
    private_key leaf = load_key(key_rows[1], "-leaf");
    ASSERT_TRUE(leaf);
    const uint8_t dns[] = {'w', 'w', 'w', '.', 'e', 'x', 'a', 'm', 'p', 'l', 'e', '.', 'c', 'o', 'm'};
    const x509_general_name alt{X509_GN_DNS_NAME, dns, sizeof dns, 0, 0, 0};
    const uint32_t purposes[] = {OID_SERVER_AUTH, OID_CLIENT_AUTH};
    for (const key_row& row : key_rows) {
        SCOPED_TRACE(row.name);
        private_key ca = load_key(row);
        ASSERT_TRUE(ca);
        name_list ca_name(std::string("Tarn CA ") + row.name);
        name_list leaf_name("www.example.com");
        uint32_t length = 0;
        // The call that writes length and the use of length are arguments of the same pem_text
        // call, in no fixed order. pem_text takes it by reference, so nothing reads it before it
        // is written.
        std::string ca_path = write_file(std::string("ca-") + row.name + ".pem",
                                         pem_text(pkey_cert_self_sign_pem(ca.get(), ca_name.data(), ca_name.size(),
                                                                          3600, row.hash, &length),
                                                  length));
        // The first two arguments are the caller's words of the serial number; the check at the
        // end of the loop shows where they land.
        std::string leaf_pem = pem_text(
            pkey_cert_issue_pem(0x01020304, 0x05060708, ca.get(), ca_name.data(), ca_name.size(), 0, 3600,
                                leaf.get(), leaf_name.data(), leaf_name.size(), &alt, 1, purposes, 2, nullptr, 0,
                                X509_KU_DIGITAL_SIGNATURE | X509_KU_KEY_ENCIPHERMENT, row.hash, &length),
            length);
        ASSERT_FALSE(leaf_pem.empty()) << errno;
        std::string leaf_path = write_file(std::string("leaf-") + row.name + ".pem", leaf_pem);
        int st = 0;
        std::string out = run_command("openssl verify -CAfile '" + ca_path + "' '" + leaf_path + "' 2>&1", &st);
        EXPECT_EQ(st, 0) << out;
        std::string text = openssl("x509 -in '" + leaf_path +
                                   "' -noout -ext subjectAltName,keyUsage,extendedKeyUsage -serial");
        EXPECT_NE(text.find("DNS:www.example.com"), std::string::npos) << text;
        EXPECT_NE(text.find("Digital Signature, Key Encipherment"), std::string::npos) << text;
        EXPECT_NE(text.find("TLS Web Server Authentication, TLS Web Client Authentication"), std::string::npos);
        // The second word comes first, with its top two bits replaced by 01: 0x05060708 becomes
        // 0x45060708. The first word, 01020304, follows. The comparison stops after these 16 hex
        // digits because the rest of the serial is random.
        EXPECT_EQ(text.substr(text.find("serial=") + 7, 16), "4506070801020304");
    }
}

// Covers requests in both directions: OpenSSL checks the request's own signature and alternative
// names, then the key layer reads the public key back out of it.
TEST(KeyCertificates, RequestsVerifyWithOpenSsl)
{
    PKEY_NEED_OPENSSL();
    const uint8_t dns[] = {'r', 'e', 'q', '.', 'e', 'x'};
    const uint8_t ip[] = {192, 168, 0, 1};
    const x509_general_name alt[] = {{X509_GN_DNS_NAME, dns, sizeof dns, 0, 0, 0},
                                     {X509_GN_IP_ADDRESS, ip, 4, 0, 0, 0}};
    for (const key_row& row : key_rows) {
        SCOPED_TRACE(row.name);
        private_key key = load_key(row);
        ASSERT_TRUE(key);
        name_list subject("Requester");
        uint32_t length = 0;
        std::string pem = pem_text(pkey_csr_to_pem(key.get(), subject.data(), subject.size(), alt, 2, row.hash,
                                                   &length),
                                   length);
        ASSERT_FALSE(pem.empty());
        std::string path = write_file(std::string("req-") + row.name + ".pem", pem);
        int st = 0;
        // With -verify, OpenSSL checks the request against the public key inside it, so no other
        // file is needed.
        std::string out = run_command("openssl req -in '" + path + "' -verify -noout -text 2>&1", &st);
        EXPECT_EQ(st, 0) << out;
        EXPECT_NE(out.find("verify OK"), std::string::npos) << out;
        EXPECT_NE(out.find("DNS:req.ex, IP Address:192.168.0.1"), std::string::npos) << out;

        // Its public key loads through the key layer, from PEM and DER.
        public_key from_req(pkey_public_from_file(path.c_str(), true));
        ASSERT_TRUE(from_req);
        public_key own(pkey_public_from_private(key.get()));
        EXPECT_TRUE(pkey_public_equal(from_req.get(), own.get()));
        // The DER request leaves out the alternative names, so the form without them is covered as
        // well.
        bytes der = der_of(pkey_csr_to_der(key.get(), subject.data(), subject.size(), nullptr, 0, row.hash));
        public_key from_der(pkey_public_from_memory(der.data(), uint32_t(der.size()), true));
        ASSERT_TRUE(from_der);
        EXPECT_TRUE(pkey_public_equal(from_der.get(), own.get()));
    }
    // A key that cannot sign has no request.
    std::string x25519 = openssl_genpkey("cert-x25519", "-algorithm x25519");
    // X25519 only does key agreement. The key itself must load, so that the refusal below comes
    // from making the request.
    private_key agreement(pkey_private_from_file(x25519.c_str(), true));
    ASSERT_TRUE(agreement);
    // Cleared first, so that an EINVAL left by an earlier call cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(pkey_csr_to_der(agreement.get(), nullptr, 0, nullptr, 0, HASH_SHA256), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

// The opposite direction: OpenSSL writes the certificates and the request, and the key layer has
// to find the same public key in each.
TEST(KeyCertificates, PublicKeysLoadFromOpenSslCertificates)
{
    PKEY_NEED_OPENSSL();
    for (const key_row& row : key_rows) {
        SCOPED_TRACE(row.name);
        // Not load_key, since the path is needed again for OpenSSL's -key option.
        std::string key_path = openssl_genpkey(std::string("cert-") + row.name, row.genpkey);
        private_key key(pkey_private_from_file(key_path.c_str(), true));
        ASSERT_TRUE(key);
        std::string base = temp_dir() + "/ossl-" + row.name;
        int st = 0;
        openssl("req -new -x509 -key '" + key_path + "' -subj /CN=ossl -days 2 -out '" + base + ".crt'", &st);
        ASSERT_EQ(st, 0);
        // The status of this command and the next is not read; if an output file is missing, the
        // loop below reports it as a key that does not load.
        openssl("x509 -in '" + base + ".crt' -outform DER -out '" + base + ".crt.der'");
        openssl("req -new -key '" + key_path + "' -subj /CN=ossl -outform DER -out '" + base + ".csr.der'");
        public_key own(pkey_public_from_private(key.get()));
        // A PEM certificate, a DER certificate and a DER request all go through the same call,
        // with nothing to tell it which is which.
        for (const char* ext : {".crt", ".crt.der", ".csr.der"}) {
            public_key loaded(pkey_public_from_file((base + ext).c_str(), true));
            ASSERT_TRUE(loaded) << ext << " errno " << errno;
            EXPECT_TRUE(pkey_public_equal(loaded.get(), own.get())) << ext;
        }
    }
}

// Which algorithm a key and hash lead to, and which pairs are refused. Each certificate that is
// made is also verified, so the label has to match the signature under it.
TEST(KeyCertificates, AlgorithmTable)
{
    PKEY_NEED_OPENSSL();
    private_key p256 = load_key(key_rows[1]);
    private_key rsa = load_key(key_rows[0]);
    ASSERT_TRUE(p256 && rsa);
    name_list name("table");
    x509_certificate c;
    // RIPEMD-160 on EC is the plain algorithm, with r || s of 64 octets.
    bytes der = der_of(pkey_cert_self_sign_der(p256.get(), name.data(), name.size(), 60, HASH_RIPEMD160));
    ASSERT_TRUE(x509_cert_decode(&c, der.data(), der.size()));
    EXPECT_EQ(c.signature_algorithm, oid_id(OID_ECDSA_PLAIN_RIPEMD160));
    // One octet for the unused-bit count, then 32 each for r and s: 1 + 2 * 32 = 65. A DER-encoded
    // signature would vary in length.
    EXPECT_EQ(c.signature.length, 65u);
    expect_signed_by(der, p256.get());
    // Issuing with flag bit 0 picks the plain form for SHA-256 as well.
    der = der_of(pkey_cert_issue_der(1, 2, p256.get(), name.data(), name.size(), 0, 60, rsa.get(), name.data(),
                                     name.size(), nullptr, 0, nullptr, 0, nullptr, 0, PKEY_CERT_ECDSA_PLAIN,
                                     HASH_SHA256));
    ASSERT_TRUE(x509_cert_decode(&c, der.data(), der.size()));
    EXPECT_EQ(c.signature_algorithm, oid_id(OID_ECDSA_PLAIN_SHA256));
    EXPECT_EQ(c.signature.length, 65u);
    expect_signed_by(der, p256.get());
    der = der_of(pkey_cert_self_sign_der(p256.get(), name.data(), name.size(), 60, HASH_SHA3_384));
    ASSERT_TRUE(x509_cert_decode(&c, der.data(), der.size()));
    // Without the flag, a hash that has a DER form of ECDSA gets that one; RIPEMD-160 above has
    // none and fell back to plain.
    EXPECT_EQ(c.signature_algorithm, oid_id(OID_ECDSA_WITH_SHA3_384));
    expect_signed_by(der, p256.get());

    // Outside the table: EINVAL.
    std::string unrestricted = openssl_pss_key("cert-pss-free", 1024);
    // A PSS key without a hash restriction, so that the rows below test the hash and not the key's
    // own limits.
    private_key pss(pkey_private_from_file(unrestricted.c_str(), true));
    ASSERT_TRUE(pss);
    // ok says whether a certificate must come out. Tiger fails with RSA but works with RSA-PSS:
    // PKCS #1 v1.5 needs an identifier for each hash, while PSS has one identifier and names the
    // hash in its parameters. MD5 has an identifier with RSA but none with EC.
    const struct {
        const char* what;
        const pkey* key;
        int32_t hash;
        bool ok;
    } rows[] = {
        {"RSA with Tiger", rsa.get(), HASH_TIGER, false},
        {"RSA with MD5", rsa.get(), HASH_MD5, true},
        {"EC with MD5", p256.get(), HASH_MD5, false},
        {"RSA-PSS with Tiger", pss.get(), HASH_TIGER, true},
        {"RSA-PSS with SHA-384", pss.get(), HASH_SHA384, true},
        {"EC with hash -1", p256.get(), -1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        errno = 0;
        der = der_of(pkey_cert_self_sign_der(row.key, name.data(), name.size(), 60, row.hash));
        // An empty vector is der_of's form of a null result, so this compares success with the
        // row's expectation.
        EXPECT_EQ(!der.empty(), row.ok);
        if (!row.ok) {
            EXPECT_EQ(errno, EINVAL);
        }
        else
            expect_signed_by(der, row.key);
    }
    // A restricted RSA-PSS key signs only with its own hash.
    private_key restricted = load_key(key_rows[3]);
    // The key was generated for SHA-256, so SHA-384 must be refused, although the unrestricted key
    // accepted it above.
    ASSERT_TRUE(restricted);
    errno = 0;
    EXPECT_TRUE(der_of(pkey_cert_self_sign_der(restricted.get(), name.data(), name.size(), 60, HASH_SHA384)).empty());
    EXPECT_EQ(errno, EINVAL);
}

TEST(KeyCertificates, SignatureAlgorithmByHashAndBack)
{
    // What a certificate is written with, by hash and pkey_sigalg_column:
    // the first of the OIDs that name one algorithm, and ECDSA with
    // RIPEMD-160, which has no DER form, plain.
    const struct {
        int32_t hash;
        // Indexed by pkey_sigalg_column: RSA, DSA, ECDSA in DER form, plain ECDSA. A zero means
        // that the pair has no algorithm.
        oid_id oids[4];
    } written[] = {
        {HASH_MD5, {OID_MD5_WITH_RSA_ENCRYPTION, 0, 0, 0}},
        {HASH_RIPEMD160, {OID_RSA_SIGNATURE_WITHRIPEMD160, 0, OID_ECDSA_PLAIN_RIPEMD160, OID_ECDSA_PLAIN_RIPEMD160}},
        {HASH_SHA1, {OID_SHA1_WITH_RSA_ENCRYPTION, OID_DSA_WITH_SHA1, OID_ECDSA_WITH_SHA1, OID_ECDSA_PLAIN_SHA1}},
        {HASH_SHA224,
         {OID_SHA224_WITH_RSA_ENCRYPTION, OID_DSA_WITH_SHA224, OID_ECDSA_WITH_SHA224, OID_ECDSA_PLAIN_SHA224}},
        {HASH_SHA256,
         {OID_SHA256_WITH_RSA_ENCRYPTION, OID_DSA_WITH_SHA256, OID_ECDSA_WITH_SHA256, OID_ECDSA_PLAIN_SHA256}},
        {HASH_SHA384,
         {OID_SHA384_WITH_RSA_ENCRYPTION, OID_DSA_WITH_SHA384, OID_ECDSA_WITH_SHA384, OID_ECDSA_PLAIN_SHA384}},
        {HASH_SHA512,
         {OID_SHA512_WITH_RSA_ENCRYPTION, OID_DSA_WITH_SHA512, OID_ECDSA_WITH_SHA512, OID_ECDSA_PLAIN_SHA512}},
        {HASH_SHA3_224, {OID_ID_RSASSA_PKCS1_V1_5_WITH_SHA3_224, OID_DSA_WITH_SHA3_224, OID_ECDSA_WITH_SHA3_224,
                         OID_ECDSA_PLAIN_SHA3_224}},
        {HASH_SHA3_256, {OID_ID_RSASSA_PKCS1_V1_5_WITH_SHA3_256, OID_DSA_WITH_SHA3_256, OID_ECDSA_WITH_SHA3_256,
                         OID_ECDSA_PLAIN_SHA3_256}},
        {HASH_SHA3_384, {OID_ID_RSASSA_PKCS1_V1_5_WITH_SHA3_384, OID_DSA_WITH_SHA3_384, OID_ECDSA_WITH_SHA3_384,
                         OID_ECDSA_PLAIN_SHA3_384}},
        {HASH_SHA3_512, {OID_ID_RSASSA_PKCS1_V1_5_WITH_SHA3_512, OID_DSA_WITH_SHA3_512, OID_ECDSA_WITH_SHA3_512,
                         OID_ECDSA_PLAIN_SHA3_512}},
    };
    // The key type the reverse lookup must give for each column. EC appears twice because the DER
    // and plain forms of ECDSA use the same keys.
    const uint32_t column_type[4] = {PKEY_RSA, PKEY_DSA, PKEY_EC, PKEY_EC};
    // The ranges reach past the table on purpose: hash -1, hash numbers without a row and column 4
    // must all give 0, not an entry from elsewhere.
    for (int32_t hash = -1; hash <= 64; hash++) {
        for (uint32_t column = 0; column <= 4; column++) {
            // Both stay 0 when no row matches, which is then the expected answer.
            oid_id want = 0, plain = 0;
            for (const auto& w : written)
                if (w.hash == hash && column < 4) {
                    // The column < 4 test above keeps this read inside oids when the loop probes
                    // column 4.
                    want = w.oids[column];
                    plain = w.oids[PKEY_SIGALG_ECDSA_PLAIN];
                }
            const uint32_t oid = pkey_cert_sigalg(hash, column);
            EXPECT_EQ(oid, want) << "hash " << hash << " column " << column;
            // No algorithm was expected, so there is nothing to look up in reverse.
            if (want == 0)
                continue;
            // The map read the other way gives the key type and hash back.
            sigalg_info info;
            (void)pkey_sigalg_lookup(&info, oid, nullptr);
            EXPECT_EQ(info.key_type, column_type[column]) << oid_name(oid);
            EXPECT_EQ(info.hash_id, hash) << oid_name(oid);
            // Compared by OID, not by column. RIPEMD-160 has the plain OID in both ECDSA columns,
            // so its DER column must report PKEY_SIGN_RAW_RS too; SHA-256 reports it for the plain
            // column alone.
            EXPECT_EQ(info.flags, oid == plain ? uint32_t(PKEY_SIGN_RAW_RS) : 0u) << oid_name(oid);
        }
    }
}

// The serial's layout, which extensions the issuer adds and in what order, and the inputs it
// refuses. The signer is a P-256 key and the subject an Ed25519 one.
TEST(KeyCertificates, IssuingRules)
{
    PKEY_NEED_OPENSSL();
    private_key ca = load_key(key_rows[1]);
    private_key leaf = load_key(key_rows[2]);
    ASSERT_TRUE(ca && leaf);
    name_list name("rules");
    const uint8_t dns[] = {'x'};
    const x509_general_name alt{X509_GN_DNS_NAME, dns, 1, 0, 0, 0};
    // Issuer and subject share one name and differ only in how many of its attributes are passed:
    // 2 for the whole name, 0 for an empty one. alt_count likewise switches the single alternative
    // name on or off. Null from the issuer arrives as an empty vector.
    auto issue = [&](uint16_t issuer_count, uint16_t subject_count, uint16_t alt_count,
                     const x509_extension* exts, uint16_t ext_count, uint16_t flags,
                     const uint32_t* purposes = nullptr, uint16_t purpose_count = 0) {
        return der_of(pkey_cert_issue_der(0xAABBCCDD, 0xFFFFFFFF, ca.get(), name.data(), issuer_count, 0, 60,
                                          leaf.get(), name.data(), subject_count, &alt, alt_count, purposes,
                                          purpose_count, exts, ext_count, flags, HASH_SHA256));
    };
    x509_certificate c;
    // The serial: 01 in the top bits of the second word, the first word, 8 random octets.
    bytes der = issue(2, 2, 0, nullptr, 0, 0);
    ASSERT_TRUE(x509_cert_decode(&c, der.data(), der.size()));
    ASSERT_EQ(c.serial.length, 16u);
    // 0xFFFFFFFF with its top two bits set to 01 starts with 0x7F. The first word fills octets 4
    // to 7, hence 0xAA and 0xDD there.
    EXPECT_EQ(c.serial.data[0], 0x7F);
    EXPECT_EQ(c.serial.data[4], 0xAA);
    EXPECT_EQ(c.serial.data[7], 0xDD);
    der = issue(2, 2, 0, nullptr, 0, 0);
    ASSERT_TRUE(x509_cert_decode(&c, der.data(), der.size()));
    // With the top bits fixed at 01 the first octet lies in 0x40 to 0x7F for any word passed. It
    // is neither zero nor negative in DER, so the integer needs no padding and keeps its 16
    // octets.
    EXPECT_GE(c.serial.data[0], 0x40);
    EXPECT_LE(c.serial.data[0], 0x7F);

    // Empty subject with one alternative name: the subjectAltName turns critical.
    der = issue(2, 0, 1, nullptr, 0, 0);
    std::vector<x509_extension> exts = extensions_of(der, &c);
    // The alternative name comes last. It has to be critical here because it is the only thing
    // that identifies the subject.
    ASSERT_EQ(exts.size(), 3u);
    EXPECT_EQ(exts[2].ext_id, oid_id(OID_SUBJECT_ALT_NAME));
    EXPECT_EQ(exts[2].critical, 1);

    // keyCertSign without basicConstraints: basicConstraints, then keyUsage.
    der = issue(2, 2, 0, nullptr, 0, X509_KU_KEY_CERT_SIGN | X509_KU_CRL_SIGN);
    exts = extensions_of(der, &c);
    // Two more than the key identifiers alone: keyCertSign makes the issuer mark the certificate
    // as a CA by itself, ahead of the key usage.
    ASSERT_EQ(exts.size(), 4u);
    EXPECT_EQ(exts[0].ext_id, oid_id(OID_BASIC_CONSTRAINTS));
    EXPECT_EQ(exts[0].critical, 1);
    EXPECT_EQ(exts[0].basic_constraints.ca, 1);
    EXPECT_EQ(exts[1].ext_id, oid_id(OID_KEY_USAGE));
    EXPECT_EQ(exts[1].critical, 1);
    EXPECT_EQ(exts[1].key_usage, X509_KU_KEY_CERT_SIGN | X509_KU_CRL_SIGN);
    EXPECT_EQ(exts[2].ext_id, oid_id(OID_SUBJECT_KEY_IDENTIFIER));
    EXPECT_EQ(exts[3].ext_id, oid_id(OID_AUTHORITY_KEY_IDENTIFIER));
    // With the caller's basicConstraints only keyUsage is added.
    x509_extension bc{};
    // The other members stay zero from the braces, critical included.
    bc.ext_id = OID_BASIC_CONSTRAINTS;
    // A CA with path length 0; the zero is looked for again below to show that the caller's value
    // was kept.
    bc.basic_constraints = {1, 0};
    const uint32_t purposes[] = {OID_CLIENT_AUTH};
    der = issue(2, 2, 0, &bc, 1, X509_KU_KEY_CERT_SIGN, purposes, 1);
    exts = extensions_of(der, &c);
    // Five, not six: the issuer adds no basicConstraints of its own beside the caller's.
    // Extensions built from arguments come first, so the caller's stands at index 2, after both
    // usages.
    ASSERT_EQ(exts.size(), 5u);
    EXPECT_EQ(exts[0].ext_id, oid_id(OID_KEY_USAGE));
    EXPECT_EQ(exts[1].ext_id, oid_id(OID_EXT_KEY_USAGE));
    EXPECT_EQ(exts[1].critical, 0);
    EXPECT_EQ(exts[2].ext_id, oid_id(OID_BASIC_CONSTRAINTS));
    EXPECT_EQ(exts[2].basic_constraints.path_len, 0);

    // Refusals.
    std::vector<x509_extension> many(47);
    // Each entry gets a real identifier, so that their number is the reason for the refusal and
    // not an empty entry.
    for (size_t i = 0; i < many.size(); i++)
        many[i].ext_id = OID_SUBJECT_INFO_ACCESS;
    const uint32_t unregistered[] = {9999};
    // Each case spoils one input of a call that otherwise works. The empty subject, for instance,
    // was accepted above with an alternative name and is refused here without one. The lambdas
    // capture by reference and run in the loop below, while those locals still exist.
    const struct {
        const char* what;
        std::function<bytes()> call;
    } refusals[] = {
        {"empty subject and no alternative name", [&] { return issue(2, 0, 0, nullptr, 0, 0); }},
        {"empty issuer name", [&] { return issue(0, 2, 1, nullptr, 0, 0); }},
        {"47 further extensions", [&] { return issue(2, 2, 0, many.data(), 47, 0); }},
        {"unregistered purpose", [&] { return issue(2, 2, 0, nullptr, 0, 0, unregistered, 1); }},
        {"self-signed without a name",
         [&] { return der_of(pkey_cert_self_sign_der(ca.get(), name.data(), 0, 60, HASH_SHA256)); }},
    };
    for (const auto& r : refusals) {
        // Reset for each case, so that one refusal's EINVAL cannot stand in for the next.
        errno = 0;
        EXPECT_TRUE(r.call().empty()) << r.what;
        EXPECT_EQ(errno, EINVAL) << r.what;
    }
}
