// Variants, resolvers and dispatch slots of the runtime module, so that
// tests can call each variant directly, force a slot, and check each choice
// as a pure function of a processor record.
#pragma once

#include "crypto/runtime/cpu.h"

#include <stddef.h>
#include <stdint.h>

// ---------------------------------------------------------------------------
// cpu
// ---------------------------------------------------------------------------

// One CPUID execution: EAX, EBX, ECX, EDX of leaf and subleaf into out.
using cpu_query_fn = void(uint32_t leaf, uint32_t subleaf, uint32_t out[4]) noexcept;

// cpu_info_fill_with: the fill of the process record (block pointers, raw
// leaves through guarded queries, decoded fields) over query, into a zeroed
// ci; the XCR0 field is left to the caller. Tests pass made-up processors.
// It is the features step and then the rest step:
// - features: the block pointers, leaves 0, 1, 7, 0x80000000 and 0x80000001
//   (what cpu_has and the decoded fields but the brand read), decoded fields;
// - rest: every other leaf and the brand, on a record the features step
//   filled, without writing the leaves that step stored.
void cpu_info_fill_with(cpu_info* ci, cpu_query_fn* query) noexcept;
void cpu_info_fill_features_with(cpu_info* ci, cpu_query_fn* query) noexcept;
void cpu_info_fill_rest_with(cpu_info* ci, cpu_query_fn* query) noexcept;

// ---------------------------------------------------------------------------
// bits, xor, ct
// ---------------------------------------------------------------------------

// Bit scans. The 8- and 16-bit entries zero-extend their argument to 32 bits
// before jumping through their slot.
using bits_scan_fn = uint32_t(uint32_t v) noexcept;

uint32_t bits_clz8_generic(uint32_t v) noexcept;
uint32_t bits_clz16_generic(uint32_t v) noexcept;
uint32_t bits_clz32_generic(uint32_t v) noexcept;
uint32_t bits_ctz8_generic(uint32_t v) noexcept;
uint32_t bits_ctz16_generic(uint32_t v) noexcept;
uint32_t bits_ctz32_generic(uint32_t v) noexcept;
uint32_t bits_clz8_lzcnt(uint32_t v) noexcept;
uint32_t bits_clz16_lzcnt(uint32_t v) noexcept;
uint32_t bits_clz32_lzcnt(uint32_t v) noexcept;
uint32_t bits_ctz8_tzcnt(uint32_t v) noexcept;
uint32_t bits_ctz16_tzcnt(uint32_t v) noexcept;
uint32_t bits_ctz32_tzcnt(uint32_t v) noexcept;

// The six scans are resolved together: all LZCNT/TZCNT forms when the
// processor reports LZCNT, all portable forms otherwise.
struct bits_scan_choice {
    bits_scan_fn* clz8;
    bits_scan_fn* clz16;
    bits_scan_fn* clz32;
    bits_scan_fn* ctz8;
    bits_scan_fn* ctz16;
    bits_scan_fn* ctz32;
};
bits_scan_choice bits_scan_choose(const cpu_info& ci) noexcept;

uint32_t bits_clz8_resolve(uint32_t v) noexcept;
uint32_t bits_clz16_resolve(uint32_t v) noexcept;
uint32_t bits_clz32_resolve(uint32_t v) noexcept;
uint32_t bits_ctz8_resolve(uint32_t v) noexcept;
uint32_t bits_ctz16_resolve(uint32_t v) noexcept;
uint32_t bits_ctz32_resolve(uint32_t v) noexcept;

extern dispatch_slot<bits_scan_fn> bits_clz8_slot;
extern dispatch_slot<bits_scan_fn> bits_clz16_slot;
extern dispatch_slot<bits_scan_fn> bits_clz32_slot;
extern dispatch_slot<bits_scan_fn> bits_ctz8_slot;
extern dispatch_slot<bits_scan_fn> bits_ctz16_slot;
extern dispatch_slot<bits_scan_fn> bits_ctz32_slot;

// Block XOR. Every variant accepts any length; the vector forms hand runs
// shorter than one vector to the portable form.
using mem_xor_fn = void(void* out, const void* a, const void* b, size_t len) noexcept;

void mem_xor_generic(void* out, const void* a, const void* b, size_t len) noexcept;
void mem_xor_sse2(void* out, const void* a, const void* b, size_t len) noexcept;
void mem_xor_avx2(void* out, const void* a, const void* b, size_t len) noexcept;
void mem_xor_avx512(void* out, const void* a, const void* b, size_t len) noexcept;

mem_xor_fn* mem_xor_choose(const cpu_info& ci) noexcept;
void mem_xor_resolve(void* out, const void* a, const void* b, size_t len) noexcept;
extern dispatch_slot<mem_xor_fn> mem_xor_slot;

