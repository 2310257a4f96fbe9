// No copy of a private key's text is left in released heap memory by a run
// of the tool, with --credentials (the file's text, the JSON reader's
// buffers, the parsed value, the driver's copies) or --key-file, on success
// and on the failures that come after the key was read.
//
// malloc, calloc, realloc and free of this program are wrapped at link time
// (see CMakeLists.txt), and operator new and delete are replaced here, so the
// standard strings' blocks are seen too. While a run is watched, every block
// it released is searched for pieces of the key's text when it is released,
// and so is every block it left allocated.
#include "tests/tool/tool_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

extern "C" void* __real_malloc(size_t n);
extern "C" void* __real_calloc(size_t n, size_t size);
extern "C" void* __real_realloc(void* p, size_t n);
extern "C" void __real_free(void* p);

namespace {

struct heap_watch {
    bool armed = false;
    bool busy = false;  // the watch's own bookkeeping allocates
    std::vector<std::string> needles;
    std::unordered_map<void*, size_t> live;
    std::vector<std::string> found;  // "released block of N bytes holds key text at K"
} w;

// Searches a block about to be released (or left allocated) for any needle.
void search(const void* p, size_t n, const char* what)
{
    const char* b = static_cast<const char*>(p);
    for (const std::string& needle : w.needles) {
        const void* hit = memmem(b, n, needle.data(), needle.size());
        if (hit) {
            std::ostringstream line;
            line << what << " block of " << n << " bytes holds key text at offset "
                 << static_cast<const char*>(hit) - b;
            w.found.push_back(line.str());
            return;
        }
    }
}

// Watches a block from its first byte `fresh` on, which are zeroed: the heap
// hands out released memory as it was, and text the test itself left there
// must not be taken for the run's.
void noted(void* p, size_t n, size_t fresh = 0)
{
    if (!w.armed || w.busy || !p)
        return;
    w.busy = true;
    if (fresh < n)
        memset(static_cast<char*>(p) + fresh, 0, n - fresh);
    w.live[p] = n;
    w.busy = false;
}

// The size of a watched block as it is released (searched first), or 0.
size_t releasing(void* p)
{
    if (!w.armed || w.busy || !p)
        return 0;
    w.busy = true;
    size_t n = 0;
    if (auto it = w.live.find(p); it != w.live.end()) {
        n = it->second;
        search(p, n, "released");
        w.live.erase(it);
    }
    w.busy = false;
    return n;
}

void* new_block(size_t n)
{
    void* p = __real_malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    noted(p, n);
    return p;
}

void delete_block(void* p)
{
    releasing(p);
    __real_free(p);
}

}  // namespace

extern "C" void* __wrap_malloc(size_t n)
{
    void* p = __real_malloc(n);
    noted(p, n);
    return p;
}

extern "C" void* __wrap_calloc(size_t n, size_t size)
{
    void* p = __real_calloc(n, size);
    noted(p, n * size, n * size);
    return p;
}

extern "C" void* __wrap_realloc(void* p, size_t n)
{
    // Searched as released before the call: a block that moves is freed by
    // it. The kept bytes are the program's; a failed call keeps the block.
    const size_t old = releasing(p);
    void* q = __real_realloc(p, n);
    if (q)
        noted(q, n, p ? std::min(old, n) : 0);
    else
        noted(p, old, old);
    return q;
}

extern "C" void __wrap_free(void* p)
{
    delete_block(p);
}

void* operator new(size_t n) { return new_block(n); }
void* operator new[](size_t n) { return new_block(n); }
void operator delete(void* p) noexcept { delete_block(p); }
void operator delete[](void* p) noexcept { delete_block(p); }
void operator delete(void* p, size_t) noexcept { delete_block(p); }
void operator delete[](void* p, size_t) noexcept { delete_block(p); }

namespace {

using tool_test::outcome;
using tool_test::run;
using tool_test::temp_file;

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Pieces of 16 bytes from inside the lines of the key's base64 body: every
// copy of the key's text of 32 bytes or more, escaped as JSON or not, holds
// at least one.
std::vector<std::string> needles_of(const std::string& pem)
{
    std::vector<std::string> needles;
    std::istringstream lines(pem);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("-----", 0) == 0)
            continue;
        for (size_t i = 0; i + 16 <= line.size(); i += 16)
            needles.push_back(line.substr(i, 16));
    }
    return needles;
}

