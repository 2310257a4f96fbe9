// Definedness of outputs under valgrind memcheck. In a run where no input is
// marked secret, a byte memcheck holds undefined can only come from
// uninitialised memory: a value computed through a read of it.
#pragma once

#include <valgrind/memcheck.h>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarn_test {

// ct_undefined_bytes: how many of the n bytes at p hold undefined bits (0
// outside valgrind). Memcheck also reports the first such byte with the
// origin of its value, which fails a program run with --error-exitcode.
inline size_t ct_undefined_bytes(const void* p, size_t n)
{
    if (!RUNNING_ON_VALGRIND || n == 0)
        return 0;
    std::vector<uint8_t> vbits(n);
    if (VALGRIND_GET_VBITS(p, vbits.data(), n) != 1)
        return n;  // not addressable: nothing there is a defined output
    size_t undefined = 0;
    for (uint8_t v : vbits)
        undefined += v != 0;
    if (undefined)
        (void)VALGRIND_CHECK_MEM_IS_DEFINED(p, n);
    return undefined;
}

}  // namespace tarn_test
