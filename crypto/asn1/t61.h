// TeletexString (T.61) contents: ISO 2022 designations and shifts over the
// thirteen T.61 character sets and their diacritic prefixes, decoded into
// code points of the Basic Multilingual Plane.
//
// Every entry point takes the contents (data, len); len 0 is valid and
// decodes to nothing. All of them accept and refuse exactly the same inputs
// with the same t61_error; decoding stops at the first error. Each reads only
// inside [data, data + len) and never writes past the capacity it is given.
// No state outlives a call; the functions are safe on any thread.
//
// Not constant-time: table-driven decoding, for public text only.
#pragma once

#include <stdint.h>

// t61_error: the result of decoding (0 when the whole input decoded).
enum t61_error : uint32_t {
    T61_OK = 0,
    T61_ERR_EMPTY_SLOT = 1,         // the slot chosen for a byte holds no set
    T61_ERR_FORBIDDEN_CONTROL = 2,  // BS, SUB, DEL, 0x8B, 0x8C or CSI
    T61_ERR_CONTROL = 3,            // any other unsupported control byte
    T61_ERR_CONTROL_SET = 4,        // ESC ! not then E, ESC " not then H, or revised
    T61_ERR_DESIGNATION = 5,        // unknown final or intermediate, or a bad revision
    T61_ERR_ESCAPE_SHAPE = 6,       // escape sequence cut short or malformed
    T61_ERR_ESCAPE = 7,             // escape sequence not supported
    T61_ERR_REVISION_NO_ESC = 8,    // ESC & F not followed by ESC
    T61_ERR_REVISION_FORM = 9,      // ESC & F ESC not followed by an intermediate
    T61_ERR_REVISION_NESTED = 10,   // ESC & F ESC &
    T61_ERR_NO_CHARACTER = 11,      // no character at the addressed position
    T61_ERR_BAD_PAIR = 12,          // bad second byte, or a diacritic that cannot combine
    T61_ERR_TRUNCATED = 13,         // input ends inside a two-byte character or after a prefix
    T61_ERR_SINGLE_SHIFT = 14,      // single shift not followed by 0x21-0x7E
    T61_ERR_OUTPUT_SPACE = 15,      // writers only: the text decodes but needs more room
};

// t61_validate: whether the contents decode; writes nothing.
[[nodiscard]] t61_error t61_validate(const uint8_t* data, uint32_t len) noexcept;

// t61_char_count: the number of characters (equally of UTF-16 units) the
// contents decode to; 0 on any error (and for empty contents).
[[nodiscard]] uint32_t t61_char_count(const uint8_t* data, uint32_t len) noexcept;

// t61_utf8_length: the number of UTF-8 bytes of the decoded text; 0 on any
// error (and for empty contents), and 0 with errno EOVERFLOW for a text of
// 4 GiB or more.
[[nodiscard]] uint32_t t61_utf8_length(const uint8_t* data, uint32_t len) noexcept;

// The writers decode into out, one character at a time as decoded, and write
// no terminator. capacity is the room at out: 16-bit units for t61_to_utf16,
// bytes for the others; a character that does not fit whole is not written.
// Size out with t61_char_count (one unit, or two bytes, a character) or
// t61_utf8_length. Result: the decoding error if any (out then holds the
// characters before the failing one, as far as they fit), else
// T61_ERR_OUTPUT_SPACE when the text was longer than capacity (out holds
// what fit), else T61_OK.
//
// t61_to_utf16: one 16-bit unit per character, machine byte order.
[[nodiscard]] t61_error t61_to_utf16(const uint8_t* data, uint32_t len, uint16_t* out,
                                     uint32_t capacity) noexcept;
// t61_to_utf16be: two bytes per character, most significant first.
[[nodiscard]] t61_error t61_to_utf16be(const uint8_t* data, uint32_t len, uint8_t* out,
                                       uint32_t capacity) noexcept;
// t61_to_utf8: 1 byte below U+0080, 2 below U+0800, else 3.
[[nodiscard]] t61_error t61_to_utf8(const uint8_t* data, uint32_t len, uint8_t* out,
                                    uint32_t capacity) noexcept;

// t61_callback: receives one character as its 1-3 UTF-8 bytes, valid during
// the call only. Its result is ignored: it cannot stop decoding.
using t61_callback = int (*)(void* user, const uint8_t* utf8, uint32_t count);

// t61_decode_cb: calls callback(user, bytes, count) for each character in
// order, up to the first error; returns the decoding's result.
[[nodiscard]] t61_error t61_decode_cb(const uint8_t* data, uint32_t len, t61_callback callback,
                                      void* user) noexcept;
