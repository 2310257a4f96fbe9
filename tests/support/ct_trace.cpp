// The single-step tracer behind ct_trace.h. Each variant runs in a fork of
// this process (the same addresses for every secret) with the trap flag set:
// after each instruction the processor raises a debug trap, and the SIGTRAP
// handler, on its own stack, decodes the next instruction and records its
// address and its memory operands' addresses from the registers in the
// signal frame (the vector registers from its XSAVE image). The trace goes
// to memory shared with the parent. In-process trapping costs about half of
// what a ptrace stop does.
#include "tests/support/ct_trace.h"

#include <Zydis/Zydis.h>
#include <cpuid.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

namespace tarn_test {

namespace {

// A trace longer than this (in 64-bit words) is a runaway kernel, not a test
// input; the shared buffer is reserved at this size and filled as needed.
constexpr size_t max_words = size_t(1) << 27;
constexpr size_t max_decoded = size_t(1) << 16;

struct decoded {
    ZydisDecodedInstruction insn;
    ZydisDecodedOperand ops[ZYDIS_MAX_OPERAND_COUNT];
    bool is_div;
};

// Offsets of the XSAVE components in a signal frame (the standard,
// uncompacted form): CPUID leaf 0xD, subleaf i, EBX.
struct xstate_layout {
    size_t ymm_hi = 0, opmask = 0, zmm_hi = 0, hi16_zmm = 0;
    xstate_layout()
    {
        auto at = [](unsigned i) {
            unsigned a, b, c, d;
            __cpuid_count(0xD, i, a, b, c, d);
            return size_t(b);
        };
        ymm_hi = at(2);
        opmask = at(5);
        zmm_hi = at(6);
        hi16_zmm = at(7);
    }
};

// What the step handler works with. Everything is set up before the fork and
// the trap flag; the handler allocates nothing.
struct tracer_state {
    xstate_layout layout;
    ZydisDecoder decoder;
    uint64_t end_rip = 0;
    uint64_t fs_base = 0;
    // The trace, in memory shared with the parent: words[0] is the number
    // of words written after it, words[1] is set on overflow; each step is
    // its address, the count k of recorded values, and the k values.
    uint64_t* words = nullptr;
    size_t used = 2;
    // Decoded instructions by address (open addressing, never removed).
    uint64_t* keys = nullptr;
    decoded* values = nullptr;
    size_t decoded_count = 0;
    alignas(16) uint8_t alt_stack[1 << 16];
};

tracer_state* g_state;

void* map(size_t bytes, int flags)
{
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

tracer_state* state()
{
    if (!g_state) {
        g_state = new tracer_state;
        ZydisDecoderInit(&g_state->decoder, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
        g_state->words = static_cast<uint64_t*>(map(max_words * 8, MAP_SHARED));
        g_state->keys = static_cast<uint64_t*>(map(4 * max_decoded * 8, MAP_PRIVATE));
        g_state->values = static_cast<decoded*>(map(max_decoded * sizeof(decoded), MAP_PRIVATE));
    }
    return g_state;
}

bool decode_at(const ZydisDecoder& decoder, uint64_t rip, decoded& d)
{
    const bool ok = ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder, reinterpret_cast<const void*>(rip),
                                                        ZYDIS_MAX_INSTRUCTION_LENGTH, &d.insn, d.ops));
    if (!ok)
        std::memset(&d.insn, 0, sizeof d.insn);
    d.is_div = d.insn.mnemonic == ZYDIS_MNEMONIC_DIV || d.insn.mnemonic == ZYDIS_MNEMONIC_IDIV;
    return ok;
}

// One step as the handler sees it: the registers before the instruction at
// rip runs, and its XSAVE image.
class step {
public:
    step(tracer_state& s, const ucontext_t& uc)
        : s_(s), g_(uc.uc_mcontext.gregs), x_(reinterpret_cast<const uint8_t*>(uc.uc_mcontext.fpregs))
    {
    }

    // Decoded instructions are cached by address: keys holds pairs
    // (address + 1, index), open addressing over twice the entries.
    const decoded* decode(uint64_t rip)
    {
        const size_t slots = 2 * max_decoded;
        for (size_t h = (rip * 0x9E3779B97F4A7C15ull) >> 47;; h = (h + 1) % slots) {
            if (s_.keys[2 * h] == rip + 1)
                return &s_.values[s_.keys[2 * h + 1]];
            if (s_.keys[2 * h] == 0) {
                if (s_.decoded_count == max_decoded)
                    return nullptr;
                decoded& d = s_.values[s_.decoded_count];
                decode_at(s_.decoder, rip, d);
                s_.keys[2 * h] = rip + 1;
                s_.keys[2 * h + 1] = s_.decoded_count++;
                return &d;
            }
        }
    }

