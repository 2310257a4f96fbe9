#include "crypto/runtime/cpu.h"
#include "crypto/runtime/internal.h"
#include "tests/support/cpu.h"
#include "tests/support/cpu_kinds.h"
#include "tests/support/tier_row.h"
#include "tests/support/valgrind_cpu.h"

#include <gtest/gtest.h>
#include <cpuid.h>
#include <cstring>
#include <utility>
#include <vector>

using tarn_test::fake_cpu;
using tarn_test::with_core_marks;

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
    EXPECT_TRUE(cpu_has(*cpu_info_get(), CPU_SSE2));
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
        {"GenuineIntel", 6, 0x55, 8},  {"GenuineIntel", 6, 0x54, 0},
        {"GenuineIntel", 6, 0x56, 0},  {"GenuineIntel", 6, 0x6A, 8},
        {"GenuineIntel", 6, 0x6C, 8},  {"GenuineIntel", 6, 0x7D, 8},
        {"GenuineIntel", 6, 0x7E, 8},  {"GenuineIntel", 6, 0x8C, 8},
        {"GenuineIntel", 6, 0x8D, 8},  {"GenuineIntel", 6, 0x8F, 0},
        {"GenuineIntel", 6, 0xA7, 0},  {"GenuineIntel", 6, 0x9E, 0},
        {"GenuineIntel", 15, 0x0F, 0}, {"GenuineIntel", 15, 0x55, 0},
        {"AuthenticAMD", 0x17, 0x55, 4},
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

TEST(Cpu, TierOrderTable)
{
    // Every Zen 5 core; the server cores (models 0x00-0x1F) also take the
    // wide kernels measured on one of them.
    const uint32_t zen5_all = CPU_ORDER_PORTABLE_BLAKE2B | CPU_ORDER_PORTABLE_BLAKE2S |
                              CPU_ORDER_WHIRLPOOL_EIGHT_TABLES | CPU_ORDER_PORTABLE_TIGER |
                              CPU_ORDER_SHA512_AVX2;
    const uint32_t zen5 = zen5_all | CPU_ORDER_KECCAK_AVX512_LANES | CPU_ORDER_STITCHED_GCM_512 |
                          CPU_ORDER_POLY1305_IFMA_TWO_GROUPS | CPU_ORDER_P256_SELECT_512;
    // Sapphire and Emerald Rapids: the stitched GCM, the two-group IFMA
    // Poly1305 and the 512-bit P-256 scan.
    const uint32_t sapphire = CPU_ORDER_STITCHED_GCM_512 | CPU_ORDER_POLY1305_IFMA_TWO_GROUPS |
                              CPU_ORDER_P256_SELECT_512;
    // The Xeon guest reporting model 0xA7, told from Rocket Lake by AVX512-FP16.
    const uint32_t xeon_a7 = CPU_ORDER_WHIRLPOOL_EIGHT_TABLES | CPU_ORDER_PORTABLE_TIGER | sapphire;
    const uint32_t fp16 = CPU_MARK_AVX512FP16, amx = CPU_MARK_AMX_TILE;
    // Skylake-SP, Cascade and Cooper Lake (6/0x55): the eight-table Whirlpool.
    const uint32_t whirlpool8 = CPU_ORDER_WHIRLPOOL_EIGHT_TABLES;
    struct row {
        const char* vendor;
        uint32_t family, model, leaf7_edx, order;
    } rows[] = {
        {"AuthenticAMD", 0x1A, 0x00, 0, zen5},          {"AuthenticAMD", 0x1A, 0x02, 0, zen5},
        {"AuthenticAMD", 0x1A, 0x1F, 0, zen5},          {"AuthenticAMD", 0x1A, 0x02, fp16 | amx, zen5},
        {"AuthenticAMD", 0x1A, 0x20, 0, zen5_all},      {"AuthenticAMD", 0x1A, 0x44, 0, zen5_all},
        {"AuthenticAMD", 0x1A, 0xFF, 0, zen5_all},
        {"AuthenticAMD", 0x19, 0x61, 0, 0},             {"AuthenticAMD", 0x1B, 0x02, 0, 0},
        {"GenuineIntel", 0x1A, 0x02, 0, 0},             {"GenuineIntel", 6, 0x55, 0, whirlpool8},
        {"GenuineIntel", 6, 0x6A, 0, 0},                {"GenuineIntel", 6, 0x8E, 0, 0},
        {"GenuineIntel", 6, 0x8F, 0, sapphire},         {"GenuineIntel", 6, 0x8F, fp16 | amx, sapphire},
        {"GenuineIntel", 6, 0x90, 0, 0},                {"GenuineIntel", 6, 0xA6, fp16, 0},
        {"GenuineIntel", 6, 0xA7, 0, 0},                {"GenuineIntel", 6, 0xA7, amx, 0},
        {"GenuineIntel", 6, 0xA7, fp16, xeon_a7},       {"GenuineIntel", 6, 0xA7, fp16 | amx, xeon_a7},
        {"GenuineIntel", 6, 0xA7, 0xFFFFFFFF, xeon_a7}, {"GenuineIntel", 6, 0xA8, fp16, 0},
        {"GenuineIntel", 6, 0xAD, fp16 | amx, 0},       {"GenuineIntel", 6, 0xCF, 0, sapphire},
        {"GenuineIntel", 0x13, 0x01, fp16, 0},          {"AuthenticAMD", 6, 0xA7, fp16, 0},
        {"", 0, 0, 0, 0},
    };
    for (const row& r : rows) {
        EXPECT_EQ(cpu_tier_order_class(r.vendor, r.family, r.model, r.leaf7_edx), r.order)
            << r.vendor << " family " << r.family << " model " << r.model << " leaf 7 EDX " << r.leaf7_edx;
        // The same answer through a decoded record, the marks read from its leaf 7.
        if (*r.vendor) {
            EXPECT_EQ(with_core_marks(fake_cpu({}, r.vendor, r.family, r.model), r.leaf7_edx).tier_order,
                      r.order)
                << r.vendor << " family " << r.family << " model " << r.model;
        }
    }
    cpu_info ci{};
    cpu_info_decode(&ci);
    EXPECT_EQ(ci.tier_order, 0u);
}

