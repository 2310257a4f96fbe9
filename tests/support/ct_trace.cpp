// The single-step tracer behind ct_trace.h. Each variant runs in a fork of
// this process (the same addresses for every secret) and is recorded
// instruction by instruction: the SIGTRAP handler, on its own stack, decodes
// each instruction and records its address and its memory operands'
// addresses from the registers in the signal frame (the vector registers
// from its XSAVE image). The trace goes to memory shared with the parent. In-process
// trapping costs about half of what a ptrace stop does.
//
// The stops are breakpoints: the handler works out from the frame which
// instruction runs next (the fall-through, a jump's or call's target, a
// return address) and writes an int3 over its first byte, which the next
// stop puts back; the child's code is made writable for that. A breakpoint
// trap costs about half of a trap-flag step. Where the next instruction
// cannot be told, or would stop differently (a REP string instruction, which
// the trap flag steps once per iteration; a syscall), the trap flag steps
// that one instruction. A stop anywhere else than where the handler said
// fails the trace. One stop also records the straight run that follows the
// instruction it stopped at, up to the first instruction whose record needs
// registers the run has changed or whose successor depends on them (a
// branch): that one gets the next breakpoint (step::run_after).
//
// Besides addresses, a step records what else a secret could steer: whether
// a conditional jump is taken (from the flags: a jump to its own
// fall-through goes to the same address either way), the lanes a VEX masked
// move enables, and the byte a bit test with a register offset reads. The
// instructions each trace executed are kept for the coverage check
// (tests/support/trace_coverage.h).
#include "tests/support/ct_trace.h"

#include "tests/support/elf_functions.h"
#include "tests/support/trace_coverage.h"

#include <Zydis/Zydis.h>
#include <cpuid.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <unordered_set>

extern "C" const char tarn_trace_syscall_gate[];
extern "C" const char tarn_trace_syscall_back[];

namespace tarn_test {

namespace {

// A trace longer than this (in 64-bit words) is a runaway kernel, not a test
// input; the shared buffer is reserved at this size and filled as needed.
constexpr size_t max_words = size_t(1) << 27;
constexpr size_t max_decoded = size_t(1) << 16;

struct decoded {
    ZydisDecodedInstruction insn;
    ZydisDecodedOperand ops[ZYDIS_MAX_OPERAND_COUNT];
    bool ok;
    bool is_div;
};

// The shared trace buffer starts with a header: the number of words written
// after it, a status (one of these), the address of an instruction the
// decoder rejected (or of a breakpoint the run left behind), the address of
// an unexpected stop, the number of stops the trap flag made and the number
// of all stops.
constexpr size_t header_words = 6;
enum trace_status : uint64_t {
    status_ok,
    status_overflow,
    status_too_many_decoded,
    status_undecodable,
    status_lost,
};

// Executable mappings of the child that a breakpoint may be written into.
constexpr size_t max_code_ranges = 64;
struct code_range {
    uint64_t lo, hi;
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
    bool breakpoints = true;  // false: the trap flag steps every instruction
    // The one breakpoint written (0: none) and the byte it covers.
    uint64_t patch_at = 0;
    uint8_t patch_byte = 0;
    bool trap_expected = false;  // the trap flag is set for the next stop
    bool ended = false;          // the end of the traced region was reached
    code_range code[max_code_ranges];
    size_t code_count = 0;
    char maps[1 << 16];
    // The trace, in memory shared with the parent, after its header; each
    // step is its address, the count k of recorded values, and the k values.
    uint64_t* words = nullptr;
    size_t used = header_words;
    // Where a syscall diverted to the gate returns to (0: none pending).
    uint64_t syscall_return = 0;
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
    d.ok = ok;
    d.is_div = d.insn.mnemonic == ZYDIS_MNEMONIC_DIV || d.insn.mnemonic == ZYDIS_MNEMONIC_IDIV;
    return ok;
}

bool patchable(const tracer_state& s, uint64_t at, uint64_t rip, uint64_t length);

// One step as the handler sees it: the registers before the instruction at
// rip runs, and its XSAVE image.
class step {
public:
    step(tracer_state& s, const ucontext_t& uc)
        : s_(s), g_(regs_), x_(reinterpret_cast<const uint8_t*>(uc.uc_mcontext.fpregs))
    {
        std::memcpy(regs_, uc.uc_mcontext.gregs, sizeof regs_);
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
        // XLAT reads [rbx + al], which the decoder gives as [rbx]: the index.
        if (d.insn.mnemonic == ZYDIS_MNEMONIC_XLAT)
            push(gpr(ZYDIS_REGISTER_RAX) & 0xFF);
        // What a syscall hands the kernel: its number and the arguments it
        // takes (a secret length passed to write would not change the
        // instructions).
        if (d.insn.mnemonic == ZYDIS_MNEMONIC_SYSCALL) {
            static const ZydisRegister args[] = {ZYDIS_REGISTER_RDI, ZYDIS_REGISTER_RSI, ZYDIS_REGISTER_RDX,
                                                 ZYDIS_REGISTER_R10, ZYDIS_REGISTER_R8, ZYDIS_REGISTER_R9};
            const uint64_t number = gpr(ZYDIS_REGISTER_RAX);
            push(number);
            for (unsigned i = 0; i < syscall_arguments(number); i++)
                push(gpr(args[i]));
        }
        if (d.is_div)
            record_division(rip, d);
        if (d.insn.meta.category == ZYDIS_CATEGORY_COND_BR)
            push(taken(d));
        if (is_vex_masked_move(d.insn.mnemonic))
            push(vector_mask(d));
        if (is_bit_test(d.insn.mnemonic) && d.ops[0].type == ZYDIS_OPERAND_TYPE_MEMORY &&
            d.ops[1].type == ZYDIS_OPERAND_TYPE_REGISTER)
            push(bit_test_byte(rip, d));
        if (s_.used <= max_words)
            s_.words[count_at] = s_.used - count_at - 1;
    }

