// Included once by a constant-time program of this folder (linked with
// --wrap for rng_bytes_with_input): the generator's output is a secret seed,
// so the wrapper marks it so.
#pragma once

#include "crypto/runtime/types.h"
#include "tests/support/ct.h"

#include <stdint.h>

extern "C" int __real__Z20rng_bytes_with_inputPhjPK9byte_spanj(uint8_t* out, uint32_t len,
                                                               const byte_span* parts,
                                                               uint32_t count);
extern "C" int __wrap__Z20rng_bytes_with_inputPhjPK9byte_spanj(uint8_t* out, uint32_t len,
                                                               const byte_span* parts,
                                                               uint32_t count)
{
    int r = __real__Z20rng_bytes_with_inputPhjPK9byte_spanj(out, len, parts, count);
    tarn_test::ct_secret(out, len);
    return r;
}