    void record(uint64_t rip, const decoded& d)
    {
        push(rip);
        const size_t count_at = s_.used;
        push(0);
        // A multi-byte NOP names a memory operand but touches no memory; its
        // registers may hold anything.
        const unsigned operands = d.insn.mnemonic == ZYDIS_MNEMONIC_NOP ? 0 : d.insn.operand_count;
        for (unsigned i = 0; i < operands; i++) {
            const ZydisDecodedOperand& op = d.ops[i];
            if (op.type != ZYDIS_OPERAND_TYPE_MEMORY)
                continue;
            if (op.mem.type == ZYDIS_MEMOP_TYPE_MEM) {
                const uint64_t index = op.mem.index == ZYDIS_REGISTER_NONE ? 0 : gpr(op.mem.index);
                push(address(rip, d, op, index));
                if (d.insn.avx.mask.reg > ZYDIS_REGISTER_K0 && d.insn.avx.mask.reg <= ZYDIS_REGISTER_K7)
                    push(opmask(d.insn.avx.mask.reg));
            } else if (op.mem.type == ZYDIS_MEMOP_TYPE_VSIB) {
                record_lanes(rip, d, op);
            }
        }
        if (d.is_div)
            record_division(rip, d);
        if (s_.used <= max_words)
            s_.words[count_at] = s_.used - count_at - 1;
    }

private:
    void push(uint64_t v)
    {
        if (s_.used < max_words)
            s_.words[s_.used] = v;
        else
            s_.words[1] = 1;
        s_.used++;
    }

    uint64_t gpr(ZydisRegister r) const
    {
        switch (ZydisRegisterGetLargestEnclosing(ZYDIS_MACHINE_MODE_LONG_64, r)) {
        case ZYDIS_REGISTER_RAX: return uint64_t(g_[REG_RAX]);
        case ZYDIS_REGISTER_RBX: return uint64_t(g_[REG_RBX]);
        case ZYDIS_REGISTER_RCX: return uint64_t(g_[REG_RCX]);
        case ZYDIS_REGISTER_RDX: return uint64_t(g_[REG_RDX]);
        case ZYDIS_REGISTER_RSI: return uint64_t(g_[REG_RSI]);
        case ZYDIS_REGISTER_RDI: return uint64_t(g_[REG_RDI]);
        case ZYDIS_REGISTER_RBP: return uint64_t(g_[REG_RBP]);
        case ZYDIS_REGISTER_RSP: return uint64_t(g_[REG_RSP]);
        case ZYDIS_REGISTER_R8: return uint64_t(g_[REG_R8]);
        case ZYDIS_REGISTER_R9: return uint64_t(g_[REG_R9]);
        case ZYDIS_REGISTER_R10: return uint64_t(g_[REG_R10]);
        case ZYDIS_REGISTER_R11: return uint64_t(g_[REG_R11]);
        case ZYDIS_REGISTER_R12: return uint64_t(g_[REG_R12]);
        case ZYDIS_REGISTER_R13: return uint64_t(g_[REG_R13]);
        case ZYDIS_REGISTER_R14: return uint64_t(g_[REG_R14]);
        case ZYDIS_REGISTER_R15: return uint64_t(g_[REG_R15]);
        default: return 0;
        }
    }

    // Whether XSAVE component i holds state (XSTATE_BV); one in its initial
    // configuration reads as zero.
    bool in_use(unsigned i) const
    {
        uint64_t bv;
        std::memcpy(&bv, x_ + 512, 8);
        return (bv >> i) & 1;
    }

    void copy(uint8_t* out, unsigned component, size_t offset, size_t n) const
    {
        if (in_use(component))
            std::memcpy(out, x_ + offset, n);
        else
            std::memset(out, 0, n);
    }

    // The 64 bytes of vector register r (XMM, YMM or ZMM n).
    void vector(ZydisRegister r, uint8_t out[64]) const
    {
        const xstate_layout& l = s_.layout;
        const int n = ZydisRegisterGetId(r);
        if (n < 16) {
            copy(out, 1, 160 + 16 * n, 16);
            copy(out + 16, 2, l.ymm_hi + 16 * n, 16);
            copy(out + 32, 6, l.zmm_hi + 32 * n, 32);
        } else {
            copy(out, 7, l.hi16_zmm + 64 * (n - 16), 64);
        }
    }