    // The address of the instruction that runs after the one at rip, from
    // the registers and memory before it runs; 0 where the trap flag must
    // step it instead: a form whose next address this does not work out, a
    // REP string instruction (stepped once per iteration), a syscall, an
    // interrupt, a 16-bit branch.
    uint64_t successor(uint64_t rip, const decoded& d) const
    {
        const ZydisDecodedInstruction& in = d.insn;
        const uint64_t next = rip + in.length;
        const bool narrow = (in.attributes & ZYDIS_ATTRIB_HAS_OPERANDSIZE) != 0;
        switch (in.meta.category) {
        case ZYDIS_CATEGORY_COND_BR: {
            const uint64_t t = taken(d);
            if (t > 1 || narrow)
                return 0;
            return t ? target(rip, d) : next;
        }
        case ZYDIS_CATEGORY_UNCOND_BR:
        case ZYDIS_CATEGORY_CALL:
            return in.meta.branch_type == ZYDIS_BRANCH_TYPE_NEAR && !narrow ? target(rip, d) : 0;
        case ZYDIS_CATEGORY_RET:
            if (in.mnemonic != ZYDIS_MNEMONIC_RET || narrow)
                return 0;
            uint64_t back;
            std::memcpy(&back, reinterpret_cast<const void*>(g_[REG_RSP]), 8);
            return back;
        default:
            return falls_through(d) ? next : 0;
        }
    }

    // After the instruction at a stop, the instructions that follow run
    // without stopping while nothing they record can differ from what a stop
    // before each would record: each falls through to the next whatever the
    // registers hold, records nothing but memory operand addresses (and
    // opmasks), and reads for them no register the run has written, except
    // RSP, which the run follows where it moves by a constant (push, pop,
    // call, return, add or sub of an immediate). They are recorded here from
    // this stop's registers. Returns where the next stop goes: `next` (the
    // stopped instruction's successor) or the first instruction the run
    // leaves out.
    uint64_t run_after(uint64_t rip, const decoded& stopped, uint64_t next)
    {
        uint64_t written = 0;
        if (!lists_its_writes(stopped) || !note_writes(stopped, written))
            return next;
        uint64_t at = next;
        for (unsigned n = 0; n < max_run && at != s_.end_rip; n++) {
            const decoded* d = decode(at);
            if (!d || !d->ok || !runs_through(*d) || (recorded_from(*d) & written))
                break;
            const uint64_t after = at + d->insn.length;
            // The next stop may go neither into the stopped instruction
            // (a loop back to it) nor outside the writable code.
            if (!patchable(s_, after, rip, stopped.insn.length))
                break;
            record(at, *d);
            at = after;
            if (!note_writes(*d, written))
                break;
        }
        return at;
    }

private:
    static constexpr unsigned max_run = 4096;

    // Whether an instruction goes on to the one after it whatever the
    // registers and memory hold: not a jump, call or return, not a REP
    // string instruction, syscall, interrupt or system instruction, nothing
    // else that writes the instruction pointer.
    static bool falls_through(const decoded& d)
    {
        const ZydisDecodedInstruction& in = d.insn;
        switch (in.meta.category) {
        case ZYDIS_CATEGORY_COND_BR:
        case ZYDIS_CATEGORY_UNCOND_BR:
        case ZYDIS_CATEGORY_CALL:
        case ZYDIS_CATEGORY_RET:
        case ZYDIS_CATEGORY_SYSCALL:
        case ZYDIS_CATEGORY_SYSRET:
        case ZYDIS_CATEGORY_INTERRUPT:
        case ZYDIS_CATEGORY_SYSTEM:
            return false;
        case ZYDIS_CATEGORY_STRINGOP:
        case ZYDIS_CATEGORY_IOSTRINGOP:
            if (in.attributes & (ZYDIS_ATTRIB_HAS_REP | ZYDIS_ATTRIB_HAS_REPE | ZYDIS_ATTRIB_HAS_REPNE))
                return false;
            break;
        default:
            break;
        }
        if (in.mnemonic == ZYDIS_MNEMONIC_UD0 || in.mnemonic == ZYDIS_MNEMONIC_UD1 || in.mnemonic == ZYDIS_MNEMONIC_UD2)
            return false;
        for (unsigned i = 0; i < in.operand_count; i++) {
            const ZydisDecodedOperand& op = d.ops[i];
            if (op.type == ZYDIS_OPERAND_TYPE_REGISTER && (op.actions & ZYDIS_OPERAND_ACTION_MASK_WRITE) &&
                (op.reg.value == ZYDIS_REGISTER_RIP || op.reg.value == ZYDIS_REGISTER_EIP ||
                 op.reg.value == ZYDIS_REGISTER_IP))
                return false;
        }
        return true;
    }

    // Whether an instruction may run inside a run: it falls through, and
    // what it records needs no register values but its memory operands'
    // (no division, gather or scatter, VEX masked move, bit test with a
    // register offset).
    static bool runs_through(const decoded& d)
    {
        return falls_through(d) && !d.is_div && !is_vex_masked_move(d.insn.mnemonic) &&
               !is_bit_test(d.insn.mnemonic) && lists_its_writes(d);
    }

