// On a processor whose clock drops for 512-bit work (a Skylake-SP record:
// Intel 6/0x55), the tool's key-file tokens execute no instruction that
// names a zmm register: every dispatch slot resolved as the library would
// there, each token signed under single-step, every executed instruction
// decoded.
#include "tests/support/cpu_kinds.h"
#include "tests/support/ct_trace.h"
#include "tests/support/elf_functions.h"
#include "tests/support/slots.h"
#include "tests/support/zmm_scan.h"
#include "tests/tool/tool_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct token_row {
    const char* name;
    const char* keygen;  // openssl command writing the key to the file named last, or null
    std::vector<std::string> args;  // "KEY" stands for the key file
};

// The RSA keys are 1024 bits: their 512-bit CRT halves take the same
// exponentiation kernel as a 2048-bit key's (the MULX kernel from 8 words on
// this record) at an eighth of the single-stepped time.
const token_row token_rows[] = {
    {"RS256", "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out",
     {"--key-file", "KEY", "--rsa-mode", "pkcs1", "--hash", "sha256"}},
    {"PS256", "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out",
     {"--key-file", "KEY", "--rsa-mode", "pss", "--hash", "sha256"}},
    {"ES256", "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out", {"--key-file", "KEY"}},
    {"EdDSA_Ed25519", "openssl genpkey -algorithm ed25519 -out", {"--key-file", "KEY"}},
    {"EdDSA_Ed448", "openssl genpkey -algorithm ed448 -out", {"--key-file", "KEY"}},
    {"HS256", nullptr, {"--key-hmac", "a secret of some length", "--hash", "sha256"}},
};

// The zmm instructions of the test program's own code that signing the
// row's token executes with every slot resolved for ci, and their count.
size_t zmm_in_program(const token_row& row, const cpu_info& ci, std::string* listing)
{
    std::string key;
    if (row.keygen) {
        key = tool_test::temp_file("");
        tarn_test::run_oracle(std::string(row.keygen) + " " + key + " 2>/dev/null");
    }
    std::vector<std::string> args = row.args;
    for (std::string& a : args)
        if (a == "KEY")
            a = key;
    tarn_test::slots_as as(ci);
    // Once untraced: first-use set-up (tables built on first use) is then
    // inherited by the traced child, as in a process that signed before.
    tool_test::outcome first = tool_test::run(args);
    EXPECT_EQ(first.code, 0) << first.err;
    const std::vector<std::vector<uint64_t>> steps = tarn_test::trace_steps([&] { tool_test::run(args); });
    EXPECT_FALSE(steps.empty()) << "the tracer failed";
    size_t count = 0;
    for (const tarn_test::zmm_use& u : tarn_test::zmm_uses(steps)) {
        // The C library's string functions choose by this host, not by the
        // record: only the program's own code is judged.
        if (!u.in_program)
            continue;
        if (++count <= 20)
            *listing += "  " + u.where + ": " + u.text + "\n";
    }
    if (!key.empty())
        std::remove(key.c_str());
    return count;
}

class ToolZmm : public testing::TestWithParam<token_row> {};

TEST_P(ToolZmm, KeyFileTokenOnSkylakeSp)
{
    const token_row& row = GetParam();
    if (row.keygen) {
        ASSERT_TRUE(tarn_test::have_command("openssl")) << "openssl (test oracle) is needed";
    }
    const cpu_info skx = tarn_test::as_host_record_can(tarn_test::skylake_sp_cpu());
    ASSERT_EQ(skx.tuning, uint32_t(CPU_TUNING_WIDE_CLOCK_COST));
    std::string listing;
    const size_t n = zmm_in_program(row, skx, &listing);
    EXPECT_EQ(n, 0u) << row.name << " executed " << n << " instructions naming zmm:\n" << listing;
}

// The check can fail: with the Zen 5 record (no clock cost) the path check
// of an Ed25519 key file compares 64 bytes in one zmm register. The record
// is kept to what this host executes: a Skylake-SP host has AVX-512 but not
// Zen 5's VAES, SHA or VBMI, which its other slots would choose.
TEST(ToolZmmControl, Zen5PathCheckNamesZmm)
{
    if (!tarn_test::machine_has(CPU_AVX512F) || !tarn_test::machine_has(CPU_AVX512BW))
        GTEST_SKIP() << "AVX-512F/BW: not supported by this processor";
    ASSERT_TRUE(tarn_test::have_command("openssl")) << "openssl (test oracle) is needed";
    std::string listing;
    EXPECT_GT(zmm_in_program(token_rows[3], tarn_test::as_host_can(tarn_test::zen5_cpu()), &listing), 0u);
    EXPECT_NE(listing.find("ascii_cstr_has_nonascii_avx512"), std::string::npos) << listing;
}

// The record is only as good as its slots: every dispatch slot in this
// program (a data symbol named *_slot; slots.cpp names each, so all are
// linked) is held by slots_as, and it holds nothing else. A slot it missed
// would keep this host's choice, so the tokens above would run this host's
// kernels there.
TEST(SlotsAs, HoldsEveryDispatchSlot)
{
    const tarn_test::elf_functions& elf = tarn_test::self_functions();
    ASSERT_TRUE(elf.ok());
    const tarn_test::slots_as as(tarn_test::as_host_can(tarn_test::skylake_sp_cpu()));
    size_t slots = 0;
    std::string missing;
    for (const tarn_test::elf_object& o : elf.objects()) {
        const std::string& name = o.symbol;
        if (name.size() <= 5 || name.compare(name.size() - 5, 5, "_slot") != 0)
            continue;
        slots++;
        if (!as.holds(reinterpret_cast<const void*>(tarn_test::self_load_bias() + o.address)))
            missing += " " + name;
    }
    EXPECT_EQ(missing, "") << "slots that slots_as leaves alone";
    EXPECT_EQ(slots, as.count());
}

INSTANTIATE_TEST_SUITE_P(Tokens, ToolZmm, testing::ValuesIn(token_rows),
                         [](const testing::TestParamInfo<token_row>& i) { return std::string(i.param.name); });

}  // namespace
