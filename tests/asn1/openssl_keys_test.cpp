// Keys and parameters written by OpenSSL (make_keys.sh, run by the build):
// detected and decoded to the right fields, re-encoded to the same bytes, and
// our PEM read back by OpenSSL; a key of every key-algorithm row, as
// PrivateKeyInfo and OneAsymmetricKey, decodes, encodes and decodes to the
// same record.
#include "asn1_util.h"
#include "tests/support/oracle.h"

#include "crypto/hash/hash.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

using namespace asn1_test;

namespace {

// Set by the fixture's SetUp and empty until then, so the file helpers below work only inside
// OpenSslKeys tests.
std::string key_dir;

// The standard output of an openssl command; the test fails unless it exits
// with 0.
std::string run(const std::string& command)
{
    return tarn_test::run_oracle(command);
}

std::string string_der_hex(const std::string& der)
{
    return hex(reinterpret_cast<const uint8_t*>(der.data()), der.size());
}

// Where our PEM goes for OpenSSL to read; one name per test process.
std::string ours_pem()
{
    // Each write replaces the PEM before it, so OpenSSL has to read one before the next is
    // written. TearDown deletes the same name.
    return "ours_" + std::to_string(getpid()) + ".pem";
}

// A file that cannot be opened gives no bytes and no failure of its own; tests notice it by
// checking for an empty result or by a failing decode.
bytes read_key_file(const std::string& name)
{
    std::ifstream in(key_dir + "/" + name, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

std::string file_hex(const std::string& name)
{
    const bytes b = read_key_file(name);
    return hex(b.data(), b.size());
}

// The stream is closed on return, so the contents are on disk before a following openssl command
// opens the file.
void write_file(const std::string& name, const void* data, size_t length)
{
    std::ofstream out(key_dir + "/" + name, std::ios::binary);
    out.write(static_cast<const char*>(data), std::streamsize(length));
}

// The DER body of the first PEM block of a file.
bytes pem_body(const std::string& name)
{
    bytes text = read_key_file(name);
    // The decoded buffer belongs to this function, which copies it and releases it. The null check
    // returns by hand because ASSERT_NE cannot be used in a function that returns a value.
    byte_buffer* buf = pem_decode(reinterpret_cast<const char*>(text.data()), text.size());
    EXPECT_NE(buf, nullptr) << name;
    if (buf == nullptr)
        return {};
    bytes der(buf->data, buf->data + buf->length);
    buf_free(buf);
    return der;
}

// Fixture for the tests that need OpenSSL's files. A fatal failure in SetUp keeps the test body
// from running, so a missing command or key directory is reported once and not as a series of
// decode errors.
class OpenSslKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The build makes the keys when it finds the openssl command.
        key_dir = TARN_ASN1_KEY_DIR;
        ASSERT_FALSE(std::string(TARN_OPENSSL).empty()) << "the openssl command (test oracle) is needed";
        // Only the presence of this marker file is tested; a single missing key shows up later as
        // an empty read.
        ASSERT_TRUE(std::ifstream(key_dir + "/done").good())
            << "no OpenSSL keys in " << key_dir << " (the openssl command makes them)";
    }
    // Runs after a failed test too. A test that wrote no PEM has nothing to delete, and the result
    // of unlink is ignored.
    void TearDown() override { unlink((key_dir + "/" + ours_pem()).c_str()); }
};

// What one private key file must decode to. Curve and lengths are compared only for the kinds they
// apply to and stay 0 elsewhere.
struct private_row {
    const char* file;   // without extension; both .pem and .der are read
    // The tail of the log line that the detecting decoder writes.
    const char* detected;
    oid_id algorithm;
    // The record's version, not that of the RSA structure inside: rsa3_pkcs1 has 0 here while
    // rec.key.rsa.version is 1. dsa_trad has 1 because its public value y is kept in the record.
    uint32_t version;
    oid_id curve;       // EC only
    uint32_t private_length;  // raw and EC keys
    uint32_t public_length;   // raw and EC keys, 0 when absent
    bool round_trip;    // our encoding equals OpenSSL's
};

// The file names also steer the test: encode_as_read and pem_as_read look for pkcs1, sec1 and
// dsa_trad in them to choose the encoder, so a renamed or new file must follow the pattern.
const private_row private_rows[] = {
    {"rsa_pkcs1", "RSA Private Key", OID_RSA_ENCRYPTION, 0, 0, 0, 0, true},
    {"rsa3_pkcs1", "RSA Private Key", OID_RSA_ENCRYPTION, 0, 0, 0, 0, true},
    {"rsa_pkcs8", "PKCS #8", OID_RSA_ENCRYPTION, 0, 0, 0, 0, true},
    {"ec_p256_pkcs8", "PKCS #8", OID_ID_EC_PUBLIC_KEY, 0, OID_PRIME256V1, 32, 65, true},
    {"ec_p384_sec1", "EC Private Key", OID_ID_EC_PUBLIC_KEY, 0, OID_SECP384R1, 48, 97, true},
    {"ed25519_pkcs8", "PKCS #8", OID_ID_ED25519, 0, 0, 32, 0, true},
    {"ed448_pkcs8", "PKCS #8", OID_ID_ED448, 0, 0, 57, 0, true},
    {"x25519_pkcs8", "PKCS #8", OID_ID_X25519, 0, 0, 32, 0, true},
    {"x448_pkcs8", "PKCS #8", OID_ID_X448, 0, 0, 56, 0, true},
    {"dsa_trad", "DSA Private Key", OID_ID_DSA, 1, 0, 0, 0, true},
    {"dsa_pkcs8", "PKCS #8", OID_ID_DSA, 0, 0, 0, 0, true},
    {"dh_pkcs8", "PKCS #8", OID_DH_KEY_AGREEMENT, 0, 0, 0, 0, true},
    {"dhx_pkcs8", "PKCS #8", OID_DHPUBLICNUMBER, 0, 0, 0, 0, true},
    {"pss_pkcs8", "PKCS #8", OID_ID_RSASSA_PSS, 0, 0, 0, 0, true},
    // OpenSSL writes NULL parameters in the hash AlgorithmIdentifier, which
    // our encoder leaves out.
    {"pssr_pkcs8", "PKCS #8", OID_ID_RSASSA_PSS, 0, 0, 0, 0, false},
};

// Encodes the record in the format its file had, since a decoded record alone does not tell a PKCS
// #1 file from a PKCS #8 one. The caller releases the result with buf_free.
byte_buffer* encode_as_read(const private_row& row, const pkcs8_record& rec)
{
    std::string f = row.file;
    if (f.find("pkcs1") != std::string::npos)
        return asn1_rsa_private_key_to_der(&rec.key.rsa);
    if (f.find("sec1") != std::string::npos)
        return asn1_ec_private_key_to_der(&rec.key.ec);
    if (f == "dsa_trad")
        return asn1_dsa_private_key_to_der(&rec.key.dsa);
    return pkcs8_to_der(&rec);
}

// The PEM side of encode_as_read; the two must choose the same format for a row. The text is
// released with free, not buf_free.
char* pem_as_read(const private_row& row, const pkcs8_record& rec, size_t* length)
{
    std::string f = row.file;
    if (f.find("pkcs1") != std::string::npos)
        return asn1_rsa_private_key_to_pem(&rec.key.rsa, length);
    if (f.find("sec1") != std::string::npos)
        return asn1_ec_private_key_to_pem(&rec.key.ec, length);
    if (f == "dsa_trad")
        return asn1_dsa_private_key_to_pem(&rec.key.dsa, length);
    return pkcs8_to_pem(&rec, length);
}

// OpenSSL's modulus line "Modulus=HEX" against a decoded n.
void expect_modulus(const std::string& file, const der_field& n)
{
    std::string line = run(std::string(TARN_OPENSSL) + " rsa -noout -modulus -in " + key_dir + "/" +
                           file + ".pem 2>/dev/null");
    std::string mod = hex(n);
    // A DER INTEGER with its top bit set carries a zero octet in front, which OpenSSL does not
    // print: 00C5 is compared as C5. DER allows at most one such octet, so one is enough to
    // remove.
    if (mod.substr(0, 2) == "00")
        mod = mod.substr(2);
    EXPECT_EQ(line, "Modulus=" + mod + "\n");
}

// Takes each file through detection, a field-by-field check, re-encoding and, for the PEM variant,
// a reading by OpenSSL. Both variants of a file must give the same record, so they share one row
// of expectations.
TEST_F(OpenSslKeys, PrivateKeys)
{
    for (const private_row& row : private_rows) {
        for (const char* ext : {".der", ".pem"}) {
            std::string name = std::string(row.file) + ext;
            SCOPED_TRACE(name);
            // The character after the dot tells the two extensions apart.
            bytes der = ext[1] == 'd' ? read_key_file(name) : pem_body(name);
            ASSERT_FALSE(der.empty());
            std::vector<log_line> log;
            pkcs8_record rec;
            ASSERT_TRUE(asn1_private_key_decode_any_cb(&rec, der.data(), der.size(), capture_log, &log));
            // Detection must report its result once; attempts at other formats may not leave lines
            // of their own.
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].level, ASN1_LOG_INFO);
            EXPECT_EQ(log[0].text, std::string("ASN.1 type detected as ") + row.detected);
            EXPECT_EQ(rec.algorithm, row.algorithm);
            EXPECT_EQ(rec.version, row.version);
            switch (rec.algorithm) {
            case OID_ID_EC_PUBLIC_KEY:
                EXPECT_EQ(rec.key.ec.curve, row.curve);
                EXPECT_EQ(rec.key.ec.private_key.length, row.private_length);
                EXPECT_EQ(rec.key.ec.public_key.length, row.public_length);
                // 04 marks an uncompressed point: one octet and two coordinates, so 1 + 2 * 32 =
                // 65 for P-256 and 1 + 2 * 48 = 97 for P-384.
                EXPECT_EQ(rec.key.ec.public_key.data[0], 0x04);
                break;
            case OID_ID_ED25519:
            case OID_ID_ED448:
            case OID_ID_X25519:
            case OID_ID_X448:
                EXPECT_EQ(rec.key.raw.private_key.length, row.private_length);
                // Tag 0 means the field is absent; these files are version 0 and hold no public
                // key.
                EXPECT_EQ(rec.key.raw.public_key.tag, 0);
                break;
            case OID_RSA_ENCRYPTION:
            case OID_ID_RSASSA_PSS:
                EXPECT_EQ(hex(rec.key.rsa.e), "010001");
                // The count covers primes beyond p and q, so a three-prime key has 1. Such a key
                // carries RSA version 1, a two-prime key version 0.
                EXPECT_EQ(rec.key.rsa.other_count, std::string(row.file) == "rsa3_pkcs1" ? 1 : 0);
                EXPECT_EQ(rec.key.rsa.version, rec.key.rsa.other_count != 0 ? 1u : 0u);
                if (rec.algorithm == OID_RSA_ENCRYPTION) {
                    expect_modulus(row.file, rec.key.rsa.n);
                }
                break;
            case OID_ID_DSA:
                // A 1024-bit prime is 128 octets with the top bit set, plus the zero octet that
                // keeps the INTEGER positive. The 257 for DH below is the same for 2048 bits.
                EXPECT_EQ(rec.key.dsa.params.p.length, 129u);
                // The traditional format stores y as an INTEGER, tag 2. The PKCS #8 file has only
                // x, so y stays absent.
                EXPECT_EQ(rec.key.dsa.y.tag, row.version == 1 ? 2 : 0);
                break;
            case OID_DHPUBLICNUMBER:
                // The presence of q is what separates these parameters from the PKCS #3 ones in
                // the next case.
                EXPECT_NE(rec.key.dh.params.q.tag, 0);
                break;
            case OID_DH_KEY_AGREEMENT:
                EXPECT_EQ(rec.key.dh.params.p.length, 257u);
                EXPECT_EQ(rec.key.dh.params.q.tag, 0);
                break;
            default:
                ADD_FAILURE() << "unexpected algorithm";
            }
            if (rec.algorithm == OID_ID_RSASSA_PSS) {
                bool restricted = std::string(row.file) == "pssr_pkcs8";
                // pss_pkcs8 is expected to read as the RSASSA-PSS defaults, SHA-1 for both hashes
                // and a salt of 20 octets, with restricted 0. pssr_pkcs8 names SHA-256 and a salt
                // of 32. The trailer is BC in both.
                EXPECT_EQ(rec.pss.hash, restricted ? OID_ID_SHA256 : OID_ID_SHA1);
                EXPECT_EQ(rec.pss.mgf1_hash, restricted ? OID_ID_SHA256 : OID_ID_SHA1);
                EXPECT_EQ(rec.pss.salt_length, restricted ? 32 : 20);
                EXPECT_EQ(rec.pss.restricted, restricted ? 1 : 0);
                EXPECT_EQ(rec.pss.trailer, 0xBC);
            }
            // Re-encoding.
            byte_buffer* again = encode_as_read(row, rec);
            ASSERT_NE(again, nullptr);
            // A row without a byte-exact round trip must still encode; its content is then judged
            // by OpenSSL below.
            if (row.round_trip) {
                EXPECT_EQ(hex(again->data, again->length), hex(der.data(), der.size()));
            }
            buf_free(again);
            // Our PEM is the same key to OpenSSL (asked once per key).
            if (ext[1] == 'd')
                continue;
            size_t length = 0;
            char* pem = pem_as_read(row, rec, &length);
            ASSERT_NE(pem, nullptr);
            EXPECT_EQ(std::string(pem).size(), length);
            // The first line feed must directly follow a carriage return, which puts the CR LF
            // pair one position earlier.
            EXPECT_EQ(std::string(pem).find("\r\n"), std::string(pem).find('\n') - 1);
            write_file(ours_pem(), pem, length);
            free(pem);
            std::string openssl = TARN_OPENSSL;
            // Both files go through the same command, so OpenSSL's own output is compared on each
            // side. That lets the pssr row match although our bytes differ from the file's.
            std::string theirs = string_der_hex(run(openssl + " pkey -in " + key_dir + "/" + row.file +
                                     ".pem -outform DER 2>/dev/null"));
            std::string ours =
                string_der_hex(run(openssl + " pkey -in " + key_dir + "/" + ours_pem() + " -outform DER 2>/dev/null"));
            // Two empty outputs would compare as equal.
            EXPECT_FALSE(ours.empty());
            EXPECT_EQ(ours, theirs);
        }
    }
}

