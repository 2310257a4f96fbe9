// Injected process sources for the generator tests: a deterministic system
// source, an optional RDRAND stand-in, fixed clocks and fixed process facts.
#pragma once

#include "crypto/rng/internal.h"
#include "crypto/runtime/process.h"
#include "tests/support/cpu.h"

#include <stdint.h>

namespace rng_test {

struct fake_state {
    uint32_t os_next = 0;      // next byte of the system stream (byte k is k mod 256 ^ salt)
    uint8_t os_salt = 0;
    int os_fail_after = -1;    // calls that succeed before every call fails; -1 never
    int os_calls = 0;
    uint32_t cpu_bytes = 0;    // bytes the RDRAND stand-in gives per call (value 0xC5)
    uint32_t pid = 4242;
    const char* network = "eth0";
};
extern fake_state fake;

// The deterministic table; reset() restores fake_state's defaults.
extern const process_sources fake_sources;
void reset();

// The filling the tests run on: ChaCha20, or AES-128-CTR in the test_rng_aes
// build (RNG_TEST_AES), so that every generator test runs on both paths.
const rng_cipher_ops* filling();
inline bool aes_filling() { return filling() == &rng_aes_ops; }

// Installs the fake sources and a cipher filling for the life of the object,
// with the global generator forgotten on entry and on exit.
class scoped_sources {
public:
    explicit scoped_sources(const process_sources* s = &fake_sources,
                            const rng_cipher_ops* ops = filling());
    ~scoped_sources();

private:
    tarn_test::slot_override<const rng_cipher_ops> ops_;
};

// A context seeded from the fake sources as they stand.
rng_context seeded(uint64_t pid = 4242);

}  // namespace rng_test
