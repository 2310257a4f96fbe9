// Wycheproof's ECDH point tests (X9.62 encodings, uncompressed and
// compressed) on each fixed curve that has them, at every member: invalid
// encodings are refused by the point checks, and x of [d]Q is the shared
// secret. Kept apart from the suite so only this file parses JSON.
#include "tests/ec/fixed/curve_rows.h"
#include "tests/support/each_tier.h"
#include "tests/support/wycheproof.h"

#include <gtest/gtest.h>

namespace fixed_suite {
void PrintTo(const curve_member& cm, std::ostream* os);
}  // namespace fixed_suite

namespace {

using namespace fixed_suite;

// n little-endian words of big-endian octets; false when they do not fit.
bool wycheproof_words_of(const tarn_test::bytes& be, size_t from, size_t len, uint32_t n, words* out)
{
    out->assign(n, 0);
    for (size_t i = 0; i < len; i++) {
        const size_t bit = 8 * (len - 1 - i);
        const uint8_t b = be[from + i];
        if (bit / 32 >= n) {
            if (b != 0)
                return false;
            continue;
        }
        (*out)[bit / 32] |= (mp_limb)b << (bit % 32);
    }
    return true;
}

// The affine point of an X9.62 encoding, or false when it is refused.
bool decode_point(const curve& c, const tarn_test::bytes& enc, words* xy)
{
    const size_t len = (c.desc->mont.bits + 7) / 8;
    words x, y;
    if (enc.size() == 1 + 2 * len && enc[0] == 4) {
        if (!wycheproof_words_of(enc, 1, len, c.W, &x) || !wycheproof_words_of(enc, 1 + len, len, c.W, &y))
            return false;
        *xy = x;
        xy->insert(xy->end(), y.begin(), y.end());
        return c.on_curve(xy->data());
    }
    if (enc.size() == 1 + len && (enc[0] == 2 || enc[0] == 3)) {
        if (!wycheproof_words_of(enc, 1, len, c.W, &x))
            return false;
        xy->assign(2 * c.W, 0);
        return c.decompress(xy->data(), x.data(), enc[0] & 1) && c.on_curve(xy->data());
    }
    return false;
}

class FixedCurveWycheproof : public ::testing::TestWithParam<curve_member> {};

TEST_P(FixedCurveWycheproof, EcdhPoints)
{
    if (!tarn_test::row_runnable(GetParam()))
        GTEST_SKIP() << tarn_test::row_name(GetParam()) << ": not supported by this processor";
    const curve& c = *GetParam().c;
    forced force(GetParam());
    const auto doc = tarn_test::read_json(tarn_test::vectors_path("wycheproof") + "/ecdh_" + c.wycheproof +
                                          "_ecpoint_test.json");
    const words n = c.n();
    int valid = 0;
    for (const auto& group : doc["testGroups"]) {
        ASSERT_EQ(group["curve"], c.wycheproof);
        for (const auto& tc : group["tests"]) {
            tarn_test::expect_fields(tc, {"public", "private", "shared"});
            const std::string label = "tcId " + tc["tcId"].dump();
            words q;
            const bool decoded = decode_point(c, tarn_test::unhex(tc["public"].get<std::string>()), &q);
            if (tc["result"] == "invalid") {
                EXPECT_FALSE(decoded) << label;
                continue;
            }
            ASSERT_TRUE(decoded) << label;
            const tarn_test::bytes priv = tarn_test::unhex(tc["private"].get<std::string>());
            const tarn_test::bytes shared = tarn_test::unhex(tc["shared"].get<std::string>());
            words d, want;
            ASSERT_TRUE(wycheproof_words_of(priv, 0, priv.size(), c.W, &d)) << label;
            ASSERT_TRUE(wycheproof_words_of(shared, 0, shared.size(), c.W, &want)) << label;
            // Private keys lie in [1, n - 1], which every entry takes.
            ASSERT_TRUE(std::lexicographical_compare(d.rbegin(), d.rend(), n.rbegin(), n.rend())) << label;
            words jac(3 * c.W), scratch(c.scratch_words()), xy(2 * c.W);
            c.mul_var(jac.data(), d.data(), q.data(), nullptr, scratch.data());
            ASSERT_TRUE(c.to_affine(xy.data(), jac.data(), scratch.data())) << label;
            EXPECT_EQ(words(xy.begin(), xy.begin() + c.W), want) << label;
            valid++;
        }
    }
    EXPECT_GT(valid, 300);
}

INSTANTIATE_TEST_SUITE_P(Members, FixedCurveWycheproof,
                         ::testing::ValuesIn(members_where([](const curve& c) {
                             return c.wycheproof != nullptr;
                         })),
                         member_name{});

}  // namespace
