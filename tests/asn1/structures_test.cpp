// The structure decoders and encoders on hand-made inputs: one error table
// for all decoders, then the fields and encodings of each structure.
#include "asn1_util.h"

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <random>

using namespace asn1_test;

namespace {

bytes octets(size_t n, uint8_t v)
{
    return bytes(n, v);
}

// A small two-prime RSAPrivateKey body (the values need not be a real key).
bytes rsa_ints()
{
    return cat({integer("00C5"), integer("03"), integer("35"), integer("0B"), integer("13"),
                integer("05"), integer("07"), integer("09")});
}

bytes rsa_key(const char* version_hex, const bytes& tail = {})
{
    return seq({integer(version_hex), rsa_ints(), tail});
}

bytes other_prime()
{
    return seq({integer("17"), integer("0D"), integer("0F")});
}

bytes other_primes(int n)
{
    bytes all;
    for (int i = 0; i < n; i++) {
        bytes o = other_prime();
        all.insert(all.end(), o.begin(), o.end());
    }
    return tlv(0x30, all);
}

bytes ec_inner(const bytes& rest)
{
    return seq({integer("01"), tlv(0x04, octets(32, 0x11)), rest});
}

bytes curve_tag(oid_id curve)
{
    return tlv(0xA0, oid(curve));
}

bytes point_tag(size_t n)
{
    bytes bits{0x00, 0x04};
    bits.resize(n + 1, 0x22);
    return tlv(0xA1, tlv(0x03, bits));
}

bytes ed25519_v0()
{
    return seq({integer("00"), seq({oid(OID_ID_ED25519)}), tlv(0x04, tlv(0x04, octets(32, 0x33)))});
}

bytes ed25519_v1(const bytes& tail)
{
    return seq({integer("01"), seq({oid(OID_ID_ED25519)}), tlv(0x04, tlv(0x04, octets(32, 0x33))), tail});
}

bytes raw_public(size_t n)
{
    bytes bits{0x00};
    bits.resize(n + 1, 0x44);
    return tlv(0x81, bits);
}

bytes pkcs8_of(const bytes& alg_id, const bytes& private_key, const bytes& tail = {})
{
    return seq({integer("00"), alg_id, tlv(0x04, private_key), tail});
}

bytes rsa_spki(const bytes& params, oid_id alg = OID_RSA_ENCRYPTION)
{
    bytes bits{0x00};
    bytes key = seq({integer("00C5"), integer("03")});
    bits.insert(bits.end(), key.begin(), key.end());
    return seq({seq({oid(alg), params}), tlv(0x03, bits)});
}

bytes pss_params(const bytes& members)
{
    return tlv(0x30, members);
}

bytes mgf1_with(oid_id mgf, oid_id hash)
{
    return tlv(0xA1, seq({oid(mgf), seq({oid(hash)})}));
}

bytes hash_with(oid_id hash)
{
    return tlv(0xA0, seq({oid(hash), h("0500")}));
}

using decoder = std::function<bool(const bytes&, asn1_log_fn, void*)>;

template <class Record, bool (*Decode)(Record*, const uint8_t*, size_t, asn1_log_fn, void*) noexcept>
decoder make_decoder()
{
    return [](const bytes& d, asn1_log_fn log, void* user) {
        Record r;
        return Decode(&r, d.data(), d.size(), log, user);
    };
}

struct decoder_entry {
    const char* name;
    decoder fn;
};

const decoder_entry decoders[] = {
    {"sig", make_decoder<asn1_sig_rs, asn1_sig_rs_decode_cb>()},
    {"dsa_params", make_decoder<asn1_dsa_params, asn1_dsa_params_decode_cb>()},
    {"pkcs3", make_decoder<asn1_dh_params, asn1_pkcs3_dh_params_decode_cb>()},
    {"x942", make_decoder<asn1_dh_params, asn1_x942_dh_params_decode_cb>()},
    {"dh", make_decoder<asn1_dh_params, asn1_dh_params_decode_cb>()},
    {"ec_params", make_decoder<oid_id, asn1_ec_params_decode_cb>()},
    {"rsa_priv", make_decoder<asn1_rsa_private_key, asn1_rsa_private_key_decode_cb>()},
    {"dsa_priv", make_decoder<asn1_dsa_private_key, asn1_dsa_private_key_decode_cb>()},
    {"ec_priv", make_decoder<asn1_ec_private_key, asn1_ec_private_key_decode_cb>()},
    {"pkcs8", make_decoder<pkcs8_record, pkcs8_decode_cb>()},
    {"rsa_pub", make_decoder<asn1_rsa_public_key, asn1_rsa_public_key_decode_cb>()},
    {"spki", make_decoder<spki_record, x509_spki_decode_cb>()},
};

const decoder& find_decoder(const std::string& name)
{
    for (const decoder_entry& d : decoders)
        if (name == d.name)
            return d.fn;
    throw std::invalid_argument(name);
}

struct error_row {
    const char* what;
    const char* decoder;
    bytes input;
    uint32_t code;     // 0: decodes
    const char* text;  // the logged message where the row pins it
};

std::vector<error_row> error_rows()
{
    bytes p = integer("17"), g = integer("02");
    bytes dsa_ints = cat({integer("17"), integer("0B"), integer("02"), integer("05"), integer("03")});
    return {
        // Signature values.
        {"r 01 s 02", "sig", h("3006020101020102"), 0, nullptr},
        {"r 0080", "sig", h("30070202008002 0101"), 0, nullptr},
        {"negative r", "sig", h("3006020180020101"), ASN1_ERR_NEGATIVE,
         "ASN.1 contains an INTEGER with a negative value, which is not currently supported"},
        {"leading zero r", "sig", h("30070202007F020101"), ASN1_ERR_INVALID,
         "ASN.1 contains an element of type INTEGER which contains a value with leading zeros, which is disallowed"},
        {"third integer", "sig", h("3009020101020102020103"), ASN1_ERR_EXTRANEOUS,
         "ASN.1 contains an extraneous element"},
        {"trailing byte", "sig", h("300602010102010200"), ASN1_ERR_EXTRANEOUS, nullptr},
        {"missing s", "sig", h("3003020101"), ASN1_ERR_MISSING, "ASN.1 is missing a required element"},
        {"s not INTEGER", "sig", h("3006020101040102"), ASN1_ERR_MISSING, nullptr},
        {"SET", "sig", h("3106020101020102"), ASN1_ERR_MISSING, nullptr},
        {"indefinite", "sig", h("3080020101020102 0000"), ASN1_ERR_INDEFINITE, nullptr},
        {"non-minimal length", "sig", h("308106020101020102"), ASN1_ERR_NONCOMPACT_LENGTH, nullptr},
        {"empty", "sig", bytes{}, ASN1_ERR_MISSING, nullptr},
        {"empty integer", "sig", h("30050200020102"), ASN1_ERR_EMPTY,
         "ASN.1 contains an element of type INTEGER which does not contain a value"},
        // Domain parameters.
        {"dss-parms", "dsa_params", seq({p, integer("0B"), g}), 0, nullptr},
        {"dss-parms short", "dsa_params", seq({p, integer("0B")}), ASN1_ERR_MISSING, nullptr},
        {"pvl 160", "dh", seq({p, g, integer("00A0")}), 0, nullptr},
        {"pvl 160 pkcs3", "pkcs3", seq({p, g, integer("00A0")}), 0, nullptr},
        {"pvl 127", "pkcs3", seq({p, g, integer("7F")}), 0, nullptr},
        {"pvl 127 either", "dh", seq({p, g, integer("7F")}), ASN1_ERR_DISALLOWED,
         "ASN.1 contains an element of type INTEGER whose value is disallowed"},
        {"pvl 0 either", "dh", seq({p, g, integer("00")}), 0, nullptr},
        {"pvl 3 octets", "pkcs3", seq({p, g, integer("010000")}), ASN1_ERR_UNSUPPORTED_VALUE,
         "ASN.1 contents contain a value which is unsupported"},
        {"q of 3 octets", "dh", seq({p, g, integer("010000")}), 0, nullptr},
        {"x942 full", "x942",
         seq({p, g, integer("0B"), integer("01"), seq({tlv(0x03, h("00AA")), integer("05")})}), 0, nullptr},
        {"x942 full either", "dh",
         seq({p, g, integer("010000"), integer("01"), seq({tlv(0x03, h("00AA")), integer("05")})}), 0,
         nullptr},
        {"x942 without q", "x942", seq({p, g}), ASN1_ERR_MISSING, nullptr},
        {"x942 extra", "x942", seq({p, g, integer("0B"), integer("01"), seq({tlv(0x03, h("00AA")), integer("05")}), h("0500")}),
         ASN1_ERR_EXTRANEOUS, nullptr},
        {"curve NULL", "ec_params", h("0500"), ASN1_ERR_UNSUPPORTED_FORM,
         "ASN.1 contents are formatted in a way which is unsupported"},
        {"explicit curve", "ec_params", seq({integer("01")}), ASN1_ERR_UNSUPPORTED_FORM, nullptr},
        {"unknown curve", "ec_params", h("06032A0304"), ASN1_ERR_UNSUPPORTED_VALUE, nullptr},
        {"prime256v1", "ec_params", oid(OID_PRIME256V1), 0, nullptr},
        {"curve INTEGER", "ec_params", integer("01"), ASN1_ERR_MISSING, nullptr},
        // RSA private keys.
        {"two-prime", "rsa_priv", rsa_key("00"), 0, nullptr},
        {"version 2", "rsa_priv", rsa_key("02"), ASN1_ERR_UNSUPPORTED_VALUE, nullptr},
        {"version 0100", "rsa_priv", rsa_key("0100"), ASN1_ERR_UNSUPPORTED_VALUE, nullptr},
        {"version 0001", "rsa_priv", rsa_key("0001"), ASN1_ERR_INVALID, nullptr},
        {"v1 without others", "rsa_priv", rsa_key("01"), ASN1_ERR_MISSING, nullptr},
        {"v1 empty others", "rsa_priv", rsa_key("01", h("3000")), ASN1_ERR_MISSING, nullptr},
        {"v1 two others", "rsa_priv", rsa_key("01", other_primes(2)), 0, nullptr},
        {"v1 eight others", "rsa_priv", rsa_key("01", other_primes(8)), 0, nullptr},
        {"v1 nine others", "rsa_priv", rsa_key("01", other_primes(9)), ASN1_ERR_TOO_MANY,
         "ASN.1 contains more elements than is currently supported"},
        {"v0 with others", "rsa_priv", rsa_key("00", other_primes(1)), ASN1_ERR_EXTRANEOUS, nullptr},
        {"negative modulus", "rsa_priv", seq({integer("00"), integer("C5"), integer("03")}),
         ASN1_ERR_NEGATIVE, nullptr},
        {"short other prime", "rsa_priv", rsa_key("01", seq({seq({integer("17"), integer("0D")})})),
         ASN1_ERR_MISSING, nullptr},
        // DSA and EC private keys.
        {"dsa", "dsa_priv", seq({integer("00"), dsa_ints}), 0, nullptr},
        {"dsa version 1", "dsa_priv", seq({integer("01"), dsa_ints}), ASN1_ERR_UNSUPPORTED_VALUE, nullptr},
        {"dsa sixth", "dsa_priv", seq({integer("00"), dsa_ints, integer("01")}), ASN1_ERR_EXTRANEOUS, nullptr},
        {"ec", "ec_priv", ec_inner(cat({curve_tag(OID_PRIME256V1), point_tag(64)})), 0, nullptr},
        {"ec without [0]", "ec_priv", ec_inner(point_tag(64)), ASN1_ERR_UNSUPPORTED_FORM, nullptr},
        {"ec unknown curve", "ec_priv", ec_inner(tlv(0xA0, h("06032A0304"))), 0, nullptr},
        {"ec explicit curve", "ec_priv", ec_inner(tlv(0xA0, seq({integer("01")}))), ASN1_ERR_MISSING, nullptr},
        {"ec one-octet point", "ec_priv", ec_inner(cat({curve_tag(OID_PRIME256V1), tlv(0xA1, h("030100"))})),
         ASN1_ERR_DISALLOWED, "ASN.1 contains an element of type BIT STRING whose set of bits is disallowed"},
        {"ec version 0", "ec_priv",
         seq({integer("00"), tlv(0x04, octets(32, 0x11)), curve_tag(OID_PRIME256V1)}),
         ASN1_ERR_UNSUPPORTED_VALUE, nullptr},
        {"ec extra", "ec_priv", ec_inner(cat({curve_tag(OID_PRIME256V1), point_tag(64), h("0500")})),
         ASN1_ERR_EXTRANEOUS, nullptr},
        // PKCS #8.
        {"ed25519 v0", "pkcs8", ed25519_v0(), 0, nullptr},
        {"ed25519 v1", "pkcs8", ed25519_v1(raw_public(32)), 0, nullptr},
        {"v1 without [1]", "pkcs8", ed25519_v1({}), ASN1_ERR_MISSING, nullptr},
        {"v1 [1] one octet", "pkcs8", ed25519_v1(h("810100")), ASN1_ERR_FORMAT,
         "ASN.1 contains an element whose contents are formatted incorrectly"},
        {"v0 with [1]", "pkcs8",
         seq({integer("00"), seq({oid(OID_ID_ED25519)}), tlv(0x04, tlv(0x04, octets(32, 0x33))), raw_public(32)}),
         ASN1_ERR_EXTRANEOUS, nullptr},
        {"version 2", "pkcs8",
         seq({integer("02"), seq({oid(OID_ID_ED25519)}), tlv(0x04, tlv(0x04, octets(32, 0x33)))}),
         ASN1_ERR_UNSUPPORTED_VALUE, nullptr},
        {"raw key with parameters", "pkcs8",
         pkcs8_of(seq({oid(OID_ID_ED25519), h("0500")}), tlv(0x04, octets(32, 0x33))), ASN1_ERR_EXTRANEOUS,
         nullptr},
        {"rsa 2.5.8.1.1", "pkcs8", pkcs8_of(seq({oid(OID_RSA)}), rsa_key("00")), 0, nullptr},
        {"rsa NULL", "pkcs8", pkcs8_of(seq({oid(OID_RSA_ENCRYPTION), h("0500")}), rsa_key("00")), 0, nullptr},
        {"rsa nine others", "pkcs8", pkcs8_of(seq({oid(OID_RSA_ENCRYPTION)}), rsa_key("01", other_primes(9))),
         ASN1_ERR_TOO_MANY, nullptr},
        {"ec curves differ", "pkcs8",
         pkcs8_of(seq({oid(OID_ID_EC_PUBLIC_KEY), oid(OID_PRIME256V1)}), ec_inner(curve_tag(OID_SECP384R1))),
         ASN1_ERR_UNSUPPORTED_FORM, nullptr},
        {"ec curves agree", "pkcs8",
         pkcs8_of(seq({oid(OID_ID_EC_PUBLIC_KEY), oid(OID_PRIME256V1)}), ec_inner(curve_tag(OID_PRIME256V1))),
         0, nullptr},
        {"ec explicit params", "pkcs8",
         pkcs8_of(seq({oid(OID_ID_EC_PUBLIC_KEY), seq({integer("01")})}), ec_inner({})),
         ASN1_ERR_UNSUPPORTED_FORM, nullptr},
        {"ec NULL params", "pkcs8", pkcs8_of(seq({oid(OID_ID_EC_PUBLIC_KEY), h("0500")}), ec_inner({})),
         ASN1_ERR_MISSING, nullptr},
        {"ec unknown curve, no [0]", "pkcs8",
         pkcs8_of(seq({oid(OID_ID_EC_PUBLIC_KEY), h("06032A0304")}), ec_inner({})), ASN1_ERR_UNSUPPORTED_FORM,
         nullptr},
        {"ec unknown curve, [0]", "pkcs8",
         pkcs8_of(seq({oid(OID_ID_EC_PUBLIC_KEY), h("06032A0304")}), ec_inner(curve_tag(OID_SECP384R1))), 0,
         nullptr},
        {"ec one-octet point", "pkcs8",
         pkcs8_of(seq({oid(OID_ID_EC_PUBLIC_KEY), oid(OID_PRIME256V1)}), ec_inner(tlv(0xA1, h("030100")))),
         ASN1_ERR_DISALLOWED, nullptr},
        {"one attribute", "pkcs8",
         pkcs8_of(seq({oid(OID_ID_ED25519)}), tlv(0x04, octets(32, 0x33)), tlv(0xA0, seq({integer("01")}))), 0,
         nullptr},
        {"two attributes", "pkcs8",
         pkcs8_of(seq({oid(OID_ID_ED25519)}), tlv(0x04, octets(32, 0x33)),
                  tlv(0xA0, cat({seq({integer("01")}), seq({integer("02")})}))),
         ASN1_ERR_EXTRANEOUS, nullptr},
        {"empty attributes", "pkcs8",
         pkcs8_of(seq({oid(OID_ID_ED25519)}), tlv(0x04, octets(32, 0x33)), h("A000")), ASN1_ERR_MISSING,
         nullptr},
        {"unknown algorithm, key", "pkcs8", pkcs8_of(seq({h("06032A0304"), h("0500")}), integer("01")),
         ASN1_ERR_EXTRANEOUS, nullptr},
        {"unknown algorithm, empty key", "pkcs8", pkcs8_of(seq({h("06032A0304"), h("0500")}), {}), 0, nullptr},
        {"dsa v1 y", "pkcs8",
         seq({integer("01"), seq({oid(OID_ID_DSA), seq({integer("17"), integer("0B"), integer("02")})}),
              tlv(0x04, integer("03")), tlv(0x81, h("00020105"))}),
         0, nullptr},
        {"dsa v1 y unused bits", "pkcs8",
         seq({integer("01"), seq({oid(OID_ID_DSA), seq({integer("17"), integer("0B"), integer("02")})}),
              tlv(0x04, integer("03")), tlv(0x81, h("01020104"))}),
         ASN1_ERR_DISALLOWED, nullptr},
        {"dsa without params", "pkcs8", pkcs8_of(seq({oid(OID_ID_DSA)}), integer("03")), ASN1_ERR_MISSING,
         nullptr},
        {"dh x942", "pkcs8",
         pkcs8_of(seq({oid(OID_DHPUBLICNUMBER), seq({integer("17"), integer("02"), integer("0B")})}),
                  integer("03")),
         0, nullptr},
        {"dh pkcs3 with q", "pkcs8",
         pkcs8_of(seq({oid(OID_DH_KEY_AGREEMENT), seq({integer("17"), integer("02"), integer("010000")})}),
                  integer("03")),
         ASN1_ERR_UNSUPPORTED_VALUE, nullptr},
        {"pss bad trailer", "pkcs8",
         pkcs8_of(seq({oid(OID_ID_RSASSA_PSS), pss_params(tlv(0xA3, integer("02")))}), rsa_key("00")),
         ASN1_ERR_UNSUPPORTED_VALUE, nullptr},
        // Public keys.
        {"rsa NULL", "spki", rsa_spki(h("0500")), 0, nullptr},
        {"rsa no params", "spki", rsa_spki({}), 0, nullptr},
        {"rsa 2.5.8.1.1", "spki", rsa_spki({}, OID_RSA), 0, nullptr},
        {"rsa params INTEGER", "spki", rsa_spki(integer("01")), ASN1_ERR_EXTRANEOUS, nullptr},
        {"pss defaults", "spki", rsa_spki({}, OID_ID_RSASSA_PSS), 0, nullptr},
        {"pss mgf not mgf1", "spki",
         rsa_spki(pss_params(mgf1_with(OID_ID_SHA256, OID_ID_SHA256)), OID_ID_RSASSA_PSS), ASN1_ERR_UNKNOWN_OID,
         "ASN.1 contents contain an unsupported OBJECT IDENTIFIER"},
        {"pss trailer 2", "spki", rsa_spki(pss_params(tlv(0xA3, integer("02"))), OID_ID_RSASSA_PSS),
         ASN1_ERR_UNSUPPORTED_VALUE, nullptr},
        {"pss salt 3 octets", "spki", rsa_spki(pss_params(tlv(0xA2, integer("010000"))), OID_ID_RSASSA_PSS),
         ASN1_ERR_UNSUPPORTED_VALUE, nullptr},
        {"pss members out of order", "spki",
         rsa_spki(pss_params(cat({tlv(0xA2, integer("20")), hash_with(OID_ID_SHA256)})), OID_ID_RSASSA_PSS),
         ASN1_ERR_EXTRANEOUS, nullptr},
        {"ec NULL params", "spki", seq({seq({oid(OID_ID_EC_PUBLIC_KEY), h("0500")}), tlv(0x03, h("000401"))}),
         ASN1_ERR_UNSUPPORTED_FORM, nullptr},
        {"ec SEQUENCE params", "spki",
         seq({seq({oid(OID_ID_EC_PUBLIC_KEY), seq({integer("01")})}), tlv(0x03, h("000401"))}),
         ASN1_ERR_UNSUPPORTED_FORM, nullptr},
        {"ed25519 bits 01", "spki", seq({seq({oid(OID_ID_ED25519)}), tlv(0x03, cat({h("01"), octets(32, 0x44)}))}),
         ASN1_ERR_FORMAT, nullptr},
        {"ed25519 one octet", "spki", seq({seq({oid(OID_ID_ED25519)}), tlv(0x03, h("00"))}), ASN1_ERR_FORMAT,
         nullptr},
        {"rsa bits not a key", "spki", seq({seq({oid(OID_RSA_ENCRYPTION)}), tlv(0x03, h("000500"))}),
         ASN1_ERR_MISSING, nullptr},
        {"rsa public", "rsa_pub", seq({integer("00C5"), integer("03")}), 0, nullptr},
        {"rsa public extra", "rsa_pub", seq({integer("00C5"), integer("03"), integer("03")}),
         ASN1_ERR_EXTRANEOUS, nullptr},
        {"rsa public trailing", "rsa_pub", cat({seq({integer("00C5"), integer("03")}), h("00")}),
         ASN1_ERR_EXTRANEOUS, nullptr},
    };
}

TEST(Asn1Decoders, ErrorTable)
{
    for (const error_row& row : error_rows()) {
        SCOPED_TRACE(std::string(row.decoder) + ": " + row.what + " " + hex(row.input.data(), row.input.size()));
        std::vector<log_line> log;
        errno = 0;
        bool ok = find_decoder(row.decoder)(row.input, capture_log, &log);
        if (row.code == 0) {
            EXPECT_TRUE(ok);
            EXPECT_TRUE(log.empty());
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(errno, EINVAL);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].level, ASN1_LOG_ERROR);
        EXPECT_EQ(log[0].format, "%s");
        EXPECT_EQ(code_of(log[0].text), int(row.code)) << log[0].text;
        if (row.text != nullptr) {
            EXPECT_EQ(log[0].text, row.text);
        }
        // Without a callback: the same verdict, silently.
        EXPECT_FALSE(find_decoder(row.decoder)(row.input, nullptr, nullptr));
    }
}

