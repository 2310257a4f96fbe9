// The coverage check of a run's trace programs (tests/support/trace_coverage.h):
//
//     trace_coverage DIR ALLOW_LIST REQUIRED_LIST SLOT_CLASSES PROGRAM...
//
// merges what the tests of every PROGRAM left in DIR/<program name>, prints
// one line per kernel function, "coverage <function>: <executed>/<total>",
// with the unexecuted runs of a short one (offsets and source lines), writes
// the same to DIR/report.txt and each judged kernel's verdict to
// DIR/verdicts.txt, and exits 1 when a judged kernel keeps unexecuted other
// than exactly what the allow-list grants it, when an allow-list entry
// judged nothing though the run can run a kernel it names, or when a kernel
// of the closed list (every function of the programs whose own instructions
// need a feature valgrind cannot execute, and what REQUIRED_LIST names) that
// the run can run was judged by no row and is not exempted by name.
//
// In a run as a processor class (TARN_TEST_AS), TARN_TRACE_COVERAGE_BASE
// names the native run's DIR: the native records of the tests this run did
// not run join this run's, a kernel is required only where the class's
// slots reach it and its record (kept to this host) has what the kernel's
// rows need (SLOT_CLASSES --traced REQUIRED_LIST CLASS), and a kernel
// judged from this run's own records alone must have its native verdict;
// those kernels go to DIR/compared.txt. When not every test of the programs
// left its record (a filtered run), it judges nothing and exits 77, the skip
// code.
#include "tests/support/elf_functions.h"
#include "tests/support/trace_coverage.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

using namespace tarn_test;

namespace {

constexpr int skip_code = 77;

std::string run_command(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Every test of the program, as Suite.Name.
std::set<std::string> listed_tests(const std::string& program)
{
    std::set<std::string> tests;
    std::istringstream in(run_command("env -u TARN_TEST_AS '" + program + "' --gtest_list_tests"));
    std::string line, suite;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        if (line[0] != ' ') {
            suite = line.substr(0, line.find(' '));
        } else {
            const size_t b = line.find_first_not_of(' ');
            tests.insert(suite + line.substr(b, line.find(' ', b) - b));
        }
    }
    return tests;
}

// The source line of each address in the function it belongs to (the
// outermost of an inlined chain), from the line tables, through addr2line.
std::map<uint64_t, std::string> source_lines(const std::string& program, const std::vector<uint64_t>& addresses)
{
    std::map<uint64_t, std::string> lines;
    if (addresses.empty())
        return lines;
    std::string command = "addr2line -a -i -e '" + program + "'";
    char text[32];
    for (uint64_t a : addresses) {
        std::snprintf(text, sizeof text, " %#llx", static_cast<unsigned long long>(a));
        command += text;
    }
    std::istringstream in(run_command(command + " 2>/dev/null"));
    std::string line;
    uint64_t at = 0;
    while (std::getline(in, line)) {
        if (line.compare(0, 2, "0x") == 0) {
            at = std::stoull(line, nullptr, 16);
            continue;
        }
        const size_t slash = line.rfind('/', line.rfind(':'));
        std::string where = slash == std::string::npos ? line : line.substr(slash + 1);
        if (const size_t d = where.find(" (discriminator"); d != std::string::npos)
            where.erase(d);
        lines[at] = where;
    }
    return lines;
}

// One process's record (ct_trace.cpp's coverage_recorder); base: the native
// run's, completing a run as a class.
struct process_record {
    std::set<std::string> tests;
    executed_record executed;
    bool base = false;
};

std::vector<process_record> read_records(const std::string& dir, bool base)
{
    std::vector<process_record> out;
    DIR* d = opendir(dir.c_str());
    if (!d)
        return out;
    while (dirent* e = readdir(d)) {
        const std::string file = e->d_name;
        if (file.size() < 9 || file.compare(file.size() - 9, 9, ".executed") != 0)
            continue;
        std::ifstream in(dir + "/" + file);
        process_record r;
        r.base = base;
        std::unordered_set<uint64_t>* into = &r.executed.all;
        std::string line;
        while (std::getline(in, line)) {
            if (line.compare(0, 5, "test ") == 0)
                r.tests.insert(line.substr(5));
            else if (line.compare(0, 6, "owner ") == 0)
                into = &r.executed.by_owner[feature_mask(std::stoul(line.substr(6), nullptr, 16))];
            else if (!line.empty() && line.compare(0, 8, "program ") != 0)
                into->insert(std::stoull(line, nullptr, 16));
        }
        out.push_back(std::move(r));
    }
    closedir(d);
    return out;
}

void add_record(executed_record& to, const executed_record& from)
{
    to.all.insert(from.all.begin(), from.all.end());
    for (const auto& [mask, addresses] : from.by_owner)
        to.by_owner[mask].insert(addresses.begin(), addresses.end());
}

// A kernel function as every program holding it has it: matched by name and
// code, its instructions by offset.
struct merged_kernel {
    std::string name;
    std::string program;         // the first program holding it, for source lines
    uint64_t address = 0;        // its address there
    std::vector<uint64_t> offsets;  // its instructions
    std::set<uint64_t> executed;    // the offsets rows owning it executed: its verdict's
    std::set<uint64_t> any;         // the offsets any row executed
    bool judged = false;            // a row owning it entered it (or a caller)
    bool from_base = false;         // the native records of a class run gave it some of that
    feature_mask tier = 0;          // its tier features (owns)
    feature_mask needs = 0;         // its own instructions' features
    std::string error;
};

feature_mask parse_mask(const std::string& text)
{
    return text.empty() ? 0 : feature_mask(std::stoul(text, nullptr, 16));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s DIR ALLOW_LIST REQUIRED_LIST SLOT_CLASSES PROGRAM...\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1], allow_path = argv[2], required_path = argv[3], slot_classes = argv[4];
    const char* base_env = std::getenv("TARN_TRACE_COVERAGE_BASE");
    const std::string base = base_env ? base_env : "";
    const char* as_env = std::getenv("TARN_TEST_AS");
    const std::string as = as_env ? as_env : "";
    const std::string as_arg = as.empty() ? std::string() : " '" + as + "'";

