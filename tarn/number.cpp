// The integer parsers of the string types.
#include "tarn/string.h"

#include <cerrno>
#include <limits>

namespace tarn::tarn_private {

namespace {

// Value of an ASCII digit or letter (0-35); 36 for anything else.
template <class C>
unsigned digit_value(C c) noexcept
{
    if (c >= C('0') && c <= C('9'))
        return unsigned(c - C('0'));
    if (c >= C('a') && c <= C('z'))
        return unsigned(c - C('a')) + 10;
    if (c >= C('A') && c <= C('Z'))
        return unsigned(c - C('A')) + 10;
    return 36;
}

}  // namespace

template <class T, class C>
T parse_integer(const C* text, C** end, int base) noexcept
{
    using limits = std::numeric_limits<T>;
    // Set before any early return, so a bad base, or a '-' given to an unsigned T, leaves end at
    // the start of the text.
    if (end)
        *end = const_cast<C*>(text);
    // The cast turns a negative base into a huge value, so one test rejects it too; 0 passes and
    // is resolved after the sign.
    if (base == 1 || unsigned(base) > 36)
        return 0;

    const C* p = text;
    while (ascii_space(*p))
        ++p;
    bool negative = false;
    if (*p == C('+')) {
        ++p;
    } else if (*p == C('-')) {
        if (!limits::is_signed)
            return 0;
        negative = true;
        ++p;
    }
    if ((base == 0 || base == 16) && p[0] == C('0') && p[1] == C('x')) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        // The '0' is not skipped here: a lone "0" still counts as a digit and moves end past it.
        base = p[0] == C('0') ? 8 : 10;
    }

    // Magnitude limit: 2^w - 1 unsigned, 2^(w-1) signed (the negative end).
    const uint64_t limit = limits::is_signed ? uint64_t(limits::max()) + 1 : uint64_t(limits::max());
    uint64_t magnitude = 0;
    bool over = false;
    const C* digits = p;
    // The terminator maps to 36, which is below no base, so it ends the run.
    for (unsigned d; (d = digit_value(*p)) < unsigned(base); ++p) {
        // Digits are consumed to the end of the run after the range is left.
        if (!over && magnitude > (limit - d) / unsigned(base))
            over = true;
        else if (!over)
            magnitude = magnitude * unsigned(base) + d;
    }
    if (end)
        *end = const_cast<C*>(p);
    if (p == digits)
        return 0;

    if constexpr (!limits::is_signed) {
        if (over) {
            errno = ERANGE;
            return limits::max();
        }
        return T(magnitude);
    } else {
        if (negative) {
            if (over) {
                errno = ERANGE;
                return limits::min();
            }
            // The lowest value has no positive counterpart in T, and for int64_t negating it would
            // overflow, so it is returned directly.
            return magnitude == limit ? limits::min() : T(-int64_t(magnitude));
        }
        // The limit is one past the positive end: for int8_t, "128" gives 127 with ERANGE, while
        // "-128" is in range.
        if (over || magnitude == limit) {
            errno = ERANGE;
            return limits::max();
        }
        return T(magnitude);
    }
}

#define TARN_PARSER_INSTANCES(C)                                                         \
    template int8_t parse_integer<int8_t, C>(const C*, C**, int) noexcept;               \
    template uint8_t parse_integer<uint8_t, C>(const C*, C**, int) noexcept;             \
    template int16_t parse_integer<int16_t, C>(const C*, C**, int) noexcept;             \
    template uint16_t parse_integer<uint16_t, C>(const C*, C**, int) noexcept;           \
    template int32_t parse_integer<int32_t, C>(const C*, C**, int) noexcept;             \
    template uint32_t parse_integer<uint32_t, C>(const C*, C**, int) noexcept;           \
    template int64_t parse_integer<int64_t, C>(const C*, C**, int) noexcept;             \
    template uint64_t parse_integer<uint64_t, C>(const C*, C**, int) noexcept;
TARN_PARSER_INSTANCES(char)
TARN_PARSER_INSTANCES(wchar_t)
#undef TARN_PARSER_INSTANCES

}  // namespace tarn::tarn_private
