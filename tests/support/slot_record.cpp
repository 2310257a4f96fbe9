#include "tests/support/slot_record.h"

#include "crypto/cipher/aes/internal.h"
#include "crypto/ec/brainpool/internal.h"
#include "crypto/mp/internal.h"
#include "tests/support/cpu.h"
#include "tests/support/cpu_classes.h"
#include "tests/support/slots.h"
#include "tests/support/valgrind_cpu.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <type_traits>
#include <vector>

namespace tarn_test {

namespace {

// Appends a word to a space-separated list.
void add_word(std::string& list, const std::string& word)
{
    if (!list.empty())
        list += ' ';
    list += word;
}

// Appends a word for each feature and the record asked of the feature view
// since the last take, each after prefix.
void add_feature_view_use(std::string& list, const std::string& prefix)
{
    const feature_view_use use = take_feature_view_use();
    for (uint32_t f = CPU_SSE; f <= CPU_OSXSAVE; f++)
        if ((use.features >> f) & 1)
            add_word(list, prefix + "feature:" + feature_name(cpu_feature(f)));
    if (use.record)
        add_word(list, prefix + "record");
}

// A first-call resolver for a slot that starts at a kernel rather than at a
// resolver: it stores that kernel and runs it, so the test sees what it
// would, and a read shows as a changed slot.
template <auto& Slot, auto* Start, class Fn>
struct first_use;
template <auto& Slot, auto* Start, class R, class... A>
struct first_use<Slot, Start, R(A...) noexcept> {
    static R call(A... args) noexcept
    {
        Slot.set(Start);
        return Start(args...);
    }
};

struct stand_in {
    const char* name;
    const void* kernel;  // what the slot starts at
    const void* resolver;
};

template <auto& Slot, auto* Start>
stand_in make_stand_in(const char* name)
{
    using fn = std::remove_pointer_t<decltype(Start)>;
    return {name, reinterpret_cast<const void*>(Start),
            reinterpret_cast<const void*>(&first_use<Slot, Start, fn>::call)};
}

struct recorder {
    std::string program;
    std::FILE* out = nullptr;
    std::vector<slot_access> slots;
    std::vector<const void*> start;
    std::vector<bool> always;
    bool row = false;
    std::string gate;  // what a row's check of what it needs asked
};

recorder& state()
{
    static recorder r;
    return r;
}

}  // namespace

bool slot_record_start(const std::string& program)
{
    const char* dir = std::getenv("TARN_SLOT_RECORD");
    if (!dir || !*dir)
        return false;
    recorder& r = state();
    r.program = program;
    r.slots = every_slot();
    const stand_in stand_ins[] = {
        make_stand_in<aes_wipe_key_slot, aes_wipe_key_generic>("aes_wipe_key_slot"),
        make_stand_in<mp_mont28_mul_slot, mp_mont28_mul_sse2>("mp_mont28_mul_slot"),
        make_stand_in<mp_mont28_sqr_slot, mp_mont28_sqr_sse2_select>("mp_mont28_sqr_slot"),
    };
    // What any record's resolvers choose: a function slot that starts at one
    // of these starts at a kernel, not at a resolver.
    std::vector<std::set<const void*>> choices(r.slots.size());
    std::vector<cpu_info> records{*cpu_info_get(), fake_cpu({})};
    for (const cpu_class& c : cpu_classes()) {
        records.push_back(c.record());
        records.push_back(as_host_can(c.record()));
    }
    for (const cpu_info& ci : records) {
        const slots_as held(ci);
        for (size_t i = 0; i < r.slots.size(); i++)
            choices[i].insert(held.values()[i]);
    }
    std::string already;
    for (size_t i = 0; i < r.slots.size(); i++) {
        const slot_access& s = r.slots[i];
        const void* now = s.get();
        const stand_in* in = nullptr;
        for (const stand_in& x : stand_ins)
            if (std::strcmp(x.name, s.name) == 0)
                in = &x;
        bool chosen = s.table ? now != nullptr : choices[i].count(now) > 0;
        if (in) {
            chosen = now != in->kernel;
            if (!chosen)
                now = in->resolver;
        }
        r.start.push_back(now);
        r.always.push_back(chosen);
        if (chosen)
            add_word(already, s.name);
    }
    if (!already.empty())
        std::fprintf(stderr, "slot record: these slots hold a choice at the start, so every test reads them: %s\n",
                     already.c_str());
    std::string file = dir;
    file += '/';
    file += program;
    file += '.';
    file += std::to_string(getpid());
    r.out = std::fopen(file.c_str(), "a");
    if (!r.out) {
        std::perror(file.c_str());
        std::exit(2);
    }
    slot_record_begin();
    return true;
}

void slot_record_begin()
{
    recorder& r = state();
    for (size_t i = 0; i < r.slots.size(); i++)
        r.slots[i].set(r.start[i]);
    // The Brainpool SSE2 square's flag starts clear and is set with the slot.
    brainpool256_cpu_tuning.store(0);
    brainpool384_cpu_tuning.store(0);
    brainpool512_cpu_tuning.store(0);
    take_feature_view_use();
    r.row = false;
    r.gate.clear();
}

void slot_record_row()
{
    recorder& r = state();
    if (!r.out)
        return;
    add_feature_view_use(r.gate, "gate:");
    r.row = true;
}

std::string slot_record_reads()
{
    const recorder& r = state();
    std::string out;
    for (size_t i = 0; i < r.slots.size(); i++)
        if (r.always[i] || r.slots[i].get() != r.start[i])
            add_word(out, r.slots[i].name);
    add_feature_view_use(out, "");
    return out;
}

void slot_record_end(const std::string& test, const std::string& also)
{
    recorder& r = state();
    if (!r.out)
        return;
    std::string reads = slot_record_reads();
    if (r.row)
        add_word(reads, "row");
    if (!r.gate.empty())
        add_word(reads, r.gate);
    if (!also.empty())
        add_word(reads, also);
    std::fprintf(r.out, "%s\t%s\t%s\n", r.program.c_str(), test.c_str(), reads.c_str());
    std::fflush(r.out);
}

}  // namespace tarn_test
