/*
 * Decides whether a test may use a processor feature, from the CPUID the program sees, a host mask
 * in the environment and an optional limit. These meet in machine_has; host_view switches it to
 * the host's answers, and feature_misses collects what it denied. The state sits in globals of
 * which only the record of use is atomic, so views, misses and the limit must not change while
 * another thread asks.
 */
#include "tests/support/valgrind_cpu.h"

#include "tests/support/cpu.h"

#include <atomic>
#include <stdlib.h>

namespace tarn_test {

namespace {

// Indexed by the cpu_feature value, so the order must follow the enum; the assertion below checks
// only the count.
const char* const names[] = {
    "SSE", "SSE2", "SSSE3", "SSE4.1", "SSE4.2", "AVX", "AVX2", "AVX-512F", "AVX-512BW",
    "AVX-512VL", "AVX-512DQ", "AVX-512IFMA", "AVX-512VBMI", "XOP", "AES-NI", "PCLMULQDQ", "VAES",
    "VPCLMULQDQ", "GFNI", "SHA", "RDRAND", "LZCNT", "BMI1", "BMI2", "ADX", "OSXSAVE"};
static_assert(sizeof names / sizeof names[0] == CPU_OSXSAVE + 1, "one name per cpu_feature");

struct host_record {
    bool known = false;
    uint32_t mask = 0;
};

const host_record& host()
{
    static const host_record record = [] {
        host_record r;
        const char* text = getenv(host_features_variable);
        char* end = nullptr;
        if (text && *text) {
            const unsigned long mask = strtoul(text, &end, 16);
            // The whole text must be hexadecimal: "1f" gives 0x1f, while "1g" stops at the g and
            // leaves the host unknown with mask 0, so host_has answers false.
            r.known = *end == 0;
            r.mask = r.known ? uint32_t(mask) : 0;
        }
        return r;
    }();
    return record;
}

bool asking_host = false;
uint32_t beyond = 0;
// While a feature_misses object lives: the features machine_has denied.
int recording_misses = 0;
uint32_t misses = 0;
const cpu_info* limit = nullptr;
// What the feature view was asked since take_feature_view_use.
std::atomic<uint32_t> asked{0};
std::atomic<bool> record_read{false};

}  // namespace

bool valgrind_executes(cpu_feature f) { return f == CPU_ADX; }

bool host_features_known() { return host().known; }

bool host_has(cpu_feature f) { return (host().mask >> f) & 1; }

const char* feature_name(cpu_feature f) { return f <= CPU_OSXSAVE ? names[f] : "?"; }

host_view::host_view()
{
    asking_host = true;
    beyond = 0;
}

host_view::~host_view() { asking_host = false; }

uint32_t host_view::beyond_valgrind() const { return beyond; }

void machine_limit(const cpu_info* ci) { limit = ci; }

const cpu_info& run_record()
{
    record_read.store(true, std::memory_order_relaxed);
    return limit ? *limit : *cpu_info_get();
}

feature_view_use take_feature_view_use()
{
    return {asked.exchange(0, std::memory_order_relaxed), record_read.exchange(false, std::memory_order_relaxed)};
}

bool machine_has(cpu_feature f)
{
    asked.fetch_or(1u << f, std::memory_order_relaxed);
    // The limit is tested first, so it also holds under a host_view, and what it denies never
    // enters beyond.
    if (limit && !cpu_has(*limit, f)) {
        if (recording_misses)
            misses |= 1u << f;
        return false;
    }
    const bool here = cpu_has(*cpu_info_get(), f) || (valgrind_executes(f) && host_has(f));
    const bool answer = asking_host ? host_has(f) : here;
    // With AVX-512F on the host but hidden from CPUID, here is false and the bit is set; a host's
    // ADX makes here true and stays out.
    if (asking_host && host_has(f) && !here)
        beyond |= 1u << f;
    if (recording_misses && !answer)
        misses |= 1u << f;
    return answer;
}

feature_misses::feature_misses()
{
    // Only the outermost object clears the mask; nested ones add to the same mask.
    if (recording_misses++ == 0)
        misses = 0;
}

feature_misses::~feature_misses() { recording_misses--; }

std::string feature_misses::names() const
{
    std::string out;
    for (uint32_t f = 0; f <= CPU_OSXSAVE; f++)
        if ((misses >> f) & 1)
            out += std::string(out.empty() ? "" : ", ") + feature_name(cpu_feature(f));
    return out;
}

std::string feature_misses::reason() const
{
    const std::string n = names();
    return n.empty() ? "not supported by this processor" : "needs " + n + ", which this processor lacks";
}

}  // namespace tarn_test
