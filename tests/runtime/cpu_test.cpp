#include "crypto/runtime/cpu.h"
#include "tests/support/cpu.h"

#include <gtest/gtest.h>
#include <cstring>

using tarn_test::fake_cpu;

TEST(Cpu, RawSizeAndBlocks)
{
    EXPECT_EQ(cpu_info_raw_size(), 3456u);
    EXPECT_EQ(sizeof(cpu_info{}.raw), 3456u);
    const uint8_t* raw = cpu_info_raw();
    EXPECT_EQ(cpu_leaves_std(), raw);
    EXPECT_EQ(cpu_leaves_std_subleaf1(), raw + 1024);
    EXPECT_EQ(cpu_leaves_20000000(), raw + 2048);
    EXPECT_EQ(cpu_leaves_ext(), raw + 2176);
    EXPECT_EQ(cpu_leaves_transmeta(), raw + 3200);
    EXPECT_EQ(cpu_leaves_centaur(), raw + 3328);
}

TEST(Cpu, DecodesThisMachine)
{
    EXPECT_EQ(strlen(cpu_vendor()), 12u);
    EXPECT_GE(cpu_family(), 6);
    // x86-64 always has SSE2.
    EXPECT_TRUE(cpu_has(cpu_info_get(), CPU_SSE2));
    uint32_t max_leaf;
    memcpy(&max_leaf, cpu_leaves_std(), 4);
    EXPECT_GE(max_leaf, 1u);
}

TEST(Cpu, TuningClassTable)
{
    struct row {
        const char* vendor;
        uint32_t family, model, tuning;
    } rows[] = {
        {"GenuineIntel", 6, 0x0F, 1},  {"GenuineIntel", 6, 0x16, 1},
        {"GenuineIntel", 6, 0x55, 0},  {"GenuineIntel", 15, 0x0F, 0},
        {"AuthenticAMD", 0x10, 0, 2},  {"AuthenticAMD", 0x16, 0x30, 2},
        {"AuthenticAMD", 0x17, 0x2F, 2}, {"AuthenticAMD", 0x17, 0x31, 4},
        {"AuthenticAMD", 0x18, 0, 4},  {"AuthenticAMD", 0x19, 0x21, 4},
        {"AuthenticAMD", 0x1A, 0x00, 0}, {"AuthenticAMD", 0x1A, 0x1F, 0},
        {"AuthenticAMD", 0x1A, 0x20, 4}, {"AuthenticAMD", 0x1A, 0x44, 0},
        {"AuthenticAMD", 0x1A, 0x4F, 0}, {"AuthenticAMD", 0x1A, 0x50, 4},
        {"AuthenticAMD", 0x1B, 0, 0},  {"HygonGenuine", 0x18, 0, 2},
        {"HygonGenuine", 0x19, 0, 0},  {"CentaurHauls", 6, 0x0F, 0},
        {"", 0, 0, 0},
    };
    for (const row& r : rows) {
        EXPECT_EQ(cpu_tuning_class(r.vendor, r.family, r.model), r.tuning)
            << r.vendor << " family " << r.family << " model " << r.model;
        // The same answer through a decoded record.
        if (*r.vendor) {
            cpu_info ci = fake_cpu({}, r.vendor, r.family, r.model);
            EXPECT_EQ(ci.family, r.family);
            EXPECT_EQ(ci.model, r.model);
            EXPECT_EQ(ci.tuning, r.tuning);
        }
    }
}

TEST(Cpu, EmptyRecordHasNothing)
{
    cpu_info ci{};
    cpu_info_decode(&ci);
    EXPECT_STREQ(ci.vendor, "");
    EXPECT_EQ(ci.family, 0);
    EXPECT_EQ(ci.model, 0);
    EXPECT_EQ(ci.stepping, 0);
    EXPECT_EQ(ci.tuning, 0u);
    for (uint32_t f = CPU_SSE2; f <= CPU_OSXSAVE; f++)
        EXPECT_FALSE(cpu_has(&ci, cpu_feature(f))) << f;
}

TEST(Cpu, WideTiersNeedOsSupport)
{
    cpu_info ci = fake_cpu({CPU_AVX, CPU_AVX2, CPU_AVX512F, CPU_AVX512BW});
    EXPECT_TRUE(cpu_has(&ci, CPU_AVX2));
    EXPECT_TRUE(cpu_has(&ci, CPU_AVX512BW));
    ci.xcr0 = 0x7;  // the OS saves YMM but not ZMM state
    EXPECT_TRUE(cpu_has(&ci, CPU_AVX2));
    EXPECT_FALSE(cpu_has(&ci, CPU_AVX512F));
    ci.xcr0 = 0;  // OSXSAVE clear: no AVX family at all
    EXPECT_FALSE(cpu_has(&ci, CPU_AVX));
    EXPECT_FALSE(cpu_has(&ci, CPU_AVX2));
    EXPECT_FALSE(cpu_has(&ci, CPU_AVX512BW));
}

TEST(Cpu, Xcr0MatchesRecord)
{
    EXPECT_EQ(cpu_xcr0(), cpu_info_get()->xcr0);
}
