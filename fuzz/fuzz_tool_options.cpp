// Random argument vectors through the option driver: no crash, and exit
// codes 0, 1 or 2 only. Arguments are the NUL-separated pieces of the input.
// "--out" is turned into "--nbf" so that a run never writes a file.
#include "tool/driver.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> args = {"tarn-jwt"};
    std::string cur;
    for (size_t i = 0; i < size && args.size() < 24; i++) {
        if (data[i] == 0) {
            args.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(char(data[i]));
        }
    }
    if (!cur.empty())
        args.push_back(cur);
    std::vector<const char*> argv;
    for (std::string& a : args) {
        if (a == "--out")
            a = "--nbf";
        argv.push_back(a.c_str());
    }
    std::ostringstream out, err;
    int code = tool_main(int(argv.size()), argv.data(), out, err);
    if (code < 0 || code > 2)
        std::abort();
    return 0;
}
