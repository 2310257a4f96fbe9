// The key-algorithm rows against the registry: the rows are exactly the key
// algorithms, and a key of each, built here, reads and writes back unchanged
// as PrivateKeyInfo, OneAsymmetricKey and SubjectPublicKeyInfo.
#include "asn1_util.h"

#include <set>

using namespace asn1_test;

namespace {

// A key of one algorithm; the values need not be a real key.
struct key_case {
    oid_id algorithm;
    oid_id alias;              // an older OID read as this one (0: none)
    bytes params;              // the AlgorithmIdentifier's parameters; empty: absent
    bytes private_key;         // privateKey's contents
    bytes public_key;          // [1]'s contents in OneAsymmetricKey; empty: none
    bytes subject_public_key;  // subjectPublicKey's contents
};

bytes with_zero(const bytes& b)
{
    return cat({h("00"), b});
}

std::vector<key_case> key_cases()
{
    const bytes rsa_private = seq({integer("00"), integer("00C5"), integer("03"), integer("35"),
                                   integer("0B"), integer("13"), integer("05"), integer("07"),
                                   integer("09")});
    const bytes rsa_public = with_zero(seq({integer("00C5"), integer("03")}));
    const bytes x = integer("2A"), y = with_zero(integer("00B3"));
    const bytes point = with_zero(cat({h("04"), bytes(64, 0x22)}));
    auto raw = [](oid_id alg, size_t n) {
        return key_case{alg, 0, {}, tlv(0x04, bytes(n, 0x33)), with_zero(bytes(n, 0x44)),
                        with_zero(bytes(n, 0x44))};
    };
    return {
        {OID_RSA_ENCRYPTION, OID_RSA, h("0500"), rsa_private, {}, rsa_public},
        {OID_ID_RSASSA_PSS, 0,
         seq({tlv(0xA0, seq({oid(OID_ID_SHA256)})), tlv(0xA1, seq({oid(OID_ID_MGF1), seq({oid(OID_ID_SHA256)})})),
              tlv(0xA2, integer("20"))}),
         rsa_private, {}, rsa_public},
        {OID_ID_DSA, OID_DSA, seq({integer("17"), integer("0B"), integer("05")}), x, y, y},
        {OID_DHPUBLICNUMBER, 0, seq({integer("17"), integer("05"), integer("01000B")}), x, y, y},
        {OID_DH_KEY_AGREEMENT, 0, seq({integer("17"), integer("05")}), x, y, y},
        {OID_ID_EC_PUBLIC_KEY, 0, oid(OID_PRIME256V1),
         seq({integer("01"), tlv(0x04, bytes(32, 0x11)), tlv(0xA1, tlv(0x03, point))}), {}, point},
        raw(OID_ID_X25519, 32),
        raw(OID_ID_X448, 56),
        raw(OID_ID_ED25519, 32),
        raw(OID_ID_ED448, 57),
    };
}

bytes algorithm_id(oid_id alg, const bytes& params)
{
    return seq({oid(alg), params});
}

bytes private_key_info(const key_case& c, oid_id alg, bool one_asymmetric)
{
    bytes pub = one_asymmetric && !c.public_key.empty() ? tlv(0x81, c.public_key) : bytes{};
    return seq({integer(one_asymmetric ? "01" : "00"), algorithm_id(alg, c.params),
                tlv(0x04, c.private_key), pub});
}

bytes subject_public_key_info(const key_case& c, oid_id alg)
{
    return seq({algorithm_id(alg, c.params), tlv(0x03, c.subject_public_key)});
}

std::string der_hex_and_free(byte_buffer* b)
{
    std::string s = b != nullptr ? hex(b->data, b->length) : "(null)";
    buf_free(b);
    return s;
}

TEST(KeyAlgorithms, RowsAreTheRegistrysKeyAlgorithms)
{
    std::set<oid_id> algorithms;
    for (const key_case& c : key_cases())
        algorithms.insert(c.algorithm);
    // Every row has a case here, so a new row comes with its round trip.
    ASSERT_EQ(asn1_key_algorithm_count, algorithms.size());
    for (uint32_t i = 0; i < asn1_key_algorithm_count; i++)
        EXPECT_TRUE(algorithms.count(asn1_key_algorithms[i].oid)) << oid_name(asn1_key_algorithms[i].oid);
    for (oid_id id = 0; id <= OID_COUNT + 1; id++) {
        const asn1_key_algorithm* row = asn1_key_algorithm_of(id);
        EXPECT_EQ(row != nullptr, algorithms.count(id) == 1) << oid_name(id);
        if (row != nullptr) {
            EXPECT_EQ(row->oid, id);
        }
    }
    for (const key_case& c : key_cases()) {
        EXPECT_EQ(asn1_key_algorithm_of(c.algorithm)->alias, c.alias) << oid_name(c.algorithm);
        if (c.alias != 0) {
            EXPECT_EQ(asn1_algorithm_alias(c.alias), c.algorithm) << oid_name(c.alias);
        }
    }
    for (oid_id id = 0; id <= OID_COUNT + 1; id++) {
        if (id != OID_RSA && id != OID_DSA) {
            EXPECT_EQ(asn1_algorithm_alias(id), id) << oid_name(id);
        }
    }
}

TEST(KeyAlgorithms, EveryRowRoundTrips)
{
    for (const key_case& c : key_cases()) {
        SCOPED_TRACE(oid_name(c.algorithm));
        for (oid_id alg : {c.algorithm, c.alias}) {
            if (alg == 0)
                continue;
            // An alias reads as the row's OID, which is what is written. A
            // version-1 key of a kind without [1] is not written with one.
            for (bool v1 : {false, true}) {
                if (v1 && c.public_key.empty())
                    continue;
                bytes in = private_key_info(c, alg, v1);
                pkcs8_record rec;
                ASSERT_TRUE(pkcs8_decode(&rec, in.data(), in.size())) << v1;
                EXPECT_EQ(rec.algorithm, c.algorithm);
                EXPECT_EQ(rec.version, v1 ? 1u : 0u);
                EXPECT_TRUE(pkcs8_is_complete(&rec));
                bytes out = private_key_info(c, c.algorithm, v1);
                EXPECT_EQ(der_hex_and_free(pkcs8_to_der(&rec)), hex(out.data(), out.size())) << v1;
            }
            bytes in = subject_public_key_info(c, alg);
            spki_record rec;
            ASSERT_TRUE(x509_spki_decode(&rec, in.data(), in.size()));
            EXPECT_EQ(rec.algorithm, c.algorithm);
            EXPECT_TRUE(x509_spki_is_complete(&rec));
            bytes out = subject_public_key_info(c, c.algorithm);
            EXPECT_EQ(der_hex_and_free(x509_spki_to_der(&rec)), hex(out.data(), out.size()));
        }
        // Read as PrivateKeyInfo, a key of a kind that carries [1] lacks it
        // as OneAsymmetricKey; a kind without [1] writes its version-1
        // record as the PrivateKeyInfo, the form it reads back in.
        bytes v0 = private_key_info(c, c.algorithm, false);
        pkcs8_record rec;
        ASSERT_TRUE(pkcs8_decode(&rec, v0.data(), v0.size()));
        rec.version = 1;
        EXPECT_EQ(pkcs8_is_complete(&rec), c.public_key.empty());
        if (c.public_key.empty()) {
            EXPECT_EQ(der_hex_and_free(pkcs8_to_der(&rec)), hex(v0.data(), v0.size()));
        }
    }
}

}  // namespace
