// Keys and parameters written by OpenSSL (make_keys.sh, run by the build):
// detected and decoded to the right fields, re-encoded to the same bytes, and
// our PEM read back by OpenSSL.
#include "asn1_util.h"
#include "tests/support/oracle.h"

#include "crypto/hash/hash.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

using namespace asn1_test;

namespace {

std::string key_dir;

// The standard output of an openssl command; the test fails unless it exits
// with 0.
std::string run(const std::string& command)
{
    return tarn_test::run_oracle(command);
}

std::string der_hex(const std::string& der)
{
    return hex(reinterpret_cast<const uint8_t*>(der.data()), der.size());
}

// Where our PEM goes for OpenSSL to read; one name per test process.
std::string ours_pem()
{
    return "ours_" + std::to_string(getpid()) + ".pem";
}

bytes read_file(const std::string& name)
{
    std::ifstream in(key_dir + "/" + name, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

std::string file_hex(const std::string& name)
{
    const bytes b = read_file(name);
    return hex(b.data(), b.size());
}

void write_file(const std::string& name, const void* data, size_t length)
{
    std::ofstream out(key_dir + "/" + name, std::ios::binary);
    out.write(static_cast<const char*>(data), std::streamsize(length));
}

// The DER body of the first PEM block of a file.
bytes pem_body(const std::string& name)
{
    bytes text = read_file(name);
    byte_buffer* buf = pem_decode(reinterpret_cast<const char*>(text.data()), text.size());
    EXPECT_NE(buf, nullptr) << name;
    if (buf == nullptr)
        return {};
    bytes der(buf->data, buf->data + buf->length);
    buf_free(buf);
    return der;
}

class OpenSslKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The build makes the keys when it finds the openssl command.
        key_dir = TARN_ASN1_KEY_DIR;
        if (std::string(TARN_OPENSSL).empty() || !std::ifstream(key_dir + "/done"))
            GTEST_SKIP() << "no OpenSSL keys in " << key_dir << " (the openssl command makes them)";
    }
    void TearDown() override { unlink((key_dir + "/" + ours_pem()).c_str()); }
};

struct private_row {
    const char* file;   // without extension; both .pem and .der are read
    const char* detected;
    oid_id algorithm;
    uint32_t version;
    oid_id curve;       // EC only
    uint32_t private_length;  // raw and EC keys
    uint32_t public_length;   // raw and EC keys, 0 when absent
    bool round_trip;    // our encoding equals OpenSSL's
};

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
    if (mod.substr(0, 2) == "00")
        mod = mod.substr(2);
    EXPECT_EQ(line, "Modulus=" + mod + "\n");
}

