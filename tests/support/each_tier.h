// One test per row of a tier (or variant) table: Suite.Name/<row>, skipped
// through GoogleTest, with the row's name, where this processor cannot run
// it; the rows it can run pass or fail on their own.
//
//     TARN_TEST_EACH_TIER(Aes, Blocks, aes_tiers(), t)
//     {
//         force_aes f(t.tier);
//         ...
//     }
//
// Rows are as tier_row.h says. The table is read when the test program
// starts, so it must be a function's static or a table defined before the
// test.
#pragma once

#include "tests/support/slot_record.h"
#include "tests/support/tier_row.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <type_traits>
#include <utility>

namespace tarn_test {

// Letters, digits and '_' only: gtest filters treat '-', ':' and '.' as syntax.
inline std::string test_name_part(const std::string& s)
{
    std::string out;
    for (char c : s) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        out += plain ? c : '_';
    }
    return out;
}

template <class Row>
class row_test : public testing::Test {
public:
    row_test(const Row* row, void (*body)(const Row&)) : row_(row), body_(body) {}
    void TestBody() override
    {
        const std::string why = row_skip_reason(*row_);
        slot_record_row();
        if (!why.empty())
            GTEST_SKIP() << row_name(*row_) << ": " << why;
        SCOPED_TRACE(row_name(*row_));
        body_(*row_);
    }

private:
    const Row* row_;
    void (*body_)(const Row&);
};

template <class Rows>
using row_of = std::remove_cvref_t<decltype(*std::begin(std::declval<const Rows&>()))>;

template <class Rows>
bool register_each_row(const char* suite, const char* name, const char* file, int line,
                       const Rows& rows, void (*body)(const row_of<Rows>&))
{
    using Row = row_of<Rows>;
    std::set<std::string> taken;
    for (const Row& r : rows) {
        // Built with += rather than a chain of +: GCC 12 at -O1 reports a
        // false -Warray-bounds on such chains.
        const std::string base = test_name_part(row_name(r));
        std::string part = base;
        for (int n = 2; !taken.insert(part).second; n++) {
            part = base;
            part += "_";
            part += std::to_string(n);
        }
        std::string full = name;
        full += "/";
        full += part;
        const Row* row = &r;
        // The factory returns testing::Test*, so these tests share a suite
        // with plain TEST()s of the same name.
        testing::RegisterTest(suite, full.c_str(), nullptr, nullptr,
                              file, line, [row, body]() -> testing::Test* {
                                  return new row_test<Row>(row, body);
                              });
    }
    return true;
}

}  // namespace tarn_test

#define TARN_TEST_EACH_TIER(suite, name, rows, row)                                           \
    static void suite##_##name##_each_tier(                                                   \
        const ::tarn_test::row_of<std::remove_cvref_t<decltype(rows)>>& row);                 \
    [[maybe_unused]] static const bool suite##_##name##_each_tier_registered =                \
        ::tarn_test::register_each_row(#suite, #name, __FILE__, __LINE__, rows,               \
                                       &suite##_##name##_each_tier);                          \
    static void suite##_##name##_each_tier(                                                   \
        const ::tarn_test::row_of<std::remove_cvref_t<decltype(rows)>>& row)
