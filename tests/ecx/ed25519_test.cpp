// Ed25519 signatures: RFC 8032 vectors, the sign.input file, Wycheproof
// through both verification paths, refusals, the checks, the BLAKE2b-512
// set, expanded keys, generation and the raw-key descriptor; the scalar
// reduction and multiply-add mod the group order.
#include "tests/ecx/ecx_util.h"
#include "tests/ecx/ed25519_model.h"
#include "tests/ecx/ed25519_scalar_cases.h"
#include "tests/ecx/rfc8032_vectors.h"
#include "tests/rng/support.h"
#include "tests/support/wycheproof.h"

#include "crypto/hash/hash.h"

#include <fstream>
#include <random>
#include <sstream>
#include <string.h>

using ecx_test::h;
using ecx_test::hex32;
using tarn_test::bytes;
using tarn_test::hex;

namespace {

// One line of sign.input, decoded: a 32-octet seed, the public key, the message and the 64-octet
// signature without the message that follows it in the file.
struct sign_record {
    bytes seed, pub, msg, sig;
};

// sign.input: "seed||pub:pub:msg:sig||msg:" per line.
std::vector<sign_record> read_sign_input(const std::string& path)
{
    std::ifstream in = tarn_test::open_vector_file(path);
    std::vector<sign_record> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string part;
        // An empty message still yields its empty field, so the positions hold. The colon that
        // ends the line adds no fifth field: "a:b::d:" splits into "a", "b", "" and "d".
        while (std::getline(ss, part, ':'))
            f.push_back(part);
        if (f.size() < 4)
            throw std::runtime_error("bad sign.input line");
        sign_record r;
        bytes sk = tarn_test::unhex(f[0]);
        // The first field is the seed followed by the public key, so only its first 32 octets are
        // the seed.
        r.seed.assign(sk.begin(), sk.begin() + 32);
        r.pub = tarn_test::unhex(f[1]);
        r.msg = tarn_test::unhex(f[2]);
        bytes sm = tarn_test::unhex(f[3]);
        r.sig.assign(sm.begin(), sm.begin() + 64);
        // The line carries the public key and the message twice. Both copies must agree, which
        // catches a damaged line or a wrong split before it shows up as a signature failure.
        if (bytes(sk.begin() + 32, sk.end()) != r.pub || bytes(sm.begin() + 64, sm.end()) != r.msg)
            throw std::runtime_error("inconsistent sign.input line");
        out.push_back(std::move(r));
    }
    return out;
}

// Verifies with SHA-512 along a path the caller picks, which ed25519_verify has no argument for.
// The hash table is filled anew for each call, so nothing carries over between calls.
int verify_path(const bytes& sig, const bytes& pub, const bytes& msg, ed25519_verify_path path)
{
    hash_ops row;
    hash_get_ops(&row, HASH_SHA512);
    return ed25519_verify_core(&row, sig.data(), pub.data(), msg.data(), (uint32_t)msg.size(), path);
}

// Derives the public key from the seed before signing, so a test needs only the seed and the
// message, and the key handed to ed25519_sign is the matching one.
bytes sign(const bytes& seed, const bytes& msg)
{
    bytes sig(64);
    uint8_t pub[32];
    ed25519_public_from_private(pub, seed.data());
    ed25519_sign(sig.data(), seed.data(), pub, msg.data(), (uint32_t)msg.size());
    return sig;
}