TEST_F(OpenSslKeys, PrivateKeys)
{
    for (const private_row& row : private_rows) {
        for (const char* ext : {".der", ".pem"}) {
            std::string name = std::string(row.file) + ext;
            SCOPED_TRACE(name);
            bytes der = ext[1] == 'd' ? read_file(name) : pem_body(name);
            ASSERT_FALSE(der.empty());
            std::vector<log_line> log;
            pkcs8_record rec;
            ASSERT_TRUE(asn1_private_key_decode_any_cb(&rec, der.data(), der.size(), capture_log, &log));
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
                EXPECT_EQ(rec.key.ec.public_key.data[0], 0x04);
                break;
            case OID_ID_ED25519:
            case OID_ID_ED448:
            case OID_ID_X25519:
            case OID_ID_X448:
                EXPECT_EQ(rec.key.raw.private_key.length, row.private_length);
                EXPECT_EQ(rec.key.raw.public_key.tag, 0);
                break;
            case OID_RSA_ENCRYPTION:
            case OID_ID_RSASSA_PSS:
                EXPECT_EQ(hex(rec.key.rsa.e), "010001");
                EXPECT_EQ(rec.key.rsa.other_count, std::string(row.file) == "rsa3_pkcs1" ? 1 : 0);
                EXPECT_EQ(rec.key.rsa.version, rec.key.rsa.other_count != 0 ? 1u : 0u);
                if (rec.algorithm == OID_RSA_ENCRYPTION) {
                    expect_modulus(row.file, rec.key.rsa.n);
                }
                break;
            case OID_ID_DSA:
                EXPECT_EQ(rec.key.dsa.p.length, 129u);
                EXPECT_EQ(rec.key.dsa.y.tag, row.version == 1 ? 2 : 0);
                break;
            case OID_DHPUBLICNUMBER:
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
                EXPECT_EQ(rec.pss.hash, restricted ? OID_ID_SHA256 : OID_ID_SHA1);
                EXPECT_EQ(rec.pss.mgf1_hash, restricted ? OID_ID_SHA256 : OID_ID_SHA1);
                EXPECT_EQ(rec.pss.salt_length, restricted ? 32 : 20);
                EXPECT_EQ(rec.pss.restricted, restricted ? 1 : 0);
                EXPECT_EQ(rec.pss.trailer, 0xBC);
            }
            // Re-encoding.
            byte_buffer* again = encode_as_read(row, rec);
            ASSERT_NE(again, nullptr);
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
            EXPECT_EQ(std::string(pem).find("\r\n"), std::string(pem).find('\n') - 1);
            write_file(ours_pem(), pem, length);
            free(pem);
            std::string openssl = TARN_OPENSSL;
            std::string theirs = der_hex(run(openssl + " pkey -in " + key_dir + "/" + row.file +
                                     ".pem -outform DER 2>/dev/null"));
            std::string ours =
                der_hex(run(openssl + " pkey -in " + key_dir + "/" + ours_pem() + " -outform DER 2>/dev/null"));
            EXPECT_FALSE(ours.empty());
            EXPECT_EQ(ours, theirs);
        }
    }
}

TEST_F(OpenSslKeys, TruncatedAndExtendedKeysAreRefused)
{
    for (const char* file : {"rsa3_pkcs1.der", "ec_p384_sec1.der", "ec_p256_pkcs8.der", "dsa_trad.der",
                             "ed25519_pkcs8.der", "dhx_pkcs8.der", "pssr_pkcs8.der"}) {
        SCOPED_TRACE(file);
        bytes der = read_file(file);
        ASSERT_FALSE(der.empty());
        pkcs8_record rec;
        for (size_t n = 0; n < der.size(); n++) {
            bytes cut(der.begin(), der.begin() + long(n));
            ASSERT_FALSE(asn1_private_key_decode_any(&rec, cut.data(), cut.size())) << n;
            ASSERT_FALSE(pkcs8_decode(&rec, cut.data(), cut.size())) << n;
            ASSERT_FALSE(asn1_rsa_private_key_decode(&rec.key.rsa, cut.data(), cut.size())) << n;
            ASSERT_FALSE(asn1_ec_private_key_decode(&rec.key.ec, cut.data(), cut.size())) << n;
        }
        bytes longer = der;
        longer.push_back(0);
        std::vector<log_line> log;
        EXPECT_FALSE(asn1_private_key_decode_any_cb(&rec, longer.data(), longer.size(), capture_log, &log));
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].text, "ASN.1 encoding invalid");
        EXPECT_EQ(log[0].level, ASN1_LOG_ERROR);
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

