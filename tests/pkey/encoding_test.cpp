// The PKCS #1 v1.5 and PSS encodings on their own, without the RSA
// operation: DigestInfo prefixes, block layout, size rules and every way a
// PSS block can be tampered with.
#include "tests/pkey/pkey_util.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <set>

using namespace pkey_test;

namespace {

// DER of an OBJECT IDENTIFIER's contents from its dotted form.
bytes oid_contents(const std::string& dotted)
{
    // At least two arcs are needed, because the first octet reads arcs[0] and arcs[1] without a
    // length check.
    std::vector<uint64_t> arcs;
    std::stringstream ss(dotted);
    std::string part;
    while (std::getline(ss, part, '.'))
        arcs.push_back(std::stoull(part));
    // The first two arcs share one octet: 1.2 gives 40 + 2 = 0x2A and 2.16 gives 80 + 16 = 0x60.
    // The sum has to stay below 128 to fit without a continuation octet, which holds for the OIDs
    // used here.
    bytes out = {uint8_t(40 * arcs[0] + arcs[1])};
    for (size_t i = 2; i < arcs.size(); i++) {
        bytes b;
        uint64_t v = arcs[i];
        // Base-128 digits are collected lowest first and then appended in reverse. For 840 the low
        // seven bits give 0x48, the remaining 6 gives 0x86, and the output is 86 48. Only the last
        // octet written lacks the 0x80 continuation bit. Pushing once before the loop makes an arc
        // of 0 still produce one octet.
        b.push_back(uint8_t(v & 0x7f));
        while (v >>= 7)
            b.push_back(uint8_t(0x80 | (v & 0x7f)));
        out.insert(out.end(), b.rbegin(), b.rend());
    }
    return out;
}

// DigestInfo up to the digest's length octet, built independently.
bytes digest_info_prefix(const std::string& oid, size_t digest_length)
{
    bytes o = oid_contents(oid);
    bytes alg = {0x06, uint8_t(o.size())};
    alg.insert(alg.end(), o.begin(), o.end());
    // NULL parameters follow the OID inside the AlgorithmIdentifier.
    alg.insert(alg.end(), {0x05, 0x00});
    bytes seq = {0x30, uint8_t(alg.size())};
    seq.insert(seq.end(), alg.begin(), alg.end());
    seq.insert(seq.end(), {0x04, uint8_t(digest_length)});
    // The outer length counts the digest although its octets are not part of the result. For
    // SHA-256 the inner part is 2 + 13 + 2 = 17 octets, so the length is 17 + 32 = 49 = 0x31.
    // Lengths are written as a single octet, which is only right below 128; a 64-octet digest
    // still fits.
    bytes out = {0x30, uint8_t(seq.size() + digest_length)};
    out.insert(out.end(), seq.begin(), seq.end());
    return out;
}

TEST(Pkcs1Encoding, DigestInfoOfEveryHash)
{
    const struct {
        int32_t hash;
        const char* oid;
    } rows[] = {
        {7, "1.2.840.113549.2.5"},         {8, "1.3.36.3.2.1"},
        {9, "1.3.14.3.2.26"},              {10, "2.16.840.1.101.3.4.2.4"},
        {11, "2.16.840.1.101.3.4.2.1"},    {12, "2.16.840.1.101.3.4.2.2"},
        {13, "2.16.840.1.101.3.4.2.3"},    {14, "2.16.840.1.101.3.4.2.7"},
        {15, "2.16.840.1.101.3.4.2.8"},    {16, "2.16.840.1.101.3.4.2.9"},
        {17, "2.16.840.1.101.3.4.2.10"},   {18, "1.3.6.1.4.1.11591.12.2"},
        {20, "1.0.10118.3.0.55"},          {22, "1.3.6.1.4.1.1722.12.2.1.5"},
        {25, "1.3.6.1.4.1.1722.12.2.1.8"}, {27, "1.3.6.1.4.1.1722.12.2.1.12"},
        {28, "1.3.6.1.4.1.1722.12.2.1.16"}, {29, "1.3.6.1.4.1.1722.12.2.2.4"},
        {30, "1.3.6.1.4.1.1722.12.2.2.5"}, {32, "1.3.6.1.4.1.1722.12.2.2.7"},
        {33, "1.3.6.1.4.1.1722.12.2.2.8"},
    };
    std::set<int32_t> with_prefix;
    for (const auto& r : rows) {
        uint32_t len = 0;
        const uint8_t* p = rsa_digest_info(r.hash, &len);
        ASSERT_NE(p, nullptr) << r.hash;
        bytes expected = digest_info_prefix(r.oid, size_t(hash_digest_size(r.hash)));
        EXPECT_EQ(tarn_test::hex(p, len), tarn_test::hex(expected)) << hash_name(r.hash);
        with_prefix.insert(r.hash);
    }
    // The range runs past both ends of the table, so negative and too large ids are covered along
    // with the hashes that have no prefix.
    for (int32_t id = -1; id <= 34; id++) {
        if (with_prefix.count(id))
            continue;
        // Starting from 99 shows that a refusal really writes 0 to the length instead of leaving
        // it alone.
        uint32_t len = 99;
        EXPECT_EQ(rsa_digest_info(id, &len), nullptr) << id;
        EXPECT_EQ(len, 0u);
    }
    // The SHA-256 prefix of RFC 8017.
    uint32_t len;
    EXPECT_EQ(tarn_test::hex(rsa_digest_info(11, &len), 19),
              "3031300d060960864801650304020105000420");
}

TEST(Pkcs1Encoding, BlockLayoutAndSizeRule)
{
    uint8_t digest[64];
    // The octets 1 to 64 are all different and nonzero, so a shifted or shortened copy of the
    // digest shows up in the comparison.
    for (int i = 0; i < 64; i++)
        digest[i] = uint8_t(i + 1);
    uint8_t block[64];
    // A 512-bit modulus: k = 64 >= 32 + 19 + 11 for SHA-256.
    ASSERT_TRUE(rsa_pkcs1_v15_encode(block, 64, 11, digest, 32));
    bytes expected = {0x00, 0x01};
    // The FF run fills what is left after 00 01, the 00 separator, the prefix and the digest: 64 -
    // 32 - 19 - 3 = 10 octets.
    expected.insert(expected.end(), 64 - 32 - 19 - 3, 0xFF);
    expected.push_back(0x00);
    uint32_t plen;
    const uint8_t* prefix = rsa_digest_info(11, &plen);
    expected.insert(expected.end(), prefix, prefix + plen);
    expected.insert(expected.end(), digest, digest + 32);
    EXPECT_EQ(tarn_test::hex(block, 64), tarn_test::hex(expected));

    // The 11 in the size rule is 00 01, at least eight FF octets and 00. With SHA-256, k = 62
    // leaves exactly 8 FF octets and k = 61 only 7. The rows with k = 256 have ample room, so
    // their refusal can only come from the missing DigestInfo.
    const struct {
        uint32_t k;
        int32_t hash;
        uint32_t digest_length;
        bool ok;
    } rows[] = {
        {64, 13, 64, false},  // SHA-512 on 512 bits: 64 < 64 + 19 + 11
        {62, 11, 32, true},   // exactly D + P + 11
        {61, 11, 32, false},
        {256, 24, 28, false},  // BLAKE2b-224 has no DigestInfo
        {256, 19, 24, false},  // Tiger2 neither
        {256, 3, 4, false},    // a CRC
    };
    for (const auto& r : rows) {
        // Cleared for each row, so that a success is seen to leave errno alone and a refusal to
        // set it.
        errno = 0;
        uint8_t b[256];
        EXPECT_EQ(rsa_pkcs1_v15_encode(b, r.k, r.hash, digest, r.digest_length), r.ok)
            << r.k << " " << r.hash;
        EXPECT_EQ(errno, r.ok ? 0 : EINVAL);
    }
}

// ---- PSS ------------------------------------------------------------------

struct pss_case {
    // Size of the modulus; the encoded message itself has one bit less.
    uint32_t bits;
    int32_t hash;
    int32_t mgf1;
    uint32_t salt_length;
};

bytes pss_block(const pss_case& c, const uint8_t* m_hash, const bytes& salt)
{
    // The block has the full modulus length k, which is one octet more than the encoded message
    // when bits - 1 is a multiple of 8. The salt's size is not passed on, so the caller must
    // supply at least salt_length octets. A failed encoding is recorded by EXPECT_TRUE, but the
    // block is returned all the same.
    bytes block((c.bits + 7) / 8);
    EXPECT_TRUE(rsa_pss_encode(block.data(), c.bits, c.hash, c.mgf1, c.salt_length, 0xBC, m_hash,
                               uint32_t(hash_digest_size(c.hash)), salt.data()));
    return block;
}

TEST(PssEncoding, TamperedEncodingsAreRefused)
{
    uint8_t m_hash[64];
    hash_digest(11, m_hash, "message", 7);
    bytes salt(32);
    for (size_t i = 0; i < salt.size(); i++)
        salt[i] = uint8_t(0xA0 + i);

    // The sizes cover the alignments of the encoded message, which has bits - 1 bits: 2048 leaves
    // one unused top bit, 2047 leaves two, and 2049 and 1025 leave none but put a whole zero octet
    // in front.
    for (uint32_t bits : {2048u, 2049u, 2047u, 1025u}) {
        pss_case c{bits, 11, 11, 32};
        bytes good = pss_block(c, m_hash, salt);
        const uint32_t k = uint32_t(good.size());
        // For 2049 bits k is 257 and em_len is 2055 / 8 = 256, so off is 1. For 2048 both are 256
        // and off is 0.
        const uint32_t em_len = (bits - 1 + 7) / 8;
        const uint32_t off = k - em_len;  // 1 when the block starts with a zero byte
        // After the optional zero octet the block is the masked DB, then 32 octets of H, then the
        // trailer. With em_len 256 the DB takes 223 octets.
        const uint32_t db_len = em_len - 32 - 1;
        if (off)
            EXPECT_EQ(good[0], 0) << bits;
        else
            EXPECT_EQ(good[0] >> ((bits - 1) % 8), 0) << bits;  // unused top bits cleared
        EXPECT_EQ(good.back(), 0xBC);
        EXPECT_TRUE(rsa_pss_check_block(good.data(), bits, 11, 11, 32, 0xBC, m_hash, 32)) << bits;

        // Unmasking gives zeros, the separator 0x01 and the salt.
        bytes mask(db_len);
        // The mask is derived from H, which is stored in the clear right behind the masked DB.
        hash_mgf1(11, mask.data(), db_len, good.data() + off + db_len, 32);
        bytes db(db_len);
        for (uint32_t i = 0; i < db_len; i++)
            db[i] = good[off + i] ^ mask[i];
        // The encoder clears the unused top bits after masking, so the XOR leaves mask bits there
        // that have to be dropped. For 2047 bits the remainder is 6 and the filter is 0xFF >> 2 =
        // 0x3F. With remainder 0 the shift would be 8 and wipe a whole valid octet, hence the
        // condition.
        if ((bits - 1) % 8)
            db[0] &= uint8_t(0xFF >> (8 - (bits - 1) % 8));
        // The separator sits just before the 32 salt octets, at index 190 of a 223-octet DB.
        EXPECT_EQ(db[db_len - 33], 0x01);
        EXPECT_EQ(tarn_test::hex(db.data() + db_len - 32, 32), tarn_test::hex(salt));
        for (uint32_t i = 0; i + 33 < db_len; i++)
            ASSERT_EQ(db[i], 0) << i;

        const struct {
            const char* what;
            // Changes a copy of the good block. Rows with an empty function leave the block intact
            // and vary an argument of the check instead. The lambdas capture off and db_len by
            // reference, so they must not outlive this pass of the loop.
            std::function<void(bytes&)> tamper;
            // A wrong length moves the place where the separator is looked for. With 31 that place
            // holds the first salt octet, 0xA0, and with 0 the last one, 0xBF.
            uint32_t salt_length;
            int32_t mgf1;
            uint8_t trailer;
        } rows[] = {
            {"trailer byte", [](bytes& b) { b.back() = 0xBD; }, 32, 11, 0xBC},
            {"trailer argument", [](bytes&) {}, 32, 11, 0xCC},
            {"top bit of EM", [&](bytes& b) {
                 // Which bit is illegal depends on the layout: either the extra leading octet
                 // becomes nonzero, or the unused top bit is set in the first octet of the
                 // message.
                 if (off)
                     b[0] = 0x01;  // the leading byte must be zero
                 else
                     b[0] |= 0x80;
             }, 32, 11, 0xBC},
            {"separator", [&](bytes& b) { b[off + db_len - 33] ^= 0x01; }, 32, 11, 0xBC},
            {"padding byte", [&](bytes& b) { b[off + db_len - 40] ^= 0x04; }, 32, 11, 0xBC},
            {"salt", [&](bytes& b) { b[off + db_len - 5] ^= 0x10; }, 32, 11, 0xBC},
            {"H", [&](bytes& b) { b[off + db_len + 3] ^= 0x01; }, 32, 11, 0xBC},
            {"MGF1 hash", [](bytes&) {}, 32, 9, 0xBC},
            {"salt length", [](bytes&) {}, 31, 11, 0xBC},
            {"salt length 0", [](bytes&) {}, 0, 11, 0xBC},
        };
        for (const auto& r : rows) {
            bytes b = good;
            r.tamper(b);
            // A block that does not match is an ordinary negative answer: false with errno still
            // 0. Unusable arguments give EINVAL instead, as SizeChecks shows.
            errno = 0;
            EXPECT_FALSE(rsa_pss_check_block(b.data(), bits, 11, r.mgf1, r.salt_length,
                                             r.trailer, m_hash, 32))
                << bits << " " << r.what;
            EXPECT_EQ(errno, 0) << r.what;
        }
        // The message differs in its last letter only, so an intact block is checked against
        // another valid digest.
        uint8_t other_hash[32];
        hash_digest(11, other_hash, "messagf", 7);
        EXPECT_FALSE(rsa_pss_check_block(good.data(), bits, 11, 11, 32, 0xBC, other_hash, 32));
    }
}

TEST(PssEncoding, SizeChecks)
{
    // The buffers cover the largest row: 1024 bits need 128 octets of block, and no row asks for
    // more than 64 octets of salt or digest.
    uint8_t m_hash[64] = {};
    uint8_t block[256];
    bytes salt(64, 0x5A);
    // The encoded message must hold the digest, the salt, the separator and the trailer, so emLen
    // >= hLen + sLen + 2. At 1024 bits emLen is 128, and SHA-512 leaves 128 - 64 - 2 = 62 octets
    // for the salt. At 528 bits with no salt, the DB shrinks to the separator alone.
    const struct {
        uint32_t bits;
        int32_t hash;
        int32_t mgf1;
        uint32_t salt_length;
        uint32_t m_hash_length;
        bool ok;
    } rows[] = {
        {1024, 13, 13, 64, 64, false},  // emLen 128 < 64 + 64 + 2
        {1024, 13, 13, 62, 64, true},
        {1024, 13, 13, 63, 64, false},
        {1024, 11, 11, 32, 31, false},  // mHash length differs from the digest size
        {1024, 11, 0, 32, 32, false},   // a CRC has no MGF1
        {1024, 11, 6, 32, 32, false},
        {1024, 11, 34, 32, 32, false},
        {1024, 11, -1, 32, 32, false},
        {1024, 34, 11, 32, 32, false},
        {1024, -1, 11, 32, 32, false},
        {1024, 0, 11, 0, 2, false},
        {528, 13, 13, 0, 64, true},     // emLen 66 = hLen + 2
        {520, 13, 13, 0, 64, false},    // emLen 65
    };
    for (const auto& r : rows) {
        errno = 0;
        EXPECT_EQ(rsa_pss_encode(block, r.bits, r.hash, r.mgf1, r.salt_length, 0xBC, m_hash,
                                 r.m_hash_length, salt.data()),
                  r.ok)
            << r.bits << " " << r.hash << " " << r.mgf1 << " " << r.salt_length;
        EXPECT_EQ(errno, r.ok ? 0 : EINVAL);
        errno = 0;
        // For accepted rows this checks the block just encoded. For refused rows the block holds
        // no encoding of that row, so the arguments alone must lead to EINVAL.
        bool checked = rsa_pss_check_block(block, r.bits, r.hash, r.mgf1, r.salt_length, 0xBC,
                                           m_hash, r.m_hash_length);
        if (!r.ok) {
            EXPECT_FALSE(checked);
            EXPECT_EQ(errno, EINVAL);
        } else {
            EXPECT_TRUE(checked);
        }
    }
}

TEST(PssEncoding, ZeroSaltIsDeterministic)
{
    uint8_t m_hash[32];
    hash_digest(11, m_hash, "abc", 3);
    pss_case c{2048, 11, 11, 0};
    // The salt is the only random input of PSS, so without one two encodings of a digest are
    // identical. The one-octet vector only provides a valid pointer; its length is not the salt
    // length.
    EXPECT_EQ(pss_block(c, m_hash, bytes(1)), pss_block(c, m_hash, bytes(1)));
}

}  // namespace
