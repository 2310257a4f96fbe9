// Sample entries of the generated base-point table against Python: the
// corners of the first and last windows and random entries.
#include "tests/ec/secp256k1/secp256k1_util.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace k1_test;

TEST(Secp256k1Table, SampleEntriesEqualPython)
{
    std::vector<std::pair<uint32_t, uint32_t>> picks = {{0, 0}, {0, 1}, {0, 63}, {1, 0},
                                                        {35, 31}, {36, 0}, {36, 63}};
    std::mt19937_64 rng(21);
    for (int i = 0; i < 24; i++)
        picks.emplace_back((uint32_t)(rng() % 37), (uint32_t)(rng() % 64));
    mp_test::batch b;
    for (const auto& [j, i] : picks) {
        const mp_limb* e = secp256k1_base_table + ((size_t)j * 64 + i) * 16;
        b.add("table", {hex(limbs{j}), hex(limbs{i})}, hex(e) + " " + hex(e + 8),
              "window " + std::to_string(j) + " entry " + std::to_string(i));
    }
    b.check();
}

}  // namespace