    // False for instructions that write registers their operands do not
    // list (a gather or scatter clears its mask; XRSTOR and kin) or the FS
    // base: a run ends before them and does not go on after them.
    static bool lists_its_writes(const decoded& d)
    {
        switch (d.insn.mnemonic) {
        case ZYDIS_MNEMONIC_XRSTOR:
        case ZYDIS_MNEMONIC_XRSTOR64:
        case ZYDIS_MNEMONIC_XRSTORS:
        case ZYDIS_MNEMONIC_XRSTORS64:
        case ZYDIS_MNEMONIC_FXRSTOR:
        case ZYDIS_MNEMONIC_FXRSTOR64:
        case ZYDIS_MNEMONIC_WRFSBASE:
        case ZYDIS_MNEMONIC_WRGSBASE:
            return false;
        default:
            break;
        }
        for (unsigned i = 0; i < d.insn.operand_count; i++)
            if (d.ops[i].type == ZYDIS_OPERAND_TYPE_MEMORY && d.ops[i].mem.type == ZYDIS_MEMOP_TYPE_VSIB)
                return false;
        return true;
    }

    // Bits of the registers an instruction's record is computed from: the
    // base and index of its memory accesses, the opmask of an EVEX one.
    // General registers by their index in the signal frame, opmasks from
    // bit 32.
    static uint64_t recorded_from(const decoded& d)
    {
        if (d.insn.mnemonic == ZYDIS_MNEMONIC_NOP)
            return 0;
        uint64_t bits = 0;
        for (unsigned i = 0; i < d.insn.operand_count; i++) {
            const ZydisDecodedOperand& op = d.ops[i];
            if (op.type != ZYDIS_OPERAND_TYPE_MEMORY || op.mem.type != ZYDIS_MEMOP_TYPE_MEM)
                continue;  // lea computes an address but records none
            bits |= register_bit(op.mem.base) | register_bit(op.mem.index);
            if (d.insn.avx.mask.reg > ZYDIS_REGISTER_K0 && d.insn.avx.mask.reg <= ZYDIS_REGISTER_K7)
                bits |= register_bit(d.insn.avx.mask.reg);
        }
        return bits;
    }

    static uint64_t register_bit(ZydisRegister r)
    {
        if (r >= ZYDIS_REGISTER_K0 && r <= ZYDIS_REGISTER_K7)
            return uint64_t(1) << (32 + (r - ZYDIS_REGISTER_K0));
        const int i = gpr_index(r);
        return i < 0 ? 0 : uint64_t(1) << i;
    }

    // Adds the registers an instruction writes to `written` and moves this
    // step's RSP as the instruction does; false where the run must end after
    // it (RSP or the FS base changed by an amount not known here).
    bool note_writes(const decoded& d, uint64_t& written)
    {
        bool moves_rsp = false;
        for (unsigned i = 0; i < d.insn.operand_count; i++) {
            const ZydisDecodedOperand& op = d.ops[i];
            if (op.type != ZYDIS_OPERAND_TYPE_REGISTER || !(op.actions & ZYDIS_OPERAND_ACTION_MASK_WRITE))
                continue;
            if (op.reg.value == ZYDIS_REGISTER_FS)
                return false;
            if (gpr_index(op.reg.value) == REG_RSP)
                moves_rsp = true;
            else
                written |= register_bit(op.reg.value);
        }
        if (!moves_rsp)
            return true;
        int64_t delta;
        if (!rsp_change(d, delta))
            return false;
        regs_[REG_RSP] += delta;
        return true;
    }

    // The constant an instruction adds to RSP: push and pop (of anything
    // but RSP itself), call, return, pushf and popf, add or sub of an
    // immediate to RSP, lea of RSP from RSP and a displacement.
    static bool rsp_change(const decoded& d, int64_t& delta)
    {
        const ZydisDecodedInstruction& in = d.insn;
        const ZydisDecodedOperand* op = d.ops;
        auto stack_bytes = [&]() -> int64_t {
            for (unsigned i = 0; i < in.operand_count; i++)
                if (op[i].type == ZYDIS_OPERAND_TYPE_MEMORY && op[i].mem.base == ZYDIS_REGISTER_RSP &&
                    op[i].visibility == ZYDIS_OPERAND_VISIBILITY_HIDDEN)
                    return op[i].size / 8;
            return 0;
        };
        auto is_rsp = [](const ZydisDecodedOperand& o) {
            return o.type == ZYDIS_OPERAND_TYPE_REGISTER && o.reg.value == ZYDIS_REGISTER_RSP;
        };
        switch (in.mnemonic) {
        case ZYDIS_MNEMONIC_PUSH:
        case ZYDIS_MNEMONIC_PUSHFQ:
            delta = -stack_bytes();
            return delta != 0;
        case ZYDIS_MNEMONIC_POP:
        case ZYDIS_MNEMONIC_POPFQ:
            if (in.operand_count_visible > 0 && is_rsp(op[0]))
                return false;
            delta = stack_bytes();
            return delta != 0;
        case ZYDIS_MNEMONIC_CALL:
            delta = -8;
            return in.meta.branch_type == ZYDIS_BRANCH_TYPE_NEAR;
        case ZYDIS_MNEMONIC_RET:
            delta = 8 + (in.operand_count_visible > 0 && op[0].type == ZYDIS_OPERAND_TYPE_IMMEDIATE
                             ? int64_t(op[0].imm.value.u)
                             : 0);
            return in.meta.branch_type == ZYDIS_BRANCH_TYPE_NEAR;
        case ZYDIS_MNEMONIC_ADD:
        case ZYDIS_MNEMONIC_SUB:
            if (in.operand_count_visible != 2 || !is_rsp(op[0]) || op[1].type != ZYDIS_OPERAND_TYPE_IMMEDIATE)
                return false;
            delta = in.mnemonic == ZYDIS_MNEMONIC_ADD ? int64_t(op[1].imm.value.s) : -int64_t(op[1].imm.value.s);
            return true;
        case ZYDIS_MNEMONIC_LEA:
            if (!is_rsp(op[0]) || op[1].mem.base != ZYDIS_REGISTER_RSP || op[1].mem.index != ZYDIS_REGISTER_NONE)
                return false;
            delta = op[1].mem.disp.value;
            return true;
        default:
            return false;
        }
    }

