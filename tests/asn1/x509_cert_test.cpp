// Certificates and certification requests: OpenSSL's files decode with the
// fields OpenSSL shows, the profile rules on hand-made certificates, and
// the generators with a stand-in signer.
#include "asn1_util.h"

#include "crypto/asn1/x509_internal.h"

#include "crypto/hash/hash.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

using namespace asn1_test;

namespace {

bytes cert_text(const std::string& s)
{
    return bytes(s.begin(), s.end());
}

// One RDN with a single attribute: a SET around a SEQUENCE of type and value. The caller picks the
// string tag, so a test can write PrintableString (0x13) or another type.
bytes cert_rdn(oid_id attribute, uint8_t tag, const std::string& value)
{
    return tlv(0x31, seq({oid(attribute), tlv(tag, cert_text(value))}));
}

// A file that can't be opened gives an empty result and no error, so callers notice it when the
// decode or the comparison fails.
bytes read_cert_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

// ---- OpenSSL's way of showing fields -----------------------------------------

std::string dotted(const uint8_t* c, uint32_t n)
{
    // Base-128 groups collect in v until an octet without the high bit ends the number. The octets
    // 55 1D give 85 and 29, shown as 2.5.29.
    std::string out;
    uint64_t v = 0;
    bool first = true;
    for (uint32_t i = 0; i < n; i++) {
        v = v << 7 | (c[i] & 0x7F);
        if (c[i] & 0x80)
            continue;
        if (first) {
            // The first number packs two arcs as 40 * a + b. Arcs 0 and 1 leave b below 40, so 80
            // and above belongs to arc 2, whose b may be large: 88 37 is 1079, shown as 2.999.
            uint64_t a = v < 40 ? 0 : v < 80 ? 1 : 2;
            out = std::to_string(a) + "." + std::to_string(v - 40 * a);
            first = false;
        } else {
            out += "." + std::to_string(v);
        }
        v = 0;
    }
    return out;
}

// RFC 2253 writes a name from its last attribute to its first, the reverse of the encoded order.
// Values are copied without escaping, so this suits names that hold none of the characters the RFC
// escapes.
std::string rfc2253(const x500_name_attribute* a, uint32_t n)
{
    std::string out;
    // The test runs before the decrement, so the unsigned index ends cleanly at 0 and an n of 0
    // gives an empty string.
    for (uint32_t i = n; i-- > 0;) {
        const char* shortname = x500_attr_info(a[i].attribute)->short_name;
        out += (out.empty() ? "" : ",") + std::string(shortname ? shortname : "?") + "=" +
               std::string(a[i].value, a[i].value + a[i].value_length);
    }
    return out;
}

std::string ip(const uint8_t* p, uint32_t n)
{
    std::string out;
    for (uint32_t i = 0; i < n; i++)
        out += (i ? "." : "") + std::to_string(p[i]);
    return out;
}

// Uses the labels OpenSSL prints. A name type without a case becomes "?", which shows up as a
// difference from the expected text.
std::string general_name(const x509_general_name& g, bool subtree)
{
    std::string v(g.value, g.value + g.length);
    switch (g.type) {
    case X509_GN_DNS_NAME: return "DNS:" + v;
    case X509_GN_RFC822_NAME: return "email:" + v;
    case X509_GN_URI: return "URI:" + v;
    case X509_GN_IP_ADDRESS:
        return subtree ? "IP:" + ip(g.value, g.length / 2) + "/" + ip(g.value + g.length / 2, g.length / 2)
                       : "IP Address:" + ip(g.value, g.length);
    default: return "?";
    }
}

// Turns a decoded extension into the text OpenSSL prints for it. List-like extensions hold just a
// count and their raw contents, so a second decoder call fills a vector sized from that count; a
// failure there is reported as a test failure and rendering goes on.
std::string render_extension(const x509_extension& e)
{
    auto header = [&](const char* name) { return std::string("X509v3 ") + name + ":" + (e.critical ? " critical" : "") + "\n"; };
    std::string out;
    switch (e.ext_id) {
    case OID_BASIC_CONSTRAINTS:
        out = header("Basic Constraints") + (e.basic_constraints.ca ? "CA:TRUE" : "CA:FALSE");
        // A path_len of 255 stands for no path length limit, so a pathlen of 0 is still printed.
        if (e.basic_constraints.path_len != 255)
            out += ", pathlen:" + std::to_string(e.basic_constraints.path_len);
        return out + "\n";
    case OID_KEY_USAGE: {
        static const char* const names[] = {"Digital Signature", "Non Repudiation", "Key Encipherment",
                                            "Data Encipherment", "Key Agreement", "Certificate Sign",
                                            "CRL Sign", "Encipher Only", "Decipher Only"};
        std::string list;
        // Bit 0 of the KeyUsage BIT STRING is the top bit of the 16-bit field, so the names follow
        // the bit numbers. A value of 0x0600 matches i = 5 and i = 6 and gives "Certificate Sign,
        // CRL Sign".
        for (int i = 0; i < 9; i++)
            if (e.key_usage & (0x8000 >> i))
                list += (list.empty() ? "" : ", ") + std::string(names[i]);
        return header("Key Usage") + list + "\n";
    }
    case OID_EXT_KEY_USAGE: {
        std::vector<oid_id> ids(e.seq.count);
        EXPECT_TRUE(x509_ext_oid_list(ids.data(), &e));
        std::string list;
        // The two TLS purposes are spelled out in OpenSSL's long form; other purposes fall back to
        // oid_name, which must then match OpenSSL's wording.
        for (oid_id id : ids)
            list += (list.empty() ? "" : ", ") +
                    std::string(id == OID_SERVER_AUTH ? "TLS Web Server Authentication"
                                : id == OID_CLIENT_AUTH ? "TLS Web Client Authentication" : oid_name(id));
        return header("Extended Key Usage") + list + "\n";
    }
    case OID_SUBJECT_ALT_NAME: {
        std::vector<x509_general_name> names(e.seq.count);
        EXPECT_TRUE(x509_ext_subject_alt_names(names.data(), &e));
        std::string list;
        for (const auto& g : names)
            list += (list.empty() ? "" : ", ") + general_name(g, false);
        return header("Subject Alternative Name") + list + "\n";
    }
    case OID_CERTIFICATE_POLICIES: {
        // Policies are shown by their raw OID octets through dotted, so a policy needs no entry in
        // the OID table to be printed.
        std::vector<x509_policy_info> policies(e.seq.count);
        EXPECT_TRUE(x509_ext_policies(policies.data(), &e));
        out = header("Certificate Policies");
        for (const auto& p : policies)
            out += "Policy: " + dotted(p.policy.data, p.policy.length) + "\n";
        return out;
    }
    case OID_NAME_CONSTRAINTS: {
        const auto& nc = e.name_constraints;
        // Both vectors are sized before the one call that fills them. Either may be empty.
        std::vector<x509_general_name> permitted(nc.permitted_count), excluded(nc.excluded_count);
        EXPECT_TRUE(x509_ext_name_constraints(permitted.data(), excluded.data(), &e));
        out = header("Name Constraints");
        // The tag tells whether the subtree list is there at all: 0 means it was left out, and
        // then its heading is not printed either.
        if (nc.permitted.tag) {
            out += "Permitted:\n";
            for (const auto& g : permitted)
                out += general_name(g, true) + "\n";
        }
        if (nc.excluded.tag) {
            out += "Excluded:\n";
            for (const auto& g : excluded)
                out += general_name(g, true) + "\n";
        }
        return out;
    }
    // An extension without a case adds nothing, so the expected text of a test file must not
    // contain one.
    default:
        return "";
    }
}

std::string render_extensions(const x509_extension* list, uint32_t n)
{
    std::string out;
    for (uint32_t i = 0; i < n; i++)
        out += render_extension(list[i]);
    return out;
}

// Builds the text that must equal the .txt file beside the certificate, so the order of the parts
// matters: serial, subject, issuer, then the extensions in encoded order.
std::string render_certificate(const x509_certificate& c)
{
    // A DER INTEGER with its top bit set gets a 00 in front, which OpenSSL doesn't show: 00 9C 01
    // is printed as 9C01. A serial of the single octet 00 keeps it, hence the length test.
    uint32_t skip = c.serial.length > 1 && c.serial.data[0] == 0 ? 1 : 0;
    std::string out = "serial=" + hex(c.serial.data + skip, c.serial.length - skip) + "\n";
    std::vector<x500_name_attribute> subject(c.subject_rdn_count), issuer(c.issuer_rdn_count);
    // The subject may be empty, and then there is nothing to fetch. The issuer below needs no such
    // test, since the decoder refuses an empty one.
    if (c.subject_rdn_count) {
        EXPECT_TRUE(x509_cert_subject_attributes(subject.data(), &c));
    }
    EXPECT_TRUE(x509_cert_issuer_attributes(issuer.data(), &c));
    out += "subject=" + rfc2253(subject.data(), c.subject_rdn_count) + "\n";
    out += "issuer=" + rfc2253(issuer.data(), c.issuer_rdn_count) + "\n";
    std::vector<x509_extension> exts(c.extension_count);
    if (c.extension_count) {
        EXPECT_TRUE(x509_cert_extensions(exts.data(), &c));
    }
    return out + render_extensions(exts.data(), c.extension_count);
}

// The same layout as render_certificate without serial and issuer, which a request doesn't have.
std::string render_request(const csr_record& c)
{
    std::vector<x500_name_attribute> subject(c.subject_rdn_count);
    if (c.subject_rdn_count) {
        EXPECT_TRUE(csr_subject_attributes(subject.data(), &c));
    }
    std::string out = "subject=" + rfc2253(subject.data(), c.subject_rdn_count) + "\n";
    std::vector<x509_extension> exts(c.extension_count);
    if (c.extension_count) {
        EXPECT_TRUE(csr_extensions(exts.data(), &c));
    }
    return out + render_extensions(exts.data(), c.extension_count);
}

// Lines without their indentation and trailing blanks; empty lines dropped.
std::string normalise(const std::string& s)
{
    std::istringstream in(s);
    std::string line, out;
    while (std::getline(in, line)) {
        size_t a = line.find_first_not_of(' ');
        size_t b = line.find_last_not_of(' ');
        // A line of blanks has no first non-blank, and is dropped here. When there is one, b is
        // valid too: "    CA:TRUE  " becomes "CA:TRUE".
        if (a != std::string::npos)
            out += line.substr(a, b - a + 1) + "\n";
    }
    return out;
}

// Holds the directory of the certificates OpenSSL made and gives access to the text that goes with
// each. A fatal failure in SetUp keeps the test body from running, so a missing tool or directory
// fails the test instead of skipping it.
class OpenSslCerts : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        dir = TARN_X509_CERT_DIR;
        ASSERT_FALSE(std::string(TARN_OPENSSL).empty()) << "the openssl command (test oracle) is needed";
        ASSERT_TRUE(std::ifstream(dir + "/done").good())
            << "no OpenSSL certificates in " << dir << " (the openssl command makes them)";
    }
    // Goes through the same normalise as the rendered side, so indentation can't cause a
    // difference. A missing .txt file yields an empty string, which never equals a rendered
    // certificate, as that starts with its serial line.
    std::string expected(const std::string& name) { return normalise(std::string(
        [&] { auto b = read_cert_file(dir + "/" + name + ".txt"); return std::string(b.begin(), b.end()); }())); }
};

}  // namespace