TEST(Asn1Decoders, TruncationEverywhere)
{
    // Every proper prefix of every decodable row is refused.
    for (const error_row& row : error_rows()) {
        if (row.code != 0)
            continue;
        SCOPED_TRACE(std::string(row.decoder) + ": " + row.what);
        for (size_t n = 0; n < row.input.size(); n++) {
            bytes cut(row.input.begin(), row.input.begin() + long(n));
            EXPECT_FALSE(find_decoder(row.decoder)(cut, nullptr, nullptr)) << n;
        }
    }
}

TEST(SigRs, FieldsAndEncoding)
{
    bytes d = h("30070202008002 0101");
    asn1_sig_rs sig;
    ASSERT_TRUE(asn1_sig_rs_decode(&sig, d.data(), d.size()));
    EXPECT_EQ(hex(sig.r), "0080");
    EXPECT_EQ(hex(sig.s), "01");
    EXPECT_EQ(asn1_sig_rs_encode(nullptr, &sig), d.size());
    byte_buffer* b = asn1_sig_rs_to_der(&sig);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(hex(b->data, b->length), hex(d.data(), d.size()));
    buf_free(b);
    bytes r = h("80"), s = h("01");
    asn1_sig_rs fresh{{r.data(), 1, 2}, {s.data(), 1, 2}};
    uint8_t out[16];
    ASSERT_EQ(asn1_sig_rs_encode(out, &fresh), 9u);
    EXPECT_EQ(hex(out, 9), "300702020080020101");
}

