// BLAKE2b and BLAKE2s: tier choice, every tier against the standard and the
// reference known-answer files, per-size digests, salt and personalisation,
// keyed MAC, HMAC and the integer-valued digests.
#include "crypto/hash/blake2.h"
#include "crypto/hash/blake2_internal.h"
#include "tests/hash/blake2_tiers.h"
#include "tests/support/cpu.h"
#include "tests/support/each_tier.h"
#include "tests/support/tiers.h"
#include "tests/support/wycheproof.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace tarn_test;

namespace {

// Builds n bytes from a linear formula, so that the same input can be recreated outside C++. Each
// value is cut to its low byte: with mul 7 and add 3 the sequence starts 3, 10, 17, and index 37
// gives 262, stored as 6. Changing the formula or the arguments below invalidates the expected
// digests that were computed from these inputs.
bytes blake2_pattern(size_t n, unsigned mul, unsigned add)
{
    bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = uint8_t(mul * i + add);
    return b;
}

// The fixed inputs of the constants below (the same formulas in the Python
// that computed them).
const bytes blake2_msg = blake2_pattern(200, 7, 3);
// At 129 bytes the key is one longer than a BLAKE2b block, the longest any test here needs. Tests
// take prefixes of it (1, 20, 40, 64, 65, 128 bytes and so on) to land on either side of a
// key-length limit.
const bytes blake2_key = blake2_pattern(129, 13, 1);
// The salt runs 0x30 to 0x3F and the personalisation 0x50 to 0x5F. As they share no byte, an
// implementation that swaps the two fields gives a different digest. Sixteen bytes is the BLAKE2b
// field size; BLAKE2s fields are 8 bytes long.
const bytes blake2_salt = blake2_pattern(16, 1, 0x30), blake2_personal = blake2_pattern(16, 1, 0x50);
// An all-zero field is what the parameter block holds when no salt or personalisation is given, so
// passing this must match passing null.
const bytes blake2_zeros(16, 0);

// ---------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------

TEST(Blake2Dispatch, Blake2bChoice)
{
    cpu_info none{};  // no CPUID: every leaf zero
    EXPECT_EQ(blake2b_choose(none), &blake2b_tier_generic);
    // The feature bits stay set while the OS support is taken away, so this CPU must fall back to
    // SSSE3 in the table below and not to the generic tier.
    cpu_info avx2_no_os = fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_AVX2});
    avx2_no_os.xcr0 = 0;  // the OS does not save the ymm registers
    // The rows fix the order of preference: AVX2 with OS support, then SSSE3, then SSE2, then
    // generic, with AMD family 0x1A going to generic before any of these. Bits are tested on their
    // own, so AVX2 without SSSE3 still selects AVX2. The last row has 0x1A as an Intel model,
    // which must not be mistaken for the AMD family.
    struct {
        cpu_info ci;
        const blake2b_tier* want;
        const char* what;
    } cases[] = {
        {fake_cpu({}), &blake2b_tier_generic, "nothing"},
        {fake_cpu({CPU_SSE2}), &blake2b_tier_sse2, "SSE2"},
        {fake_cpu({CPU_SSE2}, "AuthenticAMD", 0x17, 1), &blake2b_tier_sse2, "SSE2 AMD"},
        {fake_cpu({CPU_SSE2, CPU_SSSE3}), &blake2b_tier_ssse3, "SSSE3"},
        {fake_cpu({CPU_SSSE3}), &blake2b_tier_ssse3, "SSSE3 without SSE2"},
        {fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_AVX2}), &blake2b_tier_avx2, "AVX2"},
        {fake_cpu({CPU_AVX2}, "AuthenticAMD", 0x19, 1), &blake2b_tier_avx2, "AVX2 alone, AMD"},
        {fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_AVX2, CPU_AVX512F}), &blake2b_tier_avx2, "AVX-512"},
        {avx2_no_os, &blake2b_tier_ssse3, "AVX2 bit without ymm state"},
        {fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_AVX2}, "AuthenticAMD", 0x1A, 0x02), &blake2b_tier_generic,
         "AVX2, AMD family 0x1A: the scalar code is faster"},
        {fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_AVX2}, "AuthenticAMD", 0x19, 0x61), &blake2b_tier_avx2,
         "AVX2, AMD family 0x19"},
        {fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_AVX2}, "GenuineIntel", 6, 0x1A), &blake2b_tier_avx2,
         "AVX2, Intel model 0x1A"},
    };
    for (auto& c : cases)
        EXPECT_EQ(blake2b_choose(c.ci), c.want) << c.what;
}

// BLAKE2s has different rules from BLAKE2b. AVX-512 needs both F and VL, the SSSE3 tier also needs
// SSE4.1, and the SSE2 tier is chosen for Intel but not for AMD. AMD family 0x1A gets the generic
// tier even with AVX-512 present.
TEST(Blake2Dispatch, Blake2sChoice)
{
    cpu_info none{};
    EXPECT_EQ(blake2s_choose(none), &blake2s_tier_generic);
    // All the bits for the AVX-512 tier are present, and so are SSSE3 and SSE4.1, so once the OS
    // state is ruled out the expected answer is the SSSE3 tier.
    cpu_info avx512_no_os = fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_SSE41, CPU_AVX512F, CPU_AVX512VL});
    avx512_no_os.xcr0 = 0x7;  // the OS saves the ymm registers but not the AVX-512 state
    // Rows are compared by tier address, so each tier must be a single object. The fake CPU is
    // Intel unless a vendor is named, which is why the same SSE2 bit gives the SSE2 tier in one
    // row and generic in the AMD row.
    struct {
        cpu_info ci;
        const blake2s_tier* want;
        const char* what;
    } cases[] = {
        {fake_cpu({CPU_SSSE3, CPU_SSE41}, "AuthenticAMD", 0x19, 1), &blake2s_tier_ssse3, "SSSE3+SSE4.1, any vendor"},
        {fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_SSE41}), &blake2s_tier_ssse3, "SSSE3+SSE4.1 Intel"},
        {fake_cpu({CPU_SSE2, CPU_SSSE3}), &blake2s_tier_sse2, "SSSE3 without SSE4.1, Intel"},
        {fake_cpu({CPU_SSE2, CPU_SSSE3}, "AuthenticAMD", 0x15, 1), &blake2s_tier_generic, "SSSE3 without SSE4.1, AMD"},
        {fake_cpu({CPU_SSE2}), &blake2s_tier_sse2, "SSE2 Intel"},
        {fake_cpu({CPU_SSE2}, "AuthenticAMD", 0x10, 1), &blake2s_tier_generic, "SSE2 AMD"},
        {fake_cpu({CPU_SSSE3}), &blake2s_tier_generic, "SSSE3 alone, Intel without SSE2"},
        {fake_cpu({}), &blake2s_tier_generic, "nothing"},
        {fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_SSE41}, "AuthenticAMD", 0x1A, 0x44), &blake2s_tier_generic,
         "SSSE3+SSE4.1, AMD family 0x1A: the scalar code is faster"},
        {fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_SSE41, CPU_AVX512F, CPU_AVX512VL}), &blake2s_tier_avx512,
         "AVX-512F+VL Intel"},
        {fake_cpu({CPU_AVX512F, CPU_AVX512VL}, "AuthenticAMD", 0x19, 0x61), &blake2s_tier_avx512,
         "AVX-512F+VL alone, AMD family 0x19"},
        {fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_SSE41, CPU_AVX512F}), &blake2s_tier_ssse3,
         "AVX-512F without VL"},
        {fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_SSE41, CPU_AVX512VL}), &blake2s_tier_ssse3,
         "AVX-512VL without F"},
        {avx512_no_os, &blake2s_tier_ssse3, "AVX-512 bits without the OS saving the state"},
        {fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_SSE41, CPU_AVX512F, CPU_AVX512VL}, "AuthenticAMD", 0x1A, 0x02),
         &blake2s_tier_generic, "AVX-512F+VL, AMD family 0x1A: the scalar code is faster"},
    };
    for (auto& c : cases)
        EXPECT_EQ(blake2s_choose(c.ci), c.want) << c.what;
}