// The processor kinds measured, and the desktop core whose model number the
// Xeon guest reports.
TEST(Cpu, TierOrderOfEachKind)
{
    const uint32_t sapphire = CPU_ORDER_STITCHED_GCM_512 | CPU_ORDER_POLY1305_IFMA_TWO_GROUPS |
                              CPU_ORDER_P256_SELECT_512;
    const struct {
        const char* what;
        cpu_info ci;
        uint32_t order;
    } kinds[] = {
        {"Rocket Lake", tarn_test::rocket_lake_cpu(), 0},
        {"Zen 5", tarn_test::zen5_cpu(),
         CPU_ORDER_PORTABLE_BLAKE2B | CPU_ORDER_PORTABLE_BLAKE2S | CPU_ORDER_WHIRLPOOL_EIGHT_TABLES |
             CPU_ORDER_PORTABLE_TIGER | CPU_ORDER_SHA512_AVX2 | CPU_ORDER_KECCAK_AVX512_LANES |
             CPU_ORDER_STITCHED_GCM_512 | CPU_ORDER_POLY1305_IFMA_TWO_GROUPS | CPU_ORDER_P256_SELECT_512},
        {"Sapphire Rapids class guest, model 0xA7", tarn_test::sapphire_rapids_cpu(),
         CPU_ORDER_WHIRLPOOL_EIGHT_TABLES | CPU_ORDER_PORTABLE_TIGER | sapphire},
        {"Sapphire Rapids, model 0x8F", tarn_test::sapphire_rapids_cpu(0x8F), sapphire},
    };
    for (const auto& k : kinds)
        EXPECT_EQ(k.ci.tier_order, k.order) << k.what;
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
    for (uint32_t f = CPU_SSE; f <= CPU_OSXSAVE; f++)
        EXPECT_FALSE(cpu_has(ci, cpu_feature(f))) << f;
}

