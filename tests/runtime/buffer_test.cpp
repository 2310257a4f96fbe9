#include "crypto/runtime/buffer.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

TEST(Buffer, NewRejectsZeroAndOversizedLengths)
{
    EXPECT_EQ(buf_new(0), nullptr);
    EXPECT_EQ(buf_new(0xFFFFFFF8u), nullptr);
    EXPECT_EQ(buf_new(size_t(1) << 40), nullptr);
    EXPECT_EQ(buf_text_new(0), nullptr);
    EXPECT_EQ(buf_text_new(0xFFFFFFF8u), nullptr);
    EXPECT_EQ(BUF_MAX_LEN, 0xFFFFFFF7u);

    // The largest length is accepted; only the heap can refuse it (the block
    // is reserved, not touched beyond its two ends).
    byte_buffer* max = buf_new(BUF_MAX_LEN);
    if (max != nullptr) {
        EXPECT_EQ(max->length, BUF_MAX_LEN);
        max->data[0] = 1;
        max->data[BUF_MAX_LEN - 1] = 1;
        // Released without the 4 GiB wipe of buf_free.
        EXPECT_EQ(buf_resize(max, 0), nullptr);
    }
}

TEST(Buffer, LayoutPutsDataJustPastTheHeader)
{
    byte_buffer* buf = buf_new(37);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(buf->length, 37u);
    EXPECT_EQ(buf->data, reinterpret_cast<uint8_t*>(buf + 1));
    memset(buf->data, 0x5A, buf->length);
    buf_free(buf);

    byte_buffer* text = buf_text_new(5);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->length, 5u);
    EXPECT_EQ(text->data[5], 0);  // the NUL sits outside the length
    memcpy(text->data, "hello", 5);
    EXPECT_STREQ(reinterpret_cast<char*>(text->data), "hello");
    buf_text_free(text);
}

TEST(Buffer, ResizeKeepsThePrefix)
{
    byte_buffer* buf = buf_new(10);
    ASSERT_NE(buf, nullptr);
    for (int i = 0; i < 10; i++)
        buf->data[i] = uint8_t(i + 1);
    byte_buffer* small = buf_resize(buf, 4);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->length, 4u);
    EXPECT_EQ(small->data, reinterpret_cast<uint8_t*>(small + 1));
    EXPECT_EQ(memcmp(small->data, "\x01\x02\x03\x04", 4), 0);

    byte_buffer* big = buf_resize(small, 5000);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->length, 5000u);
    EXPECT_EQ(big->data, reinterpret_cast<uint8_t*>(big + 1));
    EXPECT_EQ(memcmp(big->data, "\x01\x02\x03\x04", 4), 0);

    // A refused size leaves the buffer as it was.
    EXPECT_EQ(buf_resize(big, 0xFFFFFFF8u), nullptr);
    EXPECT_EQ(big->length, 5000u);
    // Length 0 releases the buffer (ASan reports a leak otherwise).
    EXPECT_EQ(buf_resize(big, 0), nullptr);
    EXPECT_EQ(buf_resize(nullptr, 8), nullptr);
}

TEST(Buffer, TextResizeKeepsTheNul)
{
    byte_buffer* text = buf_text_new(8);
    ASSERT_NE(text, nullptr);
    memcpy(text->data, "abcdefgh", 8);
    text = buf_text_resize(text, 3);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->length, 3u);
    EXPECT_STREQ(reinterpret_cast<char*>(text->data), "abc");
    buf_text_free(text);
}

TEST(Buffer, WipeZeroesExactlyTheRange)
{
    // 37 bytes: 32 + 4 + 1, and nothing around them.
    for (size_t n : {0, 1, 2, 3, 15, 16, 17, 37, 100}) {
        uint8_t block[128];
        memset(block, 0xEE, sizeof block);
        mem_wipe(block + 8, n);
        for (size_t i = 0; i < sizeof block; i++)
            ASSERT_EQ(block[i], (i >= 8 && i < 8 + n) ? 0 : 0xEE) << "n " << n << " i " << i;
    }
}

