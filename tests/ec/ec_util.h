// Shared by the prime-curve engine tests: named curves as words, descriptors
// over a modulus, and the kernels of each size by name.
#pragma once

#include "crypto/ec/prime/ecp.h"
#include "crypto/ec/prime/internal.h"
#include "tests/mp/mp_util.h"

#include <string>
#include <vector>

namespace ec_test {

using mp_test::limbs;

// Words of a big-endian hex string, n words.
inline limbs words_of(const std::string& hex, uint32_t n)
{
    // Starting from zero lets a string shorter than n words fill just the low end: "7" with n = 8
    // gives {7, 0, 0, 0, 0, 0, 0, 0}.
    limbs r(n, 0);
    uint32_t bit = 0;
    // The last character is the lowest digit, so the walk runs from the end. Testing i before
    // decrementing it keeps the unsigned index from wrapping and makes an empty string give zero.
    for (size_t i = hex.size(); i-- > 0;) {
        char c = hex[i];
        // Input is taken to be valid hex; nothing here rejects other characters. The 0x20 bit
        // folds upper case to lower: 'F' is 0x46, becomes 0x66, which is 'f', and gives 15.
        uint32_t v = (uint32_t)(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        // Since bit moves in steps of 4 and a word has 32, a digit lies wholly inside one word.
        // The ninth digit from the end has bit = 32 and lands in r[1] with shift 0. Digits beyond
        // n words are dropped without notice, so n must be large enough for the value.
        if (bit / 32 < n)
            r[bit / 32] |= v << (bit % 32);
        bit += 4;
    }
    return r;
}

// The strings hold plain integers, not Montgomery form, and need no leading zeros because words_of
// pads them. The order has its own word count since it can be longer than the field: secp224k1 has
// 7 field words and 8 order words, secp160r1 has 5 and 6.
struct named_curve {
    const char* name;
    uint32_t words, order_words;
    const char *p, *a, *b, *gx, *gy, *order;
};

// SEC 2 and RFC 5639 parameters.
inline const std::vector<named_curve>& named_curves()
{
    // The lambda runs once, on the first call. The vector then stays unchanged for the rest of the
    // program, so references to its entries, such as those curve_named returns, remain valid.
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
        {"secp112r1", 4, 4, "db7c2abf62e35e668076bead208b",
         "db7c2abf62e35e668076bead2088",
         "659ef8ba043916eede8911702b22",
         "9487239995a5ee76b55f9c2f098",
         "a89ce5af8724c0a23e0e0ff77500",
         "db7c2abf62e35e7628dfac6561c5"},
        {"secp112r2", 4, 4, "db7c2abf62e35e668076bead208b",
         "6127c24c05f38a0aaaf65c0ef02c",
         "51def1815db5ed74fcc34c85d709",
         "4ba30ab5e892b4e1649dd0928643",
         "adcd46f5882e3747def36e956e97",
         "36df0aafd8b8d7597ca10520d04b"},
        {"secp160r1", 5, 6, "ffffffffffffffffffffffffffffffff7fffffff",
         "ffffffffffffffffffffffffffffffff7ffffffc",
         "1c97befc54bd7a8b65acf89f81d4d4adc565fa45",
         "4a96b5688ef573284664698968c38bb913cbfc82",
         "23a628553168947d59dcc912042351377ac5fb32",
         "100000000000000000001f4c8f927aed3ca752257"},
        {"secp192r1", 6, 6, "fffffffffffffffffffffffffffffffeffffffffffffffff",
         "fffffffffffffffffffffffffffffffefffffffffffffffc",
         "64210519e59c80e70fa7e9ab72243049feb8deecc146b9b1",
         "188da80eb03090f67cbf20eb43a18800f4ff0afd82ff1012",
         "7192b95ffc8da78631011ed6b24cdd573f977a11e794811",
         "ffffffffffffffffffffffff99def836146bc9b1b4d22831"},
        {"secp224r1", 7, 7, "ffffffffffffffffffffffffffffffff000000000000000000000001",
         "fffffffffffffffffffffffffffffffefffffffffffffffffffffffe",
         "b4050a850c04b3abf54132565044b0b7d7bfd8ba270b39432355ffb4",
         "b70e0cbd6bb4bf7f321390b94a03c1d356c21122343280d6115c1d21",
         "bd376388b5f723fb4c22dfe6cd4375a05a07476444d5819985007e34",
         "ffffffffffffffffffffffffffff16a2e0b8f03e13dd29455c5c2a3d"},
        {"brainpoolP320r1", 10, 10, "d35e472036bc4fb7e13c785ed201e065f98fcfa6f6f40def4f92b9ec7893ec28fcd412b1f1b32e27",
         "3ee30b568fbab0f883ccebd46d3f3bb8a2a73513f5eb79da66190eb085ffa9f492f375a97d860eb4",
         "520883949dfdbc42d3ad198640688a6fe13f41349554b49acc31dccd884539816f5eb4ac8fb1f1a6",
         "43bd7e9afb53d8b85289bcc48ee5bfe6f20137d10a087eb6e7871e2a10a599c710af8d0d39e20611",
         "14fdd05545ec1cc8ab4093247f77275e0743ffed117182eaa9c77877aaac6ac7d35245d1692e8ee1",
         "d35e472036bc4fb7e13c785ed201e065f98fcfa5b68f12a32d482ec7ee8658e98691555b44c59311"},
        {"brainpoolP384r1", 12, 12, "8cb91e82a3386d280f5d6f7e50e641df152f7109ed5456b412b1da197fb71123acd3a729901d1a71874700133107ec53",
         "7bc382c63d8c150c3c72080ace05afa0c2bea28e4fb22787139165efba91f90f8aa5814a503ad4eb04a8c7dd22ce2826",
         "4a8c7dd22ce28268b39b55416f0447c2fb77de107dcd2a62e880ea53eeb62d57cb4390295dbc9943ab78696fa504c11",
         "1d1c64f068cf45ffa2a63a81b7c13f6b8847a3e77ef14fe3db7fcafe0cbd10e8e826e03436d646aaef87b2e247d4af1e",
         "8abe1d7520f9c2a45cb1eb8e95cfd55262b70b29feec5864e19c054ff99129280e4646217791811142820341263c5315",
         "8cb91e82a3386d280f5d6f7e50e641df152f7109ed5456b31f166e6cac0425a7cf3ab6af6b7fc3103b883202e9046565"},
        {"brainpoolP512r1", 16, 16, "aadd9db8dbe9c48b3fd4e6ae33c9fc07cb308db3b3c9d20ed6639cca703308717d4d9b009bc66842aecda12ae6a380e62881ff2f2d82c68528aa6056583a48f3",
         "7830a3318b603b89e2327145ac234cc594cbdd8d3df91610a83441caea9863bc2ded5d5aa8253aa10a2ef1c98b9ac8b57f1117a72bf2c7b9e7c1ac4d77fc94ca",
         "3df91610a83441caea9863bc2ded5d5aa8253aa10a2ef1c98b9ac8b57f1117a72bf2c7b9e7c1ac4d77fc94cadc083e67984050b75ebae5dd2809bd638016f723",
         "81aee4bdd82ed9645a21322e9c4c6a9385ed9f70b5d916c1b43b62eef4d0098eff3b1f78e2d0d48d50d1687b93b97d5f7c6d5047406a5e688b352209bcb9f822",
         "7dde385d566332ecc0eabfa9cf7822fdf209f70024a57b1aa000c55b881f8111b2dcde494a5f485e5bca4bd88a2763aed1ca2b2fa8f0540678cd1e0f3ad80892",
         "aadd9db8dbe9c48b3fd4e6ae33c9fc07cb308db3b3c9d20ed6639cca70330870553e5c414ca92619418661197fac10471db1d381085ddaddb58796829ca90069"},
        {"SM2", 8, 8, "fffffffeffffffffffffffffffffffffffffffff00000000ffffffffffffffff",
         "fffffffeffffffffffffffffffffffffffffffff00000000fffffffffffffffc",
         "28e9fa9e9d9f5e344d5a9e4bcf6509a7f39789f515ab8f92ddbcbd414d940e93",
         "32c4ae2c1f1981195f9904466a39c9948fe30bbff2660be1715a4589334c74c7",
         "bc3736a2f4f6779c59bdcee36b692153d0a9877cc62a474002df32e52139f0a0",
         "fffffffeffffffffffffffffffffffff7203df6b21c6052b53bbf40939d54123"},
        };
        // P-521 again with a zero top word: 18 field and order words.
        named_curve wide = v[2];
        // The copy is taken by position, so P-521 has to stay third in the list above. It shares
        // the same strings; with 18 words asked for, words_of leaves the word above the 17
        // significant ones at zero.
        wide.name = "P-521/18";
        wide.words = wide.order_words = 18;
        // Inserted at index 3, directly behind the 17-word P-521. Being a copy and not a reference
        // into v, the new entry isn't affected when the insertion moves the elements.
        v.insert(v.begin() + 3, wide);
        return v;
    }();
    return curves;
}

