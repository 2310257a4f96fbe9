// The brainpool curves through the key layer: the ECDH test vectors of
// RFC 7027 (appendix A) for brainpoolP256r1, P384r1 and P512r1, with the
// public points checked against [d]G on load.
#include "crypto/asn1/asn1.h"
#include "crypto/asn1/oid_ids.h"
#include "crypto/pkey/ec/internal.h"
#include "crypto/ec/registry/registry.h"
#include "tests/pkey/pkey_util.h"

#include <errno.h>

using namespace pkey_test;

namespace {

// One exchange between two parties: a scalar and the public point for each, then the x coordinate
// both must arrive at. The strings are big-endian hex at full field width, 64, 96 or 128 digits.
// Leading zeros, as in 0326... or 0bd9..., must stay, because the byte lengths are taken from the
// strings.
struct rfc7027_case {
    uint32_t curve;
    const char *d_a, *x_a, *y_a, *d_b, *x_b, *y_b, *x_z;
};

// RFC 7027, A.1 to A.3 (the hex concatenated as printed).
const rfc7027_case rfc7027_cases[] = {
        {OID_BRAINPOOL_P256R1,
         "81db1ee100150ff2ea338d708271be38300cb54241d79950f77b063039804f1d",
         "44106e913f92bc02a1705d9953a8414db95e1aaa49e81d9e85f929a8e3100be5",
         "8ab4846f11caccb73ce49cbdd120f5a900a69fd32c272223f789ef10eb089bdc",
         "55e40bc41e37e3e2ad25c3c6654511ffa8474a91a0032087593852d3e7d76bd3",
         "8d2d688c6cf93e1160ad04cc4429117dc2c41825e1e9fca0addd34e6f1b39f7b",
         "990c57520812be512641e47034832106bc7d3e8dd0e4c7f1136d7006547cec6a",
         "89afc39d41d3b327814b80940b042590f96556ec91e6ae7939bce31f3a18bf2b"},
        {OID_BRAINPOOL_P384R1,
         "1e20f5e048a5886f1f157c74e91bde2b98c8b52d58e5003d57053fc4b0bd65d6"
         "f15eb5d1ee1610df870795143627d042",
         "68b665dd91c195800650cdd363c625f4e742e8134667b767b1b476793588f885"
         "ab698c852d4a6e77a252d6380fcaf068",
         "55bc91a39c9ec01dee36017b7d673a931236d2f1f5c83942d049e3fa20607493"
         "e0d038ff2fd30c2ab67d15c85f7faa59",
         "032640bc6003c59260f7250c3db58ce647f98e1260acce4acda3dd869f74e01f"
         "8ba5e0324309db6a9831497abac96670",
         "4d44326f269a597a5b58bba565da5556ed7fd9a8a9eb76c25f46db69d19dc8ce"
         "6ad18e404b15738b2086df37e71d1eb4",
         "62d692136de56cbe93bf5fa3188ef58bc8a3a0ec6c1e151a21038a42e9185329"
         "b5b275903d192f8d4e1f32fe9cc78c48",
         "0bd9d3a7ea0b3d519d09d8e48d0785fb744a6b355e6304bc51c229fbbce239bb"
         "adf6403715c35d4fb2a5444f575d4f42"},
        {OID_BRAINPOOL_P512R1,
         "16302ff0dbbb5a8d733dab7141c1b45acbc8715939677f6a56850a38bd87bd59"
         "b09e80279609ff333eb9d4c061231fb26f92eeb04982a5f1d1764cad57665422",
         "0a420517e406aac0acdce90fcd71487718d3b953efd7fbec5f7f27e28c614999"
         "9397e91e029e06457db2d3e640668b392c2a7e737a7f0bf04436d11640fd09fd",
         "72e6882e8db28aad36237cd25d580db23783961c8dc52dfa2ec138ad472a0fce"
         "f3887cf62b623b2a87de5c588301ea3e5fc269b373b60724f5e82a6ad147fde7",
         "230e18e1bcc88a362fa54e4ea3902009292f7f8033624fd471b5d8ace49d12cf"
         "abbc19963dab8e2f1eba00bffb29e4d72d13f2224562f405cb80503666b25429",
         "9d45f66de5d67e2e6db6e93a59ce0bb48106097ff78a081de781cdb31fce8ccb"
         "aaea8dd4320c4119f1e9cd437a2eab3731fa9668ab268d871deda55a5473199f",
         "2fdc313095bcdd5fb3a91636f07a959c8e86b5636a1e930e8396049cb481961d"
         "365cc11453a06c719835475b12cb52fc3c383bce35e27ef194512b71876285fa",
         "a7927098655f1f9976fa50a9d566865dc530331846381c87256baf3226244b76"
         "d36403c024d7bbf0aa0803eaff405d3d24f11a9b5c0bef679fe1454b21c4cd1f"}};

// The components only point into d and point, so both must live through the call; a temporary
// passed by the caller does. The curve goes in as the contents of its OID, looked up by id. The
// result is null with errno EINVAL when the point does not belong to the scalar, otherwise the
// caller frees it.
ec_private_key* private_of(uint32_t curve, const bytes& d, const bytes& point)
{
    const oid_entry* oid = oid_entry_by_id(curve);
    ec_private_components c{oid->contents, point.data(), oid->length, uint32_t(point.size()),
                            d.data(), uint32_t(d.size())};
    return ec_private_from_bytes(&c, true, 0);
}

// The counterpart for the other side's key: only the curve and the point go in, so there is no
// scalar to check the point against.
ec_public_key* public_of(uint32_t curve, const bytes& point)
{
    const oid_entry* oid = oid_entry_by_id(curve);
    ec_public_components c{oid->contents, point.data(), oid->length, uint32_t(point.size())};
    return ec_public_from_bytes(&c, true, 0);
}

// Builds the uncompressed point format: the byte 4, then x, then y. For P256r1 that is 1 + 32 + 32
// = 65 bytes, for P512r1 129. Both coordinates must have full width, as nothing is padded here.
bytes uncompressed(const char* x, const char* y)
{
    bytes p = {4}, xs = tarn_test::unhex(x), ys = tarn_test::unhex(y);
    p.insert(p.end(), xs.begin(), xs.end());
    p.insert(p.end(), ys.begin(), ys.end());
    return p;
}

}  // namespace

