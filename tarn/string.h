// The five string types of the object layer: tarn::string, tarn::istring,
// tarn::wstring, tarn::iwstring and tarn::secure_string.
//
// All five are string_base over (character, traits, allocator): a standard
// string with no data member of its own and a few more members. Members not
// re-declared here (size, data, find, reserve, ...) are the standard ones.
// Position errors are the standard string's std::out_of_range with its
// messages; substr, left, after and erase(pos, n) clamp instead of throwing.
// Comparisons order code units as unsigned values, a proper prefix first;
// the case-insensitive types fold ASCII letters only.
#pragma once

#include "tarn/ichar_traits.h"
#include "tarn/secure.h"

#include <cstdarg>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <type_traits>

namespace tarn {

template <class C, class Traits = std::char_traits<C>, class Alloc = std::allocator<C>>
class string_base;

namespace tarn_private {

// The integer parser of width and signedness T (int8_t ... uint64_t) over a
// NUL-terminated text of char or wchar_t: strtol's contract with a lowercase
// "0x" only, ERANGE and saturation, no throw (see string_base::to_int).
template <class T, class C>
T parse_integer(const C* text, C** end, int base) noexcept;

// The constraints of the members only some string types have.
template <class C>
concept narrow_char = std::is_same_v<C, char>;
template <class C, class Traits>
concept folding_traits = std::is_same_v<Traits, ichar_traits<C>>;

// The parameter type of the members that take the plain string of the same
// width; a type nobody can name where a string type has no such members.
struct no_plain_type {
    no_plain_type() = delete;
};

// std::out_of_range with the standard string's message for a position check.
[[noreturn]] void throw_out_of_range(const char* operation, std::size_t pos, std::size_t size);

}  // namespace tarn_private

template <class C, class Traits, class Alloc>
class string_base : public std::basic_string<C, Traits, Alloc> {
public:
    using base_type = std::basic_string<C, Traits, Alloc>;
    using typename base_type::const_iterator;
    using typename base_type::iterator;
    using typename base_type::size_type;
    using typename base_type::traits_type;
    using base_type::npos;

    static constexpr bool is_narrow = std::is_same_v<C, char>;
    static constexpr bool is_insensitive = std::is_same_v<Traits, ichar_traits<C>>;
    static constexpr bool is_secure = std::is_same_v<Alloc, secure_allocator<C>>;
    // std::string for tarn::istring, std::wstring for tarn::iwstring.
    using plain_type =
        std::conditional_t<is_insensitive, std::basic_string<C>, tarn_private::no_plain_type>;

    // ---- Construction ------------------------------------------------------
    string_base() = default;
    string_base(const string_base&) = default;
    string_base(string_base&&) noexcept = default;
    // The part of s from pos, at most n characters; check "basic_string::basic_string".
    string_base(const base_type& s, size_type pos = 0, size_type n = npos) : base_type(s, pos, n) {}
    string_base(const string_base& s, size_type pos, size_type n = npos)
        : base_type(static_cast<const base_type&>(s), pos, n)
    {
    }
    explicit string_base(C c) : base_type(1, c) {}
    // A null s throws std::logic_error (also with n > 0; null with 0 is empty).
    string_base(const C* s) : base_type(s) {}
    string_base(const C* s, size_type n) : base_type(s, n) {}
    string_base(size_type n, C c) : base_type(n, c) {}
    // The secure type zeroes its text and releases its buffer wiped.
    ~string_base()
    {
        if constexpr (is_secure)
            wipe();
    }

    string_base& operator=(const string_base&) = default;
    string_base& operator=(string_base&& s) noexcept
    {
        if constexpr (is_secure)
            wipe();
        base_type::operator=(std::move(s));
        return *this;
    }
    string_base& operator=(const base_type& s) { return assign(s); }
    string_base& operator=(const C* s) { return assign(s); }
    string_base& operator=(C c) { return assign(c); }
    string_base& operator=(const plain_type& s)
        requires tarn_private::folding_traits<C, Traits>
    { return assign(s); }

    base_type& str() noexcept { return *this; }
    const base_type& str() const noexcept { return *this; }