// Runs the whole file on one back-end row: key derivation, two signing entry points and both ways
// of verifying must reproduce the file's octets.
TARN_TEST_EACH_TIER(Ed25519, SignInputFile, ecx_test::rows, r)
{
    const std::string dir = tarn_test::vectors_path("rfc/ed25519");
    auto records = read_sign_input(dir + "/sign.input");
    // An exact count, so that a shortened file cannot pass by giving the loop less to do.
    ASSERT_EQ(records.size(), 1024u);
    // Must stay in scope for the whole loop: the calls below take no row argument and reach the
    // back end through this slot.
    ecx_test::row_override force(curve25519_backend_slot, r.row);
    for (size_t i = 0; i < records.size(); i++) {
        const auto& rec = records[i];
        uint8_t pub[32];
        ed25519_public_from_private(pub, rec.seed.data());
        // Stops at the first mismatch. The printed i + 1 is the line number in the file as long as
        // the reader skipped no blank line before it.
        ASSERT_EQ(hex32(pub), hex(rec.pub)) << r.name << " line " << i + 1;
        ASSERT_EQ(hex(sign(rec.seed, rec.msg)), hex(rec.sig)) << r.name << " line " << i + 1;
        bytes with_public(64);
        // This signer gets the public key from the file, not the one derived above, and must still
        // give the file's signature.
        ed25519_sign_with_public(with_public.data(), rec.seed.data(), rec.pub.data(),
                                 rec.msg.data(), (uint32_t)rec.msg.size());
        ASSERT_EQ(hex(with_public), hex(rec.sig)) << r.name << " line " << i + 1;
        ASSERT_EQ(ed25519_verify(rec.sig.data(), rec.pub.data(), rec.msg.data(),
                                 (uint32_t)rec.msg.size()),
                  1)
            << r.name << " line " << i + 1;
        ASSERT_EQ(verify_path(rec.sig, rec.pub, rec.msg, ED25519_VERIFY_PLAIN_ONLY), 1)
            << r.name << " line " << i + 1;
    }
}

// Everything is hex text. The public key and signature are compared as strings with the output of
// hex(), so their letter case must match it.
struct rfc_case {
    const char* name;
    const char* secret;
    const char* pub;
    const char* msg;
    const char* sig;
};