    // A near jump's or call's target: relative, in a register, or in memory.
    uint64_t target(uint64_t rip, const decoded& d) const
    {
        const ZydisDecodedOperand& op = d.ops[0];
        switch (op.type) {
        case ZYDIS_OPERAND_TYPE_IMMEDIATE: {
            ZyanU64 t = 0;
            return op.imm.is_relative && ZYAN_SUCCESS(ZydisCalcAbsoluteAddress(&d.insn, &op, rip, &t)) ? t : 0;
        }
        case ZYDIS_OPERAND_TYPE_REGISTER:
            return op.size == 64 ? gpr(op.reg.value) : 0;
        case ZYDIS_OPERAND_TYPE_MEMORY: {
            if (op.size != 64 || op.mem.type != ZYDIS_MEMOP_TYPE_MEM)
                return 0;
            const uint64_t index = op.mem.index == ZYDIS_REGISTER_NONE ? 0 : gpr(op.mem.index);
            uint64_t t;
            std::memcpy(&t, reinterpret_cast<const void*>(address(rip, d, op, index)), 8);
            return t;
        }
        default:
            return 0;
        }
    }

    void push(uint64_t v)
    {
        if (s_.used < max_words)
            s_.words[s_.used] = v;
        else
            s_.words[1] = status_overflow;
        s_.used++;
    }

    // Whether the conditional jump (or loop) about to run is taken, from
    // the flags and RCX in the frame.
    uint64_t taken(const decoded& d) const
    {
        const uint64_t f = uint64_t(g_[REG_EFL]);
        const bool cf = f & 1, pf = (f >> 2) & 1, zf = (f >> 6) & 1, sf = (f >> 7) & 1, of = (f >> 11) & 1;
        const uint64_t rcx = uint64_t(g_[REG_RCX]);
        const uint64_t count = d.insn.address_width == 32 ? uint32_t(rcx) : d.insn.address_width == 16 ? uint16_t(rcx) : rcx;
        switch (d.insn.mnemonic) {
        case ZYDIS_MNEMONIC_JO: return of;
        case ZYDIS_MNEMONIC_JNO: return !of;
        case ZYDIS_MNEMONIC_JB: return cf;
        case ZYDIS_MNEMONIC_JNB: return !cf;
        case ZYDIS_MNEMONIC_JZ: return zf;
        case ZYDIS_MNEMONIC_JNZ: return !zf;
        case ZYDIS_MNEMONIC_JBE: return cf || zf;
        case ZYDIS_MNEMONIC_JNBE: return !cf && !zf;
        case ZYDIS_MNEMONIC_JS: return sf;
        case ZYDIS_MNEMONIC_JNS: return !sf;
        case ZYDIS_MNEMONIC_JP: return pf;
        case ZYDIS_MNEMONIC_JNP: return !pf;
        case ZYDIS_MNEMONIC_JL: return sf != of;
        case ZYDIS_MNEMONIC_JNL: return sf == of;
        case ZYDIS_MNEMONIC_JLE: return zf || sf != of;
        case ZYDIS_MNEMONIC_JNLE: return !zf && sf == of;
        case ZYDIS_MNEMONIC_JCXZ: return uint16_t(rcx) == 0;
        case ZYDIS_MNEMONIC_JECXZ: return uint32_t(rcx) == 0;
        case ZYDIS_MNEMONIC_JRCXZ: return rcx == 0;
        case ZYDIS_MNEMONIC_LOOP: return count != 1;
        case ZYDIS_MNEMONIC_LOOPE: return count != 1 && zf;
        case ZYDIS_MNEMONIC_LOOPNE: return count != 1 && !zf;
        default: return 2;  // a form not listed: recorded as such
        }
    }

    static bool is_vex_masked_move(ZydisMnemonic m)
    {
        return m == ZYDIS_MNEMONIC_VPMASKMOVD || m == ZYDIS_MNEMONIC_VPMASKMOVQ || m == ZYDIS_MNEMONIC_VMASKMOVPS ||
               m == ZYDIS_MNEMONIC_VMASKMOVPD || m == ZYDIS_MNEMONIC_MASKMOVDQU || m == ZYDIS_MNEMONIC_VMASKMOVDQU;
    }

    // The lanes a VEX masked move (or MASKMOVDQU) enables: the sign bit of
    // each lane of its mask register, the second operand in every form.
    uint64_t vector_mask(const decoded& d) const
    {
        const ZydisDecodedOperand& m = d.ops[1];
        if (m.type != ZYDIS_OPERAND_TYPE_REGISTER)
            return 0;
        const ZydisMnemonic n = d.insn.mnemonic;
        const unsigned lane = n == ZYDIS_MNEMONIC_VPMASKMOVQ || n == ZYDIS_MNEMONIC_VMASKMOVPD ? 8
                              : n == ZYDIS_MNEMONIC_MASKMOVDQU || n == ZYDIS_MNEMONIC_VMASKMOVDQU ? 1
                                                                                                  : 4;
        uint8_t v[64];
        vector(m.reg.value, v);
        const unsigned bytes = ZydisRegisterGetWidth(ZYDIS_MACHINE_MODE_LONG_64, m.reg.value) / 8;
        uint64_t mask = 0;
        for (unsigned i = 0; i < bytes / lane; i++)
            mask |= uint64_t(v[i * lane + lane - 1] >> 7) << i;
        return mask;
    }

