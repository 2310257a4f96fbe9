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
//   slot_classes --differing  one line a class, "<class> <word>...": what a
//                           test can read (slot_record.h) that a run as the
//                           class answers otherwise than the native run: each
//                           slot whose choice on the class's record, kept to
//                           what this host can execute, is not this host's
//                           choice; "feature:<name>" for each feature this
//                           host has and that record lacks; "record" (the
//                           record of the run)
#include "crypto/ec/brainpool/internal.h"
#include "tests/support/cpu.h"
#include "tests/support/cpu_classes.h"
#include "tests/support/elf_functions.h"
#include "tests/support/kernel_isa.h"
#include "tests/support/slots.h"
#include "tests/support/valgrind_cpu.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int check()
{
    int bad = 0;
    for (const tarn_test::cpu_class& c : tarn_test::cpu_classes()) {
        const cpu_info record = c.record();
        tarn_test::slots_as slots(record);
        size_t n = 0;
        for (const void* v : slots.values()) {
            const tarn_test::kernel_needs k = tarn_test::needs_of(v);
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

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--groups") == 0)
        return groups();
    if (argc == 2 && std::strcmp(argv[1], "--choices") == 0)
        return choices();
    if (argc == 2 && std::strcmp(argv[1], "--differing") == 0)
        return differing();
    if (argc != 1) {
        std::fprintf(stderr, "usage: slot_classes [--groups | --choices | --differing]\n");
        return 2;
    }
    return check();
}