TEST(SigRs, RoundTripOfMagnitudes)
{
    // Magnitudes of 1 to 70 octets with high bits set and clear: the DER
    // decodes back to the magnitude (with a 00 before a set top bit).
    std::mt19937 rng(3);
    for (int i = 0; i < 2000; i++) {
        size_t rn = 1 + rng() % 70, sn = 1 + rng() % 70;
        bytes r(rn), s(sn);
        for (auto& b : r)
            b = uint8_t(rng());
        for (auto& b : s)
            b = uint8_t(rng());
        r[0] = rn > 1 && r[0] == 0 ? 1 : r[0];
        s[0] = sn > 1 && s[0] == 0 ? 0x80 : s[0];
        asn1_sig_rs sig{{r.data(), uint32_t(rn), 2}, {s.data(), uint32_t(sn), 2}};
        byte_buffer* der = asn1_sig_rs_to_der(&sig);
        ASSERT_NE(der, nullptr);
        asn1_sig_rs back;
        ASSERT_TRUE(asn1_sig_rs_decode(&back, der->data, der->length));
        auto strip = [](const der_field& f) {
            return f.length > 1 && f.data[0] == 0 ? hex(f.data + 1, f.length - 1) : hex(f);
        };
        EXPECT_EQ(strip(back.r), hex(r.data(), rn));
        EXPECT_EQ(strip(back.s), hex(s.data(), sn));
        EXPECT_EQ(asn1_sig_rs_encode(nullptr, &back), der->length);
        buf_free(der);
    }
}