    uint64_t opmask(ZydisRegister k) const
    {
        uint64_t v;
        copy(reinterpret_cast<uint8_t*>(&v), 5, s_.layout.opmask + 8 * (k - ZYDIS_REGISTER_K0), 8);
        return v;
    }

    uint64_t address(uint64_t rip, const decoded& d, const ZydisDecodedOperand& op, uint64_t index) const
    {
        uint64_t a = uint64_t(op.mem.disp.value) + index * op.mem.scale;
        if (op.mem.base == ZYDIS_REGISTER_RIP)
            a += rip + d.insn.length;
        else if (op.mem.base != ZYDIS_REGISTER_NONE)
            a += gpr(op.mem.base);
        if (op.mem.segment == ZYDIS_REGISTER_FS)
            a += s_.fs_base;
        return d.insn.address_width == 32 ? uint32_t(a) : a;
    }

    // Every lane's address of a gather or scatter. Dword indexes are the
    // forms named ...d... (vpgatherdd, vgatherdps, vpscatterdq, ...); lanes
    // off in an AVX-512 opmask are not accessed. An AVX2 gather's mask is a
    // vector register: its value is recorded instead.
    void record_lanes(uint64_t rip, const decoded& d, const ZydisDecodedOperand& op)
    {
        const bool dword_index = index_letter(ZydisMnemonicGetString(d.insn.mnemonic)) == 'd';
        uint8_t index[64];
        vector(op.mem.index, index);
        const unsigned bytes = ZydisRegisterGetWidth(ZYDIS_MACHINE_MODE_LONG_64, op.mem.index) / 8;
        const unsigned lanes = bytes / (dword_index ? 4 : 8);
        const bool evex = d.insn.avx.mask.reg != ZYDIS_REGISTER_NONE;
        const uint64_t mask = evex ? opmask(d.insn.avx.mask.reg) : ~uint64_t(0);
        push(mask);
        for (unsigned lane = 0; lane < lanes; lane++) {
            if (!((mask >> lane) & 1))
                continue;
            int64_t i;
            if (dword_index) {
                int32_t v;
                std::memcpy(&v, index + 4 * lane, 4);
                i = v;
            } else {
                std::memcpy(&i, index + 8 * lane, 8);
            }
            push(address(rip, d, op, uint64_t(i)));
        }
        if (evex)
            return;
        for (unsigned i = 1; i < d.insn.operand_count; i++) {
            const ZydisDecodedOperand& m = d.ops[i];
            if (m.type != ZYDIS_OPERAND_TYPE_REGISTER || ZydisRegisterGetClass(m.reg.value) == ZYDIS_REGCLASS_GPR64)
                continue;
            uint8_t v[64];
            vector(m.reg.value, v);
            for (int w = 0; w < 4; w++) {
                uint64_t x;
                std::memcpy(&x, v + 8 * w, 8);
                push(x);
            }
        }
    }

    // The letter after "gather" or "scatter" in a mnemonic (no library
    // call: this runs in a signal handler).
    static char index_letter(const char* name)
    {
        auto at = [](const char* p, const char* word) {
            while (*word && *p == *word)
                p++, word++;
            return *word ? nullptr : p;
        };
        for (const char* p = name; *p; p++)
            if (const char* q = at(p, "gather") ? at(p, "gather") : at(p, "scatter"))
                return *q;
        return 0;
    }

    // A division's latency depends on its operands: the dividend (RDX:RAX or
    // its narrower forms) and the divisor are recorded.
    void record_division(uint64_t rip, const decoded& d)
    {
        const ZydisDecodedOperand& divisor = d.ops[0];
        push(uint64_t(g_[REG_RAX]));
        push(divisor.size == 8 ? 0 : uint64_t(g_[REG_RDX]));
        uint64_t v;
        if (divisor.type == ZYDIS_OPERAND_TYPE_REGISTER) {
            v = gpr(divisor.reg.value);
        } else {
            const uint64_t index = divisor.mem.index == ZYDIS_REGISTER_NONE ? 0 : gpr(divisor.mem.index);
            std::memcpy(&v, reinterpret_cast<const void*>(address(rip, d, divisor, index)), 8);
        }
        if (divisor.size < 64)
            v &= (uint64_t(1) << divisor.size) - 1;
        push(v);
    }

