// The random generator: a stream cipher (ChaCha20, or AES-128 in counter mode
// where the processor has AES-NI) keyed from system entropy and process facts
// pooled through BLAKE2b, rekeyed after every request and reseeded from the
// system after 2 MiB (ChaCha20) or 4 MiB (AES) of output.
//
// Constant time in the generator's state, its output and the parts mixed in.
// The random values below (bounded draws, fills, strings, shuffles) are not
// constant time in the values they draw: they reject draws by comparison,
// reduce them by division, and index alphabets, classes and elements by them.
//
// One process-wide generator sits behind one lock (the rng_ functions without
// ctx_); it seeds on first use and again in a child after fork(). Explicit
// contexts (rng_ctx_init) are owned by the caller and used without a lock by
// one thread at a time.
//
// Failure: seeding needs at least 32 bytes from the system's random service
// or RDRAND. When it cannot get them, the operations that seed report it:
// 0 with errno EIO (integer draws return 0 with errno EIO, so a caller that
// must tell a drawn 0 apart clears errno first), and nothing is written.
// Operations on a seeded explicit context cannot fail.
#pragma once

#include "crypto/runtime/types.h"

#include <stdint.h>

// One generator. Unserved buffered bytes are the last `available` bytes of
// `buffer`; the bytes before them were served and are zero. pid[0] == 0
// means not seeded.
struct alignas(32) rng_context {
    alignas(32) uint8_t cipher[576];  // the keystream cipher's state
    uint8_t buffer[4096];
    uint32_t available;
    uint32_t blocks_left;     // output blocks until the next reseed from the system
    uint32_t fork_check_off;  // read only in the global generator
    uint32_t pid[2];          // process id at the last seeding, low word first
};

// A character class of the class-string generators.
struct rng_char_class {
    const char* chars;   // NUL-terminated; repeats allowed
    uint32_t min_count;  // least number of the string's characters from this class
};

// ---------------------------------------------------------------------------
// Explicit contexts
// ---------------------------------------------------------------------------

// rng_ctx_size: sizeof(rng_context), 4704 bytes (alignment 32).
uint32_t rng_ctx_size() noexcept;

// rng_ctx_init: makes ctx an independent generator, seeded afresh and mixed
// with a block of the global generator's keystream (the global one does not
// advance). Takes the global lock. 1 on success; 0 with errno EIO when no
// system entropy is available. The caller owns ctx and wipes it after use.
[[nodiscard]] int rng_ctx_init(rng_context* ctx) noexcept;

// rng_ctx_bytes: len random bytes through the 4096-byte buffer; requests
// larger than max(available, 511) bypass it.
void rng_ctx_bytes(rng_context* ctx, uint8_t* out, uint32_t len) noexcept;

// rng_ctx_generate: len bytes of unbuffered output, then a rekey (also for
// len 0).
void rng_ctx_generate(rng_context* ctx, uint8_t* out, uint32_t len) noexcept;

// rng_ctx_add_input: mixes the parts, fresh timing values and RDRAND output
// into the key. Takes 48 bytes from the buffer; no rekey.
void rng_ctx_add_input(rng_context* ctx, const byte_span* parts, uint32_t count) noexcept;

// rng_ctx_bytes_with_input / _with_data: rng_ctx_add_input, then (len > 0)
// rng_ctx_generate. _with_data passes one part {data, data_len}.
void rng_ctx_bytes_with_input(rng_context* ctx, uint8_t* out, uint32_t len,
                              const byte_span* parts, uint32_t count) noexcept;
void rng_ctx_bytes_with_data(rng_context* ctx, uint8_t* out, uint32_t len, const void* data,
                             uint32_t data_len) noexcept;

// rng_ctx_system_bytes_with_input / _with_data: len bytes from the system's
// random service XORed with the keystream of a temporary, freshly seeded
// copy of ctx (which stays unchanged). Returns the bytes written: len, or
// less when the system's service fails (reads are 64 bytes at a time; out is
// written up to the count); 0 with errno EIO when the copy cannot be seeded.
[[nodiscard]] uint32_t rng_ctx_system_bytes_with_input(rng_context* ctx, uint8_t* out,
                                                       uint32_t len, const byte_span* parts,
                                                       uint32_t count) noexcept;
[[nodiscard]] uint32_t rng_ctx_system_bytes_with_data(rng_context* ctx, uint8_t* out,
                                                      uint32_t len, const void* data,
                                                      uint32_t data_len) noexcept;