TEST(Cpu, WideTiersNeedOsSupport)
{
    cpu_info ci = fake_cpu({CPU_AVX, CPU_AVX2, CPU_AVX512F, CPU_AVX512BW, CPU_XOP});
    EXPECT_TRUE(cpu_has(ci, CPU_AVX2));
    EXPECT_TRUE(cpu_has(ci, CPU_XOP));
    EXPECT_TRUE(cpu_has(ci, CPU_AVX512BW));
    ci.xcr0 = 0x7;  // the OS saves YMM but not ZMM state
    EXPECT_TRUE(cpu_has(ci, CPU_AVX2));
    EXPECT_FALSE(cpu_has(ci, CPU_AVX512F));
    ci.xcr0 = 0;  // OSXSAVE clear: no AVX family at all
    EXPECT_FALSE(cpu_has(ci, CPU_AVX));
    EXPECT_FALSE(cpu_has(ci, CPU_AVX2));
    EXPECT_FALSE(cpu_has(ci, CPU_AVX512BW));
    EXPECT_FALSE(cpu_has(ci, CPU_XOP));  // XOP's encoding needs the AVX state too
    // VBMI is an AVX-512 extension; GFNI also has a legacy SSE encoding.
    ci = fake_cpu({CPU_AVX512F, CPU_AVX512VBMI, CPU_GFNI});
    EXPECT_TRUE(cpu_has(ci, CPU_AVX512VBMI));
    EXPECT_TRUE(cpu_has(ci, CPU_GFNI));
    ci.xcr0 = 0x7;
    EXPECT_FALSE(cpu_has(ci, CPU_AVX512VBMI));
    EXPECT_TRUE(cpu_has(ci, CPU_GFNI));
}

// The compiler's own CPUID reading (with its OS-support test) as an
// independent view of this machine.
TEST(Cpu, AgreesWithTheCompilersFeatureTest)
{
    const cpu_info& ci = *cpu_info_get();
    __builtin_cpu_init();
    EXPECT_EQ(cpu_has(ci, CPU_AVX512VBMI), __builtin_cpu_supports("avx512vbmi") != 0);
    EXPECT_EQ(cpu_has(ci, CPU_GFNI), __builtin_cpu_supports("gfni") != 0);
}

// Leaves are copied out of the byte array; leaves outside the blocks read 0.
TEST(Cpu, LeafWords)
{
    cpu_info ci = fake_cpu({CPU_SSE, CPU_SSE2});
    uint32_t w[4];
    cpu_leaf(ci, 1, w);
    EXPECT_EQ(w[3], (1u << 25) | (1u << 26));
    cpu_leaf(fake_cpu({CPU_AVX512VBMI, CPU_GFNI}), 7, w);
    EXPECT_EQ(w[2], (1u << 1) | (1u << 8));  // leaf 7 ECX
    cpu_leaf(ci, 0x40000000u, w);
    EXPECT_EQ(w[0] | w[1] | w[2] | w[3], 0u);
    EXPECT_EQ(cpu_leaf_offset(0x40000000u), -1);
    EXPECT_EQ(cpu_leaf_offset(0x80000001u), int32_t(CPU_RAW_EXT + 16));
}

TEST(Cpu, Xcr0MatchesRecord)
{
    EXPECT_EQ(cpu_xcr0(), cpu_info_get()->xcr0);
}

namespace {

// A made-up processor answering CPUID from a table; unknown leaves answer
// zeros. Every query is logged, so the test sees what the fill asked for.
struct fake_leaf {
    uint32_t leaf, subleaf;
    uint32_t r[4];
};
std::vector<fake_leaf> fake_table;
std::vector<std::pair<uint32_t, uint32_t>> fake_log;

void fake_query(uint32_t leaf, uint32_t subleaf, uint32_t out[4]) noexcept
{
    fake_log.emplace_back(leaf, subleaf);
    for (const fake_leaf& f : fake_table)
        if (f.leaf == leaf && f.subleaf == subleaf) {
            memcpy(out, f.r, 16);
            return;
        }
    memset(out, 0, 16);
}

// Every leaf of the table with a distinct marker in EBX (leaf 0 and the
// block bases keep the EAX they are given).
void add_leaf(uint32_t leaf, uint32_t subleaf, uint32_t eax = 0)
{
    fake_table.push_back({leaf, subleaf, {eax, 0x1000 + leaf * 4 + subleaf, 0, 0}});
}

cpu_info fill_fake()
{
    fake_log.clear();
    cpu_info ci{};
    cpu_info_fill_with(&ci, fake_query);
    return ci;
}

uint32_t ebx_at(const cpu_info& ci, uint32_t offset)
{
    uint32_t v;
    memcpy(&v, ci.raw + offset + 4, 4);
    return v;
}

bool queried(uint32_t leaf)
{
    for (auto [l, s] : fake_log)
        if (l == leaf)
            return true;
    return false;
}

void set_vendor(fake_leaf& f, const char* vendor)
{
    memcpy(&f.r[1], vendor, 4);
    memcpy(&f.r[3], vendor + 4, 4);
    memcpy(&f.r[2], vendor + 8, 4);
}

}  // namespace

