// X448: the RFC 7748 vectors (single steps, iterations, the Diffie-Hellman
// exchange) and Wycheproof on every Curve448 row, small-order peers, the comb
// public key against the ladder, clamping, generation and the descriptor.
#include "tests/ecx/ecx_util.h"
#include "tests/ecx/ed448_util.h"
#include "tests/ecx/xdh_vectors.h"
#include "tests/rng/support.h"

#include <string.h>

using ecx_test::h;
using tarn_test::bytes;
using tarn_test::hex;

namespace {

// Checks the X448 functions against published vectors and against each other. Most tests put one
// Curve448 row in the backend slot through a local override object and then call the public
// functions, so the object is declared before the first such call and lives to the end of the
// test. Results are compared as lowercase hex, 112 digits for 56 bytes. The ladder comparison
// instead calls a row's function pointer directly on a hand-built state, and the last test checks
// one field routine with no row forced.
std::string hex56(const uint8_t* p) { return hex(p, 56); }

// Takes the private scalar first and the peer's u second, the argument order run_xdh_file uses for
// its callback. Neither length is checked here, so both vectors must hold 56 bytes.
std::string x448(const bytes& k, const bytes& u)
{
    uint8_t out[56];
    x448_shared_secret(out, k.data(), u.data());
    return hex56(out);
}

// 56 zero bytes as hex, the expected text wherever the shared secret or public key is zero.
const std::string zeros(112, '0');

TARN_TEST_EACH_TIER(X448, Rfc7748SingleSteps, ed448_test::all_rows(), r)
{
    const std::string dir = tarn_test::vectors_path("rfc/x448");
    auto records = ecx_test::read_rfc7748(dir + "/rfc7748.txt");
    ASSERT_EQ(records.size(), 3u);
    ed448_test::row_override force(curve448_backend_slot, r.row);
    for (const auto& rec : records)
        EXPECT_EQ(x448(rec.scalar, rec.u), hex(rec.out)) << r.name;
}

TARN_TEST_EACH_TIER(X448, Wycheproof, ed448_test::all_rows(), r)
{
    const std::string dir = tarn_test::vectors_path("wycheproof");
    auto doc = tarn_test::read_json(dir + "/x448_test.json");
    ed448_test::row_override force(curve448_backend_slot, r.row);
    ecx_test::xdh_tally t;
    // Cases are counted before the length test, so the 510 include the 12 whose public value is
    // not 56 bytes. The function itself therefore runs on 498 of them.
    ecx_test::run_xdh_file(doc, "curve448", 56, x448, r.name, &t);
    EXPECT_EQ(t.cases, 510u) << r.name;
    EXPECT_EQ(t.wrong_length, 12u) << r.name;
    EXPECT_GT(t.zeros, 0u) << r.name;
}

// Starts with both scalar and u equal to 5 and feeds results back: after a step, u holds the
// scalar just used and k the new result. iterate(1) is thus one multiplication of 5 by scalar 5.
std::string x448_iterate(int n)
{
    bytes k(56, 0), u(56, 0);
    k[0] = u[0] = 5;
    for (int i = 0; i < n; i++) {
        // The result needs its own buffer because the old k is still wanted as the next u.
        // Assigning k before u would lose it.
        bytes r(56);
        x448_shared_secret(r.data(), k.data(), u.data());
        u = k;
        k = r;
    }
    return hex(k);
}

TARN_TEST_EACH_TIER(X448, Rfc7748Iterations, ed448_test::all_rows(), r)
{
    ed448_test::row_override force(curve448_backend_slot, r.row);
    EXPECT_EQ(x448_iterate(1), "3f482c8a9f19b01e6c46ee9711d9dc14fd4bf67af30765c2ae2b846a4d23a8cd0db8970862"
                          "39492caf350b51f833868b9bc2b3bca9cf4113")
        << r.name;
    EXPECT_EQ(x448_iterate(1000), "aa3b4749d55b9daf1e5b00288826c467274ce3ebbdd5c17b975e09d4af6c67cf10d08720"
                             "2db88286e2b79fceea3ec353ef54faa26e219f38")
        << r.name;
}

// Slow (several minutes): run with --gtest_also_run_disabled_tests.
TEST(X448, DISABLED_Rfc7748MillionIterations)
{
    EXPECT_EQ(x448_iterate(1000000), "077f453681caca3693198420bbe515cae0002472519b3e67661a7e89cab94695c8f4bcd6"
                                "6e61b9b9c946da8d524de3d69bd9d9d66b997e37");
}

TARN_TEST_EACH_TIER(X448, Rfc7748DiffieHellman, ed448_test::all_rows(), r)
{
    bytes a = h("9a8f4925d1519f5775cf46b04b5800d4ee9ee8bae8bc5565d498c28dd9c9baf574a9419744897391006382a6f127ab1d9ac2d8c0a598726b");
    bytes b = h("1c306a7ac2a0e2e0990b294470cba339e6453772b075811d8fad0d1d6927c120bb5ee8972b0d3e21374c9c921b09d1b0366f10b65173992d");
    const char* a_pub = "9b08f7cc31b7e3e67d22d5aea121074a273bd2b83de09c63faa73d2c22c5d9bbc836647241d953d40c5b12da88120d53177f80e532c41fa0";
    const char* b_pub = "3eb7a829b0cd20f5bcfc0b599b6feccf6da4627107bdb0d4f345b43027d8b972fc3e34fb4232a13ca706dcb57aec3dae07bdc1c67bf33609";
    const char* shared = "07fff4181ac6cc95ec1c16a94a0f74d12da232ce40a77552281d282bb60c0b56fd2464c335543936521c24403085d59a449a5037514a879d";
    ed448_test::row_override force(curve448_backend_slot, r.row);
    uint8_t pa[56], pb[56];
    x448_public_from_private(pa, a.data());
    x448_public_from_private(pb, b.data());
    EXPECT_EQ(hex56(pa), a_pub) << r.name;
    EXPECT_EQ(hex56(pb), b_pub) << r.name;
    EXPECT_EQ(x448(a, h(b_pub)), shared) << r.name;
    EXPECT_EQ(x448(b, h(a_pub)), shared) << r.name;
    // pa came from the public key function, so this ties the pair check to a key derived on the
    // same row.
    EXPECT_EQ(x448_pair_check(a.data(), pa), 1);
}

// u as 56 little-endian octets of a 448-bit value given in hex, high first.
bytes u_of(const std::string& be)
{
    // Reversal puts the last two hex digits in octet 0: a string ending in 01 after 110 zeros
    // becomes 01 followed by 55 zero octets. The input must have 112 digits to give a full u.
    bytes b = h(be.c_str());
    return bytes(b.rbegin(), b.rend());
}

TARN_TEST_EACH_TIER(X448, SmallOrderPeersGiveZeros, ed448_test::all_rows(), r)
{
    // p = 2^448 - 2^224 - 1, written high octet first.
    const std::string p = std::string(55, 'f') + "e" + std::string(56, 'f');
    const std::string p_minus_1 = std::string(55, 'f') + "e" + std::string(55, 'f') + "e";
    // Adding 1 to p carries through its low 224 bits and turns the e into f, leaving 56 f digits
    // and 56 zeros. As u values p and p + 1 still fit in 56 octets, so they test non-canonical
    // forms of 0 and 1.
    const std::string p_plus_1 = std::string(56, 'f') + std::string(56, '0');
    std::mt19937 rng(90);
    bytes k = ecx_test::random_bytes(rng, 56);
    const bytes peers[] = {bytes(56, 0), u_of(std::string(110, '0') + "01"), u_of(p_minus_1),
                           u_of(p), u_of(p_plus_1)};
    ed448_test::row_override force(curve448_backend_slot, r.row);
    for (const bytes& u : peers)
        EXPECT_EQ(x448(k, u), zeros) << r.name << " " << hex(u);
    // 2^448 - 1 acts as 2^224.
    EXPECT_EQ(x448(k, u_of(std::string(112, 'f'))),
              x448(k, u_of(std::string(55, '0') + "1" + std::string(56, '0'))));
}

TARN_TEST_EACH_TIER(X448, PublicKeyThroughTheCombEqualsTheLadder, ed448_test::all_rows(), r)
{
    std::mt19937 rng(91);
    bytes five(56, 0);
    five[0] = 5;
    ed448_test::row_override force(curve448_backend_slot, r.row);
    for (int i = 0; i < 60; i++) {
        bytes k = ecx_test::random_bytes(rng, 56);
        uint8_t pub[56];
        x448_public_from_private(pub, k.data());
        ASSERT_EQ(hex56(pub), x448(k, five)) << r.name << " " << hex(k);
        bytes loose = k;
        // The mask is 1, 2 or 3, so at least one of the two low bits that clamping clears is
        // flipped.
        loose[0] ^= uint8_t(1 + rng() % 3);
        // Clears the top bit, which clamping sets again. When the drawn byte had it clear already,
        // the change in octet 0 alone still makes loose differ from k.
        loose[55] &= 0x7f;
        uint8_t pub2[56];
        x448_public_from_private(pub2, loose.data());
        EXPECT_EQ(hex56(pub2), hex56(pub));
        bytes peer = ecx_test::random_bytes(rng, 56);
        EXPECT_EQ(x448(loose, peer), x448(k, peer));
    }
}

// 4L is its own clamped form; its public key is zero, as the ladder's.
TARN_TEST_EACH_TIER(X448, FourTimesTheOrderGivesZero, ed448_test::all_rows(), r)
{
    // Multiplies the order by 4 one octet at a time, lowest first, taking octet i from bits 8 (i
    // mod 4) of word i / 4. A step adds at most 4 * 255 + 3 = 1023, so the carry passed on is at
    // most 3.
    bytes k(56, 0);
    uint64_t carry = 0;
    for (int i = 0; i < 56; i++) {
        uint32_t w = i < 56 ? ed448_order[i / 4] >> (8 * (i % 4)) & 0xff : 0;
        carry += uint64_t(w) * 4;
        k[i] = uint8_t(carry);
        carry >>= 8;
    }
    // No carry means 4L fits in 448 bits. With the low two bits clear and the top bit set,
    // clamping leaves it as it is, so the scalar used is really a multiple of the order.
    ASSERT_EQ(carry, 0u);
    ASSERT_EQ(k[0] & 3, 0);
    ASSERT_NE(k[55] & 0x80, 0);
    bytes five(56, 0);
    five[0] = 5;
    ed448_test::row_override force(curve448_backend_slot, r.row);
    uint8_t pub[56];
    x448_public_from_private(pub, k.data());
    EXPECT_EQ(hex56(pub), zeros) << r.name;
    EXPECT_EQ(x448(k, five), zeros) << r.name;
}

// Each row agrees with the portable one modulo p on the ladder's projective
// result.
TARN_TEST_EACH_TIER(X448, RowsAgreeOnTheLadder, ed448_test::all_rows(), row)
{
    std::mt19937 rng(92);
    for (int i = 0; i < 20; i++) {
        bytes k = ecx_test::random_bytes(rng, 56), u = ecx_test::random_bytes(rng, 56);
        std::string first;
        // The portable row's result (pass 0) is the reference for this row's.
        for (int pass = 0; pass < 2; pass++) {
            const auto& r = pass == 0 ? ed448_test::all_rows().front() : row;
            // The empty initialiser leaves z2 at zero, so the ladder starts from (1 : 0) and (u :
            // 1). The scalar goes in as drawn, without clamping by the test.
            x448_ladder_state st{};
            fe448_from_bytes(&st.x1, u.data());
            st.x2 = fe448_one;
            st.x3 = st.x1;
            st.z3 = fe448_one;
            r.row->x_ladder(&st, k.data());
            // The two coordinates are compared separately rather than as the quotient x2 / z2. A
            // row that scaled both by a common factor would fail here although its final u were
            // right.
            std::string got = ed448_test::fe_hex(st.x2) + ed448_test::fe_hex(st.z2);
            if (first.empty())
                first = got;
            EXPECT_EQ(got, first) << r.name;
        }
    }
}

TEST(X448, MultiplyBy39082AndAdd)
{
    std::mt19937 rng(93);
    for (int i = 0; i < 2000; i++) {
        // k starts as zero, so setting its lowest word below makes it the field element 39082.
        fe448 a, b, out, expect, m, k{};
        for (int j = 0; j < 14; j++) {
            // Iterations 0 to 3 combine all-zero and all-one words: 1 sets a, 2 sets b, 3 sets
            // both. All ones is 2^448 - 1, which is above p, so unreduced inputs are covered
            // before the random ones.
            a.v[j] = i < 4 ? (i & 1 ? 0xffffffffu : 0) : uint32_t(rng());
            b.v[j] = i < 4 ? (i & 2 ? 0xffffffffu : 0) : uint32_t(rng());
        }
        fe448_mul39082_add(&out, &a, &b);
        k.v[0] = 39082;
        fe448_scratch s;
        fe448_mul_generic(&m, &a, &k, &s);
        fe448_add(&expect, &m, &b);
        EXPECT_EQ(ed448_test::fe_hex(out), ed448_test::fe_hex(expect)) << i;
    }
}

}  // namespace