// Takes a certificate through the ways into the library: direct decoding, its SubjectPublicKeyInfo
// alone, the PEM reader, key detection and the extension writer. The results must agree with
// OpenSSL's text and with one another.
TEST_F(OpenSslCerts, CertificatesShowOpenSslFields)
{
    // The key and signature algorithms are listed apart because they can differ: pss_leaf has an
    // ordinary rsaEncryption key but an RSASSA-PSS signature.
    const struct {
        const char* name;
        oid_id key;
        oid_id signature;
    } rows[] = {
        {"rsa_ca", OID_RSA_ENCRYPTION, OID_SHA256_WITH_RSA_ENCRYPTION},
        {"rsa_leaf", OID_RSA_ENCRYPTION, OID_SHA256_WITH_RSA_ENCRYPTION},
        {"p256_ca", OID_ID_EC_PUBLIC_KEY, OID_ECDSA_WITH_SHA256},
        {"p256_leaf", OID_ID_EC_PUBLIC_KEY, OID_ECDSA_WITH_SHA256},
        {"ed25519_ca", OID_ID_ED25519, OID_ID_ED25519},
        {"ed25519_leaf", OID_ID_ED25519, OID_ID_ED25519},
        {"pss_leaf", OID_RSA_ENCRYPTION, OID_ID_RSASSA_PSS},
        {"empty_subject", OID_ID_EC_PUBLIC_KEY, OID_ECDSA_WITH_SHA256},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        bytes der = read_cert_file(dir + "/" + row.name + ".der");
        x509_certificate c;
        std::vector<log_line> log;
        ASSERT_TRUE(x509_cert_decode_cb(&c, der.data(), der.size(), capture_log, &log));
        // A successful decode must be silent; a log line here means that something was reported
        // although the call returned true.
        EXPECT_TRUE(log.empty());
        // Versions are stored as encoded, counting from zero, so 2 is a v3 certificate.
        EXPECT_EQ(c.version, 2u);
        EXPECT_EQ(c.spki.algorithm, row.key);
        EXPECT_EQ(c.signature_algorithm, row.signature);
        // The tbs pointer refers to the input itself, not to a copy. Four octets is the size of
        // the outer header 30 82 LL LL, which holds for contents of 256 to 65535 octets; a smaller
        // test certificate would need another offset.
        EXPECT_EQ(c.tbs, der.data() + 4);
        EXPECT_EQ(normalise(render_certificate(c)), expected(row.name));
        if (row.key == OID_ID_EC_PUBLIC_KEY) {
            EXPECT_EQ(c.spki.key.ec.curve, oid_id(OID_PRIME256V1));
        }
        // The SubjectPublicKeyInfo element decodes to the same record.
        spki_record spki;
        ASSERT_TRUE(x509_spki_decode(&spki, c.spki_der, c.spki_der_length));
        EXPECT_EQ(spki.algorithm, c.spki.algorithm);
        if (row.signature == OID_ID_RSASSA_PSS) {
            EXPECT_EQ(c.signature_params.pss.hash, oid_id(OID_ID_SHA256));
            EXPECT_EQ(c.signature_params.pss.mgf1_hash, oid_id(OID_ID_SHA256));
            EXPECT_EQ(c.signature_params.pss.salt_length, 32);
        }
        if (row.signature == OID_SHA256_WITH_RSA_ENCRYPTION) {
            // For RSA PKCS #1 signatures the parameters are an explicit NULL, and the decoder
            // keeps the element instead of dropping it.
            EXPECT_EQ(c.signature_params.element.tag, 0x05);
        }
        // The PEM file through the PEM reader gives the same certificate.
        bytes pem = read_cert_file(dir + "/" + row.name + ".pem");
        byte_buffer* body = pem_decode(reinterpret_cast<const char*>(pem.data()), pem.size());
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(bytes(body->data, body->data + body->length), der);
        buf_free(body);
        // Detection takes the subject key out of it.
        spki_record detected;
        // The log is shared with the first decode, so it is emptied to make log[0] the first line
        // detection writes.
        log.clear();
        ASSERT_TRUE(asn1_public_key_decode_any_cb(&detected, der.data(), der.size(), capture_log, &log));
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0].format, "ASN.1 type detected as X.509 Certificate");
        EXPECT_EQ(detected.algorithm, row.key);
        // Re-encoding every extension record reproduces the extensions.
        std::vector<x509_extension> exts(c.extension_count);
        ASSERT_TRUE(x509_cert_extensions(exts.data(), &c));
        // The writer takes its input through this context: the records and their count, with the
        // remaining members zero because no names are to be added.
        x509_extensions_out ctx{exts.data(), uint16_t(exts.size()), nullptr, 0, 0, nullptr};
        // Called with a null destination the writer just returns the size, which sizes the vector;
        // the second call with the same context fills it.
        bytes again(x509_extensions_write(nullptr, &ctx));
        x509_extensions_write(again.data(), &ctx);
        EXPECT_EQ(again, bytes(c.extensions.data, c.extensions.data + c.extensions.length));
        // The filtered list has its own count, so the vector must be sized from critical_count and
        // not from extension_count.
        std::vector<x509_extension> critical(c.critical_count);
        ASSERT_TRUE(x509_cert_critical_extensions(critical.data(), &c));
        for (const auto& e : critical) {
            EXPECT_EQ(e.critical, 1);
        }
    }
}

