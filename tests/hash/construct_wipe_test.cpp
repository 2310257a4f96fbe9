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

bytes wipe_pattern(size_t n, unsigned mul, unsigned add)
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

bytes xor_pad(const bytes& wipe_key, uint8_t pad)
{
    bytes b(64, pad);
    for (size_t i = 0; i < wipe_key.size(); i++)
        b[i] ^= wipe_key[i];
    return b;
}

bytes wipe_hmac(const bytes& wipe_key, const bytes& wipe_msg)
{
    bytes t(32);
    sha256_hmac(t.data(), wipe_key.data(), uint32_t(wipe_key.size()), wipe_msg.data(), uint32_t(wipe_msg.size()));
    return t;
}

// SHA-256(key ^ ipad || data): the inner digest HMAC keeps between its hashes.
bytes inner_digest(const bytes& wipe_key, const bytes& data)
{
    bytes in = xor_pad(wipe_key, 0x36);
    in.insert(in.end(), data.begin(), data.end());
    bytes d(32);
    sha256_digest(d.data(), in.data(), uint32_t(in.size()));
    return d;
}

// The secrets every HMAC keyed with key leaves behind without its wipes.
void add_hmac_needles(std::vector<bytes>& needles, const bytes& wipe_key)
{
    bytes ipad = xor_pad(wipe_key, 0x36), opad = xor_pad(wipe_key, 0x5c);
    needles.push_back(ipad);
    needles.push_back(opad);
    needles.push_back(state_after(ipad));
    needles.push_back(state_after(opad));
}

// The secrets of one HMAC computation beyond the keyed states.
void add_hmac_run_needles(std::vector<bytes>& needles, const bytes& wipe_key, const bytes& data)
{
    needles.push_back(inner_digest(wipe_key, data));
    needles.push_back(wipe_hmac(wipe_key, data));
}

const bytes wipe_key = wipe_pattern(32, 37, 11);
const bytes wipe_long_key = wipe_pattern(100, 29, 3);
const bytes wipe_msg = wipe_pattern(100, 13, 5);
const bytes wipe_salt = wipe_pattern(24, 7, 99);
uint8_t wipe_out[64];
sha256_hmac_context wipe_caller_ctx;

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
    add_hmac_needles(needles, wipe_key);
    needles.push_back(inner_digest(wipe_key, wipe_msg));
    EXPECT_EQ(left_behind([] { sha256_hmac(wipe_out, wipe_key.data(), 32, wipe_msg.data(), 100); }, needles), 0);
    EXPECT_EQ(bytes(wipe_out, wipe_out + 32), wipe_hmac(wipe_key, wipe_msg));
}

// The context is the caller's; the key block and pads are not.
TEST_F(ConstructionWipe, HmacInit)
{
    std::vector<bytes> needles = {xor_pad(wipe_key, 0x36), xor_pad(wipe_key, 0x5c)};
    EXPECT_EQ(left_behind([] { sha256_hmac_init(&wipe_caller_ctx, wipe_key.data(), 32); }, needles), 0);
}

TEST_F(ConstructionWipe, HmacInitLongKey)
{
    // A key over one block is hashed first: that digest is the key block, and
    // the hash context held the key's last 36 bytes.
    bytes k(32);
    sha256_digest(k.data(), wipe_long_key.data(), 100);
    std::vector<bytes> needles = {k, xor_pad(k, 0x36), xor_pad(k, 0x5c),
                                  bytes(wipe_long_key.begin() + 64, wipe_long_key.end())};
    EXPECT_EQ(left_behind([] { sha256_hmac_init(&wipe_caller_ctx, wipe_long_key.data(), 100); }, needles),
              0);
}

TEST_F(ConstructionWipe, HmacFinal)
{
    sha256_hmac_init(&wipe_caller_ctx, wipe_key.data(), 32);
    sha256_hmac_update(&wipe_caller_ctx, wipe_msg.data(), 100);
    std::vector<bytes> needles = {inner_digest(wipe_key, wipe_msg)};
    EXPECT_EQ(left_behind([] { sha256_hmac_final(wipe_out, &wipe_caller_ctx); }, needles), 0);
}