// Clearing the upper vector state (vector_state_clear in cpu.h).
using vector_state_clear_fn = void() noexcept;

void vector_state_clear_none() noexcept;
void vector_state_clear_avx() noexcept;

vector_state_clear_fn* vector_state_clear_choose(const cpu_info& ci) noexcept;
void vector_state_clear_resolve() noexcept;
extern dispatch_slot<vector_state_clear_fn> vector_state_clear_slot;

// Zeroing the vector and mask registers (vector_registers_wipe in buffer.h).
// The resolver reads the register file only: what the host has, so what the
// C library may have used.
using vector_registers_wipe_fn = void() noexcept;

void vector_registers_wipe_sse2() noexcept;
void vector_registers_wipe_avx() noexcept;
void vector_registers_wipe_avx512f() noexcept;
void vector_registers_wipe_avx512vl() noexcept;

vector_registers_wipe_fn* vector_registers_wipe_choose(const cpu_info& ci) noexcept;
void vector_registers_wipe_resolve() noexcept;
extern dispatch_slot<vector_registers_wipe_fn> vector_registers_wipe_slot;

// Zero tests and case-insensitive ASCII equality, resolved together.
using ct_is_zero_fn = int(const void* data, size_t len) noexcept;
using ascii_equal_nocase_fn = int(const void* a, const void* b, size_t len) noexcept;

int ct_is_zero_generic(const void* data, size_t len) noexcept;
int ct_is_zero_avx2(const void* data, size_t len) noexcept;
int mem_is_zero_generic(const void* data, size_t len) noexcept;
int mem_is_zero_avx2(const void* data, size_t len) noexcept;

int ascii_equal_nocase_generic(const void* a, const void* b, size_t len) noexcept;
int ascii_equal_nocase_sse2(const void* a, const void* b, size_t len) noexcept;
int ascii_equal_nocase_avx2(const void* a, const void* b, size_t len) noexcept;
int ascii_equal_nocase_slow256_avx2(const void* a, const void* b, size_t len) noexcept;
int ascii_equal_nocase_avx512(const void* a, const void* b, size_t len) noexcept;
// The 32-byte kernel of the AVX2 and AVX-512 forms (len >= 32); their 16-byte
// runs use the SSE2 form, which has no early exit below 256 bytes.
int ascii_equal_nocase_ymm_avx2(const void* a, const void* b, size_t len) noexcept;

struct ct_choice {
    ascii_equal_nocase_fn* ascii_equal_nocase;
    ct_is_zero_fn* ct_is_zero;
    ct_is_zero_fn* mem_is_zero;
};
ct_choice ct_choose(const cpu_info& ci) noexcept;

int ascii_equal_nocase_resolve(const void* a, const void* b, size_t len) noexcept;
int ct_is_zero_resolve(const void* data, size_t len) noexcept;
int mem_is_zero_resolve(const void* data, size_t len) noexcept;

extern dispatch_slot<ascii_equal_nocase_fn> ascii_equal_nocase_slot;
extern dispatch_slot<ct_is_zero_fn> ct_is_zero_slot;
extern dispatch_slot<ct_is_zero_fn> mem_is_zero_slot;

// Processor entropy. One RDRAND execution is a step: it returns 1 and the
// value on success, 0 on failure. The fill is written over a pair of steps so
// that tests can script the instruction's answers.
using entropy_cpu_fill_fn = size_t(void* buf, size_t len) noexcept;

struct rdrand_steps {
    int (*step32)(uint32_t* v) noexcept;
    int (*step16)(uint16_t* v) noexcept;
};
size_t entropy_rdrand_fill_with(const rdrand_steps* steps, void* buf, size_t len) noexcept;

size_t entropy_cpu_fill_rdrand(void* buf, size_t len) noexcept;
size_t entropy_cpu_fill_none(void* buf, size_t len) noexcept;

entropy_cpu_fill_fn* entropy_cpu_fill_choose(const cpu_info& ci) noexcept;
size_t entropy_cpu_fill_resolve(void* buf, size_t len) noexcept;
extern dispatch_slot<entropy_cpu_fill_fn> entropy_cpu_fill_slot;

// ---------------------------------------------------------------------------
// codecs, unicode, ascii scans
// ---------------------------------------------------------------------------

// Base64 steps shared by the encoders and decoders. alphabet is one of the
// four 64-character alphabets; table the matching 256-entry decode table
// (0-63 data, 64 '=', 65 other, 66 NUL).
size_t codec_base64_encode_core(const char* alphabet, const void* data, size_t n,
                                char* out) noexcept;
size_t codec_base64_encode_core_padded(const char* alphabet, const void* data, size_t n,
                                       char* out) noexcept;