// Whichever slot is called first sets both to the chosen tier.
TEST(Blake2Dispatch, FirstCallSetsBothSlots)
{
    // The expected tiers come from the real CPU, not a fake one, because the resolvers have to run
    // on the machine at hand. The test therefore holds on any machine, whichever tier that one
    // selects.
    const blake2b_tier* bt = blake2b_choose(*cpu_info_get());
    const blake2s_tier* st = blake2s_choose(*cpu_info_get());
    // One zeroed buffer serves both functions: a whole BLAKE2b block is 128 bytes, and BLAKE2s
    // compresses the first 64 of them. The resulting hash state is never looked at.
    uint8_t block[128] = {};
    // Pass 0 enters through the update slot and pass 1 through the compress slot, so both
    // resolvers get a turn at being the first one called.
    for (int first = 0; first < 2; first++) {
        {
            // Both slots start from their resolvers, so the call below counts as a first call
            // whatever earlier tests have hashed. The inner braces end these overrides before the
            // BLAKE2s half and before the next pass.
            slot_override<blake2b_update_fn> u(blake2b_update_slot, blake2b_update_resolve);
            slot_override<blake2b_compress_fn> c(blake2b_compress_slot, blake2b_compress_resolve);
            blake2b_context ctx;
            blake2b512_init(&ctx);
            // A one-byte update fits in the buffer and compresses nothing. If the compress slot is
            // set afterwards, it was the update resolver that set it, not a later compression. The
            // other branch calls through the compress slot directly for the opposite case.
            if (first == 0)
                blake2b_update(&ctx, block, 1);
            else
                blake2b_compress_slot.get()(&ctx, block);
            // Both slots are compared in both passes; a resolver that filled in just its own slot
            // would leave the other one pointing at a resolver and fail here.
            EXPECT_EQ(blake2b_update_slot.get(), bt->update);
            EXPECT_EQ(blake2b_compress_slot.get(), bt->compress);
        }
        {
            slot_override<blake2s_update_fn> u(blake2s_update_slot, blake2s_update_resolve);
            slot_override<blake2s_compress_fn> c(blake2s_compress_slot, blake2s_compress_resolve);
            blake2s_context ctx;
            blake2s256_init(&ctx);
            if (first == 0)
                blake2s_update(&ctx, block, 1);
            else
                blake2s_compress_slot.get()(&ctx, block);
            EXPECT_EQ(blake2s_update_slot.get(), st->update);
            EXPECT_EQ(blake2s_compress_slot.get(), st->compress);
        }
    }
}

// ---------------------------------------------------------------------------
// Every tier: RFC 7693 and the reference known-answer files
// ---------------------------------------------------------------------------

TARN_TEST_EACH_TIER(Blake2Tiers, Blake2bRfc7693AndEmptyMessage, b2b_tiers, v)
{
    uint8_t out[64];
    // The forcing object has to be a named local. A temporary would be destroyed at the end of its
    // statement, and the digests below would then not run under the tier being tested.
    force_b2b force(v.fn);
    blake2b512_digest(out, "abc", 3);  // RFC 7693 Appendix A
    EXPECT_EQ(hex(out, 64),
              "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
              "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923");
    // A null pointer with length 0 is a valid empty message. It still costs one compression, of an
    // all-zero block with a byte count of 0 and the final flag set.
    blake2b512_digest(out, nullptr, 0);
    EXPECT_EQ(hex(out, 64),
              "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419"
              "d25e1031afee585313896444934eb04b903a685b1448b755d56f701afe9be2ce");
}

TARN_TEST_EACH_TIER(Blake2Tiers, Blake2sRfc7693AndEmptyMessage, b2s_tiers, v)
{
    uint8_t out[32];
    // Forcing goes by tier, so the same two vectors are repeated for each entry of b2s_tiers, and
    // a tier that differs from the standard fails under its own test.
    force_b2s force(v.fn);
    blake2s256_digest(out, "abc", 3);  // RFC 7693 Appendix B
    EXPECT_EQ(hex(out, 32), "508c5e8c327c14e2e1a72ba34eeb452f37458b209ed63a294d999b4c86675982");
    blake2s256_digest(out, nullptr, 0);
    EXPECT_EQ(hex(out, 32), "69217a3079908094e11121d042354a7c1f55b6482ca1a51e1b250dfd1ed0eef9");
}

// The reference keyed file (256 cases) and the 512 rows of the JSON file for
// one function, with the tier forced by the caller; an unkeyed row is also
// the plain digest.
template <class Mac, class Digest>
void check_kat_files(const char* hash, size_t outlen, Mac mac, Digest digest)
{
    // The hash name selects both the text file and the JSON rows. For "blake2b" the text file is
    // blake2b-kat.txt in this directory, while the JSON file is shared between the functions.
    const std::string dir = tarn_test::vectors_path("blake2");
    std::string txt = dir;
    txt += "/";
    txt += hash;
    txt += "-kat.txt";
    const auto kat = read_blake2_kat(txt);
    // The exact count is asserted first, so a file that is missing rows or read wrongly cannot
    // pass by having fewer cases to check. ASSERT returns from this helper, which works because
    // the helper returns void.
    ASSERT_EQ(kat.size(), 256u);
    // Sized for the longest digest, 64 bytes; for BLAKE2s the first 32 are used, as given by
    // outlen.
    uint8_t out[64];
    for (size_t i = 0; i < kat.size(); i++) {
        const auto& r = kat[i];
        mac(out, r.key.data(), uint32_t(r.key.size()), r.in.data(), uint32_t(r.in.size()));
        ASSERT_EQ(hex(out, outlen), hex(r.hash)) << hash << "-kat.txt case " << i;
    }
    size_t seen = 0;
    // Rows for other functions are skipped. The counter goes up before the checks, so the number
    // in a failure message is the one-based position among the rows of this hash, not the row
    // index in the file.
    for (const auto& tc : read_json(dir + "/blake2-kat.json")) {
        if (tc.at("hash") != hash)
            continue;
        seen++;
        const bytes in = unhex(tc.at("in").get<std::string>());
        const bytes k = unhex(tc.at("key").get<std::string>());
        const std::string want = tc.at("out");
        const uint32_t inlen = uint32_t(in.size()), klen = uint32_t(k.size());
        mac(out, k.data(), klen, in.data(), inlen);
        ASSERT_EQ(hex(out, outlen), want) << "json " << hash << " " << seen;
        // With a key length of 0 the MAC must equal the unkeyed hash, so the one expected value
        // checks two entry points.
        if (klen == 0) {
            digest(out, in.data(), inlen);
            ASSERT_EQ(hex(out, outlen), want) << "json " << hash << " " << seen;
        }
    }
    // Guards against a renamed "hash" field value or a shortened file: with no matching rows the
    // loop would otherwise finish without having compared anything.
    EXPECT_EQ(seen, 512u);
}

