// The coverage test of a trace program (tests/support/trace_coverage.h):
//
//     trace_coverage PROGRAM DIR ALLOW_LIST
//
// merges what the program's tests left in DIR, prints one line per kernel
// function, "coverage <function>: <executed>/<total>", with the unexecuted
// runs of a short one (offsets and source lines), writes the same to
// DIR/report.txt, and exits 1 when a kernel keeps more instructions
// unexecuted than the allow-list grants it. When not every test of the
// program left its record (a filtered run), it judges nothing and exits 77,
// the skip code.
#include "tests/support/elf_functions.h"
#include "tests/support/trace_coverage.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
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
    std::istringstream in(run_command("'" + program + "' --gtest_list_tests"));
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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PROGRAM DIR ALLOW_LIST\n", argv[0]);
        return 2;
    }
    const std::string program = argv[1], dir = argv[2], allow_path = argv[3];
    const std::string name = program.substr(program.rfind('/') + 1);

    std::set<std::string> ran;
    std::unordered_set<uint64_t> executed;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string file = e->d_name;
            if (file.size() < 9 || file.compare(file.size() - 9, 9, ".executed") != 0)
                continue;
            std::ifstream in(dir + "/" + file);
            std::string line;
            while (std::getline(in, line)) {
                if (line.compare(0, 5, "test ") == 0)
                    ran.insert(line.substr(5));
                else if (!line.empty())
                    executed.insert(std::stoull(line, nullptr, 16));
            }
        }
        closedir(d);
    }
    const std::set<std::string> all = listed_tests(program);
    if (all.empty()) {
        std::printf("%s: cannot list the tests of %s\n", name.c_str(), program.c_str());
        return 1;
    }
    size_t missing = 0;
    for (const std::string& t : all)
        missing += ran.count(t) == 0;
    if (missing) {
        std::printf("coverage of %s not judged: %zu of its %zu tests did not run\n", name.c_str(), missing,
                    all.size());
        return skip_code;
    }

    std::vector<coverage_allowance> allowances;
    std::string error;
    if (!read_allowances(allow_path, allowances, error)) {
        std::printf("%s\n", error.c_str());
        return 1;
    }
    // The entries that serve other programs only.
    std::erase_if(allowances, [&](const coverage_allowance& a) {
        return !a.programs.empty() && std::find(a.programs.begin(), a.programs.end(), name) == a.programs.end();
    });
    const elf_functions elf(program);
    if (!elf.ok()) {
        std::printf("%s: no symbol table\n", program.c_str());
        return 1;
    }

    std::ostringstream report;
    int failed = 0;
    for (const function_coverage& c : kernel_coverage(elf, executed)) {
        const std::string fn = function_name(*c.function);
        if (!c.error.empty()) {
            report << "coverage " << fn << ": " << c.error << "\n";
            failed++;
            continue;
        }
        report << "coverage " << fn << ": " << c.executed << "/" << c.total;
        const size_t short_by = c.total - c.executed;
        const coverage_allowance* allowed = nullptr;
        for (const coverage_allowance& a : allowances)
            if (allowance_names(a.function, fn))
                allowed = &a;
        if (short_by == 0) {
            // An entry with a '*' may still serve other functions.
            const bool named = allowed && allowed->function.find('*') == std::string::npos;
            report << (named ? " (complete here; its allow-list entry can go unless another program needs it)\n" : "\n");
            continue;
        }
        if (allowed && short_by <= allowed->unexecuted) {
            report << " (up to " << allowed->unexecuted << " unexecuted allowed";
            if (short_by < allowed->unexecuted)
                report << ", can shrink to " << short_by;
            report << ": " << allowed->reason << ")\n";
            continue;
        }
        failed++;
        report << (allowed ? "  SHORT: more unexecuted than the allow-list's " + std::to_string(allowed->unexecuted)
                           : std::string("  SHORT: not in the allow-list"))
               << "\n";
        // The unexecuted runs: first offset, instructions, source line.
        std::vector<std::pair<uint64_t, size_t>> runs;
        const std::vector<uint64_t>& u = c.unexecuted;
        for (size_t i = 0; i < u.size(); i++) {
            // One run while no executed instruction lies between.
            bool adjacent = i > 0;
            for (uint64_t a = i > 0 ? u[i - 1] + 1 : 0; adjacent && a < u[i]; a++)
                adjacent = executed.count(a) == 0;
            if (adjacent)
                runs.back().second++;
            else
                runs.push_back({u[i], 1});
        }
        std::vector<uint64_t> starts;
        for (const auto& r : runs)
            starts.push_back(r.first);
        const auto lines = source_lines(program, starts);
        for (const auto& [at, n] : runs) {
            char text[96];
            std::snprintf(text, sizeof text, "    +%#llx: %zu instruction%s unexecuted",
                          static_cast<unsigned long long>(at - c.function->address), n, n == 1 ? "" : "s");
            report << text;
            if (auto it = lines.find(at); it != lines.end())
                report << " (" << it->second << ")";
            report << "\n";
        }
    }
    const std::string text = report.str();
    std::fputs(text.c_str(), stdout);
    std::ofstream(dir + "/report.txt") << "coverage of " << name << ":\n" << text;
    return failed ? 1 : 0;
}
