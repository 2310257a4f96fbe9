// The release of an open's plaintext: each form keeps the n bytes when the
// verdict is all ones and zeroes them when it is zero, and touches nothing
// outside them, at the lengths around each form's steps and from unaligned
// starts; the resolver gives the AVX2 form wherever AVX2 is present.
#include "crypto/cipher/aes/internal.h"
#include "tests/support/cpu.h"
#include "tests/support/cpu_kinds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct keep_form {
    const char* name;
    aes_aead_keep_if_fn* fn;
    cpu_feature needs;  // CPU_SSE: none beyond the baseline
};

const keep_form keep_forms[] = {
    {"generic", aes_aead_keep_if_generic, CPU_SSE},
    {"avx2", aes_aead_keep_if_avx2, CPU_AVX2},
};

class KeepIf : public testing::TestWithParam<keep_form> {};

TEST_P(KeepIf, KeepsOrZeroesExactlyTheMessage)
{
    const keep_form& f = GetParam();
    tarn_test::feature_misses misses;
    if (!tarn_test::machine_has(f.needs))
        GTEST_SKIP() << f.name << ": " << misses.reason();
    const size_t sizes[] = {0, 1, 7, 8, 9, 31, 32, 33, 63, 64, 65, 127, 128, 129, 135, 160, 255, 256, 1000, 16405};
    for (size_t n : sizes)
        for (size_t offset : {0, 3})
            for (uint32_t ok : {0u, ~0u}) {
                // Nonzero bytes before, inside and after the message.
                std::vector<uint8_t> buf(offset + n + 16);
                for (size_t i = 0; i < buf.size(); i++)
                    buf[i] = uint8_t(i * 7 + 1) | 1;
                std::vector<uint8_t> want = buf;
                if (ok == 0)
                    std::fill(want.begin() + long(offset), want.begin() + long(offset + n), 0);
                f.fn(buf.data() + offset, n, ok);
                EXPECT_EQ(want, buf) << "n " << n << ", offset " << offset << ", ok " << ok;
            }
}

INSTANTIATE_TEST_SUITE_P(Forms, KeepIf, testing::ValuesIn(keep_forms),
                         [](const testing::TestParamInfo<keep_form>& i) { return std::string(i.param.name); });

TEST(KeepIf, ResolverTakesAvx2WherePresent)
{
    EXPECT_EQ(aes_aead_keep_if_choose(tarn_test::skylake_sp_cpu()), aes_aead_keep_if_avx2);
    EXPECT_EQ(aes_aead_keep_if_choose(tarn_test::zen5_cpu()), aes_aead_keep_if_avx2);
    EXPECT_EQ(aes_aead_keep_if_choose(tarn_test::fake_cpu({CPU_SSE, CPU_SSE2, CPU_SSSE3, CPU_AESNI, CPU_PCLMUL})),
              aes_aead_keep_if_generic);
}

}  // namespace
