// The Wycheproof XDH files (x25519_test.json, x448_test.json) through a
// fixed-size shared-secret function, one back-end row at a time.
#pragma once

#include "tests/support/wycheproof.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace ecx_test {

struct xdh_tally {
    size_t cases = 0;
    size_t zeros = 0;         // cases flagged ZeroSharedSecret
    size_t wrong_length = 0;  // public values the fixed-size function cannot take
};

// Every case of doc (groups on `curve`) with a `size`-byte public value gives
// exactly `shared` through fn(private, public), whatever its verdict: twist
// points, small-order and non-canonical u all have a defined value. The only
// invalid cases are public values of another length, which cannot be passed
// to a function taking `size` bytes.
inline void run_xdh_file(const tarn_test::json& doc, const char* curve, size_t size,
                         const std::function<std::string(const tarn_test::bytes&,
                                                         const tarn_test::bytes&)>& fn,
                         const char* row, xdh_tally* t)
{
    for (const auto& group : doc["testGroups"]) {
        ASSERT_EQ(group["curve"], curve);
        for (const auto& tc : group["tests"]) {
            tarn_test::expect_fields(tc, {"public", "private", "shared"});
            const std::string result = tc["result"];
            const tarn_test::bytes pub = tarn_test::unhex(tc["public"].get<std::string>());
            const tarn_test::bytes priv = tarn_test::unhex(tc["private"].get<std::string>());
            const std::string shared = tc["shared"];
            t->cases++;
            ASSERT_EQ(priv.size(), size) << row << " tcId " << tc["tcId"];
            if (pub.size() != size) {
                EXPECT_EQ(result, "invalid") << row << " tcId " << tc["tcId"];
                t->wrong_length++;
                continue;
            }
            ASSERT_NE(result, "invalid") << row << " tcId " << tc["tcId"];
            EXPECT_EQ(fn(priv, pub), shared) << row << " tcId " << tc["tcId"];
            bool zero_flag = false;
            for (const auto& f : tc["flags"])
                zero_flag |= f == "ZeroSharedSecret";
            EXPECT_EQ(zero_flag, shared == std::string(2 * size, '0')) << tc["tcId"];
            t->zeros += zero_flag;
        }
    }
}

}  // namespace ecx_test
