/*
 * Supplies named processor records for running dispatch code as if on another processor. A class
 * holds a function, not a record, so its record is built only when that function is called, either
 * from a feature list through fake_cpu or from a CPUID dump on disk. The dump path parses the text
 * into a map and lets the library's own fill routine query that map through a file-level pointer.
 * The last function compares a record with what machine_has allows here.
 */
#include "tests/support/cpu_classes.h"

#include "crypto/runtime/internal.h"
#include "tests/support/cpu_kinds.h"
#include "tests/support/valgrind_cpu.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace tarn_test {

namespace {

// The dump cpu_record_from_dump is filling from (the query takes no context).
const std::map<std::pair<uint32_t, uint32_t>, std::array<uint32_t, 4>>* g_dump = nullptr;

// Stands in for the CPUID instruction. A leaf the dump does not list reads as four zeros, and
// g_dump must be set before the call.
void dump_query(uint32_t leaf, uint32_t subleaf, uint32_t out[4]) noexcept
{
    const auto it = g_dump->find({leaf, subleaf});
    for (int i = 0; i < 4; i++)
        out[i] = it == g_dump->end() ? 0 : it->second[i];
}

cpu_info zen4() { return avx512_cpu("AuthenticAMD", 0x19, 0x11); }
// The class table needs a function without parameters, and a default argument does not apply
// through a function pointer, so this wrapper fixes the model at its default, 0xA7.
cpu_info sapphire_rapids() { return sapphire_rapids_cpu(); }

cpu_info haswell()
{
    return fake_cpu({CPU_SSE, CPU_SSE2, CPU_SSSE3, CPU_SSE41, CPU_SSE42, CPU_AVX, CPU_AVX2, CPU_AESNI,
                     CPU_PCLMUL, CPU_RDRAND, CPU_LZCNT, CPU_BMI1, CPU_BMI2},
                    "GenuineIntel", 6, 0x3F);
}

cpu_info skylake_client()
{
    return fake_cpu({CPU_SSE, CPU_SSE2, CPU_SSSE3, CPU_SSE41, CPU_SSE42, CPU_AVX, CPU_AVX2, CPU_AESNI,
                     CPU_PCLMUL, CPU_RDRAND, CPU_LZCNT, CPU_BMI1, CPU_BMI2, CPU_ADX},
                    "GenuineIntel", 6, 0x5E);
}

// Westmere: SSE4.2 with AES-NI and PCLMULQDQ, no AVX.
cpu_info x86_64_v2()
{
    return fake_cpu({CPU_SSE, CPU_SSE2, CPU_SSSE3, CPU_SSE41, CPU_SSE42, CPU_AESNI, CPU_PCLMUL},
                    "GenuineIntel", 6, 0x2C);
}

// The x86-64 baseline: SSE2 and nothing after it, on a model no tuning class
// or tier-order rule names.
cpu_info sse2_only() { return fake_cpu({CPU_SSE, CPU_SSE2}); }

}  // namespace

// An unreadable file or a malformed line ends the process with status 2, so a caller gets no
// partly filled record.
cpu_info cpu_record_from_dump(const std::string& file)
{
    const std::string path = std::string(TARN_CPU_RECORDS_DIR) + "/" + file;
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "cannot read the CPUID dump %s\n", path.c_str());
        std::exit(2);
    }
    std::map<std::pair<uint32_t, uint32_t>, std::array<uint32_t, 4>> dump;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        uint32_t leaf, subleaf;
        std::array<uint32_t, 4> r;
        // All six numbers are required and read as hex with or without 0x; text after them on the
        // line is ignored.
        fields >> std::hex >> leaf >> subleaf >> r[0] >> r[1] >> r[2] >> r[3];
        if (!fields) {
            std::fprintf(stderr, "%s: not a CPUID line: %s\n", path.c_str(), line.c_str());
            std::exit(2);
        }
        dump[{leaf, subleaf}] = r;
    }
    cpu_info ci{};
    // The map is local, so the pointer is valid only during the fill. Being shared, it also rules
    // out two fills at once on different threads.
    g_dump = &dump;
    cpu_info_fill_with(&ci, dump_query);
    g_dump = nullptr;
    const auto xsave = dump.find({0xD, 0});
    // Leaf 0xD subleaf 0 gives the supported state mask with its low half in EAX and its high half
    // in EDX: EAX 0x207 and EDX 0 make 0x207. Without that leaf no state is enabled.
    ci.xcr0 = xsave == dump.end() ? 0 : xsave->second[0] | uint64_t(xsave->second[3]) << 32;
    // The block pointers would point into this copy's raw leaves, not the
    // caller's; resolvers read the leaves, as for a made-up record.
    ci.block_std = ci.block_ext = ci.block_20000000 = ci.block_transmeta = ci.block_centaur = nullptr;
    return ci;
}

const std::vector<cpu_class>& cpu_classes()
{
    static const std::vector<cpu_class> classes = {
        {"zen3", zen3_cpu, "AMD EPYC Zen 3 (family 0x19 model 0x01), from its CPUID dump"},
        {"zen4", zen4, "AMD Zen 4 (family 0x19 model 0x11): AVX-512 with IFMA, VBMI, GFNI, VAES"},
        {"zen5", zen5_cpu, "AMD Zen 5 (family 0x1A model 0x02)"},
        {"skylake-sp", skylake_sp_cpu, "Intel Xeon Skylake-SP (6/0x55): AVX-512 without IFMA, SHA, VAES"},
        {"icelake-sp", ice_lake_sp_cpu, "Intel Xeon Ice Lake-SP (6/0x6A)"},
        {"sapphire-rapids", sapphire_rapids, "Intel Xeon Sapphire Rapids class (AMX, AVX512-FP16)"},
        {"haswell", haswell, "Intel Haswell (6/0x3F): AVX2 and BMI2 without ADX or SHA"},
        {"skylake", skylake_client, "Intel Skylake client (6/0x5E): AVX2, ADX, no SHA or AVX-512"},
        {"x86-64-v2", x86_64_v2, "SSE4.2 with AES-NI and PCLMULQDQ, no AVX (Westmere, 6/0x2C)"},
        {"sse2", sse2_only, "the x86-64 baseline: SSE2 alone"},
    };
    return classes;
}

// The match is exact and case-sensitive. The pointer refers to the static list, so it stays valid
// after the call.
const cpu_class* find_cpu_class(const std::string& name)
{
    for (const cpu_class& c : cpu_classes())
        if (name == c.name)
            return &c;
    return nullptr;
}

std::string features_host_lacks(const cpu_info& ci)
{
    std::string out;
    // Relies on the feature values running without gaps from CPU_SSE to CPU_OSXSAVE. cpu_has comes
    // first so that machine_has, which records what it is asked, is asked only about features ci
    // reports.
    for (uint32_t f = CPU_SSE; f <= CPU_OSXSAVE; f++)
        if (cpu_has(ci, cpu_feature(f)) && !machine_has(cpu_feature(f)))
            out += std::string(out.empty() ? "" : ", ") + feature_name(cpu_feature(f));
    return out;
}

}  // namespace tarn_test