    // ---- Insertion, prepending, erasing ----------------------------------
    // insert(pos, ...) checks pos as "basic_string::replace", except the
    // (pos, n, c) form ("basic_string::insert"); (pos, str, pos2, n) first
    // checks pos2 against str as "basic_string::insert".
    string_base& insert(size_type pos, const base_type& s) { base_type::insert(pos, s); return *this; }
    string_base& insert(size_type pos, const base_type& s, size_type pos2, size_type n)
    { base_type::insert(pos, s, pos2, n); return *this; }
    string_base& insert(size_type pos, const C* s) { base_type::insert(pos, s); return *this; }
    string_base& insert(size_type pos, const C* s, size_type n) { base_type::insert(pos, s, n); return *this; }
    string_base& insert(size_type pos, size_type n, C c) { base_type::insert(pos, n, c); return *this; }
    string_base& insert(size_type pos, const plain_type& s)
        requires tarn_private::folding_traits<C, Traits>
    { return insert(pos, string_base(s.data(), s.size())); }
    // The characters of s at [first, last) (last = npos: to the end), unchecked.
    string_base& insert(size_type pos, const plain_type& s, size_type first, size_type last)
        requires tarn_private::folding_traits<C, Traits>;

    string_base& prepend(const base_type& s) { return insert(0, s); }
    string_base& prepend(const base_type& s, size_type pos, size_type n) { return insert(0, s, pos, n); }
    string_base& prepend(const C* s) { return insert(0, s); }
    string_base& prepend(const C* s, size_type n) { return insert(0, s, n); }
    string_base& prepend(size_type n, C c) { return insert(0, n, c); }
    string_base& prepend(C c) { return insert(0, 1, c); }
    string_base& prepend(const plain_type& s)
        requires tarn_private::folding_traits<C, Traits>
    { return prepend(string_base(s.data(), s.size())); }
    string_base& prepend(const plain_type& s, size_type pos, size_type n)
        requires tarn_private::folding_traits<C, Traits>
    { return prepend(string_base(s.data(), s.size()), pos, n); }

    iterator erase(const_iterator p) { return base_type::erase(p); }
    iterator erase(const_iterator first, const_iterator last) { return base_type::erase(first, last); }
    // Never throws: a pos at or past the end changes nothing.
    string_base& erase(size_type pos = 0, size_type n = npos)
    {
        if (pos < this->size())
            base_type::erase(pos, n);
        return *this;
    }

    // ---- Replacement and assignment -------------------------------------
    // Positions are checked as "basic_string::replace" (pos2 against s first).
    string_base& replace(size_type pos, size_type n, const base_type& s)
    { base_type::replace(pos, n, s); return *this; }
    string_base& replace(size_type pos, size_type n, const C* s) { base_type::replace(pos, n, s); return *this; }
    string_base& replace(size_type pos, size_type n, const C* s, size_type m)
    { base_type::replace(pos, n, s, m); return *this; }
    string_base& replace(size_type pos, size_type n, size_type m, C c)
    { base_type::replace(pos, n, m, c); return *this; }
    string_base& replace(size_type pos, size_type n, const base_type& s, size_type pos2, size_type m)
    { base_type::replace(pos, n, s, pos2, m); return *this; }
    string_base& replace(const_iterator i1, const_iterator i2, const base_type& s)
    { base_type::replace(i1, i2, s); return *this; }
    string_base& replace(const_iterator i1, const_iterator i2, const C* s)
    { base_type::replace(i1, i2, s); return *this; }
    string_base& replace(const_iterator i1, const_iterator i2, const C* s, size_type n)
    { base_type::replace(i1, i2, s, n); return *this; }
    string_base& replace(const_iterator i1, const_iterator i2, size_type n, C c)
    { base_type::replace(i1, i2, n, c); return *this; }
    string_base& replace(size_type pos, size_type n, const plain_type& s)
        requires tarn_private::folding_traits<C, Traits>
    { return replace(pos, n, string_base(s.data(), s.size())); }
    string_base& replace(size_type pos, size_type n, const plain_type& s, size_type pos2, size_type m)
        requires tarn_private::folding_traits<C, Traits>
    { return replace(pos, n, string_base(s.data(), s.size()), pos2, m); }
    string_base& replace(const_iterator i1, const_iterator i2, const plain_type& s)
        requires tarn_private::folding_traits<C, Traits>
    { return replace(i1, i2, string_base(s.data(), s.size())); }

    // replace_all: replaces every occurrence of from (matched with this
    // type's comparison) by to, left to right, never searching replaced text
    // again. True when anything was replaced; an empty from replaces nothing.
    bool replace_all(const string_base& from, const string_base& to);

