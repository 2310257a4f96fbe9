// The scrypt work areas: one allocation of the planned size, all zeros when
// it is released, and none at all on refusal. malloc and free of this test
// program are wrapped at link time (see CMakeLists.txt); the wrappers only
// watch while a check is armed.
#include "tests/hash/hash_util.h"

#include "crypto/hash/blake2_kdf.h"

#include <cerrno>
#include <cstdlib>
#include <functional>

// When the linker wraps malloc and free, these names reach the real functions. Calling malloc
// inside its own wrapper would recurse without end.
extern "C" void* __real_malloc(size_t n);
extern "C" void __real_free(void* p);

namespace {

// Size and block describe the latest allocation only, which is enough because the tests demand
// exactly one.
struct watch {
    bool armed = false;
    int allocations = 0;
    int frees = 0;
    size_t size = 0;
    void* block = nullptr;
    bool zero_at_free = false;
} scrypt_watch;

}  // namespace

extern "C" void* __wrap_malloc(size_t n)
{
    void* p = __real_malloc(n);
    if (scrypt_watch.armed) {
        ++scrypt_watch.allocations;
        scrypt_watch.size = n;
        scrypt_watch.block = p;
    }
    return p;
}

extern "C" void __wrap_free(void* p)
{
    // The null test matters because block is null until something is allocated, so free(nullptr)
    // would otherwise count as a release.
    if (scrypt_watch.armed && p && p == scrypt_watch.block) {
        ++scrypt_watch.frees;
        const uint8_t* b = static_cast<const uint8_t*>(p);
        // Has to run before the real free, after which the bytes may no longer be read.
        scrypt_watch.zero_at_free = std::all_of(b, b + scrypt_watch.size, [](uint8_t x) { return x == 0; });
    }
    __real_free(p);
}

namespace {

// Clears the earlier counts, then records only while fn runs. The results stay readable
// afterwards, and allocations made by later checks do not disturb them.
template <class Fn>
void run_watched(Fn fn)
{
    scrypt_watch = {};
    scrypt_watch.armed = true;
    fn();
    scrypt_watch.armed = false;
}

}  // namespace

TEST(ScryptWorkArea, OneAllocationWipedBeforeRelease)
{
    const uint32_t N = 16, r = 3, p = 2, outlen = 40;
    // For these parameters 6144 + 768 bytes, plus 48 for six 8-byte pointers: 6960. The iterated
    // form has one 384-byte block and the output instead of the 768, giving 6616; its last
    // argument does not enter the size.
    const size_t scrypt_area = size_t(128) * r * N + size_t(128) * r * p + 2 * r * sizeof(void*);
    const size_t iterated_area = size_t(128) * r * N + size_t(128) * r + outlen + 2 * r * sizeof(void*);
    const struct {
        const char* name;
        size_t size;
        std::function<int(uint8_t*)> call;
    } cases[] = {
        {"sha256_scrypt", scrypt_area,
         [&](uint8_t* o) { return sha256_scrypt(o, outlen, "pw", 2, "salt", 4, N, r, p); }},
        {"sha3_256_scrypt", scrypt_area,
         [&](uint8_t* o) { return sha3_256_scrypt(o, outlen, "pw", 2, "salt", 4, N, r, p); }},
        {"blake2b512_scrypt", scrypt_area,
         [&](uint8_t* o) { return blake2b512_scrypt(o, outlen, "pw", 2, "salt", 4, N, r, p); }},
        {"blake2s_mac_scrypt", scrypt_area,
         [&](uint8_t* o) { return blake2s_mac_scrypt(o, outlen, "pw", 2, "salt", 4, N, r, p); }},
        {"sha256_iterated_scrypt_hkdf", iterated_area,
         [&](uint8_t* o) { return sha256_iterated_scrypt_hkdf(o, outlen, "pw", 2, "salt", 4, N, r, 2); }},
        {"blake2b512_iterated_scrypt_hkdf", iterated_area,
         [&](uint8_t* o) { return blake2b512_iterated_scrypt_hkdf(o, outlen, "pw", 2, "salt", 4, N, r, 2); }},
    };
    for (const auto& c : cases) {
        uint8_t out[outlen];
        int rc = 0;
        run_watched([&] { rc = c.call(out); });
        EXPECT_EQ(rc, 1) << c.name;
        EXPECT_EQ(scrypt_watch.allocations, 1) << c.name;
        EXPECT_EQ(scrypt_watch.frees, 1) << c.name;
        EXPECT_EQ(scrypt_watch.size, c.size) << c.name;
        EXPECT_TRUE(scrypt_watch.zero_at_free) << c.name << ": the work area held secrets when released";
    }
}

TEST(ScryptWorkArea, NothingAllocatedOnRefusal)
{
    uint8_t out[16];
    run_watched([&] {
        // Cleared first so that an EINVAL left from earlier cannot satisfy the check.
        errno = 0;
        // scrypt requires N below 2^(128 * r / 8), which for r = 1 is 65536 itself, so this N is
        // just too large.
        EXPECT_EQ(sha256_scrypt(out, 16, "pw", 2, "s", 1, 65536, 1, 1), 0);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(blake2b512_iterated_scrypt_hkdf(out, 16, "pw", 2, "s", 1, 16, 128, 1), 0);
        // The area formula gives over 6.4 billion bytes here, more than 32 bits can count.
        EXPECT_EQ(sha3_256_scrypt(out, 16, "pw", 2, "s", 1, 1u << 23, 2, 0xfffffe), 0);
    });
    EXPECT_EQ(scrypt_watch.allocations, 0);
}