// ---------------------------------------------------------------------------
// The global generator (locked; seeds on first use, after rng_reseed and in
// a child process)
// ---------------------------------------------------------------------------

// rng_bytes: len random bytes (buffered as rng_ctx_bytes). 1, or 0 with errno
// EIO when the generator cannot be seeded (out untouched).
[[nodiscard]] int rng_bytes(uint8_t* out, uint32_t len) noexcept;

// rng_bytes_with_input / _with_data: the parts mixed in first, then len bytes
// of unbuffered output (len 0 only mixes). 1, or 0 with errno EIO.
[[nodiscard]] int rng_bytes_with_input(uint8_t* out, uint32_t len, const byte_span* parts,
                                       uint32_t count) noexcept;
[[nodiscard]] int rng_bytes_with_data(uint8_t* out, uint32_t len, const void* data,
                                      uint32_t data_len) noexcept;

// rng_system_bytes_with_input / _with_data: the system-entropy mode on the
// global generator; the count of bytes written (see the rng_ctx_ forms).
[[nodiscard]] uint32_t rng_system_bytes_with_input(uint8_t* out, uint32_t len,
                                                   const byte_span* parts,
                                                   uint32_t count) noexcept;
[[nodiscard]] uint32_t rng_system_bytes_with_data(uint8_t* out, uint32_t len, const void* data,
                                                  uint32_t data_len) noexcept;

// rng_reseed: the next global operation seeds the generator from scratch and
// discards its buffered bytes.
void rng_reseed() noexcept;

// ---------------------------------------------------------------------------
// Random values. Each exists for an explicit context (rng_ctx_..., no lock,
// cannot fail) and for the global generator (rng_..., locked; integer forms
// return 0 and the others 0 with errno EIO when it cannot be seeded).
// Draws are little-endian; a value in [0, m) rejects draws below 2^(8w) mod m
// and takes the rest mod m, so every value is equally likely.
// ---------------------------------------------------------------------------

// rng_ctx_u8 ... rng_ctx_i64: one plain draw of the width through the buffer.
uint8_t rng_ctx_u8(rng_context* ctx) noexcept;
int8_t rng_ctx_i8(rng_context* ctx) noexcept;
uint16_t rng_ctx_u16(rng_context* ctx) noexcept;
int16_t rng_ctx_i16(rng_context* ctx) noexcept;
uint32_t rng_ctx_u32(rng_context* ctx) noexcept;
int32_t rng_ctx_i32(rng_context* ctx) noexcept;
uint64_t rng_ctx_u64(rng_context* ctx) noexcept;
int64_t rng_ctx_i64(rng_context* ctx) noexcept;
uint8_t rng_u8() noexcept;
int8_t rng_i8() noexcept;
uint16_t rng_u16() noexcept;
int16_t rng_i16() noexcept;
uint32_t rng_u32() noexcept;
int32_t rng_i32() noexcept;
uint64_t rng_u64() noexcept;
int64_t rng_i64() noexcept;

// rng_ctx_range_u8 ... _u64: uniform in [lo, hi]; lo <= hi required. The full
// range is one plain draw.
uint8_t rng_ctx_range_u8(rng_context* ctx, uint8_t lo, uint8_t hi) noexcept;
uint16_t rng_ctx_range_u16(rng_context* ctx, uint16_t lo, uint16_t hi) noexcept;
uint32_t rng_ctx_range_u32(rng_context* ctx, uint32_t lo, uint32_t hi) noexcept;
uint64_t rng_ctx_range_u64(rng_context* ctx, uint64_t lo, uint64_t hi) noexcept;

