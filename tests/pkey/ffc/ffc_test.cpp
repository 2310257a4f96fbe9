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
    ASSERT_EQ(ffc_export_size<dsa_private_components>(s.n), 8u + 5 + 1 + 5 + 5);
    uint8_t* end = ffc_export(&c, buffer, s.n);
    EXPECT_EQ(end, buffer + ffc_export_size<dsa_private_components>(s.n));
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
    EXPECT_EQ(ffc_export_size<dh_public_components>(s.n), 8u + 1 + 5);
    EXPECT_EQ(d.q, nullptr);
    EXPECT_EQ(d.q_length, 0u);
    EXPECT_EQ(d.g, buffer + 8);
    EXPECT_EQ(d.y, buffer + 9);
    EXPECT_EQ(d.exponent_bits, 225u);
}

constexpr uint8_t MARK = 0xA5;

// An export into a marked buffer: it ends where the size counted ends and
// leaves every byte past it alone.
void expect_written(const uint8_t* buffer, size_t capacity, const uint8_t* end, uint32_t size)
{
    ASSERT_LE(size, capacity);
    EXPECT_EQ(end, buffer + size);
    for (size_t i = size; i < capacity; i++)
        ASSERT_EQ(buffer[i], MARK) << "byte " << i << " past the size counted";
}

template <typename Components>
void expect_export_of_size(const ffc_numbers& n, uint32_t want)
{
    uint8_t buffer[64];
    memset(buffer, MARK, sizeof buffer);
    Components c;
    memset(&c, MARK, sizeof c);
    const uint32_t size = ffc_export_size<Components>(n);
    EXPECT_EQ(size, want);
    expect_written(buffer, sizeof buffer, ffc_export(&c, buffer, n), size);
}

// The numbers carry y and x even where the record has no field for them:
// the record type alone decides what is counted and what is written.
TEST(FfcNumbers, ExportWritesWhatItsSizeCounts)
{
    for (bool with_q : {true, false}) {
        SCOPED_TRACE(with_q ? "with q" : "without q");
        side s;
        if (!with_q)
            s.n.q = nullptr;
        const uint32_t params = 8 + (with_q ? 5 : 0) + 1, pub = params + 5, priv = pub + 5;
        {
            SCOPED_TRACE("DSA");
            expect_export_of_size<dsa_params_components>(s.n, params);
            expect_export_of_size<dsa_public_components>(s.n, pub);
            expect_export_of_size<dsa_private_components>(s.n, priv);
        }
        {
            SCOPED_TRACE("DH");
            expect_export_of_size<dh_params_components>(s.n, params);
            expect_export_of_size<dh_public_components>(s.n, pub);
            expect_export_of_size<dh_private_components>(s.n, priv);
        }
    }
}

// A family's export of one record into a buffer, its component record
// thrown away.
template <typename Components, typename Record>
std::function<uint8_t*(uint8_t*)> writer(uint8_t* (*export_fn)(Components*, uint8_t*,
                                                              const Record*) noexcept,
                                         const Record* record)
{
    return [=](uint8_t* buffer) {
        Components c;
        return export_fn(&c, buffer, record);
    };
}

// Each family's size and export functions count and write the same record.
TEST(FfcNumbers, FamilyExportsWriteWhatTheirSizesCount)
{
    side s;
    const mp_mont_ctx q{s.q, s.r2, 0, 2, 34};
    const dsa_params dsa_p{s.ctx, q, s.g};
    const dsa_key dsa_k{dsa_p, s.y, s.x, 0};
    const dh_params dh_p{s.ctx, s.g, s.q, 2, 34, 0, 0, 0};
    const dh_key dh_k{dh_p, s.y, s.x, 64, 0};
    const struct {
        const char* what;
        uint32_t size;
        uint32_t want;
        std::function<uint8_t*(uint8_t*)> write;
    } rows[] = {
        {"DSA parameters", dsa_params_export_size(&dsa_p), 14, writer(dsa_params_export, &dsa_p)},
        {"DSA public key", dsa_public_export_size(&dsa_k), 19, writer(dsa_public_export, &dsa_k)},
        {"DSA private key", dsa_private_export_size(&dsa_k), 24,
         writer(dsa_private_export, &dsa_k)},
        {"DH parameters", dh_params_export_size(&dh_p), 14, writer(dh_params_export, &dh_p)},
        {"DH public key", dh_public_export_size(&dh_k), 19, writer(dh_public_export, &dh_k)},
        {"DH private key", dh_private_export_size(&dh_k), 24, writer(dh_private_export, &dh_k)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.size, r.want);
        uint8_t buffer[64];
        memset(buffer, MARK, sizeof buffer);
        expect_written(buffer, sizeof buffer, r.write(buffer), r.size);
    }
}

}  // namespace
