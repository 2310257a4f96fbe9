// The processor classes of the test command, from any host.
//
//   slot_classes            for each class, every dispatch slot resolved as on
//                           the class's full record holds code whose
//                           instructions the record has (a choice the
//                           processor lacks would fault on a real one, and a
//                           host that has every feature cannot show it
//                           otherwise); exit status 1 on any that does not
//   slot_classes --groups   one line a class, "<class> <first class> <what
//                           the host lacks>": classes whose records, kept to
//                           what this host can execute, resolve every slot
//                           alike and report the same features run the same
//                           tests the same way, so the test command runs the
//                           first of each group ("native" for the group of
//                           this host's own record, whose runs are the native
//                           ones; "-" when nothing is lacking)
//   slot_classes --choices  a table: each slot, then what it holds on each
//                           class's full record
//   slot_classes --traced LIST [CLASS]
//                           what the coverage check knows of the kernels
//                           (tests/support/trace_coverage.h), one a line,
//                           "<function>\t<features>\t<1 if runnable>\t<1 if
//                           judged>": each function some class's slots reach,
//                           with the features every slot content reaching it
//                           needs (those its tier's rows need), and the
//                           kernels and rows LIST names with theirs; runnable
//                           where this host has those features, or as CLASS
//                           where CLASS's slots, on its record kept to what
//                           this host can execute, reach it and that record
//                           has them (LIST's lines: has them); judged where
//                           its own instructions need a feature valgrind
//                           cannot execute, or LIST names it. "untraced"
//                           lines of LIST are the coverage check's business
//   slot_classes --tiers    the tier features of every function some class's
//                           slots reach, "<function>\t<mask>" (hexadecimal,
//                           bit f for cpu_feature f): the features valgrind
//                           cannot execute that every slot content reaching
//                           it needs (tests/support/trace_coverage.h)
//   slot_classes --record [CLASS]
//                           the features of this host's record, or of
//                           CLASS's kept to what this host can execute, as a
//                           mask (hexadecimal, bit f for cpu_feature f)
//   slot_classes --differing  one line a class, "<class> <word>...": what a
//                           test can read (slot_record.h) that a run as the
//                           class answers otherwise than the native run: each
//                           slot whose choice on the class's record, kept to
//                           what this host can execute, is not this host's
//                           choice; "feature:<name>" for each feature this
//                           host has and that record lacks; "record" (the
//                           record of the run)
#include "crypto/ec/brainpool/internal.h"
#include "crypto/runtime/internal.h"
#include "tests/support/cpu.h"
#include "tests/support/cpu_classes.h"
#include "tests/support/elf_functions.h"
#include "tests/support/kernel_isa.h"
#include "tests/support/slots.h"
#include "tests/support/valgrind_cpu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

int check()
{
    int bad = 0;
    for (const tarn_test::cpu_class& c : tarn_test::cpu_classes()) {
        const cpu_info record = c.record();
        tarn_test::slots_as slots(record);
        // The register wipe is held at this host's form in every class (it
        // follows the host's registers); a host of the class chooses its own.
        const void* host_wipe = reinterpret_cast<const void*>(vector_registers_wipe_choose(*cpu_info_get()));
        const void* class_wipe = reinterpret_cast<const void*>(vector_registers_wipe_choose(record));
        size_t n = 0;
        for (const void* v : slots.values()) {
            const tarn_test::kernel_needs k = tarn_test::needs_of(v == host_wipe ? class_wipe : v);
            std::string missing;
            for (cpu_feature f : k.features)
                if (!cpu_has(record, f))
                    missing += std::string(missing.empty() ? "" : ", ") + tarn_test::feature_name(f);
            for (const std::string& u : k.unknown)
                missing += std::string(missing.empty() ? "" : ", ") + "unnamed class " + u;
            if (!missing.empty()) {
                std::string names;
                for (const std::string& f : k.functions)
                    names += (names.empty() ? "" : " ") + f;
                std::printf("as %s: slot %zu holds code needing %s, which the record lacks (it reaches: %s)\n",
                            c.name, n, missing.c_str(), names.c_str());
                bad++;
            }
            n++;
        }
        std::printf("as %s: %zu slots checked against the record's features\n", c.name, n);
    }
    std::printf("%d slot choices need what their class lacks\n", bad);
    return bad ? 1 : 0;
}