TEST_F(OpenSslCerts, RequestsShowOpenSslFields)
{
    for (const char* name : {"rsa_req", "p256_req", "ed25519_req", "empty_req"}) {
        SCOPED_TRACE(name);
        bytes der = read_cert_file(dir + "/" + name + ".der");
        csr_record c;
        ASSERT_TRUE(csr_decode(&c, der.data(), der.size()));
        // The empty request is checked through its record rather than against a text: no subject,
        // no extensions, and a tag of 0 where the extensions would be.
        if (std::string(name) == "empty_req") {
            EXPECT_EQ(c.subject_rdn_count, 0u);
            EXPECT_EQ(c.extension_count, 0u);
            EXPECT_EQ(c.extensions.tag, 0);
        } else {
            EXPECT_EQ(normalise(render_request(c)), expected(name));
            EXPECT_EQ(c.extension_count, 3u);
        }
        spki_record detected;
        std::vector<log_line> log;
        ASSERT_TRUE(asn1_public_key_decode_any_cb(&detected, der.data(), der.size(), capture_log, &log));
        EXPECT_EQ(log[0].format, "ASN.1 type detected as Certificate Signing Request");
        EXPECT_EQ(detected.algorithm, c.spki.algorithm);
    }
}

// ---- Profile rules -----------------------------------------------------------

namespace {

// A complete SubjectPublicKeyInfo: the algorithm without parameters, as Ed25519 requires, and a
// BIT STRING of the unused-bits octet 00 plus 32 key octets. The key value is arbitrary, since no
// signature is checked with it.
bytes ed25519_spki()
{
    return seq({seq({oid(OID_ID_ED25519)}), tlv(0x03, cat({h("00"), bytes(32, 0x42)}))});
}

// A certificate in pieces, where each member holds a whole encoded element. A test changes one
// piece to break one rule and leaves the rest valid. An empty piece leaves no trace in the output,
// which is how optional elements are left out.
struct cert_parts {
    bytes version = tlv(0xA0, integer("02"));
    bytes serial = integer("01");
    bytes alg = seq({oid(OID_ECDSA_WITH_SHA256)});
    bytes issuer = seq({cert_rdn(OID_COMMON_NAME, 0x13, "CA")});
    // One time in each form, UTCTime and GeneralizedTime, so the unchanged certificate covers
    // both.
    bytes validity = seq({tlv(0x17, cert_text("240101000000Z")), tlv(0x18, cert_text("20550101000000Z"))});
    bytes subject = seq({cert_rdn(OID_COMMON_NAME, 0x13, "leaf")});
    bytes spki = ed25519_spki();
    bytes unique_ids;
    bytes extensions;
    bytes outer_alg;  // empty: the same as alg
    bytes signature = tlv(0x03, h("00AABB"));
    bytes trailing;