// ---- Every key-algorithm row as PrivateKeyInfo and OneAsymmetricKey --------

// An OpenSSL key of a key-algorithm row: its PKCS #8 file (version 0) and
// the SubjectPublicKeyInfo OpenSSL wrote of it.
struct row_key {
    oid_id algorithm;
    const char* pkcs8;
    const char* spki;
    bool canonical;  // OpenSSL's PKCS #8 is our encoding of it
};

// Each row of asn1_key_algorithms needs at least one entry here, or the test that walks this table
// fails. RSASSA-PSS has two, without and with parameters.
const row_key row_keys[] = {
    {OID_RSA_ENCRYPTION, "rsa_pkcs8", "rsa_spki", true},
    {OID_ID_RSASSA_PSS, "pss_pkcs8", "pss_spki", true},
    // NULL parameters in the hash AlgorithmIdentifiers, which we leave out.
    {OID_ID_RSASSA_PSS, "pssr_pkcs8", "pssr_spki", false},
    {OID_ID_DSA, "dsa_pkcs8", "dsa_spki", true},
    {OID_DHPUBLICNUMBER, "dhx_pkcs8", "dhx_spki", true},
    {OID_DH_KEY_AGREEMENT, "dh_pkcs8", "dh_spki", true},
    {OID_ID_EC_PUBLIC_KEY, "ec_p256_pkcs8", "ec_p256_spki", true},
    {OID_ID_X25519, "x25519_pkcs8", "x25519_spki", true},
    {OID_ID_X448, "x448_pkcs8", "x448_spki", true},
    {OID_ID_ED25519, "ed25519_pkcs8", "ed25519_spki", true},
    {OID_ID_ED448, "ed448_pkcs8", "ed448_spki", true},
};