    // Each program's records: this run's, and the base run's for the tests
    // this run left out.
    struct program_records {
        std::string path, name;
        std::vector<process_record> records;
    };
    std::vector<program_records> programs;
    std::set<std::string> all_tests;
    size_t missing = 0, listed = 0;
    for (int i = 5; i < argc; i++) {
        program_records p;
        p.path = argv[i];
        p.name = p.path.substr(p.path.rfind('/') + 1);
        p.records = read_records(dir + "/" + p.name, false);
        std::set<std::string> ran;
        for (const process_record& r : p.records)
            ran.insert(r.tests.begin(), r.tests.end());
        if (!base.empty())
            for (process_record& r : read_records(base + "/" + p.name, true))
                if (std::none_of(r.tests.begin(), r.tests.end(), [&](const std::string& t) { return ran.count(t); })) {
                    all_tests.insert(r.tests.begin(), r.tests.end());
                    p.records.push_back(std::move(r));
                }
        for (const process_record& r : p.records)
            ran.insert(r.tests.begin(), r.tests.end());
        const std::set<std::string> tests = listed_tests(p.path);
        if (tests.empty()) {
            std::printf("coverage: cannot list the tests of %s\n", p.path.c_str());
            return 1;
        }
        for (const std::string& t : tests)
            missing += ran.count(t) == 0;
        listed += tests.size();
        all_tests.insert(ran.begin(), ran.end());
        programs.push_back(std::move(p));
    }
    if (missing) {
        std::printf("coverage not judged: %zu of the trace programs' %zu tests did not run\n", missing, listed);
        return skip_code;
    }

    std::vector<coverage_allowance> allowances;
    std::string error;
    if (!read_allowances(allow_path, allowances, error)) {
        std::printf("%s\n", error.c_str());
        return 1;
    }

    // The tier features of the functions the slots reach, and the features
    // of the record the run has (this host's, or the class's kept to it).
    std::map<std::string, feature_mask> tiers;
    {
        std::istringstream in(run_command("'" + slot_classes + "' --tiers"));
        for (std::string line; std::getline(in, line);)
            if (const size_t tab = line.rfind('\t'); tab != std::string::npos)
                tiers[line.substr(0, tab)] = parse_mask(line.substr(tab + 1));
        if (tiers.empty()) {
            std::printf("coverage: %s --tiers listed no function\n", slot_classes.c_str());
            return 1;
        }
    }
    std::string record_text = run_command("'" + slot_classes + "' --record" + as_arg);
    record_text.erase(record_text.find_last_not_of("\n") + 1);
    if (record_text.empty() || record_text.find_first_not_of("0123456789abcdef") != std::string::npos) {
        std::printf("coverage: %s --record gave no feature mask\n", slot_classes.c_str());
        return 1;
    }
    const feature_mask record = parse_mask(record_text);

