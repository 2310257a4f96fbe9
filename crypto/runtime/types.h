// Small types shared by every module of the library.
#pragma once

#include <stdint.h>

// A read-only run of bytes. An array of them with a separate count is a list
// of parts, used in array order (key-derivation inputs, additional input).
struct byte_span {
    const void* data;
    uint32_t length;
};