// The PEM text as a JSON string body, its line breaks written "\r\n" as the
// usage text shows.
std::string json_escaped(const std::string& pem)
{
    std::string out;
    for (char c : pem)
        out += c == '\n' ? std::string("\\r\\n") : std::string(1, c);
    return out;
}

// What a watched run of the tool left behind: descriptions of the blocks
// that hold key text.
std::vector<std::string> left_behind(const std::vector<std::string>& needles,
                                     const std::vector<std::string>& args, outcome* result)
{
    w.needles = needles;
    w.live.clear();
    w.live.reserve(1 << 16);
    w.found.clear();
    w.armed = true;
    *result = run(args);
    w.armed = false;
    for (const auto& [p, n] : w.live)
        search(p, n, "still allocated");
    return w.found;
}

TEST(CredentialsWipe, NoKeyTextIsLeftInReleasedMemory)
{
    ASSERT_TRUE(tarn_test::have_command("openssl")) << "openssl (test oracle) is needed";
    const std::string key_path = temp_file("");
    tarn_test::run_oracle("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + key_path +
                          " 2>/dev/null");
    const std::string pem = read_file(key_path);
    const std::vector<std::string> needles = needles_of(pem);
    ASSERT_GT(needles.size(), 50u);
    const std::string key = json_escaped(pem);

    const struct row {
        const char* name;
        std::string credentials;  // empty: --key-file
        int code;
        std::string error;  // the start of standard error
    } rows[] = {
        {"credentials", "{\"domain\":\"example.com\",\"user\":\"Agent\",\"key\":\"" + key + "\"}", 0, ""},
        {"key file", "", 0, ""},
        {"credentials without a user",
         "{\"domain\":\"example.com\",\"key\":\"" + key + "\"}", 1,
         "Error: Credentials file '"},
        {"a repeated key: the first one is dropped while reading",
         "{\"key\":\"" + key + "\",\"domain\":\"d\",\"user\":\"u\",\"key\":\"" + key + "\"}", 0, ""},
        {"invalid JSON after the key", "{\"key\":\"" + key + "\",", 1,
         "Error: Invalid JSON in credentials file: Unexpected end of object"},
        {"invalid JSON before the key, whose text the error's rest holds",
         "{\"key\" \"" + key + "\"}", 1, "Error: Invalid JSON in credentials file: Expected :"},
        {"an unterminated key", "{\"key\":\"" + key, 1,
         "Error: Invalid JSON in credentials file: Unexpected end of string"},
        {"a bad escape after the key", "{\"key\":\"" + key + "\\q\"}", 1,
         "Error: Invalid JSON in credentials file: Unrecognized escape sequence"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string path;
        std::vector<std::string> args;
        if (r.credentials.empty()) {
            args = {"--key-file", key_path};
        } else {
            path = temp_file(r.credentials);
            args = {"--credentials", path};
        }
        args.insert(args.end(), {"--rsa-mode", "pkcs1", "--hash", "sha256"});
        outcome o;
        const std::vector<std::string> found = left_behind(needles, args, &o);
        EXPECT_EQ(r.code, o.code) << o.err;
        EXPECT_EQ(r.error, o.err.substr(0, r.error.size()));
        EXPECT_EQ(r.code == 0, o.out.size() > 300) << "a token was written";
        for (const std::string& f : found)
            ADD_FAILURE() << f;
        if (!path.empty())
            std::remove(path.c_str());
    }
    std::remove(key_path.c_str());
}

// The watch itself: a copy of the key's text released unwiped is found.
TEST(CredentialsWipe, TheWatchFindsAnUnwipedCopy)
{
    const std::string text = "-----BEGIN X-----\nABCDEFGHIJKLMNOPQRSTUVWXYZabcdef0123\n-----END X-----\n";
    w.needles = needles_of(text);
    ASSERT_EQ(2u, w.needles.size());
    w.live.clear();
    w.found.clear();
    w.armed = true;
    {
        std::string copy = "some text before " + text;  // one heap block
        asm volatile("" : : "r"(copy.data()) : "memory");  // kept, not optimised away
    }
    w.armed = false;
    ASSERT_EQ(1u, w.found.size());
    EXPECT_EQ(w.found[0], "released block of " + std::to_string(17 + text.size() + 1) +
                              " bytes holds key text at offset 35");
}

}  // namespace