    // Every program's kernels, merged: those the traces reach, and every
    // function whose own instructions need a feature valgrind cannot execute
    // (the closed list of what must be judged), entered or not.
    std::map<std::pair<std::string, std::string>, merged_kernel> kernels;  // by name and shape
    std::map<std::string, feature_mask> tier_functions;  // every function with a tier's instructions: its needs
    for (const program_records& p : programs) {
        const elf_functions elf(p.path);
        if (!elf.ok()) {
            std::printf("%s: no symbol table\n", p.path.c_str());
            return 1;
        }
        executed_record executed, native;
        for (const process_record& r : p.records) {
            add_record(executed, r.executed);
            if (r.base)
                add_record(native, r.executed);
        }
        std::vector<function_coverage> found = kernel_coverage(elf, executed.all);
        std::set<uint64_t> have;
        for (const function_coverage& c : found)
            have.insert(c.function->address);
        for (const function_coverage& c : found)
            tier_functions[function_name(*c.function)] |= c.needs;
        for (const elf_function& f : elf.functions())
            if (f.size && !have.count(f.address))
                if (function_coverage c = count_coverage(elf, f, executed.all); c.error.empty() && c.tier) {
                    tier_functions[function_name(f)] |= c.needs;
                    if (c.needs & valgrind_cannot_run_mask)
                        found.push_back(std::move(c));
                }
        std::vector<feature_mask> tier;
        for (const function_coverage& c : found) {
            const auto t = tiers.find(function_name(*c.function));
            tier.push_back(t != tiers.end() ? t->second : c.needs);
        }
        // Verdicts count what rows owning a kernel executed; in a class run,
        // those the native records served are not compared.
        const kernel_view all = own_row_coverage(elf, found, tier, executed);
        const kernel_view from_base = base.empty() ? kernel_view{} : own_row_coverage(elf, found, tier, native);
        for (size_t i = 0; i < found.size(); i++) {
            const function_coverage& c = found[i];
            const std::string name = function_name(*c.function);
            merged_kernel& k = kernels[{name, c.shape}];
            if (k.program.empty()) {
                k.name = name;
                k.program = p.path;
                k.address = c.function->address;
                for (uint64_t a : c.instructions)
                    k.offsets.push_back(a - c.function->address);
                k.error = c.error;
            }
            for (uint64_t a : c.instructions)
                if (executed.all.count(a))
                    k.any.insert(a - c.function->address);
            k.executed.insert(all.executed[i].begin(), all.executed[i].end());
            k.judged = k.judged || all.judged[i];
            if (!base.empty())
                k.from_base = k.from_base || from_base.judged[i] || !from_base.executed[i].empty();
            k.tier = tier[i];
            k.needs = c.needs;
        }
    }
    // A name held with different code by different programs is told apart
    // by the first program holding each.
    std::map<std::string, int> names;
    for (const auto& [key, k] : kernels)
        names[k.name]++;

