/*
 * Checks the descriptor layer of fileio.h against the real file system, using plain fcntl, lseek
 * and std::filesystem as the second opinion. The tests work in a temporary directory, except the
 * mode string table, which needs no files. Many follow one pattern: errno is set to a marker
 * before calls that should succeed and must still hold it afterwards, or is cleared before calls
 * that should fail so that an old code can't satisfy the check. Descriptors are passed along
 * within a test, so the order of opens, duplicates and closes matters.
 */
#include "crypto/runtime/fileio.h"
#include "crypto/runtime/internal.h"
#include "tests/support/temp_dir.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Any value no call sets: a successful call must leave it in errno.
constexpr int sentinel = 4242;

// GoogleTest builds a new fixture for each test, so no test sees another's files. Utf8Names counts
// the directory's entries and relies on that.
class FileIo : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = std::make_unique<tarn_test::temp_dir>("tarn-fileio");
        dir_ = folder_->path();
    }
    void TearDown() override { folder_.reset(); }
    // An empty name yields the directory with a trailing slash, which Utf8Names uses as the start
    // of its over-long name.
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    std::unique_ptr<tarn_test::temp_dir> folder_;
    std::string dir_;
};

// Asks for 1 MiB whatever the file's size, so a short file also checks that fd_read_all stops at
// end of file and returns the smaller count. Anything past 1 MiB would be cut off.
std::string read_file(const std::string& p)
{
    int fd = fd_open(p.c_str(), FD_RDONLY, 0);
    EXPECT_GE(fd, 0) << p;
    std::string s(1 << 20, '\0');
    ssize_t n = fd_read_all(fd, s.data(), s.size());
    EXPECT_GE(n, 0);
    s.resize(size_t(n));
    EXPECT_EQ(fd_close(fd), 0);
    return s;
}

// The iterator holds a descriptor on /proc/self/fd while it counts, and that one is listed too.
// The result is therefore good for comparing two calls, not as an exact number.
size_t open_descriptors()
{
    auto it = std::filesystem::directory_iterator("/proc/self/fd");
    return size_t(std::distance(it, std::filesystem::directory_iterator{}));
}

// Needs an open descriptor: on a closed one fcntl returns -1, whose bits include FD_CLOEXEC, and
// the answer would be true.
bool cloexec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// Empty, but it has to exist: SIGUSR1's default action ends the process, and an ignored signal
// would not interrupt the blocked call.
extern "C" void on_signal(int) {}

// Interrupts the calling thread once with a handler installed without
// SA_RESTART, so the blocked call fails with EINTR, then runs `then`.
template <class Then>
std::thread interrupt_then(Then then)
{
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigaction(SIGUSR1, &sa, nullptr);
    // Taken here, on the calling thread; inside the lambda pthread_self would name the new thread.
    pthread_t target = pthread_self();
    return std::thread([target, then] {
        // The first pause gives the caller time to block, the second gives it time to block again
        // after EINTR, before `then` releases it. A signal that arrives too early is merely
        // handled, and the test passes without having tried the repeat.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pthread_kill(target, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        then();
    });
}

}  // namespace

// The rows are literal numbers, so a changed flag constant shows up here as well. Modifiers can be
// read off by comparing rows: "w" (0x301) is "c" (0x101) plus 0x200, and "wx" (0x701) adds 0x400.
// The stream mode keeps just direction and 'b': "w+" becomes "r+", "a" becomes "w" and "rt"
// becomes "r".
TEST(FileIoMode, ModeStrings)
{
    const struct {
        const char* mode;
        int flags;  // -1: refused
        const char* stream;
    } rows[] = {
        {"r", 0x0, "r"},         {"r+", 0x2, "r+"},      {"w", 0x301, "w"},
        {"w+", 0x302, "r+"},     {"a", 0x109, "w"},      {"a+", 0x10A, "r+"},
        {"c", 0x101, "w"},       {"c+", 0x102, "r+"},    {"wx", 0x701, "w"},
        {"ab+", 0x810A, "r+b"},  {"r+b", 0x8002, "r+b"}, {"rb", 0x8000, "rb"},
        {"rt", 0x0, "r"},        {"rw", -1, ""},         {"ra", -1, ""},
        {"xr", -1, ""},          {"", -1, ""},           {"+r", -1, ""},
        {"rc", -1, ""},
    };
    for (const auto& r : rows) {
        // Neither value is a valid result, so a call that reports success without filling its
        // outputs fails the comparisons below.
        int flags = -7;
        // Four bytes hold the longest stream mode, "r+b", and its terminator.
        char stream[4] = "?";
        bool ok = fd_fopen_mode(r.mode, &flags, stream);
        EXPECT_EQ(ok, r.flags >= 0) << r.mode;
        if (ok) {
            EXPECT_EQ(flags, r.flags) << r.mode;
            EXPECT_STREQ(stream, r.stream) << r.mode;
        }
    }
}