TEST_F(ConstructionWipe, Hkdf)
{
    bytes prk = wipe_hmac(wipe_salt, wipe_key);
    std::vector<bytes> needles = {prk};
    add_hmac_needles(needles, prk);
    add_hmac_run_needles(needles, prk, {'i', 'n', 'f', 'o', 1});  // T(1)
    EXPECT_EQ(left_behind([] { sha256_hkdf(wipe_out, 32, wipe_key.data(), 32, wipe_salt.data(), 24, "info", 4); },
                          needles),
              0);
    EXPECT_EQ(bytes(wipe_out, wipe_out + 32), wipe_hmac(prk, {'i', 'n', 'f', 'o', 1}));
}

TEST_F(ConstructionWipe, Pbkdf2)
{
    bytes s1 = wipe_salt;
    s1.insert(s1.end(), {0, 0, 0, 1});
    bytes u1 = wipe_hmac(wipe_key, s1), u2 = wipe_hmac(wipe_key, u1), t(32);
    for (size_t i = 0; i < 32; i++)
        t[i] = u1[i] ^ u2[i];
    std::vector<bytes> needles = {u1, t};
    add_hmac_needles(needles, wipe_key);
    add_hmac_run_needles(needles, wipe_key, u1);  // U2
    EXPECT_EQ(left_behind([] { sha256_pbkdf2(wipe_out, 32, wipe_key.data(), 32, wipe_salt.data(), 24, 2); },
                          needles),
              0);
    EXPECT_EQ(bytes(wipe_out, wipe_out + 32), t);
}

// MGF1 of a secret seed (as under OAEP): the seeded context and the blocks.
TEST_F(ConstructionWipe, Mgf1)
{
    bytes last(32);
    bytes in = wipe_key;
    in.insert(in.end(), {0, 0, 0, 1});
    sha256_digest(last.data(), in.data(), uint32_t(in.size()));
    std::vector<bytes> needles = {wipe_key, last};
    EXPECT_EQ(left_behind([] { sha256_mgf1(wipe_out, 64, wipe_key.data(), 32); }, needles), 0);
    EXPECT_EQ(bytes(wipe_out + 32, wipe_out + 64), last);
}

// The counter KDF over a secret Z (ANSI X9.63 KDF2 here).
TEST_F(ConstructionWipe, KdfCounter)
{
    bytes in = wipe_key;
    in.insert(in.end(), {0, 0, 0, 2});
    bytes last(32);
    sha256_digest(last.data(), in.data(), uint32_t(in.size()));
    std::vector<bytes> needles = {wipe_key, last};
    EXPECT_EQ(left_behind([] { sha256_kdf2(wipe_out, 64, wipe_key.data(), 32, nullptr, 0); }, needles), 0);
    EXPECT_EQ(bytes(wipe_out + 32, wipe_out + 64), last);
}

// The HMAC-based KDF: block i = HMAC(key, H(info) || LE64(i)).
TEST_F(ConstructionWipe, HmacKdf)
{
    bytes label(32);
    sha256_digest(label.data(), "info", 4);
    bytes m1 = label;
    m1.insert(m1.end(), {1, 0, 0, 0, 0, 0, 0, 0});
    std::vector<bytes> needles;
    add_hmac_needles(needles, wipe_key);
    add_hmac_run_needles(needles, wipe_key, m1);
    EXPECT_EQ(left_behind([] { sha256_hmac_kdf(wipe_out, 64, wipe_key.data(), 32, "info", 4); }, needles), 0);
    EXPECT_EQ(bytes(wipe_out + 32, wipe_out + 64), wipe_hmac(wipe_key, m1));
}

// The search finds what is there: an unwiped copy of a needle is reported.
TEST_F(ConstructionWipe, SearchFindsALeftover)
{
    static std::vector<bytes> needles = {wipe_pattern(32, 3, 1)};
    EXPECT_NE(left_behind(
                  [] {
                      uint8_t copy[32];
                      memcpy(copy, needles[0].data(), 32);
                      asm volatile("" : : "r"(copy) : "memory");
                  },
                  needles),
              0);
}
