// Binary-to-text codecs: decimal (a byte string read as one big-endian
// unsigned number), hexadecimal, and base64 in four alphabets.
//
// Every encoder and decoder comes twice: writing into a caller's buffer (sized
// with the matching sizing function; the output pointer comes last, before a
// strict decoder's errpos), and returning a new byte_buffer (decoders) or text
// buffer (encoders; length excludes the NUL), released with buf_free /
// buf_text_free.
//
// Decoders come in three strengths:
//   plain   - input trusted, nothing checked (garbage in, garbage bytes out,
//             never a write outside the sized output);
//   lenient - characters outside the alphabet are skipped;
//   strict  - the first offending character's address goes to *errpos, which
//             is set to null first and stays null when the input is accepted.
// Nothing here sets errno of its own but the constant-time decoders' ENOMEM;
// exhausted memory gives 0 or null (errpos null).
// Not constant-time: the plain, lenient and strict decoders branch on and
// index tables by the characters; secret text goes through the _ct decoders.
#pragma once

#include "crypto/runtime/buffer.h"

#include <stddef.h>
#include <stdint.h>

// codec_flags: the flag word of the hex and base64 codecs (bit 0 only for the
// decimal encoder). Hex case rule = flags & 0x3000; base64 alphabet =
// flags & 0x7000, where any value other than URL, DOT_DASH and
// UNDERSCORE_COLON selects the standard alphabet.
enum codec_flags : uint32_t {
    CODEC_NUL_TERMINATE = 0x1,            // encoders add a NUL (not counted)
    CODEC_BASE64_PAD = 0x2,               // pad with '='; strict decoders check '='
    CODEC_HEX_LOWER = 0x1000,             // lowercase out; accept lowercase only
    CODEC_HEX_UPPER_ONLY = 0x2000,        // uppercase out; accept uppercase only
    CODEC_BASE64_STD = 0x0000,            // A-Z a-z 0-9 + /
    CODEC_BASE64_URL = 0x1000,            // A-Z a-z 0-9 - _
    CODEC_BASE64_DOT_DASH = 0x2000,       // A-Z a-z 0-9 . -
    CODEC_BASE64_UNDERSCORE_COLON = 0x3000,  // A-Z a-z 0-9 _ :
};
// With hex bits 12-13 equal to 0 or 0x3000: uppercase out, either case accepted.

// ---- Decimal ---------------------------------------------------------------
// Numbers are big-endian, unsigned and minimal; zero is the empty byte string
// and encodes to no digits at all.

// codec_decimal_encoded_size: ceil(n * log10(256)) digits for
// 1 <= n <= 0x2000000, else 0. An upper bound for codec_decimal_encode.
size_t codec_decimal_encoded_size(size_t n) noexcept;

// codec_decimal_encode: writes the decimal digits of the n-byte number (no
// leading zeros) and, with CODEC_NUL_TERMINATE, a NUL after them (also after
// zero digits). Returns the digit count: 0 for n = 0, n > 0x2000000, an
// all-zero number, or exhausted memory.
size_t codec_decimal_encode(const void* data, size_t n, uint32_t flags, char* out) noexcept;

// codec_decimal_encode_alloc: the digits as a text buffer (which always
// carries its NUL, so flags change nothing); null for empty, oversized or
// all-zero input.
[[nodiscard]] byte_buffer* codec_decimal_encode_alloc(const void* data, size_t n,
                                                      uint32_t flags) noexcept;

// codec_decimal_decoded_size_max: ceil(d * log256(10)) bytes for
// 1 <= d <= 0x20000000 digits, else 0.
size_t codec_decimal_decoded_size_max(size_t d) noexcept;

// codec_decimal_decoded_size: codec_decimal_decoded_size_max of the count of
// characters after the leading '0's. Sizes the plain and strict decoders.
size_t codec_decimal_decoded_size(const char* str, size_t len) noexcept;

// codec_decimal_decoded_size_lenient: from the first '1'-'9' on, the same
// formula over the count of bytes below ':'; 0 when there is no '1'-'9'.
size_t codec_decimal_decoded_size_lenient(const char* str, size_t len) noexcept;

