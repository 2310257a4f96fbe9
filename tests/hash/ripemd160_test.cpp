/*
 * Checks RIPEMD-160 against fixed digests, both in one call and fed in pieces, and then calls its
 * block function directly. The digest tests go through the registry id, so they cover buffering
 * and padding as well as compression.
 */
#include "tests/hash/hash_util.h"

#include <cstring>

using namespace hash_test;

namespace {
}

// The published RIPEMD-160 test vectors.
TEST(Ripemd160, PublishedVectors)
{
    const struct {
        const char* msg;
        const char* md;
    } cases[] = {
        {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
        {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
        {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "b0e20b6e3116640286ed3a87a5713079b21f5189"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
    };
    for (const auto& c : cases) {
        size_t len = strlen(c.msg);
        EXPECT_EQ(digest_hex(HASH_RIPEMD160, c.msg, len), c.md) << c.msg;
        // Pieces run from single bytes past two whole 64-byte blocks. The longest message has 80
        // bytes, so from there on it arrives in one update.
        for (size_t piece = 1; piece <= 130; ++piece)
            ASSERT_EQ(streamed_hex(HASH_RIPEMD160, reinterpret_cast<const uint8_t*>(c.msg), len, piece), c.md);
    }
    // 1000000 is 15625 * 64, so the data ends on a block boundary and the padding fills a block of
    // its own.
    std::vector<uint8_t> a(1000000, 'a');
    EXPECT_EQ(digest_hex(HASH_RIPEMD160, a.data(), a.size()), "52783243c1697bdbe16d37f97f68f08325dc1528");
    check_streaming(HASH_RIPEMD160, 600, 260);
}

// Digests from Python's hashlib over pattern(n) (tests/gen/md_padding_digests.py).
TEST(Ripemd160, PaddingBoundaries)
{
    // Padding adds one marker byte and an 8-byte length: 55 + 1 + 8 = 64 still fits one block,
    // while 56 spills into a second.
    struct {
        size_t len;
        const char* md;
    } cases[] = {
        {55, "ced4a416d2eddc4c54a59c57fa299bc86af70de9"}, {56, "581330764dcfaa5bbe4de58601aa56a838cc58d7"},
        {63, "f946627df85129e38a6142b694aed087f2f85d71"}, {64, "6049fc18acb2ba0205d12fbf2ebc57628031d28c"},
        {65, "a03bc7711af42632ce8e675adbdc1d690a850f07"},
    };
    for (const auto& c : cases) {
        bytes m = pattern(c.len);
        EXPECT_EQ(digest_hex(HASH_RIPEMD160, m.data(), m.size()), c.md) << c.len;
    }
}

TEST(Ripemd160, ZeroBlocksLeaveState)
{
    uint32_t s[5] = {1, 2, 3, 4, 5};
    // With a count of 0 the input pointer must not be read, hence the null.
    ripemd160_compress(s, nullptr, 0);
    const uint32_t untouched[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(0, memcmp(s, untouched, sizeof s));
}
