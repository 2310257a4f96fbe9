// The keyed constructions leave none of their intermediates on the stack:
// the stack below the caller is cleared, the construction runs there, and the
// dead frames are searched for 16-byte pieces of what it computed (key pads,
// chaining values, inner digests, PRK, U and T). A construction that skips a
// wipe leaves one of them behind.
#include "crypto/hash/hash.h"
#include "crypto/hash/internal.h"
#include "tests/support/cpu.h"
#include "tests/support/sanitizer.h"
#include "tests/support/stack_search.h"

#include <gtest/gtest.h>

#include <string.h>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

bytes pattern(size_t n, unsigned mul, unsigned add)
{
    bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = uint8_t(mul * i + add);
    return b;
}

// The bytes of a SHA-256 chaining value after one block.
bytes state_after(const bytes& block)
{
    sha256_context c;
    sha256_init(&c);
    sha256_update(&c, block.data(), 64);
    bytes s(32);
    memcpy(s.data(), c.state, 32);
    return s;
}

bytes xor_pad(const bytes& key, uint8_t pad)
{
    bytes b(64, pad);
    for (size_t i = 0; i < key.size(); i++)
        b[i] ^= key[i];
    return b;
}

bytes hmac(const bytes& key, const bytes& msg)
{
    bytes t(32);
    sha256_hmac(t.data(), key.data(), uint32_t(key.size()), msg.data(), uint32_t(msg.size()));
    return t;
}

// SHA-256(key ^ ipad || data): the inner digest HMAC keeps between its hashes.
bytes inner_digest(const bytes& key, const bytes& data)
{
    bytes in = xor_pad(key, 0x36);
    in.insert(in.end(), data.begin(), data.end());
    bytes d(32);
    sha256_digest(d.data(), in.data(), uint32_t(in.size()));
    return d;
}

// The secrets every HMAC keyed with key leaves behind without its wipes.
void add_hmac_needles(std::vector<bytes>& needles, const bytes& key)
{
    bytes ipad = xor_pad(key, 0x36), opad = xor_pad(key, 0x5c);
    needles.push_back(ipad);
    needles.push_back(opad);
    needles.push_back(state_after(ipad));
    needles.push_back(state_after(opad));
}

// The secrets of one HMAC computation beyond the keyed states.
void add_hmac_run_needles(std::vector<bytes>& needles, const bytes& key, const bytes& data)
{
    needles.push_back(inner_digest(key, data));
    needles.push_back(hmac(key, data));
}

const bytes key = pattern(32, 37, 11);
const bytes long_key = pattern(100, 29, 3);
const bytes msg = pattern(100, 13, 5);
const bytes salt = pattern(24, 7, 99);
uint8_t out[64];
sha256_hmac_context caller_ctx;

// Which needle (1-based) the stack still held after f; 0 when none.
int left_behind(void (*f)(), const std::vector<bytes>& needles)
{
    // The portable block function: the SHA-extension form keeps its state in
    // registers, which would hide nothing but prove nothing either.
    tarn_test::slot_override generic(sha256_compress_slot, sha256_compress_generic);
    // A first run binds the library calls: the dynamic linker's lazy binding
    // saves the vector registers on the stack, which is not ours to clear.
    tarn_test::run_below(f);
    tarn_test::clear_stack();
    tarn_test::run_below(f);
    return tarn_test::stack_holds(needles);
}

// The search reads real stack frames; under AddressSanitizer locals may live
// in its heap-allocated fake frames instead.
class ConstructionWipe : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (tarn_test::asan_build)
            GTEST_SKIP() << "AddressSanitizer moves locals off the stack";
    }
};

}  // namespace

TEST_F(ConstructionWipe, Hmac)
{
    std::vector<bytes> needles;
    add_hmac_needles(needles, key);
    needles.push_back(inner_digest(key, msg));
    EXPECT_EQ(left_behind([] { sha256_hmac(out, key.data(), 32, msg.data(), 100); }, needles), 0);
    EXPECT_EQ(bytes(out, out + 32), hmac(key, msg));
}

// The context is the caller's; the key block and pads are not.
TEST_F(ConstructionWipe, HmacInit)
{
    std::vector<bytes> needles = {xor_pad(key, 0x36), xor_pad(key, 0x5c)};
    EXPECT_EQ(left_behind([] { sha256_hmac_init(&caller_ctx, key.data(), 32); }, needles), 0);
}

