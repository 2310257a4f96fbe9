// Whether this test build runs under AddressSanitizer (GCC and clang say so
// differently).
#pragma once

namespace tarn_test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool asan_build = true;
#elif defined(__has_feature)
inline constexpr bool asan_build = __has_feature(address_sanitizer);
#else
inline constexpr bool asan_build = false;
#endif

}  // namespace tarn_test