    string_base& assign(const base_type& s) { base_type::assign(s); return *this; }
    string_base& assign(const C* s) { base_type::assign(s); return *this; }
    string_base& assign(const C* s, size_type n) { base_type::assign(s, n); return *this; }
    string_base& assign(size_type n, C c) { base_type::assign(n, c); return *this; }
    string_base& assign(C c) { base_type::assign(1, c); return *this; }
    // Check "basic_string::assign" on pos against s.
    string_base& assign(const base_type& s, size_type pos, size_type n)
    { base_type::assign(s, pos, n); return *this; }
    string_base& assign(const plain_type& s)
        requires tarn_private::folding_traits<C, Traits>
    { base_type::assign(s.data(), s.size()); return *this; }
    string_base& assign(const plain_type& s, size_type pos, size_type n)
        requires tarn_private::folding_traits<C, Traits>
    { return assign(string_base(s.data(), s.size()), pos, n); }

    // ---- Appending ---------------------------------------------------------
    // Past max_size: std::length_error "basic_string::append".
    string_base& append(const base_type& s) { base_type::append(s); return *this; }
    string_base& append(const C* s) { base_type::append(s); return *this; }
    string_base& append(const C* s, size_type n) { base_type::append(s, n); return *this; }
    string_base& append(C c) { this->push_back(c); return *this; }
    string_base& append(const plain_type& s)
        requires tarn_private::folding_traits<C, Traits>
    { base_type::append(s.data(), s.size()); return *this; }
    string_base& operator+=(const base_type& s) { return append(s); }
    string_base& operator+=(const C* s) { return append(s); }
    string_base& operator+=(C c) { return append(c); }
    string_base& operator+=(const plain_type& s)
        requires tarn_private::folding_traits<C, Traits>
    { return append(s); }

    // ---- Comparison --------------------------------------------------------
    // compare: the comparison of the first min(length) units when it is not
    // zero (sign only), else this length minus the other's. (pos, n, ...)
    // compares at most n units from pos; check "basic_string::compare".
    int compare(const base_type& s) const noexcept { return compare_texts(this->data(), this->size(), s.data(), s.size()); }
    int compare(const C* s) const noexcept { return compare_texts(this->data(), this->size(), s, Traits::length(s)); }
    int compare(size_type pos, size_type n, const base_type& s) const;
    int compare(size_type pos, size_type n, const C* s) const;
    int compare(const plain_type& s) const
        requires tarn_private::folding_traits<C, Traits>
    { return compare(string_base(s.data(), s.size())); }
    int compare(size_type pos, size_type n, const plain_type& s) const
        requires tarn_private::folding_traits<C, Traits>
    { return compare(pos, n, string_base(s.data(), s.size())); }

    bool operator==(const base_type& s) const noexcept { return compare(s) == 0; }
    bool operator!=(const base_type& s) const noexcept { return compare(s) != 0; }
    bool operator<(const base_type& s) const noexcept { return compare(s) < 0; }
    bool operator<=(const base_type& s) const noexcept { return compare(s) <= 0; }
    bool operator>(const base_type& s) const noexcept { return compare(s) > 0; }
    bool operator>=(const base_type& s) const noexcept { return compare(s) >= 0; }
    bool operator==(const string_base& s) const noexcept { return compare(s) == 0; }
    bool operator!=(const string_base& s) const noexcept { return compare(s) != 0; }
    bool operator<(const string_base& s) const noexcept { return compare(s) < 0; }
    bool operator<=(const string_base& s) const noexcept { return compare(s) <= 0; }
    bool operator>(const string_base& s) const noexcept { return compare(s) > 0; }
    bool operator>=(const string_base& s) const noexcept { return compare(s) >= 0; }
    bool operator==(const C* s) const noexcept { return compare(s) == 0; }
    bool operator!=(const C* s) const noexcept { return compare(s) != 0; }
    bool operator<(const C* s) const noexcept { return compare(s) < 0; }
    bool operator<=(const C* s) const noexcept { return compare(s) <= 0; }
    bool operator>(const C* s) const noexcept { return compare(s) > 0; }
    bool operator>=(const C* s) const noexcept { return compare(s) >= 0; }
    // Equal to c: exactly one unit, equal to c. Ordered against c: compared
    // with the text {c, NUL}, so a NUL c stands for the empty string.
    bool operator==(C c) const noexcept { return this->size() == 1 && Traits::eq((*this)[0], c); }
    bool operator!=(C c) const noexcept { return !(*this == c); }
    bool operator<(C c) const noexcept { return compare_char(c) < 0; }
    bool operator<=(C c) const noexcept { return compare_char(c) <= 0; }
    bool operator>(C c) const noexcept { return compare_char(c) > 0; }
    bool operator>=(C c) const noexcept { return compare_char(c) >= 0; }
    bool operator==(const plain_type& s) const
        requires tarn_private::folding_traits<C, Traits>
    { return compare(s) == 0; }
    bool operator!=(const plain_type& s) const
        requires tarn_private::folding_traits<C, Traits>
    { return compare(s) != 0; }
    bool operator<(const plain_type& s) const
        requires tarn_private::folding_traits<C, Traits>
    { return compare(s) < 0; }
    bool operator<=(const plain_type& s) const
        requires tarn_private::folding_traits<C, Traits>
    { return compare(s) <= 0; }
    bool operator>(const plain_type& s) const
        requires tarn_private::folding_traits<C, Traits>
    { return compare(s) > 0; }
    bool operator>=(const plain_type& s) const
        requires tarn_private::folding_traits<C, Traits>
    { return compare(s) >= 0; }