    tracer_state& s_;
    const greg_t* g_;
    const uint8_t* x_;
};

// The trap flag's handler: records the instruction about to run, or clears
// the flag at the end of the traced region.
void on_step(int, siginfo_t*, void* context)
{
    auto* uc = static_cast<ucontext_t*>(context);
    tracer_state& s = *g_state;
    const uint64_t rip = uint64_t(uc->uc_mcontext.gregs[REG_RIP]);
    if (rip == s.end_rip) {
        uc->uc_mcontext.gregs[REG_EFL] &= ~greg_t(0x100);
        s.words[0] = s.used - 2;
        return;
    }
    step st(s, *uc);
    const decoded* d = st.decode(rip);
    if (!d) {
        s.words[1] = 2;
        uc->uc_mcontext.gregs[REG_EFL] &= ~greg_t(0x100);
        return;
    }
    st.record(rip, *d);
}

// The traced region starts when trace_begin returns and ends when trace_end
// is entered.
[[gnu::noinline]] void trace_begin()
{
    asm volatile("pushfq\n\torq $0x100, (%%rsp)\n\tpopfq" ::: "memory", "cc");
}
[[gnu::noinline]] void trace_end() { asm volatile("" ::: "memory"); }

struct trace {
    std::vector<uint64_t> data;
    std::vector<uint32_t> starts;
};

// Runs one variant in a child and reads back its trace.
bool trace_variant(const std::function<void(unsigned)>& set_secret, const std::function<void()>& run,
                   unsigned v, trace& t, std::string& error)
{
    tracer_state& s = *state();
    if (!s.words || !s.keys || !s.values) {
        error = "could not reserve the trace buffers";
        return false;
    }
    s.words[0] = 0;
    s.words[1] = 0;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        set_secret(v);
        s.end_rip = reinterpret_cast<uint64_t>(&trace_end);
        s.fs_base = reinterpret_cast<uint64_t>(__builtin_thread_pointer());
        stack_t alt{};
        alt.ss_sp = s.alt_stack;
        alt.ss_size = sizeof s.alt_stack;
        struct sigaction sa {};
        sa.sa_sigaction = on_step;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        if (sigaltstack(&alt, nullptr) != 0 || sigaction(SIGTRAP, &sa, nullptr) != 0)
            _exit(3);
        trace_begin();
        run();
        trace_end();
        _exit(0);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        error = std::string("waitpid: ") + std::strerror(errno);
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "the traced child ended with status " + std::to_string(status);
        return false;
    }
    if (s.words[1] != 0) {
        error = s.words[1] == 1 ? "the trace is longer than " + std::to_string(max_words) + " words"
                                : "more than " + std::to_string(max_decoded) + " different instructions";
        return false;
    }
    const uint64_t* w = s.words + 2;
    const size_t n = s.words[0];
    t.data.reserve(n);
    for (size_t i = 0; i < n;) {
        t.starts.push_back(uint32_t(t.data.size()));
        t.data.push_back(w[i]);
        const size_t k = w[i + 1];
        t.data.insert(t.data.end(), w + i + 2, w + i + 2 + k);
        i += 2 + k;
    }
    return true;
}

std::string describe_rip(uint64_t rip)
{
    char text[256];
    Dl_info info{};
    std::string where;
    if (dladdr(reinterpret_cast<void*>(rip), &info) && info.dli_fname) {
        std::snprintf(text, sizeof text, "%s+%#llx", info.dli_fname,
                      static_cast<unsigned long long>(rip - reinterpret_cast<uintptr_t>(info.dli_fbase)));
        where = text;
        if (info.dli_sname) {
            std::snprintf(text, sizeof text, " (%s+%#llx)", info.dli_sname,
                          static_cast<unsigned long long>(rip - reinterpret_cast<uintptr_t>(info.dli_saddr)));
            where += text;
        }
    }
    ZydisDisassembledInstruction insn;
    if (ZYAN_SUCCESS(ZydisDisassembleIntel(ZYDIS_MACHINE_MODE_LONG_64, rip, reinterpret_cast<const void*>(rip),
                                           ZYDIS_MAX_INSTRUCTION_LENGTH, &insn)))
        where += std::string(": ") + insn.text;
    return where;
}

std::string describe_step(const trace& t, size_t step)
{
    if (step >= t.starts.size())
        return "the end of the trace";
    const size_t from = t.starts[step];
    const size_t to = step + 1 < t.starts.size() ? t.starts[step + 1] : t.data.size();
    std::string s = describe_rip(t.data[from]);
    char text[32];
    for (size_t i = from + 1; i < to; i++) {
        std::snprintf(text, sizeof text, "%s%#llx", i == from + 1 ? " [" : ", ",
                      static_cast<unsigned long long>(t.data[i]));
        s += text;
    }
    if (to > from + 1)
        s += "]";
    return s;
}

// The first step where b leaves a, described for a failure message.
std::string difference(const trace& a, const trace& b, unsigned v)
{
    const size_t n = std::min(a.starts.size(), b.starts.size());
    size_t step = 0;
    for (; step < n; step++) {
        const size_t a0 = a.starts[step], b0 = b.starts[step];
        const size_t a1 = step + 1 < a.starts.size() ? a.starts[step + 1] : a.data.size();
        const size_t b1 = step + 1 < b.starts.size() ? b.starts[step + 1] : b.data.size();
        if (a1 - a0 != b1 - b0 || !std::equal(a.data.begin() + a0, a.data.begin() + a1, b.data.begin() + b0))
            break;
    }
    return "traces differ at step " + std::to_string(step) + " of " + std::to_string(a.starts.size()) +
           " (secret 0) and " + std::to_string(b.starts.size()) + " (secret " + std::to_string(v) +
           "):\n  secret 0: " + describe_step(a, step) + "\n  secret " + std::to_string(v) + ": " +
           describe_step(b, step) + (step > 0 ? "\n  after: " + describe_step(a, step - 1) : "");
}

}  // namespace