TEST(CpuFill, StoresEachBlockUpToItsMaximum)
{
    fake_table.clear();
    fake_table.push_back({0, 0, {0x0D, 0, 0, 0}});
    set_vendor(fake_table.back(), "GenuineIntel");
    add_leaf(0, 1);
    // Family 6, model 0x9E (extended model 9), stepping 10.
    add_leaf(1, 0, 0x000906EA);
    for (uint32_t n = 2; n <= 20; n++) {
        add_leaf(n, 0);
        add_leaf(n, 1);
    }
    add_leaf(0x20000000, 0, 0x20000003);  // above the standard maximum: never read
    add_leaf(0x80000000, 0, 0x80000008);
    for (uint32_t n = 0x80000001; n <= 0x80000009; n++)
        if (n < 0x80000002 || n > 0x80000004)
            add_leaf(n, 0);
    const char brand[49] = "Made-up CPU @ 3.00GHz                          ";
    for (int k = 0; k < 3; k++) {
        fake_leaf f{0x80000002u + k, 0, {}};
        memcpy(f.r, brand + 16 * k, 16);
        fake_table.push_back(f);
    }
    add_leaf(0x80860000, 0, 0x80860003);  // above the extended maximum
    add_leaf(0xC0000000, 0, 0xC0000001);

    cpu_info ci = fill_fake();
    EXPECT_EQ(ci.block_std, ci.raw);
    EXPECT_EQ(ci.block_20000000, ci.raw + CPU_RAW_20000000);
    EXPECT_EQ(ci.block_ext, ci.raw + CPU_RAW_EXT);
    EXPECT_EQ(ci.block_transmeta, ci.raw + CPU_RAW_TRANSMETA);
    EXPECT_EQ(ci.block_centaur, ci.raw + CPU_RAW_CENTAUR);
    // Standard leaves 1 to 13 with subleaves 0 and 1; nothing above.
    for (uint32_t n = 2; n <= 20; n++) {
        EXPECT_EQ(ebx_at(ci, CPU_RAW_STD + 16 * n), n <= 13 ? 0x1000 + 4 * n : 0) << n;
        EXPECT_EQ(ebx_at(ci, CPU_RAW_STD_SUB1 + 16 * n), n <= 13 ? 0x1000 + 4 * n + 1 : 0) << n;
    }
    EXPECT_EQ(ebx_at(ci, CPU_RAW_STD_SUB1), 0x1001u);
    EXPECT_FALSE(queried(14));
    EXPECT_FALSE(queried(0x20000000));
    // Extended leaves up to 0x80000008.
    for (uint32_t n : {1u, 5u, 8u, 9u})
        EXPECT_EQ(ebx_at(ci, CPU_RAW_EXT + 16 * n), n <= 8 ? 0x1000 + 4 * (0x80000000u + n) : 0) << n;
    EXPECT_FALSE(queried(0x80000009));
    EXPECT_FALSE(queried(0x80860000));
    EXPECT_FALSE(queried(0xC0000000));
    for (uint32_t off = CPU_RAW_20000000; off < CPU_RAW_EXT; off++)
        ASSERT_EQ(ci.raw[off], 0) << off;
    for (uint32_t off = CPU_RAW_TRANSMETA; off < sizeof ci.raw; off++)
        ASSERT_EQ(ci.raw[off], 0) << off;

    EXPECT_STREQ(ci.vendor, "GenuineIntel");
    EXPECT_EQ(ci.family, 6);
    EXPECT_EQ(ci.model, 0x9E);
    EXPECT_EQ(ci.stepping, 10);
    EXPECT_STREQ(ci.brand, brand);
    EXPECT_EQ(ci.tuning, 0u);
}