    // ---- Extraction and search ---------------------------------------------
    // The part from pos, at most n units; empty when pos >= length.
    string_base substr(size_type pos, size_type n = npos) const
    { return pos < this->size() ? string_base(*this, pos, n) : string_base(); }
    // The first n units (all of a shorter string).
    string_base left(size_type n) const { return substr(0, n); }
    // Everything after the unit at pos (a position find returned); empty for npos.
    string_base after(size_type pos) const
    { return pos < this->size() && pos + 1 < this->size() ? substr(pos + 1) : string_base(); }
    // find_first_of_set: index of the first unit from pos whose membership in
    // set equals in_set, or npos. With skip_quoted, a unit equal to quote
    // opens a stretch up to the next quote that is never tested (npos when
    // the quote is not closed).
    size_type find_first_of_set(const string_base& set, size_type pos, bool in_set, bool skip_quoted,
                                C quote) const noexcept;
    // A null s throws std::logic_error; the empty text always matches.
    bool starts_with(const C* s) const;
    bool starts_with(C c) const noexcept { return !this->empty() && Traits::eq(this->front(), c); }
    bool ends_with(const C* s) const;
    bool ends_with(C c) const noexcept { return !this->empty() && Traits::eq(this->back(), c); }

    // ---- Integer parsing ---------------------------------------------------
    // to_int ... to_uint64 read the string as a NUL-terminated text (or the
    // static form's text): white space, one sign, digits of base 2-36, or
    // base 0 ("0x" hexadecimal, '0' octal, else decimal); only a lowercase
    // "0x" prefix counts. end (may be null) receives the first unread unit:
    // the start of the text for a bad base or a '-' given to an unsigned
    // kind, the place after white space, sign and "0x" when no digit follows.
    // Out of range: errno = ERANGE and the saturated value. Never throws.
    // The hex_ twins parse base 16. to_long/to_ulong keep 32-bit ranges.
#define TARN_STRING_PARSER(name, type, width)                                                   \
    type name(C** end, int base) const noexcept                                                 \
    { return static_cast<type>(tarn_private::parse_integer<width>(this->c_str(), end, base)); }              \
    type hex_##name(C** end) const noexcept { return name(end, 16); }                           \
    static type name(const C* text, C** end, int base) noexcept                                 \
    { return static_cast<type>(tarn_private::parse_integer<width>(text, end, base)); }                       \
    static type hex_##name(const C* text, C** end) noexcept { return name(text, end, 16); }
    TARN_STRING_PARSER(to_int, int, int32_t)
    TARN_STRING_PARSER(to_uint, unsigned, uint32_t)
    TARN_STRING_PARSER(to_long, long, int32_t)
    TARN_STRING_PARSER(to_ulong, unsigned long, uint32_t)
    TARN_STRING_PARSER(to_llong, long long, int64_t)
    TARN_STRING_PARSER(to_ullong, unsigned long long, uint64_t)
    TARN_STRING_PARSER(to_int8, int8_t, int8_t)
    TARN_STRING_PARSER(to_uint8, uint8_t, uint8_t)
    TARN_STRING_PARSER(to_int16, int16_t, int16_t)
    TARN_STRING_PARSER(to_uint16, uint16_t, uint16_t)
    TARN_STRING_PARSER(to_int32, int32_t, int32_t)
    TARN_STRING_PARSER(to_uint32, uint32_t, uint32_t)
    TARN_STRING_PARSER(to_int64, int64_t, int64_t)
    TARN_STRING_PARSER(to_uint64, uint64_t, uint64_t)
#undef TARN_STRING_PARSER

