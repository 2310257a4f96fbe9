// System entropy sources: the operating system's random service, the
// processor's RDRAND, and run-time loading of system libraries.
#pragma once

#include <stddef.h>

// entropy_os_fill: fills buf with len bytes from the kernel's random service
// (getrandom). Returns len when every byte was filled, else 0; there is no
// partial result. Leaves errno as it was.
[[nodiscard]] size_t entropy_os_fill(void* buf, size_t len) noexcept;

// entropy_cpu_fill: fills the start of buf with RDRAND output and returns the
// number of bytes produced (0 to len; 0 without RDRAND, buf untouched). Two
// equal consecutive draws are taken as a failing source and end the fill.
// The caller uses only the bytes reported. Leaves errno as it was.
[[nodiscard]] size_t entropy_cpu_fill(void* buf, size_t len) noexcept;

// dl_open: loads the shared library `name`; null when it is absent.
// Release with dl_close.
[[nodiscard]] void* dl_open(const char* name) noexcept;

// dl_symbol: the address of the function `name` exported by module; null
// when module is null or the symbol is absent.
[[nodiscard]] void* dl_symbol(void* module, const char* name) noexcept;

// dl_close: releases a module from dl_open; 1 on success, else 0.
int dl_close(void* module) noexcept;