    static bool is_bit_test(ZydisMnemonic m)
    {
        return m == ZYDIS_MNEMONIC_BT || m == ZYDIS_MNEMONIC_BTS || m == ZYDIS_MNEMONIC_BTR || m == ZYDIS_MNEMONIC_BTC;
    }

    // A bit test of memory with a register offset reads beyond its operand:
    // the byte holding bit (signed offset) of the operand's address.
    uint64_t bit_test_byte(uint64_t rip, const decoded& d) const
    {
        const ZydisDecodedOperand& op = d.ops[0];
        const uint64_t index = op.mem.index == ZYDIS_REGISTER_NONE ? 0 : gpr(op.mem.index);
        const uint64_t r = gpr(d.ops[1].reg.value);
        const int64_t offset = d.ops[1].size == 16 ? int16_t(r) : d.ops[1].size == 32 ? int32_t(r) : int64_t(r);
        return address(rip, d, op, index) + uint64_t(offset >> 3);
    }

    // The arguments a Linux x86-64 syscall takes (the registers above them
    // hold whatever the caller left); six for one not named here.
    static unsigned syscall_arguments(uint64_t number)
    {
        switch (number) {
        case 39:   // getpid
        case 110:  // getppid
        case 186:  // gettid
            return 0;
        case 3:    // close
        case 60:   // exit
        case 231:  // exit_group
            return 1;
        case 4:    // stat
        case 5:    // fstat
        case 11:   // munmap
        case 228:  // clock_gettime
            return 2;
        case 0:    // read
        case 1:    // write
        case 8:    // lseek
        case 10:   // mprotect
        case 28:   // madvise
        case 318:  // getrandom
            return 3;
        case 14:   // rt_sigprocmask
        case 257:  // openat
            return 4;
        default:
            return 6;
        }
    }

    uint64_t gpr(ZydisRegister r) const
    {
        const int i = gpr_index(r);
        return i < 0 ? 0 : uint64_t(g_[i]);
    }

