/*
 * Finds the instructions in a recorded trace that use 512-bit vectors. zmm_uses decodes every
 * distinct address once, keeps what names_zmm accepts and asks object_of for the function or file
 * it belongs to. Addresses are read as pointers in this process, so the traced code must still be
 * mapped when the scan runs. Results keep the order in which the trace first shows them.
 */
#include "tests/support/zmm_scan.h"

#include "tests/support/elf_functions.h"

#include <Zydis/Zydis.h>
#include <dlfcn.h>

#include <cstring>
#include <unordered_set>

namespace tarn_test {

namespace {

bool names_zmm(const ZydisDecodedInstruction& insn, const ZydisDecodedOperand* ops)
{
    if (insn.avx.vector_length == 512)
        return true;
    // operand_count includes implicit and hidden operands, so a zmm register that the disassembly
    // does not print is found as well.
    for (uint8_t i = 0; i < insn.operand_count; i++)
        if (ops[i].type == ZYDIS_OPERAND_TYPE_REGISTER &&
            ZydisRegisterGetClass(ops[i].reg.value) == ZYDIS_REGCLASS_ZMM)
            return true;
    return false;
}

std::string object_of(uint64_t address, bool* in_program)
{
    // Looking up a function of this file names the program's own object; the statics make that
    // lookup happen once.
    static Dl_info self{};
    static const bool have_self = dladdr(reinterpret_cast<void*>(&zmm_uses), &self) != 0;
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(address), &info)) {
        *in_program = false;
        return "?";
    }
    *in_program = have_self && info.dli_fname && self.dli_fname && std::strcmp(info.dli_fname, self.dli_fname) == 0;
    // The program's own functions, static ones included, by its symbol table.
    if (*in_program)
        if (const elf_function* f = self_functions().at(address - self_load_bias()))
            return function_name(*f) + "+" + std::to_string(address - self_load_bias() - f->address);
    // dladdr reports the nearest exported symbol below the address, so code of an unexported
    // function can appear under a neighbour with a large offset.
    if (info.dli_sname)
        return std::string(info.dli_sname) + "+" +
               std::to_string(address - reinterpret_cast<uint64_t>(info.dli_saddr));
    return info.dli_fname ? info.dli_fname : "?";
}

}  // namespace

std::vector<zmm_use> zmm_uses(const std::vector<std::vector<uint64_t>>& steps)
{
    std::unordered_set<uint64_t> seen;
    std::vector<zmm_use> uses;
    ZydisDecoder decoder;
    ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
    for (const std::vector<uint64_t>& step : steps) {
        // The emptiness test must come first, as step[0] is read next. A loop body traced a
        // thousand times is decoded once.
        if (step.empty() || !seen.insert(step[0]).second)
            continue;
        const uint64_t rip = step[0];
        ZydisDecodedInstruction insn;
        ZydisDecodedOperand ops[ZYDIS_MAX_OPERAND_COUNT];
        if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder, reinterpret_cast<const void*>(rip),
                                                 ZYDIS_MAX_INSTRUCTION_LENGTH, &insn, ops)))
            continue;
        if (!names_zmm(insn, ops))
            continue;
        zmm_use u;
        u.address = rip;
        ZydisDisassembledInstruction text;
        u.text = ZYAN_SUCCESS(ZydisDisassembleIntel(ZYDIS_MACHINE_MODE_LONG_64, rip,
                                                    reinterpret_cast<const void*>(rip),
                                                    ZYDIS_MAX_INSTRUCTION_LENGTH, &text))
                     ? text.text
                     : "?";
        u.where = object_of(rip, &u.in_program);
        uses.push_back(u);
    }
    return uses;
}

}  // namespace tarn_test
