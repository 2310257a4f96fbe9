// Shared pieces of the tool tests: the driver run in-process and temporary
// files.
#pragma once

#include "tests/support/oracle.h"
#include "tests/support/temp_dir.h"
#include "tool/driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tool_test {

struct outcome {
    int code;
    std::string out;
    std::string err;
};

// tool_main over args, with "tarn-jwt" as argv[0].
inline outcome run(std::vector<std::string> args)
{
    args.insert(args.begin(), "tarn-jwt");
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    std::ostringstream out, err;
    int code = tool_main(static_cast<int>(argv.size()), argv.data(), out, err);
    return {code, out.str(), err.str()};
}

// A new file under /tmp holding content; the caller removes it.
inline std::string temp_file(const std::string& content)
{
    std::string path = tarn_test::process_temp_dir() + "/tool-XXXXXX";
    int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
    close(fd);
    return path;
}

}  // namespace tool_test
