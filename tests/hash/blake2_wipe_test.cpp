// Keyed BLAKE2b and BLAKE2s leave no key-derived word in the dead stack:
// with each tier forced (and once with the tier the dispatch slots choose),
// one-shot MACs with a key of the block's key field, with a longer key
// (hashed first) and of the empty message run, one at a time, below a
// cleared stack, and the dead frames are searched for the key block's
// message words, the chaining values, the working vector after every round
// and the digest words the MAC drops, all from a model checked against the
// MACs' output. A word planted below the kernels must be found.
#include "crypto/hash/blake2.h"
#include "crypto/hash/blake2_internal.h"
#include "tests/hash/blake2_tiers.h"
#include "tests/support/cpu.h"
#include "tests/support/each_tier.h"
#include "tests/support/sanitizer.h"
#include "tests/support/stack_search.h"
#include "tests/support/vector_registers.h"
#include "tests/support/tiers.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

bytes bw_pattern(size_t n, unsigned mul, unsigned add)
{
    bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = uint8_t(mul * i + add);
    return b;
}

// Fixed inputs: the search's outcome does not depend on the run. Each
// family takes a key that fills its key field and a longer one.
const bytes bw_key_b = bw_pattern(64, 59, 17), bw_long_key_b = bw_pattern(100, 37, 91);
const bytes bw_key_s = bw_pattern(32, 59, 17), bw_long_key_s = bw_pattern(50, 37, 91);
const bytes bw_msg_b = bw_pattern(300, 7, 3), bw_msg_s = bw_pattern(150, 7, 3);
// Planted below the kernels' frames, byte-swapped: the search must find it.
constexpr uint32_t bw_control = 0x4f27c8a1;

// The model: RFC 7693's compression, written out again here.
const uint8_t bw_sigma[10][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
};

struct bw_family {
    unsigned word;  // bytes
    int rounds;
    int rot[4];
    uint64_t iv[8];
};

const bw_family bw_b = {8, 12, {32, 24, 16, 63},
                        {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                         0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                         0x1f83d9abfb41bd6b, 0x5be0cd19137e2179}};
const bw_family bw_s = {4, 10, {16, 12, 8, 7},
                        {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c,
                         0x1f83d9ab, 0x5be0cd19}};

struct bw_model {
    const bw_family& f;
    std::vector<tarn_test::stack_word> needles;
    std::vector<std::string> what;  // per needle
    std::string call;              // the MAC or hash being modelled

