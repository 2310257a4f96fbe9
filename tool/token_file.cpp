#include "tool/token_file.h"

#include "tarn/concat.h"

#include "crypto/runtime/fileio.h"
#include "crypto/runtime/unicode.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail_open(const tarn::string& path)
{
    throw std::runtime_error(tarn::concat("Could not open: '", path, '\''));
}

[[noreturn]] void fail_write(const tarn::string& path)
{
    throw std::runtime_error(tarn::concat("Could not write: '", path, '\''));
}

// Writes all of data and closes fd, whose close can report a delayed write
// error (quota, network file systems). False on any failure; fd is closed
// either way.
bool write_and_close(int fd, std::string_view data)
{
    bool ok = fd_write_all(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    return fd_close(fd) == 0 && ok;
}

// Devices and FIFOs (/dev/null, a pipe a reader waits on) are written as they
// are: there is nothing to replace, and renaming over a device node would
// destroy it.
void write_in_place(const tarn::string& path, std::string_view token)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        fail_open(path);
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
        // Replaced by a file since it was looked at: never write one in place.
        fd_close(fd);
        fail_open(path);
    }
    if (!write_and_close(fd, token))
        fail_write(path);
}

void replace_atomically(const tarn::string& path, std::string_view token)
{
    // In the target's folder, so the rename stays on one file system.
    const size_t slash = path.rfind('/');
    std::string temp;
    if (slash != tarn::string::npos)
        temp.assign(path, 0, slash + 1);
    temp += ".tarn-jwt-XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600 before the umask
    if (fd < 0)
        fail_open(path);
    if (!write_and_close(fd, token) || std::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        fail_write(path);
    }
}

}  // namespace

void write_token_file(const tarn::string& path, std::string_view token)
{
    if (!utf_valid_utf8(path.data(), path.size()))
        fail_open(path);
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        // A link to a file is refused rather than followed: a link planted in
        // a shared folder could otherwise aim the new file anywhere. A link
        // to a device or FIFO (/dev/stdout) is written through.
        const bool link = S_ISLNK(st.st_mode);
        if (link && ::stat(path.c_str(), &st) != 0)
            fail_open(path);
        if (S_ISDIR(st.st_mode) || (link && S_ISREG(st.st_mode)))
            fail_open(path);
        if (!S_ISREG(st.st_mode))
            return write_in_place(path, token);
    } else if (errno != ENOENT) {
        fail_open(path);
    }
    replace_atomically(path, token);
}