// rng_ctx_uniform_*: uniform between a and b inclusive, in either order;
// a == b returns a without drawing.
uint8_t rng_ctx_uniform_u8(rng_context* ctx, uint8_t a, uint8_t b) noexcept;
int8_t rng_ctx_uniform_i8(rng_context* ctx, int8_t a, int8_t b) noexcept;
uint16_t rng_ctx_uniform_u16(rng_context* ctx, uint16_t a, uint16_t b) noexcept;
int16_t rng_ctx_uniform_i16(rng_context* ctx, int16_t a, int16_t b) noexcept;
uint32_t rng_ctx_uniform_u32(rng_context* ctx, uint32_t a, uint32_t b) noexcept;
int32_t rng_ctx_uniform_i32(rng_context* ctx, int32_t a, int32_t b) noexcept;
uint64_t rng_ctx_uniform_u64(rng_context* ctx, uint64_t a, uint64_t b) noexcept;
int64_t rng_ctx_uniform_i64(rng_context* ctx, int64_t a, int64_t b) noexcept;
uint8_t rng_uniform_u8(uint8_t a, uint8_t b) noexcept;
int8_t rng_uniform_i8(int8_t a, int8_t b) noexcept;
uint16_t rng_uniform_u16(uint16_t a, uint16_t b) noexcept;
int16_t rng_uniform_i16(int16_t a, int16_t b) noexcept;
uint32_t rng_uniform_u32(uint32_t a, uint32_t b) noexcept;
int32_t rng_uniform_i32(int32_t a, int32_t b) noexcept;
uint64_t rng_uniform_u64(uint64_t a, uint64_t b) noexcept;
int64_t rng_uniform_i64(int64_t a, int64_t b) noexcept;

// rng_ctx_fill_range: len bytes uniform in [lo, hi] (bounds in either order;
// lo == hi fills without drawing), through the buffer. The _with_ forms mix
// the parts in first and draw unbuffered.
void rng_ctx_fill_range(rng_context* ctx, uint8_t* out, uint32_t len, uint8_t lo,
                        uint8_t hi) noexcept;
void rng_ctx_fill_range_with_data(rng_context* ctx, uint8_t* out, uint32_t len, const void* data,
                                  uint32_t data_len, uint8_t lo, uint8_t hi) noexcept;
void rng_ctx_fill_range_with_input(rng_context* ctx, uint8_t* out, uint32_t len,
                                   const byte_span* parts, uint32_t count, uint8_t lo,
                                   uint8_t hi) noexcept;
[[nodiscard]] int rng_fill_range(uint8_t* out, uint32_t len, uint8_t lo, uint8_t hi) noexcept;
[[nodiscard]] int rng_fill_range_with_data(uint8_t* out, uint32_t len, const void* data,
                                           uint32_t data_len, uint8_t lo, uint8_t hi) noexcept;
[[nodiscard]] int rng_fill_range_with_input(uint8_t* out, uint32_t len, const byte_span* parts,
                                            uint32_t count, uint8_t lo, uint8_t hi) noexcept;

// rng_ctx_fill_alphabet: len bytes each alphabet[u mod n], u uniform; n 0
// fills with zero bytes and n 1 with alphabet[0], without drawing.
void rng_ctx_fill_alphabet(rng_context* ctx, uint8_t* out, uint32_t len, const uint8_t* alphabet,
                           uint32_t n) noexcept;
void rng_ctx_fill_alphabet_with_data(rng_context* ctx, uint8_t* out, uint32_t len,
                                     const void* data, uint32_t data_len,
                                     const uint8_t* alphabet, uint32_t n) noexcept;
void rng_ctx_fill_alphabet_with_input(rng_context* ctx, uint8_t* out, uint32_t len,
                                      const byte_span* parts, uint32_t count,
                                      const uint8_t* alphabet, uint32_t n) noexcept;
[[nodiscard]] int rng_fill_alphabet(uint8_t* out, uint32_t len, const uint8_t* alphabet,
                                    uint32_t n) noexcept;
[[nodiscard]] int rng_fill_alphabet_with_data(uint8_t* out, uint32_t len, const void* data,
                                              uint32_t data_len, const uint8_t* alphabet,
                                              uint32_t n) noexcept;
[[nodiscard]] int rng_fill_alphabet_with_input(uint8_t* out, uint32_t len,
                                               const byte_span* parts, uint32_t count,
                                               const uint8_t* alphabet, uint32_t n) noexcept;

// Strings: size counts the NUL; size - 1 characters, then NUL. Size 0 writes
// nothing and size 1 only the NUL (neither mixes the parts). Printable:
// 0x21..0x7E. Range: [lo, hi] in either order with 0 raised to 1, so no NUL
// inside. Alphabet: from a NUL-terminated alphabet ("" gives NULs).
void rng_ctx_printable_string_with_data(rng_context* ctx, char* out, uint32_t size,
                                        const void* data, uint32_t data_len) noexcept;
void rng_ctx_printable_string_with_input(rng_context* ctx, char* out, uint32_t size,
                                         const byte_span* parts, uint32_t count) noexcept;
void rng_ctx_range_string_with_data(rng_context* ctx, char* out, uint32_t size, const void* data,
                                    uint32_t data_len, uint8_t lo, uint8_t hi) noexcept;
