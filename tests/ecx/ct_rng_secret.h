// For the constant-time programs: the generator's output is a secret key,
// so its bytes are marked secret as they arrive (the program is linked with
// --wrap for rng_bytes_with_input).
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
