/*
 * Measures how much of each instruction-set-specific function a run executed, by decoding its
 * machine code with Zydis and looking up each instruction address in a recorded set.
 * kernel_coverage starts from the executed addresses and follows direct calls and jumps, with
 * count_coverage decoding one function at a time. own_row_coverage then narrows those results to
 * the runs whose feature mask owns each function's tier. The allowance functions read a text file
 * of tolerated gaps, match its patterns to function names and judge a count of unexecuted
 * instructions against an entry.
 */
#include "tests/support/trace_coverage.h"

#include "tests/support/kernel_isa.h"

#include <Zydis/Zydis.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

namespace tarn_test {

namespace {

// Instruction classes of the tiers; what the portable code compiles to
// (the 8086 to x86-64 sets, x87, SSE, SSE2, CMOV) is not among them.
bool tier_class(ZydisISASet set)
{
    // Matched as substrings of the Zydis set name, so "AVX" also covers AVX2 and the AVX512 sets,
    // and "BMI" covers BMI1 and BMI2.
    static const char* const tiers[] = {"AVX", "SSSE3", "SSE4", "AES", "SHA", "PCLMUL", "GFNI",
                                        "BMI", "ADOX", "XOP", "FMA", "F16C", "LZCNT", "POPCNT"};
    const char* name = ZydisISASetGetString(set);
    for (const char* t : tiers)
        if (std::string_view(name).find(t) != std::string_view::npos)
            return true;
    return false;
}

feature_mask mask_of(const std::set<cpu_feature>& features)
{
    feature_mask m = 0;
    for (cpu_feature f : features)
        m |= feature_mask(1) << f;
    return m;
}

}  // namespace

// An isa of the form "=NAME" is looked up by itself, as both set and extension. Otherwise isa is a
// substring, and the result keeps just the features that every matching class needs: matches
// needing {A, B} and {A} give {A}. An empty isa matches every class.
bool owner_mask(const std::vector<std::pair<std::string, std::string>>& classes, const std::string& isa,
                feature_mask& out)
{
    if (!isa.empty() && isa[0] == '=') {
        std::set<cpu_feature> f;
        const bool known = class_features(isa.c_str() + 1, isa.c_str() + 1, f);
        out = known ? mask_of(f) : 0;
        return known;
    }
    bool found = false;
    // All ones is the neutral start for the AND below; the final selection keeps it from escaping
    // as a result when nothing matched.
    feature_mask m = ~feature_mask(0);
    for (const auto& [set, ext] : classes) {
        if (set.find(isa) == std::string::npos)
            continue;
        std::set<cpu_feature> f;
        class_features(set.c_str(), ext.c_str(), f);
        m &= mask_of(f);
        found = true;
    }
    out = found ? m : 0;
    return found;
}

// Decodes the function linearly from its first byte. On a decoding error the counts gathered so
// far are returned with error set, and needs stays unfilled. The result keeps a pointer to f, so f
// must outlive it.
function_coverage count_coverage(const elf_functions& elf, const elf_function& f,
                                 const std::unordered_set<uint64_t>& executed)
{
    function_coverage c;
    c.function = &f;
    const uint8_t* code = elf.bytes(f.address, f.size);
    if (!code) {
        c.error = "its bytes are not in a loaded segment";
        return c;
    }
    ZydisDecoder decoder;
    ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
    ZydisDecodedInstruction insn;
    ZydisDecodedOperand ops[ZYDIS_MAX_OPERAND_COUNT];
    std::set<cpu_feature> needs;
    for (uint64_t at = 0; at < f.size; at += insn.length) {
        if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder, code + at, f.size - at, &insn, ops))) {
            char text[96];
            std::snprintf(text, sizeof text, "the decoder cannot decode the instruction at +%#llx",
                          static_cast<unsigned long long>(at));
            c.error = text;
            return c;
        }
        const uint64_t address = f.address + at;
        c.tier = c.tier || tier_class(insn.meta.isa_set);
        // TZCNT runs as BSF and ENDBR64 as a NOP where their feature is absent.
        if (insn.mnemonic != ZYDIS_MNEMONIC_TZCNT && insn.mnemonic != ZYDIS_MNEMONIC_ENDBR64)
            class_features(ZydisISASetGetString(insn.meta.isa_set), ZydisISAExtGetString(insn.meta.isa_ext),
                           needs);
        // The code as another executable holding the same function has it:
        // displacements from rip and relative targets zeroed.
        std::string bytes(reinterpret_cast<const char*>(code + at), insn.length);
        bool rip_relative = false;
        for (size_t i = 0; i < insn.operand_count; i++)
            rip_relative = rip_relative || (ops[i].type == ZYDIS_OPERAND_TYPE_MEMORY &&
                                             ops[i].mem.base == ZYDIS_REGISTER_RIP);
        // Zydis gives sizes in bits, hence the division: a 32-bit displacement blanks four bytes.
        // The length stays the same, so later offsets still hold.
        if (rip_relative && insn.raw.disp.size)
            bytes.replace(insn.raw.disp.offset, insn.raw.disp.size / 8, insn.raw.disp.size / 8, '\0');
        for (const auto& imm : insn.raw.imm)
            if (imm.size && imm.is_relative)
                bytes.replace(imm.offset, imm.size / 8, imm.size / 8, '\0');
        c.shape += bytes;
        if ((insn.meta.category == ZYDIS_CATEGORY_CALL || insn.meta.category == ZYDIS_CATEGORY_UNCOND_BR) &&
            ops[0].type == ZYDIS_OPERAND_TYPE_IMMEDIATE && ops[0].imm.is_relative) {
            // Relative targets count from the end of the instruction: at 0x1000 with length 5 and
            // displacement -0x20, the target is 0xFE5. Jumps inside the function and calls to
            // itself are dropped by the next test.
            const uint64_t target = address + insn.length + uint64_t(ops[0].imm.value.s);
            if (elf.starting_at(target) && target != f.address)
                c.targets.push_back(target);
        }
        // Skipped after its bytes have joined the shape, so padding affects the comparison of code
        // but not the counts.
        if (insn.mnemonic == ZYDIS_MNEMONIC_NOP)
            continue;
        c.total++;
        c.instructions.push_back(address);
        if (executed.count(address))
            c.executed++;
        else
            c.unexecuted.push_back(address);
    }
    c.needs = mask_of(needs);
    return c;
}