TEST(Brainpool, Rfc7027SharedSecrets)
{
    for (const rfc7027_case& c : rfc7027_cases) {
        // Kept in variables because each point is used for a private and a public key, and again
        // for the mismatch below.
        const bytes qa = uncompressed(c.x_a, c.y_a), qb = uncompressed(c.x_b, c.y_b);
        // The points given with the scalars must equal [d]G (checked on load).
        ec_private_key* a = private_of(c.curve, tarn_test::unhex(c.d_a), qa);
        ec_private_key* b = private_of(c.curve, tarn_test::unhex(c.d_b), qb);
        ec_public_key* pa = public_of(c.curve, qa);
        ec_public_key* pb = public_of(c.curve, qb);
        ASSERT_TRUE(a && b && pa && pb) << c.curve << " errno " << errno;
        // The shared secret is the x coordinate alone, so y of the common point does not appear in
        // the vectors.
        const bytes want = tarn_test::unhex(c.x_z);
        // Randomising may change the way the result is computed but never the result, so both
        // settings are held to the same vector.
        for (bool randomise : {false, true}) {
            // Sized for the largest curve. Only the first want.size() bytes are compared, for
            // example 48 for P384r1.
            uint8_t z[EC_MAX_BYTES];
            ASSERT_TRUE(ecdh_shared_secret(z, a, pb, randomise));
            EXPECT_EQ(bytes(z, z + want.size()), want) << c.curve;
            // The same secret from the other side: b's scalar with a's point.
            ASSERT_TRUE(ecdh_shared_secret(z, b, pa, randomise));
            EXPECT_EQ(bytes(z, z + want.size()), want) << c.curve;
        }
        // A point given with the wrong scalar is refused.
        errno = 0;
        // The point of b is valid on this curve, as it was loaded above. Only the comparison with
        // [d]G can refuse it.
        EXPECT_EQ(private_of(c.curve, tarn_test::unhex(c.d_a), qb), nullptr);
        EXPECT_EQ(errno, EINVAL);
        // The last argument is true for the private keys and false for the public ones, and must
        // match the kind of key. Each case loads its own four keys.
        ec_key_free(a, 0, true);
        ec_key_free(b, 0, true);
        ec_key_free(pa, 0, false);
        ec_key_free(pb, 0, false);
    }
}
