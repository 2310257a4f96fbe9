// What DSA and DH share: the comparison of their numbers and the export
// body, over hand-made records where every field can be told apart.
#include "crypto/pkey/ffc/internal.h"

#include <gtest/gtest.h>

#include <functional>
#include <string.h>

namespace {

// Two words per number, each side with its own copies, so that equality
// can only come from the values.
struct side {
    mp_limb p[2] = {0x11111111, 0x8000000B};
    mp_limb r2[2] = {};
    mp_limb q[2] = {0x33333333, 0x3};
    mp_limb g[2] = {0x5, 0x0};
    mp_limb y[2] = {0x77777777, 0x7};
    mp_limb x[2] = {0x99999999, 0x1};
    mp_mont_ctx ctx{p, r2, 0, 2, 64};
    ffc_numbers n{&ctx, q, 2, 34, g, y, x, 2, 0};
};

TEST(FfcNumbers, EqualityTakesEveryNumber)
{
    struct row {
        const char* change;
        std::function<void(side&)> apply;
        bool equal;
    } rows[] = {
        {"nothing", [](side&) {}, true},
        {"p", [](side& s) { s.p[0] ^= 4; }, false},
        {"p's word count", [](side& s) { s.ctx.words = 1; }, false},
        {"q", [](side& s) { s.q[1] = 2; }, false},
        {"q absent", [](side& s) { s.n.q = nullptr; }, false},
        {"q's word count", [](side& s) { s.n.q_words = 1; }, false},
        {"q bits on record", [](side& s) { s.n.q_bits = 63; }, false},
        {"g", [](side& s) { s.g[1] = 1; }, false},
        {"y", [](side& s) { s.y[0] ^= 1; }, false},
        {"y absent", [](side& s) { s.n.y = nullptr; }, false},
        {"x", [](side& s) { s.x[1] ^= 0x80000000; }, false},
        {"x absent", [](side& s) { s.n.x = nullptr; }, false},
        {"exported exponent bits", [](side& s) { s.n.exponent_bits = 160; }, true},
    };
    for (const row& r : rows) {
        side a, b;
        r.apply(b);
        EXPECT_EQ(ffc_numbers_equal(a.n, b.n), r.equal) << r.change;
        EXPECT_EQ(ffc_numbers_equal(b.n, a.n), r.equal) << r.change;
    }
    // Public parts alone: no x on either side, nor q and y for parameters.
    side a, b;
    a.n.x = b.n.x = nullptr;
    b.x[0] = 0;
    EXPECT_TRUE(ffc_numbers_equal(a.n, b.n));
    a.n.q = b.n.q = nullptr;
    a.n.y = b.n.y = nullptr;
    b.q[0] = b.y[0] = 0;
    EXPECT_TRUE(ffc_numbers_equal(a.n, b.n));
}

// The export writes p, q, g, y, x in that order, each minimal, as far as the
// record has fields; q is null and empty without one.
TEST(FfcNumbers, ExportOrderAndFields)
{
    side s;
    uint8_t buffer[64];
    dsa_private_components c;
    memset(&c, 0xA5, sizeof c);
    ASSERT_EQ(ffc_export_size(s.n), 8u + 5 + 1 + 5 + 5);
    uint8_t* end = ffc_export(&c, buffer, s.n);
    EXPECT_EQ(end, buffer + ffc_export_size(s.n));
    const uint8_t expected[] = {0x80, 0x00, 0x00, 0x0B, 0x11, 0x11, 0x11, 0x11,  // p
                                0x03, 0x33, 0x33, 0x33, 0x33,                    // q
                                0x05,                                            // g
                                0x07, 0x77, 0x77, 0x77, 0x77,                    // y
                                0x01, 0x99, 0x99, 0x99, 0x99};                   // x
    ASSERT_EQ(memcmp(buffer, expected, sizeof expected), 0);
    EXPECT_EQ(c.p, buffer);
    EXPECT_EQ(c.q, buffer + 8);
    EXPECT_EQ(c.g, buffer + 13);
    EXPECT_EQ(c.y, buffer + 14);
    EXPECT_EQ(c.x, buffer + 19);
    EXPECT_EQ(c.x_length, 5u);

    // A DH public record without q: q null, exponent bits set.
    s.n.q = nullptr;
    s.n.x = nullptr;
    s.n.exponent_bits = 225;
    dh_public_components d;
    memset(&d, 0xA5, sizeof d);
    end = ffc_export(&d, buffer, s.n);
    EXPECT_EQ(end, buffer + 8 + 1 + 5);
    EXPECT_EQ(ffc_export_size(s.n), 8u + 1 + 5);
    EXPECT_EQ(d.q, nullptr);
    EXPECT_EQ(d.q_length, 0u);
    EXPECT_EQ(d.g, buffer + 8);
    EXPECT_EQ(d.y, buffer + 9);
    EXPECT_EQ(d.exponent_bits, 225u);
}

}  // namespace