    // A general register's index in the signal frame (any width); -1 for
    // any other register.
    static int gpr_index(ZydisRegister r)
    {
        switch (ZydisRegisterGetLargestEnclosing(ZYDIS_MACHINE_MODE_LONG_64, r)) {
        case ZYDIS_REGISTER_RAX: return REG_RAX;
        case ZYDIS_REGISTER_RBX: return REG_RBX;
        case ZYDIS_REGISTER_RCX: return REG_RCX;
        case ZYDIS_REGISTER_RDX: return REG_RDX;
        case ZYDIS_REGISTER_RSI: return REG_RSI;
        case ZYDIS_REGISTER_RDI: return REG_RDI;
        case ZYDIS_REGISTER_RBP: return REG_RBP;
        case ZYDIS_REGISTER_RSP: return REG_RSP;
        case ZYDIS_REGISTER_R8: return REG_R8;
        case ZYDIS_REGISTER_R9: return REG_R9;
        case ZYDIS_REGISTER_R10: return REG_R10;
        case ZYDIS_REGISTER_R11: return REG_R11;
        case ZYDIS_REGISTER_R12: return REG_R12;
        case ZYDIS_REGISTER_R13: return REG_R13;
        case ZYDIS_REGISTER_R14: return REG_R14;
        case ZYDIS_REGISTER_R15: return REG_R15;
        default: return -1;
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
    greg_t regs_[NGREG];
    const greg_t* g_;
    const uint8_t* x_;
};

// The syscall gate: a syscall, then a breakpoint.
asm(R"(
    .pushsection .text
    .globl tarn_trace_syscall_gate
    .hidden tarn_trace_syscall_gate
    .globl tarn_trace_syscall_back
    .hidden tarn_trace_syscall_back
    .type tarn_trace_syscall_gate, @function
tarn_trace_syscall_gate:
    syscall
tarn_trace_syscall_back:
    int3
    .size tarn_trace_syscall_gate, . - tarn_trace_syscall_gate
    .popsection
)");

constexpr greg_t trap_flag = 0x100;

// A stop where none was set: the run left the path the breakpoints
// followed. The child ends here; the parent reports both addresses.
[[noreturn]] void lost(tracer_state& s, uint64_t expected, uint64_t rip)
{
    s.words[1] = status_lost;
    s.words[2] = expected;
    s.words[3] = rip;
    _exit(0);
}

// Whether a breakpoint may cover the first byte at `at`: in code made
// writable, and not inside the instruction about to run (a jump to itself).
bool patchable(const tracer_state& s, uint64_t at, uint64_t rip, uint64_t length)
{
    if (at >= rip && at < rip + length)
        return false;
    for (size_t i = 0; i < s.code_count; i++)
        if (at >= s.code[i].lo && at < s.code[i].hi)
            return true;
    return false;
}

// The step handler: puts back the byte under the breakpoint, records the
// instruction about to run and sets the next stop; at the end of the traced
// region it sets none.
void on_step(int, siginfo_t*, void* context)
{
    auto* uc = static_cast<ucontext_t*>(context);
    greg_t* g = uc->uc_mcontext.gregs;
    tracer_state& s = *g_state;
    uint64_t rip = uint64_t(g[REG_RIP]);
    s.words[5]++;
    // First the breakpoint goes: nothing the handler runs may meet it. An
    // int3 trap leaves RIP past it.
    if (s.patch_at) {
        const uint64_t at = s.patch_at;
        *reinterpret_cast<volatile uint8_t*>(at) = s.patch_byte;
        s.patch_at = 0;
        if (rip != at + 1)
            lost(s, at, rip);
        rip = at;
        g[REG_RIP] = greg_t(rip);
    } else if (s.trap_expected) {
        s.words[4]++;
    } else {
        lost(s, 0, rip);
    }
    // Back from a syscall run at the gate (the trap after it, or the int3
    // that follows it): on to the instruction after the original syscall,
    // with RCX as that syscall would have left it.
    const uint64_t back = reinterpret_cast<uint64_t>(tarn_trace_syscall_back);
    if (s.syscall_return && (rip == back || rip == back + 1)) {
        rip = s.syscall_return;
        g[REG_RIP] = greg_t(rip);
        g[REG_RCX] = greg_t(rip);
        s.syscall_return = 0;
    }
    if (rip == s.end_rip) {
        g[REG_EFL] &= ~trap_flag;
        s.trap_expected = false;
        s.ended = true;
        s.words[0] = s.used - header_words;
        return;
    }
    step st(s, *uc);
    const decoded* d = st.decode(rip);
    if (!d) {
        s.words[1] = status_too_many_decoded;
        g[REG_EFL] &= ~trap_flag;
        s.trap_expected = false;
        s.ended = true;
        return;
    }
    if (!d->ok) {
        // Not run: what it would touch is unknown.
        s.words[1] = status_undecodable;
        s.words[2] = rip;
        _exit(0);
    }
    st.record(rip, *d);
    // The kernel returns from a syscall made under the trap flag with IRET,
    // which traps only after the next instruction: that one would go
    // unrecorded. The syscall runs at the gate instead, whose int3 stops
    // before anything else runs.
    if (d->insn.mnemonic == ZYDIS_MNEMONIC_SYSCALL) {
        s.syscall_return = rip + d->insn.length;
        g[REG_RIP] = greg_t(reinterpret_cast<uint64_t>(tarn_trace_syscall_gate));
        g[REG_EFL] |= trap_flag;
        s.trap_expected = true;
        return;
    }
    uint64_t next = s.breakpoints ? st.successor(rip, *d) : 0;
    if (next && patchable(s, next, rip, d->insn.length)) {
        next = st.run_after(rip, *d, next);
        g[REG_EFL] &= ~trap_flag;
        s.trap_expected = false;
        // The last thing the handler does.
        auto* p = reinterpret_cast<volatile uint8_t*>(next);
        s.patch_byte = *p;
        s.patch_at = next;
        *p = 0xCC;
    } else {
        g[REG_EFL] |= trap_flag;
        s.trap_expected = true;
    }
}

// Makes the child's private executable mappings writable (each page is
// copied on its first breakpoint) and notes them as code a breakpoint may
// go into. Reads /proc/self/maps without allocating, so the traced run sees
// the same heap as under the trap flag; where this fails, the trap flag
// steps what lies outside.
void open_code(tracer_state& s)
{
    s.code_count = 0;
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    size_t n = 0;
    for (ssize_t r; n < sizeof s.maps - 1 && (r = read(fd, s.maps + n, sizeof s.maps - 1 - n)) > 0;)
        n += size_t(r);
    close(fd);
    s.maps[n] = 0;
    auto hex = [](const char*& p) {
        uint64_t v = 0;
        for (;; p++) {
            const char c = *p;
            if (c >= '0' && c <= '9')
                v = v * 16 + uint64_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                v = v * 16 + uint64_t(c - 'a' + 10);
            else
                return v;
        }
    };
    // Lines: "lo-hi perms offset dev inode path"; a line cut off at the end
    // of the buffer has no newline and is left out.
    for (const char* p = s.maps; *p && s.code_count < max_code_ranges;) {
        const char* eol = std::strchr(p, '\n');
        if (!eol)
            break;
        const uint64_t lo = hex(p);
        const uint64_t hi = *p == '-' ? hex(++p) : 0;
        const bool ok = *p == ' ' && eol - p > 5;
        if (ok && p[3] == 'x' && p[4] == 'p' && hi > lo &&
            mprotect(reinterpret_cast<void*>(lo), hi - lo, PROT_READ | PROT_WRITE | PROT_EXEC) == 0)
            s.code[s.code_count++] = {lo, hi};
        p = eol + 1;
    }
}

// The traced region starts when trace_begin returns and ends when trace_end
// is entered.
[[gnu::noinline]] void trace_begin()
{
    asm volatile("pushfq\n\torq $0x100, (%%rsp)\n\tpopfq" ::: "memory", "cc");
}
[[gnu::noinline]] void trace_end() { asm volatile("" ::: "memory"); }

// Where rip is: the function from the executable's own symbol table (static
// functions included) or, in a shared library, from dladdr; then the
// instruction, or its bytes where the decoder rejects it.
std::string describe_rip(uint64_t rip)
{
    char text[256];
    std::string where;
    const uint64_t bias = self_load_bias();
    Dl_info info{};
    if (const elf_function* f = self_functions().at(rip - bias)) {
        std::snprintf(text, sizeof text, "%#llx (%s+0x%llx)", static_cast<unsigned long long>(rip),
                      function_name(*f).c_str(), static_cast<unsigned long long>(rip - bias - f->address));
        where = text;
    } else if (dladdr(reinterpret_cast<void*>(rip), &info) && info.dli_fname) {
        std::snprintf(text, sizeof text, "%s+%#llx", info.dli_fname,
                      static_cast<unsigned long long>(rip - reinterpret_cast<uintptr_t>(info.dli_fbase)));
        where = text;
        if (info.dli_sname) {
            std::snprintf(text, sizeof text, " (%s+%#llx)", info.dli_sname,
                          static_cast<unsigned long long>(rip - reinterpret_cast<uintptr_t>(info.dli_saddr)));
            where += text;
        }
    } else {
        std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(rip));
        where = text;
    }
    ZydisDisassembledInstruction insn;
    if (ZYAN_SUCCESS(ZydisDisassembleIntel(ZYDIS_MACHINE_MODE_LONG_64, rip, reinterpret_cast<const void*>(rip),
                                           ZYDIS_MAX_INSTRUCTION_LENGTH, &insn))) {
        where += std::string(": ") + insn.text;
    } else {
        where += ", bytes";
        const auto* p = reinterpret_cast<const uint8_t*>(rip);
        for (int i = 0; i < 8; i++) {
            std::snprintf(text, sizeof text, " %02x", p[i]);
            where += text;
        }
    }
    return where;
}

struct trace {
    std::vector<uint64_t> data;
    std::vector<uint32_t> starts;
    size_t trap_flag_stops = 0;
    size_t stops = 0;
};

// Runs one variant in a child and reads back its trace.
bool trace_variant(const std::function<void(unsigned)>& set_secret, const std::function<void()>& run,
                   unsigned v, trace& t, std::string& error, bool breakpoints = true)
{
    tracer_state& s = *state();
    if (!s.words || !s.keys || !s.values) {
        error = "could not reserve the trace buffers";
        return false;
    }
    std::memset(s.words, 0, header_words * sizeof s.words[0]);
    s.used = header_words;
    s.syscall_return = 0;
    s.breakpoints = breakpoints;
    s.patch_at = 0;
    s.ended = false;
    s.code_count = 0;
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
        if (breakpoints)
            open_code(s);
        s.trap_expected = true;
        trace_begin();
        run();
        trace_end();
        // Not stopped at the end: a breakpoint was never reached.
        if (!s.ended && s.words[1] == status_ok) {
            s.words[1] = status_lost;
            s.words[2] = s.patch_at;
            s.words[3] = 0;
        }
        _exit(0);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        error = std::string("waitpid: ") + std::strerror(errno);
        return false;
    }
    if (s.words[1] == status_undecodable) {
        error = "the decoder cannot decode the instruction at " + describe_rip(s.words[2]);
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "the traced child ended with status " + std::to_string(status);
        return false;
    }
    if (s.words[1] == status_lost) {
        error = s.words[3] ? "the traced run stopped at " + describe_rip(s.words[3]) + " where " +
                                 (s.words[2] ? "a breakpoint was set at " + describe_rip(s.words[2])
                                             : std::string("no stop was set"))
                           : s.words[2] ? "the traced run never reached the breakpoint at " + describe_rip(s.words[2])
                                        : std::string("the traced run never reached the end of the traced region");
        return false;
    }
    if (s.words[1] != status_ok) {
        error = s.words[1] == status_overflow ? "the trace is longer than " + std::to_string(max_words) + " words"
                                              : "more than " + std::to_string(max_decoded) + " different instructions";
        return false;
    }
    t.trap_flag_stops = s.words[4];
    t.stops = s.words[5];
    const uint64_t* w = s.words + header_words;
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

// The link-time addresses of the executable's instructions that any trace
// of this process executed.
executed_record& record()
{
    static executed_record r;
    return r;
}

std::unordered_set<uint64_t>& executed() { return record().all; }

// The program's own code, at link-time addresses (empty when its symbols
// cannot be read): the shared libraries' code lies outside.
struct own_code {
    uint64_t bias = 0, lo = 0, hi = 0;
    // The forms of vector_registers_wipe: chosen by the host's registers in
    // every row (as the C library's string functions are), so their
    // classes say nothing of the row's tier.
    std::vector<std::pair<uint64_t, uint64_t>> host_forms;
    bool holds(uint64_t rip) const { return rip - bias >= lo && rip - bias < hi; }
    bool host_form(uint64_t rip) const
    {
        for (const auto& [from, to] : host_forms)
            if (rip - bias >= from && rip - bias < to)
                return true;
        return false;
    }
};

own_code program_code()
{
    own_code c;
    const elf_functions& elf = self_functions();
    if (!elf.ok() || elf.functions().empty())
        return c;
    c.bias = self_load_bias();
    c.lo = elf.functions().front().address;
    c.hi = elf.functions().back().address + elf.functions().back().size;
    for (const elf_function& f : elf.functions())
        if (f.symbol.find("vector_registers_wipe_") != std::string::npos)
            c.host_forms.push_back({f.address, f.address + f.size});
    return c;
}

// Adds what t executed to the record, for the whole process and for each
// owner mask of the row that traced it.
void note_executed(const trace& t, const std::vector<feature_mask>& owners = {})
{
    const own_code code = program_code();
    if (code.lo == code.hi)
        return;
    uint64_t last = 0;
    for (uint32_t at : t.starts) {
        const uint64_t a = t.data[at] - code.bias;
        if (a != last && code.holds(t.data[at])) {
            executed().insert(a);
            for (feature_mask m : owners)
                record().by_owner[m].insert(a);
        }
        last = a;
    }
}

// At the end of a test program run by ctest (one process per test): the
// tests it ran and what their traces executed, appended to a file of its
// own in the coverage directory, for the program's coverage test to merge.
class coverage_recorder : public testing::Environment {
public:
    void TearDown() override
    {
        const char* dir = std::getenv(coverage_dir_variable);
        if (!dir || !*dir)
            return;
        // One directory per program, made by its first test.
        if (mkdir(dir, 0777) != 0 && errno != EEXIST)
            return;
        std::ofstream out(std::string(dir) + "/" + std::to_string(getpid()) + ".executed");
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0)
            out << "program " << std::string(self, size_t(n)) << "\n";
        const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
        for (int i = 0; i < unit.total_test_suite_count(); i++) {
            const testing::TestSuite& suite = *unit.GetTestSuite(i);
            for (int j = 0; j < suite.total_test_count(); j++)
                if (suite.GetTestInfo(j)->should_run())
                    out << "test " << suite.name() << "." << suite.GetTestInfo(j)->name() << "\n";
        }
        out << std::hex;
        for (uint64_t a : executed())
            out << a << "\n";
        for (const auto& [mask, addresses] : record().by_owner) {
            out << "owner " << mask << "\n";
            for (uint64_t a : addresses)
                out << a << "\n";
        }
    }
};

[[maybe_unused]] testing::Environment* const recorder = testing::AddGlobalTestEnvironment(new coverage_recorder);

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
                           unsigned variants, const std::vector<std::string>& owners)
{
    trace_report r;
    trace first;
    if (!trace_variant(set_secret, run, 0, first, r.error))
        return r;
    r.steps = first.starts.size();
    std::set<uint64_t> rips;
    for (uint32_t s : first.starts)
        rips.insert(first.data[s]);
    // The classes of the program's own instructions only: the C library
    // picks its string functions' forms by the host (EVEX where AVX-512
    // runs, AVX2 elsewhere), so its code would make the isa check and the
    // owners differ from host to host; so would the register wipe's forms.
    const own_code code = program_code();
    std::set<std::string> isa;
    std::set<std::pair<std::string, std::string>> classes;
    for (uint64_t rip : rips) {
        decoded d;
        if (code.holds(rip) && !code.host_form(rip) && decode_at(state()->decoder, rip, d)) {
            isa.insert(ZydisISASetGetString(d.insn.meta.isa_set));
            classes.insert({ZydisISASetGetString(d.insn.meta.isa_set), ZydisISAExtGetString(d.insn.meta.isa_ext)});
        }
    }
    r.isa_sets.assign(isa.begin(), isa.end());
    std::vector<feature_mask> masks;
    const std::vector<std::pair<std::string, std::string>> executed_classes(classes.begin(), classes.end());
    for (const std::string& o : owners)
        if (feature_mask m; owner_mask(executed_classes, o, m))
            masks.push_back(m);
    note_executed(first, masks);
    r.same = true;
    for (unsigned v = 1; v < variants; v++) {
        trace other;
        if (!trace_variant(set_secret, run, v, other, r.error)) {
            r.same = false;
            return r;
        }
        note_executed(other, masks);
        if (other.data == first.data && other.starts == first.starts)
            continue;
        // A difference stands only when the trap flag, which stops at every
        // instruction without working out the next one, shows it too.
        trace first_tf, other_tf;
        if (!trace_variant(set_secret, run, 0, first_tf, r.error, false) ||
            !trace_variant(set_secret, run, v, other_tf, r.error, false)) {
            r.same = false;
            return r;
        }
        if (other_tf.data != first_tf.data || other_tf.starts != first_tf.starts) {
            r.same = false;
            r.difference = difference(first_tf, other_tf, v);
            return r;
        }
        std::fprintf(stderr, "note: the breakpoint traces differed, the trap-flag traces agree: %s\n",
                     difference(first, other, v).c_str());
    }
    return r;
}

stepped_run trace_steps_by(const std::function<void()>& run, stepping how)
{
    trace t;
    stepped_run out;
    if (!trace_variant([](unsigned) {}, run, 0, t, out.error, how == stepping::breakpoints))
        return out;
    note_executed(t);
    out.trap_flag_stops = t.trap_flag_stops;
    out.stops = t.stops;
    for (size_t i = 0; i < t.starts.size(); i++) {
        const size_t end = i + 1 < t.starts.size() ? t.starts[i + 1] : t.data.size();
        out.steps.emplace_back(t.data.begin() + t.starts[i], t.data.begin() + end);
    }
    return out;
}

std::vector<std::vector<uint64_t>> trace_steps(const std::function<void()>& run)
{
    return trace_steps_by(run, stepping::breakpoints).steps;
}

void expect_same_trace(const std::function<void(unsigned)>& set_secret, const std::function<void()>& run,
                       const char* isa, unsigned variants, const char* owner)
{
    // Once here, untraced: what is set up on first use (a dispatch slot
    // resolved on its first call) is then inherited by every child.
    set_secret(0);
    run();
    std::vector<std::string> owners;
    if (isa)
        owners.push_back(isa);
    if (owner)
        owners.push_back(owner);
    const trace_report r = trace_compare(set_secret, run, variants, owners);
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

namespace {

trace_coverage_count count_of(const function_coverage& fc)
{
    trace_coverage_count c;
    c.function = function_name(*fc.function);
    c.executed = fc.executed;
    c.total = fc.total;
    for (uint64_t a : fc.unexecuted)
        c.unexecuted.push_back(a - fc.function->address);
    return c;
}

}  // namespace

trace_coverage_count trace_coverage_of(const void* code)
{
    const elf_functions& elf = self_functions();
    const elf_function* f = elf.at(reinterpret_cast<uint64_t>(code) - self_load_bias());
    return f ? count_of(count_coverage(elf, *f, executed())) : trace_coverage_count{};
}

std::vector<trace_coverage_count> trace_kernel_coverage()
{
    std::vector<trace_coverage_count> out;
    for (const function_coverage& fc : kernel_coverage(self_functions(), executed()))
        out.push_back(count_of(fc));
    return out;
}

}  // namespace tarn_test
