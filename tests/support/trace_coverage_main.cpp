// The coverage check of a run's trace programs (tests/support/trace_coverage.h):
//
//     trace_coverage DIR ALLOW_LIST REQUIRED_LIST SLOT_CLASSES PROGRAM...
//
// merges what the tests of every PROGRAM left in DIR/<program name>, prints
// one line per kernel function, "coverage <function>: <executed>/<total>",
// with the unexecuted runs of a short one (offsets and source lines), writes
// the same to DIR/report.txt and each judged kernel's verdict to
// DIR/verdicts.txt, and exits 1 when a judged kernel keeps more instructions
// unexecuted than the allow-list grants it, or when a kernel that must be
// traced here (SLOT_CLASSES --traced REQUIRED_LIST) was judged by no row.
//
// In a run as a processor class (TARN_TEST_AS), TARN_TRACE_COVERAGE_BASE
// names the native run's DIR: the native records of the tests this run did
// not run join this run's, the required kernels are those the class's record
// (kept to this host) can run, and a kernel judged both here and natively
// must have the same verdict; the kernels compared go to DIR/compared.txt.
// When not every test of the programs left its record (a filtered run), it
// judges nothing and exits 77, the skip code.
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

// One process's record (ct_trace.cpp's coverage_recorder).
struct process_record {
    std::set<std::string> tests;
    executed_record executed;
};

std::vector<process_record> read_records(const std::string& dir)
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

// A kernel function as every program holding it has it: matched by name and
// code, its instructions by offset.
struct merged_kernel {
    std::string name;
    std::string program;         // the first program holding it, for source lines
    uint64_t address = 0;        // its address there
    std::vector<uint64_t> offsets;  // its instructions
    std::set<uint64_t> executed;    // the offsets any row executed
    bool judged = false;            // a row owning it entered it (or a caller)
    feature_mask tier = 0;          // its tier features (owns)
    std::string error;
};

