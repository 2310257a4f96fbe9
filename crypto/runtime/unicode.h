// Unicode validation and transcoding between UTF-8 and the fixed byte orders
// of UCS-2, UTF-16 and UTF-32, the ASCII scans and a byte-set counter.
//
// Inputs are counted byte buffers (pointer, length in bytes) unless the name
// has cstr. UCS-2 is UTF-16 without surrogates. Every byte-order function has
// a big-endian (be) and a little-endian (le) twin.
//
// Sizing functions (data, len) return the output size in bytes, or 0 with
// errno EINVAL for malformed input (0 and errno untouched for empty input).
// Conversions (data, len, out) return the pointer just past the last byte
// written when the whole input converted, else out itself; bytes written
// before the failing unit stay in out. Size out with the sizing function.
#pragma once

#include <stddef.h>
#include <stdint.h>

// ---- ASCII scans -----------------------------------------------------------

// ascii_has_nonascii: 1 if any of the len bytes is 0x80 or above, else 0.
int ascii_has_nonascii(const void* data, size_t len) noexcept;

// ascii_cstr_has_nonascii: 1 if the NUL-terminated str holds a byte of 0x80 or
// above, else 0. When len_out is not null it receives strlen(str) either way.
// Reads whole aligned words/vectors, as strlen does: it may touch bytes
// before str and after the NUL inside the aligned unit that holds them (same
// page), never a unit beyond. Those reads are outside the string's object, so
// AddressSanitizer checking is off for exactly these scans
// (TARN_ALIGNED_OVERREAD); the bytes read there never decide the result.
int ascii_cstr_has_nonascii(const char* str, size_t* len_out) noexcept;

// ascii_count_in_set: how many of the len bytes of data occur among the
// setlen bytes of set.
size_t ascii_count_in_set(const void* data, size_t len, const void* set, size_t setlen) noexcept;

// ---- Validators: 1 when valid, else 0 --------------------------------------

// utf_valid_utf8: exactly the well-formed UTF-8 of the Unicode standard (no
// overlong forms, surrogates or values above 0x10FFFF); empty is valid and
// 0x00 counts as ASCII.
int utf_valid_utf8(const void* data, size_t len) noexcept;
// utf_valid_utf8_cstr: the same for a NUL-terminated string.
int utf_valid_utf8_cstr(const char* str) noexcept;
// utf_valid_utf8_cstrn: the same, ending at a NUL or after len bytes.
int utf_valid_utf8_cstrn(const char* str, size_t len) noexcept;

// utf_valid_ucs2be/le: even length, no code unit in 0xD800-0xDFFF.
int utf_valid_ucs2be(const void* data, size_t len) noexcept;
int utf_valid_ucs2le(const void* data, size_t len) noexcept;
// utf_valid_utf16be/le: even length, surrogates only as high-low pairs.
int utf_valid_utf16be(const void* data, size_t len) noexcept;
int utf_valid_utf16le(const void* data, size_t len) noexcept;
// utf_valid_utf32be/le: length a multiple of 4, scalar values only.
int utf_valid_utf32be(const void* data, size_t len) noexcept;
int utf_valid_utf32le(const void* data, size_t len) noexcept;

// ---- To UTF-8 --------------------------------------------------------------
// An odd length (UTF-32: not a multiple of 4) is malformed as a whole and
// converts nothing; a surrogate (UCS-2), an unpaired or reversed surrogate
// (UTF-16), or a surrogate or value above 0x10FFFF (UTF-32) stops there.

size_t utf_size_ucs2be_to_utf8(const void* data, size_t len) noexcept;
size_t utf_size_ucs2le_to_utf8(const void* data, size_t len) noexcept;
uint8_t* utf_ucs2be_to_utf8(const void* data, size_t len, uint8_t* out) noexcept;
uint8_t* utf_ucs2le_to_utf8(const void* data, size_t len, uint8_t* out) noexcept;

size_t utf_size_utf16be_to_utf8(const void* data, size_t len) noexcept;
size_t utf_size_utf16le_to_utf8(const void* data, size_t len) noexcept;
uint8_t* utf_utf16be_to_utf8(const void* data, size_t len, uint8_t* out) noexcept;
uint8_t* utf_utf16le_to_utf8(const void* data, size_t len, uint8_t* out) noexcept;

size_t utf_size_utf32be_to_utf8(const void* data, size_t len) noexcept;
size_t utf_size_utf32le_to_utf8(const void* data, size_t len) noexcept;
uint8_t* utf_utf32be_to_utf8(const void* data, size_t len, uint8_t* out) noexcept;
uint8_t* utf_utf32le_to_utf8(const void* data, size_t len, uint8_t* out) noexcept;

// ---- From UTF-8 ------------------------------------------------------------
// Malformed: a lead byte outside 0xC0-0xF7 and 0x00-0x7F, a sequence cut by
// the end, a continuation byte outside 0x80-0xBF, an overlong form, a
// surrogate, a value above 0x10FFFF (for UCS-2: above 0xFFFF). A conversion
// stops at the first malformed sequence.

size_t utf_size_utf8_to_ucs2be(const void* data, size_t len) noexcept;
size_t utf_size_utf8_to_ucs2le(const void* data, size_t len) noexcept;
uint8_t* utf_utf8_to_ucs2be(const void* data, size_t len, uint8_t* out) noexcept;
uint8_t* utf_utf8_to_ucs2le(const void* data, size_t len, uint8_t* out) noexcept;

size_t utf_size_utf8_to_utf16be(const void* data, size_t len) noexcept;
size_t utf_size_utf8_to_utf16le(const void* data, size_t len) noexcept;
uint8_t* utf_utf8_to_utf16be(const void* data, size_t len, uint8_t* out) noexcept;
uint8_t* utf_utf8_to_utf16le(const void* data, size_t len, uint8_t* out) noexcept;

size_t utf_size_utf8_to_utf32be(const void* data, size_t len) noexcept;
size_t utf_size_utf8_to_utf32le(const void* data, size_t len) noexcept;
uint8_t* utf_utf8_to_utf32be(const void* data, size_t len, uint8_t* out) noexcept;
uint8_t* utf_utf8_to_utf32le(const void* data, size_t len, uint8_t* out) noexcept;