    std::ostringstream report;
    int failed = 0;
    std::set<std::string> judged_names;
    std::map<std::string, std::string> verdict_of;
    std::set<std::string> compared_here;  // judged from this run's own records
    std::vector<size_t> allowance_uses(allowances.size());
    size_t judged = 0, not_judged = 0, not_entered = 0;
    for (const auto& [key, k] : kernels) {
        const std::string fn =
            names[k.name] > 1 ? k.name + " [" + k.program.substr(k.program.rfind('/') + 1) + "]" : k.name;
        if (!k.error.empty()) {
            report << "coverage " << fn << ": " << k.error << "\n";
            failed++;
            continue;
        }
        const size_t total = k.offsets.size(), executed = k.executed.size(), short_by = total - executed;
        if (!k.judged) {
            if (k.any.empty() && (k.needs & valgrind_cannot_run_mask)) {
                not_entered++;
                report << "coverage " << fn << ": 0/" << total << " (no row entered it)\n";
                continue;
            }
            not_judged++;
            report << "coverage " << fn << ": " << k.any.size() << "/" << total
                   << (k.any.size() < total ? " (entered by other tiers' rows only; not judged)\n"
                                            : " (entered by other tiers' rows only)\n");
            continue;
        }
        report << "coverage " << fn << ": " << executed << "/" << total;
        if (k.any.size() > executed)
            report << " (" << k.any.size() - executed << " more by other tiers' rows, not counted)";
        judged++;
        judged_names.insert(k.name);
        if (!k.from_base)
            compared_here.insert(fn);
        const coverage_allowance* allowed = nullptr;
        for (size_t i = 0; i < allowances.size(); i++)
            if (allowance_names(allowances[i].function, k.name)) {
                allowed = &allowances[i];
                allowance_uses[i]++;
            }
        switch (judge_coverage(short_by, allowed)) {
        case coverage_verdict::complete:
            verdict_of[fn] = "complete";
            report << "\n";
            continue;
        case coverage_verdict::allowed:
            verdict_of[fn] = "allowed";
            report << " (" << short_by << " unexecuted allowed: " << allowed->reason << ")\n";
            continue;
        case coverage_verdict::loose:
            verdict_of[fn] = "loose";
            failed++;
            report << "  LOOSE: the allow-list's \"" << allowed->function << "\" grants " << allowed->unexecuted
                   << ", " << short_by << " unexecuted here: the count is exact (a pattern naming kernels of "
                   << "different counts is split)\n";
            continue;
        case coverage_verdict::short_of_it:
            break;
        }
        verdict_of[fn] = "short";
        failed++;
        report << (allowed ? "  SHORT: more unexecuted than the allow-list's " + std::to_string(allowed->unexecuted)
                           : std::string("  SHORT: not in the allow-list"))
               << "\n";
        // The unexecuted runs: first offset, instructions, source line.
        std::vector<std::pair<uint64_t, size_t>> runs;
        bool in_run = false;
        for (uint64_t o : k.offsets) {
            if (k.executed.count(o)) {
                in_run = false;
                continue;
            }
            if (in_run)
                runs.back().second++;
            else
                runs.push_back({o, 1});
            in_run = true;
        }
        std::vector<uint64_t> starts;
        for (const auto& r : runs)
            starts.push_back(k.address + r.first);
        const auto lines = source_lines(k.program, starts);
        for (const auto& [at, n] : runs) {
            char text[96];
            std::snprintf(text, sizeof text, "    +%#llx: %zu instruction%s unexecuted",
                          static_cast<unsigned long long>(at), n, n == 1 ? "" : "s");
            report << text;
            if (auto it = lines.find(k.address + at); it != lines.end())
                report << " (" << it->second << ")";
            report << "\n";
        }
    }