// The elements of the outer SEQUENCE of der, each whole (identifier, length,
// contents); definite lengths of up to four octets.
std::vector<bytes> elements(const bytes& der)
{
    // Returns the offset just past the element that starts at the given one. For 30 82 01 22 the
    // 82 announces two length octets, so the header is 4, the length 0x122 = 290 and the end 294
    // further on.
    auto element_end = [&](size_t at) {
        EXPECT_LT(at + 1, der.size());
        size_t length = der[at + 1], header = 2;
        if (length & 0x80) {
            size_t n = length & 0x7F;
            EXPECT_TRUE(n >= 1 && n <= 4);
            length = 0;
            for (size_t i = 0; i < n; i++)
                length = length << 8 | der.at(at + 2 + i);
            header += n;
        }
        return at + header + length;
    };
    std::vector<bytes> out;
    // The outer SEQUENCE must fill the input exactly; trailing octets count as an error.
    if (der.size() < 2 || der[0] != 0x30 || element_end(0) != der.size()) {
        ADD_FAILURE() << "not one SEQUENCE";
        return out;
    }
    // Skips the outer header: 2 octets in the short form, or 4 when the length octet is 82.
    size_t at = der[1] & 0x80 ? 2 + (der[1] & 0x7F) : 2;
    while (at < der.size()) {
        size_t end = element_end(at);
        // Returning no elements at all makes the caller's check of the count fail, so a partial
        // list is not used.
        if (end > der.size()) {
            ADD_FAILURE() << "element past the end";
            return {};
        }
        out.emplace_back(der.begin() + long(at), der.begin() + long(end));
        at = end;
    }
    return out;
}

