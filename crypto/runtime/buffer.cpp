// Wiped heap buffers and checked array allocation.
#include "crypto/runtime/buffer.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr size_t HEADER = sizeof(byte_buffer);

// Writes the header of a block of len content bytes; extra is 1 for a text
// buffer, whose NUL lies inside the block but outside the length.
byte_buffer* set_header(byte_buffer* buf, size_t len, size_t extra) noexcept
{
    buf->data = reinterpret_cast<uint8_t*>(buf + 1);
    buf->length = static_cast<uint32_t>(len);
    if (extra)
        buf->data[len] = 0;
    return buf;
}

byte_buffer* new_block(size_t len, size_t extra) noexcept
{
    if (len == 0 || len > BUF_MAX_LEN)
        return nullptr;
    byte_buffer* buf = static_cast<byte_buffer*>(malloc(HEADER + len + extra));
    return buf ? set_header(buf, len, extra) : nullptr;
}

byte_buffer* resize_block(byte_buffer* buf, size_t len, size_t extra) noexcept
{
    if (!buf)
        return nullptr;
    if (len == 0) {
        free(buf);
        return nullptr;
    }
    if (len > BUF_MAX_LEN)
        return nullptr;
    byte_buffer* moved = static_cast<byte_buffer*>(realloc(buf, HEADER + len + extra));
    return moved ? set_header(moved, len, extra) : nullptr;
}

void free_block(byte_buffer* buf) noexcept
{
    mem_wipe(buf->data, buf->length);
    free(buf);
}

// n * size in *total when it fits in 32 bits.
bool total_fits(size_t n, size_t size, size_t* total) noexcept
{
    return !__builtin_mul_overflow(n, size, total) && *total <= 0xFFFFFFFFu;
}

// Dropping fewer bytes than this zeroes the tail in place rather than moving
// the kept part to a smaller block.
constexpr size_t WIPE_IN_PLACE_LIMIT = 4096;

}  // namespace

byte_buffer* buf_new(size_t len) noexcept { return new_block(len, 0); }
byte_buffer* buf_resize(byte_buffer* buf, size_t len) noexcept { return resize_block(buf, len, 0); }
void buf_free(byte_buffer* buf) noexcept { free_block(buf); }

byte_buffer* buf_text_new(size_t len) noexcept { return new_block(len, 1); }
byte_buffer* buf_text_resize(byte_buffer* buf, size_t len) noexcept { return resize_block(buf, len, 1); }
void buf_text_free(byte_buffer* buf) noexcept { free_block(buf); }

void* mem_alloc_array(size_t n, size_t size) noexcept
{
    size_t total;
    if (n != 0 && !total_fits(n, size, &total)) {
        errno = ENOMEM;
        return nullptr;
    }
    return malloc(n * size);
}

void* mem_realloc_array(void* p, size_t n, size_t size) noexcept
{
    size_t total;
    if (n != 0 && !total_fits(n, size, &total)) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(p, n * size);
}

void* mem_realloc_array_wipe(void* p, size_t old_n, size_t new_n, size_t size) noexcept
{
    if (!p || size == 0) {
        errno = EINVAL;
        return nullptr;
    }
    size_t new_total, old_total;
    if (new_n >= old_n) {
        if (new_n != 0 && !total_fits(new_n, size, &new_total)) {
            errno = ENOMEM;
            return nullptr;
        }
        // 0 to 0 elements: realloc(p, 0) would release p while the caller,
        // seeing null, goes on using it. Keep p.
        if (new_n == 0)
            return nullptr;
        return realloc(p, new_total);
    }
    if (!total_fits(old_n, size, &old_total)) {
        errno = EINVAL;
        return nullptr;
    }
    new_total = new_n * size;
    uint8_t* old_block = static_cast<uint8_t*>(p);
    if (old_total - new_total < WIPE_IN_PLACE_LIMIT) {
        mem_wipe(old_block + new_total, old_total - new_total);
        return nullptr;
    }
    uint8_t* fresh = static_cast<uint8_t*>(malloc(new_total));
    if (!fresh) {
        errno = ENOMEM;
        return nullptr;
    }
    if (new_total)
        memcpy(fresh, old_block, new_total);
    mem_wipe(old_block, old_total);
    free(old_block);
    return fresh;
}

namespace {

// Zeroes n bytes at p in pieces of 1 KiB through the C library: from 2 KiB
// on glibc's memset takes REP STOSB, which on Zen 3 takes twice as long for
// 3 KiB (and for a piece of known bound the compiler writes REP STOSQ). A
// function of its own, so that its frame lies below the area, where
// stack_wipe's own frame would keep registers over the top of it.
// The C library's routine is called through a pointer bound when the
// program loads: a first call through a lazily bound PLT entry would run the
// dynamic linker's resolver, which saves the caller's registers (a kernel's
// last values) below the frame, in the area just wiped.
void (*const volatile bound_bzero)(void*, size_t) = explicit_bzero;

[[gnu::noinline]] void wipe_in_pieces(uint8_t* p, size_t n) noexcept
{
    for (size_t at = 0; at < n; at += 1024)
        bound_bzero(p + at, n - at < 1024 ? n - at : 1024);
}

}  // namespace

[[gnu::noinline]] void stack_wipe(size_t n) noexcept
{
    // The area starts where this function's frame does, at the caller's
    // stack pointer, the top of the frames it called before.
    n = n < 65536 ? n : 65536;
    uint8_t* area = static_cast<uint8_t*>(__builtin_alloca(n));
    wipe_in_pieces(area, n);
}
