// Descriptor file I/O over POSIX with UTF-8 path names.
#include "crypto/runtime/fileio.h"
#include "crypto/runtime/internal.h"
#include "crypto/runtime/unicode.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Descriptors carry their own flags in the kernel; this stands for the size
// of a per-descriptor record, so that the handle functions keep their
// "record size unknown" refusal.
constexpr uint32_t known_entry_size = 8;

constexpr int access_mask = FD_WRONLY | FD_RDWR;
constexpr int known_flags = access_mask | FD_APPEND | FD_NOINHERIT | FD_CREAT | FD_TRUNC |
                            FD_EXCL | FD_TEXT | FD_BINARY;

// Saves errno on entry; ok(value) restores it, fail(value, e) sets e.
class errno_guard {
public:
    errno_guard() noexcept : saved_(errno) {}
    template <class T>
    T ok(T value) const noexcept
    {
        errno = saved_;
        return value;
    }
    template <class T>
    static T fail(T value, int error) noexcept
    {
        errno = error;
        return value;
    }

private:
    int saved_;
};

// Our open flags as open(2) flags; -1 for unknown bits or both access bits.
int to_posix_flags(int flags) noexcept
{
    if ((flags & ~known_flags) != 0 || (flags & access_mask) == access_mask)
        return -1;
    int f = (flags & FD_RDWR) ? O_RDWR : (flags & FD_WRONLY) ? O_WRONLY : O_RDONLY;
    if (flags & FD_APPEND)
        f |= O_APPEND;
    if (flags & FD_NOINHERIT)
        f |= O_CLOEXEC;
    if (flags & FD_CREAT)
        f |= O_CREAT;
    if (flags & FD_TRUNC)
        f |= O_TRUNC;
    if (flags & FD_EXCL)
        f |= O_EXCL;
    return f;
}

// A path goes to the system as its bytes once it is known to be well-formed
// UTF-8 whose UTF-16 form fits in 0xFFFE bytes. Returns 0 or an errno value.
int check_path(const char* path) noexcept
{
    size_t len;
    if (!ascii_cstr_has_nonascii(path, &len))
        return 0;
    int saved = errno;
    size_t wide = utf_size_utf8_to_utf16le(path, len);
    errno = saved;
    return wide == 0 || wide > 0xFFFE ? EINVAL : 0;
}