// codec_decimal_decode: plain decoder for strings of digits (leading '0's
// skipped). Returns the byte count; 0 for zero.
size_t codec_decimal_decode(const char* str, size_t len, uint8_t* out) noexcept;
[[nodiscard]] byte_buffer* codec_decimal_decode_alloc(const char* str, size_t len) noexcept;

// codec_decimal_decode_lenient: skips everything before the first '1'-'9' and
// every non-digit after it. A non-empty text with no '1'-'9' after its leading
// '0's gives one zero byte (the allocating form: null).
size_t codec_decimal_decode_lenient(const char* str, size_t len, uint8_t* out) noexcept;
[[nodiscard]] byte_buffer* codec_decimal_decode_lenient_alloc(const char* str,
                                                              size_t len) noexcept;

// codec_decimal_decode_strict: skips everything before the first '1'-'9';
// after it a non-digit stops decoding with result 0 and its address in
// *errpos. errpos may be null: such characters are then skipped. Otherwise as
// the lenient decoder (including the one zero byte).
size_t codec_decimal_decode_strict(const char* str, size_t len, uint8_t* out,
                                   const char** errpos) noexcept;
[[nodiscard]] byte_buffer* codec_decimal_decode_strict_alloc(const char* str, size_t len,
                                                             const char** errpos) noexcept;

// ---- Hexadecimal -----------------------------------------------------------

// codec_hex_decoded_size_max: d / 2.
size_t codec_hex_decoded_size_max(size_t d) noexcept;
// codec_hex_decoded_size: len / 2 (the text is not read).
size_t codec_hex_decoded_size(const char* str, size_t len) noexcept;
// codec_hex_decoded_size_lenient: (count of digits valid under the case rule) / 2.
size_t codec_hex_decoded_size_lenient(const char* str, size_t len, uint32_t flags) noexcept;

// codec_hex_encode: 2n digits, high nibble first, lowercase when the case rule
// is exactly CODEC_HEX_LOWER, else uppercase; a NUL after them with
// CODEC_NUL_TERMINATE. Returns 2n; n >= 0x80000000 writes nothing and gives 0.
size_t codec_hex_encode(const void* data, size_t n, uint32_t flags, char* out) noexcept;
// codec_hex_encode_alloc: the digits as a text buffer; null for n = 0 or n >= 0x80000000.
[[nodiscard]] byte_buffer* codec_hex_encode_alloc(const void* data, size_t n,
                                                  uint32_t flags) noexcept;

// codec_hex_decode: plain; odd len gives 0 (alloc: null; also for len 0),
// else len / 2 bytes from unchecked digit pairs.
size_t codec_hex_decode(const char* str, size_t len, uint32_t flags, uint8_t* out) noexcept;
[[nodiscard]] byte_buffer* codec_hex_decode_alloc(const char* str, size_t len,
                                                  uint32_t flags) noexcept;

// codec_hex_decode_lenient: skips characters outside the case rule; digits
// pair up across them; a last unpaired digit is dropped. Returns the byte
// count (alloc: null when no byte came out).
size_t codec_hex_decode_lenient(const char* str, size_t len, uint32_t flags,
                                uint8_t* out) noexcept;
[[nodiscard]] byte_buffer* codec_hex_decode_lenient_alloc(const char* str, size_t len,
                                                          uint32_t flags) noexcept;

// codec_hex_decode_strict: an odd length reports the last character and
// gives 0; otherwise decodes pairs up to the first character outside the case
// rule (or a NUL), reported in *errpos, and returns the complete bytes before
// it. errpos is required. The allocating form gives null after an error and
// for an empty text.
size_t codec_hex_decode_strict(const char* str, size_t len, uint32_t flags, uint8_t* out,
                               const char** errpos) noexcept;
[[nodiscard]] byte_buffer* codec_hex_decode_strict_alloc(const char* str, size_t len,
                                                         uint32_t flags,
                                                         const char** errpos) noexcept;

// codec_hex_encode_upper_cstr / _lower_cstr: 2n digits and a NUL into out
// (2n + 1 bytes); for n = 0 only the NUL.
void codec_hex_encode_upper_cstr(char* out, const void* data, size_t n) noexcept;
void codec_hex_encode_lower_cstr(char* out, const void* data, size_t n) noexcept;

