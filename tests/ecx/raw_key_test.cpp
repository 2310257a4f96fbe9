// The four raw key types through their descriptors: the record's fields,
// pair checks, generation (clamped where the type clamps), the system
// entropy shortfall, and signing or agreement end to end.
#include "crypto/ecx/ecx.h"
#include "crypto/ecx/internal.h"
#include "tests/rng/support.h"
#include "tests/support/vectors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

using tarn_test::bytes;
using tarn_test::hex;

// Requires (key[octet] & mask) == value. For example {31, 0xc0, 0x40} wants the top bit of octet
// 31 clear and the next one set, and {0, 7, 0} wants the low three bits of octet 0 clear.
struct clamp {
    uint32_t octet;
    uint8_t mask, value;
};

struct raw_row {
    const char* name;
    const raw_key_descriptor* d;
    // An independent copy of the expected record, filled by position, so its entries must follow
    // the descriptor's member order.
    raw_key_descriptor want;
    std::vector<clamp> clamps;  // how a generated private key is stored
    // True only where the test may demand that a failed generate leaves the public output alone.
    bool pub_untouched_on_shortfall;
};

// A function-local static is built on first use, so the table is ready when the suite is
// instantiated during static initialisation. The agreement types have null sign, verify and
// public_check, and the signature types have null derive; the tests branch on those nulls.
const std::vector<raw_row>& rows()
{
    static const std::vector<raw_row> all = {
        {"X25519", &x25519_raw_key_descriptor,
         {31, 0x10, -1, 256, 32, 32, 0, 32, x25519_generate, x25519_public_from_private, x25519_pair_check,
          nullptr, nullptr, nullptr, x25519_shared_secret, 0},
         {{0, 7, 0}, {31, 0xc0, 0x40}},
         false},
        {"X448", &x448_raw_key_descriptor,
         {6, 0x10, -1, 448, 56, 56, 0, 56, x448_generate, x448_public_from_private, x448_pair_check, nullptr,
          nullptr, nullptr, x448_shared_secret, 0},
         {{0, 3, 0}, {55, 0x80, 0x80}},
         true},
        {"Ed25519", &ed25519_raw_key_descriptor,
         {35, 0x03, 13, 256, 32, 32, 64, 0, ed25519_generate, ed25519_public_from_private, ed25519_pair_check,
          ed25519_public_check, ed25519_sign_with_public_uncleared, ed25519_verify, nullptr, 0},
         {},
         false},
        {"Ed448", &ed448_raw_key_descriptor,
         {65, 0x03, -1, 448, 57, 57, 114, 0, ed448_generate, ed448_public_from_private, ed448_pair_check,
          ed448_public_check, ed448_sign_with_public, ed448_verify, nullptr, 0},
         {},
         false},
    };
    return all;
}

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the object's
// raw bytes.
void PrintTo(const raw_row& r, std::ostream* os) { *os << r.name; }

class RawKey : public ::testing::TestWithParam<raw_row> {
protected:
    const raw_key_descriptor& d() const { return *GetParam().d; }
    // The octets are left unclamped, so the X25519 and X448 functions are also exercised on keys
    // that generate would not store.
    bytes fresh_private(std::mt19937& rng) const
    {
        bytes k(d().private_len);
        for (auto& b : k)
            b = (uint8_t)rng();
        return k;
    }
    bytes public_of(const bytes& priv) const
    {
        bytes pub(d().public_len);
        d().public_from_private(pub.data(), priv.data());
        return pub;
    }
};

TEST_P(RawKey, DescriptorFields)
{
    const raw_key_descriptor &got = d(), &want = GetParam().want;
    EXPECT_EQ(got.oid, want.oid);
    EXPECT_EQ(got.usage, want.usage);
    EXPECT_EQ(got.hash, want.hash);
    EXPECT_EQ(got.key_bits, want.key_bits);
    EXPECT_EQ(got.private_len, want.private_len);
    EXPECT_EQ(got.public_len, want.public_len);
    EXPECT_EQ(got.signature_len, want.signature_len);
    EXPECT_EQ(got.secret_len, want.secret_len);
    // Function pointers are compared by address, so a descriptor wired to another type's routine
    // fails here.
    EXPECT_EQ(got.generate, want.generate);
    EXPECT_EQ(got.public_from_private, want.public_from_private);
    EXPECT_EQ(got.pair_check, want.pair_check);
    EXPECT_EQ(got.public_check, want.public_check);
    EXPECT_EQ(got.sign, want.sign);
    EXPECT_EQ(got.verify, want.verify);
    EXPECT_EQ(got.derive, want.derive);
    EXPECT_EQ(got.spare, 0u);
}

// Every octet of the public key matters, whichever bit of it changes.
TEST_P(RawKey, PairCheckRefusesEveryChangedOctet)
{
    std::mt19937 rng(81);
    const bytes k = fresh_private(rng);
    bytes pub = public_of(k);
    // The untouched pair must pass first, or the refusals below would prove nothing.
    EXPECT_EQ(d().pair_check(k.data(), pub.data()), 1);
    for (uint32_t i = 0; i < d().public_len; i++) {
        // The third mask moves with the index: octet 3 gets 0x08. For X25519, octet 31 gets 0x80,
        // a bit the key agreement itself ignores, yet the pair check still has to refuse it.
        for (uint8_t flip : {uint8_t(0x01), uint8_t(0x10), uint8_t(1 << (i % 8))}) {
            pub[i] ^= flip;
            EXPECT_EQ(d().pair_check(k.data(), pub.data()), 0) << i << " " << int(flip);
            // Undoes the flip, so exactly one octet differs in each check.
            pub[i] ^= flip;
        }
    }
}