// Copies the buffer and releases it, so encoder results can be passed straight in. Null comes back
// as an empty vector, which callers have to test for.
bytes buffer_bytes(byte_buffer* b)
{
    bytes out = b != nullptr ? bytes(b->data, b->data + b->length) : bytes{};
    buf_free(b);
    return out;
}

// Where rec keeps the public key that [1] carries; null for the kinds whose
// [1] is read and not kept (RSA, EC).
template <class Record>
auto kept_public_key(Record& rec) -> decltype(&rec.key.dh.y)
{
    // The row pointer is used unchecked, so rec.algorithm must be one of the key algorithms, as it
    // is after a successful decode. The result points into rec itself, and round_trip_row_key
    // writes through it to clear the key.
    switch (asn1_key_algorithm_of(rec.algorithm)->kind) {
    case ASN1_KEY_RAW:
        return &rec.key.raw.public_key;
    case ASN1_KEY_DSA:
        return &rec.key.dsa.y;
    case ASN1_KEY_DH:
        return &rec.key.dh.y;
    case ASN1_KEY_EC:
    case ASN1_KEY_RSA:
        break;
    }
    return nullptr;
}

// The tag is compared as well as the contents, because an absent field and a present but empty one
// look the same in hex.
void expect_same_field(const der_field& a, const der_field& b, const char* name)
{
    EXPECT_EQ(a.tag, b.tag) << name;
    EXPECT_EQ(hex(a), hex(b)) << name;
}

// Every field the record keeps for its algorithm, by value.
void expect_same_record(const pkcs8_record& a, const pkcs8_record& b)
{
    EXPECT_EQ(a.version, b.version);
    // The switch reads the same member of both records, chosen by a's algorithm, so a mismatch has
    // to stop the comparison here.
    ASSERT_EQ(a.algorithm, b.algorithm);
    EXPECT_EQ(a.pss.hash, b.pss.hash);
    EXPECT_EQ(a.pss.mgf1_hash, b.pss.mgf1_hash);
    EXPECT_EQ(a.pss.salt_length, b.pss.salt_length);
    EXPECT_EQ(a.pss.trailer, b.pss.trailer);
    EXPECT_EQ(a.pss.restricted, b.pss.restricted);
    switch (asn1_key_algorithm_of(a.algorithm)->kind) {
    case ASN1_KEY_RAW:
        expect_same_field(a.key.raw.private_key, b.key.raw.private_key, "raw private_key");
        expect_same_field(a.key.raw.public_key, b.key.raw.public_key, "raw public_key");
        break;
    case ASN1_KEY_EC:
        EXPECT_EQ(a.key.ec.curve, b.key.ec.curve);
        expect_same_field(a.key.ec.private_key, b.key.ec.private_key, "ec private_key");
        expect_same_field(a.key.ec.public_key, b.key.ec.public_key, "ec public_key");
        break;
    case ASN1_KEY_DSA:
        expect_same_field(a.key.dsa.params.p, b.key.dsa.params.p, "dsa p");
        expect_same_field(a.key.dsa.params.q, b.key.dsa.params.q, "dsa q");
        expect_same_field(a.key.dsa.params.g, b.key.dsa.params.g, "dsa g");
        expect_same_field(a.key.dsa.y, b.key.dsa.y, "dsa y");
        expect_same_field(a.key.dsa.x, b.key.dsa.x, "dsa x");
        break;
    case ASN1_KEY_DH:
        expect_same_field(a.key.dh.params.p, b.key.dh.params.p, "dh p");
        expect_same_field(a.key.dh.params.g, b.key.dh.params.g, "dh g");
        expect_same_field(a.key.dh.params.q, b.key.dh.params.q, "dh q");
        EXPECT_EQ(a.key.dh.params.private_value_length, b.key.dh.params.private_value_length);
        expect_same_field(a.key.dh.x, b.key.dh.x, "dh x");
        expect_same_field(a.key.dh.y, b.key.dh.y, "dh y");
        break;
    case ASN1_KEY_RSA: {
        const asn1_rsa_private_key &ka = a.key.rsa, &kb = b.key.rsa;
        EXPECT_EQ(ka.version, kb.version);
        // The loop below reads both arrays up to a's count, which is only meaningful when the
        // counts agree.
        ASSERT_EQ(ka.other_count, kb.other_count);
        expect_same_field(ka.n, kb.n, "rsa n");
        expect_same_field(ka.e, kb.e, "rsa e");
        expect_same_field(ka.d, kb.d, "rsa d");
        expect_same_field(ka.p, kb.p, "rsa p");
        expect_same_field(ka.q, kb.q, "rsa q");
        expect_same_field(ka.dp, kb.dp, "rsa dp");
        expect_same_field(ka.dq, kb.dq, "rsa dq");
        expect_same_field(ka.qinv, kb.qinv, "rsa qinv");
        // The second bound keeps the index inside the array even if a decoder reported too large a
        // count.
        for (unsigned i = 0; i < ka.other_count && i < ASN1_RSA_MAX_OTHER_PRIMES; i++) {
            expect_same_field(ka.other[i].r, kb.other[i].r, "rsa other r");
            expect_same_field(ka.other[i].d, kb.other[i].d, "rsa other d");
            expect_same_field(ka.other[i].t, kb.other[i].t, "rsa other t");
        }
        break;
    }
    }
}