TEST_F(FileIo, FopenModesBehave)
{
    std::string p = path("f.txt");
    for (const char* bad : {"rw", "ra", "xr"}) {
        errno = 0;
        EXPECT_EQ(fd_fopen(p.c_str(), bad), nullptr) << bad;
        EXPECT_EQ(errno, EINVAL) << bad;
    }
    EXPECT_FALSE(std::filesystem::exists(p));

    // 'wx' creates, then refuses an existing file.
    errno = sentinel;
    FILE* f = fd_fopen(p.c_str(), "wx");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(errno, sentinel);
    fputs("one", f);
    fclose(f);
    EXPECT_EQ(fd_fopen(p.c_str(), "wx"), nullptr);
    EXPECT_EQ(errno, EEXIST);

    // 'ab+' appends and reads.
    f = fd_fopen(p.c_str(), "ab+");
    ASSERT_NE(f, nullptr);
    fputs("two", f);
    fflush(f);
    rewind(f);
    char buf[16] = {};
    // Asks for 15 bytes and gets 6, so the read meets end of file. C lets a write follow a read
    // without a seek in that case, which the next fputs relies on. The zeroed buffer supplies the
    // terminator.
    EXPECT_EQ(fread(buf, 1, sizeof buf - 1, f), 6u);
    EXPECT_STREQ(buf, "onetwo");
    fputs("three", f);  // still at the end despite the rewind
    fclose(f);
    EXPECT_EQ(read_file(p), "onetwothree");

    // 'w' truncates; 'c' neither truncates nor appends.
    f = fd_fopen(p.c_str(), "c");
    ASSERT_NE(f, nullptr);
    fputs("ON", f);
    fclose(f);
    // Two bytes were replaced at offset 0 and the other nine kept: truncation would leave "ON",
    // appending "onetwothreeON".
    EXPECT_EQ(read_file(p), "ONetwothree");
    f = fd_fopen(p.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(read_file(p), "");
    EXPECT_EQ(fd_fopen(path("missing").c_str(), "r"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileIo, Utf8Names)
{
    std::string accented = path("caf\xC3\xA9.txt");
    errno = sentinel;
    int fd = fd_open(accented.c_str(), FD_WRONLY | FD_CREAT | FD_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(errno, sentinel);
    EXPECT_EQ(fd_write_all(fd, "hello", 5), 5);
    EXPECT_EQ(fd_close(fd), 0);
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/caf\u00e9.txt"));
    struct stat st;
    ASSERT_EQ(fd_stat(accented.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 5);
    // 0600 has no group or other bits, so the usual umask takes nothing from it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(errno, sentinel);

    // Malformed UTF-8 and over-long names never reach the system.
    std::string too_long = path("");
    // 32768 characters of two bytes make 65536 bytes after the directory. Linux would answer
    // ENAMETOOLONG, so the EINVAL below shows the refusal comes earlier.
    for (int i = 0; i < 32768; i++)
        too_long += "\xC3\xA9";
    // In order: a byte that UTF-8 never uses, an overlong '/', the surrogate U+D800, a three-byte
    // sequence cut after two, and the long name. Linux accepts such bytes in file names, so the
    // check has to come from the library.
    for (const std::string& bad : {path("lone\xFF"), path("\xC0\xAF"), path("\xED\xA0\x80"),
                                   path("cut\xE2\x82"), too_long}) {
        errno = 0;
        EXPECT_EQ(fd_open(bad.c_str(), FD_WRONLY | FD_CREAT, 0600), -1);
        EXPECT_EQ(errno, EINVAL);
        errno = 0;
        EXPECT_EQ(fd_stat(bad.c_str(), &st), -1);
        EXPECT_EQ(errno, EINVAL);
    }
    // The one entry is the accented file; a malformed name that got through with FD_CREAT would
    // have added another.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
    // The narrow open takes the bytes as they are.
    fd = fd_open_narrow(path("raw\xFF").c_str(), FD_WRONLY | FD_CREAT, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(fd_close(fd), 0);

    errno = 0;
    EXPECT_EQ(fd_stat("", &st), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(fd_stat(nullptr, &st), -1);
    EXPECT_EQ(fd_stat(path("none").c_str(), &st), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileIo, FlagsTranslate)
{
    std::string p = path("flags");
    // Unknown bits and both access bits are refused.
    for (int flags : {0x3, 0x10, 0x40, 0x10000}) {
        errno = 0;
        EXPECT_EQ(fd_open(p.c_str(), flags | FD_CREAT, 0600), -1) << flags;
        EXPECT_EQ(errno, EINVAL);
    }
    // The new file must not exist yet, which also confirms that the refused flags above created
    // nothing.
    int fd = fd_open(p.c_str(), FD_RDWR | FD_CREAT | FD_EXCL | FD_NOINHERIT | FD_BINARY, 0640);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(cloexec(fd));
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_RDWR);
    EXPECT_EQ(fd_close(fd), 0);
    EXPECT_EQ(fd_open(p.c_str(), FD_WRONLY | FD_CREAT | FD_EXCL, 0600), -1);
    EXPECT_EQ(errno, EEXIST);
    // Without create the mode is ignored; text mode opens too.
    fd = fd_open(p.c_str(), FD_WRONLY | FD_APPEND | FD_TEXT, 0777);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(cloexec(fd));
    EXPECT_NE(fcntl(fd, F_GETFL) & O_APPEND, 0);
    EXPECT_EQ(fd_close(fd), 0);

    // Takes no path and no mode, even with FD_CREAT; what is written is accepted in full and
    // discarded.
    fd = fd_open_null(FD_WRONLY | FD_CREAT);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fd_write_all(fd, "gone", 4), 4);
    EXPECT_EQ(fd_close(fd), 0);
}

TEST_F(FileIo, WholeFileReadAndWrite)
{
    std::string p = path("big.bin");
    std::vector<uint8_t> data(300000);
    // i * 131 alone repeats every 256 bytes; i >> 9 shifts the pattern every 512, so a block put
    // in the wrong place shows. Byte 0 is 0 and byte 512 is 1.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = uint8_t(i * 131 + (i >> 9));
    int fd = fd_open(p.c_str(), FD_WRONLY | FD_CREAT, 0600);
    ASSERT_GE(fd, 0);
    errno = sentinel;
    EXPECT_EQ(fd_write_all(fd, data.data(), data.size()), ssize_t(data.size()));
    EXPECT_EQ(fd_write_all(fd, data.data(), 0), 0);
    EXPECT_EQ(fd_close(fd), 0);
    EXPECT_EQ(errno, sentinel);

    // Ten bytes more than the file holds, so the read must return 300000 when asked for 300010.
    std::vector<uint8_t> back(data.size() + 10);
    fd = fd_open(p.c_str(), FD_RDONLY, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fd_read_all(fd, back.data(), back.size()), ssize_t(data.size()));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
    EXPECT_EQ(fd_read_all(fd, back.data(), 10), 0);  // at end of file
    EXPECT_EQ(errno, sentinel);

    // A read that fails before any byte: -1 with the read's errno.
    int wfd = fd_open(p.c_str(), FD_WRONLY, 0);
    errno = 0;
    EXPECT_EQ(fd_read_all(wfd, back.data(), 10), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(fd_write_all(fd, "x", 1), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(fd_close(wfd), 0);
    EXPECT_EQ(fd_close(fd), 0);

    // Five bytes asked for ten.
    std::string small = path("five");
    fd = fd_open(small.c_str(), FD_WRONLY | FD_CREAT, 0600);
    EXPECT_EQ(fd_write_all(fd, "12345", 5), 5);
    EXPECT_EQ(fd_close(fd), 0);
    EXPECT_EQ(read_file(small), "12345");

    // The descriptor was closed above and read_file has closed its own, so the number is free.
    // Nothing may be opened in between, or this would close the wrong file.
    errno = 0;
    EXPECT_EQ(fd_close(fd), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(FileIo, InterruptedCallsAreRepeated)
{
    std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // open of a FIFO for reading blocks until a writer comes.
    int writer = -1;
    // The open blocks at once, is interrupted after about 50 ms, and completes at about 100 ms
    // when the writer opens the other end.
    std::thread t = interrupt_then([&] { writer = open(fifo.c_str(), O_WRONLY); });
    errno = sentinel;
    int fd = fd_open(fifo.c_str(), FD_RDONLY, 0);
    // Joining comes before the ASSERT because returning with a joinable thread would terminate the
    // program, as would assigning to t below. It also makes sure writer is set.
    t.join();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(errno, sentinel);

    // read blocks until the writer writes.
    t = interrupt_then([&] {
        // fd_read_all wants 8 bytes and keeps reading after these 3, so the close is needed to
        // give it end of file.
        EXPECT_EQ(write(writer, "abc", 3), 3);
        close(writer);
    });
    char buf[8];
    EXPECT_EQ(fd_read_all(fd, buf, sizeof buf), 3);
    EXPECT_EQ(errno, sentinel);
    t.join();
    EXPECT_EQ(fd_close(fd), 0);
}

TEST_F(FileIo, FcntlCommands)
{
    std::string p = path("fc");
    int fd = fd_open(p.c_str(), FD_RDWR | FD_CREAT | FD_NOINHERIT, 0600);
    ASSERT_GE(fd, 0);
    errno = sentinel;
    EXPECT_EQ(fd_fcntl(fd, FD_CMD_GET_CLOEXEC, 0), FD_NOINHERIT);
    // Setting what is already set: -1 with errno untouched.
    EXPECT_EQ(fd_fcntl(fd, FD_CMD_SET_CLOEXEC, FD_NOINHERIT), -1);
    EXPECT_EQ(errno, sentinel);
    // The -1 above means nothing was changed, not that the flag was lost.
    EXPECT_EQ(fd_fcntl(fd, FD_CMD_GET_CLOEXEC, 0), FD_NOINHERIT);
    EXPECT_EQ(fd_fcntl(fd, FD_CMD_SET_CLOEXEC, 0), 0);
    EXPECT_EQ(fd_fcntl(fd, FD_CMD_GET_CLOEXEC, 0), 0);
    EXPECT_FALSE(cloexec(fd));
    EXPECT_EQ(fd_fcntl(fd, FD_CMD_SET_CLOEXEC, FD_NOINHERIT), 0);
    EXPECT_TRUE(cloexec(fd));

    // FD_BINARY is reported although the open didn't ask for it, and it stays when the status is
    // set to FD_APPEND alone.
    EXPECT_EQ(fd_fcntl(fd, FD_CMD_GET_STATUS, 0), FD_RDWR | FD_BINARY);
    EXPECT_EQ(fd_fcntl(fd, FD_CMD_SET_STATUS, FD_APPEND), 0);
    EXPECT_EQ(fd_fcntl(fd, FD_CMD_GET_STATUS, 0), FD_RDWR | FD_APPEND | FD_BINARY);
    EXPECT_EQ(errno, sentinel);

    // Duplicates carry the real append state and the asked close-on-exec.
    int dup_inherit = fd_fcntl(fd, FD_CMD_DUP, 50);
    int dup_cloexec = fd_dup_cloexec(fd);
    ASSERT_GE(dup_inherit, 50);
    ASSERT_GE(dup_cloexec, 0);
    // fd is close-on-exec at this point, so the 0 shows that FD_CMD_DUP doesn't copy the flag.
    EXPECT_EQ(fd_fcntl(dup_inherit, FD_CMD_GET_CLOEXEC, 0), 0);
    EXPECT_EQ(fd_fcntl(dup_cloexec, FD_CMD_GET_CLOEXEC, 0), FD_NOINHERIT);
    for (int d : {dup_inherit, dup_cloexec})
        EXPECT_EQ(fd_fcntl(d, FD_CMD_GET_STATUS, 0) & FD_APPEND, FD_APPEND) << d;
    // Append belongs to the open file description, which duplicates share: clearing it through fd
    // clears it for dup_inherit too.
    EXPECT_EQ(fd_fcntl(fd, FD_CMD_SET_STATUS, 0), 0);
    EXPECT_EQ(fd_fcntl(dup_inherit, FD_CMD_GET_STATUS, 0) & FD_APPEND, 0);
    EXPECT_EQ(fd_close(dup_inherit), 0);
    EXPECT_EQ(fd_close(dup_cloexec), 0);

    // Descriptor 987 is assumed not to be open in the test process.
    const struct {
        int fd, command, arg, error;
    } errors[] = {
        {fd, FD_CMD_SET_STATUS, FD_TEXT | FD_BINARY, EINVAL},
        {fd, 6, 0, EINVAL},
        {fd, -1, 0, EINVAL},
        {fd, FD_CMD_DUP, -1, EINVAL},
        {987, FD_CMD_GET_CLOEXEC, 0, EBADF},
        {-1, FD_CMD_GET_STATUS, 0, EBADF},
    };
    for (const auto& e : errors) {
        errno = 0;
        EXPECT_EQ(fd_fcntl(e.fd, e.command, e.arg), -1) << e.command;
        EXPECT_EQ(errno, e.error) << e.command;
    }
    // With the record size unknown every command is refused.
    uint32_t saved = fd_ioinfo_entry_size;
    // A global that fd_fcntl depends on. The checks up to the restore are EXPECTs, so a failure
    // can't return early and leave it at 0 for later tests.
    fd_ioinfo_entry_size = 0;
    errno = 0;
    EXPECT_EQ(fd_fcntl(fd, FD_CMD_GET_CLOEXEC, 0), -1);
    EXPECT_EQ(errno, EINVAL);
    fd_ioinfo_entry_size = saved;
    fd_probe_ioinfo_size();
    EXPECT_EQ(fd_ioinfo_entry_size, saved);
    EXPECT_EQ(fd_close(fd), 0);
}

TEST_F(FileIo, DupAndHandles)
{
    int fd = fd_open(path("h").c_str(), FD_RDWR | FD_CREAT | FD_NOINHERIT, 0600);
    ASSERT_GE(fd, 0);
    errno = sentinel;
    int d = fd_dup(fd);
    ASSERT_GE(d, 0);
    EXPECT_FALSE(cloexec(d));
    int target = fd_dup(fd);
    // Success is 0 here, where POSIX dup2 returns the new descriptor.
    EXPECT_EQ(fd_dup2(d, target), 0);
    EXPECT_EQ(fd_write_all(target, "ab", 2), 2);
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 2);  // one open file description
    EXPECT_EQ(errno, sentinel);

    // fd_duplicate_handle keeps the handle; fd_from_handle takes it over.
    int copy = fd_duplicate_handle(d, 200, FD_NOINHERIT | FD_APPEND);
    ASSERT_GE(copy, 200);
    EXPECT_TRUE(cloexec(copy));
    EXPECT_NE(fcntl(d, F_GETFD), -1);
    // FD_APPEND was asked for on the copy but shows on fd, because all these descriptors share one
    // open file description.
    EXPECT_EQ(fd_fcntl(fd, FD_CMD_GET_STATUS, 0) & FD_APPEND, FD_APPEND);
    int moved = fd_from_handle(copy, 0, 300);
    ASSERT_GE(moved, 300);
    EXPECT_FALSE(cloexec(moved));
    EXPECT_EQ(fcntl(copy, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(fd_from_handle(-1, 0, 0), -1);
    EXPECT_EQ(errno, EBADF);
    // The refused call must leave moved open, since the loop below expects to close it.
    EXPECT_EQ(fd_from_handle(moved, 0, -1), -1);
    EXPECT_EQ(errno, EINVAL);
    // copy is not in the list: fd_from_handle has already closed it.
    for (int x : {fd, d, target, moved})
        EXPECT_EQ(fd_close(x), 0);
}

TEST_F(FileIo, Pipes)
{
    // Markers that show whether a refused call wrote to the array.
    int fds[2] = {111, 222};
    const struct {
        int flags, reserved, minimum;
    } bad[] = {{FD_TEXT | FD_BINARY, 0, 0}, {0, 0, -1}, {0, 1, 0}, {FD_APPEND, 0, 0}};
    for (const auto& b : bad) {
        errno = 0;
        EXPECT_EQ(fd_pipe(fds, b.flags, b.reserved, b.minimum), -1);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(fds[0], 111);
        EXPECT_EQ(fds[1], 222);
    }
    EXPECT_EQ(fd_pipe(nullptr, 0, 0, 0), -1);

    for (int flags : {0, FD_NOINHERIT | FD_BINARY, int(FD_TEXT)}) {
        errno = sentinel;
        ASSERT_EQ(fd_pipe(fds, flags, 0, 100), 0);
        EXPECT_EQ(errno, sentinel);
        EXPECT_GE(fds[0], 100);
        EXPECT_GE(fds[1], 100);
        EXPECT_EQ(cloexec(fds[0]), (flags & FD_NOINHERIT) != 0);
        EXPECT_EQ(cloexec(fds[1]), (flags & FD_NOINHERIT) != 0);
        EXPECT_EQ(fd_write_all(fds[1], "pipe", 4), 4);
        // The read below asks for 8 bytes and only 4 were written; with the write end still open
        // it would block.
        EXPECT_EQ(fd_close(fds[1]), 0);
        char buf[8];
        EXPECT_EQ(fd_read_all(fds[0], buf, sizeof buf), 4);
        EXPECT_EQ(std::string(buf, 4), "pipe");
        EXPECT_EQ(fd_close(fds[0]), 0);
    }
    // A minimum beyond the descriptor limit fails and leaves nothing open.
    size_t before = open_descriptors();
    errno = 0;
    EXPECT_EQ(fd_pipe(fds, 0, 0, 1 << 30), -1);
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_EQ(errno, EINVAL);
    // Unlike the refused arguments above, which leave the array alone, this failure sets both
    // entries to -1.
    EXPECT_EQ(fds[0], -1);
    EXPECT_EQ(fds[1], -1);
}