struct required_kernel {
    std::string features;
    bool runnable = false;
};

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
        p.records = read_records(dir + "/" + p.name);
        std::set<std::string> ran;
        for (const process_record& r : p.records)
            ran.insert(r.tests.begin(), r.tests.end());
        if (!base.empty())
            for (process_record& r : read_records(base + "/" + p.name))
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

    // The tier features of the functions the slots reach.
    std::map<std::string, feature_mask> tiers;
    {
        std::istringstream in(run_command("'" + slot_classes + "' --tiers"));
        for (std::string line; std::getline(in, line);)
            if (const size_t tab = line.rfind('\t'); tab != std::string::npos)
                tiers[line.substr(0, tab)] = feature_mask(std::stoul(line.substr(tab + 1), nullptr, 16));
        if (tiers.empty()) {
            std::printf("coverage: %s --tiers listed no function\n", slot_classes.c_str());
            return 1;
        }
    }

    // Every program's kernels, merged.
    std::map<std::pair<std::string, std::string>, merged_kernel> kernels;  // by name and shape
    for (const program_records& p : programs) {
        const elf_functions elf(p.path);
        if (!elf.ok()) {
            std::printf("%s: no symbol table\n", p.path.c_str());
            return 1;
        }
        executed_record executed;
        for (const process_record& r : p.records) {
            executed.all.insert(r.executed.all.begin(), r.executed.all.end());
            for (const auto& [mask, addresses] : r.executed.by_owner)
                executed.by_owner[mask].insert(addresses.begin(), addresses.end());
        }
        const std::vector<function_coverage> found = kernel_coverage(elf, executed.all);
        std::map<uint64_t, const function_coverage*> by_address;
        for (const function_coverage& c : found)
            by_address[c.function->address] = &c;
        // The owner masks of the rows that entered each kernel; a kernel no
        // row entered takes those of the kernels calling it.
        std::map<uint64_t, std::set<feature_mask>> entered;
        for (const auto& [mask, addresses] : executed.by_owner)
            for (uint64_t a : addresses)
                if (const elf_function* f = elf.at(a); f && by_address.count(f->address))
                    entered[f->address].insert(mask);
        std::map<uint64_t, std::set<feature_mask>> reaching = entered;
        for (bool grew = true; grew;) {
            grew = false;
            for (const function_coverage& c : found)
                for (uint64_t t : c.targets)
                    if (by_address.count(t) && !entered.count(t) && !std::any_of(
                            by_address[t]->instructions.begin(), by_address[t]->instructions.end(),
                            [&](uint64_t a) { return executed.all.count(a) != 0; }))
                        for (feature_mask m : reaching[c.function->address])
                            grew = reaching[t].insert(m).second || grew;
        }
        for (const function_coverage& c : found) {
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
                    k.executed.insert(a - c.function->address);
            const auto tier = tiers.find(name);
            k.tier = tier != tiers.end() ? tier->second : c.needs;
            for (feature_mask m : reaching[c.function->address])
                k.judged = k.judged || owns(m, k.tier);
        }
    }
    // A name held with different code by different programs is told apart
    // by the first program holding each.
    std::map<std::string, int> names;
    for (const auto& [key, k] : kernels)
        names[k.name]++;

    std::ostringstream report, verdicts;
    int failed = 0;
    std::set<std::string> judged_names;
    std::map<std::string, std::string> verdict_of;
    size_t judged = 0, not_judged = 0;
    for (const auto& [key, k] : kernels) {
        const std::string fn =
            names[k.name] > 1 ? k.name + " [" + k.program.substr(k.program.rfind('/') + 1) + "]" : k.name;
        if (!k.error.empty()) {
            report << "coverage " << fn << ": " << k.error << "\n";
            failed++;
            continue;
        }
        const size_t total = k.offsets.size(), executed = k.executed.size(), short_by = total - executed;
        report << "coverage " << fn << ": " << executed << "/" << total;
        if (!k.judged) {
            not_judged++;
            report << (short_by ? " (entered by other tiers' rows only; not judged)\n"
                                : " (entered by other tiers' rows only)\n");
            continue;
        }
        judged++;
        judged_names.insert(k.name);
        const coverage_allowance* allowed = nullptr;
        for (const coverage_allowance& a : allowances)
            if (allowance_names(a.function, k.name))
                allowed = &a;
        if (short_by == 0) {
            verdict_of[fn] = "complete";
            // An entry with a '*' may still serve other functions.
            const bool named = allowed && allowed->function.find('*') == std::string::npos;
            report << (named ? " (complete; its allow-list entry can go)\n" : "\n");
            continue;
        }
        if (allowed && short_by <= allowed->unexecuted) {
            verdict_of[fn] = "allowed";
            report << " (up to " << allowed->unexecuted << " unexecuted allowed";
            if (short_by < allowed->unexecuted)
                report << ", can shrink to " << short_by;
            report << ": " << allowed->reason << ")\n";
            continue;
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

    // The kernels that must be judged wherever their features run, but those
    // the required list's "untraced <function> | reason" lines exempt.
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
    const std::string traced = run_command("'" + slot_classes + "' --traced '" + required_path + "'" +
                                           (as.empty() ? std::string() : " '" + as + "'"));
    std::istringstream in(traced);
    size_t required = 0, beyond_host = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string name, features;
        int runnable = 0;
        if (!std::getline(fields, name, '\t') || !std::getline(fields, features, '\t') || !(fields >> runnable))
            continue;
        required++;
        if (!runnable) {
            beyond_host++;
            continue;
        }
        if (name.compare(0, 4, "row ") == 0) {
            if (!all_tests.count(name.substr(4))) {
                report << "coverage: " << name << " (needs " << features
                       << ") is traced on purpose and no trace program has it\n";
                failed++;
            }
        } else if (!judged_names.count(name) &&
                   std::none_of(untraced.begin(), untraced.end(),
                                [&](const std::string& u) { return allowance_names(u, name); })) {
            report << "coverage " << name << ": needs " << features
                   << ", which valgrind cannot execute or which is traced on purpose, and no row of its tier "
                      "traced it\n";
            failed++;
        }
    }
    if (required == 0) {
        report << "coverage: " << slot_classes << " --traced listed no kernel\n";
        failed++;
    }
    report << "coverage: " << judged << " kernels judged, " << not_judged
           << " entered by other tiers' rows only; of the " << required << " kernels and rows that must be traced, "
           << beyond_host << " need features " << (as.empty() ? "this host" : "this class here") << " lacks\n";

    // The same verdicts natively and in this class.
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
            if (it == verdict_of.end())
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
        report << "coverage verdicts: " << same + differ << " kernels judged here and natively, " << differ
               << " differ\n";
    }

    const std::string text = report.str();
    std::fputs(text.c_str(), stdout);
    std::ofstream(dir + "/report.txt") << text;
    std::ofstream out(dir + "/verdicts.txt");
    for (const auto& [fn, verdict] : verdict_of)
        out << fn << "\t" << verdict << "\n";
    return failed ? 1 : 0;
}
