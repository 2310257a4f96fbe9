// The tests' one temporary-folder helper: a fresh folder under GoogleTest's
// temporary directory, removed with everything in it when its owner goes;
// and one folder for the whole test process, removed at exit.
#pragma once

#include <string>

namespace tarn_test {

class temp_dir {
public:
    // temp_dir: makes <TempDir>/<prefix>-XXXXXX; throws std::runtime_error
    // when it cannot.
    explicit temp_dir(const std::string& prefix = "tarn");
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::string& path() const { return path_; }
    // The path of `name` inside the folder (nothing is created).
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// process_temp_dir: the process's own folder, made on first use and removed
// at exit.
const std::string& process_temp_dir();

}  // namespace tarn_test