void rng_ctx_range_string_with_input(rng_context* ctx, char* out, uint32_t size,
                                     const byte_span* parts, uint32_t count, uint8_t lo,
                                     uint8_t hi) noexcept;
void rng_ctx_alphabet_string_with_data(rng_context* ctx, char* out, uint32_t size,
                                       const void* data, uint32_t data_len,
                                       const char* alphabet) noexcept;
void rng_ctx_alphabet_string_with_input(rng_context* ctx, char* out, uint32_t size,
                                        const byte_span* parts, uint32_t count,
                                        const char* alphabet) noexcept;
[[nodiscard]] int rng_printable_string_with_data(char* out, uint32_t size, const void* data,
                                                 uint32_t data_len) noexcept;
[[nodiscard]] int rng_printable_string_with_input(char* out, uint32_t size,
                                                  const byte_span* parts,
                                                  uint32_t count) noexcept;
[[nodiscard]] int rng_range_string_with_data(char* out, uint32_t size, const void* data,
                                             uint32_t data_len, uint8_t lo, uint8_t hi) noexcept;
[[nodiscard]] int rng_range_string_with_input(char* out, uint32_t size, const byte_span* parts,
                                              uint32_t count, uint8_t lo, uint8_t hi) noexcept;
[[nodiscard]] int rng_alphabet_string_with_data(char* out, uint32_t size, const void* data,
                                                uint32_t data_len, const char* alphabet) noexcept;
[[nodiscard]] int rng_alphabet_string_with_input(char* out, uint32_t size,
                                                 const byte_span* parts, uint32_t count,
                                                 const char* alphabet) noexcept;

// Class strings: size - 1 characters, at least min_count from each class,
// the rest from the union of the classes (a character listed in several
// classes is likelier), in shuffled order. The _unique forms use every
// character position of the classes at most once. 1 on success; 0 for size
// 0 (errno untouched), 0 with EINVAL for no classes, an empty class with a
// minimum (unique: a class shorter than its minimum), minimums that sum above
// size - 1 (unique: size - 1 above the total length), or 0 with ENOMEM.
// Nothing is written on failure. The parts are mixed in first in any case.
[[nodiscard]] int rng_ctx_class_string_with_data(rng_context* ctx, char* out, uint32_t size,
                                                 const void* data, uint32_t data_len,
                                                 const rng_char_class* classes,
                                                 uint32_t count) noexcept;
[[nodiscard]] int rng_ctx_class_string_with_input(rng_context* ctx, char* out, uint32_t size,
                                                  const byte_span* parts, uint32_t part_count,
                                                  const rng_char_class* classes,
                                                  uint32_t count) noexcept;
[[nodiscard]] int rng_ctx_class_string_unique_with_data(rng_context* ctx, char* out,
                                                        uint32_t size, const void* data,
                                                        uint32_t data_len,
                                                        const rng_char_class* classes,
                                                        uint32_t count) noexcept;
[[nodiscard]] int rng_ctx_class_string_unique_with_input(rng_context* ctx, char* out,
                                                         uint32_t size, const byte_span* parts,
                                                         uint32_t part_count,
                                                         const rng_char_class* classes,
                                                         uint32_t count) noexcept;
[[nodiscard]] int rng_class_string_with_data(char* out, uint32_t size, const void* data,
                                             uint32_t data_len, const rng_char_class* classes,
                                             uint32_t count) noexcept;
[[nodiscard]] int rng_class_string_with_input(char* out, uint32_t size, const byte_span* parts,
                                              uint32_t part_count, const rng_char_class* classes,
                                              uint32_t count) noexcept;
[[nodiscard]] int rng_class_string_unique_with_data(char* out, uint32_t size, const void* data,
                                                    uint32_t data_len,
                                                    const rng_char_class* classes,
                                                    uint32_t count) noexcept;
[[nodiscard]] int rng_class_string_unique_with_input(char* out, uint32_t size,
                                                     const byte_span* parts,
                                                     uint32_t part_count,
                                                     const rng_char_class* classes,
                                                     uint32_t count) noexcept;

// rng_ctx_shuffle: Fisher-Yates shuffle in place of count elements of size
// bytes, through the buffer.
void rng_ctx_shuffle(rng_context* ctx, void* base, uint32_t size, uint32_t count) noexcept;
[[nodiscard]] int rng_shuffle(void* base, uint32_t size, uint32_t count) noexcept;