    bytes build() const
    {
        // Joins the pieces in the order X.509 prescribes. Lengths are worked out here, so a
        // changed piece still sits in correct outer headers and the decoder gets as far as the
        // rule being tested.
        bytes tbs = seq({version, serial, alg, issuer, validity, subject, spki, unique_ids, extensions});
        // When outer_alg is empty, alg is written in both places, so a row that changes alg alone
        // keeps the two equal. The trailing bytes go after the outer SEQUENCE and are not counted
        // in its length.
        return cat({seq({tbs, outer_alg.empty() ? alg : outer_alg, signature}), trailing});
    }
};

// DER leaves out a BOOLEAN that has its default value, so the critical flag is written when true
// and omitted otherwise.
bytes cert_ext(oid_id id, const bytes& value, bool critical = false)
{
    return seq({oid(id), critical ? h("0101FF") : bytes{}, tlv(0x04, value)});
}

// The explicit [3] wrapper of a certificate's extensions. An empty list gives an empty SEQUENCE,
// not a missing element.
bytes extensions_of(std::initializer_list<bytes> list)
{
    return tlv(0xA3, seq(list));
}

// Returns 0 for an accepted certificate and otherwise the code from the log. It also holds every
// refusal to the same contract: exactly one log line, and errno set to EINVAL.
uint32_t decode_code(const bytes& der, x509_certificate* out)
{
    std::vector<log_line> log;
    if (x509_cert_decode_cb(out, der.data(), der.size(), capture_log, &log))
        return 0;
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(errno, EINVAL);
    // An empty log would give 0, the value for success, but the size check above has then already
    // failed the test.
    return log.empty() ? 0 : uint32_t(code_of(log[0].text));
}

}  // namespace

