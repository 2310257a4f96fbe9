// X25519: the RFC 7748 vectors (single steps, iterations, the Diffie-Hellman
// exchange) on every back-end row, Wycheproof, small-order peers, the comb
// public key against the ladder, clamping, generation and the descriptor.
#include "tests/ecx/ecx_util.h"
#include "tests/ecx/xdh_vectors.h"
#include "tests/rng/support.h"

#include <random>
#include <string.h>

using ecx_test::h;
using ecx_test::hex32;
using tarn_test::bytes;
using tarn_test::hex;

namespace {

std::string x25519(const bytes& k, const bytes& u)
{
    uint8_t out[32];
    x25519_shared_secret(out, k.data(), u.data());
    return hex32(out);
}

TARN_TEST_EACH_TIER(X25519, Rfc7748SingleSteps, ecx_test::rows, r)
{
    const std::string dir = tarn_test::vectors_path("rfc/x25519");
    auto records = ecx_test::read_rfc7748(dir + "/rfc7748.txt");
    ASSERT_EQ(records.size(), 3u);
    ecx_test::row_override force(curve25519_backend_slot, r.row);
    for (const auto& rec : records)
        EXPECT_EQ(x25519(rec.scalar, rec.u), hex(rec.out)) << r.name;
}

// k, u = 9, 9; then u = old k, k = result, as RFC 7748 section 5.2 iterates.
std::string iterate(int n)
{
    bytes k(32, 0), u(32, 0);
    k[0] = u[0] = 9;
    for (int i = 0; i < n; i++) {
        bytes r(32);
        x25519_shared_secret(r.data(), k.data(), u.data());
        u = k;
        k = r;
    }
    return hex(k);
}

TARN_TEST_EACH_TIER(X25519, Rfc7748Iterations, ecx_test::rows, r)
{
    ecx_test::row_override force(curve25519_backend_slot, r.row);
    EXPECT_EQ(iterate(1), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079")
        << r.name;
    EXPECT_EQ(iterate(1000), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51")
        << r.name;
}

// Slow (about a minute): run with --gtest_also_run_disabled_tests.
TEST(X25519, DISABLED_Rfc7748MillionIterations)
{
    EXPECT_EQ(iterate(1000000), "7c3911e0ab2586fd864497297e575e6f3bc601c0883c30df5f4dd2d24f665424");
}

TARN_TEST_EACH_TIER(X25519, Rfc7748DiffieHellman, ecx_test::rows, r)
{
    bytes a = h("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    bytes b = h("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    const char* a_pub = "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a";
    const char* b_pub = "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f";
    const char* shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
    ecx_test::row_override force(curve25519_backend_slot, r.row);
    uint8_t pa[32], pb[32];
    x25519_public_from_private(pa, a.data());
    x25519_public_from_private(pb, b.data());
    EXPECT_EQ(hex32(pa), a_pub) << r.name;
    EXPECT_EQ(hex32(pb), b_pub) << r.name;
    EXPECT_EQ(x25519(a, h(b_pub)), shared) << r.name;
    EXPECT_EQ(x25519(b, h(a_pub)), shared) << r.name;
    EXPECT_EQ(x25519_pair_check(a.data(), pa), 1);
}

TARN_TEST_EACH_TIER(X25519, Wycheproof, ecx_test::rows, r)
{
    const std::string dir = tarn_test::vectors_path("wycheproof");
    auto doc = tarn_test::read_json(dir + "/x25519_test.json");
    ecx_test::row_override force(curve25519_backend_slot, r.row);
    ecx_test::xdh_tally t;
    ecx_test::run_xdh_file(doc, "curve25519", 32, x25519, r.name, &t);
    EXPECT_EQ(t.cases, 518u) << r.name;
    EXPECT_EQ(t.wrong_length, 0u) << r.name;
    EXPECT_GT(t.zeros, 0u) << r.name;
}

// Peers of small order (and non-canonical encodings of them) give zeros.
TARN_TEST_EACH_TIER(X25519, SmallOrderPeersGiveZeros, ecx_test::rows, r)
{
    const char* peers[] = {
        "0000000000000000000000000000000000000000000000000000000000000000",  // 0
        "0100000000000000000000000000000000000000000000000000000000000000",  // 1
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p - 1, order 2
        "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p = 0
        "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p + 1 = 1
        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",  // order 8
        "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",  // order 8
        "0000000000000000000000000000000000000000000000000000000000000080",  // 0 with bit 255
    };
    std::mt19937 rng(77);
    bytes k = ecx_test::random_bytes(rng, 32);
    ecx_test::row_override force(curve25519_backend_slot, r.row);
    for (const char* p : peers)
        EXPECT_EQ(x25519(k, h(p)), std::string(64, '0')) << r.name << " " << p;
}

// u of p or more acts as its residue, and bit 255 is ignored.
TEST(X25519, NonCanonicalPeersActAsResidues)
{
    std::mt19937 rng(78);
    bytes k = ecx_test::random_bytes(rng, 32);
    const struct {
        const char* given;
        const char* same_as;
    } rows[] = {
        {"efffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
         "0200000000000000000000000000000000000000000000000000000000000000"},
        {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
         "1200000000000000000000000000000000000000000000000000000000000000"},
        {"0900000000000000000000000000000000000000000000000000000000000080",
         "0900000000000000000000000000000000000000000000000000000000000000"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(x25519(k, h(r.given)), x25519(k, h(r.same_as))) << r.given;
}

// The comb public key equals the ladder on u = 9; the clamped bits do not matter.
TARN_TEST_EACH_TIER(X25519, PublicKeyThroughTheCombEqualsTheLadder, ecx_test::rows, r)
{
    std::mt19937 rng(79);
    bytes nine(32, 0);
    nine[0] = 9;
    ecx_test::row_override force(curve25519_backend_slot, r.row);
    for (int i = 0; i < 200; i++) {
        bytes k = ecx_test::random_bytes(rng, 32);
        uint8_t pub[32];
        x25519_public_from_private(pub, k.data());
        ASSERT_EQ(hex32(pub), x25519(k, nine)) << r.name << " " << hex(k);
        // Flip the bits clamping sets or clears: same results.
        bytes loose = k;
        loose[0] ^= uint8_t(1 + rng() % 7);
        loose[31] ^= uint8_t(0x80 | (rng() & 0x40));
        uint8_t pub2[32];
        x25519_public_from_private(pub2, loose.data());
        EXPECT_EQ(hex32(pub2), hex32(pub));
        bytes peer = ecx_test::random_bytes(rng, 32);
        EXPECT_EQ(x25519(loose, peer), x25519(k, peer));
    }
}

// Each row returns the portable row's words from the ladder itself.
TARN_TEST_EACH_TIER(X25519, RowsAgreeWordForWord, ecx_test::rows, row)
{
    std::mt19937 rng(80);
    for (int i = 0; i < 50; i++) {
        bytes k = ecx_test::random_bytes(rng, 32), u = ecx_test::random_bytes(rng, 32);
        std::string first;
        // The portable row's words (pass 0) are the reference for this row's.
        for (int pass = 0; pass < 2; pass++) {
            const auto& r = pass == 0 ? ecx_test::rows[0] : row;
            x25519_ladder_state st{};
            fe25519_from_bytes(&st.x1, u.data(), true);
            st.x2 = fe25519_one;
            st.x3 = st.x1;
            st.z3 = fe25519_one;
            r.row->x_ladder(&st, k.data());
            std::string got = hex(&st.x2, 32) + hex(&st.z2, 32) + hex(&st.x3, 32) + hex(&st.z3, 32);
            if (first.empty())
                first = got;
            EXPECT_EQ(got, first) << r.name;
        }
    }
}

// The private-key-only generator (the pair through the descriptor is in
// raw_key_test.cpp): stored clamped, all zero on a system-entropy shortfall.
TEST(X25519, PrivateGenerate)
{
    const char extra[] = "additional input";
    byte_span parts[] = {{extra, sizeof extra}};
    for (uint8_t system : {0, 1}) {
        uint8_t priv[32];
        ASSERT_EQ(x25519_private_generate(priv, parts, 1, system), 1);
        EXPECT_EQ(priv[0] & 7, 0);
        EXPECT_EQ(priv[31] & 0xc0, 0x40);
    }
    rng_test::scoped_sources src;
    uint8_t priv[32];
    ASSERT_EQ(x25519_private_generate(priv, nullptr, 0, 1), 1);
    rng_test::fake.os_calls = 0;
    rng_test::fake.os_fail_after = 2;
    memset(priv, 0xaa, sizeof priv);
    EXPECT_EQ(x25519_private_generate(priv, nullptr, 0, 1), 0);
    EXPECT_EQ(hex32(priv), std::string(64, '0'));
    rng_test::fake.os_fail_after = -1;
}

TEST(X25519, MultiplyBy121666AndAdd)
{
    // Edge inputs and random ones against the exact value modulo p.
    std::mt19937 rng(82);
    auto words = [](const fe25519& a) {
        // Value modulo p as canonical words.
        fe25519 c, s;
        fe25519_to_canonical(&c, &a, &s);
        return hex(&c, 32);
    };
    for (int i = 0; i < 2000; i++) {
        fe25519 a, b, out, expect, m;
        for (int j = 0; j < 8; j++) {
            a.v[j] = i < 4 ? (i & 1 ? 0xffffffffu : 0) : uint32_t(rng());
            b.v[j] = i < 4 ? (i & 2 ? 0xffffffffu : 0) : uint32_t(rng());
        }
        fe25519_mul121666_add(&out, &a, &b);
        // 121666 a + b through the generic multiply by the element 121666.
        fe25519 k{};
        k.v[0] = 121666;
        fe25519_scratch s;
        fe25519_mul_generic(&m, &a, &k, &s);
        fe25519_add(&expect, &m, &b);
        EXPECT_EQ(words(out), words(expect)) << i;
    }
}

}  // namespace