TEST(ArrayAlloc, OverflowIsEnomem)
{
    errno = 0;
    EXPECT_EQ(mem_alloc_array(0x10000, 0x10000), nullptr);
    EXPECT_EQ(errno, ENOMEM);
    errno = 0;
    EXPECT_EQ(mem_alloc_array(size_t(1), size_t(1) << 32), nullptr);
    EXPECT_EQ(errno, ENOMEM);

    void* p = mem_alloc_array(0x1000, 0x10);
    ASSERT_NE(p, nullptr);
    errno = 0;
    EXPECT_EQ(mem_realloc_array(p, 0x10001, 0x10000), nullptr);
    EXPECT_EQ(errno, ENOMEM);
    p = mem_realloc_array(p, 0x2000, 0x10);
    ASSERT_NE(p, nullptr);
    free(p);

    // n = 0 is malloc(0), whatever the size (glibc returns a unique block).
    void* z = mem_alloc_array(0, 0xFFFFFFFFFFull);
    EXPECT_NE(z, nullptr);
    free(z);
}

TEST(ArrayAlloc, WipeRejectsBadArguments)
{
    errno = 0;
    EXPECT_EQ(mem_realloc_array_wipe(nullptr, 4, 2, 4), nullptr);
    EXPECT_EQ(errno, EINVAL);
    void* p = malloc(64);
    errno = 0;
    EXPECT_EQ(mem_realloc_array_wipe(p, 4, 2, 0), nullptr);
    EXPECT_EQ(errno, EINVAL);
    // Growing past 32 bits: ENOMEM; shrinking from a size past 32 bits: EINVAL.
    errno = 0;
    EXPECT_EQ(mem_realloc_array_wipe(p, 16, 0x10000, 0x10000), nullptr);
    EXPECT_EQ(errno, ENOMEM);
    errno = 0;
    EXPECT_EQ(mem_realloc_array_wipe(p, 0x10000, 1, 0x10000), nullptr);
    EXPECT_EQ(errno, EINVAL);
    // 0 to 0 elements keeps p (realloc(p, 0) would release it).
    errno = 0;
    EXPECT_EQ(mem_realloc_array_wipe(p, 0, 0, 4), nullptr);
    EXPECT_EQ(errno, 0);
    free(p);
}

TEST(ArrayAlloc, WipeGrowsLikeRealloc)
{
    uint8_t* p = static_cast<uint8_t*>(malloc(16));
    memset(p, 7, 16);
    uint8_t* q = static_cast<uint8_t*>(mem_realloc_array_wipe(p, 4, 1000, 4));
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(q[i], 7);
    free(q);
}

TEST(ArrayAlloc, SmallShrinkZeroesTheTailInPlace)
{
    // 1,000 elements of 4 bytes to 10: 3,960 dropped bytes, below 4,096.
    uint8_t* p = static_cast<uint8_t*>(malloc(4000));
    memset(p, 0xC3, 4000);
    errno = 1234;
    EXPECT_EQ(mem_realloc_array_wipe(p, 1000, 10, 4), nullptr);
    EXPECT_EQ(errno, 1234);
    for (int i = 0; i < 40; i++)
        ASSERT_EQ(p[i], 0xC3);
    for (int i = 40; i < 4000; i++)
        ASSERT_EQ(p[i], 0) << i;
    free(p);
}

TEST(ArrayAlloc, LargeShrinkMovesTheKeptPart)
{
    // 2,000 elements of 4 bytes to 10: 7,960 dropped bytes, a new block.
    uint8_t* p = static_cast<uint8_t*>(malloc(8000));
    for (int i = 0; i < 8000; i++)
        p[i] = uint8_t(i * 7 + 1);
    uint8_t* q = static_cast<uint8_t*>(mem_realloc_array_wipe(p, 2000, 10, 4));
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    for (int i = 0; i < 40; i++)
        EXPECT_EQ(q[i], uint8_t(i * 7 + 1));
    free(q);
}