    // ---- Text transforms (every type) ------------------------------------
    // White space is the six ASCII characters " \f\n\r\t\v".
    string_base& trim_left();
    string_base& trim_right();
    string_base& trim() { trim_left(); return trim_right(); }
    // Removes the last n units (all of them when n >= length).
    string_base& chop(size_type n) { this->resize(n < this->size() ? this->size() - n : 0); return *this; }
    // Copies with only the ASCII letters mapped; reversal is per unit.
    string_base to_lower() const;
    string_base to_upper() const;
    string_base reversed() const;

    // ---- Text transforms (8-bit types) -----------------------------------
    string_base hex_encode() const
        requires tarn_private::narrow_char<C>;
    string_base hex_encode_upper() const
        requires tarn_private::narrow_char<C>;
    // RFC 3629 over the whole length (NUL bytes included); the empty text is valid.
    bool is_valid_utf8() const noexcept
        requires tarn_private::narrow_char<C>;
    // Mode 1: text node (CR & < >); mode 2: attribute value (TAB LF CR " & <);
    // any other: " & ' < >.
    string_base xml_escape(int mode) const
        requires tarn_private::narrow_char<C>;
    // Resolves &quot; &amp; &apos; &lt; &gt; and &#N; / &#xN; (the low 8
    // bits of N as one byte; without a closing ';' the text ends there). An
    // '&' that starts none of them is kept as it is. The case-insensitive
    // type also takes "&#X" and entity names in any case.
    string_base xml_unescape() const
        requires tarn_private::narrow_char<C>;
    // Keeps ASCII letters, digits, "-._~" and the bytes of safe; every other
    // byte becomes '%' and two uppercase hex digits.
    string_base url_encode(const string_base& safe) const
        requires tarn_private::narrow_char<C>;
    // "%XX" (either case) becomes the byte; a '%' without two hex digits is
    // dropped; '+' stays.
    string_base url_decode() const
        requires tarn_private::narrow_char<C>;
    // Alphabet 1: "-_", 2: ".-", 3: "_:", any other: "+/". std::bad_alloc
    // when the encoded length cannot be counted.
    string_base base64_encode(int alphabet, bool pad) const
        requires tarn_private::narrow_char<C>;
    // Characters unchecked; a non-empty text giving no byte (4k + 1 long)
    // throws std::runtime_error.
    string_base base64_decode(int alphabet) const
        requires tarn_private::narrow_char<C>;
    // Skips every character outside the alphabet; never throws but bad_alloc.
    string_base base64_decode_lenient(int alphabet) const
        requires tarn_private::narrow_char<C>;
    // Any character outside the alphabet, or padding where pad is false or
    // misplaced, throws std::runtime_error.
    string_base base64_decode_strict(int alphabet, bool pad) const
        requires tarn_private::narrow_char<C>;
    // Appends printf-style text; the count of bytes appended, or -1 with the
    // string unchanged.
    [[gnu::format(printf, 2, 0)]] int append_vformat(const char* format, va_list args)
        requires tarn_private::narrow_char<C>;
    [[gnu::format(printf, 2, 3)]] int append_format(const char* format, ...)
        requires tarn_private::narrow_char<C>;

