/*
 * Feeds the generator tests from one global state, fake, so a test can choose the salt, the
 * failure point or the byte count before it seeds. A scoped_sources object resets that state,
 * forgets the global generator and installs the table; seeded() then builds a context from
 * whatever fake holds at that moment.
 */
#include "tests/rng/support.h"

#include <gtest/gtest.h>
#include <string.h>

namespace rng_test {

fake_state fake;

namespace {

size_t os_fill(void* buf, size_t len) noexcept
{
    // The call count moves only while a limit is set. With os_fail_after = 2 the calls numbered 0
    // and 1 succeed and the third returns 0.
    if (fake.os_fail_after >= 0 && fake.os_calls++ >= fake.os_fail_after)
        return 0;
    for (size_t i = 0; i < len; i++)
        static_cast<uint8_t*>(buf)[i] = uint8_t(fake.os_next++) ^ fake.os_salt;
    return len;
}
size_t cpu_fill(void* buf, size_t len) noexcept
{
    size_t n = len < fake.cpu_bytes ? len : fake.cpu_bytes;
    memset(buf, 0xC5, n);
    return n;
}
uint32_t pid() noexcept { return fake.pid; }
uint64_t address(const void*) noexcept { return 0x7ffd12345670; }
bool realtime(uint64_t* ns) noexcept { return *ns = 111, true; }
bool monotonic(uint64_t* ns) noexcept { return *ns = 222, true; }
void runtime(process_absorb_fn* absorb, void* state, const void*) noexcept { absorb(state, "runtime", 7); }
void memory(process_absorb_fn* absorb, void* state) noexcept { absorb(state, "memory", 6); }
void network(process_absorb_fn* absorb, void* state) noexcept
{
    absorb(state, fake.network, strlen(fake.network));
}
void times(process_absorb_fn* absorb, void* state) noexcept { absorb(state, "times", 5); }

}  // namespace

const process_sources fake_sources = {
    os_fill, cpu_fill, pid, address, realtime, monotonic, runtime, memory, network, times,
};

void reset() { fake = fake_state{}; }

const rng_cipher_ops* filling()
{
#ifdef RNG_TEST_AES
    return &rng_aes_ops;
#else
    return &rng_chacha20_ops;
#endif
}

scoped_sources::scoped_sources(const process_sources* s, const rng_cipher_ops* ops)
    : ops_(rng_cipher_slot, ops)
{
    reset();
    rng_reseed();
    process_sources_set(s);
}

scoped_sources::~scoped_sources()
{
    // Members are destroyed after this body, so the generator is forgotten while ops_ still
    // exists.
    rng_reseed();
    process_sources_set(nullptr);
    reset();
}

rng_context seeded(uint64_t pid)
{
    rng_context ctx;
    memset(&ctx, 0, sizeof ctx);
    EXPECT_EQ(rng_ctx_seed(&ctx, pid), 1);
    return ctx;
}

}  // namespace rng_test