TEST_F(ConstructionWipe, HmacInitLongKey)
{
    // A key over one block is hashed first: that digest is the key block, and
    // the hash context held the key's last 36 bytes.
    bytes k(32);
    sha256_digest(k.data(), long_key.data(), 100);
    std::vector<bytes> needles = {k, xor_pad(k, 0x36), xor_pad(k, 0x5c),
                                  bytes(long_key.begin() + 64, long_key.end())};
    EXPECT_EQ(left_behind([] { sha256_hmac_init(&caller_ctx, long_key.data(), 100); }, needles),
              0);
}

TEST_F(ConstructionWipe, HmacFinal)
{
    sha256_hmac_init(&caller_ctx, key.data(), 32);
    sha256_hmac_update(&caller_ctx, msg.data(), 100);
    std::vector<bytes> needles = {inner_digest(key, msg)};
    EXPECT_EQ(left_behind([] { sha256_hmac_final(out, &caller_ctx); }, needles), 0);
}

TEST_F(ConstructionWipe, Hkdf)
{
    bytes prk = hmac(salt, key);
    std::vector<bytes> needles = {prk};
    add_hmac_needles(needles, prk);
    add_hmac_run_needles(needles, prk, {'i', 'n', 'f', 'o', 1});  // T(1)
    EXPECT_EQ(left_behind([] { sha256_hkdf(out, 32, key.data(), 32, salt.data(), 24, "info", 4); },
                          needles),
              0);
    EXPECT_EQ(bytes(out, out + 32), hmac(prk, {'i', 'n', 'f', 'o', 1}));
}

TEST_F(ConstructionWipe, Pbkdf2)
{
    bytes s1 = salt;
    s1.insert(s1.end(), {0, 0, 0, 1});
    bytes u1 = hmac(key, s1), u2 = hmac(key, u1), t(32);
    for (size_t i = 0; i < 32; i++)
        t[i] = u1[i] ^ u2[i];
    std::vector<bytes> needles = {u1, t};
    add_hmac_needles(needles, key);
    add_hmac_run_needles(needles, key, u1);  // U2
    EXPECT_EQ(left_behind([] { sha256_pbkdf2(out, 32, key.data(), 32, salt.data(), 24, 2); },
                          needles),
              0);
    EXPECT_EQ(bytes(out, out + 32), t);
}

// MGF1 of a secret seed (as under OAEP): the seeded context and the blocks.
TEST_F(ConstructionWipe, Mgf1)
{
    bytes last(32);
    bytes in = key;
    in.insert(in.end(), {0, 0, 0, 1});
    sha256_digest(last.data(), in.data(), uint32_t(in.size()));
    std::vector<bytes> needles = {key, last};
    EXPECT_EQ(left_behind([] { sha256_mgf1(out, 64, key.data(), 32); }, needles), 0);
    EXPECT_EQ(bytes(out + 32, out + 64), last);
}

// The counter KDF over a secret Z (ANSI X9.63 KDF2 here).
TEST_F(ConstructionWipe, KdfCounter)
{
    bytes in = key;
    in.insert(in.end(), {0, 0, 0, 2});
    bytes last(32);
    sha256_digest(last.data(), in.data(), uint32_t(in.size()));
    std::vector<bytes> needles = {key, last};
    EXPECT_EQ(left_behind([] { sha256_kdf2(out, 64, key.data(), 32, nullptr, 0); }, needles), 0);
    EXPECT_EQ(bytes(out + 32, out + 64), last);
}

// The HMAC-based KDF: block i = HMAC(key, H(info) || LE64(i)).
TEST_F(ConstructionWipe, HmacKdf)
{
    bytes label(32);
    sha256_digest(label.data(), "info", 4);
    bytes m1 = label;
    m1.insert(m1.end(), {1, 0, 0, 0, 0, 0, 0, 0});
    std::vector<bytes> needles;
    add_hmac_needles(needles, key);
    add_hmac_run_needles(needles, key, m1);
    EXPECT_EQ(left_behind([] { sha256_hmac_kdf(out, 64, key.data(), 32, "info", 4); }, needles), 0);
    EXPECT_EQ(bytes(out + 32, out + 64), hmac(key, m1));
}

// The search finds what is there: an unwiped copy of a needle is reported.
TEST_F(ConstructionWipe, SearchFindsALeftover)
{
    static std::vector<bytes> needles = {pattern(32, 3, 1)};
    EXPECT_NE(left_behind(
                  [] {
                      uint8_t copy[32];
                      memcpy(copy, needles[0].data(), 32);
                      asm volatile("" : : "r"(copy) : "memory");
                  },
                  needles),
              0);
}
