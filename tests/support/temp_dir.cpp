#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace tarn_test {

temp_dir::temp_dir(const std::string& prefix)
{
    std::string templ = ::testing::TempDir();
    if (templ.empty() || templ.back() != '/')
        templ += '/';
    templ += prefix + "-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder from " + templ);
    path_ = templ;
}

temp_dir::~temp_dir()
{
    std::error_code ignored;  // a destructor must not throw
    std::filesystem::remove_all(path_, ignored);
}

const std::string& process_temp_dir()
{
    // Never destroyed: static destructors may still use it. atexit removes
    // the folder instead.
    static const temp_dir* dir = [] {
        const temp_dir* d = new temp_dir("tarn-process");
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(process_temp_dir(), ignored);
        });
        return d;
    }();
    return dir->path();
}

}  // namespace tarn_test