// A random value below p, for a p that may have zero top words.
inline limbs below(mp_test::operands& gen, const limbs& p)
{
    // k becomes the number of significant words: for P-521/18 it drops from 18 to 17. The k > 1
    // test keeps one word even if p is zero, so p[k - 1] stays in range.
    uint32_t k = (uint32_t)p.size();
    while (k > 1 && p[k - 1] == 0)
        k--;
    // The generator sees p without its zero top words. The resize then puts those words back, so
    // the result has as many words as p and can go straight to the field routines.
    limbs r = gen.below_mod(limbs(p.begin(), p.begin() + k));
    r.resize(p.size(), 0);
    return r;
}

// A descriptor over modulus m (field layer only: a, b, order unset).
struct field_fixture {
    // Both vectors are members so that the storage handed to mp_mont_init_vartime lives as long as
    // the descriptor. r2 merely gets its size here; the init call is given it to fill.
    limbs p, r2;
    prime_curve_descriptor curve{};
    explicit field_fixture(const limbs& m) : p(m), r2(m.size())
    {
        // A constructor can't use the ASSERT macros, because they return from the function. A
        // failure here is recorded and the test goes on, with the descriptor in whatever state the
        // call left it.
        EXPECT_TRUE(mp_mont_init_vartime(&curve.mont, p.data(), r2.data(), (uint32_t)p.size()));
    }
};