TARN_TEST_EACH_TIER(Blake2Tiers, Blake2bKeyedKatFiles, b2b_tiers, v)
{
    // The tier stays forced across the whole helper call, so the text cases and the JSON cases
    // both run on it.
    force_b2b force(v.fn);
    check_kat_files("blake2b", 64, blake2b512_mac, blake2b512_digest);
}

TARN_TEST_EACH_TIER(Blake2Tiers, Blake2sKeyedKatFiles, b2s_tiers, v)
{
    force_b2s force(v.fn);
    check_kat_files("blake2s", 32, blake2s256_mac, blake2s256_digest);
}

// Lengths 0..1100, keyed and unkeyed, input at odd addresses and split at
// random (empty pieces and pieces that exactly fill the block included):
// the tier gives the portable one-shot result.
template <class Ctx, class Tier, class Force>
void check_splits(const Tier* tier, const Tier* generic, uint32_t block, uint32_t maxkey,
                  void (*init_keyed)(Ctx*, const uint8_t*, uint32_t),
                  void (*update)(Ctx*, const void*, uint32_t), void (*final)(uint8_t*, Ctx*),
                  uint32_t outlen)
{
    // A fixed seed makes every run use the same data and the same splits, so a failing length can
    // be reproduced. The standard defines mt19937's output exactly, and taking remainders of it
    // avoids the distribution classes, whose results vary between libraries.
    std::mt19937 rng(7693);
    std::vector<uint8_t> storage(1100 + 1 + 8);
    for (auto& b : storage)
        b = uint8_t(rng());
    // Starting one byte into the allocation puts the input at an odd address, so a tier that loads
    // message words with aligned instructions faults or fails here.
    const uint8_t* data = storage.data() + 1;
    const bytes k = blake2_pattern(maxkey, 5, 9);
    for (uint32_t len = 0; len <= 1100; len++) {
        // One length in three is keyed, and its key length follows from the message length. With
        // maxkey 64, length 3 uses a 3-byte key, 66 uses 1 byte (66 mod 65) and 129 uses the full
        // 64. The others run with keylen 0, so keyed and unkeyed states meet many message lengths.
        const uint32_t keylen = len % 3 == 0 ? len % (maxkey + 1) : 0;
        uint8_t want[64], got[64];
        {
            // The reference result is a single update on the generic tier. The braces end this
            // forcing before the tier under test is forced, so the two never overlap. When the
            // tested tier is itself generic, the comparison still checks split input against
            // unsplit input.
            Force force(generic);
            Ctx c;
            init_keyed(&c, k.data(), keylen);
            update(&c, data, len);
            final(want, &c);
        }
        Force force(tier);
        Ctx c;
        init_keyed(&c, k.data(), keylen);
        uint32_t done = 0;
        // An empty piece leaves done where it was, and the loop still ends because the other
        // choices move it forward. A message of length 0 skips the loop altogether and goes
        // straight from init to final.
        while (done < len) {
            uint32_t piece;
            // Case 1 ends on a block boundary: with a 128-byte block and 130 bytes done, it takes
            // 126 to reach 256. On a boundary it takes a whole block. Keyed runs keep the same
            // alignment, because the padded key takes up exactly one block. The default case spans
            // 0 to two blocks, enough to cross several boundaries at once.
            switch (rng() % 4) {
            case 0: piece = 0; break;
            case 1: piece = block - done % block; break;  // fills the block
            default: piece = rng() % (2 * block + 1); break;
            }
            // Cuts the last piece to what is left, so the updates add up to exactly len and never
            // read past the data.
            piece = std::min(piece, len - done);
            update(&c, data + done, piece);
            done += piece;
        }
        final(got, &c);
        ASSERT_EQ(hex(got, outlen), hex(want, outlen)) << "len " << len << " keylen " << keylen;
    }
}

TARN_TEST_EACH_TIER(Blake2Tiers, Blake2bRandomSplitsAgree, b2b_tiers, v)
{
    // The context type has to be named, since a lambda is not converted to a function pointer
    // while template arguments are being deduced, and Force appears in no parameter at all. The
    // lambdas capture nothing, so they do convert once the types are known, and they give the
    // helper one void signature.
    check_splits<blake2b_context, blake2b_tier, force_b2b>(
        v.fn, &blake2b_tier_generic, 128, 64,
        [](blake2b_context* c, const uint8_t* k, uint32_t kl) { blake2b512_mac_init(c, k, kl); },
        [](blake2b_context* c, const void* d, uint32_t n) { blake2b_update(c, d, n); },
        [](uint8_t* out, blake2b_context* c) { blake2b512_final(out, c); }, 64);
}

TARN_TEST_EACH_TIER(Blake2Tiers, Blake2sRandomSplitsAgree, b2s_tiers, v)
{
    // Same check with BLAKE2s limits: 64-byte blocks, keys bounded by 32 bytes and a 32-byte
    // digest.
    check_splits<blake2s_context, blake2s_tier, force_b2s>(
        v.fn, &blake2s_tier_generic, 64, 32,
        [](blake2s_context* c, const uint8_t* k, uint32_t kl) { blake2s256_mac_init(c, k, kl); },
        [](blake2s_context* c, const void* d, uint32_t n) { blake2s_update(c, d, n); },
        [](uint8_t* out, blake2s_context* c) { blake2s256_final(out, c); }, 32);
}

// ---------------------------------------------------------------------------
// The core's buffering and key rules
// ---------------------------------------------------------------------------

TEST(Blake2Core, LastBlockIsHeldBack)
{
    // 256 bytes is exactly two BLAKE2b blocks, the longest case in the table.
    const bytes m = blake2_pattern(256, 3, 1);
    // The last block must be compressed with the final flag, and update cannot know whether more
    // input will follow. A full buffer therefore waits until another byte arrives. After 128 bytes
    // all are buffered and the counter t is still 0; the 129th byte pushes the first block
    // through, leaving 1 buffered and t at 128. At 256 the second block is held in the same way.
    struct {
        uint32_t len, buflen, t;
    } cases[] = {{0, 0, 0}, {128, 128, 0}, {129, 1, 128}, {256, 128, 128}};
    for (auto& c : cases) {
        blake2b_context ctx;
        blake2b512_init(&ctx);
        blake2b_update(&ctx, m.data(), c.len);
        EXPECT_EQ(ctx.buflen, c.buflen) << c.len;
        EXPECT_EQ(ctx.t[0], c.t) << c.len;
    }
    for (auto& c : cases) {  // the same at half the block size for BLAKE2s
        // Halving would turn 129 into 64, which no longer passes the block boundary, so that row
        // is mapped to 65 by hand. For the same reason its expected buflen stays 1 instead of 1 /
        // 2, which is 0. The other rows halve evenly.
        const uint32_t len = c.len == 129 ? 65 : c.len / 2;
        blake2s_context ctx;
        blake2s256_init(&ctx);
        blake2s_update(&ctx, m.data(), len);
        EXPECT_EQ(ctx.buflen, c.len == 129 ? 1 : c.buflen / 2) << len;
        EXPECT_EQ(ctx.t[0], c.t / 2) << len;
    }
    blake2b_context kb;
    // A key of even one byte is padded to a whole block and buffered as the first block of input.
    // It is held back like any other, so the counter is still 0. With an empty message, this key
    // block is itself the last block.
    blake2b512_mac_init(&kb, blake2_key.data(), 1);
    EXPECT_EQ(kb.buflen, 128u);
    EXPECT_EQ(kb.t[0], 0u);
    blake2s_context ks;
    blake2s256_mac_init(&ks, blake2_key.data(), 1);
    EXPECT_EQ(ks.buflen, 64u);
    // The first state word is the IV word 0x6A09E667 xored with the parameter word. A 32-byte
    // digest with fanout and depth 1 gives 0x01010020, hence 0x6B08E647, and the key length of 1
    // sits in the second byte, adding 0x100.
    EXPECT_EQ(ks.h[0], 0x6B08E647u ^ 0x100u);
}