// Other tests pick entries by position: 0, 1 and 2 serve as seeds, keys and messages below. Add
// new cases at the end, or those tests change their inputs.
const rfc_case rfc_cases[] = {
    {"TEST 1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"TEST 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"TEST 3", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    {"TEST 1024", ecx_test::rfc8032_test1024_secret, ecx_test::rfc8032_test1024_public,
     ecx_test::rfc8032_test1024_message, ecx_test::rfc8032_test1024_signature},
    {"TEST SHA(abc)", ecx_test::rfc8032_sha_abc_secret, ecx_test::rfc8032_sha_abc_public,
     ecx_test::rfc8032_sha_abc_message, ecx_test::rfc8032_sha_abc_signature},
};

// Each vector goes through all three SHA-512 signing entry points, which must agree octet for
// octet, then through verification, the pair check and the public key check.
TEST(Ed25519, Rfc8032Vectors)
{
    for (const auto& c : rfc_cases) {
        bytes seed = h(c.secret), msg = h(c.msg), want = h(c.sig);
        uint8_t pub[32];
        ed25519_public_from_private(pub, seed.data());
        EXPECT_EQ(hex32(pub), c.pub) << c.name;
        EXPECT_EQ(hex(sign(seed, msg)), c.sig) << c.name;
        // Here the signer receives no public key and has to derive it from the seed.
        bytes nopub(64);
        ed25519_sign_nopub(nopub.data(), seed.data(), msg.data(), (uint32_t)msg.size());
        EXPECT_EQ(hex(nopub), c.sig) << c.name;
        ed25519_sign_with_public(nopub.data(), seed.data(), pub, msg.data(), (uint32_t)msg.size());
        EXPECT_EQ(hex(nopub), c.sig) << c.name;
        EXPECT_EQ(ed25519_verify(want.data(), pub, msg.data(), (uint32_t)msg.size()), 1) << c.name;
        EXPECT_EQ(verify_path(want, bytes(pub, pub + 32), msg, ED25519_VERIFY_PLAIN_ONLY), 1);
        EXPECT_EQ(ed25519_pair_check(seed.data(), pub), 1) << c.name;
        EXPECT_EQ(ed25519_public_check(pub), 1) << c.name;
    }
}

// Every vector is tried on both verification paths, and each must give the file's verdict by
// itself, so a disagreement between the paths shows up as a failure of one of them.
TEST(Ed25519, WycheproofBothPaths)
{
    const std::string dir = tarn_test::vectors_path("wycheproof");
    auto j = tarn_test::read_json(dir + "/ed25519_test.json");
    int count = 0;
    for (const auto& g : j["testGroups"]) {
        bytes pub = h(g["publicKey"]["pk"].get<std::string>().c_str());
        for (const auto& tc : g["tests"]) {
            tarn_test::expect_fields(tc, {"msg", "sig"});
            bytes msg = h(tc["msg"].get<std::string>().c_str());
            bytes sig = h(tc["sig"].get<std::string>().c_str());
            // Only "valid" counts as acceptance; a vector with another result must be refused.
            int want = tc["result"] == "valid" ? 1 : 0;
            int id = tc["tcId"];
            // The verifier takes bare pointers to the signature and the key, so a wrong length
            // cannot be expressed in the call. Such a vector is not run; it only has to be one the
            // file marks as not valid.
            if (sig.size() != 64 || pub.size() != 32) {
                EXPECT_EQ(want, 0) << id;  // the length check belongs to the key layer
                count++;
                continue;
            }
            EXPECT_EQ(verify_path(sig, pub, msg, ED25519_VERIFY_AUTO), want) << "auto " << id;
            EXPECT_EQ(verify_path(sig, pub, msg, ED25519_VERIFY_PLAIN_ONLY), want) << "plain " << id;
            count++;
        }
    }
    // Includes the vectors set aside for their length, so a group or test that drops out of the
    // loops is noticed.
    EXPECT_EQ(count, 151);
}

// One valid signature to mutate.
struct fixture_sig {
    // Members are initialised in the order they are declared. sig is computed from seed and msg
    // and must therefore stay below them.
    bytes seed = h(rfc_cases[2].secret);
    bytes pub = h(rfc_cases[2].pub);
    // Not the message of the RFC's case, so the signature is made here instead of being taken from
    // the table.
    bytes msg = h("af82deadbeef");
    bytes sig = sign(seed, msg);
};

// Writes eight words, least significant first, as 32 little-endian octets: a word 0x04030201 comes
// out as 01 02 03 04.
void put_le256(uint8_t* out, const uint32_t w[8])
{
    for (int i = 0; i < 8; i++)
        for (int b = 0; b < 4; b++)
            out[4 * i + b] = (uint8_t)(w[i] >> (8 * b));
}

TEST(Ed25519, RefusesLargeS)
{
    fixture_sig f;
    // The unchanged signature has to verify first, otherwise the refusals below would prove
    // nothing about S.
    ASSERT_EQ(ed25519_verify(f.sig.data(), f.pub.data(), f.msg.data(), (uint32_t)f.msg.size()), 1);
    // S + L encodes the same scalar mod L: refused because S >= L.
    uint32_t s[8], l[8];
    memcpy(l, ed25519_order, 32);
    // S is the second half of the signature, octets 32 to 63, read as little-endian words to match
    // the order's words.
    for (int i = 0; i < 8; i++)
        s[i] = (uint32_t)f.sig[32 + 4 * i] | (uint32_t)f.sig[33 + 4 * i] << 8 |
               (uint32_t)f.sig[34 + 4 * i] << 16 | (uint32_t)f.sig[35 + 4 * i] << 24;
    // The sum is kept in 64 bits so that the carry survives: 0xffffffff + 1 stores 0 and passes 1
    // on. S and L are both below 2^253, so the total fits in 256 bits and no carry is left at the
    // end.
    uint64_t carry = 0;
    for (int i = 0; i < 8; i++) {
        carry += (uint64_t)s[i] + l[i];
        s[i] = (uint32_t)carry;
        carry >>= 32;
    }
    // The values run from the smallest S that must be refused, L itself, up to the largest 32
    // octets can hold. The last one has 0x11 as its top octet where L has 0x10.
    struct {
        const char* name;
        bytes s;
    } cases[] = {
        {"S = L", bytes(ed25519_order_bytes, ed25519_order_bytes + 32)},
        {"S = L + 1", h("eed3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010")},
        {"S = S + L", bytes(32)},
        {"S = 2^256 - 1", bytes(32, 0xff)},
        {"top octet above L's", h("0000000000000000000000000000000000000000000000000000000000000011")},
    };
    // Fills the "S = S + L" entry, which was only reserved with 32 zero octets. The index 2 must
    // follow that entry if the list is reordered.
    put_le256(cases[2].s.data(), s);
    for (const auto& c : cases) {
        // R, the key and the message stay those of the valid signature; S is the only thing that
        // changes.
        bytes sig = f.sig;
        memcpy(sig.data() + 32, c.s.data(), 32);
        EXPECT_EQ(verify_path(sig, f.pub, f.msg, ED25519_VERIFY_AUTO), 0) << c.name;
        EXPECT_EQ(verify_path(sig, f.pub, f.msg, ED25519_VERIFY_PLAIN_ONLY), 0) << c.name;
    }
}

// Starts from a valid signature and changes exactly one bit per try, working on a fresh copy so
// that changes do not add up. The message has 6 octets, hence 48 tries for it.
TEST(Ed25519, AnyFlippedBitFails)
{
    fixture_sig f;
    for (size_t bit = 0; bit < 8 * f.msg.size(); bit++) {
        bytes m = f.msg;
        m[bit / 8] ^= (uint8_t)(1 << (bit % 8));
        EXPECT_EQ(ed25519_verify(f.sig.data(), f.pub.data(), m.data(), (uint32_t)m.size()), 0)
            << "message bit " << bit;
    }
    // Bits 0 to 255 lie in R and 256 to 511 in S, so both halves are covered. Bit 10, for example,
    // is mask 0x04 in octet 1.
    for (size_t bit = 0; bit < 512; bit++) {
        bytes s = f.sig;
        s[bit / 8] ^= (uint8_t)(1 << (bit % 8));
        EXPECT_EQ(verify_path(s, f.pub, f.msg, ED25519_VERIFY_AUTO), 0) << "signature bit " << bit;
        EXPECT_EQ(verify_path(s, f.pub, f.msg, ED25519_VERIFY_PLAIN_ONLY), 0) << "signature bit " << bit;
    }
}

// R must be strictly encoded; the same forms are accepted for A.
TEST(Ed25519, StrictRLenientA)
{
    // With A the neutral point, (R = [S]B, S) verifies for any message: the
    // verifier itself keeps the lenient rule; the public check refuses such keys.
    uint8_t s_bytes[32] = {5};
    // The same scalar 5 as s_bytes, as words for the multiplication. The two must be changed
    // together, or R no longer matches the S placed in the signature.
    uint32_t s_words[8] = {5};
    ed25519_work w;
    int32_t index[ed25519_comb_digits];
    uint32_t sign_mask[ed25519_comb_digits];
    const curve_backend_table* row = curve25519_backend();
    // Leaves [5]B in w.acc, which is encoded next to become R. The two arrays are working space
    // with one entry per comb digit.
    row->base_mul(&w, s_words, index, sign_mask);
    uint8_t r_enc[32];
    ed25519_point_encode(r_enc, &w.acc, row, &w);
    bytes msg = h("01020304");
    bytes sig(r_enc, r_enc + 32);
    sig.insert(sig.end(), s_bytes, s_bytes + 32);
    // Three encodings of the neutral point (0, 1): the canonical one, the same with the sign bit
    // set although x is 0, and y = p + 1, which reduces to 1.
    const char* neutral_a[] = {
        "0100000000000000000000000000000000000000000000000000000000000000",
        "0100000000000000000000000000000000000000000000000000000000000080",
        "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    };
    // Both verification paths must accept all three forms as A, while the public key check must
    // refuse each of them.
    for (const char* a : neutral_a) {
        EXPECT_EQ(verify_path(sig, h(a), msg, ED25519_VERIFY_AUTO), 1) << a;
        EXPECT_EQ(verify_path(sig, h(a), msg, ED25519_VERIFY_PLAIN_ONLY), 1) << a;
        EXPECT_EQ(ed25519_public_check(h(a).data()), 0) << a;
    }
    // The same non-canonical forms as R are refused. With A neutral and
    // S = 0, R = neutral would verify if it were accepted.
    bytes zero_s(32, 0);
    for (const char* r : {"0100000000000000000000000000000000000000000000000000000000000080",
                          "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"}) {
        // A signature is R followed by S, so the 32 octets of R come first and the zero scalar is
        // appended.
        bytes s2 = h(r);
        s2.insert(s2.end(), zero_s.begin(), zero_s.end());
        // A is given in canonical form here, so the unusual encoding of R is the only thing left
        // to cause the refusal.
        EXPECT_EQ(verify_path(s2, h(neutral_a[0]), msg, ED25519_VERIFY_AUTO), 0) << r;
        EXPECT_EQ(verify_path(s2, h(neutral_a[0]), msg, ED25519_VERIFY_PLAIN_ONLY), 0) << r;
    }
    // The counterpart to the loop above: the same equation with R in canonical form verifies,
    // which shows that the refusals came from the encoding and not from the zero S.
    bytes s3 = h(neutral_a[0]);
    s3.insert(s3.end(), zero_s.begin(), zero_s.end());
    EXPECT_EQ(verify_path(s3, h(neutral_a[0]), msg, ED25519_VERIFY_AUTO), 1);
    // R with y = p (non-canonical) is refused.
    bytes s4 = h("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
    s4.insert(s4.end(), zero_s.begin(), zero_s.end());
    EXPECT_EQ(verify_path(s4, h(neutral_a[0]), msg, ED25519_VERIFY_AUTO), 0);
}

// Runs the check over points that must be refused and points that must pass, so that neither a
// check that refuses everything nor one that accepts everything gets through.
TEST(Ed25519, PublicCheck)
{
    for (const char* e : ecx_model::small_order)
        EXPECT_EQ(ed25519_public_check(h(e).data()), 0) << e;
    for (const char* e : ecx_model::base_plus_torsion)
        EXPECT_EQ(ed25519_public_check(h(e).data()), 0) << e;
    const char* refused[] = {
        "0100000000000000000000000000000000000000000000000000000000000000",  // neutral
        "0100000000000000000000000000000000000000000000000000000000000080",  // x = 0, sign 1
        "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = p + 1
        "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",  // y = p + 1, sign 1
        "0200000000000000000000000000000000000000000000000000000000000000",  // no point
    };
    for (const char* e : refused)
        EXPECT_EQ(ed25519_public_check(h(e).data()), 0) << e;
    EXPECT_EQ(ed25519_blake2b_public_check(h(refused[1]).data()), 0);
    // The standard base point, whose y is 4/5, must be accepted.
    EXPECT_EQ(ed25519_public_check(h("5866666666666666666666666666666666666666666666666666666666666666").data()),
              1);
    for (const auto& c : ecx_model::base_mul_cases) {
        // The multiples of the base point are acceptable keys, except where the multiple is the
        // neutral point. That case is recognised by its hex text, so it must be spelled exactly as
        // in refused[0].
        bool neutral = strcmp(c.enc, refused[0]) == 0;
        EXPECT_EQ(ed25519_public_check(h(c.enc).data()), neutral ? 0 : 1) << c.enc;
    }
}

// The pair check of each changed octet is in raw_key_test.cpp; the BLAKE2b
// set's public key differs, so its check refuses the SHA-512 pair.
TEST(Ed25519, Blake2bPairCheckRefusesTheSha512Pair)
{
    bytes seed = h(rfc_cases[0].secret), pub = h(rfc_cases[0].pub);
    // The pair is good under SHA-512, so the refusal on the next line comes from the other hash.
    EXPECT_EQ(ed25519_pair_check(seed.data(), pub.data()), 1);
    EXPECT_EQ(ed25519_blake2b_pair_check(seed.data(), pub.data()), 0);
}

// The mend: the public key that enters the signature is the seed's own.
TEST(Ed25519, SignIgnoresForeignPublicKey)
{
    bytes seed = h(rfc_cases[1].secret), msg = h(rfc_cases[1].msg);
    // A valid public key, but that of another seed.
    bytes foreign = h(rfc_cases[0].pub);
    bytes sig(64);
    ed25519_sign(sig.data(), seed.data(), foreign.data(), msg.data(), (uint32_t)msg.size());
    // Equal to the published signature, so the foreign key left no trace. The key is hashed into
    // the challenge but not into the nonce, so using it would give a second S for the same R, and
    // two such values determine the secret scalar.
    EXPECT_EQ(hex(sig), rfc_cases[1].sig);
}

// Checks that the BLAKE2b functions agree among themselves and that neither set accepts the
// other's signatures, first with seed keys and then with expanded keys.
TEST(Ed25519, Blake2bSet)
{
    bytes seed = h(rfc_cases[1].secret), msg = h("74657374206d657373616765");
    uint8_t pub_b[32], pub_s[32];
    ed25519_blake2b_public_from_private(pub_b, seed.data());
    ed25519_public_from_private(pub_s, seed.data());
    // One seed gives two different public keys, because the hash that expands the seed differs.
    EXPECT_NE(hex32(pub_b), hex32(pub_s));
    EXPECT_EQ(ed25519_blake2b_pair_check(seed.data(), pub_b), 1);
    EXPECT_EQ(ed25519_blake2b_public_check(pub_b), 1);
    uint8_t sig[64], sig2[64];
    ed25519_blake2b_sign(sig, seed.data(), pub_b, msg.data(), (uint32_t)msg.size());
    ed25519_blake2b_sign_nopub(sig2, seed.data(), msg.data(), (uint32_t)msg.size());
    EXPECT_EQ(hex(sig, 64), hex(sig2, 64));
    ed25519_blake2b_sign_with_public(sig2, seed.data(), pub_b, msg.data(), (uint32_t)msg.size());
    EXPECT_EQ(hex(sig, 64), hex(sig2, 64));
    EXPECT_EQ(ed25519_blake2b_verify(sig, pub_b, msg.data(), (uint32_t)msg.size()), 1);
    // The key is the one that belongs to the signature, so only the hash of the challenge
    // separates this refusal from the success above.
    EXPECT_EQ(ed25519_verify(sig, pub_b, msg.data(), (uint32_t)msg.size()), 0);
    // The opposite direction, again with the matching public key, this time from the SHA-512 set.
    bytes sha_sig = sign(seed, msg);
    EXPECT_EQ(ed25519_blake2b_verify(sha_sig.data(), pub_s, msg.data(), (uint32_t)msg.size()), 0);
    // Expanded keys of the BLAKE2b set.
    uint8_t secret[128], expanded[96], pub_e[32], pub_c[32];
    // The cast wraps modulo 256, so i = 85 gives 0. As 3 is odd, the 128 octets are all different.
    for (int i = 0; i < 128; i++)
        secret[i] = (uint8_t)(3 * i + 1);
    ed25519_blake2b_expanded_from_bytes(pub_e, expanded, secret);
    // Recomputes the public key from the expanded key alone; it must equal the one returned on
    // expansion.
    ed25519_blake2b_expanded_public(pub_c, expanded);
    EXPECT_EQ(hex32(pub_e), hex32(pub_c));
    ed25519_blake2b_sign_expanded(sig, expanded, msg.data(), (uint32_t)msg.size());
    EXPECT_EQ(ed25519_blake2b_verify(sig, pub_e, msg.data(), (uint32_t)msg.size()), 1);
    EXPECT_EQ(ed25519_verify(sig, pub_e, msg.data(), (uint32_t)msg.size()), 0);
}

// Rebuilds the expected expanded key by hand from a plain SHA-512 digest, then uses it to sign,
// and finally does the same with generated keys in both entropy modes.
TEST(Ed25519, ExpandedKeys)
{
    uint8_t secret[128], expanded[96], pub[32], pub2[32];
    for (int i = 0; i < 128; i++)
        secret[i] = (uint8_t)(7 * i + 3);
    ed25519_expanded_from_bytes(pub, expanded, secret);
    // The first 64 octets are the digest of all 128 octets, clamped.
    uint8_t digest[64];
    sha512_digest(digest, secret, 128);
    // Clears the three lowest bits, which makes the scalar a multiple of the cofactor 8.
    digest[0] &= 0xf8;
    // Clears bit 255 and sets bit 254, so the top octet always lands in 0x40 to 0x7f: 0x00 becomes
    // 0x40 and 0xff becomes 0x7f.
    digest[31] = (uint8_t)((digest[31] & 0x7f) | 0x40);
    // Compares 64 octets although clamping touches only the first 32; the second half of the
    // digest must be stored unchanged.
    EXPECT_EQ(hex(expanded, 64), hex(digest, 64));
    ed25519_expanded_public(pub2, expanded);
    EXPECT_EQ(hex32(pub), hex32(pub2));
    // The last 32 of the 96 octets hold the public key, after the scalar and the second digest
    // half.
    EXPECT_EQ(hex32(expanded + 64), hex32(pub));
    EXPECT_EQ(ed25519_public_check(pub), 1);
    bytes msg = h("657870616e646564");
    uint8_t sig[64];
    ed25519_sign_expanded(sig, expanded, msg.data(), (uint32_t)msg.size());
    EXPECT_EQ(ed25519_verify(sig, pub, msg.data(), (uint32_t)msg.size()), 1);

    uint8_t gen_pub[32], gen_exp[96];
    ASSERT_EQ(ed25519_expanded_generate(gen_pub, gen_exp, nullptr, 0, 0), 1);
    ed25519_sign_expanded(sig, gen_exp, msg.data(), (uint32_t)msg.size());
    EXPECT_EQ(ed25519_verify(sig, gen_pub, msg.data(), (uint32_t)msg.size()), 1);
    // The last argument selects system entropy, where the call above used the generator. Both must
    // yield a working key.
    ASSERT_EQ(ed25519_expanded_generate(gen_pub, gen_exp, nullptr, 0, 1), 1);
    ed25519_sign_expanded(sig, gen_exp, msg.data(), (uint32_t)msg.size());
    EXPECT_EQ(ed25519_verify(sig, gen_pub, msg.data(), (uint32_t)msg.size()), 1);
}

// The SHA-512 pair through the descriptor is in raw_key_test.cpp.
TEST(Ed25519, Blake2bGenerate)
{
    const char extra[] = "additional input";
    // sizeof counts the terminating zero, so the part is 17 octets long.
    byte_span parts[] = {{extra, sizeof extra}};
    for (uint8_t system : {0, 1}) {
        uint8_t priv[32], pub[32];
        ASSERT_EQ(ed25519_blake2b_generate(priv, pub, parts, 1, system), 1);
        EXPECT_EQ(ed25519_blake2b_pair_check(priv, pub), 1);
    }
}

// The system-entropy mode must deliver every octet; a shortfall leaves the
// private key (or the expanded key) all zero and reports 0.
TEST(Ed25519, GenerateSystemEntropyShortfall)
{
    rng_test::scoped_sources src;
    uint8_t priv[32], pub[32], expanded[96];
    // A control run: with working sources the same call succeeds, so the later 0 is due to the
    // injected failure.
    ASSERT_EQ(ed25519_blake2b_generate(priv, pub, nullptr, 0, 1), 1);
    // After a good seeding (two pool reads) the next system read fails.
    rng_test::fake.os_calls = 0;
    // With the call counter back at 0, two reads succeed and the third fails.
    rng_test::fake.os_fail_after = 2;
    // A non-zero fill, so that zeros found afterwards must have been written by the failing call.
    memset(priv, 0xaa, sizeof priv);
    EXPECT_EQ(ed25519_blake2b_generate(priv, pub, nullptr, 0, 1), 0);
    EXPECT_EQ(hex32(priv), std::string(64, '0'));
    // 64 of the 128 octets arrive: still a failure.
    rng_test::fake.os_calls = 0;
    // One read more than before succeeds, so the failure strikes with the secret half filled. The
    // whole 96-octet result must still be zero, which is 192 hex digits.
    rng_test::fake.os_fail_after = 3;
    memset(expanded, 0xaa, sizeof expanded);
    EXPECT_EQ(ed25519_expanded_generate(pub, expanded, nullptr, 0, 1), 0);
    EXPECT_EQ(hex(expanded, 96), std::string(192, '0'));
    // The normal mode draws from the generator and cannot fall short.
    rng_test::fake.os_fail_after = -1;
    // Generation works again in the same scope, so the failed calls left nothing behind that
    // blocks it.
    EXPECT_EQ(ed25519_generate(priv, pub, nullptr, 0, 0), 1);
    EXPECT_EQ(ed25519_pair_check(priv, pub), 1);
}

}  // namespace

namespace {

// Prints a scalar held as words, least significant first, in the little-endian hex of the case
// tables: the value 1 becomes "01" followed by 62 zeros.
std::string scalar_hex(const uint32_t s[8])
{
    uint8_t out[32];
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 4; j++)
            out[4 * i + j] = uint8_t(s[i] >> (8 * j));
    return hex32(out);
}

// The inverse of scalar_hex. The text must decode to at least 32 octets, of which the first 32 are
// used.
std::vector<uint32_t> scalar_words(const char* hex_le)
{
    bytes b = h(hex_le);
    // Starts at zero, which the OR below relies on. Octet 5, for example, goes into word 1,
    // shifted left by 8.
    std::vector<uint32_t> w(8);
    for (int i = 0; i < 32; i++)
        w[i / 4] |= uint32_t(b[i]) << (8 * (i % 4));
    return w;
}

}  // namespace

// Edges around multiples of L, the top of the 512-bit range, and inputs
// whose quotient estimate is exact or one short.
TEST(Ed25519Scalar, ReduceKnownAnswers)
{
    for (const auto& c : ed25519_scalar_cases::reduce) {
        bytes in = h(c.in);
        // The reduction gets only a pointer, so the length of the table entry is checked before
        // the call.
        ASSERT_EQ(in.size(), 64u);
        uint32_t out[8];
        ed25519_scalar_reduce64(out, in.data());
        EXPECT_EQ(scalar_hex(out), c.out) << c.in;
    }
}

TEST(Ed25519Scalar, MulAddKnownAnswers)
{
    for (const auto& c : ed25519_scalar_cases::muladd) {
        // Computes a * b + d modulo the order. The table's third operand is named d here because c
        // is already the loop variable.
        auto a = scalar_words(c.a), b = scalar_words(c.b), d = scalar_words(c.c);
        uint32_t out[8];
        ed25519_scalar_muladd(out, a.data(), b.data(), d.data());
        EXPECT_EQ(scalar_hex(out), c.out) << c.a << " " << c.b << " " << c.c;
        // The signing path writes over its first factor.
        ed25519_scalar_muladd(a.data(), a.data(), b.data(), d.data());
        // The output shares memory with the first factor, so a version that stores result words
        // before it has read all of a would fail here. This call comes second because it destroys
        // a.
        EXPECT_EQ(scalar_hex(a.data()), c.out);
    }
}
