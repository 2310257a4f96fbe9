/*
 * Checks MD5 against known digests through the HASH_MD5 helpers and the md5_global_* calls, and
 * calls md5_compress directly. The RFC table drives both routes, with messages hashed whole and in
 * pieces. The global calls take no context, so each message must finish its init, update, final
 * sequence before another starts.
 */
#include "tests/hash/hash_util.h"

#include <cstring>

using namespace hash_test;

namespace {

// RFC 1321, appendix A.5.
const struct {
    const char* msg;
    const char* md;
} rfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

std::string global_streamed(const char* msg, size_t piece)
{
    size_t len = strlen(msg);
    md5_global_init();
    // The last piece is cut to what remains: 80 bytes with piece 63 gives 63, then 17. An empty
    // message makes no update call, and piece must be nonzero or the loop never advances.
    for (size_t off = 0; off < len; off += piece)
        md5_global_update(msg + off, uint32_t(len - off < piece ? len - off : piece));
    uint8_t out[16];
    md5_global_final(out);
    return hex(out, 16);
}

}  // namespace

TEST(Md5, Rfc1321Suite)
{
    for (const auto& c : rfc1321) {
        size_t len = strlen(c.msg);
        EXPECT_EQ(digest_hex(HASH_MD5, c.msg, len), c.md) << c.msg;
        // Pieces longer than the message, up to 130, deliver it in one go.
        for (size_t piece = 1; piece <= 130; ++piece)
            ASSERT_EQ(streamed_hex(HASH_MD5, reinterpret_cast<const uint8_t*>(c.msg), len, piece), c.md);
    }
    check_streaming(HASH_MD5, 600, 260);
}

TEST(Md5, GlobalFacility)
{
    for (const auto& c : rfc1321) {
        uint8_t out[16];
        md5_global_digest(out, c.msg, uint32_t(strlen(c.msg)));
        EXPECT_EQ(hex(out, 16), c.md) << c.msg;
        for (size_t piece : {1, 7, 63, 64, 65, 130})
            EXPECT_EQ(global_streamed(c.msg, piece), c.md) << c.msg << " piece " << piece;
    }
}

// Digests from Python's hashlib over pattern(n) (tests/gen/md_padding_digests.py).
TEST(Md5, PaddingBoundaries)
{
    // Padding adds one byte plus an 8-byte length: 55 + 9 fills one 64-byte block, while 56 spills
    // into a second.
    struct {
        size_t len;
        const char* md;
    } cases[] = {
        {55, "52c0e574e1198de5fe3f8f11440dcb1b"}, {56, "46c9907fc908ee68b1e7b8e71286a518"},
        {63, "a62f6d59e837867693f042f5b8f5a236"}, {64, "7160b8fb5e9e4023d549c3971fbaeead"},
        {65, "70bd662e7aefbda85a0f7244167b7897"},
    };
    for (const auto& c : cases) {
        bytes m = pattern(c.len);
        EXPECT_EQ(digest_hex(HASH_MD5, m.data(), m.size()), c.md) << c.len;
    }
}

TEST(Md5, ZeroBlocksLeaveState)
{
    uint32_t s[4] = {1, 2, 3, 4};
    // With zero blocks, the null data pointer must not be read.
    md5_compress(s, nullptr, 0);
    EXPECT_EQ(s[0], 1u);
    EXPECT_EQ(s[3], 4u);
}