    // What slot_classes knows of the kernels: the features their tier's rows
    // need (of those the slots reach, and those the required list names)
    // and whether they are required here.
    struct listed_kernel {
        std::string features;
        bool required = false;  // runnable here
        bool judged = false;    // of the closed list
    };
    std::map<std::string, listed_kernel> listed_kernels;
    {
        std::istringstream in(run_command("'" + slot_classes + "' --traced '" + required_path + "'" + as_arg));
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string name, features;
            int required = 0, judged_one = 0;
            if (std::getline(fields, name, '\t') && std::getline(fields, features, '\t') &&
                (fields >> required >> judged_one))
                listed_kernels[name] = {features, required != 0, judged_one != 0};
        }
        if (listed_kernels.empty()) {
            report << "coverage: " << slot_classes << " --traced listed no kernel\n";
            failed++;
        }
    }
    // Whether the run can run a kernel's rows: as slot_classes says for the
    // kernels it lists; otherwise natively where the record has the
    // features of the kernel's own instructions, and as a class not at all
    // (its slots reach the kernel through no call slot_classes can follow).
    auto runnable = [&](const std::string& name, feature_mask needs) {
        if (const auto it = listed_kernels.find(name); it != listed_kernels.end())
            return it->second.required;
        return as.empty() && (needs & ~record) == 0;
    };

    // Allow-list entries that judged nothing: stale, unless every kernel
    // they name is one this run cannot run. As a class, that is any but a
    // kernel of the closed list the class's slots reach: the rows judging a
    // kernel valgrind runs (a helper of several tiers) are not known.
    for (size_t i = 0; i < allowances.size(); i++) {
        if (allowance_uses[i])
            continue;
        bool names_one = false, can_run = false;
        for (const auto& [name, needs] : tier_functions)
            if (allowance_names(allowances[i].function, name)) {
                names_one = true;
                const auto entry = listed_kernels.find(name);
                can_run = can_run || (as.empty() ? runnable(name, needs)
                                                 : entry != listed_kernels.end() && entry->second.judged &&
                                                       entry->second.required);
            }
        if (!names_one || can_run) {
            report << "coverage: the allow-list's \"" << allowances[i].function << "\" names no kernel judged here"
                   << (names_one ? ", though " + std::string(as.empty() ? "this host" : "this class here") +
                                       " runs its rows: the entry goes"
                                 : " nor any kernel of the trace programs: the entry goes")
                   << "\n";
            failed++;
        }
    }

    // The closed list: every kernel whose own instructions need a feature
    // valgrind cannot execute, and the kernels and rows the required list
    // names, must be judged wherever its rows run, but those the required
    // list's "untraced <function> | reason" lines exempt.
    std::vector<std::string> untraced;
    {
        std::ifstream list(required_path);
        for (std::string line; std::getline(list, line);)
            if (line.rfind("untraced ", 0) == 0) {
                std::string name = line.substr(9, line.find('|') - 9);
                name.erase(name.find_last_not_of(" \t") + 1);
                untraced.push_back(name);
            }
    }
    std::map<std::string, std::string> closed;  // name: the features its rows need
    std::set<std::string> closed_required;
    for (const auto& [key, k] : kernels)
        if (k.needs & valgrind_cannot_run_mask) {
            const auto it = listed_kernels.find(k.name);
            closed[k.name] = it != listed_kernels.end() ? it->second.features : "";
            if (runnable(k.name, k.needs))
                closed_required.insert(k.name);
        }
    for (const auto& [name, l] : listed_kernels)
        if (l.judged && name.compare(0, 4, "row ") != 0 && !closed.count(name)) {
            closed[name] = l.features;
            if (l.required)
                closed_required.insert(name);
        }
    for (const std::string& u : untraced)
        if (std::none_of(closed.begin(), closed.end(), [&](const auto& c) { return allowance_names(u, c.first); })) {
            report << "coverage: the required list's \"untraced " << u << "\" names no kernel: the line goes\n";
            failed++;
        }
    size_t exempt = 0, beyond = 0;
    for (const auto& [name, features] : closed) {
        if (std::any_of(untraced.begin(), untraced.end(), [&](const std::string& u) { return allowance_names(u, name); })) {
            exempt++;
            continue;
        }
        if (!closed_required.count(name)) {
            beyond++;
            continue;
        }
        if (!judged_names.count(name)) {
            report << "coverage " << name << ": needs " << (features.empty() ? "features" : features)
                   << " valgrind cannot execute (or is traced on purpose), and no row of its tier traced it\n";
            failed++;
        }
    }
    size_t rows = 0;
    for (const auto& [name, l] : listed_kernels)
        if (name.compare(0, 4, "row ") == 0) {
            rows++;
            if (l.required && !all_tests.count(name.substr(4))) {
                report << "coverage: " << name << " (needs " << l.features
                       << ") is traced on purpose and no trace program has it\n";
                failed++;
            }
        }
    report << "coverage: " << judged << " kernels judged, " << not_judged << " entered by other tiers' rows only, "
           << not_entered << " not entered; of the " << closed.size() << " kernels that must be judged and "
           << rows << " rows that must be traced, " << exempt << " kernels exempted by name, " << beyond
           << " beyond " << (as.empty() ? "this host" : "this class here") << "\n";

    // The same verdicts natively and in this class, for the kernels judged
    // from this run's own records.
    if (!base.empty()) {
        std::ifstream native(base + "/verdicts.txt");
        std::ofstream compared(dir + "/compared.txt");
        size_t same = 0, differ = 0;
        for (std::string line; std::getline(native, line);) {
            const size_t tab = line.rfind('\t');
            if (tab == std::string::npos)
                continue;
            const std::string fn = line.substr(0, tab), verdict = line.substr(tab + 1);
            const auto it = verdict_of.find(fn);
            if (it == verdict_of.end() || !compared_here.count(fn))
                continue;
            compared << fn << "\n";
            if (it->second == verdict) {
                same++;
                continue;
            }
            differ++;
            failed++;
            report << "coverage " << fn << ": verdict " << it->second << " as " << (as.empty() ? "this run" : as)
                   << ", " << verdict << " natively\n";
        }
        report << "coverage verdicts: " << same + differ
               << " kernels judged natively and from this run's own records, " << differ << " differ\n";
    }

    const std::string text = report.str();
    std::fputs(text.c_str(), stdout);
    std::ofstream(dir + "/report.txt") << text;
    std::ofstream out(dir + "/verdicts.txt");
    for (const auto& [fn, verdict] : verdict_of)
        out << fn << "\t" << verdict << "\n";
    return failed ? 1 : 0;
}
