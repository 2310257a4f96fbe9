// Constant-time checking under valgrind memcheck: bytes marked secret are
// "undefined", so a branch or an index that depends on them is reported.
// Outside valgrind these are no-ops.
#pragma once

#include <valgrind/memcheck.h>
#include <cstddef>

namespace tarn_test {

inline void ct_secret(const void* p, size_t n) { VALGRIND_MAKE_MEM_UNDEFINED(p, n); }
inline void ct_public(const void* p, size_t n) { VALGRIND_MAKE_MEM_DEFINED(p, n); }

}  // namespace tarn_test
