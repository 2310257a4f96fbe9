// Shared by the verifier and key-agreement fuzz targets: splitting one input
// into fields, and the check that turns a broken property into a crash.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

namespace fuzz_input {

inline void check(bool ok)
{
    if (!ok)
        abort();
}

// Reads fields off the front of the input; a field that runs past the end
// is cut short, so every input splits somehow and the fuzzer needs no
// exact lengths to reach the code behind.
struct reader {
    const uint8_t* data;
    size_t size;

    uint8_t byte()
    {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
    // The next n bytes (fewer at the end); *got says how many.
    const uint8_t* take(size_t n, size_t* got)
    {
        const uint8_t* p = data;
        *got = n < size ? n : size;
        data += *got;
        size -= *got;
        return p;
    }
    // A field led by its length: one byte, or two big-endian with wide.
    const uint8_t* field(size_t* got, bool wide = false)
    {
        size_t n = byte();
        if (wide)
            n = n << 8 | byte();
        return take(n, got);
    }
};

}  // namespace fuzz_input