int groups()
{
    struct seen {
        const char* name;
        std::vector<const void*> values;
        std::vector<bool> features;
    };
    // This host's own record heads the first group: a class that comes out
    // as it does here runs as the native runs do.
    seen native{"native", tarn_test::slots_as(*cpu_info_get()).values(), {}};
    for (uint32_t f = CPU_SSE; f <= CPU_OSXSAVE; f++)
        native.features.push_back(cpu_has(*cpu_info_get(), cpu_feature(f)));
    std::vector<seen> firsts{native};
    for (const tarn_test::cpu_class& c : tarn_test::cpu_classes()) {
        const cpu_info full = c.record();
        const cpu_info record = tarn_test::as_host_can(full);
        seen s{c.name, tarn_test::slots_as(record).values(), {}};
        for (uint32_t f = CPU_SSE; f <= CPU_OSXSAVE; f++)
            s.features.push_back(cpu_has(record, cpu_feature(f)));
        const char* first = c.name;
        for (const seen& o : firsts)
            if (o.values == s.values && o.features == s.features) {
                first = o.name;
                break;
            }
        if (first == c.name)
            firsts.push_back(s);
        const std::string lacking = tarn_test::features_host_lacks(full);
        std::printf("%s %s %s\n", c.name, first, lacking.empty() ? "-" : lacking.c_str());
    }
    return 0;
}

int differing()
{
    const cpu_info& host = *cpu_info_get();
    const tarn_test::slots_as native_held(host);
    const std::vector<const void*> native = native_held.values();
    const std::vector<const char*> names = native_held.names();
    // The Brainpool SSE2 square's flag goes with its slot: the same SSE2
    // member with another flag squares another way.
    const void* const bp_sse2[] = {&brainpool256_ops_sse2, &brainpool384_ops_sse2, &brainpool512_ops_sse2};
    for (const tarn_test::cpu_class& c : tarn_test::cpu_classes()) {
        const cpu_info record = tarn_test::as_host_can(c.record());
        const std::vector<const void*> values = tarn_test::slots_as(record).values();
        std::string line = c.name;
        for (size_t i = 0; i < values.size(); i++) {
            bool differs = values[i] != native[i];
            for (const void* sse2 : bp_sse2)
                if (values[i] == sse2 && native[i] == sse2)
                    differs = brainpool_tuning_choose(record) != brainpool_tuning_choose(host);
            if (differs)
                line += std::string(" ") + names[i];
        }
        for (uint32_t f = CPU_SSE; f <= CPU_OSXSAVE; f++)
            if (cpu_has(host, cpu_feature(f)) && !cpu_has(record, cpu_feature(f)))
                line += std::string(" feature:") + tarn_test::feature_name(cpu_feature(f));
        std::printf("%s record\n", line.c_str());
    }
    return 0;
}

// The symbol at run-time address p: a function's or a table's name.
std::string symbol_at(const void* p)
{
    const tarn_test::elf_functions& elf = tarn_test::self_functions();
    const uint64_t link = reinterpret_cast<uint64_t>(p) - tarn_test::self_load_bias();
    if (const tarn_test::elf_function* f = elf.starting_at(link))
        return tarn_test::function_name(*f);
    for (const tarn_test::elf_object& o : elf.objects())
        if (link >= o.address && link < o.address + o.size)
            return o.symbol;
    return "?";
}

int choices()
{
    std::vector<std::vector<std::string>> columns;
    std::vector<std::string> slots;
    std::printf("slot");
    for (const tarn_test::cpu_class& c : tarn_test::cpu_classes()) {
        const cpu_info record = c.record();
        tarn_test::slots_as held(record);
        if (slots.empty())
            for (const void* slot : held.slot_addresses())
                slots.push_back(symbol_at(slot));
        columns.emplace_back();
        for (const void* v : held.values())
            columns.back().push_back(symbol_at(v));
        std::printf("\t%s", c.name);
    }
    std::printf("\n");
    for (size_t i = 0; i < slots.size(); i++) {
        std::printf("%s", slots[i].c_str());
        for (const auto& col : columns)
            std::printf("\t%s", col[i].c_str());
        std::printf("\n");
    }
    return 0;
}

std::string trim(const std::string& t)
{
    const size_t b = t.find_first_not_of(" \t"), e = t.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
}

