// Descriptor file I/O with UTF-8 path names over POSIX descriptors.
//
// Every function retries a call interrupted by a signal (EINTR; close is the
// exception, see fd_close), and leaves errno as it found it when it succeeds,
// so callers test errno only after a failure (-1 or null).
//
// Open flags keep their own numbers and are translated to open(2) flags. The
// text/binary pair is accepted and has no effect: every descriptor here is
// binary. "Handles" are descriptors as well.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

enum fd_open_flags : int {
    FD_RDONLY = 0x0,
    FD_WRONLY = 0x1,
    FD_RDWR = 0x2,
    FD_APPEND = 0x8,
    FD_NOINHERIT = 0x80,   // close-on-exec
    FD_CREAT = 0x100,
    FD_TRUNC = 0x200,
    FD_EXCL = 0x400,
    FD_TEXT = 0x4000,
    FD_BINARY = 0x8000,
};

// Commands of fd_fcntl.
enum fd_fcntl_command : int {
    FD_CMD_DUP = 0,          // new inheritable descriptor >= arg
    FD_CMD_DUP_CLOEXEC = 1,  // new close-on-exec descriptor >= arg
    FD_CMD_GET_CLOEXEC = 2,  // FD_NOINHERIT or 0
    FD_CMD_SET_CLOEXEC = 3,  // arg & FD_NOINHERIT sets, else clears
    FD_CMD_GET_STATUS = 4,   // FD_RDWR | FD_APPEND? | FD_BINARY
    FD_CMD_SET_STATUS = 5,   // arg & FD_APPEND sets append, else clears it
};

// fd_ioinfo_entry_size: the per-descriptor record size the handle functions
// need; 0 makes fd_fcntl, fd_pipe, fd_from_handle and fd_duplicate_handle
// refuse with EINVAL. Descriptors have no such record here, so it is fixed.
extern uint32_t fd_ioinfo_entry_size;

// fd_probe_ioinfo_size: start-up probe of fd_ioinfo_entry_size; here it only
// stores the known size.
void fd_probe_ioinfo_size() noexcept;

// fd_open: opens the NUL-terminated UTF-8 path with open flags and mode (mode
// used only with FD_CREAT). Returns the descriptor or -1: EINVAL for unknown
// flag bits, malformed UTF-8 or a path whose UTF-16 form exceeds 0xFFFE
// bytes; otherwise open(2)'s errno.
[[nodiscard]] int fd_open(const char* path, int flags, int mode) noexcept;

// fd_open_narrow: the same without the UTF-8 check (any bytes but NUL).
[[nodiscard]] int fd_open_narrow(const char* path, int flags, int mode) noexcept;

// fd_open_null: the null device ("nul", /dev/null) opened with flags less FD_CREAT.
[[nodiscard]] int fd_open_null(int flags) noexcept;

// fd_fopen: a stdio stream over fd_open(path, flags, 0666). mode starts with
// one of r, w, a, c (none of them later); '+' makes it read-write, 'x' adds
// exclusive creation, 'b' binary. r: read; w: create+truncate; a:
// create+append; c: create. Null on failure (EINVAL for a bad mode); release
// with fclose.
[[nodiscard]] FILE* fd_fopen(const char* path, const char* mode) noexcept;

// fd_stat: stat(2) of the UTF-8 path into st. 0 or -1 (EINVAL for a null or
// empty path and the path errors of fd_open).
[[nodiscard]] int fd_stat(const char* path, struct stat* st) noexcept;

// fd_close: closes fd. 0 or -1. Not retried on EINTR: the descriptor is gone
// by then, and the interrupted close counts as done (0).
int fd_close(int fd) noexcept;

// fd_dup: dup(2); the new descriptor is inheritable. Descriptor or -1.
[[nodiscard]] int fd_dup(int fd) noexcept;
// fd_dup2: dup2(2); fd2 ends up inheritable. 0 or -1.
[[nodiscard]] int fd_dup2(int fd, int fd2) noexcept;
// fd_dup_cloexec: fd_fcntl(fd, FD_CMD_DUP_CLOEXEC, 0).
[[nodiscard]] int fd_dup_cloexec(int fd) noexcept;

// fd_fcntl: the commands above. Append lives in the open file description,
// so duplicates share it and FD_CMD_GET_STATUS reports the real state.
// FD_CMD_SET_CLOEXEC when the flag already has the requested value gives -1
// with errno untouched. EINVAL for an unknown command, for both text and
// binary in FD_CMD_SET_STATUS, or while fd_ioinfo_entry_size is 0; EBADF for
// a closed descriptor.
int fd_fcntl(int fd, int command, int arg) noexcept;

// fd_pipe: a pipe, fds[0] the read end and fds[1] the write end, both >=
// minimum, close-on-exec with FD_NOINHERIT. flags may hold only FD_NOINHERIT
// and one of FD_TEXT, FD_BINARY; reserved must be 0 and minimum >= 0, else
// EINVAL with fds untouched. 0 or -1 (fds both -1, nothing left open).
[[nodiscard]] int fd_pipe(int fds[2], int flags, int reserved, int minimum) noexcept;

// fd_from_handle: moves the descriptor `handle` to one >= minimum that owns
// it (close-on-exec with FD_NOINHERIT, append with FD_APPEND); handle itself
// is closed on success and untouched on failure. Descriptor or -1.
[[nodiscard]] int fd_from_handle(int handle, int flags, int minimum) noexcept;

// fd_duplicate_handle: a new descriptor >= minimum for the same open file as
// handle (close-on-exec with FD_NOINHERIT in flags, append set with
// FD_APPEND); handle stays open. Descriptor or -1.
[[nodiscard]] int fd_duplicate_handle(int handle, int minimum, int flags) noexcept;

// fd_read_all: reads until len bytes, end of file or an error. Returns the
// count (short only at end of file or after an error), or -1 when the first
// read fails (its errno).
ssize_t fd_read_all(int fd, void* buf, size_t len) noexcept;

// fd_write_all: writes len bytes; the count written (short when a write wrote
// nothing or failed after progress), or -1 when the first write fails.
ssize_t fd_write_all(int fd, const void* data, size_t len) noexcept;
