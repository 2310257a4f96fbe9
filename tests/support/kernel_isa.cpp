/*
 * Walks the machine code reachable from an address in this process and collects the processor
 * features it needs. visit() takes a run-time address and sorts it into function or data object;
 * function() decodes instructions with Zydis, maps their classes through class_features() and
 * hands direct branch targets back to visit(). Lookups in the symbol table use link-time
 * addresses, so the load bias is subtracted before each one. needs_of() runs one such walk and
 * merges the per-function sets.
 */
#include "tests/support/kernel_isa.h"

#include "tests/support/elf_functions.h"

#include <Zydis/Zydis.h>

#include <cstring>
#include <map>

namespace tarn_test {

namespace {

// A prefix of a class name and the feature it implies. The trailing underscore in the prefixes
// matters: "AVX512_VBMI_" does not match "AVX512_VBMI2_512".
struct feature_word {
    const char* word;
    cpu_feature f;
};

}  // namespace

// AVX-512 classes are named AVX512<subset>_<width> (a width under 512 needs
// VL); the others are named by their extension.
bool class_features(const char* set, const char* ext, std::set<cpu_feature>& out)
{
    const std::string s = set;
    if (s.rfind("AVX512", 0) == 0) {
        // Added before the subset is looked up, so out may have grown even when the result is
        // false. "AVX512BW_256" yields AVX-512F, VL and BW.
        out.insert(CPU_AVX512F);
        if (s.size() > 4 && (s.compare(s.size() - 4, 4, "_128") == 0 || s.compare(s.size() - 4, 4, "_256") == 0))
            out.insert(CPU_AVX512VL);
        static const feature_word subsets[] = {
            {"AVX512F_", CPU_AVX512F},           {"AVX512BW_", CPU_AVX512BW},
            {"AVX512DQ_", CPU_AVX512DQ},         {"AVX512_IFMA_", CPU_AVX512IFMA},
            {"AVX512_VBMI_", CPU_AVX512VBMI},    {"AVX512_VAES_", CPU_VAES},
            {"AVX512_VPCLMULQDQ_", CPU_VPCLMUL}, {"AVX512_GFNI_", CPU_GFNI},
        };
        for (const feature_word& w : subsets)
            if (s.rfind(w.word, 0) == 0) {
                out.insert(w.f);
                return true;
            }
        return false;
    }
    // An empty list means a known class that needs nothing, while a missing key makes the function
    // return false.
    static const std::map<std::string, std::vector<cpu_feature>> by_ext = {
        {"BASE", {}},
        {"LONGMODE", {}},
        {"CMOV", {}},
        {"SSE", {CPU_SSE}},
        {"SSE2", {CPU_SSE2}},
        // No record here has SSSE3 without SSE3; the SSE2 one has neither.
        {"SSE3", {CPU_SSSE3}},
        {"SSSE3", {CPU_SSSE3}},
        {"SSE4", {CPU_SSE41}},
        {"AVX", {CPU_AVX}},
        {"AVX2", {CPU_AVX2}},
        {"AVX2GATHER", {CPU_AVX2}},
        {"BMI1", {CPU_BMI1}},
        {"BMI2", {CPU_BMI2}},
        {"ADOX_ADCX", {CPU_ADX}},
        {"LZCNT", {CPU_LZCNT}},
        {"AES", {CPU_AESNI}},
        {"AVXAES", {CPU_AESNI, CPU_AVX}},
        {"VAES", {CPU_VAES, CPU_AVX}},
        {"PCLMULQDQ", {CPU_PCLMUL}},
        {"VPCLMULQDQ", {CPU_VPCLMUL, CPU_AVX}},
        {"SHA", {CPU_SHA}},
        {"GFNI", {CPU_GFNI}},
        {"RDRAND", {CPU_RDRAND}},
        {"XOP", {CPU_XOP}},
    };
    std::string e = ext;
    // SSE4.2's instructions are a class of their own within SSE4.
    if (s == "SSE42")
        e = "SSE42";
    if (e == "SSE42") {
        out.insert(CPU_SSE42);
        return true;
    }
    // Told apart by its set name, since the GFNI row of the table does not include AVX.
    if (s == "AVX_GFNI") {
        out.insert(CPU_GFNI);
        out.insert(CPU_AVX);
        return true;
    }
    const auto it = by_ext.find(e);
    if (it == by_ext.end())
        return false;
    out.insert(it->second.begin(), it->second.end());
    return true;
}

namespace {

struct walker {
    const elf_functions& elf = self_functions();
    const uint64_t bias = self_load_bias();
    ZydisDecoder decoder;
    std::set<uint64_t> seen;
    kernel_needs out;

    walker() { ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64); }