// Decode, encode, decode: the two records are the same, the second encodes
// to the same bytes, and a canonical input is the encoding itself.
void expect_round_trip(const bytes& in, bool canonical, pkcs8_record* first)
{
    // first is filled for the caller, who goes on comparing it. The ASSERT lines leave only this
    // function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(pkcs8_decode(first, in.data(), in.size()));
    ASSERT_TRUE(pkcs8_is_complete(first));
    bytes der = buffer_bytes(pkcs8_to_der(first));
    ASSERT_FALSE(der.empty());
    pkcs8_record second;
    ASSERT_TRUE(pkcs8_decode(&second, der.data(), der.size()))
        << "our encoding, which starts " << hex(der.data(), std::min<size_t>(der.size(), 8));
    expect_same_record(*first, second);
    bytes again = buffer_bytes(pkcs8_to_der(&second));
    // Once in our form the encoding must not change again. This holds for inputs that are not
    // canonical too, where only the first encoding may differ from the input.
    EXPECT_EQ(hex(again.data(), again.size()), hex(der.data(), der.size()));
    if (canonical) {
        EXPECT_EQ(hex(der.data(), der.size()), hex(in.data(), in.size()));
    }
    // PEM carries the same bytes.
    size_t length = 0;
    // The length comes from the encoder, and the PEM is decoded from first, so this also ties the
    // PEM writer to the DER writer.
    char* pem = pkcs8_to_pem(first, &length);
    ASSERT_NE(pem, nullptr);
    bytes back = buffer_bytes(pem_decode(pem, length));
    free(pem);
    EXPECT_EQ(hex(back.data(), back.size()), hex(der.data(), der.size()));
}