TEST(Blake2Core, ParameterWords)
{
    blake2b_context b;
    blake2b512_init(&b);
    // The BLAKE2b IV word 0x6a09e667f3bcc908 xored with 0x01010040: digest length 64 in the low
    // byte, key length 0, fanout and depth 1.
    EXPECT_EQ(b.h[0], 0x6a09e667f2bdc948u);
    blake2s_context s;
    // These words differ in the low byte alone, which carries the digest length. IV byte 0x67 xor
    // 0x10 (16 bytes) is 0x77, xor 0x14 (20 bytes) is 0x73, and so on up to 0x20 (32 bytes), which
    // gives 0x47. The order must match the list of init functions below.
    const uint32_t words[] = {0x6B08E677, 0x6B08E673, 0x6B08E67F, 0x6B08E67B, 0x6B08E647};
    blake2s_context* (*inits[])(blake2s_context*) noexcept = {
        blake2s128_init, blake2s160_init, blake2s192_init, blake2s224_init, blake2s256_init};
    for (int i = 0; i < 5; i++) {
        // The BLAKE2s init functions return the context they were given, and callers may rely on
        // that.
        EXPECT_EQ(inits[i](&s), &s);
        EXPECT_EQ(s.h[0], words[i]) << i;
    }
    // The parameter form takes the length byte as given: 300's low byte is 44.
    uint8_t a[44], c[44];
    blake2b_init_keyed_param(&b, uint8_t(300), nullptr, 0, nullptr, nullptr);
    blake2b_update(&b, blake2_msg.data(), 200);
    blake2b_final(a, &b, 44);
    // The reference uses the ordinary init with 44, a length BLAKE2b allows, so the parameter form
    // must agree with it for a length that is in range.
    blake2b_init_keyed(&b, 44, nullptr, 0, nullptr, nullptr);
    blake2b_update(&b, blake2_msg.data(), 200);
    blake2b_final(c, &b, 44);
    EXPECT_EQ(hex(a, 44), hex(c, 44));
    blake2s_init_keyed_param(&s, uint8_t(300), nullptr, 0, nullptr, nullptr);
    blake2s_update(&s, blake2_msg.data(), 200);
    // The length given to final sets how many bytes are written; the length byte given to init is
    // mixed into the state. Here init gets 44, more than a BLAKE2s digest can hold, and final asks
    // for 32, the whole chaining value. Both runs must agree because both put 44 in the parameter
    // word.
    blake2s_final(a, &s, 32);
    blake2s_init_keyed_param(&s, 44, nullptr, 0, nullptr, nullptr);
    blake2s_update(&s, blake2_msg.data(), 200);
    blake2s_final(c, &s, 32);
    EXPECT_EQ(hex(a, 32), hex(c, 32));
}

// Keys longer than the MAC's key field are replaced by their full-size digest.
TEST(Blake2Core, LongMacKeys)
{
    uint8_t kd[64], want[64], got[64];
    // The key field holds 64 bytes, so 65 is the first length to be replaced. 128 and 129 show
    // that the block size plays no part in this rule, unlike in HMAC.
    for (uint32_t kl : {65u, 128u, 129u}) {
        blake2b512_digest(kd, blake2_key.data(), kl);
        // The replacement key is the 64-byte digest even though the MAC is 32 bytes long;
        // shortening the key to the output size would give another result.
        blake2b256_mac(want, kd, 64, blake2_msg.data(), 200);
        blake2b256_mac(got, blake2_key.data(), kl, blake2_msg.data(), 200);
        EXPECT_EQ(hex(got, 32), hex(want, 32)) << kl;
    }
    // The BLAKE2s key field is 32 bytes, so the lengths become 33, 64 and 65, and the replacement
    // key is the 32-byte digest even for a 16-byte MAC.
    for (uint32_t kl : {33u, 64u, 65u}) {
        blake2s256_digest(kd, blake2_key.data(), kl);
        blake2s128_mac(want, kd, 32, blake2_msg.data(), 200);
        blake2s128_mac(got, blake2_key.data(), kl, blake2_msg.data(), 200);
        EXPECT_EQ(hex(got, 16), hex(want, 16)) << kl;
    }
    // Exactly 64 (32) bytes are used as they are.
    blake2b512_digest(kd, blake2_key.data(), 64);
    // Here the digest of the key stands in for the key, which would be the result if the limit
    // were off by one. The raw 64-byte key must give something else.
    blake2b512_mac(want, kd, 64, blake2_msg.data(), 200);
    blake2b512_mac(got, blake2_key.data(), 64, blake2_msg.data(), 200);
    EXPECT_NE(hex(got, 64), hex(want, 64));
}

// Final alters the context: it runs the last compression on the state, so a second call compresses
// again from there and gives another value. A context yields its digest once and has to be
// initialised again before reuse.
TEST(Blake2Core, SecondFinalDiffers)
{
    uint8_t a[64], b[64];
    blake2b_context c;
    blake2b512_init(&c);
    blake2b_update(&c, blake2_msg.data(), 10);
    blake2b512_final(a, &c);
    blake2b512_final(b, &c);
    EXPECT_NE(hex(a, 64), hex(b, 64));
}

// ---------------------------------------------------------------------------
// Per-size functions (expected values from Python's hashlib.blake2b/blake2s
// and hmac over the inputs msg, key, salt and personal defined above;
// tests/gen/hashlib_references.py regenerates them)
// ---------------------------------------------------------------------------

template <class Ctx, class HCtx, class Init>
struct size_case {
    // Digest length in bytes, also the index of the guard byte checked in check_size.
    uint32_t n;
    // The return type is a template parameter because the BLAKE2b init functions return void and
    // the BLAKE2s ones return the context pointer. One fixed type would not accept both.
    Init (*init)(Ctx*) noexcept;
    void (*final)(uint8_t*, Ctx*) noexcept;
    void (*digest)(uint8_t*, const void*, uint32_t) noexcept;
    void (*hmac_init)(HCtx*, const void*, uint32_t) noexcept;
    void (*hmac_update)(HCtx*, const void*, uint32_t) noexcept;
    void (*hmac_final)(uint8_t*, HCtx*) noexcept;
    void (*hmac)(uint8_t*, const void*, uint32_t, const void*, uint32_t) noexcept;
    // Lower-case hex of the digest of the whole 200-byte message; the two HMAC values below are
    // over the same message.
    const char* digest_hex;
    const char* hmac_block_key;  // key of exactly the block size
    const char* hmac_long_key;   // one byte longer
};

