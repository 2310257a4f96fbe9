// P-521 against the RFC 6979 P-521 key and nonces through the entries (the
// CAVP key pairs and Wycheproof's ECDH points are in the fixed-curve suite,
// tests/ec/fixed).
#include "tests/ec/p521/p521_util.h"
#include "tests/support/wycheproof.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace p521_test;

std::string affine_of_fixed(const limbs& k)
{
    std::vector<mp_limb> s(p521_scratch_words());
    limbs r(P521_POINT_LIMBS);
    p521_mul_fixed(r.data(), k.data(), s.data());
    return affine_hex(r.data());
}

// (k, r, s, e) of RFC 6979's deterministic signatures with its P-521 key,
// from the Python model of the RFC's algorithm.
TARN_TEST_EACH_TIER(P521Vectors, Rfc6979, ::p521_test::variants(), v)
{
    const std::string x =
        "fad06daa62ba3b25d2fb40133da757205de67f5bb0018fee8c86e1b68c7e75caa896eb32f1f47c70855836a6d16fcc1466f6d8fbec67db89ec0c08b0e996b83538";
    // The published public key U begins with these digits.
    const std::string ux_prefix = "1894550d0785932e00eaa23b694f213f8c3121f86dc97a04e5a7167db4e5bcd37";
    std::vector<std::string> cases;
    for (const char* h : {"1", "e0", "100", "180", "200"})
        for (const char* msg : {"73616d706c65", "74657374"})  // "sample", "test"
            cases.push_back(std::string("rfc6979 ") + h + " " + x + " " + msg);
    const std::vector<std::string> out = mp_test::oracle(cases);
    ASSERT_EQ(out.size(), cases.size()) << "oracle failed";
    const limbs n = words(kN);
    forced_ops force(v.ops);
    const std::string pub = affine_of_fixed(words(x));
    EXPECT_EQ(pub.substr(0, ux_prefix.size()), ux_prefix) << v.name;
    limbs q = words(pub.substr(0, pub.find(' '))), qy = words(pub.substr(pub.find(' ') + 1));
    q.insert(q.end(), qy.begin(), qy.end());
    for (const auto& line : out) {
        std::vector<std::string> f;
        for (size_t pos = 0, sp; pos <= line.size(); pos = sp + 1) {
            sp = line.find(' ', pos);
            if (sp == std::string::npos)
                sp = line.size();
            f.push_back(line.substr(pos, sp - pos));
        }
        ASSERT_EQ(f.size(), 4u);
        const limbs k = words(f[0]), r = words(f[1]), s = words(f[2]), e = words(f[3]);
        // x([k]G) mod n = r.
        const std::string kg = affine_of_fixed(k);
        limbs xw = words(kg.substr(0, kg.find(' '))), xr(P521_WORDS, 0);
        mp_mod(xr.data(), xw.data(), P521_WORDS, n.data(), 17);
        EXPECT_EQ(xr, r) << v.name << " k = " << f[0];
        // Verification: u1 = e / s, u2 = r / s mod n, then the x test.
        limbs w(P521_WORDS), t(2 * P521_WORDS), u1(P521_WORDS, 0), u2(P521_WORDS, 0);
        ASSERT_TRUE(mp_mod_inverse_vartime(w.data(), s.data(), n.data(), P521_WORDS));
        mp_mul_schoolbook(t.data(), e.data(), P521_WORDS, w.data(), P521_WORDS);
        mp_mod(u1.data(), t.data(), 2 * P521_WORDS, n.data(), 17);
        mp_mul_schoolbook(t.data(), r.data(), P521_WORDS, w.data(), P521_WORDS);
        mp_mod(u2.data(), t.data(), 2 * P521_WORDS, n.data(), 17);
        limbs pt(P521_POINT_LIMBS);
        p521_muladd(pt.data(), u1.data(), u2.data(), q.data());
        EXPECT_EQ(p521_point_check_x(pt.data(), r.data()), 1) << v.name << " k = " << f[0];
        limbs r1 = r;
        r1[0] ^= 1;
        EXPECT_EQ(p521_point_check_x(pt.data(), r1.data()), 0) << v.name;
    }
}

}  // namespace