// Starts from one valid certificate and changes it row by row, comparing the error code and not
// just the refusal, so a row can't pass because some other rule stopped the decoder with a
// different code.
TEST(Certificates, ProfileRules)
{
    // The same name twice, once critical and once not. An empty subject is accepted with the first
    // and refused with the second.
    bytes san = cert_ext(OID_SUBJECT_ALT_NAME, seq({tlv(0x82, cert_text("x.example"))}), true);
    bytes san_plain = cert_ext(OID_SUBJECT_ALT_NAME, seq({tlv(0x82, cert_text("x.example"))}));
    // PSS parameters with a salt length of 32 (0x20) and of 33 (0x21), so the two algorithm fields
    // can share an OID and still differ.
    bytes pss_alg = seq({oid(OID_ID_RSASSA_PSS), seq({tlv(0xA2, integer("20"))})});
    bytes pss_alg_other = seq({oid(OID_ID_RSASSA_PSS), seq({tlv(0xA2, integer("21"))})});
    // A code of 0 means accepted, and the version column is compared in that case alone. Rows that
    // set alg change both algorithm fields; rows that set outer_alg make them differ, which is
    // refused even when the difference is just a NULL. The commonName of 65 is one above the X.520
    // limit of 64, and the bad UTCTime has month 13.
    const struct {
        const char* what;
        std::function<void(cert_parts&)> change;
        uint32_t code;
        uint32_t version;
    } rows[] = {
        {"v3 without extensions", [](cert_parts&) {}, 0, 2},
        {"v1", [](cert_parts& c) { c.version.clear(); }, 0, 0},
        {"v1 with extensions", [&](cert_parts& c) { c.version.clear(); c.extensions = extensions_of({san_plain}); }, 20, 0},
        {"v2 with unique ids", [](cert_parts& c) { c.version = tlv(0xA0, integer("01")); c.unique_ids = cat({h("810200FF"), h("820100")}); }, 0, 1},
        {"v2 with extensions", [&](cert_parts& c) { c.version = tlv(0xA0, integer("01")); c.extensions = extensions_of({san_plain}); }, 20, 0},
        {"v1 with unique ids", [](cert_parts& c) { c.version.clear(); c.unique_ids = h("810200FF"); }, 20, 0},
        {"version 0 written", [](cert_parts& c) { c.version = tlv(0xA0, integer("00")); }, 13, 0},
        {"version 3", [](cert_parts& c) { c.version = tlv(0xA0, integer("03")); }, 12, 0},
        {"version of two octets", [](cert_parts& c) { c.version = tlv(0xA0, integer("0102")); }, 12, 0},
        {"empty subject, critical subjectAltName", [&](cert_parts& c) { c.subject = seq({}); c.extensions = extensions_of({san}); }, 0, 2},
        {"empty subject, plain subjectAltName", [&](cert_parts& c) { c.subject = seq({}); c.extensions = extensions_of({san_plain}); }, 13, 0},
        {"empty subject, no extensions", [](cert_parts& c) { c.subject = seq({}); }, 13, 0},
        {"empty issuer", [](cert_parts& c) { c.issuer = seq({}); }, 19, 0},
        {"commonName of 65", [](cert_parts& c) { c.subject = seq({cert_rdn(OID_COMMON_NAME, 0x13, std::string(65, 'a'))}); }, 12, 0},
        {"PSS parameters equal", [&](cert_parts& c) { c.alg = pss_alg; }, 0, 2},
        {"PSS salt differs outside", [&](cert_parts& c) { c.alg = pss_alg; c.outer_alg = pss_alg_other; }, 13, 0},
        {"outer NULL parameters", [](cert_parts& c) { c.outer_alg = seq({oid(OID_ECDSA_WITH_SHA256), h("0500")}); }, 13, 0},
        {"inner NULL parameters only", [](cert_parts& c) { c.alg = seq({oid(OID_ECDSA_WITH_SHA256), h("0500")}); c.outer_alg = seq({oid(OID_ECDSA_WITH_SHA256)}); }, 13, 0},
        {"RSA NULL both", [](cert_parts& c) { c.alg = seq({oid(OID_SHA256_WITH_RSA_ENCRYPTION), h("0500")}); }, 0, 2},
        {"outer algorithm differs", [](cert_parts& c) { c.outer_alg = seq({oid(OID_ECDSA_WITH_SHA384)}); }, 13, 0},
        {"algorithm parameters trailing", [](cert_parts& c) { c.alg = seq({oid(OID_ECDSA_WITH_SHA256), h("0500"), h("0500")}); }, 20, 0},
        {"signature with unused bits", [](cert_parts& c) { c.signature = tlv(0x03, h("01AA")); }, 13, 0},
        {"signature of one octet", [](cert_parts& c) { c.signature = tlv(0x03, h("00")); }, 13, 0},
        {"one byte after", [](cert_parts& c) { c.trailing = h("00"); }, 20, 0},
        {"UTCTime bad month", [](cert_parts& c) { c.validity = seq({tlv(0x17, cert_text("241301000000Z")), tlv(0x17, cert_text("250101000000Z"))}); }, 9, 0},
        {"validity INTEGER", [](cert_parts& c) { c.validity = seq({integer("01"), integer("02")}); }, 19, 0},
        {"duplicate extension", [&](cert_parts& c) { c.extensions = extensions_of({san_plain, san_plain}); }, 21, 0},
        {"empty extensions", [](cert_parts& c) { c.extensions = tlv(0xA3, seq({})); }, 19, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Fresh parts for each row, so a change doesn't carry over into the next.
        cert_parts parts;
        row.change(parts);
        bytes der = parts.build();
        x509_certificate c;
        EXPECT_EQ(decode_code(der, &c), row.code);
        if (row.code == 0) {
            EXPECT_EQ(c.version, row.version);
        }
    }
    // Fields of the plain v3 certificate.
    cert_parts parts;
    bytes der = parts.build();
    x509_certificate c;
    ASSERT_TRUE(x509_cert_decode(&c, der.data(), der.size()));
    EXPECT_EQ(hex(c.serial), "01");
    EXPECT_EQ(c.issuer_rdn_count, 1u);
    EXPECT_EQ(c.subject_rdn_count, 1u);
    // The decoded times keep the tag they were written with, which tells a reader of the record
    // how many year digits to expect.
    EXPECT_EQ(c.not_before.tag, 0x17);
    EXPECT_EQ(c.not_after.tag, 0x18);
    EXPECT_EQ(c.extension_count, 0u);
    // Three octets because the unused-bits octet is part of the field: 00 AA BB.
    EXPECT_EQ(c.signature.length, 3u);
    EXPECT_EQ(c.spki.algorithm, oid_id(OID_ID_ED25519));
    EXPECT_EQ(bytes(c.spki_der, c.spki_der + c.spki_der_length), ed25519_spki());
    // The outer algorithm (12 octets) and the signature (5) follow the TBS.
    EXPECT_EQ(c.tbs + c.tbs_length + 12 + 5, der.data() + der.size());
    // Detection accepts the empty subject the decoder accepts.
    parts.subject = seq({});
    parts.extensions = extensions_of({san});
    // The fields of c point into the old contents of der, so c must not be read after this
    // assignment.
    der = parts.build();
    spki_record detected;
    EXPECT_TRUE(asn1_public_key_decode_any(&detected, der.data(), der.size()));
    EXPECT_EQ(detected.algorithm, oid_id(OID_ID_ED25519));
}

TEST(Requests, DecodingRules)
{
    bytes subject = seq({cert_rdn(OID_COMMON_NAME, 0x13, "req")});
    bytes alg = seq({oid(OID_ID_ED25519)});
    bytes sig = tlv(0x03, h("00AA"));
    // Wraps a request around the parts that vary. The attributes argument is the whole [0] element
    // with its tag, so a row can pass A0 00 for an empty one.
    auto request = [&](const bytes& version, const bytes& name, const bytes& attributes) {
        return seq({seq({version, name, ed25519_spki(), attributes}), alg, sig});
    };
    // The extensionRequest attribute: its SET holds one value, a full Extensions SEQUENCE, here
    // with a single subjectAltName.
    bytes ext_req = seq({oid(OID_EXTENSION_REQUEST),
                         tlv(0x31, seq({cert_ext(OID_SUBJECT_ALT_NAME, seq({tlv(0x82, cert_text("a"))}))}))});
    bytes other_attr = seq({oid(OID_COMMON_NAME), tlv(0x31, tlv(0x0C, cert_text("x")))});  // a low OID
    // DER sorts the members of a SET OF by their encoding. This attribute starts with 30 10 and
    // other_attr with 30 0A, so other_attr comes first and the opposite order is refused.
    bytes challenge = seq({oid(OID_EMAIL_ADDRESS), tlv(0x31, tlv(0x0C, cert_text("x")))});
    // The first row must stay first, as its bytes are used again after the loop. The attributes
    // element is required even when it is empty: A0 00 is accepted, while leaving it out gives 19.
    const struct {
        const char* what;
        bytes der;
        uint32_t code;
    } rows[] = {
        {"empty subject, no attributes", request(integer("00"), seq({}), h("A000")), 0},
        {"extension request", request(integer("00"), subject, tlv(0xA0, ext_req)), 0},
        {"two extension requests", request(integer("00"), subject, tlv(0xA0, cat({ext_req, ext_req}))), 21},
        {"empty Extensions", request(integer("00"), subject, tlv(0xA0, seq({oid(OID_EXTENSION_REQUEST), tlv(0x31, seq({}))}))), 19},
        {"extension request trailing", request(integer("00"), subject, tlv(0xA0, seq({oid(OID_EXTENSION_REQUEST), tlv(0x31, cat({seq({cert_ext(OID_KEY_USAGE, h("03020780"))}), h("3100")}))}))), 20},
        {"attributes ascending", request(integer("00"), subject, tlv(0xA0, cat({other_attr, challenge}))), 0},
        {"attributes descending", request(integer("00"), subject, tlv(0xA0, cat({challenge, other_attr}))), 23},
        {"attribute SET of two", request(integer("00"), subject, tlv(0xA0, seq({oid(OID_COMMON_NAME), tlv(0x31, cat({tlv(0x0C, cert_text("x")), tlv(0x0C, cert_text("y"))}))}))), 20},
        {"attribute without values", request(integer("00"), subject, tlv(0xA0, seq({oid(OID_COMMON_NAME)}))), 19},
        {"no attributes element", seq({seq({integer("00"), subject, ed25519_spki()}), alg, sig}), 19},
        {"version 1", request(integer("01"), subject, h("A000")), 12},
        {"signature with unused bits", seq({seq({integer("00"), subject, ed25519_spki(), h("A000")}), alg, tlv(0x03, h("01AA"))}), 13},
        {"trailing byte", cat({request(integer("00"), subject, h("A000")), h("00")}), 20},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        csr_record c;
        std::vector<log_line> log;
        bool ok = csr_decode_cb(&c, row.der.data(), row.der.size(), capture_log, &log);
        EXPECT_EQ(ok, row.code == 0);
        if (!ok) {
            // Stops the test unless there is exactly one line, which also makes the access to
            // log[0] valid.
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(uint32_t(code_of(log[0].text)), row.code);
        }
    }
    csr_record c;
    bytes empty = rows[0].der;
    ASSERT_TRUE(csr_decode(&c, empty.data(), empty.size()));
    EXPECT_EQ(c.subject_rdn_count, 0u);
    EXPECT_EQ(c.extension_count, 0u);
    // Without an extension request the field stays empty, with a null pointer, instead of pointing
    // at the attributes.
    EXPECT_EQ(c.extensions.data, nullptr);
    // The outer header takes two octets here, as the contents are short: 53 for the request info,
    // 7 for the algorithm and 4 for the signature make 64, below the 128 that needs a longer
    // length.
    EXPECT_EQ(c.request_info, empty.data() + 2);
    spki_record detected;
    EXPECT_TRUE(asn1_public_key_decode_any(&detected, empty.data(), empty.size()));
}

// ---- Generation --------------------------------------------------------------

namespace {

// A stand-in signer: 16 octets from the to-be-signed length, or a failure.
byte_buffer* fake_sign(void* user, const void* param, const uint8_t*, uint32_t length) noexcept
{
    // The parameter doubles as a failure switch: when given, it points to the errno value to
    // report. That lets a test see whether the signer's own error reaches the caller.
    if (param != nullptr) {
        errno = *static_cast<const int*>(param);
        return nullptr;
    }
    if (user != nullptr)
        static_cast<bytes*>(user)->push_back(1);  // counts the calls
    byte_buffer* b = buf_new(16);
    // The first octet is the low byte of the length that was signed, so a test can read from the
    // signature how many octets the signer was handed.
    for (int i = 0; i < 16; i++)
        b->data[i] = uint8_t(length + i);
    return b;
}

// A ready template with an Ed25519 key and a one-attribute name. The template and the name point
// at this object's own key and cn arrays, so a copied generator would still refer to the arrays of
// the first one.
struct generator {
    x509_certificate tmpl{};
    uint8_t key[32];
    const uint8_t cn[4] = {'t', 'a', 'r', 'n'};
    x500_name_attribute name{X500_COMMON_NAME, cn, 4, 0x0C, nullptr, 0};

    generator()
    {
        for (int i = 0; i < 32; i++)
            key[i] = uint8_t(i);
        tmpl.spki.algorithm = OID_ID_ED25519;
        // The key field is a view of the array given as pointer, length and tag, so key has to
        // stay alive while the template is in use.
        tmpl.spki.key.raw.key = der_field{key, 32, 0x04};
        tmpl.signature_algorithm = OID_ID_ED25519;
    }

    bytes make(int64_t not_before, int64_t duration, const x509_general_name* names, uint16_t name_count,
               const x509_extension* exts, uint16_t ext_count, bool with_subject = true, const void* param = nullptr)
    {
        // The same name serves as issuer and subject. Without a subject both the pointer and the
        // count are cleared, which yields an empty subject.
        byte_buffer* b = x509_cert_generate_der(&tmpl, &name, 1, not_before, duration, with_subject ? &name : nullptr,
                                                with_subject ? 1 : 0, names, name_count, exts, ext_count, fake_sign,
                                                nullptr, param);
        // A failure becomes an empty vector, and errno is left as the generator set it for the
        // caller to check.
        if (b == nullptr)
            return {};
        // The result is copied so that the library's buffer can be freed here and the tests have
        // nothing to release.
        bytes out(b->data, b->data + b->length);
        buf_free(b);
        return out;
    }
};

}  // namespace

TEST(CertificateGeneration, Fields)
{
    generator g;
    // Two calls with equal arguments, to find out below which octets are random.
    bytes a = g.make(1700000000, 3600, nullptr, 0, nullptr, 0);
    bytes b = g.make(1700000000, 3600, nullptr, 0, nullptr, 0);
    ASSERT_FALSE(a.empty());
    x509_certificate c;
    std::vector<log_line> dbg;
    ASSERT_TRUE(x509_cert_decode_cb(&c, a.data(), a.size(), capture_log, &dbg)) << dbg[0].text << " " << hex(a.data(), a.size());
    EXPECT_EQ(c.version, 2u);
    // The serial is a fixed 7F followed by eight random octets. The clear top bit keeps it
    // positive and the nonzero first octet keeps its length the same, so both certificates have
    // equal size.
    EXPECT_EQ(c.serial.length, 9u);
    EXPECT_EQ(c.serial.data[0], 0x7F);
    EXPECT_EQ(c.extension_count, 0u);
    EXPECT_EQ(c.extensions.tag, 0);  // no [3]
    // 1700000000 is 2023-11-14 22:13:20 UTC, and the 3600 seconds of duration move the hour from
    // 22 to 23.
    EXPECT_EQ(std::string(c.not_before.data, c.not_before.data + c.not_before.length), "231114221320Z");
    EXPECT_EQ(std::string(c.not_after.data, c.not_after.data + c.not_after.length), "231114231320Z");
    // Sixteen octets from fake_sign after the unused-bits octet. The first of them, at index 1,
    // must be the low byte of the TBS length, which shows that the signer got the whole TBS and
    // nothing more.
    EXPECT_EQ(c.signature.length, 17u);
    EXPECT_EQ(c.signature.data[1], uint8_t(c.tbs_length));
    // Two certificates differ only in the random serial octets (and so the
    // signature, which here hangs on the length only).
    ASSERT_EQ(a.size(), b.size());
    // The offset of the serial contents in a. It holds for b as well, because everything before
    // the serial is the same in both.
    size_t serial_at = size_t(c.serial.data - a.data());
    // Skips the eight octets after the 7F and compares the rest, the 7F included.
    for (size_t i = 0; i < a.size(); i++)
        if (i < serial_at + 1 || i >= serial_at + 9) {
            EXPECT_EQ(a[i], b[i]) << i;
        }
    EXPECT_NE(bytes(a.begin() + serial_at, a.begin() + serial_at + 9),
              bytes(b.begin() + serial_at, b.begin() + serial_at + 9));

    // A notAfter after 2049 is GeneralizedTime; a notBefore in 2024 stays UTCTime.
    bytes late = g.make(1704067200, 40LL * 365 * 86400, nullptr, 0, nullptr, 0);
    ASSERT_TRUE(x509_cert_decode(&c, late.data(), late.size()));
    EXPECT_EQ(c.not_before.tag, 0x17);
    EXPECT_EQ(c.not_after.tag, 0x18);
    // Before 1970 is GeneralizedTime as well.
    bytes early = g.make(-86400, 3600, nullptr, 0, nullptr, 0);
    ASSERT_TRUE(x509_cert_decode(&c, early.data(), early.size()));
    EXPECT_EQ(std::string(c.not_before.data, c.not_before.data + 15), "19691231000000Z");
    // not_before 0: the hour from now.
    bytes now = g.make(0, 3600, nullptr, 0, nullptr, 0);
    ASSERT_TRUE(x509_cert_decode(&c, now.data(), now.size()));
    int64_t from = der_utc_time_parse(reinterpret_cast<const char*>(c.not_before.data));
    int64_t to = der_utc_time_parse(reinterpret_cast<const char*>(c.not_after.data));
    EXPECT_EQ(to - from, 3600);
    // The clock is read once by the generator and again here, so a few seconds of difference are
    // allowed.
    EXPECT_LE(std::llabs(from - int64_t(time(nullptr))), 5);
}

TEST(CertificateGeneration, NamesAndExtensions)
{
    generator g;
    const uint8_t dns[] = {'a', '.', 'b'};
    // The second name uses the first octet of the same array, giving "a" after "a.b". The
    // registeredID carries its value as an OID id in the last member and has no bytes.
    const x509_general_name names[3] = {{X509_GN_DNS_NAME, dns, 3, 0, 0, 0},
                                        {X509_GN_DNS_NAME, dns, 1, 0, 0, 0},
                                        {X509_GN_REGISTERED_ID, nullptr, 0, 0, 0, OID_SERVER_AUTH}};
    x509_certificate c;
    // A certificate without a subject is identified by its subjectAltName alone, so the generator
    // marks that extension critical, which is also what the decoder demands. With a subject it is
    // not critical.
    for (bool with_subject : {false, true}) {
        bytes der = g.make(1700000000, 60, names, 3, nullptr, 0, with_subject);
        std::vector<log_line> dbg;
        ASSERT_TRUE(x509_cert_decode_cb(&c, der.data(), der.size(), capture_log, &dbg)) << with_subject << dbg[0].text << " " << hex(der.data(), der.size());
        // Must come before the fetch below, which writes extension_count records into the single
        // e.
        ASSERT_EQ(c.extension_count, 1u);
        x509_extension e;
        ASSERT_TRUE(x509_cert_extensions(&e, &c));
        EXPECT_EQ(e.ext_id, oid_id(OID_SUBJECT_ALT_NAME));
        EXPECT_EQ(e.critical, with_subject ? 0 : 1);
        EXPECT_EQ(e.seq.count, 3u);
    }
    // A subjectKeyIdentifier without bytes gets SHA-1 of the key bits.
    x509_extension ski{};
    ski.ext_id = OID_SUBJECT_KEY_IDENTIFIER;
    bytes der = g.make(1700000000, 60, nullptr, 0, &ski, 1);
    ASSERT_TRUE(x509_cert_decode(&c, der.data(), der.size()));
    x509_extension e;
    ASSERT_TRUE(x509_cert_extensions(&e, &c));
    uint8_t expected[20];
    // The hash covers the 32 key octets without the unused-bits octet of the BIT STRING.
    sha1_digest(expected, g.key, 32);
    EXPECT_EQ(bytes(e.key_id.data, e.key_id.data + e.key_id.length), bytes(expected, expected + 20));
}

// Inputs the generator must refuse, each with an empty result and a given errno, followed by the
// nearest times it must accept.
TEST(CertificateGeneration, Refusals)
{
    generator g;
    const uint8_t dns[] = {'a'};
    x509_general_name dns_name{X509_GN_DNS_NAME, dns, 1, 0, 0, 0};
    x509_general_name other_name{X509_GN_OTHER_NAME, dns, 1, 0, 0, OID_SERVER_AUTH};
    // Name forms end at 8, registeredID, so 9 is the first number past them.
    x509_general_name form9{9, dns, 1, 0, 0, 0};
    x509_general_name registered0{X509_GN_REGISTERED_ID, nullptr, 0, 0, 0, 0};
    x509_extension ku{};
    ku.ext_id = OID_KEY_USAGE;
    ku.key_usage = 0x8000;
    x509_extension san{};
    san.ext_id = OID_SUBJECT_ALT_NAME;
    x509_extension sia{};
    sia.ext_id = OID_SUBJECT_INFO_ACCESS;
    x509_extension zero{};
    x509_extension nc{};
    nc.ext_id = OID_NAME_CONSTRAINTS;
    x509_extension pc{};
    pc.ext_id = OID_POLICY_CONSTRAINTS;
    // 255 marks a constraint as not set, so this extension would have no contents.
    pc.policy_constraints = {255, 255};
    x509_extension aki{};
    aki.ext_id = OID_AUTHORITY_KEY_IDENTIFIER;
    // A serial is given while the issuer name that goes with it is left at zero, and that pair
    // can't be encoded.
    aki.authority_key_id.serial = {dns, 1, 2};
    const x509_extension two_ku[] = {ku, ku};
    const x509_extension two_sia[] = {sia, sia};
    int eacces = EACCES;
    // 9999-12-31 23:59:59 UTC, the last second that a four-digit year can express.
    const int64_t year_9999_end = 253402300799;
    // The start time is 1 in most rows because 0 would mean now. The lambdas share g by reference,
    // so those that damage the template or the name restore it before returning; otherwise the
    // rows after them would fail for the wrong reason.
    const struct {
        const char* what;
        std::function<bytes()> make;
        int err;
    } rows[] = {
        {"otherName", [&] { return g.make(1, 60, &other_name, 1, nullptr, 0); }, EINVAL},
        {"form above 8", [&] { return g.make(1, 60, &form9, 1, nullptr, 0); }, EINVAL},
        {"registeredID 0", [&] { return g.make(1, 60, &registered0, 1, nullptr, 0); }, EINVAL},
        {"names and a subjectAltName", [&] { return g.make(1, 60, &dns_name, 1, &san, 1); }, EINVAL},
        {"two keyUsage", [&] { return g.make(1, 60, nullptr, 0, two_ku, 2); }, EINVAL},
        {"same private extension twice", [&] { return g.make(1, 60, nullptr, 0, two_sia, 2); }, EINVAL},
        {"extension id 0", [&] { return g.make(1, 60, nullptr, 0, &zero, 1); }, EINVAL},
        {"empty nameConstraints", [&] { return g.make(1, 60, nullptr, 0, &nc, 1); }, EINVAL},
        {"empty policyConstraints", [&] { return g.make(1, 60, nullptr, 0, &pc, 1); }, EINVAL},
        {"authorityCertIssuer of form 0", [&] { return g.make(1, 60, nullptr, 0, &aki, 1); }, EINVAL},
        {"notAfter past 9999", [&] { return g.make(year_9999_end, 1, nullptr, 0, nullptr, 0); }, EINVAL},
        {"notBefore before year 1", [&] { return g.make(-62135596801, 10, nullptr, 0, nullptr, 0); }, EINVAL},
        {"duration overflow", [&] { return g.make(1, INT64_MAX, nullptr, 0, nullptr, 0); }, EINVAL},
        {"signer fails", [&] { return g.make(1, 60, nullptr, 0, nullptr, 0, true, &eacces); }, EACCES},
        {"attribute index 18", [&] { g.name.attribute = 18; bytes b = g.make(1, 60, nullptr, 0, nullptr, 0); g.name.attribute = 1; return b; }, EINVAL},
        {"attribute index 0", [&] { g.name.attribute = 0; bytes b = g.make(1, 60, nullptr, 0, nullptr, 0); g.name.attribute = 1; return b; }, EINVAL},
        {"unknown signature algorithm", [&] { g.tmpl.signature_algorithm = 999; bytes b = g.make(1, 60, nullptr, 0, nullptr, 0); g.tmpl.signature_algorithm = OID_ID_ED25519; return b; }, EINVAL},
        {"incomplete key", [&] { g.tmpl.spki.algorithm = 0; bytes b = g.make(1, 60, nullptr, 0, nullptr, 0); g.tmpl.spki.algorithm = OID_ID_ED25519; return b; }, EINVAL},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Cleared so that an errno left by an earlier row can't satisfy the check below.
        errno = 0;
        EXPECT_TRUE(row.make().empty());
        EXPECT_EQ(errno, row.err);
    }
    // The edges themselves are written.
    EXPECT_FALSE(g.make(year_9999_end - 1, 1, nullptr, 0, nullptr, 0).empty());
    // -62135596800 is 0001-01-01 00:00:00, one second after the start time refused above.
    EXPECT_FALSE(g.make(-62135596800, 10, nullptr, 0, nullptr, 0).empty());
}

TEST(CertificateGeneration, PemAndTemplateNames)
{
    generator g;
    // Names taken verbatim from the template when no list is given.
    bytes issuer = cert_rdn(OID_COMMON_NAME, 0x13, "Issuer");
    // The field holds the contents of the Name SEQUENCE without its header: here one RDN, with
    // 0x30 as the tag. It borrows the vector, which must therefore outlive the generator call.
    g.tmpl.issuer = der_field{issuer.data(), uint32_t(issuer.size()), 0x30};
    size_t length = 0;
    // A null issuer list with a count of 0 selects the template's issuer, while the subject still
    // comes from a list. The returned text is released with free, unlike the byte buffers, which
    // need buf_free.
    char* pem = x509_cert_generate_pem(&g.tmpl, nullptr, 0, 1700000000, 60, &g.name, 1, nullptr, 0, nullptr, 0,
                                       fake_sign, nullptr, nullptr, &length);
    ASSERT_NE(pem, nullptr);
    EXPECT_EQ(std::string(pem, 27), "-----BEGIN CERTIFICATE-----");
    byte_buffer* der = pem_decode(pem, length);
    free(pem);
    ASSERT_NE(der, nullptr);
    x509_certificate c;
    std::vector<log_line> dbg;
    ASSERT_TRUE(x509_cert_decode_cb(&c, der->data, der->length, capture_log, &dbg)) << dbg[0].text << " " << hex(der->data, der->length);
    // The PrintableString tag must survive as given; an issuer built from g.name would have been a
    // UTF8String.
    EXPECT_EQ(bytes(c.issuer.data, c.issuer.data + c.issuer.length), issuer);
    buf_free(der);
}

TEST(RequestGeneration, Attributes)
{
    csr_record tmpl{};
    uint8_t key[32] = {};
    tmpl.spki.algorithm = OID_ID_ED25519;
    tmpl.spki.key.raw.key = der_field{key, 32, 0x04};
    tmpl.signature_algorithm = OID_ID_ED25519;
    const uint8_t a[] = {'a'}, b[] = {'b'};
    const x509_general_name names[2] = {{X509_GN_DNS_NAME, a, 1, 0, 0, 0}, {X509_GN_DNS_NAME, b, 1, 0, 0, 0}};
    byte_buffer* plain = csr_generate_der(&tmpl, nullptr, 0, nullptr, 0, fake_sign, nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    csr_record c;
    ASSERT_TRUE(csr_decode(&c, plain->data, plain->length));
    const uint8_t* end = c.request_info + c.request_info_length;
    // The request info ends with the empty attributes element, which is written even when there is
    // nothing to request.
    EXPECT_EQ(hex(end - 2, 2), "A000");
    EXPECT_EQ(c.subject_rdn_count, 0u);
    // The pointers in c refer to this buffer, so it is freed after the last check on them and c is
    // filled anew before its next use.
    buf_free(plain);

    byte_buffer* with_names = csr_generate_der(&tmpl, nullptr, 0, names, 2, fake_sign, nullptr, nullptr);
    ASSERT_NE(with_names, nullptr);
    ASSERT_TRUE(csr_decode(&c, with_names->data, with_names->length));
    ASSERT_EQ(c.extension_count, 1u);
    // The subject is empty here too, yet in a request the subjectAltName is not marked critical,
    // unlike in a generated certificate.
    EXPECT_EQ(c.critical_count, 0u);
    x509_extension e;
    ASSERT_TRUE(csr_extensions(&e, &c));
    EXPECT_EQ(e.ext_id, oid_id(OID_SUBJECT_ALT_NAME));
    EXPECT_EQ(e.critical, 0);
    EXPECT_EQ(e.seq.count, 2u);
    // Two dNSName elements in the order they were passed: 82 01 61 for "a" and 82 01 62 for "b".
    EXPECT_EQ(hex(e.seq.contents), "820161820162");
    buf_free(with_names);

    // A registeredID with OID id 0 is refused here as it is for certificates.
    x509_general_name bad{X509_GN_REGISTERED_ID, nullptr, 0, 0, 0, 0};
    errno = 0;
    EXPECT_EQ(csr_generate_der(&tmpl, nullptr, 0, &bad, 1, fake_sign, nullptr, nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    x500_name_attribute bad_attr{19, a, 1, 0x0C, nullptr, 0};
    EXPECT_EQ(csr_generate_der(&tmpl, &bad_attr, 1, nullptr, 0, fake_sign, nullptr, nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    size_t length = 0;
    char* pem = csr_generate_pem(&tmpl, nullptr, 0, names, 1, fake_sign, nullptr, nullptr, &length);
    ASSERT_NE(pem, nullptr);
    EXPECT_EQ(std::string(pem, 35), "-----BEGIN CERTIFICATE REQUEST-----");
    free(pem);
}