TEST_P(RawKey, GenerateMakesDistinctCheckedPairs)
{
    const char extra[] = "additional input";
    // sizeof counts the terminating zero, so 17 octets are passed.
    byte_span parts[] = {{extra, sizeof extra}};
    // 0 selects the normal mode and 1 the system-entropy mode.
    for (uint8_t system : {0, 1}) {
        bytes priv(d().private_len), priv2(d().private_len), pub(d().public_len), pub2(d().public_len);
        ASSERT_EQ(d().generate(priv.data(), pub.data(), parts, 1, system), 1);
        ASSERT_EQ(d().generate(priv2.data(), pub2.data(), nullptr, 0, system), 1);
        EXPECT_NE(hex(priv), hex(priv2));
        // The Ed25519 and Ed448 rows have no clamps, so this loop does nothing for them.
        for (const clamp& c : GetParam().clamps) {
            EXPECT_EQ(priv[c.octet] & c.mask, c.value) << c.octet;
            EXPECT_EQ(priv2[c.octet] & c.mask, c.value) << c.octet;
        }
        EXPECT_EQ(d().pair_check(priv.data(), pub.data()), 1);
        EXPECT_EQ(d().pair_check(priv2.data(), pub2.data()), 1);
        // Deriving again from the stored private key must give the same public key, so what is
        // returned is the key actually used.
        EXPECT_EQ(hex(public_of(priv)), hex(pub));
        if (d().public_check) {
            EXPECT_EQ(d().public_check(pub.data()), 1);
        }
    }
}

// The system-entropy mode must deliver every octet: a shortfall reports 0
// with the private key all zero; the normal mode cannot fall short.
TEST_P(RawKey, GenerateSystemEntropyShortfall)
{
    rng_test::scoped_sources src;
    bytes priv(d().private_len), pub(d().public_len);
    // A successful run first ties the later failure to the limit set on the fake source.
    ASSERT_EQ(d().generate(priv.data(), pub.data(), nullptr, 0, 1), 1);
    EXPECT_EQ(d().pair_check(priv.data(), pub.data()), 1);
    // After a good seeding (two pool reads) the next system read fails.
    rng_test::fake.os_calls = 0;
    // The call count was just reset, so two reads succeed and the third fails.
    rng_test::fake.os_fail_after = 2;
    // Nonzero patterns make the outcome visible: surviving 'a' digits would mean the private key
    // was not cleared, and all 'b' digits mean the public output was not written.
    std::fill(priv.begin(), priv.end(), 0xaa);
    std::fill(pub.begin(), pub.end(), 0xbb);
    EXPECT_EQ(d().generate(priv.data(), pub.data(), nullptr, 0, 1), 0);
    EXPECT_EQ(hex(priv), std::string(2u * d().private_len, '0'));
    // For the other types the content of the public output after a failure is left unspecified.
    if (GetParam().pub_untouched_on_shortfall) {
        EXPECT_EQ(hex(pub), std::string(2u * d().public_len, 'b')) << "public output untouched";
    }
    // Lifts the limit, then checks that generation works again after the failure.
    rng_test::fake.os_fail_after = -1;
    EXPECT_EQ(d().generate(priv.data(), pub.data(), nullptr, 0, 0), 1);
    EXPECT_EQ(d().pair_check(priv.data(), pub.data()), 1);
}

// What the key layer does with a pair: sign and verify, or agree both ways.
TEST_P(RawKey, PairsSignOrAgree)
{
    std::mt19937 rng(7);
    const bytes a = fresh_private(rng), b = fresh_private(rng);
    const bytes pa = public_of(a), pb = public_of(b);
    if (d().sign) {
        const bytes msg = {'t', 'a', 'r', 'n'};
        bytes sig(d().signature_len);
        d().sign(sig.data(), a.data(), pa.data(), msg.data(), (uint32_t)msg.size());
        EXPECT_EQ(d().verify(sig.data(), pa.data(), msg.data(), (uint32_t)msg.size()), 1);
        // The same signature under the other key must fail, so verify has to depend on the public
        // key.
        EXPECT_EQ(d().verify(sig.data(), pb.data(), msg.data(), (uint32_t)msg.size()), 0);
        sig[0] ^= 1;
        EXPECT_EQ(d().verify(sig.data(), pa.data(), msg.data(), (uint32_t)msg.size()), 0);
    }
    if (d().derive) {
        bytes ab(d().secret_len), ba(d().secret_len);
        d().derive(ab.data(), a.data(), pb.data());
        d().derive(ba.data(), b.data(), pa.data());
        EXPECT_EQ(hex(ab), hex(ba));
        // Two all-zero secrets would also compare equal, so that outcome is ruled out separately.
        EXPECT_NE(hex(ab), std::string(2u * d().secret_len, '0'));
    }
    // Without this, a descriptor with neither operation would skip both blocks and pass.
    EXPECT_TRUE(d().sign || d().derive);
}

// The row name becomes the test suffix, as in Types/RawKey.DescriptorFields/X448, so names must be
// unique and use only characters GoogleTest allows.
INSTANTIATE_TEST_SUITE_P(Types, RawKey, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<raw_row>& row) { return std::string(row.param.name); });

}  // namespace
