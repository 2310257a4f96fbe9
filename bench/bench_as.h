// TARN_BENCH_AS=skylake-sp (or zen3): the benchmark runs as on that processor
// class. Before main, every dispatch slot is resolved as the library would
// on the class's record (tests/support/cpu_classes.h), kept to the features
// this host can execute; tier lists run only what the class has; OpenSSL is
// started again with OPENSSL_ia32cap hiding what the class lacks (it reads
// the variable when it loads, before main). The first line of output says
// what was hidden. Only benchmark code reads these variables.
#pragma once

#include "crypto/runtime/cpu.h"
#include "tests/support/cpu_classes.h"
#include "tests/support/slots.h"
#include "tests/support/valgrind_cpu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace tarn_bench {

// The classes a benchmark can run as: those of the test command that have an
// OpenSSL mask here.
struct processor_class {
    const char* name;
    // OPENSSL_ia32cap: the first word (leaf 1) kept, the second masked: its
    // low half is CPUID leaf 7 EBX, its high half leaf 7 ECX.
    const char* ia32cap;
    const char* hidden;
};

// Skylake-SP lacks IFMA (EBX 21) and SHA (29); VBMI (ECX 1), VBMI2 (6),
// GFNI (8), VAES (9), VPCLMULQDQ (10), VNNI (11), BITALG (12), VPOPCNTDQ
// (14). Zen 3 has SHA, VAES and VPCLMULQDQ (256-bit) and no AVX-512: F (16),
// DQ (17), IFMA (21), CD (28), BW (30), VL (31) and the ECX ones above but
// VAES and VPCLMULQDQ.
inline const processor_class processor_classes[] = {
    {"skylake-sp", ":~0x00005F4220200000",
     "AVX-512 IFMA, VBMI, VBMI2, VNNI, BITALG, VPOPCNTDQ, GFNI, VAES, VPCLMULQDQ, SHA"},
    {"zen3", ":~0x00005942D0230000",
     "AVX-512 (F, DQ, CD, BW, VL, IFMA, VBMI, VBMI2, VNNI, BITALG, VPOPCNTDQ), GFNI"},
};

struct as_state {
    const processor_class* cls = nullptr;
    cpu_info record{};
    tarn_test::slots_as* slots = nullptr;
};

// The program's own arguments, read back from /proc (a static initializer
// has no argv), to start it again.
inline void restart_self()
{
    std::ifstream f("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<char*> args;
    for (size_t i = 0; i < all.size(); i += std::strlen(all.c_str() + i) + 1)
        args.push_back(all.data() + i);
    args.push_back(nullptr);
    execv("/proc/self/exe", args.data());
    std::perror("TARN_BENCH_AS: restarting with OPENSSL_ia32cap");
    std::exit(2);
}

inline as_state start_as()
{
    as_state s;
    const char* want = std::getenv("TARN_BENCH_AS");
    if (!want || !*want)
        return s;
    for (const processor_class& c : processor_classes)
        if (std::strcmp(c.name, want) == 0)
            s.cls = &c;
    if (!s.cls) {
        std::fprintf(stderr, "TARN_BENCH_AS=%s: not a processor class (skylake-sp, zen3)\n", want);
        std::exit(2);
    }
    const char* cap = std::getenv("OPENSSL_ia32cap");
    if (!cap || std::strcmp(cap, s.cls->ia32cap) != 0) {
        setenv("OPENSSL_ia32cap", s.cls->ia32cap, 1);
        restart_self();
    }
    const cpu_info full = tarn_test::find_cpu_class(s.cls->name)->record();
    s.record = tarn_test::as_host_can(full);
    const std::string lacking = tarn_test::features_host_lacks(full);
    std::printf("as %s: OPENSSL_ia32cap=%s hides from OpenSSL %s; slots resolved for %s family 0x%X "
                "model 0x%X stepping %u%s%s\n",
                s.cls->name, s.cls->ia32cap, s.cls->hidden, s.record.vendor, unsigned(s.record.family),
                unsigned(s.record.model), unsigned(s.record.stepping),
                lacking.empty() ? "" : ", without what this host lacks: ", lacking.c_str());
    std::fflush(stdout);
    return s;
}

// The mode, set up on first use (before main, through as_ready below).
inline as_state& as_mode()
{
    static as_state s = start_as();
    return s;
}

// bench_cpu: the record the benchmark's choices follow: the class's record
// in TARN_BENCH_AS mode, else the process record.
inline const cpu_info& bench_cpu()
{
    return as_mode().cls ? as_mode().record : *cpu_info_get();
}

inline const bool as_ready = [] {
    as_state& s = as_mode();
    if (s.cls) {
        tarn_test::machine_limit(&s.record);
        s.slots = new tarn_test::slots_as(s.record);  // held for the whole run
    }
    return true;
}();

}  // namespace tarn_bench