// codec_hex_digit_upper: the uppercase digit of v (0-15, caller-checked).
char codec_hex_digit_upper(unsigned v) noexcept;
// codec_hex_digit_value: 0-15 for '0'-'9', 'A'-'F', 'a'-'f'; 255 otherwise.
uint8_t codec_hex_digit_value(char c) noexcept;

// ---- Base64 ----------------------------------------------------------------

// codec_base64_encoded_size_unpadded: n + ceil(n / 3).
size_t codec_base64_encoded_size_unpadded(size_t n) noexcept;
// codec_base64_encoded_size: 4 * ceil(n / 3).
size_t codec_base64_encoded_size(size_t n) noexcept;
// codec_base64_decoded_size_max: (c - 1) - (c - 1) / 4, 0 for c = 0; the bytes
// of c characters without padding.
size_t codec_base64_decoded_size_max(size_t c) noexcept;
// codec_base64_decoded_size: the same after removing up to two trailing '='
// (only when len >= 3).
size_t codec_base64_decoded_size(const char* str, size_t len) noexcept;
// codec_base64_decoded_size_lenient: the same over the count of characters
// of the flags' alphabet.
size_t codec_base64_decoded_size_lenient(const char* str, size_t len, uint32_t flags) noexcept;

// codec_base64_encode: the encoding in the flags' alphabet, padded with '='
// under CODEC_BASE64_PAD, NUL-terminated under CODEC_NUL_TERMINATE. Returns
// the encoded length; when it would exceed 0xFFFFFFFF nothing is written and
// the result is 0.
size_t codec_base64_encode(const void* data, size_t n, uint32_t flags, char* out) noexcept;
// codec_base64_encode_alloc: as a text buffer; null for n = 0 or an over-long input.
[[nodiscard]] byte_buffer* codec_base64_encode_alloc(const void* data, size_t n,
                                                     uint32_t flags) noexcept;

// codec_base64_decode: plain; a length of 4k + 1 gives 0, then up to two
// trailing '=' are dropped (len >= 3) and the rest decoded unchecked. Returns
// codec_base64_decoded_size (alloc: null for empty input).
size_t codec_base64_decode(const char* str, size_t len, uint32_t flags, uint8_t* out) noexcept;
[[nodiscard]] byte_buffer* codec_base64_decode_alloc(const char* str, size_t len,
                                                     uint32_t flags) noexcept;

// codec_base64_decode_lenient: skips '=', NUL and everything outside the
// alphabet; 2 leftover characters give 1 byte, 3 give 2. Returns the byte
// count (alloc: null when no byte came out).
size_t codec_base64_decode_lenient(const char* str, size_t len, uint32_t flags,
                                   uint8_t* out) noexcept;
[[nodiscard]] byte_buffer* codec_base64_decode_lenient_alloc(const char* str, size_t len,
                                                             uint32_t flags) noexcept;

// codec_base64_decode_strict: errpos is required.
//   With CODEC_BASE64_PAD and len > 2, a trailing run of '=' must be one or
//   two long and end a text whose length is a multiple of 4, else its first
//   '=' is reported; the run is then dropped (unpadded text is accepted too).
//   A remaining length of 4k + 1 reports the last character.
//   Decoding stops at the first character outside the alphabet ('=' included),
//   reported in *errpos; the result is the bytes completed before it.
// The allocating form gives null after an error and for empty output.
size_t codec_base64_decode_strict(const char* str, size_t len, uint32_t flags, uint8_t* out,
                                  const char** errpos) noexcept;
[[nodiscard]] byte_buffer* codec_base64_decode_strict_alloc(const char* str, size_t len,
                                                            uint32_t flags,
                                                            const char** errpos) noexcept;

// Constant-time forms for secret text (PEM private keys): the same result,
// errpos and bytes as codec_base64_decode_lenient / _strict, with no branch,
// table index or address depending on a character (only len may leak). out
// must hold codec_base64_decoded_size_max(len) bytes; the bytes after the
// result are set to 0. 0 with errno ENOMEM when the work area (8 len bytes
// for lenient, len for strict; wiped on release) cannot be had.
size_t codec_base64_decode_lenient_ct(const char* str, size_t len, uint32_t flags,
                                      uint8_t* out) noexcept;
size_t codec_base64_decode_strict_ct(const char* str, size_t len, uint32_t flags, uint8_t* out,
                                     const char** errpos) noexcept;