// The round trips of k's key as PrivateKeyInfo, as OneAsymmetricKey with
// [1], and under the row's older OID.
void round_trip_row_key(const row_key& k)
{
    // The row supplies the older OID for the last part of this function.
    const asn1_key_algorithm* row = asn1_key_algorithm_of(k.algorithm);
    ASSERT_NE(row, nullptr);
    // OpenSSL's files: a PrivateKeyInfo of the row's algorithm and the
    // SubjectPublicKeyInfo of the same key, whose subjectPublicKey
    // becomes [1]. OpenSSL does not read a OneAsymmetricKey, so the
    // pieces are checked: the public key is the one OpenSSL derives from
    // the private key file now.
    bytes v0 = read_key_file(std::string(k.pkcs8) + ".der");
    bytes spki_der = read_key_file(std::string(k.spki) + ".der");
    ASSERT_FALSE(v0.empty());
    ASSERT_FALSE(spki_der.empty());
    // Guards against a stored public key file that does not belong to the private key; [1] built
    // from it would otherwise describe another key.
    EXPECT_EQ(file_hex(std::string(k.spki) + ".der"),
              string_der_hex(run(std::string(TARN_OPENSSL) + " pkey -in " + key_dir + "/" + k.pkcs8 +
                          ".der -inform DER -pubout -outform DER 2>/dev/null")));
    spki_record spki;
    ASSERT_TRUE(x509_spki_decode(&spki, spki_der.data(), spki_der.size()));
    EXPECT_EQ(spki.algorithm, k.algorithm);
    std::vector<bytes> parts = elements(v0);
    // Version, AlgorithmIdentifier and privateKey. A file with attributes would have a fourth
    // element and could not be reassembled as below.
    ASSERT_EQ(parts.size(), 3u);
    ASSERT_EQ(hex(parts[0].data(), parts[0].size()), "020100");
    std::vector<bytes> spki_parts = elements(spki_der);
    // The AlgorithmIdentifier and the BIT STRING with the key.
    ASSERT_EQ(spki_parts.size(), 2u);
    ASSERT_EQ(spki_parts[1][0], DER_BIT_STRING);
    // [1] IMPLICIT BIT STRING: subjectPublicKey retagged.
    bytes public_key = spki_parts[1];
    // 81 is context-specific tag 1, primitive. Only the identifier octet changes; length,
    // unused-bits octet and key stay, so an X25519 key goes from 03 21 00 to 81 21 00.
    public_key[0] = 0x81;
    bytes v1 = seq({integer("01"), parts[1], parts[2], public_key});

    // Declared outside the blocks because the alias part compares against both.
    pkcs8_record rec0, rec1;
    {
        SCOPED_TRACE("version 0");
        // A fatal failure inside the helper would otherwise return here with rec0 unfilled, and
        // the comparisons below would read it.
        ASSERT_NO_FATAL_FAILURE(expect_round_trip(v0, k.canonical, &rec0));
    }
    {
        SCOPED_TRACE("version 1 with [1]");
        // [1] is kept, and written again, where the record has a place
        // for it; elsewhere the record is the PrivateKeyInfo's.
        bool keeps = kept_public_key(rec0) != nullptr;
        // For RSA and EC the [1] element is dropped on decoding, so our output is shorter than v1
        // and cannot be compared with it byte for byte. The stability checks still apply.
        ASSERT_NO_FATAL_FAILURE(expect_round_trip(v1, k.canonical && keeps, &rec1));
        EXPECT_EQ(rec1.version, keeps ? 1u : 0u);
        // Taking the version and the public key back out of the version-1 record must give the
        // version-0 record, which shows that adding [1] changed nothing else.
        pkcs8_record without = rec1;
        if (keeps) {
            EXPECT_NE(kept_public_key(rec1)->tag, 0);
            without.version = 0;
            *kept_public_key(without) = der_field{nullptr, 0, 0};
        }
        expect_same_record(rec0, without);
    }
    // An older OID of the row reads as the row's, which is what is written.
    if (row->alias != OID_NONE) {
        SCOPED_TRACE("alias");
        // Only the OID inside the AlgorithmIdentifier is replaced; its parameters are carried over
        // unchanged.
        std::vector<bytes> id = elements(parts[1]);
        ASSERT_FALSE(id.empty());
        id[0] = oid(row->alias);
        ASSERT_LE(id.size(), 2u);  // the OID and the parameters
        // The parameters are optional, and an absent element must stay absent.
        bytes aliased_id = id.size() == 1 ? seq({id[0]}) : seq({id[0], id[1]});
        for (bool one : {false, true}) {
            bytes in = one ? seq({integer("01"), aliased_id, parts[2], public_key})
                           : seq({integer("00"), aliased_id, parts[2]});
            pkcs8_record rec;
            // Never canonical: the row's own OID is written, so the output differs from this input
            // by design.
            ASSERT_NO_FATAL_FAILURE(expect_round_trip(in, false, &rec));
            EXPECT_EQ(rec.algorithm, k.algorithm);
            // The older OID may not leave a trace in the record, which has to equal the one read
            // under the row's OID.
            expect_same_record(one ? rec1 : rec0, rec);
        }
    }
}

TEST_F(OpenSslKeys, EveryRowRoundTripsAsPrivateKeyInfoAndOneAsymmetricKey)
{
    // Every row has a key here, so a new row comes with its round trip.
    for (uint32_t i = 0; i < asn1_key_algorithm_count; i++) {
        oid_id alg = asn1_key_algorithms[i].oid;
        // The name of an algorithm without a key is printed, and the remaining rows are still
        // checked.
        EXPECT_TRUE(std::any_of(std::begin(row_keys), std::end(row_keys),
                                [alg](const row_key& k) { return k.algorithm == alg; }))
            << oid_name(alg);
    }
    for (const row_key& k : row_keys) {
        SCOPED_TRACE(k.pkcs8);
        round_trip_row_key(k);
    }
}

// Every proper prefix of a key must be refused, and so must a key with one octet added. The files
// cover the distinct formats, with the three-prime and the restricted PSS key among them for their
// optional parts.
TEST_F(OpenSslKeys, TruncatedAndExtendedKeysAreRefused)
{
    for (const char* file : {"rsa3_pkcs1.der", "ec_p384_sec1.der", "ec_p256_pkcs8.der", "dsa_trad.der",
                             "ed25519_pkcs8.der", "dhx_pkcs8.der", "pssr_pkcs8.der"}) {
        SCOPED_TRACE(file);
        bytes der = read_key_file(file);
        ASSERT_FALSE(der.empty());
        pkcs8_record rec;
        for (size_t n = 0; n < der.size(); n++) {
            // A copy of exactly n octets, so that a read beyond the cut also leaves the vector and
            // a memory checker can see it. n = 0 tests empty input.
            bytes cut(der.begin(), der.begin() + long(n));
            ASSERT_FALSE(asn1_private_key_decode_any(&rec, cut.data(), cut.size())) << n;
            ASSERT_FALSE(pkcs8_decode(&rec, cut.data(), cut.size())) << n;
            // These two decoders also meet files of other formats, which they refuse at any
            // length; on the files of their own format they face the real cuts.
            ASSERT_FALSE(asn1_rsa_private_key_decode(&rec.key.rsa, cut.data(), cut.size())) << n;
            ASSERT_FALSE(asn1_ec_private_key_decode(&rec.key.ec, cut.data(), cut.size())) << n;
        }
        bytes longer = der;
        // A complete key followed by one stray octet: the outer SEQUENCE ends before the input
        // does.
        longer.push_back(0);
        std::vector<log_line> log;
        EXPECT_FALSE(asn1_private_key_decode_any_cb(&rec, longer.data(), longer.size(), capture_log, &log));
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].text, "ASN.1 encoding invalid");
        EXPECT_EQ(log[0].level, ASN1_LOG_ERROR);
        // The same record is used again after all those failures, so a refused decode must not
        // spoil the next one.
        EXPECT_TRUE(asn1_private_key_decode_any(&rec, der.data(), der.size()));
    }
}

