/*
 * Runs one set of checks over seven CRCs of 16, 32 and 64 bits by putting their functions behind a
 * common table of pointers. Each row offers three routes to a result: a context with init, update
 * and final, a one-shot digest, and functions that pass the register by value. The tests compare
 * these routes with known check values, with each other across split input, and with a bitwise
 * model driven by the row's width and polynomial. Values are held as 64-bit integers, while
 * digests are big-endian bytes.
 */
#include "crypto/runtime/crc.h"

#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <vector>

namespace {

// One CRC seen through its eight functions, widened to 64 bits.
struct crc_row {
    const char* name;
    int width;
    // Bit-reversed polynomial without its top term, as the right-shifting loop in ref_crc needs
    // it.
    uint64_t poly;
    uint64_t check;  // of "123456789"
    // These four pointers take the library functions directly, so the context is untyped and its
    // size is left to the caller.
    void (*init)(void*) noexcept;
    void (*update)(void*, const void*, uint32_t) noexcept;
    void (*final)(uint8_t*, void*) noexcept;
    void (*digest)(uint8_t*, const void*, uint32_t) noexcept;
    // The value functions differ in register type from CRC to CRC, so captureless lambdas in
    // CRC_ROW widen their results and narrow the register passed back in.
    uint64_t (*value_init)();
    uint64_t (*value_update)(uint64_t, const void*, uint32_t);
    uint64_t (*value_final)(uint64_t);
    uint64_t (*value)(const void*, uint32_t);
};

#define CRC_ROW(prefix, T, width, poly, check)                                                        \
    crc_row                                                                                           \
    {                                                                                                 \
        #prefix, width, poly, check, prefix##_init, prefix##_update, prefix##_final, prefix##_digest, \
            [] { return uint64_t(prefix##_value_init()); },                                          \
            [](uint64_t c, const void* d, uint32_t n) { return uint64_t(prefix##_value_update(T(c), d, n)); }, \
            [](uint64_t c) { return uint64_t(prefix##_value_final(T(c))); },                         \
            [](const void* d, uint32_t n) { return uint64_t(prefix##_value(d, n)); }                 \
    }

// Check values over "123456789" from the CRC catalogue (reveng.sourceforge.io).
const crc_row crcs[] = {
    CRC_ROW(crc16, uint16_t, 16, 0xA001, 0xB4C8),
    CRC_ROW(crc16ccitt, uint16_t, 16, 0x8408, 0x906E),
    CRC_ROW(crc16dect, uint16_t, 16, 0x91A0, 0xAEFC),
    CRC_ROW(crc32, uint32_t, 32, 0xEDB88320u, 0xCBF43926u),
    CRC_ROW(crc32c, uint32_t, 32, 0x82F63B78u, 0xE3069283u),
    CRC_ROW(crc32k, uint32_t, 32, 0xEB31D82Eu, 0x2D3DD0AEu),
    CRC_ROW(crc64, uint64_t, 64, 0xC96C5795D7870F42ull, 0x995DC9BBDF1939FAull),
};

// Bit at a time, straight from the definition.
uint64_t ref_crc(const crc_row& c, const uint8_t* p, size_t n)
{
    // A 64-bit shift of a 64-bit value is undefined, hence the separate case. Width 16 gives
    // 0x10000 - 1 = 0xFFFF.
    uint64_t ones = c.width == 64 ? ~uint64_t(0) : (uint64_t(1) << c.width) - 1;
    uint64_t reg = ones;
    for (size_t i = 0; i < n; i++) {
        reg ^= p[i];
        for (int b = 0; b < 8; b++)
            reg = (reg & 1) ? (reg >> 1) ^ c.poly : reg >> 1;
    }
    // The same all-ones mask serves as start value and final inversion, so empty input gives 0.
    return reg ^ ones;
}

std::vector<uint8_t> be_bytes(uint64_t v, int width)
{
    std::vector<uint8_t> out(size_t(width / 8));
    // The highest byte goes first: for width 16, 0xB4C8 is shifted by 8 and then by 0, giving B4
    // C8.
    for (size_t i = 0; i < out.size(); i++)
        out[i] = uint8_t(v >> (8 * (out.size() - 1 - i)));
    return out;
}

// Runs init, update over the pieces, final through a context of the CRC's size.
std::vector<uint8_t> incremental(const crc_row& c, const std::vector<std::pair<const uint8_t*, size_t>>& parts)
{
    // Eight bytes hold the widest register, that of crc64; a CRC with a larger context would
    // overrun this buffer.
    alignas(16) uint8_t ctx[8];
    c.init(ctx);
    // With no parts the loop is skipped and final follows init directly, which EmptyInputIsZero
    // relies on.
    for (auto [p, n] : parts)
        c.update(ctx, p, uint32_t(n));
    std::vector<uint8_t> out(size_t(c.width / 8));
    c.final(out.data(), ctx);
    return out;
}

}  // namespace

TEST(Crc, CheckValues)
{
    const char* msg = "123456789";
    for (const crc_row& c : crcs) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value(msg, 9), c.check);
        EXPECT_EQ(c.value_final(c.value_update(c.value_init(), msg, 9)), c.check);
        std::vector<uint8_t> out(size_t(c.width / 8));
        c.digest(out.data(), msg, 9);
        EXPECT_EQ(out, be_bytes(c.check, c.width));
        EXPECT_EQ(incremental(c, {{reinterpret_cast<const uint8_t*>(msg), 9}}), be_bytes(c.check, c.width));
    }
    uint8_t out[4];
    // The bytes are spelled out here so that the digest's order is also checked without be_bytes.
    crc32_digest(out, "123456789", 9);
    EXPECT_EQ(out[0], 0xCB);
    EXPECT_EQ(out[1], 0xF4);
    EXPECT_EQ(out[2], 0x39);
    EXPECT_EQ(out[3], 0x26);
}

TEST(Crc, EmptyInputIsZero)
{
    for (const crc_row& c : crcs) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value("", 0), 0u);
        EXPECT_EQ(c.value_init(), c.width == 64 ? ~uint64_t(0) : (uint64_t(1) << c.width) - 1);
        // The 0xAA fill makes a digest that leaves its output unwritten fail, since zeros are
        // expected.
        std::vector<uint8_t> out(size_t(c.width / 8), 0xAA);
        // A null pointer must be accepted when the length is zero.
        c.digest(out.data(), nullptr, 0);
        EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0));
        EXPECT_EQ(incremental(c, {}), std::vector<uint8_t>(out.size(), 0));
    }
}

TEST(Crc, SplitInputAtOddAddresses)
{
    // "1234" then "56789", each piece copied to every offset within a word.
    for (const crc_row& c : crcs) {
        SCOPED_TRACE(c.name);
        for (size_t s1 = 0; s1 < 8; s1++) {
            for (size_t s2 = 0; s2 < 8; s2++) {
                // The 16-byte alignment makes s1 and s2 the true address offsets. The furthest
                // write ends at 7 + 5 = 12, inside the buffer.
                alignas(16) uint8_t b1[16], b2[16];
                memcpy(b1 + s1, "1234", 4);
                memcpy(b2 + s2, "56789", 5);
                EXPECT_EQ(incremental(c, {{b1 + s1, 4}, {b2 + s2, 5}}), be_bytes(c.check, c.width))
                    << s1 << " " << s2;
                // The inner call's register feeds the outer one, and finalizing comes once, after
                // both pieces.
                uint64_t reg = c.value_update(c.value_update(c.value_init(), b1 + s1, 4), b2 + s2, 5);
                EXPECT_EQ(c.value_final(reg), c.check);
            }
        }
    }
}

TEST(Crc, MatchesBitwiseRuleForEveryLengthAndAlignment)
{
    std::mt19937 rng(3);
    alignas(16) uint8_t data[300];
    for (uint8_t& b : data)
        b = uint8_t(rng());
    for (const crc_row& c : crcs) {
        SCOPED_TRACE(c.name);
        for (size_t off = 0; off < 8; off++) {
            for (size_t n = 0; n + off <= 80; n++)
                ASSERT_EQ(c.value(data + off, uint32_t(n)), ref_crc(c, data + off, n)) << off << " " << n;
        }
        // A longer run that starts unaligned and ends exactly at the last of the 300 bytes.
        EXPECT_EQ(c.value(data + 3, 297), ref_crc(c, data + 3, 297));
        // Every split of one run gives the one-shot value.
        uint64_t whole = c.value(data + 1, 100);
        // Cuts at 0 and 100 are included, so an empty update before or after the data must leave
        // the register unchanged.
        for (size_t cut = 0; cut <= 100; cut++) {
            uint64_t reg = c.value_update(c.value_init(), data + 1, uint32_t(cut));
            reg = c.value_update(reg, data + 1 + cut, uint32_t(100 - cut));
            ASSERT_EQ(c.value_final(reg), whole) << cut;
        }
    }
}

#undef CRC_ROW
