// The main of the GoogleTest programs: TARN_TEST_AS=<class> runs the program
// as on that processor class (test_as.h); its first line says so.
// TARN_SLOT_RECORD=<dir> records which dispatch slots each test reads
// (slot_record.h). TARN_TEST_LIST=<file> runs only the tests the file names
// for this program, one "<program>\t<test>" a line (the tests the test
// command runs as a class), with GTEST_FILTER's exclusions still applied.
#include "tests/support/slot_record.h"
#include "tests/support/test_as.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Records what each test reads. What a suite's SetUpTestSuite reads counts
// for each of its tests: they use what it made.
class slot_recorder : public testing::EmptyTestEventListener {
    void OnTestSuiteStart(const testing::TestSuite&) override
    {
        tarn_test::slot_record_begin();
        suite_started_ = true;
    }
    void OnTestStart(const testing::TestInfo&) override
    {
        if (suite_started_)
            suite_reads_ = tarn_test::slot_record_reads();
        suite_started_ = false;
        tarn_test::slot_record_begin();
    }
    void OnTestEnd(const testing::TestInfo& t) override
    {
        tarn_test::slot_record_end(std::string(t.test_suite_name()) + "." + t.name(), suite_reads_);
    }

    bool suite_started_ = false;
    std::string suite_reads_;
};

std::string base_name(const char* path)
{
    const std::string p = path;
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The filter of TARN_TEST_LIST's tests for this program, keeping the
// exclusions (after '-') of the filter already set.
void filter_from_list(const char* file, const std::string& program)
{
    std::ifstream in(file);
    if (!in) {
        std::fprintf(stderr, "TARN_TEST_LIST=%s: cannot be read\n", file);
        std::exit(2);
    }
    std::string line, names;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos && line.compare(0, tab, program) == 0 && tab == program.size())
        {
            if (!names.empty())
                names += ':';
            names += line.substr(tab + 1);
        }
    }
    const std::string now = GTEST_FLAG_GET(filter);
    const size_t minus = now.find('-');
    const std::string excluded = minus == std::string::npos ? "" : now.substr(minus);
    // No test named: a pattern no test name matches ('=' cannot be in one).
    std::string combined = names.empty() ? "=" : names;
    combined += excluded;
    GTEST_FLAG_SET(filter, combined);
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (const std::string as = tarn_test::start_test_as(); !as.empty()) {
        std::printf("%s\n", as.c_str());
        std::fflush(stdout);
    }
    const std::string program = base_name(argv[0]);
    if (const char* list = std::getenv("TARN_TEST_LIST"); list && *list)
        filter_from_list(list, program);
    if (tarn_test::slot_record_start(program))
        testing::UnitTest::GetInstance()->listeners().Append(new slot_recorder);
    return RUN_ALL_TESTS();
}