TEST(CpuFill, GarbageStandardMaximumKeepsOnlyLeafZero)
{
    // Above 0xFFFF the standard block holds leaf 0 alone. The guard of the
    // 0x20000000 block still follows that maximum, up to the block's own.
    for (uint32_t max : {0x10000u, 0x20000003u}) {
        SCOPED_TRACE(max);
        fake_table.clear();
        fake_table.push_back({0, 0, {max, 0, 0, 0}});
        set_vendor(fake_table.back(), "AuthenticAMD");
        add_leaf(0, 1);
        add_leaf(1, 0, 0x00830F10);
        add_leaf(7, 0);
        add_leaf(0x20000000, 0, 0x20000007);
        for (uint32_t n = 0x20000001; n <= 0x20000007; n++)
            add_leaf(n, 0);
        cpu_info ci = fill_fake();
        for (uint32_t off = 16; off < CPU_RAW_20000000; off++)
            ASSERT_EQ(ci.raw[off], 0) << off;
        EXPECT_STREQ(ci.vendor, "AuthenticAMD");
        EXPECT_EQ(ci.family, 0);  // leaf 1 was not stored
        EXPECT_FALSE(queried(1));
        for (uint32_t n = 1; n <= 7; n++) {
            uint32_t want = max >= 0x20000000u + n ? 0x1000 + 4 * (0x20000000u + n) : 0;
            EXPECT_EQ(ebx_at(ci, CPU_RAW_20000000 + 16 * n), want) << n;
        }
    }
}

TEST(CpuFill, ExtendedBlockStopsAtSixtyFourLeaves)
{
    fake_table.clear();
    fake_table.push_back({0, 0, {1, 0, 0, 0}});
    set_vendor(fake_table.back(), "AuthenticAMD");
    // Family 0x17 (15 + 8), model 0x31 (extended 3, base 1).
    add_leaf(1, 0, 0x00830F10);
    add_leaf(0x80000000, 0, 0x800000FF);
    for (uint32_t n = 0x80000001; n <= 0x80000041; n++)
        add_leaf(n, 0);
    cpu_info ci = fill_fake();
    EXPECT_EQ(ebx_at(ci, CPU_RAW_EXT + 16 * 63), 0x1000 + 4 * 0x8000003Fu);
    EXPECT_FALSE(queried(0x80000040));
    EXPECT_FALSE(queried(2));
    EXPECT_EQ(ci.family, 0x17);
    EXPECT_EQ(ci.model, 0x31);
    EXPECT_EQ(ci.tuning, 4u);
}

TEST(CpuFill, NoLeavesGiveAnEmptyRecord)
{
    // A maximum of 0 in both halves: the pointers are set, nothing else.
    fake_table.clear();
    cpu_info ci = fill_fake();
    EXPECT_EQ(ci.block_std, ci.raw);
    for (uint8_t b : ci.raw)
        ASSERT_EQ(b, 0);
    EXPECT_STREQ(ci.vendor, "");
    EXPECT_EQ(ci.family, 0);
    EXPECT_EQ(ci.tuning, 0u);
    EXPECT_EQ(fake_log.size(), 2u);  // the two maximum-leaf queries
}