    uint64_t mask() const { return f.word == 8 ? ~uint64_t{0} : 0xffffffffu; }
    uint64_t rotr(uint64_t x, int n) const
    {
        return ((x >> n) | (x << (8 * f.word - n))) & mask();
    }
    // Zero words are left out (cleared stack is zero).
    void add(uint64_t w, const std::string& kind)
    {
        if (w) {
            needles.push_back({w, f.word});
            what.push_back(kind + " of the " + call);
        }
    }
    void g(uint64_t* v, int a, int b, int c, int d, uint64_t x, uint64_t y) const
    {
        v[a] = (v[a] + v[b] + x) & mask(), v[d] = rotr(v[d] ^ v[a], f.rot[0]);
        v[c] = (v[c] + v[d]) & mask(), v[b] = rotr(v[b] ^ v[c], f.rot[1]);
        v[a] = (v[a] + v[b] + y) & mask(), v[d] = rotr(v[d] ^ v[a], f.rot[2]);
        v[c] = (v[c] + v[d]) & mask(), v[b] = rotr(v[b] ^ v[c], f.rot[3]);
    }
    // One compression; every working vector after a round is a needle.
    void compress(uint64_t h[8], const uint8_t* block, uint64_t t, bool last, size_t k)
    {
        uint64_t m[16] = {}, v[16];
        for (int i = 0; i < 16; i++)
            memcpy(&m[i], block + f.word * i, f.word);
        for (int i = 0; i < 8; i++)
            v[i] = h[i], v[8 + i] = f.iv[i];
        v[12] ^= t & mask();
        if (f.word == 4)
            v[13] ^= t >> 32;
        if (last)
            v[14] ^= mask();
        for (int r = 0; r < f.rounds; r++) {
            const uint8_t* s = bw_sigma[r % 10];
            g(v, 0, 4, 8, 12, m[s[0]], m[s[1]]), g(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
            g(v, 2, 6, 10, 14, m[s[4]], m[s[5]]), g(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
            g(v, 0, 5, 10, 15, m[s[8]], m[s[9]]), g(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
            g(v, 2, 7, 8, 13, m[s[12]], m[s[13]]), g(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
            for (uint64_t w : v)
                add(w, "block " + std::to_string(k) + " round " + std::to_string(r) + " state");
        }
        for (int i = 0; i < 8; i++)
            h[i] ^= v[i] ^ v[8 + i];
    }
    // The MAC of msg (keyed when key is not empty; the key is at most the
    // key field), outlen bytes. With secret_input, the message words are
    // needles too (the hash of a long key). The key block's words and every
    // chaining value but the digest's outlen bytes are needles.
    bytes mac(const bytes& key, const bytes& msg, size_t outlen, bool secret_input)
    {
        const size_t B = 16 * f.word;
        uint64_t h[8];
        for (int i = 0; i < 8; i++)
            h[i] = f.iv[i];
        h[0] ^= 0x01010000u | key.size() << 8 | outlen;
        bytes all;
        if (!key.empty()) {
            all = key;
            all.resize(B);
        }
        all.insert(all.end(), msg.begin(), msg.end());
        const size_t n = all.empty() ? 1 : (all.size() + B - 1) / B;
        all.resize(n * B);
        for (size_t i = 0; i < n * B; i += f.word) {
            uint64_t w = 0;
            memcpy(&w, all.data() + i, f.word);
            if (i < (key.empty() ? 0 : B) || secret_input)
                add(w, "message word " + std::to_string(i / f.word));
        }
        for (size_t k = 0; k < n; k++) {
            const bool last = k + 1 == n;
            const size_t t = last ? (key.empty() ? 0 : B) + msg.size() : (k + 1) * B;
            compress(h, all.data() + k * B, t, last, k);
            for (int i = 0; i < 8; i++)
                if (!last || i * f.word >= outlen)
                    add(h[i], "block " + std::to_string(k) + " chaining word " + std::to_string(i));
        }
        bytes out(8 * f.word);
        for (int i = 0; i < 8; i++)
            memcpy(out.data() + i * f.word, &h[i], f.word);
        out.resize(outlen);
        return out;
    }
};

// Callers' state, out of the searched stack.
uint8_t bw_out[3][32];
bool bw_family_b;

[[gnu::noinline]] void bw_plant()
{
    volatile uint32_t area[1024];
    area[0] = __builtin_bswap32(bw_control);
    asm volatile("" : : "r"(area) : "memory");
}

// One MAC a search (a later call's clearing would hide what an earlier one
// left): with the key, with the long key, and of the empty message, where
// the key block is the last block.
int bw_case;

void bw_call()
{
    const bytes& key = bw_family_b ? (bw_case == 1 ? bw_long_key_b : bw_key_b)
                                   : (bw_case == 1 ? bw_long_key_s : bw_key_s);
    const bytes& msg = bw_family_b ? bw_msg_b : bw_msg_s;
    const uint32_t len = bw_case == 2 ? 0 : uint32_t(msg.size());
    if (bw_family_b)
        blake2b256_mac(bw_out[bw_case], key.data(), uint32_t(key.size()), msg.data(), len);
    else
        blake2s128_mac(bw_out[bw_case], key.data(), uint32_t(key.size()), msg.data(), len);
    bw_plant();
}

// The needles of the three MACs and their digests. Not inlined: a model word
// left in a register the caller keeps would be pushed by the kernels'
// prologues and found in their frames.
[[gnu::noinline]] bw_model bw_needles(bool family_b, bytes digests[3])
{
    bw_model m{family_b ? bw_b : bw_s, {}, {}, "MAC"};
    const size_t outlen = family_b ? 32 : 16;
    const bytes& key = family_b ? bw_key_b : bw_key_s;
    const bytes& long_key = family_b ? bw_long_key_b : bw_long_key_s;
    const bytes& msg = family_b ? bw_msg_b : bw_msg_s;
    digests[0] = m.mac(key, msg, outlen, false);
    // A key longer than the key field is replaced by its full-length hash.
    m.call = "long key's hash";
    const bytes hashed = m.mac({}, long_key, 8 * m.f.word, true);
    for (size_t i = 0; i < hashed.size(); i += m.f.word) {
        uint64_t w = 0;
        memcpy(&w, hashed.data() + i, m.f.word);
        m.add(w, "digest word " + std::to_string(i / m.f.word));
    }
    m.call = "long-key MAC";
    digests[1] = m.mac(hashed, msg, outlen, false);
    m.call = "MAC of the empty message";
    digests[2] = m.mac(key, {}, outlen, false);
    return m;
}

std::string bw_hex(const uint8_t* p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += digits[p[i] >> 4], s += digits[p[i] & 15];
    return s;
}

// The three MACs with the tier the slots hold now; every needle found but the
// control fails.
void bw_search(bool family_b)
{
    bw_family_b = family_b;
    bytes digests[3];
    const bw_model model = bw_needles(family_b, digests);
    std::vector<tarn_test::stack_word> needles = model.needles;
    const size_t control = needles.size();
    needles.push_back({bw_control, 4});
    const tarn_test::word_lookup lookup(needles);

    for (int i = 0; i < 3; i++) {
        bw_case = i;
        tarn_test::run_below(bw_call);
        tarn_test::clear_stack();
        tarn_test::run_below(bw_call);
        const std::vector<tarn_test::word_hit> hits = tarn_test::stack_word_hits(lookup);
        const char* what = i == 0 ? "key" : i == 1 ? "long key" : "empty message";
        // The needles are the call's: the model's digest is its.
        EXPECT_EQ(bw_hex(bw_out[i], digests[i].size()), bw_hex(digests[i].data(), digests[i].size()))
            << what;
        const tarn_test::hit_report r = tarn_test::report_hits(hits, control, [&](size_t k) { return model.what[k]; });
        EXPECT_EQ(r.count, 0u) << what << ": words left in the dead stack:" << r.text;
        EXPECT_TRUE(r.control_found) << what << ": the planted word was not found";
        const tarn_test::hit_report regs = tarn_test::report_register_hits(
            tarn_test::register_hits_after(bw_call, lookup), control, [&](size_t k) { return model.what[k]; });
        EXPECT_EQ(regs.count, 0u) << what << ": words left in the vector registers:" << regs.text;
    }
    EXPECT_TRUE(tarn_test::register_control_found(needles[0].value, needles[0].size, lookup))
        << "a word of the model planted in the registers was not found";
}

}  // namespace

TARN_TEST_EACH_TIER(Blake2Wipe, KeyedBlake2bLeavesNoKeyOnTheStack, b2b_tiers, v)
{
    if (tarn_test::asan_build)
        GTEST_SKIP() << "AddressSanitizer moves locals off the stack";
    tarn_test::force_b2b force(v.fn);
    bw_search(true);
}

TARN_TEST_EACH_TIER(Blake2Wipe, KeyedBlake2sLeavesNoKeyOnTheStack, b2s_tiers, v)
{
    if (tarn_test::asan_build)
        GTEST_SKIP() << "AddressSanitizer moves locals off the stack";
    tarn_test::force_b2s force(v.fn);
    bw_search(false);
}

// The tiers the dispatch slots choose for this processor (or the class the
// test run takes).
TEST(Blake2Wipe, DispatchedKeyedCallsLeaveNoKeyOnTheStack)
{
    if (tarn_test::asan_build)
        GTEST_SKIP() << "AddressSanitizer moves locals off the stack";
    bw_search(true);
    bw_search(false);
}