TEST(DomainParams, Encodings)
{
    bytes p = h("17"), g = h("02");
    asn1_dh_params dh{{p.data(), 1, 2}, {g.data(), 1, 2}, {nullptr, 0, 0}, 200};
    uint8_t out[32];
    uint32_t n = asn1_pkcs3_dh_params_encode(out, &dh);
    EXPECT_EQ(hex(out, n), "300A020117020102020200C8");
    dh.private_value_length = 300;
    n = asn1_pkcs3_dh_params_encode(out, &dh);
    EXPECT_EQ(hex(out, n), "300A0201170201020202012C");
    EXPECT_EQ(asn1_x942_dh_params_encode(nullptr, &dh), 0u);
    errno = 0;
    EXPECT_EQ(asn1_x942_dh_params_to_pem(&dh, nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(asn1_x942_dh_params_to_der(&dh), nullptr);
    // X9.42 with j and validationParms encodes as p, g, q only.
    bytes full = seq({integer("17"), integer("02"), integer("0B"), integer("01"),
                      seq({tlv(0x03, h("00AA")), integer("05")})});
    ASSERT_TRUE(asn1_x942_dh_params_decode(&dh, full.data(), full.size()));
    n = asn1_x942_dh_params_encode(out, &dh);
    EXPECT_EQ(hex(out, n), "300902011702010202010B");
    // EC parameters.
    EXPECT_EQ(asn1_ec_params_encode(nullptr, 0), 0u);
    EXPECT_EQ(asn1_ec_params_encode(nullptr, 392), 0u);
    errno = 0;
    EXPECT_EQ(asn1_ec_params_to_der(0), nullptr);
    EXPECT_EQ(errno, EINVAL);
    n = asn1_ec_params_encode(out, OID_PRIME256V1);
    EXPECT_EQ(hex(out, n), "06082A8648CE3D030107");
}

}  // namespace

namespace {

struct detect_row {
    const char* what;
    bytes input;
    bool ok;
    const char* info;   // detection message, null for none
    const char* error;  // error message, null for none
    oid_id algorithm;
};

bytes certificate_shape(int tbs_elements)
{
    bytes tbs;
    for (int i = 0; i < tbs_elements; i++) {
        bytes e = integer("01");
        tbs.insert(tbs.end(), e.begin(), e.end());
    }
    return seq({tlv(0x30, tbs), seq({oid(OID_SHA256_WITH_RSA_ENCRYPTION)}), tlv(0x03, h("0001"))});
}

std::vector<detect_row> private_detect_rows()
{
    bytes pkcs8_attr = pkcs8_of(seq({oid(OID_ID_ED25519)}), tlv(0x04, octets(32, 0x33)),
                                tlv(0xA0, seq({integer("01")})));
    bytes big(70000, 0);
    return {
        {"PKCS #8 with attributes", pkcs8_attr, true, "ASN.1 type detected as PKCS #8", nullptr, OID_ID_ED25519},
        {"EC with [0] and [1]", ec_inner(cat({curve_tag(OID_PRIME256V1), point_tag(64)})), true,
         "ASN.1 type detected as EC Private Key", nullptr, OID_ID_EC_PUBLIC_KEY},
        {"EC without [1]", ec_inner(curve_tag(OID_PRIME256V1)), true, "ASN.1 type detected as EC Private Key",
         nullptr, OID_ID_EC_PUBLIC_KEY},
        {"OneAsymmetricKey with attributes", ed25519_v1(cat({tlv(0xA0, seq({integer("01")})), raw_public(32)})),
         true, "ASN.1 type detected as PKCS #8 (OneAsymmetricKey)", nullptr, OID_ID_ED25519},
        {"DSA", seq({integer("00"), integer("17"), integer("0B"), integer("02"), integer("05"), integer("03")}),
         true, "ASN.1 type detected as DSA Private Key", nullptr, OID_ID_DSA},
        {"RSA v0", rsa_key("00"), true, "ASN.1 type detected as RSA Private Key", nullptr, OID_RSA_ENCRYPTION},
        {"RSA v1", rsa_key("01", other_primes(2)), true, "ASN.1 type detected as RSA Private Key", nullptr,
         OID_RSA_ENCRYPTION},
        {"RSA nine others", rsa_key("01", other_primes(9)), false, "ASN.1 type detected as RSA Private Key",
         "ASN.1 contains more elements than is currently supported", 0},
        {"7 elements", seq({integer("00"), integer("01"), integer("01"), integer("01"), integer("01"),
                            integer("01"), integer("01")}),
         false, nullptr, nullptr, 0},
        {"8 elements", seq({integer("00"), integer("01"), integer("01"), integer("01"), integer("01"),
                            integer("01"), integer("01"), integer("01")}),
         false, nullptr, nullptr, 0},
        {"trailing garbage", cat({rsa_key("00"), h("00")}), false, nullptr, "ASN.1 encoding invalid", 0},
        {"not a SEQUENCE", h("0201 01"), false, nullptr, "ASN.1 encoding invalid", 0},
        {"65,536 bytes and more", big, false, nullptr, "ASN.1 encoding invalid", 0},
        {"PKCS #8 refused inside", pkcs8_of(seq({oid(OID_ID_ED25519), h("0500")}), tlv(0x04, octets(32, 0x33))),
         false, "ASN.1 type detected as PKCS #8", "ASN.1 contains an extraneous element", 0},
    };
}

void check_detection(const detect_row& row, bool ok, const std::vector<log_line>& log)
{
    EXPECT_EQ(ok, row.ok);
    size_t i = 0;
    if (row.info != nullptr) {
        ASSERT_GT(log.size(), i);
        EXPECT_EQ(log[i].level, ASN1_LOG_INFO);
        EXPECT_EQ(log[i].format, row.info);  // the message is the format itself
        i++;
    }
    if (row.error != nullptr) {
        ASSERT_GT(log.size(), i);
        EXPECT_EQ(log[i].level, ASN1_LOG_ERROR);
        EXPECT_EQ(log[i].text, row.error);
        i++;
    }
    EXPECT_EQ(log.size(), i);
}

TEST(KeyDetection, PrivateKeys)
{
    for (const detect_row& row : private_detect_rows()) {
        SCOPED_TRACE(row.what);
        std::vector<log_line> log;
        pkcs8_record rec;
        bool ok = asn1_private_key_decode_any_cb(&rec, row.input.data(), row.input.size(), capture_log, &log);
        check_detection(row, ok, log);
        if (ok) {
            EXPECT_EQ(rec.algorithm, row.algorithm);
        }
        if (!ok) {
            EXPECT_EQ(errno, EINVAL);
        }
        EXPECT_EQ(asn1_private_key_decode_any(&rec, row.input.data(), row.input.size()), row.ok);
    }
    // Traditional keys: the version and algorithm the record gets.
    pkcs8_record rec;
    bytes dsa = seq({integer("00"), integer("17"), integer("0B"), integer("02"), integer("05"), integer("03")});
    ASSERT_TRUE(asn1_private_key_decode_any(&rec, dsa.data(), dsa.size()));
    EXPECT_EQ(rec.version, 1u);
    EXPECT_EQ(hex(rec.key.dsa.y), "05");
    bytes ec = ec_inner(cat({curve_tag(OID_SECP384R1), point_tag(96)}));
    ASSERT_TRUE(asn1_private_key_decode_any(&rec, ec.data(), ec.size()));
    EXPECT_EQ(rec.version, 0u);
    EXPECT_EQ(rec.key.ec.curve, oid_id(OID_SECP384R1));
    EXPECT_EQ(rec.key.ec.public_key.length, 96u);
    EXPECT_EQ(rec.key.ec.public_key.tag, 4);
}

TEST(KeyDetection, PublicKeys)
{
    const detect_row rows[] = {
        {"SPKI", rsa_spki(h("0500")), true, "ASN.1 type detected as SubjectPublicKeyInfo", nullptr,
         OID_RSA_ENCRYPTION},
        {"RSAPublicKey", seq({integer("00C5"), integer("03")}), true, "ASN.1 type detected as RSA Public Key",
         nullptr, OID_RSA_ENCRYPTION},
        // The shapes are recognised, then the decoders refuse the INTEGERs.
        {"certificate", certificate_shape(7), false, "ASN.1 type detected as X.509 Certificate",
         "ASN.1 is missing a required element", 0},
        {"request", certificate_shape(4), false, "ASN.1 type detected as Certificate Signing Request",
         "ASN.1 contents contain a value which is unsupported", 0},
        {"tbs of 5", certificate_shape(5), false, nullptr, nullptr, 0},
        {"three integers", seq({integer("01"), integer("01"), integer("01")}), false, nullptr, nullptr, 0},
        {"trailing garbage", cat({rsa_spki({}), h("00")}), false, nullptr, "ASN.1 encoding invalid", 0},
    };
    for (const detect_row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<log_line> log;
        spki_record rec;
        errno = 0;
        bool ok = asn1_public_key_decode_any_cb(&rec, row.input.data(), row.input.size(), capture_log, &log);
        check_detection(row, ok, log);
        if (ok) {
            EXPECT_EQ(rec.algorithm, row.algorithm);
        }
        if (!ok) {
            EXPECT_EQ(errno, EINVAL);
        }
        EXPECT_EQ(asn1_public_key_decode_any(&rec, row.input.data(), row.input.size()), row.ok);
    }
}

TEST(PublicKeys, PssParameters)
{
    spki_record rec;
    bytes plain = rsa_spki({}, OID_ID_RSASSA_PSS);
    ASSERT_TRUE(x509_spki_decode(&rec, plain.data(), plain.size()));
    const asn1_pss_params& d = rec.key.rsa.pss;
    EXPECT_EQ(d.hash, oid_id(OID_ID_SHA1));
    EXPECT_EQ(d.mgf1_hash, oid_id(OID_ID_SHA1));
    EXPECT_EQ(d.salt_length, 20);
    EXPECT_EQ(d.trailer, 0xBC);
    EXPECT_EQ(d.restricted, 0);
    bytes full = rsa_spki(pss_params(cat({hash_with(OID_ID_SHA256), mgf1_with(OID_ID_MGF1, OID_ID_SHA256),
                                          tlv(0xA2, integer("20")), tlv(0xA3, integer("01"))})),
                          OID_ID_RSASSA_PSS);
    ASSERT_TRUE(x509_spki_decode(&rec, full.data(), full.size()));
    EXPECT_EQ(d.hash, oid_id(OID_ID_SHA256));
    EXPECT_EQ(d.mgf1_hash, oid_id(OID_ID_SHA256));
    EXPECT_EQ(d.salt_length, 32);
    EXPECT_EQ(d.trailer, 0xBC);
    EXPECT_EQ(d.restricted, 1);
    // Encoding writes only what differs from the defaults, without NULLs.
    uint8_t out[64];
    uint32_t n = asn1_pss_params_encode(out, &d);
    EXPECT_EQ(hex(out, n), hex(pss_params(cat({tlv(0xA0, seq({oid(OID_ID_SHA256)})),
                                               mgf1_with(OID_ID_MGF1, OID_ID_SHA256), tlv(0xA2, integer("20"))})).data(),
                               n));
    asn1_pss_params defaults{OID_ID_SHA1, OID_ID_SHA1, 20, 0xBC, 1};
    n = asn1_pss_params_encode(out, &defaults);
    EXPECT_EQ(hex(out, n), "3000");
    asn1_pss_params salt300{OID_ID_SHA1, OID_ID_SHA1, 300, 0xBC, 1};
    n = asn1_pss_params_encode(out, &salt300);
    EXPECT_EQ(hex(out, n), "3006A2040202012C");
    asn1_pss_params bad = defaults;
    bad.trailer = 0xBB;
    EXPECT_EQ(asn1_pss_params_encode(out, &bad), 0u);
    bad = defaults;
    bad.hash = 0;
    EXPECT_EQ(asn1_pss_params_encode(out, &bad), 0u);
    // A restricted record writes its parameters, an unrestricted one none.
    rec.key.rsa.pss = defaults;
    byte_buffer* b = x509_spki_to_der(&rec);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(hex(b->data, b->length).substr(0, 30), "301B300D06092A864886F70D01010A");
    EXPECT_NE(hex(b->data, b->length).find("01010A3000"), std::string::npos);
    buf_free(b);
    rec.key.rsa.pss.restricted = 0;
    b = x509_spki_to_der(&rec);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(hex(b->data, b->length).substr(0, 30), "3019300B06092A864886F70D01010A");
    buf_free(b);
    bad.hash = 0;
    rec.key.rsa.pss = bad;
    errno = 0;
    EXPECT_FALSE(x509_spki_is_complete(&rec));
    EXPECT_EQ(x509_spki_to_der(&rec), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

TEST(Pkcs8, RecordsAndEncoders)
{
    pkcs8_record rec;
    bytes v0 = ed25519_v0();
    ASSERT_TRUE(pkcs8_decode(&rec, v0.data(), v0.size()));
    EXPECT_EQ(rec.algorithm, oid_id(OID_ID_ED25519));
    EXPECT_EQ(rec.key.raw.private_key.length, 32u);
    EXPECT_EQ(rec.key.raw.public_key.tag, 0);
    bytes v1 = ed25519_v1(raw_public(32));
    ASSERT_TRUE(pkcs8_decode(&rec, v1.data(), v1.size()));
    EXPECT_EQ(rec.version, 1u);
    EXPECT_EQ(rec.key.raw.public_key.length, 32u);
    EXPECT_EQ(rec.key.raw.public_key.tag, 4);
    byte_buffer* b = pkcs8_to_der(&rec);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(hex(b->data, b->length), hex(v1.data(), v1.size()));
    buf_free(b);
    // Incomplete records: no public key in version 1, unknown algorithm.
    rec.key.raw.public_key = der_field{nullptr, 0, 0};
    EXPECT_FALSE(pkcs8_is_complete(&rec));
    errno = 0;
    EXPECT_EQ(pkcs8_to_der(&rec), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(pkcs8_encode(nullptr, &rec), 0u);
    rec.algorithm = 0;
    EXPECT_FALSE(pkcs8_is_complete(&rec));
    // RSA-PSS: parameters only for a restricted record.
    bytes pss = pkcs8_of(seq({oid(OID_ID_RSASSA_PSS),
                              pss_params(cat({tlv(0xA0, seq({oid(OID_ID_SHA256)})), tlv(0xA2, integer("20"))}))}),
                         rsa_key("00"));
    ASSERT_TRUE(pkcs8_decode(&rec, pss.data(), pss.size()));
    EXPECT_EQ(rec.pss.restricted, 1);
    b = pkcs8_to_der(&rec);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(hex(b->data, b->length), hex(pss.data(), pss.size()));
    buf_free(b);
    rec.pss.restricted = 0;
    b = pkcs8_to_der(&rec);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(hex(b->data, b->length), hex(pkcs8_of(seq({oid(OID_ID_RSASSA_PSS)}), rsa_key("00")).data(),
                                           b->length));
    buf_free(b);
    // EC: the inner key loses its [0]; curve 0 is refused.
    bytes ec = pkcs8_of(seq({oid(OID_ID_EC_PUBLIC_KEY), oid(OID_PRIME256V1)}),
                        ec_inner(cat({curve_tag(OID_PRIME256V1), point_tag(64)})));
    ASSERT_TRUE(pkcs8_decode(&rec, ec.data(), ec.size()));
    b = pkcs8_to_der(&rec);
    ASSERT_NE(b, nullptr);
    bytes expect = pkcs8_of(seq({oid(OID_ID_EC_PUBLIC_KEY), oid(OID_PRIME256V1)}), ec_inner(point_tag(64)));
    EXPECT_EQ(hex(b->data, b->length), hex(expect.data(), expect.size()));
    buf_free(b);
    asn1_ec_private_key sec1 = rec.key.ec;
    sec1.curve = 0;
    errno = 0;
    EXPECT_EQ(asn1_ec_private_key_to_der(&sec1), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(asn1_ec_private_key_encode(nullptr, &sec1), 0u);
    size_t len = 0;
    char* pem = asn1_ec_private_key_to_pem(&rec.key.ec, &len);
    ASSERT_NE(pem, nullptr);
    EXPECT_EQ(std::string(pem).substr(0, 32), "-----BEGIN EC PRIVATE KEY-----\r\n");
    free(pem);
}

TEST(RsaPrivateKey, MultiPrimeRoundTripAndPem)
{
    bytes key = rsa_key("01", other_primes(2));
    asn1_rsa_private_key rec;
    ASSERT_TRUE(asn1_rsa_private_key_decode(&rec, key.data(), key.size()));
    EXPECT_EQ(rec.version, 1u);
    EXPECT_EQ(rec.other_count, 2);
    EXPECT_EQ(hex(rec.other[1].t), "0F");
    uint32_t size = 0;
    ASSERT_TRUE(asn1_rsa_private_key_output(0, &rec, nullptr, &size));
    EXPECT_EQ(size, key.size());
    byte_buffer* b = asn1_rsa_private_key_to_der(&rec);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(hex(b->data, b->length), hex(key.data(), key.size()));
    buf_free(b);
    size_t len = 0;
    char* pem = asn1_rsa_private_key_to_pem(&rec, &len);
    ASSERT_NE(pem, nullptr);
    std::string t(pem, len);
    free(pem);
    EXPECT_EQ(t.substr(0, 33), "-----BEGIN RSA PRIVATE KEY-----\r\n");
    EXPECT_EQ(t.substr(t.size() - 29), "-----END RSA PRIVATE KEY-----");
    // Version 1 needs 1 to 8 other primes.
    rec.other_count = 0;
    EXPECT_EQ(asn1_rsa_private_key_encode(nullptr, &rec), 0u);
    errno = 0;
    EXPECT_EQ(asn1_rsa_private_key_to_der(&rec), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

}  // namespace