trace_report trace_compare(const std::function<void(unsigned)>& set_secret, const std::function<void()>& run,
                           unsigned variants)
{
    trace_report r;
    trace first;
    if (!trace_variant(set_secret, run, 0, first, r.error))
        return r;
    r.steps = first.starts.size();
    std::set<uint64_t> rips;
    for (uint32_t s : first.starts)
        rips.insert(first.data[s]);
    std::set<std::string> isa;
    for (uint64_t rip : rips) {
        decoded d;
        if (decode_at(state()->decoder, rip, d))
            isa.insert(ZydisISASetGetString(d.insn.meta.isa_set));
    }
    r.isa_sets.assign(isa.begin(), isa.end());
    r.same = true;
    for (unsigned v = 1; v < variants; v++) {
        trace other;
        if (!trace_variant(set_secret, run, v, other, r.error)) {
            r.same = false;
            return r;
        }
        if (other.data != first.data || other.starts != first.starts) {
            r.same = false;
            r.difference = difference(first, other, v);
            return r;
        }
    }
    return r;
}

std::vector<std::vector<uint64_t>> trace_steps(const std::function<void()>& run)
{
    trace t;
    std::string error;
    std::vector<std::vector<uint64_t>> steps;
    if (!trace_variant([](unsigned) {}, run, 0, t, error))
        return steps;
    for (size_t i = 0; i < t.starts.size(); i++) {
        const size_t end = i + 1 < t.starts.size() ? t.starts[i + 1] : t.data.size();
        steps.emplace_back(t.data.begin() + t.starts[i], t.data.begin() + end);
    }
    return steps;
}

void expect_same_trace(const std::function<void(unsigned)>& set_secret, const std::function<void()>& run,
                       const char* isa, unsigned variants)
{
    // Once here, untraced: what is set up on first use (a dispatch slot
    // resolved on its first call) is then inherited by every child.
    set_secret(0);
    run();
    const trace_report r = trace_compare(set_secret, run, variants);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_TRUE(r.same) << r.difference;
    EXPECT_GT(r.steps, 0u);
    if (isa) {
        std::string seen;
        bool found = false;
        for (const std::string& s : r.isa_sets) {
            found = found || s.find(isa) != std::string::npos;
            seen += " " + s;
        }
        EXPECT_TRUE(found) << "no instruction of a class named " << isa << " ran; the trace has:" << seen;
    }
}

void trace_fill(void* p, size_t n, unsigned v, uint64_t salt)
{
    // splitmix64 over (variant, salt): unrelated bytes for each variant.
    uint64_t x = 0x9E3779B97F4A7C15ull * (v + 1) ^ (salt * 0xD1B54A32D192ED03ull);
    auto* out = static_cast<uint8_t*>(p);
    for (size_t i = 0; i < n; i += 8) {
        x += 0x9E3779B97F4A7C15ull;
        uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        std::memcpy(out + i, &z, std::min<size_t>(8, n - i));
    }
}

}  // namespace tarn_test