// The dispatch slots need five leaves: the features step reads those alone,
// the rest step every other leaf without asking for those again, and the two
// together give the record one fill gives.
TEST(CpuFill, FeaturesFirstThenTheRest)
{
    fake_table.clear();
    fake_table.push_back({0, 0, {0x0D, 0, 0, 0}});
    set_vendor(fake_table.back(), "AuthenticAMD");
    add_leaf(0, 1);
    add_leaf(1, 0, 0x00B40F40);  // family 0x1A
    for (uint32_t n = 2; n <= 13; n++) {
        add_leaf(n, 0);
        add_leaf(n, 1);
    }
    add_leaf(1, 1);
    add_leaf(0x80000000, 0, 0x80000021);
    for (uint32_t n = 0x80000001; n <= 0x80000021; n++)
        add_leaf(n, 0);

    fake_log.clear();
    cpu_info step{};
    cpu_info_fill_features_with(&step, fake_query);
    std::vector<std::pair<uint32_t, uint32_t>> want = {{0, 0}, {0x80000000, 0}, {1, 0}, {7, 0}, {0x80000001, 0}};
    EXPECT_EQ(fake_log, want);
    EXPECT_STREQ(step.vendor, "AuthenticAMD");
    EXPECT_EQ(step.family, 0x1A);
    EXPECT_EQ(ebx_at(step, CPU_RAW_STD + 16 * 7), 0x1000u + 4 * 7);
    EXPECT_EQ(ebx_at(step, CPU_RAW_EXT + 16), 0x1000u + 4 * 0x80000001u);
    EXPECT_EQ(ebx_at(step, CPU_RAW_STD + 16 * 2), 0u);
    EXPECT_STREQ(step.brand, "");

    fake_log.clear();
    cpu_info_fill_rest_with(&step, fake_query);
    for (auto [leaf, subleaf] : fake_log)
        EXPECT_FALSE(subleaf == 0 && (leaf == 0 || leaf == 1 || leaf == 7 || leaf == 0x80000000u ||
                                      leaf == 0x80000001u))
            << std::hex << leaf;

    // Every leaf of the table at its place after the two steps.
    for (const auto& f : fake_table) {
        if (f.leaf == 0 && f.subleaf == 0)
            continue;  // the vendor
        const uint32_t offset = f.leaf >= 0x80000000u ? CPU_RAW_EXT + 16 * (f.leaf - 0x80000000u)
                                : f.subleaf == 1     ? CPU_RAW_STD_SUB1 + 16 * f.leaf
                                                     : CPU_RAW_STD + 16 * f.leaf;
        EXPECT_EQ(ebx_at(step, offset), 0x1000u + 4 * f.leaf + f.subleaf)
            << std::hex << f.leaf << "." << f.subleaf;
    }
    EXPECT_EQ(memcmp(step.brand, step.raw + CPU_RAW_EXT + 32, 48), 0);
}

// The process record: the feature leaves the dispatch reads first, the rest
// on demand, each the processor's own answer.
TEST(Cpu, ProcessRecordCompletesOnDemand)
{
    const cpu_info* ci = cpu_info_get();
    EXPECT_EQ(cpu_info_complete(), ci);
    uint32_t r[4];
    for (uint32_t leaf : {0u, 1u, 7u, 0x80000000u, 0x80000001u, 0x80000002u}) {
        uint32_t max = leaf < 0x80000000u ? 0 : 0x80000000u, top[4];
        __cpuid_count(max, 0, top[0], top[1], top[2], top[3]);
        if (top[0] < leaf)
            continue;
        __cpuid_count(leaf, 0, r[0], r[1], r[2], r[3]);
        uint32_t stored[4];
        cpu_leaf(*ci, leaf, stored);
        if (leaf == 1)
            r[1] &= 0x00FFFFFF, stored[1] &= 0x00FFFFFF;  // the APIC id names the core that ran it
        EXPECT_EQ(memcmp(stored, r, 16), 0) << std::hex << leaf;
    }
}

// A row the processor cannot run names the feature it lacks in its skip
// reason; one it can run has none.
TEST(Cpu, RowSkipReasonNamesTheMissingFeature)
{
    struct row {
        const char* name;
        std::initializer_list<cpu_feature> needs;
    };
    for (uint32_t f = CPU_SSE2; f <= CPU_ADX; f++) {
        const cpu_feature feature = cpu_feature(f);
        const row r{"r", {CPU_SSE2, feature}};
        const std::string why = tarn_test::row_skip_reason(r);
        if (tarn_test::machine_has(feature))
            EXPECT_EQ(why, "") << tarn_test::feature_name(feature);
        else
            EXPECT_EQ(why, std::string("needs ") + tarn_test::feature_name(feature) + ", which this processor lacks");
    }
}