struct public_row {
    const char* file;
    oid_id algorithm;
};

const public_row public_rows[] = {
    {"rsa_spki", OID_RSA_ENCRYPTION},   {"ec_p256_spki", OID_ID_EC_PUBLIC_KEY},
    {"ec_p384_spki", OID_ID_EC_PUBLIC_KEY}, {"ed25519_spki", OID_ID_ED25519},
    {"ed448_spki", OID_ID_ED448},       {"x25519_spki", OID_ID_X25519},
    {"x448_spki", OID_ID_X448},         {"dsa_spki", OID_ID_DSA},
    {"dh_spki", OID_DH_KEY_AGREEMENT},  {"dhx_spki", OID_DHPUBLICNUMBER},
    {"pss_spki", OID_ID_RSASSA_PSS},
};

// The public counterpart of PrivateKeys: detection, byte-exact re-encoding, key identifiers and a
// reading by OpenSSL, first for SubjectPublicKeyInfo and then for the bare RSAPublicKey form.
TEST_F(OpenSslKeys, PublicKeys)
{
    std::string openssl = TARN_OPENSSL;
    for (const public_row& row : public_rows) {
        for (const char* ext : {".der", ".pem"}) {
            std::string name = std::string(row.file) + ext;
            SCOPED_TRACE(name);
            bytes der = ext[1] == 'd' ? read_key_file(name) : pem_body(name);
            ASSERT_FALSE(der.empty());
            std::vector<log_line> log;
            spki_record rec;
            ASSERT_TRUE(asn1_public_key_decode_any_cb(&rec, der.data(), der.size(), capture_log, &log));
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].text, "ASN.1 type detected as SubjectPublicKeyInfo");
            EXPECT_EQ(rec.algorithm, row.algorithm);
            EXPECT_TRUE(x509_spki_is_complete(&rec));
            byte_buffer* again = x509_spki_to_der(&rec);
            ASSERT_NE(again, nullptr);
            // Exact for every row of the table. pssr_spki is left out of it, since its NULL
            // parameters are not written back.
            EXPECT_EQ(hex(again->data, again->length), hex(der.data(), der.size()));
            buf_free(again);
            // Key identifier: of the record, of the bytes, and SHA-1 of the key bits.
            uint8_t id_rec[20], id_der[20], id_bits[20];
            // The identifier from the decoded record must match the one from the encoded bytes, so
            // both entry points hash the same key bits.
            ASSERT_TRUE(x509_key_identifier(id_rec, &rec));
            ASSERT_TRUE(x509_key_identifier_der(id_der, der.data(), der.size()));
            EXPECT_EQ(hex(id_rec, 20), hex(id_der, 20));
            // Recomputed by hand for EC only, where the record holds the point, which is the whole
            // content of the BIT STRING after its unused-bits octet. For other kinds id_bits stays
            // unset and is not read.
            if (rec.algorithm == OID_ID_EC_PUBLIC_KEY) {
                sha1_digest(id_bits, rec.key.ec.point.data, rec.key.ec.point.length);
                EXPECT_EQ(hex(id_bits, 20), hex(id_der, 20));
            }
            if (ext[1] == 'd')
                continue;
            size_t length = 0;
            char* pem = x509_spki_to_pem(&rec, &length);
            ASSERT_NE(pem, nullptr);
            write_file(ours_pem(), pem, length);
            free(pem);
            std::string ours = string_der_hex(run(openssl + " pkey -pubin -in " + key_dir +
                                   "/" + ours_pem() + " -outform DER 2>/dev/null"));
            // OpenSSL wrote this file itself, so its DER serves as the expected output without a
            // second command.
            std::string theirs = file_hex(std::string(row.file) + ".der");
            EXPECT_FALSE(ours.empty());
            EXPECT_EQ(ours, theirs);
        }
    }
    // RSAPublicKey.
    for (const char* ext : {".der", ".pem"}) {
        std::string name = std::string("rsa_pub_pkcs1") + ext;
        SCOPED_TRACE(name);
        bytes der = ext[1] == 'd' ? read_key_file(name) : pem_body(name);
        std::vector<log_line> log;
        spki_record rec;
        ASSERT_TRUE(asn1_public_key_decode_any_cb(&rec, der.data(), der.size(), capture_log, &log));
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].text, "ASN.1 type detected as RSA Public Key");
        EXPECT_EQ(rec.algorithm, oid_id(OID_RSA_ENCRYPTION));
        // The modulus is asked of the private key file, so rsa_pub_pkcs1 has to be the public half
        // of rsa_pkcs1.
        expect_modulus("rsa_pkcs1", rec.key.rsa.key.n);
        byte_buffer* again = asn1_rsa_public_key_to_der(&rec.key.rsa.key);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(hex(again->data, again->length), hex(der.data(), der.size()));
        buf_free(again);
        size_t length = 0;
        char* pem = asn1_rsa_public_key_to_pem(&rec.key.rsa.key, &length);
        ASSERT_NE(pem, nullptr);
        // The BEGIN line is 30 characters, 32 with its CR LF.
        EXPECT_EQ(std::string(pem).substr(0, 32), "-----BEGIN RSA PUBLIC KEY-----\r\n");
        write_file(ours_pem(), pem, length);
        free(pem);
        // The two RSAPublicKey switches keep input and output in this form; the file compared with
        // is RSAPublicKey too, not SubjectPublicKeyInfo.
        std::string ours = string_der_hex(run(openssl + " rsa -RSAPublicKey_in -in " + key_dir +
                               "/" + ours_pem() + " -RSAPublicKey_out -outform DER 2>/dev/null"));
        EXPECT_EQ(ours, file_hex("rsa_pub_pkcs1.der"));
    }
}