// A named curve set up through ecp_curve_setup.
struct curve_fixture {
    // n must stay the first member. Members are initialised in declaration order, and the vectors
    // that follow take their sizes from n.
    uint32_t n;
    limbs p, a, b, order, buffer, gx, gy;
    prime_curve_descriptor curve{};
    explicit curve_fixture(const named_curve& c)
        : n(c.words), p(words_of(c.p, n)), a(words_of(c.a, n)), b(words_of(c.b, n)),
          order(words_of(c.order, c.order_words)), buffer(3 * n), gx(words_of(c.gx, n)),
          gy(words_of(c.gy, n))
    {
        // Setup gets the parameters as plain integers, the order with its separate length, and 3n
        // words of buffer that belong to this fixture. The curve's name is added to the failure
        // text because tests may loop over many curves.
        EXPECT_TRUE(ecp_curve_setup(&curve, p.data(), a.data(), b.data(), n, order.data(),
                                    c.order_words, buffer.data()))
            << c.name;
    }
    limbs g() const
    {
        // Gives 2n words, x then y, as plain integers. That is the layout field::jacobian and
        // field::affine_mont take as input.
        limbs v = gx;
        v.insert(v.end(), gy.begin(), gy.end());
        return v;
    }
};

// Field operations of the running table, for building test points.
struct field {
    // The descriptor is borrowed, not owned, so the fixture that holds it has to outlive this
    // object.
    const prime_curve_descriptor* curve;
    uint32_t n;
    // Scratch for the field routines, at the largest size any field asks for. It is declared
    // before ctx and must not be resized later, since the constructor passes its address to the
    // context.
    limbs s = limbs(ECP_FIELD_SCRATCH_MAX);
    ecp_field_ctx ctx{};
    explicit field(const prime_curve_descriptor* c) : curve(c), n(c->mont.words)
    {
        ecp_field_ctx_init(&ctx, c, s.data());
    }
    limbs mul(const limbs& x, const limbs& y)
    {
        // The product carries a factor R^-1 mod p, with R = 2^(32n). Two operands in Montgomery
        // form therefore give a result in Montgomery form, while a plain and a Montgomery operand
        // give a plain one.
        limbs r(n);
        ctx.mul(r.data(), x.data(), y.data(), &ctx);
        return r;
    }
    // Multiplying by R^2 leaves x R^2 R^-1 = x R. In small numbers, with p = 7 and R = 16: R^2 is
    // 4 and R^-1 is 4 mod 7, so x = 3 gives 3 * 4 * 4 = 48 = 6, which is 3 * 16 mod 7.
    limbs to_mont(const limbs& x) { return mul(x, limbs(curve->mont.r2, curve->mont.r2 + n)); }
    limbs one() { return to_mont(limbs(ecp_plain_one, ecp_plain_one + n)); }
    // (l^2 x, l^3 y, l) in Montgomery form for the plain affine (x, y).
    limbs jacobian(const limbs& affine, const limbs& lambda_plain)
    {
        // The affine input must be exactly 2n words, because y takes everything after the first n.
        // Lambda has to be nonzero mod p, or Z becomes zero and the result is infinity instead of
        // the point.
        limbs x(affine.begin(), affine.begin() + n), y(affine.begin() + n, affine.end());
        limbs l = to_mont(lambda_plain), l2 = mul(l, l), l3 = mul(l2, l);
        // Dividing by Z^2 and Z^3 undoes the scaling, so each lambda gives other words for the
        // same point. With p = 7, (3, 2) and lambda 2 become X = 4 * 3 = 5, Y = 8 * 2 = 2, Z = 2;
        // back again, 5 / 4 = 3 and 2 / 8 = 2.
        limbs r = mul(to_mont(x), l2), ym = mul(to_mont(y), l3);
        r.insert(r.end(), ym.begin(), ym.end());
        r.insert(r.end(), l.begin(), l.end());
        return r;
    }
    // Montgomery-form affine (x, y) for mixed additions.
    limbs affine_mont(const limbs& affine)
    {
        // The result is 2n words with no Z: a mixed addition takes its second point with Z equal
        // to one.
        limbs x = to_mont(limbs(affine.begin(), affine.begin() + n));
        limbs y = to_mont(limbs(affine.begin() + n, affine.end()));
        x.insert(x.end(), y.begin(), y.end());
        return x;
    }
};

inline const named_curve& curve_named(const char* name)
{
    // Going through std::string compares the characters; comparing the two pointers would tell
    // nothing about the text.
    for (const auto& c : named_curves())
        if (std::string(c.name) == name)
            return c;
    // An unknown name marks the test failed but doesn't stop it. The first curve is returned so
    // that the caller still holds a valid reference.
    ADD_FAILURE() << "no curve " << name;
    return named_curves()[0];
}

}  // namespace ec_test