int open_retry(const char* path, int posix_flags, int mode) noexcept
{
    int fd;
    do
        fd = open(path, posix_flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool record_size_known() noexcept { return fd_ioinfo_entry_size != 0; }

// F_DUPFD or F_DUPFD_CLOEXEC to a descriptor >= minimum, append set when
// asked. The new descriptor shares fd's open file description.
int dup_at_least(int fd, int minimum, int flags) noexcept
{
    int nfd = fcntl(fd, (flags & FD_NOINHERIT) ? F_DUPFD_CLOEXEC : F_DUPFD, minimum);
    if (nfd < 0 || !(flags & FD_APPEND))
        return nfd;
    int status = fcntl(nfd, F_GETFL);
    if (status < 0 || fcntl(nfd, F_SETFL, status | O_APPEND) < 0) {
        int error = errno;
        close(nfd);
        errno = error;
        return -1;
    }
    return nfd;
}

// The read-all and write-all loop: op is read or write. A count of 0 ends it
// (end of file, or a write that wrote nothing); an error ends it too, and is
// reported only when nothing was transferred.
template <class Byte, class Op>
ssize_t transfer_all(int fd, Byte* p, size_t len, Op op) noexcept
{
    errno_guard g;
    size_t done = 0;
    while (done < len) {
        ssize_t r = op(fd, p + done, len - done);
        if (r > 0) {
            done += size_t(r);
        } else if (r == 0) {
            break;
        } else if (errno != EINTR) {
            if (done == 0)
                return -1;
            break;
        }
    }
    return g.ok(ssize_t(done));
}

}  // namespace

uint32_t fd_ioinfo_entry_size = known_entry_size;

void fd_probe_ioinfo_size() noexcept { fd_ioinfo_entry_size = known_entry_size; }

int fd_open_narrow(const char* path, int flags, int mode) noexcept
{
    errno_guard g;
    int f = to_posix_flags(flags);
    if (f < 0)
        return g.fail(-1, EINVAL);
    int fd = open_retry(path, f, (flags & FD_CREAT) ? mode : 0);
    return fd < 0 ? -1 : g.ok(fd);
}

int fd_open(const char* path, int flags, int mode) noexcept
{
    errno_guard g;
    if (path == nullptr)
        return g.fail(-1, EINVAL);
    if (int error = check_path(path))
        return g.fail(-1, error);
    int fd = fd_open_narrow(path, flags, mode);
    return fd < 0 ? -1 : g.ok(fd);
}

int fd_open_null(int flags) noexcept
{
    return fd_open_narrow("/dev/null", flags & ~FD_CREAT, 0);
}

bool fd_fopen_mode(const char* mode, int* flags, char stream_mode[4]) noexcept
{
    auto is_kind = [](char c) { return c == 'r' || c == 'w' || c == 'a' || c == 'c'; };
    if (mode == nullptr || !is_kind(mode[0]))
        return false;
    bool plus = false, excl = false, binary = false;
    for (const char* m = mode + 1; *m; m++) {
        if (is_kind(*m))
            return false;
        plus |= *m == '+';
        excl |= *m == 'x';
        binary |= *m == 'b';
    }
    int f;
    switch (mode[0]) {
    case 'r': f = 0; break;
    case 'w': f = FD_CREAT | FD_TRUNC; break;
    case 'a': f = FD_CREAT | FD_APPEND; break;
    default: f = FD_CREAT; break;
    }
    f |= plus ? FD_RDWR : mode[0] == 'r' ? FD_RDONLY : FD_WRONLY;
    if (excl)
        f |= FD_EXCL;
    if (binary)
        f |= FD_BINARY;
    *flags = f;
    // Append and truncation already live in the descriptor.
    int k = 0;
    if (f & FD_RDWR) {
        stream_mode[k++] = 'r';
        stream_mode[k++] = '+';
    } else {
        stream_mode[k++] = (f & FD_WRONLY) ? 'w' : 'r';
    }
    if (binary)
        stream_mode[k++] = 'b';
    stream_mode[k] = 0;
    return true;
}

FILE* fd_fopen(const char* path, const char* mode) noexcept
{
    errno_guard g;
    int flags;
    char stream_mode[4];
    if (!fd_fopen_mode(mode, &flags, stream_mode))
        return g.fail<FILE*>(nullptr, EINVAL);
    int fd = fd_open(path, flags, 0666);
    if (fd < 0)
        return nullptr;
    FILE* f = fdopen(fd, stream_mode);
    if (f == nullptr) {
        int error = errno;
        close(fd);
        return g.fail<FILE*>(nullptr, error);
    }
    return g.ok(f);
}

int fd_stat(const char* path, struct stat* st) noexcept
{
    errno_guard g;
    if (path == nullptr || *path == 0)
        return g.fail(-1, EINVAL);
    if (int error = check_path(path))
        return g.fail(-1, error);
    return stat(path, st) < 0 ? -1 : g.ok(0);
}

int fd_close(int fd) noexcept
{
    errno_guard g;
    // Linux releases the descriptor even when close is interrupted: a retry
    // could close a descriptor another thread has just been given.
    if (close(fd) < 0 && errno != EINTR)
        return -1;
    return g.ok(0);
}

int fd_dup(int fd) noexcept
{
    errno_guard g;
    int nfd = dup(fd);
    return nfd < 0 ? -1 : g.ok(nfd);
}

int fd_dup2(int fd, int fd2) noexcept
{
    errno_guard g;
    int r;
    do
        r = dup2(fd, fd2);
    while (r < 0 && errno == EINTR);
    return r < 0 ? -1 : g.ok(0);
}

int fd_dup_cloexec(int fd) noexcept { return fd_fcntl(fd, FD_CMD_DUP_CLOEXEC, 0); }

int fd_fcntl(int fd, int command, int arg) noexcept
{
    errno_guard g;
    if (!record_size_known() || command < FD_CMD_DUP || command > FD_CMD_SET_STATUS)
        return g.fail(-1, EINVAL);
    int fd_flags = fcntl(fd, F_GETFD);
    if (fd_flags < 0)
        return -1;
    switch (command) {
    case FD_CMD_DUP:
    case FD_CMD_DUP_CLOEXEC: {
        int nfd = fcntl(fd, command == FD_CMD_DUP ? F_DUPFD : F_DUPFD_CLOEXEC, arg);
        return nfd < 0 ? -1 : g.ok(nfd);
    }
    case FD_CMD_GET_CLOEXEC:
        return g.ok((fd_flags & FD_CLOEXEC) ? int(FD_NOINHERIT) : 0);
    case FD_CMD_SET_CLOEXEC: {
        bool want = arg & FD_NOINHERIT;
        if (want == bool(fd_flags & FD_CLOEXEC))
            return g.ok(-1);
        int next = want ? fd_flags | FD_CLOEXEC : fd_flags & ~FD_CLOEXEC;
        return fcntl(fd, F_SETFD, next) < 0 ? -1 : g.ok(0);
    }
    case FD_CMD_GET_STATUS: {
        int status = fcntl(fd, F_GETFL);
        if (status < 0)
            return -1;
        return g.ok(FD_RDWR | ((status & O_APPEND) ? FD_APPEND : 0) | FD_BINARY);
    }
    default: {
        if ((arg & (FD_TEXT | FD_BINARY)) == (FD_TEXT | FD_BINARY))
            return g.fail(-1, EINVAL);
        int status = fcntl(fd, F_GETFL);
        if (status < 0)
            return -1;
        status = (arg & FD_APPEND) ? status | O_APPEND : status & ~O_APPEND;
        return fcntl(fd, F_SETFL, status) < 0 ? -1 : g.ok(0);
    }
    }
}

int fd_pipe(int fds[2], int flags, int reserved, int minimum) noexcept
{
    errno_guard g;
    if (fds == nullptr || reserved != 0 || minimum < 0 || !record_size_known() ||
        (flags & ~(FD_NOINHERIT | FD_TEXT | FD_BINARY)) != 0 ||
        (flags & (FD_TEXT | FD_BINARY)) == (FD_TEXT | FD_BINARY))
        return g.fail(-1, EINVAL);
    fds[0] = fds[1] = -1;
    int ends[2];
    if (pipe2(ends, (flags & FD_NOINHERIT) ? O_CLOEXEC : 0) < 0)
        return -1;
    int keep = flags & FD_NOINHERIT;
    fds[0] = fd_from_handle(ends[0], keep, minimum);
    if (fds[0] >= 0)
        fds[1] = fd_from_handle(ends[1], keep, minimum);
    if (fds[1] < 0) {
        int error = errno;
        // fd_from_handle closed each end it took over and left the others.
        close(fds[0] >= 0 ? fds[0] : ends[0]);
        close(ends[1]);
        fds[0] = -1;
        return g.fail(-1, error);
    }
    return g.ok(0);
}

int fd_from_handle(int handle, int flags, int minimum) noexcept
{
    errno_guard g;
    if (!record_size_known() || minimum < 0)
        return g.fail(-1, EINVAL);
    int fd = dup_at_least(handle, minimum, flags);
    if (fd < 0)
        return -1;
    close(handle);
    return g.ok(fd);
}

int fd_duplicate_handle(int handle, int minimum, int flags) noexcept
{
    errno_guard g;
    if (!record_size_known() || minimum < 0)
        return g.fail(-1, EINVAL);
    int fd = dup_at_least(handle, minimum, flags);
    return fd < 0 ? -1 : g.ok(fd);
}

ssize_t fd_read_all(int fd, void* buf, size_t len) noexcept
{
    return transfer_all(fd, static_cast<uint8_t*>(buf), len, read);
}

ssize_t fd_write_all(int fd, const void* data, size_t len) noexcept
{
    return transfer_all(fd, static_cast<const uint8_t*>(data), len, write);
}