int traced(const char* list, const char* class_name)
{
    cpu_info here = *cpu_info_get();
    const tarn_test::cpu_class* as = nullptr;
    if (class_name) {
        as = tarn_test::find_cpu_class(class_name);
        if (!as) {
            std::fprintf(stderr, "slot_classes: no class %s\n", class_name);
            return 2;
        }
        here = tarn_test::as_host_can(as->record());
    }
    // Each function some class's slots reach, with what every slot content
    // reaching it needs: what its tier's rows need (a GHASH kernel's own
    // instructions may be AVX-512F alone, its tier's carry-less products
    // VPCLMULQDQ); judged: its own instructions need a feature valgrind
    // cannot execute.
    struct kernel {
        std::set<cpu_feature> features;
        bool judged = false;
        bool listed = false;  // named by LIST
    };
    std::map<std::string, kernel> required;
    std::set<std::string> reached;
    if (as) {
        const tarn_test::slots_as held(here);
        for (const void* v : held.values())
            for (const std::string& name : tarn_test::needs_of(v).functions)
                reached.insert(name);
    }
    for (const tarn_test::cpu_class& c : tarn_test::cpu_classes()) {
        const cpu_info record = c.record();
        const tarn_test::slots_as held(record);
        for (const void* v : held.values()) {
            const tarn_test::kernel_needs k = tarn_test::needs_of(v);
            for (const auto& [name, features] : k.function_features) {
                const bool judged = std::any_of(features.begin(), features.end(), tarn_test::valgrind_cannot_run);
                const auto [it, added] = required.emplace(name, kernel{k.features, judged, false});
                if (!added) {
                    std::set<cpu_feature> common;
                    for (cpu_feature f : it->second.features)
                        if (k.features.count(f))
                            common.insert(f);
                    it->second.features = common;
                }
            }
        }
    }
    // "function | features | reason", features named as feature_name does.
    std::ifstream in(list);
    if (!in) {
        std::fprintf(stderr, "slot_classes: cannot read %s\n", list);
        return 2;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); number++) {
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#' || t.rfind("untraced ", 0) == 0)
            continue;
        const size_t bar1 = t.find('|'), bar2 = bar1 == std::string::npos ? bar1 : t.find('|', bar1 + 1);
        std::set<cpu_feature> features;
        bool known = bar2 != std::string::npos && !trim(t.substr(bar2 + 1)).empty();
        if (known) {
            const std::string names = t.substr(bar1 + 1, bar2 - bar1 - 1);
            size_t at = 0;
            while (known && at <= names.size()) {
                const size_t comma = std::min(names.find(',', at), names.size());
                const std::string name = trim(names.substr(at, comma - at));
                uint32_t f = 0;
                while (f <= CPU_OSXSAVE && name != tarn_test::feature_name(cpu_feature(f)))
                    f++;
                known = f <= CPU_OSXSAVE;
                features.insert(cpu_feature(f));
                at = comma + 1;
            }
        }
        if (!known) {
            std::fprintf(stderr, "%s:%d: want \"function | feature, ... | reason\" with features named as "
                         "tests/support/valgrind_cpu.cpp names them\n", list, number);
            return 2;
        }
        required[trim(t.substr(0, bar1))] = kernel{features, true, true};
    }
    for (const auto& [name, k] : required) {
        std::string names;
        bool runnable = !as || k.listed || reached.count(name);
        for (cpu_feature f : k.features) {
            names += std::string(names.empty() ? "" : ",") + tarn_test::feature_name(f);
            runnable = runnable && cpu_has(here, f);
        }
        std::printf("%s\t%s\t%d\t%d\n", name.c_str(), names.c_str(), runnable ? 1 : 0, k.judged ? 1 : 0);
    }
    return 0;
}

int record(const char* class_name)
{
    cpu_info here = *cpu_info_get();
    if (class_name) {
        const tarn_test::cpu_class* c = tarn_test::find_cpu_class(class_name);
        if (!c) {
            std::fprintf(stderr, "slot_classes: no class %s\n", class_name);
            return 2;
        }
        here = tarn_test::as_host_can(c->record());
    }
    uint32_t mask = 0;
    for (uint32_t f = 0; f <= CPU_OSXSAVE; f++)
        if (cpu_has(here, cpu_feature(f)))
            mask |= 1u << f;
    std::printf("%x\n", mask);
    return 0;
}

int tiers()
{
    std::map<std::string, uint32_t> tier;
    for (const tarn_test::cpu_class& c : tarn_test::cpu_classes()) {
        const cpu_info record = c.record();
        const tarn_test::slots_as held(record);
        for (const void* v : held.values()) {
            const tarn_test::kernel_needs k = tarn_test::needs_of(v);
            uint32_t mask = 0;
            for (cpu_feature f : k.features)
                mask |= 1u << f;
            mask &= tarn_test::valgrind_cannot_run_mask;
            for (const std::string& name : k.functions) {
                const auto [it, added] = tier.emplace(name, mask);
                if (!added)
                    it->second &= mask;
            }
        }
    }
    for (const auto& [name, mask] : tier)
        std::printf("%s\t%x\n", name.c_str(), mask);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--tiers") == 0)
        return tiers();
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--traced") == 0)
        return traced(argv[2], argc == 4 ? argv[3] : nullptr);
    if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "--record") == 0)
        return record(argc == 3 ? argv[2] : nullptr);
    if (argc == 2 && std::strcmp(argv[1], "--groups") == 0)
        return groups();
    if (argc == 2 && std::strcmp(argv[1], "--choices") == 0)
        return choices();
    if (argc == 2 && std::strcmp(argv[1], "--differing") == 0)
        return differing();
    if (argc != 1) {
        std::fprintf(stderr, "usage: slot_classes [--groups | --choices | --differing | --tiers | --traced LIST [CLASS] | --record [CLASS]]\n");
        return 2;
    }
    return check();
}
