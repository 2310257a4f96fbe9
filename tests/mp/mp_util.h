// Shared by the multi-precision tests: seeded operands, hex forms and the
// Python oracle (tests/gen/mp_oracle.py, run with /usr/bin/python3).
#pragma once

#include "crypto/mp/mp.h"
#include "tests/support/oracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace mp_test {

using limbs = std::vector<mp_limb>;

// Big-endian hex without leading zeros ("0" for zero), as Python's format(x, "x").
inline std::string hex(const mp_limb* a, uint32_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint32_t i = n; i-- > 0;)
        for (int k = 28; k >= 0; k -= 4)
            s += digits[(a[i] >> k) & 15];
    size_t nz = s.find_first_not_of('0');
    return nz == std::string::npos ? "0" : s.substr(nz);
}
inline std::string hex(const limbs& a) { return hex(a.data(), (uint32_t)a.size()); }

// Seeded operands: mostly uniform words, sometimes runs of all-ones or zero
// words so that long carry chains and short values show up.
class operands {
public:
    explicit operands(uint64_t seed) : rng_(seed) {}
    mp_limb word() { return (mp_limb)rng_(); }
    uint32_t below(uint32_t n) { return (uint32_t)(rng_() % n); }
    limbs random(uint32_t n)
    {
        limbs a(n);
        uint32_t style = below(8);
        for (auto& w : a) {
            w = word();
            if (style == 0)
                w = 0xFFFFFFFFu;
            else if (style == 1 && below(3) == 0)
                w = below(2) ? 0xFFFFFFFFu : 0;
        }
        return a;
    }
    // n words with a non-zero top word.
    limbs full(uint32_t n)
    {
        limbs a = random(n);
        if (n > 0 && a[n - 1] == 0)
            a[n - 1] = word() | 1;
        return a;
    }
    // An odd modulus of n words, top word non-zero, at least 3.
    limbs odd_modulus(uint32_t n)
    {
        limbs m = full(n);
        m[0] |= 1;
        if (n == 1 && m[0] < 3)
            m[0] = 3;
        return m;
    }
    // A value below m (n words).
    limbs below_mod(const limbs& m)
    {
        limbs a = random((uint32_t)m.size());
        limbs r(m.size());
        mp_mod(r.data(), a.data(), (uint32_t)a.size(), m.data(), (uint32_t)m.size());
        return r;
    }

private:
    std::mt19937_64 rng_;
};

// Runs the oracle on the case lines and returns its answer lines.
inline std::vector<std::string> oracle(const std::vector<std::string>& cases)
{
    return tarn_test::run_oracle_lines("/usr/bin/python3 " TARN_MP_ORACLE, cases);
}

// Collects cases with the values computed here, then checks them all
// against the oracle in one run.
class batch {
public:
    void add(const std::string& op, const std::vector<std::string>& args, const std::string& got,
             const std::string& label)
    {
        std::string line = op;
        for (const auto& a : args)
            line += " " + a;
        cases_.push_back(line);
        got_.push_back(got);
        labels_.push_back(label);
    }
    void check()
    {
        ASSERT_EQ(access("/usr/bin/python3", X_OK), 0) << "/usr/bin/python3 is needed for the oracle";
        std::vector<std::string> want = oracle(cases_);
        ASSERT_EQ(want.size(), cases_.size()) << "oracle failed";
        for (size_t i = 0; i < want.size(); i++)
            EXPECT_EQ(got_[i], want[i]) << labels_[i] << ": " << cases_[i].substr(0, 200);
    }
    size_t size() const { return cases_.size(); }

private:
    std::vector<std::string> cases_, got_, labels_;
};

// The word counts at the edges the tests visit.
inline const std::vector<uint32_t>& edge_sizes()
{
    static const std::vector<uint32_t> sizes = {1, 2, 7, 8, 9, 47, 48, 63, 64, 512};
    return sizes;
}

}  // namespace mp_test
