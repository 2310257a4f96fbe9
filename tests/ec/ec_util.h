// Shared by the prime-curve engine tests: named curves as words, descriptors
// over a modulus, and the kernels of each size by name.
#pragma once

#include "crypto/ec/internal.h"
#include "tests/mp/mp_util.h"

#include <string>
#include <vector>

namespace ec_test {

using mp_test::limbs;

// Words of a big-endian hex string, n words.
inline limbs words_of(const std::string& hex, uint32_t n)
{
    limbs r(n, 0);
    uint32_t bit = 0;
    for (size_t i = hex.size(); i-- > 0;) {
        char c = hex[i];
        uint32_t v = (uint32_t)(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        if (bit / 32 < n)
            r[bit / 32] |= v << (bit % 32);
        bit += 4;
    }
    return r;
}

struct named_curve {
    const char* name;
    uint32_t words, order_words;
    const char *p, *a, *b, *gx, *gy, *order;
};

// SEC 2 and RFC 5639 parameters.
inline const std::vector<named_curve>& named_curves()
{
    static const std::vector<named_curve> curves = [] {
        std::vector<named_curve> v = {
        {"P-256", 8, 8, "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff",
         "ffffffff00000001000000000000000000000000fffffffffffffffffffffffc",
         "5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b",
         "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296",
         "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5",
         "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551"},
        {"P-384", 12, 12,
         "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000ffffffff",
         "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000fffffffc",
         "b3312fa7e23ee7e4988e056be3f82d19181d9c6efe8141120314088f5013875ac656398d8a2ed19d2a85c8edd3ec2aef",
         "aa87ca22be8b05378eb1c71ef320ad746e1d3b628ba79b9859f741e082542a385502f25dbf55296c3a545e3872760ab7",
         "3617de4a96262c6f5d9e98bf9292dc29f8f41dbd289a147ce9da3113b5f0b8c00a60b1ce1d7e819d7a431d7c90ea0e5f",
         "ffffffffffffffffffffffffffffffffffffffffffffffffc7634d81f4372ddf581a0db248b0a77aecec196accc52973"},
        {"P-521", 17, 17,
         "1ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
         "1fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffc",
         "051953eb9618e1c9a1f929a21a0b68540eea2da725b99b315f3b8b489918ef109e156193951ec7e937b1652c0bd3bb1bf073573df883d2c34f1ef451fd46b503f00",
         "c6858e06b70404e9cd9e3ecb662395b4429c648139053fb521f828af606b4d3dbaa14b5e77efe75928fe1dc127a2ffa8de3348b3c1856a429bf97e7e31c2e5bd66",
         "11839296a789a3bc0045c8a5fb42c7d1bd998f54449579b446817afbd17273e662c97ee72995ef42640c550b9013fad0761353c7086a272c24088be94769fd16650",
         "1fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffa51868783bf2f966b7fcc0148f709a5d03bb5c9b8899c47aebb6fb71e91386409"},
        {"secp256k1", 8, 8, "fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f", "0", "7",
         "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798",
         "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8",
         "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141"},
        {"brainpoolP256r1", 8, 8, "a9fb57dba1eea9bc3e660a909d838d726e3bf623d52620282013481d1f6e5377",
         "7d5a0975fc2c3057eef67530417affe7fb8055c126dc5c6ce94a4b44f330b5d9",
         "26dc5c6ce94a4b44f330b5d9bbd77cbf958416295cf7e1ce6bccdc18ff8c07b6",
         "8bd2aeb9cb7e57cb2c4b482ffc81b7afb9de27e1e3bd23c23a4453bd9ace3262",
         "547ef835c3dac4fd97f8461a14611dc9c27745132ded8e545c1d54c72f046997",
         "a9fb57dba1eea9bc3e660a909d838d718c397aa3b561a6f7901e0e82974856a7"},
        {"secp224k1", 7, 8, "fffffffffffffffffffffffffffffffffffffffffffffffeffffe56d", "0", "5",
         "a1455b334df099df30fc28a169a467e9e47075a90f7e650eb6b7a45c",
         "7e089fed7fba344282cafbd6f7e319f7c0b0bd59e2ca4bdb556d61a5",
         "10000000000000000000000000001dce8d2ec6184caf0a971769fb1f7"},
        };
        // P-521 again with a zero top word: 18 field and order words.
        named_curve wide = v[2];
        wide.name = "P-521/18";
        wide.words = wide.order_words = 18;
        v.insert(v.begin() + 3, wide);
        return v;
    }();
    return curves;
}

// A random value below p, for a p that may have zero top words.
inline limbs below(mp_test::operands& gen, const limbs& p)
{
    uint32_t k = (uint32_t)p.size();
    while (k > 1 && p[k - 1] == 0)
        k--;
    limbs r = gen.below_mod(limbs(p.begin(), p.begin() + k));
    r.resize(p.size(), 0);
    return r;
}

// A descriptor over modulus m (field layer only: a, b, order unset).
struct field_fixture {
    limbs p, r2;
    prime_curve_descriptor curve{};
    explicit field_fixture(const limbs& m) : p(m), r2(m.size())
    {
        EXPECT_TRUE(mp_mont_init_vartime(&curve.mont, p.data(), r2.data(), (uint32_t)p.size()));
    }
};

}  // namespace ec_test