// Token pasting builds the function names from the bit size: B2B_SIZE(160, ...) gives n = 20,
// blake2b160_init, blake2b160_final and so on. The initialisers are positional, so their order
// must stay the same as the order of the fields in size_case.
#define B2B_SIZE(S, D, H1, H2)                                                                  \
    {S / 8, blake2b##S##_init, blake2b##S##_final, blake2b##S##_digest, blake2b##S##_hmac_init, \
     blake2b##S##_hmac_update, blake2b##S##_hmac_final, blake2b##S##_hmac, D, H1, H2}
// The BLAKE2s counterpart; the field order has to be kept in step with size_case here too.
#define B2S_SIZE(S, D, H1, H2)                                                                  \
    {S / 8, blake2s##S##_init, blake2s##S##_final, blake2s##S##_digest, blake2s##S##_hmac_init, \
     blake2s##S##_hmac_update, blake2s##S##_hmac_final, blake2s##S##_hmac, D, H1, H2}

const size_case<blake2b_context, blake2b_hmac_context, void> b_sizes[] = {
    B2B_SIZE(128, "4903fd91399476c0f1bc3708876e6fa4", "c198703503d531b867f03548477c3f43",
             "766cb243c34d85e641df82dd76f2570c"),
    B2B_SIZE(160, "6c2522035bd730a0a8b8b833b9db1a1e2d9ab2c3", "add23bb4c4e7b18584bfb0ec115bae92dc1d1396",
             "5ea857a07f34b9d0e3328a68be81451040f409f2"),
    B2B_SIZE(192, "dcef2c55bfb4852adc50cb295b103b726c21bf2d4677bf58",
             "662c108dcef1929fab27ea0def1ddd03ad2c49f1576d1c30",
             "dc09c9a1a27285c7b7656a52b043d9d2b2afd15c12bc6491"),
    B2B_SIZE(224, "e4e598e7da758242757c694763ee7f9fd1988177a2be359a13298b68",
             "53b54d0a2946bdfc31640695d04fb5847bc52aa407b66ad2701ffcc6",
             "4ddbfdac684d3ad98321892eb75b73e3b2c2a4693abefe8062dd45f6"),
    B2B_SIZE(256, "6dd0baea688c7db92ca8f8c0a0a62cda1f3bf8002e628e58c3042bb576daabe4",
             "446ef79db83bb0b8060cf603ad3442acf713dd0467d1d9deb590af2a37df7fd3",
             "b318884c1d9081c9ef3103e030d02b0b08242949c13b1673e4ec19164e744139"),
    B2B_SIZE(320, "5e06b12554fac50e3ddb2c9b969887a0dd74a82280818950fe19597d0db719288928f1f83cfe0f30",
             "0157a990ac170cb6e0dc8e89c89874fbfb8a96154b6c10ad99893a0ac5efdae65f20f09f65a298f6",
             "e9a5cf851e31d4223aea7fa83e13e0fc64bfd2051d656a8740a46d9d3f62d3c306247222d4020dd6"),
    B2B_SIZE(384,
             "557c8b436d8c24d376b71de2243a6512a0ef8f44d8d6831e9b7c7622b07ebb9627f19d0dccdd8049cff606aae04d3c18",
             "33decc439f4fd354e6576f92873b9ddc7ca39372b18094338c11f0ef2a101970b5af878dfebcdbd8f0dc584cb29615a1",
             "3321af8cd80ab258728a1e6a23da76af343cb327ccb91e537de7208787e4e3ee7611988ce05c17a6a241e1f5adf70450"),
    B2B_SIZE(512,
             "dd82e80ef6e0facfb1ec5ba72c332ce8fad2a6dbbab6f91bd476934b3cd4f9be"
             "5032507da1db0ad87480720bb2d674712fc2fc1f0bfabc52dc1f5c4e91cae09e",
             "05ba9c93706a0c2c34fa74b62860ac024aa38db3977f9f0458e2bb122b727005"
             "6d60a27ee489a53957a768223a9232a492867205f381bbc76d544b82c02a2094",
             "47c7fedd4cc201061dceae133764bd4433eec7f469526edbc0e403f79e15aadc"
             "f2fc5b38fb60929994e541bfa867914101dd3eb5126bb0e11e5b994875ea006e"),
};

const size_case<blake2s_context, blake2s_hmac_context, blake2s_context*> s_sizes[] = {
    B2S_SIZE(128, "bd145455fd1c20c80b1e4ffbece6bac5", "944c00a2f741f3ba0e0c1a63c36611a4",
             "dd5262eedbbc9e830ae7aee8df4507a0"),
    B2S_SIZE(160, "12afe67d54c929ef932d029a297c6824fa74ec5f", "f0cc549fba6b382dcfe6c96d0b852e391c6f6413",
             "2cabcb99e4a1de3c7b3f927a54a77735e995d474"),
    B2S_SIZE(192, "8544d210b7cbd3e7c33cbef26b1e4438ef24976b81daa2de",
             "4c239756648f44802c40c2a9df22ed0e5c0ca7092481d1e7",
             "60e15436e99431df336674d4beb1b92b9a09e70f6453ce8d"),
    B2S_SIZE(224, "34b9636309e23ba925b8b39291fbe3ad54715c7e35b5f660c97d2126",
             "545cc507ffe736a469e3c43a397fa2a695430b5ed523f72f24247817",
             "2521c61916e0b2101d3155fecce99424dba7cd1d17538c1509b5d15e"),
    B2S_SIZE(256, "46c215f5ea995be7077ae5b9e0ef1c28b2111fc213d0867ddc8f1b339362f5fc",
             "7dc8ed28e3b44830f68d9f7b3cf5b3a6d7b05f395701ebb89e293d4c3e5ae96e",
             "0526f130b585a1207439924af4d49fb44b73e3d5e134a95a22ba0b08c11ce681"),
};

// One-shot and streamed (split at odd points) digests and HMACs of a size;
// the output is checked for bytes written past n.
template <class Case, class Ctx, class HCtx>
void check_size(const Case& c, uint32_t block)
{
    // The largest digest is 64 bytes, so 72 leaves room for a guard byte at out[n] for every size.
    // The 0xEE fill is what shows that nothing was written there.
    uint8_t out[72];
    memset(out, 0xEE, sizeof out);
    c.digest(out, blake2_msg.data(), 200);
    EXPECT_EQ(hex(out, c.n), c.digest_hex) << c.n;
    EXPECT_EQ(out[c.n], 0xEE) << "written past the digest, n = " << c.n;
    Ctx ctx;
    c.init(&ctx);
    // The update function is not part of size_case, as it is shared by all sizes of a function.
    // The branch must be chosen at compile time: neither update accepts the other function's
    // context, so an ordinary if would not compile.
    if constexpr (std::is_same_v<Ctx, blake2b_context>) {
        // The pieces add up to 200. For BLAKE2b the second one completes a partly filled block;
        // for BLAKE2s the first 77 bytes already pass one 64-byte block and leave 13 buffered.
        blake2b_update(&ctx, blake2_msg.data(), 77);
        blake2b_update(&ctx, blake2_msg.data() + 77, 123);
    } else {
        blake2s_update(&ctx, blake2_msg.data(), 77);
        blake2s_update(&ctx, blake2_msg.data() + 77, 123);
    }
    c.final(out, &ctx);
    EXPECT_EQ(hex(out, c.n), c.digest_hex) << c.n;

    const char* want[2] = {c.hmac_block_key, c.hmac_long_key};
    // HMAC uses a key of up to one block as it is and hashes a longer one first. The lengths block
    // and block + 1 (128 and 129, or 64 and 65) fall on the two sides of that limit, so an
    // off-by-one changes one of the results.
    for (uint32_t i = 0; i < 2; i++) {
        c.hmac(out, blake2_key.data(), block + i, blake2_msg.data(), 200);
        EXPECT_EQ(hex(out, c.n), want[i]) << c.n << " keylen " << block + i;
        EXPECT_EQ(out[c.n], 0xEE);
        HCtx h;
        c.hmac_init(&h, blake2_key.data(), block + i);
        c.hmac_update(&h, blake2_msg.data(), 1);
        // An empty update between two others must leave the running HMAC unchanged; the pieces are
        // 1, 0 and 199 bytes.
        c.hmac_update(&h, blake2_msg.data() + 1, 0);
        c.hmac_update(&h, blake2_msg.data() + 1, 199);
        c.hmac_final(out, &h);
        EXPECT_EQ(hex(out, c.n), want[i]) << c.n << " keylen " << block + i;
    }
}

TEST(Blake2Sizes, DigestsAndHmacAtBlockSizeKeys)
{
    // In this loop decltype(c) is a const reference type. The helper's own const Case& collapses
    // onto it, so the table row is passed without a copy. The last argument is the block size,
    // from which the HMAC key lengths are derived.
    for (const auto& c : b_sizes)
        check_size<decltype(c), blake2b_context, blake2b_hmac_context>(c, 128);
    for (const auto& c : s_sizes)
        check_size<decltype(c), blake2s_context, blake2s_hmac_context>(c, 64);
}

TEST(Blake2Sizes, HmacIsNotATruncationNorTheKeyedMac)
{
    // The digest length is part of the parameter word, so the 16-byte HMAC is not the start of the
    // 64-byte one. HMAC also wraps the unkeyed hash in two passes, while the keyed MAC puts the
    // key in the first block, so equal key, message and size still give different results.
    uint8_t a[64], b[64];
    blake2b128_hmac(a, blake2_key.data(), 20, blake2_msg.data(), 200);
    blake2b512_hmac(b, blake2_key.data(), 20, blake2_msg.data(), 200);
    EXPECT_NE(hex(a, 16), hex(b, 16));
    blake2b512_mac(a, blake2_key.data(), 20, blake2_msg.data(), 200);
    EXPECT_NE(hex(a, 64), hex(b, 64));
    blake2s128_hmac(a, blake2_key.data(), 20, blake2_msg.data(), 200);
    blake2s256_hmac(b, blake2_key.data(), 20, blake2_msg.data(), 200);
    EXPECT_NE(hex(a, 16), hex(b, 16));
    blake2s256_mac(a, blake2_key.data(), 20, blake2_msg.data(), 200);
    EXPECT_NE(hex(a, 32), hex(b, 32));
}

TEST(Blake2Sizes, SaltAndPersonalisation)
{
    uint8_t out[64];
    // The one-letter names keep the table rows short and are passed to each row in the order salt,
    // personalisation, key, message.
    const uint8_t *S = blake2_salt.data(), *P = blake2_personal.data(), *K = blake2_key.data();
    const void* M = blake2_msg.data();
    // Each row wraps a different function in a lambda of one common signature and leaves unused
    // parameters unnamed. Nothing is captured, because a capturing lambda could not be stored in
    // the function pointer; the inputs come in as arguments instead. Keys are 40 bytes for BLAKE2b
    // and 20 for BLAKE2s, within the key field, so the rule for long keys does not apply.
    struct {
        const char* what;
        void (*run)(uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, const void*);
        uint32_t n;
        const char* want;
    } cases[] = {
        {"b128 salt", [](uint8_t* o, const uint8_t* s, const uint8_t*, const uint8_t*, const void* m) { blake2b128_digest_salt(o, s, m, 200); },
         16, "866ce047d519746d1b9b755e010fd259"},
        {"b128 personal", [](uint8_t* o, const uint8_t*, const uint8_t* p, const uint8_t*, const void* m) { blake2b128_digest_salt_personal(o, nullptr, p, m, 200); },
         16, "04249b24408cd4ae4681b08c212fdfc7"},
        {"b128 both", [](uint8_t* o, const uint8_t* s, const uint8_t* p, const uint8_t*, const void* m) { blake2b128_digest_salt_personal(o, s, p, m, 200); },
         16, "ab955ca4b5a63fbe651c33a9939507dc"},
        {"b128 mac salt", [](uint8_t* o, const uint8_t* s, const uint8_t*, const uint8_t* k, const void* m) { blake2b128_mac_salt(o, k, 40, s, m, 200); },
         16, "520cf1403f95227447d6e78014349a95"},
        {"b128 mac both", [](uint8_t* o, const uint8_t* s, const uint8_t* p, const uint8_t* k, const void* m) { blake2b128_mac_salt_personal(o, k, 40, s, p, m, 200); },
         16, "90ff5ef49582794eda8b09ab73fe6429"},
        {"b512 salt", [](uint8_t* o, const uint8_t* s, const uint8_t*, const uint8_t*, const void* m) { blake2b512_digest_salt(o, s, m, 200); },
         64, "9edec757bda1b8df8f7a4c7da195d3e68c26af7c5848d59efe0f60f99ac762d8d84c1cf9214575f59b20b09ac8ff61ef7318fcddb125c9531c29da37bbb55310"},
        {"b512 personal", [](uint8_t* o, const uint8_t*, const uint8_t* p, const uint8_t*, const void* m) { blake2b512_digest_salt_personal(o, nullptr, p, m, 200); },
         64, "eb86942318505c50c2a76399c6818de746f43b82b6ad5ea20cf952d1ec3c8c75854bdaffcba3bce858e43ad25e5919767e3b8917f0e8fb04282eba18863a345a"},
        {"b512 both", [](uint8_t* o, const uint8_t* s, const uint8_t* p, const uint8_t*, const void* m) { blake2b512_digest_salt_personal(o, s, p, m, 200); },
         64, "bb94bebfd0c12ca517e9100a07279bbef46e3043d50fc704abf87f32a79c94b004bd89cc6f75801874fbe858ed862da3ab25817de67d5113924342b5eb4f83f6"},
        {"b512 mac salt", [](uint8_t* o, const uint8_t* s, const uint8_t*, const uint8_t* k, const void* m) { blake2b512_mac_salt(o, k, 40, s, m, 200); },
         64, "3a470d6eed0485d9f87c5405f53bfd0939f10e8ee827b2f19db92d2bba4b675f2d52aab7bdb1ef18673579baf13cd2fb9895f571171eb7f0eceebc5ffb1b499b"},
        {"b512 mac both", [](uint8_t* o, const uint8_t* s, const uint8_t* p, const uint8_t* k, const void* m) { blake2b512_mac_salt_personal(o, k, 40, s, p, m, 200); },
         64, "24b125c22a5e187a99509405b828393a2e6c83cb3d7be07e2711a717f02858adac7b9b8f4e65040f7b39d2bac99497e1afc109b5281c706e6a65d5c6d6eeb1c6"},
        {"s128 salt", [](uint8_t* o, const uint8_t* s, const uint8_t*, const uint8_t*, const void* m) { blake2s128_digest_salt(o, s, m, 200); },
         16, "8643f0a3947b0b5dfd93bfbd5f5bce15"},
        {"s128 personal", [](uint8_t* o, const uint8_t*, const uint8_t* p, const uint8_t*, const void* m) { blake2s128_digest_salt_personal(o, nullptr, p, m, 200); },
         16, "4b121184b964cf921e430cb6d75d8dbb"},
        {"s128 both", [](uint8_t* o, const uint8_t* s, const uint8_t* p, const uint8_t*, const void* m) { blake2s128_digest_salt_personal(o, s, p, m, 200); },
         16, "31c211df9aaf9bd0e6553ea6ab570fc5"},
        {"s128 mac salt", [](uint8_t* o, const uint8_t* s, const uint8_t*, const uint8_t* k, const void* m) { blake2s128_mac_salt(o, k, 20, s, m, 200); },
         16, "8b028b8477c5c68602374aabafd04c1d"},
        {"s128 mac both", [](uint8_t* o, const uint8_t* s, const uint8_t* p, const uint8_t* k, const void* m) { blake2s128_mac_salt_personal(o, k, 20, s, p, m, 200); },
         16, "dd21fb5aa6d5ed6ebba2d923ed3b2115"},
        {"s256 salt", [](uint8_t* o, const uint8_t* s, const uint8_t*, const uint8_t*, const void* m) { blake2s256_digest_salt(o, s, m, 200); },
         32, "9534c78edefcbadca5f6ceace2c3491e0c066e8239cc915f84e2c43c3d8ce989"},
        {"s256 personal", [](uint8_t* o, const uint8_t*, const uint8_t* p, const uint8_t*, const void* m) { blake2s256_digest_salt_personal(o, nullptr, p, m, 200); },
         32, "93305311ab3f4bc672bcc803c35100e8c8735587dbef38a1dbe14c905a28226f"},
        {"s256 both", [](uint8_t* o, const uint8_t* s, const uint8_t* p, const uint8_t*, const void* m) { blake2s256_digest_salt_personal(o, s, p, m, 200); },
         32, "5d4349d687cbfd40d86fa92d5fb4c5d3e39e6d934a3ae2d8188b5b8694bc994c"},
        {"s256 mac salt", [](uint8_t* o, const uint8_t* s, const uint8_t*, const uint8_t* k, const void* m) { blake2s256_mac_salt(o, k, 20, s, m, 200); },
         32, "954d8354d59ca9ed8bb38c6f119a66225022a30fb2df4edfbe9bcb90763c0916"},
        {"s256 mac both", [](uint8_t* o, const uint8_t* s, const uint8_t* p, const uint8_t* k, const void* m) { blake2s256_mac_salt_personal(o, k, 20, s, p, m, 200); },
         32, "98d33cc3791348371c6574c879256e7c9d0e3d01c6fc6cac8848034b9d4326fc"},
    };
    for (auto& c : cases) {
        c.run(out, S, P, K, M);
        EXPECT_EQ(hex(out, c.n), c.want) << c.what;
    }

    // Streaming forms agree with the one-shot ones; null and all-zero salt or
    // personalisation give the plain state.
    blake2b_context b;
    // The 256-bit size is not in the table, so here the streamed result is compared with the
    // one-shot function and not with a fixed constant.
    blake2b256_mac_init_salt_personal(&b, K, 40, S, P);
    blake2b_update(&b, M, 200);
    uint8_t ref[64];
    blake2b256_final(out, &b);
    blake2b256_mac_salt_personal(ref, K, 40, S, P, M, 200);
    EXPECT_EQ(hex(out, 32), hex(ref, 32));
    blake2b_context plain, nul, zero;
    blake2b384_init(&plain);
    blake2b384_init_salt_personal(&nul, nullptr, nullptr);
    blake2b384_init_salt_personal(&zero, blake2_zeros.data(), blake2_zeros.data());
    // The states are compared straight after init, with no message, as salt and personalisation
    // act through the initial chaining value alone. All 64 bytes, eight 64-bit words, must match.
    EXPECT_EQ(hex(nul.h, 64), hex(plain.h, 64));
    EXPECT_EQ(hex(zero.h, 64), hex(plain.h, 64));
    blake2b384_init_salt(&zero, S);  // only h[4] and h[5] change
    // Words 0 to 3 come first, 32 bytes in all. They cover the lengths and tree fields, which a
    // salt must not touch.
    EXPECT_EQ(hex(zero.h, 32), hex(plain.h, 32));
    // Words 6 and 7 take the personalisation. They must still match the plain state, since this
    // init was given a salt and no personalisation.
    EXPECT_EQ(hex(zero.h + 6, 16), hex(plain.h + 6, 16));

    blake2s_context s, sp, sz;
    // The same checks for BLAKE2s, on the 224-bit and 160-bit sizes. Its state is eight 32-bit
    // words, hence the 32 bytes compared below.
    blake2s224_mac_init_salt(&s, K, 20, S);
    blake2s_update(&s, M, 200);
    blake2s224_final(out, &s);
    blake2s224_mac_salt(ref, K, 20, S, M, 200);
    EXPECT_EQ(hex(out, 28), hex(ref, 28));
    blake2s160_init(&sp);
    blake2s160_init_salt_personal(&sz, blake2_zeros.data(), blake2_zeros.data());
    EXPECT_EQ(hex(sz.h, 32), hex(sp.h, 32));
    // The context still holds the zero-salt state from above; init overwrites it fully, so it
    // needs no clearing in between.
    blake2s160_init_salt(&sz, nullptr);
    EXPECT_EQ(hex(sz.h, 32), hex(sp.h, 32));
}

TEST(Blake2Sizes, KeyedMacWithoutKeyIsThePlainHash)
{
    uint8_t a[64], b[64];
    // A key length of 0 adds no key block and leaves the key length byte at 0, so the state is the
    // one the unkeyed hash starts from. The key pointer may be null in that case.
    blake2b320_mac(a, nullptr, 0, blake2_msg.data(), 200);
    blake2b320_digest(b, blake2_msg.data(), 200);
    EXPECT_EQ(hex(a, 40), hex(b, 40));
    blake2s192_mac(a, nullptr, 0, blake2_msg.data(), 200);
    blake2s192_digest(b, blake2_msg.data(), 200);
    EXPECT_EQ(hex(a, 24), hex(b, 24));
}

// ---------------------------------------------------------------------------
// Short digests as integers
// ---------------------------------------------------------------------------

uint64_t le(const char* hexstr)
{
    // Reads the hex as bytes and folds them from last to first, so the first byte ends up lowest:
    // "b1fe" goes 0xfe, then 0xfeb1. Testing i before decrementing it lets the unsigned index
    // reach 0 without wrapping. Input should be at most 8 bytes, since any beyond that would be
    // shifted out of the 64-bit result.
    const bytes b = unhex(hexstr);
    uint64_t v = 0;
    for (size_t i = b.size(); i-- > 0;)
        v = v << 8 | b[i];
    return v;
}

TEST(Blake2Value, MatchTheShortDigests)
{
    const uint8_t* K = blake2_key.data();
    // Digests of the empty message, unkeyed and with the first 40 (BLAKE2b) or
    // 20 (BLAKE2s) key bytes, from Python's hashlib at digest_size 1, 2, 4, 8
    // (tests/gen/hashlib_references.py).
    EXPECT_EQ(blake2b8_value(nullptr, 0), le("2e"));
    EXPECT_EQ(blake2b16_value(nullptr, 0), le("b1fe"));
    EXPECT_EQ(blake2b32_value(nullptr, 0), le("1271cf25"));
    EXPECT_EQ(blake2b64_value(nullptr, 0), le("e4a6a0577479b2b4"));
    // An empty message with a key is the case in which the padded key block is the sole block and
    // also carries the final flag.
    EXPECT_EQ(blake2b8_mac_value(K, 40, nullptr, 0), le("6c"));
    EXPECT_EQ(blake2b16_mac_value(K, 40, nullptr, 0), le("7581"));
    EXPECT_EQ(blake2b32_mac_value(K, 40, nullptr, 0), le("cf60e926"));
    EXPECT_EQ(blake2b64_mac_value(K, 40, nullptr, 0), le("dedc9ab6e69e3783"));
    EXPECT_EQ(blake2s8_value(nullptr, 0), le("a1"));
    EXPECT_EQ(blake2s16_value(nullptr, 0), le("8f38"));
    EXPECT_EQ(blake2s32_value(nullptr, 0), le("36e9d246"));
    EXPECT_EQ(blake2s8_mac_value(K, 20, nullptr, 0), le("8a"));
    EXPECT_EQ(blake2s16_mac_value(K, 20, nullptr, 0), le("a891"));
    EXPECT_EQ(blake2s32_mac_value(K, 20, nullptr, 0), le("7320364e"));
    // These two values cover every input at once: key, salt, personalisation and a message longer
    // than one block.
    EXPECT_EQ(blake2b64_mac_value_salt_personal(K, 40, blake2_salt.data(), blake2_personal.data(), blake2_msg.data(), 200),
              le("3546e7c7b5db68ee"));
    EXPECT_EQ(blake2s32_mac_value_salt_personal(K, 20, blake2_salt.data(), blake2_personal.data(), blake2_msg.data(), 200),
              le("3a15825d"));

    // By definition: the 8-byte (4-byte) digest read little-endian.
    uint8_t d[8];
    blake2b_context b;
    // No update is needed between init and final, since the message is empty and the key is
    // already buffered.
    blake2b_init_keyed(&b, 8, K, 40, nullptr, nullptr);
    blake2b_final(d, &b, 8);
    uint64_t v;
    // The copy takes the bytes in the host's order, which is little-endian on x86, and so gives
    // the same integer as the definition. Using memcpy also avoids reading the byte array through
    // a wider pointer type.
    memcpy(&v, d, 8);
    EXPECT_EQ(blake2b64_mac_value(K, 40, nullptr, 0), v);
    blake2s_context s;
    blake2s_init_keyed(&s, 4, nullptr, 0, nullptr);
    // Reuses the first 4 bytes of d; the leftover bytes from the BLAKE2b digest are not read, as
    // just 4 are copied into w.
    blake2s_final(d, &s, 4);
    uint32_t w;
    memcpy(&w, d, 4);
    EXPECT_EQ(blake2s32_value(nullptr, 0), w);
}

TEST(Blake2Value, NullZeroAndEmptyKeyForms)
{
    const uint8_t *M = blake2_msg.data(), *Z = blake2_zeros.data(), *S = blake2_salt.data(), *P = blake2_personal.data();
    // Null and all-zero salts must lead to the same parameter words, and a key length of 0 must
    // add no key block. Each line therefore compares a longer form of the function with the
    // shorter one it has to reduce to.
    EXPECT_EQ(blake2b32_value_salt(nullptr, M, 200), blake2b32_value(M, 200));
    EXPECT_EQ(blake2b32_value_salt_personal(Z, Z, M, 200), blake2b32_value(M, 200));
    EXPECT_EQ(blake2b16_mac_value_salt(nullptr, 0, S, M, 200), blake2b16_value_salt(S, M, 200));
    EXPECT_EQ(blake2b64_mac_value_salt_personal(nullptr, 0, S, P, M, 200),
              blake2b64_value_salt_personal(S, P, M, 200));
    EXPECT_EQ(blake2s16_value_salt(Z, M, 200), blake2s16_value(M, 200));
    EXPECT_EQ(blake2s8_mac_value(nullptr, 0, M, 200), blake2s8_value(M, 200));
    EXPECT_EQ(blake2s32_mac_value_salt(nullptr, 0, S, M, 200), blake2s32_value_salt(S, M, 200));
    EXPECT_EQ(blake2s32_mac_value_salt_personal(nullptr, 0, S, P, M, 200),
              blake2s32_value_salt_personal(S, P, M, 200));
    // Widths are separate digests, not truncations of each other.
    EXPECT_NE(uint8_t(blake2b64_value(M, 200)), blake2b8_value(M, 200));
}

}  // namespace

// ---------------------------------------------------------------------------
// Output lengths beyond the chaining value
// ---------------------------------------------------------------------------

// A final asked for more than the chaining value writes the chaining value
// only; an init asked for more counts as the largest size (not the low byte
// of the number: 288 is 0x120).
TEST(Blake2Bounds, LongOutputsAreClamped)
{
    // 100 bytes leaves 36 beyond the largest digest, which are used to see where the writing
    // stops.
    uint8_t want[64], out[100];
    blake2b_context a, b;
    blake2b_init_keyed(&a, 64, blake2_key.data(), 32, nullptr, nullptr);
    blake2b_update(&a, blake2_msg.data(), 100);
    blake2b_final(want, &a, 64);
    // Cut to its low byte, 288 would become 32 and select a 32-byte digest, whose state differs
    // from the one behind want. Matching want shows that the length was clamped to 64 instead.
    blake2b_init_keyed(&b, 288, blake2_key.data(), 32, nullptr, nullptr);
    blake2b_update(&b, blake2_msg.data(), 100);
    memset(out, 0xEE, sizeof out);
    // The requested 100 bytes exceed the 64-byte chaining value, so the call must stop after 64
    // instead of copying whatever follows the state in the context.
    blake2b_final(out, &b, 100);
    EXPECT_EQ(hex(out, 64), hex(want, 64));
    // The 36 remaining bytes must still hold the 0xEE fill, which prints as 72 letters e.
    EXPECT_EQ(hex(out + 64, 36), std::string(72, 'e'));

    uint8_t want_s[32], out_s[50];
    blake2s_context c, d;
    blake2s_init_keyed(&c, 32, blake2_key.data(), 16, nullptr);
    blake2s_update(&c, blake2_msg.data(), 100);
    blake2s_final(want_s, &c, 32);
    // This goes through the form that also takes a personalisation. With null for both fields it
    // must agree with the init above, which takes just a salt.
    blake2s_init_keyed_personal(&d, 256 + 32, blake2_key.data(), 16, nullptr, nullptr);
    blake2s_update(&d, blake2_msg.data(), 100);
    memset(out_s, 0xEE, sizeof out_s);
    // Asks for 50 bytes where the chaining value has 32; the 18 bytes after those must keep their
    // fill, 36 letters e in hex.
    blake2s_final(out_s, &d, 50);
    EXPECT_EQ(hex(out_s, 32), hex(want_s, 32));
    EXPECT_EQ(hex(out_s + 32, 18), std::string(36, 'e'));
}

#undef B2B_SIZE
#undef B2S_SIZE
