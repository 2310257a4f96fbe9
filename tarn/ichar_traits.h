// ASCII character classes and the case-insensitive character traits.
//
// Only the ASCII letters fold, in 8-bit and in wide text alike; nothing here
// depends on the process locale.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>

namespace tarn {

namespace tarn_private {

template <class C>
constexpr C ascii_lower(C c) noexcept
{
    return (c >= C('A') && c <= C('Z')) ? C(c + (C('a') - C('A'))) : c;
}

template <class C>
constexpr C ascii_upper(C c) noexcept
{
    return (c >= C('a') && c <= C('z')) ? C(c - (C('a') - C('A'))) : c;
}

// Space, tab, line feed, vertical tab, form feed, carriage return.
template <class C>
constexpr bool ascii_space(C c) noexcept
{
    return c == C(' ') || (c >= C('\t') && c <= C('\r'));
}

template <class C>
constexpr bool ascii_digit(C c) noexcept
{
    return c >= C('0') && c <= C('9');
}

// The code unit as an unsigned number (bytes 0x80-0xFF above ASCII).
template <class C>
constexpr auto code_unit(C c) noexcept
{
    return static_cast<std::make_unsigned_t<C>>(c);
}

}  // namespace tarn_private

// ichar_traits: the standard traits with eq, compare and find folding ASCII
// letters. compare stops, as equal, where both texts hold a NUL at the same
// place, so characters after a common embedded NUL never decide an ordering.
template <class C>
struct ichar_traits : std::char_traits<C> {
    using char_type = C;

    static constexpr bool eq(char_type a, char_type b) noexcept
    {
        return tarn_private::ascii_lower(a) == tarn_private::ascii_lower(b);
    }

    static constexpr int compare(const char_type* p, const char_type* q, std::size_t n) noexcept
    {
        for (std::size_t i = 0; i < n; ++i) {
            auto a = tarn_private::code_unit(tarn_private::ascii_lower(p[i]));
            auto b = tarn_private::code_unit(tarn_private::ascii_lower(q[i]));
            if (a != b)
                return a < b ? -1 : 1;
            if (a == 0)
                return 0;
        }
        return 0;
    }

    static constexpr const char_type* find(const char_type* p, std::size_t n,
                                           const char_type& c) noexcept
    {
        for (std::size_t i = 0; i < n; ++i)
            if (eq(p[i], c))
                return p + i;
        return nullptr;
    }
};

}  // namespace tarn