// A worklist walk in which seen admits each function once. Functions without tier instructions are
// dropped and their targets are not followed, but one that failed to decode is kept so its error
// reaches the caller. A callee that never ran is still included. Results come out in address
// order.
std::vector<function_coverage> kernel_coverage(const elf_functions& elf,
                                               const std::unordered_set<uint64_t>& executed)
{
    std::map<uint64_t, function_coverage> kernels;
    std::vector<const elf_function*> todo;
    std::unordered_set<uint64_t> seen;
    for (uint64_t a : executed)
        if (const elf_function* f = elf.at(a); f && seen.insert(f->address).second)
            todo.push_back(f);
    while (!todo.empty()) {
        const elf_function* f = todo.back();
        todo.pop_back();
        function_coverage c = count_coverage(elf, *f, executed);
        if (!c.tier && c.error.empty())
            continue;
        for (uint64_t t : c.targets)
            if (seen.insert(t).second)
                todo.push_back(elf.starting_at(t));
        kernels.emplace(f->address, std::move(c));
    }
    std::vector<function_coverage> out;
    for (auto& [address, c] : kernels)
        out.push_back(std::move(c));
    return out;
}

// tier runs parallel to found: tier[i] belongs to found[i]. The returned judged and executed
// vectors use the same index.
kernel_view own_row_coverage(const elf_functions& elf, const std::vector<function_coverage>& found,
                    const std::vector<feature_mask>& tier, const executed_record& executed)
{
    std::map<uint64_t, size_t> by_address;
    for (size_t i = 0; i < found.size(); i++)
        by_address[found[i].function->address] = i;
    std::map<uint64_t, std::set<feature_mask>> entered;
    for (const auto& [mask, addresses] : executed.by_owner)
        for (uint64_t a : addresses)
            if (const elf_function* f = elf.at(a); f && by_address.count(f->address))
                entered[f->address].insert(mask);
    std::map<uint64_t, std::set<feature_mask>> reaching = entered;
    // Passes masks from caller to callee until nothing changes. If A calls B, B calls C and only A
    // was entered, A's mask reaches B and then C, so unrun callees are still judged. Kernels that
    // ran at all receive nothing here.
    for (bool grew = true; grew;) {
        grew = false;
        for (const function_coverage& c : found)
            for (uint64_t t : c.targets) {
                const auto to = by_address.find(t);
                if (to == by_address.end() || entered.count(t))
                    continue;
                const std::vector<uint64_t>& in = found[to->second].instructions;
                if (std::any_of(in.begin(), in.end(), [&](uint64_t a) { return executed.all.count(a) != 0; }))
                    continue;
                // The insert comes first so that it happens even when grew is already true. The
                // set being read is never the one written, since count_coverage lists no function
                // as its own target.
                for (feature_mask m : reaching[c.function->address])
                    grew = reaching[t].insert(m).second || grew;
            }
    }
    kernel_view v;
    v.judged.resize(found.size());
    v.executed.resize(found.size());
    for (size_t i = 0; i < found.size(); i++) {
        for (feature_mask m : reaching[found[i].function->address])
            v.judged[i] = v.judged[i] || owns(m, tier[i]);
        // Only runs whose owner mask owns this tier contribute, and addresses are stored as
        // offsets from the function's start.
        for (const auto& [mask, addresses] : executed.by_owner)
            if (owns(mask, tier[i]))
                for (uint64_t a : found[i].instructions)
                    if (addresses.count(a))
                        v.executed[i].insert(a - found[i].function->address);
    }
    return v;
}