    // ---- Natural order and paths -------------------------------------------
    // natural_compare (natural_compare_nocase for the case-insensitive types)
    // of the text from pos (pos <= size(), unchecked) with other (not null).
    int compare_natural(const C* other) const noexcept;
    int compare_natural(size_type pos, const C* other) const noexcept;
    // The shortest equivalent of a '/'-separated path: no empty or "."
    // components, ".." resolved against the one before it (never above "/").
    string_base normalize_path() const;

private:
    static int compare_units(const C* a, const C* b, size_type n) noexcept;
    static int compare_texts(const C* a, size_type na, const C* b, size_type nb) noexcept;
    int compare_char(C c) const noexcept
    {
        const C text[2] = {c, C()};
        return compare(text);
    }
    void wipe() noexcept;
};

// The five types.
using string = string_base<char>;
using istring = string_base<char, ichar_traits<char>>;
using wstring = string_base<wchar_t>;
using iwstring = string_base<wchar_t, ichar_traits<wchar_t>>;
using secure_string = string_base<char, std::char_traits<char>, secure_allocator<char>>;

// The library instantiates every member of the five types once. Clang before
// 16 would also instantiate the members whose constraints fail, so there the
// types are instantiated where they are used.
#if defined(__clang__) && __clang_major__ < 16
#define TARN_STRING_EXPLICIT_INSTANCES 0
#else
#define TARN_STRING_EXPLICIT_INSTANCES 1
extern template class string_base<char>;
extern template class string_base<char, ichar_traits<char>>;
extern template class string_base<wchar_t>;
extern template class string_base<wchar_t, ichar_traits<wchar_t>>;
extern template class string_base<char, std::char_traits<char>, secure_allocator<char>>;
#endif

// ---- Concatenation -----------------------------------------------------------
// A copy of the left operand with the right one appended; a null left text
// throws std::logic_error.
template <class C, class T, class A>
string_base<C, T, A> operator+(const string_base<C, T, A>& a, const string_base<C, T, A>& b)
{
    string_base<C, T, A> r(a);
    r.append(b);
    return r;
}
template <class C, class T, class A>
string_base<C, T, A> operator+(const std::basic_string<C, T, A>& a, const string_base<C, T, A>& b)
{
    string_base<C, T, A> r(a);
    r.append(b);
    return r;
}
template <class C, class T, class A>
string_base<C, T, A> operator+(const string_base<C, T, A>& a, const std::basic_string<C, T, A>& b)
{
    string_base<C, T, A> r(a);
    r.append(b);
    return r;
}
template <class C, class T, class A>
string_base<C, T, A> operator+(const C* a, const string_base<C, T, A>& b)
{
    string_base<C, T, A> r(a);
    r.append(b);
    return r;
}
template <class C, class T, class A>
string_base<C, T, A> operator+(const string_base<C, T, A>& a, const C* b)
{
    string_base<C, T, A> r(a);
    r.append(b);
    return r;
}
template <class C, class T, class A>
string_base<C, T, A> operator+(C a, const string_base<C, T, A>& b)
{
    string_base<C, T, A> r(b);
    r.prepend(a);
    return r;
}
template <class C, class T, class A>
string_base<C, T, A> operator+(const string_base<C, T, A>& a, C b)
{
    string_base<C, T, A> r(a);
    r.append(b);
    return r;
}
// The case-insensitive types with the plain string of their width.
template <class C>
string_base<C, ichar_traits<C>> operator+(const std::basic_string<C>& a, const string_base<C, ichar_traits<C>>& b)
{
    string_base<C, ichar_traits<C>> r(a.data(), a.size());
    r.append(b);
    return r;
}
template <class C>
string_base<C, ichar_traits<C>> operator+(const string_base<C, ichar_traits<C>>& a, const std::basic_string<C>& b)
{
    string_base<C, ichar_traits<C>> r(a);
    r.append(b);
    return r;
}

// Writes every unit (NUL included) with the stream's width and fill.
template <class C, class T, class A>
std::basic_ostream<C>& operator<<(std::basic_ostream<C>& os, const string_base<C, T, A>& s)
{
    return os << std::basic_string_view<C>(s.data(), s.size());
}

// ---- Piece converters ------------------------------------------------------
// Text arguments: a null pointer throws std::logic_error.
string to_string();
string to_string(char c);
string to_string(const char* s);
string to_string(const std::string& s);

istring to_istring();
istring to_istring(char c);
istring to_istring(const char* s);
istring to_istring(const istring::base_type& s);
istring to_istring(const std::string& s);
// The characters of s at [first, last), last = npos meaning the end; unchecked.
istring to_istring(const std::string& s, std::size_t first, std::size_t last);

wstring to_wstring();
wstring to_wstring(wchar_t c);
wstring to_wstring(const wchar_t* s);
wstring to_wstring(const std::wstring& s);

iwstring to_iwstring();
iwstring to_iwstring(wchar_t c);
iwstring to_iwstring(const wchar_t* s);
iwstring to_iwstring(const iwstring::base_type& s);
iwstring to_iwstring(const std::wstring& s);
iwstring to_iwstring(const std::wstring& s, std::size_t first, std::size_t last);

secure_string to_secure_string();
secure_string to_secure_string(char c);
secure_string to_secure_string(const char* s);
secure_string to_secure_string(const secure_string::base_type& s);

// ---- Secure string stream ----------------------------------------------------
// An output string buffer over a secure_string: it grows to max(2 x capacity,
// 512) characters, and every storage it leaves behind is wiped.
class secure_stringbuf : public std::streambuf {
public:
    secure_stringbuf();
    secure_string str() const;

protected:
    int_type overflow(int_type c) override;

private:
    void advance(std::size_t n);
    secure_string buf_;
};

namespace tarn_private {
struct secure_stringbuf_holder {
    secure_stringbuf buf;
};
}  // namespace tarn_private

// An output string stream over a secure_stringbuf.
class secure_ostringstream : private tarn_private::secure_stringbuf_holder, public std::ostream {
public:
    secure_ostringstream() : std::ostream(&buf) {}
    secure_string str() const { return buf.str(); }
};

// ---- Numbers to text -------------------------------------------------------
namespace tarn_private {

template <class T>
concept number = std::is_arithmetic_v<T> && !std::is_same_v<T, char> && !std::is_same_v<T, wchar_t> &&
                 !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>;

// Writes v as the library writes numbers: booleans as words, precision 19,
// 8-bit integers as numbers.
template <class Stream, class T>
void write_number(Stream& os, T v)
{
    os.setf(std::ios_base::boolalpha);
    os.precision(19);
    if constexpr (std::is_same_v<T, signed char>)
        os << int(v);
    else if constexpr (std::is_same_v<T, unsigned char>)
        os << static_cast<unsigned long>(v);
    else
        os << v;
}

// The text of v, written through Stream, as a Result.
template <class Result, class Stream, class T>
Result number_text(T v)
{
    Stream os;
    write_number(os, v);
    const auto text = os.str();
    return Result(text.data(), text.size());
}

}  // namespace tarn_private

template <tarn_private::number T>
string to_string(T v)
{
    return tarn_private::number_text<string, std::ostringstream>(v);
}
template <tarn_private::number T>
istring to_istring(T v)
{
    return tarn_private::number_text<istring, std::ostringstream>(v);
}
template <tarn_private::number T>
wstring to_wstring(T v)
{
    return tarn_private::number_text<wstring, std::wostringstream>(v);
}
template <tarn_private::number T>
iwstring to_iwstring(T v)
{
    return tarn_private::number_text<iwstring, std::wostringstream>(v);
}
template <tarn_private::number T>
secure_string to_secure_string(T v)
{
    return tarn_private::number_text<secure_string, secure_ostringstream>(v);
}

// ---- Natural order ---------------------------------------------------------
// Compare two NUL-terminated texts character by character, except that where
// both hold a run of decimal digits the runs compare by the numbers they
// spell ("file9" < "file10", "x007" == "x7"). The sign orders a against b.
// Narrow characters compare as signed bytes, wide ones as unsigned units;
// the _nocase forms fold ASCII letters.
int natural_compare(const char* a, const char* b) noexcept;
int natural_compare(const wchar_t* a, const wchar_t* b) noexcept;
int natural_compare_nocase(const char* a, const char* b) noexcept;
int natural_compare_nocase(const wchar_t* a, const wchar_t* b) noexcept;

namespace tarn_private {
#define TARN_PARSER_EXTERN(C)                                                                    \
    extern template int8_t parse_integer<int8_t, C>(const C*, C**, int) noexcept;                \
    extern template uint8_t parse_integer<uint8_t, C>(const C*, C**, int) noexcept;              \
    extern template int16_t parse_integer<int16_t, C>(const C*, C**, int) noexcept;              \
    extern template uint16_t parse_integer<uint16_t, C>(const C*, C**, int) noexcept;            \
    extern template int32_t parse_integer<int32_t, C>(const C*, C**, int) noexcept;              \
    extern template uint32_t parse_integer<uint32_t, C>(const C*, C**, int) noexcept;            \
    extern template int64_t parse_integer<int64_t, C>(const C*, C**, int) noexcept;              \
    extern template uint64_t parse_integer<uint64_t, C>(const C*, C**, int) noexcept;
TARN_PARSER_EXTERN(char)
TARN_PARSER_EXTERN(wchar_t)
#undef TARN_PARSER_EXTERN
}  // namespace tarn_private

}  // namespace tarn

#include "tarn/string_impl.h"