TEST_F(OpenSslKeys, PublicKeys)
{
    std::string openssl = TARN_OPENSSL;
    for (const public_row& row : public_rows) {
        for (const char* ext : {".der", ".pem"}) {
            std::string name = std::string(row.file) + ext;
            SCOPED_TRACE(name);
            bytes der = ext[1] == 'd' ? read_file(name) : pem_body(name);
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
            EXPECT_EQ(hex(again->data, again->length), hex(der.data(), der.size()));
            buf_free(again);
            // Key identifier: of the record, of the bytes, and SHA-1 of the key bits.
            uint8_t id_rec[20], id_der[20], id_bits[20];
            ASSERT_TRUE(x509_key_identifier(id_rec, &rec));
            ASSERT_TRUE(x509_key_identifier_der(id_der, der.data(), der.size()));
            EXPECT_EQ(hex(id_rec, 20), hex(id_der, 20));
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
            std::string ours = der_hex(run(openssl + " pkey -pubin -in " + key_dir +
                                   "/" + ours_pem() + " -outform DER 2>/dev/null"));
            std::string theirs = file_hex(std::string(row.file) + ".der");
            EXPECT_FALSE(ours.empty());
            EXPECT_EQ(ours, theirs);
        }
    }
    // RSAPublicKey.
    for (const char* ext : {".der", ".pem"}) {
        std::string name = std::string("rsa_pub_pkcs1") + ext;
        SCOPED_TRACE(name);
        bytes der = ext[1] == 'd' ? read_file(name) : pem_body(name);
        std::vector<log_line> log;
        spki_record rec;
        ASSERT_TRUE(asn1_public_key_decode_any_cb(&rec, der.data(), der.size(), capture_log, &log));
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].text, "ASN.1 type detected as RSA Public Key");
        EXPECT_EQ(rec.algorithm, oid_id(OID_RSA_ENCRYPTION));
        expect_modulus("rsa_pkcs1", rec.key.rsa.key.n);
        byte_buffer* again = asn1_rsa_public_key_to_der(&rec.key.rsa.key);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(hex(again->data, again->length), hex(der.data(), der.size()));
        buf_free(again);
        size_t length = 0;
        char* pem = asn1_rsa_public_key_to_pem(&rec.key.rsa.key, &length);
        ASSERT_NE(pem, nullptr);
        EXPECT_EQ(std::string(pem).substr(0, 32), "-----BEGIN RSA PUBLIC KEY-----\r\n");
        write_file(ours_pem(), pem, length);
        free(pem);
        std::string ours = der_hex(run(openssl + " rsa -RSAPublicKey_in -in " + key_dir +
                               "/" + ours_pem() + " -RSAPublicKey_out -outform DER 2>/dev/null"));
        EXPECT_EQ(ours, file_hex("rsa_pub_pkcs1.der"));
    }
}

TEST_F(OpenSslKeys, DomainParameters)
{
    std::string openssl = TARN_OPENSSL;
    auto same_to_openssl = [&](const char* pem, size_t length, const char* command, const char* file) {
        write_file(ours_pem(), pem, length);
        std::string ours = der_hex(run(openssl + " " + command + " -in " + key_dir +
                               "/" + ours_pem() + " -outform DER 2>/dev/null"));
        EXPECT_FALSE(ours.empty()) << command;
        EXPECT_EQ(ours, file_hex(file));
    };
    size_t length = 0;

    bytes dsa = read_file("dsa_params.der");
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
    EXPECT_TRUE(asn1_dsa_params_decode(&dp, first.data(), first.size()));

    // PKCS #3 (ffdhe2048) and OpenSSL's DSA-style DH parameters (p, g, q).
    bytes ffdhe = read_file("dh_ffdhe.der");
    asn1_dh_params dh;
    ASSERT_TRUE(asn1_pkcs3_dh_params_decode(&dh, ffdhe.data(), ffdhe.size()));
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

    bytes dsaish = read_file("dh_dsaparam.der");
    ASSERT_TRUE(asn1_dh_params_decode(&dh, dsaish.data(), dsaish.size()));
    EXPECT_NE(dh.q.tag, 0);
    EXPECT_EQ(dh.private_value_length, 0);

    bytes x942 = read_file("dh_x942.der");
    ASSERT_TRUE(asn1_x942_dh_params_decode(&dh, x942.data(), x942.size()));
    ASSERT_TRUE(asn1_dh_params_decode(&dh, x942.data(), x942.size()));
    b = asn1_x942_dh_params_to_der(&dh);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(hex(b->data, b->length), hex(x942.data(), x942.size()));
    buf_free(b);
    pem = asn1_x942_dh_params_to_pem(&dh, &length);
    ASSERT_NE(pem, nullptr);
    same_to_openssl(pem, length, "dhparam", "dh_x942.der");
    free(pem);

    bytes ec = read_file("ec_params.der");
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
