// Constant-time checking under valgrind memcheck: bytes marked secret are
// "undefined", so a branch or an index that depends on them is reported.
// Outside valgrind these are no-ops.
#pragma once

#include <valgrind/memcheck.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace tarn_test {

inline void ct_secret(const void* p, size_t n) { VALGRIND_MAKE_MEM_UNDEFINED(p, n); }
inline void ct_public(const void* p, size_t n) { VALGRIND_MAKE_MEM_DEFINED(p, n); }

// ct_expect_same: whether the n bytes at a and b agree, compared as public
// copies (a and b stay as they were marked), so the comparison's branch is
// none memcheck reports. Names `what` on stderr when they differ.
inline bool ct_expect_same(const std::string& what, const void* a, const void* b, size_t n)
{
    const uint8_t* pa = static_cast<const uint8_t*>(a);
    const uint8_t* pb = static_cast<const uint8_t*>(b);
    std::vector<uint8_t> ca(pa, pa + n), cb(pb, pb + n);
    ct_public(ca.data(), n);
    ct_public(cb.data(), n);
    if (ca == cb)
        return true;
    std::fprintf(stderr, "%s: the outputs differ\n", what.c_str());
    return false;
}

// The outputs of one run of a program's operations, each under the name of
// its case, so that a run on the tier under test can be compared with a run
// of the same operations on the portable tier.
class ct_outputs {
public:
    // Keeps a public copy of the n bytes at p; p stays as it was marked.
    void add(const std::string& what, const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        cases_.emplace_back(what, std::vector<uint8_t>(b, b + n));
        ct_public(cases_.back().second.data(), n);
    }
    // Names on stderr, after `tier`, each case whose output is not ref's, and
    // returns how many are not (a run with other cases counts as differing).
    int differences(const ct_outputs& ref, const char* tier) const
    {
        if (cases_.size() != ref.cases_.size()) {
            std::fprintf(stderr, "%s: %zu cases against %zu on the portable tier\n", tier,
                         cases_.size(), ref.cases_.size());
            return 1;
        }
        int bad = 0;
        for (size_t i = 0; i < cases_.size(); i++)
            if (cases_[i].second != ref.cases_[i].second) {
                std::fprintf(stderr, "%s: %s differs from the portable tier's\n", tier,
                             cases_[i].first.c_str());
                bad++;
            }
        return bad;
    }

private:
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases_;
};

}  // namespace tarn_test