// With an entry of 5, exactly 5 unexecuted is allowed, 3 is loose and 6 is short. Without an
// entry, anything above zero is short.
coverage_verdict judge_coverage(size_t unexecuted, const coverage_allowance* entry)
{
    if (!entry)
        return unexecuted ? coverage_verdict::short_of_it : coverage_verdict::complete;
    if (unexecuted == entry->unexecuted)
        return coverage_verdict::allowed;
    return unexecuted < entry->unexecuted ? coverage_verdict::loose : coverage_verdict::short_of_it;
}

bool allowance_names(const std::string& pattern, const std::string& function)
{
    // Greedy match with backtracking to the last '*'.
    size_t p = 0, f = 0, star = std::string::npos, resume = 0;
    while (f < function.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = f;
        } else if (p < pattern.size() && pattern[p] == function[f]) {
            p++;
            f++;
        } else if (star != std::string::npos) {
            // Lets the last '*' swallow one more character and retries: "f*c" against "fabcbc"
            // first stops at the inner 'c', then backs up and ends on the last one.
            p = star + 1;
            f = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        p++;
    return p == pattern.size();
}

// Entries are appended to out, and those read before a malformed line stay there when false is
// returned.
bool read_allowances(const std::string& path, std::vector<coverage_allowance>& out, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); number++) {
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        // function | count | reason (names may hold spaces: "f<unsigned int>").
        const size_t bar1 = line.find('|'), bar2 = bar1 == std::string::npos ? bar1 : line.find('|', bar1 + 1);
        auto trim = [](std::string t) {
            const size_t b = t.find_first_not_of(" \t"), e = t.find_last_not_of(" \t");
            return b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
        };
        coverage_allowance a;
        std::string count;
        if (bar2 != std::string::npos) {
            a.function = trim(line.substr(0, bar1));
            count = trim(line.substr(bar1 + 1, bar2 - bar1 - 1));
            a.reason = trim(line.substr(bar2 + 1));
        }
        // A line with a missing bar leaves the fields empty and is rejected here too; the digit
        // check also refuses signs and inner spaces.
        if (a.function.empty() || count.empty() || count.find_first_not_of("0123456789") != std::string::npos ||
            a.reason.empty()) {
            error = path + ":" + std::to_string(number) + ": want \"function | count | reason\"";
            return false;
        }
        a.unexecuted = std::stoul(count);
        out.push_back(std::move(a));
    }
    return true;
}

}  // namespace tarn_test