    // A linear scan, because objects() is in table order rather than sorted. An address anywhere
    // inside an object matches, not just its start.
    const elf_object* object_at(uint64_t link) const
    {
        for (const elf_object& o : elf.objects())
            if (link >= o.address && link < o.address + o.size)
                return &o;
        return nullptr;
    }

    void visit(uint64_t run)
    {
        // Marked before descending, so recursive functions and tables that point at each other end
        // the walk.
        if (!seen.insert(run).second)
            return;
        const uint64_t link = run - bias;
        // Only an exact function start counts. An address that is neither that nor inside an
        // object adds nothing to the result.
        if (const elf_function* f = elf.starting_at(link)) {
            function(*f);
            return;
        }
        if (const elf_object* o = object_at(link)) {
            // A kernel table: read as it lies in memory (relocated).
            for (uint64_t a = o->address; a + 8 <= o->address + o->size; a += 8) {
                // Whole 8-byte words only: a 20-byte object gives two, and its last 4 bytes are
                // not read.
                uint64_t w;
                std::memcpy(&w, reinterpret_cast<const void*>(a + bias), 8);
                const uint64_t wl = w - bias;
                // Most tables may also hold plain numbers, so a word is followed only if the
                // symbol table knows it. visit() gets w itself, as it expects a run-time address.
                if (elf.starting_at(wl) || object_at(wl))
                    visit(w);
            }
        }
    }

    void function(const elf_function& f)
    {
        const std::string name = function_name(f);
        out.functions.insert(name);
        // The reference stays valid while nested visits add entries, because std::map does not
        // move its elements. Functions with the same readable name share one entry.
        std::set<cpu_feature>& own = out.function_features[name];
        // The process record's fill, which a first use may reach: it reads
        // XCR0 only where CPUID reports OSXSAVE.
        if (name == "cpu_info_get" || name == "cpu_info_complete")
            return;
        const uint8_t* code = reinterpret_cast<const uint8_t*>(f.address + bias);
        ZydisDecodedInstruction insn;
        ZydisDecodedOperand ops[ZYDIS_MAX_OPERAND_COUNT];
        for (uint64_t at = 0; at < f.size;) {
            // Passing the bytes left keeps the decoder inside the function. After a failure there
            // is no length to step by, so the rest of the function is given up and reported as
            // unknown.
            if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder, code + at, f.size - at, &insn, ops))) {
                out.unknown.push_back("undecodable instruction in " + name);
                return;
            }
            const char* set = ZydisISASetGetString(insn.meta.isa_set);
            // Executed as other instructions where the feature is absent:
            // TZCNT's encoding is REP BSF (compilers emit it for the trailing
            // zeros of a value known non-zero, where both agree), ENDBR64 a
            // NOP.
            const bool plain = insn.mnemonic == ZYDIS_MNEMONIC_TZCNT || insn.mnemonic == ZYDIS_MNEMONIC_ENDBR64;
            // Runs once per instruction, so a class used several times is listed several times.
            if (!plain && !class_features(set, ZydisISAExtGetString(insn.meta.isa_ext), own))
                out.unknown.push_back(std::string(set) + " in " + name);
            const bool branch = insn.meta.category == ZYDIS_CATEGORY_CALL ||
                                insn.meta.category == ZYDIS_CATEGORY_UNCOND_BR ||
                                insn.meta.category == ZYDIS_CATEGORY_COND_BR;
            // Calls through a register or memory have no relative immediate and are not followed.
            if (branch && insn.operand_count_visible > 0 && ops[0].type == ZYDIS_OPERAND_TYPE_IMMEDIATE &&
                ops[0].imm.is_relative) {
                ZyanU64 target;
                // The address of the branch itself, since Zydis adds the instruction's length: a
                // 5-byte call at 0x1000 with displacement 0x20 targets 0x1025.
                const uint64_t rip = f.address + bias + at;
                // Targets inside this function are left out because the loop decodes its whole
                // body anyway. One in the middle of another function is not followed either.
                if (ZYAN_SUCCESS(ZydisCalcAbsoluteAddress(&insn, &ops[0], rip, &target)) &&
                    (target - bias < f.address || target - bias >= f.address + f.size) &&
                    elf.starting_at(target - bias))
                    visit(target);
            }
            at += insn.length;
        }
    }
};

}  // namespace

kernel_needs needs_of(const void* p)
{
    walker w;
    w.visit(reinterpret_cast<uint64_t>(p));
    for (const auto& [name, features] : w.out.function_features)
        w.out.features.insert(features.begin(), features.end());
    // out is a member of w, so without the move it would be copied.
    return std::move(w.out);
}

}  // namespace tarn_test
