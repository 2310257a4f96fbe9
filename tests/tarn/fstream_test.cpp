/*
 * Checks the file streams that take UTF-8 names: what is written comes back byte for byte, and
 * names or targets that cannot be used leave the stream in the failed state. Each test works in
 * its own temporary directory, whose path the fixture keeps in dir_ with a slash at the end. The
 * last tests cover the stream's life cycle: no buffer before the first open, and a close needed
 * between two opens.
 */
#include "tarn/fstream.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <memory>
#include <string>

namespace {

// A fresh directory per test, removed with its files afterwards.
class FileStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = std::make_unique<tarn_test::temp_dir>("tarn_fstream");
        dir_ = folder_->path() + "/";
    }
    void TearDown() override { folder_.reset(); }
    static bool exists(const std::string& path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }
    // Stream buffer iterators copy raw characters, whereas >> would skip white space. The open is
    // checked first, since a failed one would look like an empty file.
    static std::string read_all(const tarn::string& path)
    {
        tarn::basic_ifstream<char> in(path);
        EXPECT_FALSE(in.fail()) << path;
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::unique_ptr<tarn_test::temp_dir> folder_;
    std::string dir_;
};

}  // namespace

TEST_F(FileStream, WritesAndReadsBackAUtf8Name)
{
    tarn::string path = dir_ + "cl\xC3\xA9.json";
    {
        tarn::basic_ofstream<char> out(path);
        ASSERT_FALSE(out.fail());
        out << "{\"key\":1}";
    }  // destruction closes and flushes
    EXPECT_TRUE(exists(dir_ + "cl\xC3\xA9.json")) << "the name on disk is the UTF-8 bytes";
    EXPECT_EQ(read_all(path), "{\"key\":1}");
}

TEST_F(FileStream, BytesPassUnchanged)
{
    std::string all;
    // Every byte value appears once, then line ends and 0x1A, which a text mode translation would
    // change or take as end of file.
    for (int c = 0; c < 256; c++)
        all += static_cast<char>(c);
    all += "\r\n\n\x1a\r";
    tarn::string path = dir_ + "bytes";
    tarn::basic_ofstream<char> out;
    out.open(path, std::ios_base::out);
    out.write(all.data(), static_cast<std::streamsize>(all.size()));
    out.close();
    EXPECT_FALSE(out.fail());
    EXPECT_EQ(read_all(path), all);
}

TEST_F(FileStream, BadNamesFail)
{
    // The literal before "b" is split because \xFFb would be read as one long escape. The NUL case
    // passes a length, as the string would otherwise stop after x.
    const tarn::string names[] = {
        dir_ + "a\xFF" "b",         // not UTF-8
        dir_ + "\xC3",              // truncated sequence
        dir_ + "\xC0\xAF",          // overlong "/"
        dir_ + "\xED\xA0\x80",      // UTF-16 surrogate
        dir_ + std::string("x\0y", 3),  // would open "x"
        "",
    };
    for (const tarn::string& name : names) {
        tarn::basic_ofstream<char> out(name);
        EXPECT_TRUE(out.fail()) << name;
        tarn::basic_ifstream<char> in(name);
        EXPECT_TRUE(in.fail()) << name;
    }
    EXPECT_FALSE(exists(dir_ + "x"));
    DIR* d = opendir(dir_.c_str());
    int entries = 0;
    // Names starting with a dot are not counted, which leaves out the "." and ".." entries that a
    // directory always lists.
    while (dirent* e = readdir(d))
        entries += e->d_name[0] != '.';
    closedir(d);
    EXPECT_EQ(entries, 0) << "no file was created";
}

TEST_F(FileStream, MissingFileFailsToOpenForReading)
{
    tarn::basic_ifstream<char> in(dir_ + "missing");
    EXPECT_TRUE(in.fail());
}

TEST_F(FileStream, DirectoriesFailToOpen)
{
    // Linux would open a directory for reading; the stream refuses it, so
    // no read error surfaces later. A link to one is refused too.
    ASSERT_EQ(mkdir((dir_ + "sub").c_str(), 0700), 0);
    ASSERT_EQ(symlink("sub", (dir_ + "link").c_str()), 0);
    // The trailing slash and the link reach the same directory by other spellings, and "." is the
    // test's own directory.
    for (const char* name : {"sub", "sub/", "link", "."}) {
        tarn::basic_ifstream<char> in(dir_ + name);
        EXPECT_TRUE(in.fail()) << name;
        tarn::basic_ofstream<char> out(dir_ + name);
        EXPECT_TRUE(out.fail()) << name;
    }
    unlink((dir_ + "link").c_str());
    rmdir((dir_ + "sub").c_str());

    // Other files that are not regular still open (a FIFO blocks until a
    // writer comes, like any Unix tool; /dev/null needs none).
    tarn::basic_ifstream<char> null("/dev/null");
    EXPECT_FALSE(null.fail());
}

TEST_F(FileStream, NoBufferUntilOpen)
{
    tarn::basic_ifstream<char> in;
    // A stream with a null buffer has its bad bit set, so good() is false before anything was
    // tried.
    EXPECT_FALSE(in.good()) << "no buffer attached";
    EXPECT_EQ(in.rdbuf(), nullptr);
    in.close();
    EXPECT_TRUE(in.fail()) << "close without a buffer";
}

TEST_F(FileStream, SecondOpenWithoutCloseFailsThenReopenWorks)
{
    tarn::string a = dir_ + "a", b = dir_ + "b";
    tarn::basic_ofstream<char> out(a);
    ASSERT_FALSE(out.fail());
    // The stream still holds file a, so this open is refused before b is created.
    out.open(b);
    EXPECT_TRUE(out.fail());
    EXPECT_FALSE(exists(b));
    out.close();
    // This open must also succeed after the failure recorded above, so the error state may not
    // outlast the close and reopen.
    out.open(b);
    EXPECT_FALSE(out.fail()) << "the closed buffer is reused";
    out << "b";
    out.close();
    EXPECT_EQ(read_all(b), "b");
}
