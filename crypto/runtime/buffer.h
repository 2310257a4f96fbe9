// Length-prefixed heap buffers wiped on release, checked array allocation
// and the wipe routine the optimiser cannot drop.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

// One heap block: this header, then `length` content bytes (plus a NUL
// outside the length for a text buffer). `data` points just past the header.
struct byte_buffer {
    uint8_t* data;
    uint32_t length;
};

// Largest content length of a byte_buffer.
constexpr uint32_t BUF_MAX_LEN = 0xFFFFFFF7u;

// mem_wipe: zeroes n bytes at p with stores the compiler may not remove.
// Use it for keys, intermediate secrets and generator output. Inline, so a
// small wipe is a few stores; the asm tells the compiler the zeroed bytes
// are read afterwards, which keeps the stores even for a dying object.
inline void mem_wipe(void* p, size_t n) noexcept
{
    if (n != 0)  // memset's pointer must be valid even for n = 0
        memset(p, 0, n);
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

// stack_wipe: zeroes the n bytes of stack just below the caller's frame,
// where the frames of the functions it called lay: what a kernel kept in its
// frame or the compiler spilled there. Call it once after the kernel returns,
// with a bound on the deepest frame below the caller (n is public, at most
// 64 KiB).
void stack_wipe(size_t n) noexcept;

// vector_registers_wipe: zeroes every vector register the processor has
// (xmm0-15, their ymm and zmm halves, zmm16-31) and the AVX-512 mask
// registers. The C library's string functions pick their forms by host (on
// AVX-512 the EVEX forms, which keep what they copied or compared in
// xmm16-31, out of reach of VZEROALL), and compiled code keeps pads and
// words in xmm registers: an operation on secrets calls this once, after its
// last copy of them, before it returns. The form follows the host's
// registers, not a tier choice.
void vector_registers_wipe() noexcept;

// registers_wiped_on_return: declared first in a function, calls
// vector_registers_wipe as the function returns, on every return path.
struct registers_wiped_on_return {
    registers_wiped_on_return() = default;
    registers_wiped_on_return(const registers_wiped_on_return&) = delete;
    registers_wiped_on_return& operator=(const registers_wiped_on_return&) = delete;
    ~registers_wiped_on_return() { vector_registers_wipe(); }
};

// buf_new: a new buffer of len bytes with undefined contents; null when len
// is 0 or above BUF_MAX_LEN (without asking the heap) or when the heap is
// exhausted (errno from malloc). Release with buf_free.
[[nodiscard]] byte_buffer* buf_new(size_t len) noexcept;

// buf_resize: the buffer resized to len bytes, keeping the contents up to the
// smaller length; the result may differ from buf. Null when buf is null, when
// len is 0 (buf is then released, without wiping), or on failure: len above
// BUF_MAX_LEN or no memory, and buf is then still valid and unchanged.
// Nothing is wiped, neither the dropped tail nor a moved block.
[[nodiscard]] byte_buffer* buf_resize(byte_buffer* buf, size_t len) noexcept;

// buf_free: zeroes the length content bytes, then releases the block.
// buf must not be null.
void buf_free(byte_buffer* buf) noexcept;

// buf_text_new, buf_text_resize, buf_text_free: the same for a text buffer,
// whose block holds one more byte after the contents, set to NUL.
[[nodiscard]] byte_buffer* buf_text_new(size_t len) noexcept;
[[nodiscard]] byte_buffer* buf_text_resize(byte_buffer* buf, size_t len) noexcept;
void buf_text_free(byte_buffer* buf) noexcept;

// mem_alloc_array: malloc(n * size); null with errno ENOMEM when n is not 0
// and n * size does not fit in 32 bits, or when the heap is exhausted.
// mem_alloc_array(0, size) is malloc(0).
[[nodiscard]] void* mem_alloc_array(size_t n, size_t size) noexcept;

// mem_realloc_array: realloc(p, n * size) with the same 32-bit overflow check
// (ENOMEM). A total of 0 is passed to realloc as it is, which releases p.
[[nodiscard]] void* mem_realloc_array(void* p, size_t n, size_t size) noexcept;

// mem_realloc_array_wipe: resizes an array of old_n elements of size bytes to
// new_n elements without leaving dropped elements in memory.
// - Growing: realloc (not wiped); ENOMEM when new_n * size exceeds 32 bits.
// - Shrinking by less than 4,096 bytes: the dropped tail is zeroed in place
//   and the result is null with errno untouched; p stays valid.
// - Shrinking by more: a new block with the kept elements; the old block is
//   zeroed whole and released (ENOMEM and p untouched when allocation fails).
// Null p or size 0: EINVAL. old_n * size beyond 32 bits when shrinking:
// EINVAL. A null result always means the caller goes on using p.
[[nodiscard]] void* mem_realloc_array_wipe(void* p, size_t old_n, size_t new_n,
                                           size_t size) noexcept;
