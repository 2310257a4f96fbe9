// Linked into each constant-time program: before its main, TARN_TEST_AS=<class>
// sets the program up as on that class (test_as.h), so its own result checks
// run on the class's choices; TARN_SLOT_RECORD=<dir> records which dispatch
// slots the program reads (slot_record.h), as one test named by its
// arguments joined with '/' (the tier, or nothing), written at exit.
#include "tests/support/slot_record.h"
#include "tests/support/test_as.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The program's name and its arguments joined with '/', from the command line.
void program_and_arguments(std::string* program, std::string* arguments)
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = all.find('\0');
    const std::string path = all.substr(0, at);
    *program = path.substr(path.rfind('/') + 1);
    while (at != std::string::npos && at + 1 < all.size()) {
        const size_t next = all.find('\0', at + 1);
        if (!arguments->empty())
            *arguments += '/';
        *arguments += all.substr(at + 1, next - at - 1);
        at = next;
    }
}

std::string arguments;

bool start()
{
    tarn_test::start_test_as();
    std::string program;
    program_and_arguments(&program, &arguments);
    if (tarn_test::slot_record_start(program))
        std::atexit([] { tarn_test::slot_record_end(arguments); });
    return true;
}

[[maybe_unused]] const bool started = start();

}  // namespace