size_t codec_base64_decode_core(const uint8_t* table, const char* str, size_t len,
                                uint8_t* out) noexcept;

// fd_fopen's mode parser: the open flags of mode (false for a bad mode) and
// the stream mode ("r", "w", "r+", plus "b") in stream_mode[4].
bool fd_fopen_mode(const char* mode, int* flags, char stream_mode[4]) noexcept;

// ASCII scans. The counted scan has a portable and an AVX2 form; the
// NUL-terminated scan reads aligned units only (see unicode.h).
// Whole aligned units around a string are legal to read (they lie in the
// same page) but not inside the string's object, so address checking is off
// for the NUL-terminated scans.
#define TARN_ALIGNED_OVERREAD __attribute__((no_sanitize("address")))
using ascii_has_nonascii_fn = int(const void* data, size_t len) noexcept;
using ascii_cstr_has_nonascii_fn = int(const char* str, size_t* len_out) noexcept;

int ascii_has_nonascii_generic(const void* data, size_t len) noexcept;
int ascii_has_nonascii_avx2(const void* data, size_t len) noexcept;
int ascii_cstr_has_nonascii_generic(const char* str, size_t* len_out) noexcept;
int ascii_cstr_has_nonascii_sse2(const char* str, size_t* len_out) noexcept;
int ascii_cstr_has_nonascii_avx2(const char* str, size_t* len_out) noexcept;
int ascii_cstr_has_nonascii_avx512(const char* str, size_t* len_out) noexcept;

// Both scans are resolved together.
struct ascii_scan_choice {
    ascii_has_nonascii_fn* has_nonascii;
    ascii_cstr_has_nonascii_fn* cstr_has_nonascii;
};
ascii_scan_choice ascii_scan_choose(const cpu_info& ci) noexcept;

int ascii_has_nonascii_resolve(const void* data, size_t len) noexcept;
int ascii_cstr_has_nonascii_resolve(const char* str, size_t* len_out) noexcept;

extern dispatch_slot<ascii_has_nonascii_fn> ascii_has_nonascii_slot;
extern dispatch_slot<ascii_cstr_has_nonascii_fn> ascii_cstr_has_nonascii_slot;

struct byte_buffer;

// Shrinks a decoder's buffer to the used bytes, wiping the dropped tail;
// releases it and gives null when used is 0. Keeps the larger block (with
// length set to used) when the heap cannot shrink it.
byte_buffer* codec_buf_finish(byte_buffer* buf, size_t used) noexcept;
// The same for an encoder's text buffer; the NUL moves to the new end.
byte_buffer* codec_text_finish(byte_buffer* buf, size_t used) noexcept;

// ---------------------------------------------------------------------------
// crc32
// ---------------------------------------------------------------------------

// CRC-32 (reflected 0xEDB88320) register update: the register after
// absorbing len bytes, no initial or final complement. The folding forms
// give the table form's result for every length.
using crc32_absorb_fn = uint32_t(uint32_t reg, const void* data, size_t len) noexcept;

// The shortest input the folding forms fold; below it they use the tables.
constexpr size_t CRC32_FOLD_MIN = 64;

uint32_t crc32_absorb_generic(uint32_t reg, const void* data, size_t len) noexcept;
uint32_t crc32_absorb_pclmul(uint32_t reg, const void* data, size_t len) noexcept;
uint32_t crc32_absorb_vpclmul(uint32_t reg, const void* data, size_t len) noexcept;

crc32_absorb_fn* crc32_absorb_choose(const cpu_info& ci) noexcept;
uint32_t crc32_absorb_resolve(uint32_t reg, const void* data, size_t len) noexcept;

extern dispatch_slot<crc32_absorb_fn> crc32_absorb_slot;

// crc32_fold_constant: the carry-less multiplier that moves a 64-bit half of
// the folded register n bits further along the message: x^n mod P,
// bit-reflected into 33 bits as the folding kernels multiply it.
constexpr uint64_t crc32_fold_constant(unsigned n) noexcept
{
    uint64_t r = 1;  // x^0 in the normal (unreflected) order
    for (unsigned i = 0; i < n; i++) {
        r <<= 1;
        if (r & 0x100000000ull)
            r ^= 0x104C11DB7ull;
    }
    uint64_t reflected = 0;
    for (int bit = 0; bit < 32; bit++)
        if (r >> bit & 1)
            reflected |= 1ull << (31 - bit);
    return reflected << 1;
}

// The constant-time lenient base64 decoder over 64-bit words, the form texts
// of 2^24 characters or more take (shorter ones use 32-bit words).
size_t codec_base64_decode_lenient_ct_wide(const char* str, size_t len, uint32_t flags,
                                           uint8_t* out) noexcept;