// Each kind of parameters is decoded, encoded to the same bytes and handed to OpenSSL as PEM. The
// variables b, pem, length and dh are reused from one kind to the next, so each buffer is released
// before the next is assigned.
TEST_F(OpenSslKeys, DomainParameters)
{
    std::string openssl = TARN_OPENSSL;
    // Writes our PEM, lets the given openssl command turn it into DER and compares that with
    // OpenSSL's own file. The text stays owned by the caller.
    auto same_to_openssl = [&](const char* pem, size_t length, const char* command, const char* file) {
        write_file(ours_pem(), pem, length);
        std::string ours = string_der_hex(run(openssl + " " + command + " -in " + key_dir +
                               "/" + ours_pem() + " -outform DER 2>/dev/null"));
        EXPECT_FALSE(ours.empty()) << command;
        EXPECT_EQ(ours, file_hex(file));
    };
    size_t length = 0;

    bytes dsa = read_key_file("dsa_params.der");
    asn1_dsa_params dp;
    ASSERT_TRUE(asn1_dsa_params_decode(&dp, dsa.data(), dsa.size()));
    EXPECT_EQ(dp.p.length, 129u);
    byte_buffer* b = asn1_dsa_params_to_der(&dp);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(hex(b->data, b->length), hex(dsa.data(), dsa.size()));
    buf_free(b);
    char* pem = asn1_dsa_params_to_pem(&dp, &length);
    ASSERT_NE(pem, nullptr);
    same_to_openssl(pem, length, "dsaparam", "dsa_params.der");
    free(pem);
    // `dsaparam -genkey` writes the parameters first: the reader takes that block.
    bytes first = pem_body("dsa_params_and_key.pem");
    // Decoding would fail if the reader had taken the key block that follows the parameters.
    EXPECT_TRUE(asn1_dsa_params_decode(&dp, first.data(), first.size()));

    // PKCS #3 (ffdhe2048) and OpenSSL's DSA-style DH parameters (p, g, q).
    bytes ffdhe = read_key_file("dh_ffdhe.der");
    asn1_dh_params dh;
    ASSERT_TRUE(asn1_pkcs3_dh_params_decode(&dh, ffdhe.data(), ffdhe.size()));
    // The general decoder must recognise what the PKCS #3 decoder accepts. It fills dh last, so
    // the checks and encodings that follow use its result.
    ASSERT_TRUE(asn1_dh_params_decode(&dh, ffdhe.data(), ffdhe.size()));
    EXPECT_EQ(dh.q.tag, 0);
    b = asn1_pkcs3_dh_params_to_der(&dh);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(hex(b->data, b->length), hex(ffdhe.data(), ffdhe.size()));
    buf_free(b);
    pem = asn1_pkcs3_dh_params_to_pem(&dh, &length);
    ASSERT_NE(pem, nullptr);
    same_to_openssl(pem, length, "dhparam", "dh_ffdhe.der");
    free(pem);

    bytes dsaish = read_key_file("dh_dsaparam.der");
    ASSERT_TRUE(asn1_dh_params_decode(&dh, dsaish.data(), dsaish.size()));
    // dh still holds the PKCS #3 result without q before this decode, so a nonzero tag shows that
    // q was read from this file.
    EXPECT_NE(dh.q.tag, 0);
    EXPECT_EQ(dh.private_value_length, 0);

    bytes x942 = read_key_file("dh_x942.der");
    ASSERT_TRUE(asn1_x942_dh_params_decode(&dh, x942.data(), x942.size()));
    ASSERT_TRUE(asn1_dh_params_decode(&dh, x942.data(), x942.size()));
    // Encodes the record left by the general decoder, so equal bytes show that it kept everything
    // the X9.42 form needs.
    b = asn1_x942_dh_params_to_der(&dh);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(hex(b->data, b->length), hex(x942.data(), x942.size()));
    buf_free(b);
    pem = asn1_x942_dh_params_to_pem(&dh, &length);
    ASSERT_NE(pem, nullptr);
    same_to_openssl(pem, length, "dhparam", "dh_x942.der");
    free(pem);

    bytes ec = read_key_file("ec_params.der");
    // These parameters are a named curve, so a single OID id takes the place of a record and is
    // passed to the encoders by value.
    oid_id curve = 0;
    ASSERT_TRUE(asn1_ec_params_decode(&curve, ec.data(), ec.size()));
    EXPECT_EQ(curve, oid_id(OID_PRIME256V1));
    b = asn1_ec_params_to_der(curve);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(hex(b->data, b->length), hex(ec.data(), ec.size()));
    buf_free(b);
    pem = asn1_ec_params_to_pem(curve, &length);
    ASSERT_NE(pem, nullptr);
    same_to_openssl(pem, length, "ecparam", "ec_params.der");
    free(pem);
}

}  // namespace
