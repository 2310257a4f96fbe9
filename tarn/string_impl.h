// Out-of-line members of string_base; included at the end of tarn/string.h.
#pragma once

#include "tarn/string.h"

#include "crypto/runtime/codec.h"
#include "crypto/runtime/unicode.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace tarn {

namespace tarn_private {

// The codec flags of a base64 alphabet argument: 1 URL, 2 dot-dash,
// 3 underscore-colon, anything else standard.
constexpr uint32_t base64_alphabet_flags(int alphabet) noexcept
{
    // Values 1 to 3 fill the two-bit field at bit 12, so 2 gives 0x2000 and 3 gives 0x3000. A
    // value outside that range gives 0 and cannot spill into neighbouring flag bits.
    return (alphabet >= 1 && alphabet <= 3) ? uint32_t(alphabet) << 12 : 0;
}

// Hex digits of the bytes of s in the codec's case; the codec is called on
// pieces below its 32-bit length limit.
template <class S>
S hex_text(const S& s, uint32_t flags)
{
    // A full piece of 2^30 bytes makes 2^31 digits, so both counts fit in 32 bits.
    constexpr std::size_t chunk = std::size_t(1) << 30;
    S out(2 * s.size(), '\0');
    // Each byte becomes two digits, so the piece read at i is written at 2 * i. The pieces need no
    // separator or carry between them.
    for (std::size_t i = 0; i < s.size(); i += chunk)
        codec_hex_encode(s.data() + i, std::min(chunk, s.size() - i), flags, out.data() + 2 * i);
    return out;
}
// Base64 chunks are whole groups of three bytes, so only the last one pads.
constexpr std::size_t base64_chunk = std::size_t(3) << 28;

}  // namespace tarn_private

// Definition head of a member returning the given type.
#define TARN_STRING_MEMBER(...) \
    template <class C, class Traits, class Alloc> \
    __VA_ARGS__ string_base<C, Traits, Alloc>

// ---- Comparison ----------------------------------------------------------------

TARN_STRING_MEMBER(int)::compare_units(const C* a, const C* b, size_type n) noexcept
{
    // Narrow Traits::compare already orders bytes as unsigned, and folding traits must do their
    // own comparison, so only plain wide text needs the loop below.
    if constexpr (is_narrow || is_insensitive) {
        return Traits::compare(a, b, n);
    } else {
        // wmemcmp compares wchar_t as signed; units order as unsigned.
        for (size_type i = 0; i < n; ++i)
            if (a[i] != b[i])
                return tarn_private::code_unit(a[i]) < tarn_private::code_unit(b[i]) ? -1 : 1;
        return 0;
    }
}

// Texts order by their common prefix first and by length only when that prefix is equal: "abc"
// against "abcde" gives -2.
TARN_STRING_MEMBER(int)::compare_texts(const C* a, size_type na, const C* b, size_type nb) noexcept
{
    if (int r = compare_units(a, b, std::min(na, nb)))
        return r;
    // The shorter length is taken from the longer because size_type is unsigned and the opposite
    // difference would wrap. Differences too big for int are clamped, so the sign of the result
    // survives.
    if (na > nb)
        return na - nb > size_type(INT_MAX) ? INT_MAX : int(na - nb);
    return nb - na > size_type(INT_MAX) ? INT_MIN : -int(nb - na);
}

TARN_STRING_MEMBER(int)::compare(size_type pos, size_type n, const base_type& s) const
{
    // pos equal to size() is allowed and compares an empty tail. The check also keeps size() - pos
    // below from wrapping.
    if (pos > this->size())
        tarn_private::throw_out_of_range("basic_string::compare", pos, this->size());
    // n is cut to what remains after pos, so npos means up to the end.
    return compare_texts(this->data() + pos, std::min(n, this->size() - pos), s.data(), s.size());
}

TARN_STRING_MEMBER(int)::compare(size_type pos, size_type n, const C* s) const
{
    if (pos > this->size())
        tarn_private::throw_out_of_range("basic_string::compare", pos, this->size());
    // s must be a terminated string, as its length is measured here.
    return compare_texts(this->data() + pos, std::min(n, this->size() - pos), s, Traits::length(s));
}

// ---- Insertion and replacement -------------------------------------------------

TARN_STRING_MEMBER(string_base<C, Traits, Alloc>&)::insert(size_type pos, const plain_type& s, size_type first,
                                                           size_type last)
    requires tarn_private::folding_traits<C, Traits>
{
    if (last == npos)
        last = s.size();
    return insert(pos, string_base(s.data() + first, last - first));
}

// Replaces matches from left to right without overlap and returns whether there was one. Inserted
// text is not searched again: replacing "aa" by "b" in "aaa" matches at 0, continues at 2 and
// gives "ba".
TARN_STRING_MEMBER(bool)::replace_all(const string_base& from, const string_base& to)
{
    // This string stays unchanged until the final swap, so from and to may refer to this string
    // itself.
    const size_type k = from.size();
    // An empty pattern would match everywhere without moving i forward, so the loop below would
    // not end. The length test keeps size() - k from wrapping.
    if (k == 0 || this->size() < k)
        return false;
    const C* text = this->data();
    const size_type last = this->size() - k;
    size_type i = 0;
    // Looking for the first match before building anything means that a text without one costs no
    // allocation. The main loop resumes from this i.
    while (i <= last && compare_units(text + i, from.data(), k) != 0)
        ++i;
    if (i > last)
        return false;

    // Built aside: one pass, and for the secure type the old text leaves
    // with a string that wipes itself.
    string_base out;
    // This is the exact length for a single match; with more matches, a longer replacement makes
    // out grow.
    out.reserve(this->size() - k + to.size());
    // Text before copied is already dealt with in out; the units from copied up to i are still
    // waiting to be appended.
    size_type copied = 0;
    while (i <= last) {
        if (compare_units(text + i, from.data(), k) == 0) {
            out.base_type::append(text + copied, i - copied);
            out.base_type::append(to);
            i += k;
            copied = i;
        } else {
            ++i;
        }
    }
    // The tail includes the last units, which the loop leaves untested because a whole match no
    // longer fits there.
    out.base_type::append(text + copied, this->size() - copied);
    this->swap(out);
    return true;
}

// ---- Search ----------------------------------------------------------------------

TARN_STRING_MEMBER(typename string_base<C, Traits, Alloc>::size_type)::find_first_of_set(
    const string_base& set, size_type pos, bool in_set, bool skip_quoted, C quote) const noexcept
{
    // A pos at or past the end skips the loop and gives npos. With skip_quoted, pos should lie
    // outside quotes, since the first quote met is taken as an opening one.
    const size_type n = this->size();
    const C* text = this->data();
    for (size_type i = pos; i < n; ++i) {
        if (skip_quoted && text[i] == quote) {
            // Quoted sections are jumped over whole, and the quotes themselves are not tested
            // against the set. In a"b,c",d a search for a comma passes the one at 3 and returns 6.
            const C* close = Traits::find(text + i + 1, n - i - 1, quote);
            // An unclosed quote covers the rest of the text, so nothing can be found in it.
            if (!close)
                return npos;
            // i lands on the closing quote, and the loop's own increment steps past it.
            i = size_type(close - text);
            continue;
        }
        // in_set chooses between the first unit in the set and the first one outside it. With an
        // empty set and in_set false, the first unit outside quotes is returned.
        if ((Traits::find(set.data(), set.size(), text[i]) != nullptr) == in_set)
            return i;
    }
    return npos;
}

TARN_STRING_MEMBER(bool)::starts_with(const C* s) const
{
    // Null is refused here because Traits::length would read through it.
    if (!s)
        throw std::logic_error("basic_string: construction from null is not valid");
    const size_type k = Traits::length(s);
    // The length test comes first so that the comparison stays within this text. An empty s
    // matches every string.
    return this->size() >= k && compare_units(this->data(), s, k) == 0;
}

TARN_STRING_MEMBER(bool)::ends_with(const C* s) const
{
    if (!s)
        throw std::logic_error("basic_string: construction from null is not valid");
    const size_type k = Traits::length(s);
    // The start of the tail is computed only once size() >= k holds; otherwise the subtraction
    // would wrap.
    return this->size() >= k && compare_units(this->data() + this->size() - k, s, k) == 0;
}

// ---- Transforms (every type) -----------------------------------------------------

TARN_STRING_MEMBER(string_base<C, Traits, Alloc>&)::trim_left()
{
    // Spaces are counted first and erased in one call, so the remaining text is shifted only once.
    size_type i = 0;
    while (i < this->size() && tarn_private::ascii_space((*this)[i]))
        ++i;
    base_type::erase(0, i);
    return *this;
}

TARN_STRING_MEMBER(string_base<C, Traits, Alloc>&)::trim_right()
{
    size_type n = this->size();
    // The n > 0 test stops an empty or all-space text before n - 1 can wrap.
    while (n > 0 && tarn_private::ascii_space((*this)[n - 1]))
        --n;
    this->resize(n);
    return *this;
}

TARN_STRING_MEMBER(string_base<C, Traits, Alloc>)::to_lower() const
{
    // Units are mapped one by one in a copy, so the length stays the same and this string is not
    // changed.
    string_base out(*this);
    for (C& c : out)
        c = tarn_private::ascii_lower(c);
    return out;
}

TARN_STRING_MEMBER(string_base<C, Traits, Alloc>)::to_upper() const
{
    string_base out(*this);
    for (C& c : out)
        c = tarn_private::ascii_upper(c);
    return out;
}

TARN_STRING_MEMBER(string_base<C, Traits, Alloc>)::reversed() const
{
    string_base out(*this);
    // Units are reversed, not characters: a multi-byte UTF-8 sequence comes out with its bytes
    // backwards.
    std::reverse(out.begin(), out.end());
    return out;
}

// ---- Transforms (8-bit types) ------------------------------------------------------

TARN_STRING_MEMBER(string_base<C, Traits, Alloc>)::hex_encode() const
    requires tarn_private::narrow_char<C>
{
    return tarn_private::hex_text(*this, CODEC_HEX_LOWER);
}

TARN_STRING_MEMBER(string_base<C, Traits, Alloc>)::hex_encode_upper() const
    requires tarn_private::narrow_char<C>
{
    return tarn_private::hex_text(*this, CODEC_HEX_UPPER_ONLY);
}

TARN_STRING_MEMBER(bool)::is_valid_utf8() const noexcept
    requires tarn_private::narrow_char<C>
{
    return utf_valid_utf8(this->data(), this->size()) != 0;
}

// Mode 1 is for element text and mode 2 for attribute values; any other mode takes the general
// set.
TARN_STRING_MEMBER(string_base<C, Traits, Alloc>)::xml_escape(int mode) const
    requires tarn_private::narrow_char<C>
{
    // Each mode's characters sorted by byte value, beside their replacements.
    static constexpr std::string_view text_chars = "\r&<>";
    static constexpr std::string_view text_repl[] = {"&#xD;", "&amp;", "&lt;", "&gt;"};
    static constexpr std::string_view attr_chars = "\t\n\r\"&<";
    static constexpr std::string_view attr_repl[] = {"&#x9;", "&#xA;", "&#xD;", "&quot;", "&amp;", "&lt;"};
    static constexpr std::string_view general_chars = "\"&'<>";
    static constexpr std::string_view general_repl[] = {"&quot;", "&amp;", "&apos;", "&lt;", "&gt;"};

    std::string_view chars = general_chars;
    const std::string_view* repl = general_repl;
    if (mode == 1) {
        // Quotes, tabs and line feeds stay literal in this mode. A carriage return is escaped
        // because an XML parser would turn a literal one into a line feed.
        chars = text_chars;
        repl = text_repl;
    } else if (mode == 2) {
        // XML parsers turn literal tabs and line breaks in attribute values into spaces, so here
        // they are written as character references.
        chars = attr_chars;
        repl = attr_repl;
    }

    string_base out;
    out.reserve(this->size());
    for (char c : *this) {
        // The binary search relies on the sorted tables. Bytes from 0x80 up sort before or after
        // every entry, depending on whether char is signed, and match none, so UTF-8 sequences
        // pass through.
        auto it = std::lower_bound(chars.begin(), chars.end(), c);
        if (it != chars.end() && *it == c) {
            // The position in chars is also the index in repl, so both tables must keep the same
            // order. In mode 1, '<' is at 2 and gives "&lt;".
            const std::string_view& r = repl[it - chars.begin()];
            out.base_type::append(r.data(), r.size());
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// The text is decoded in one pass and the output is not read again, so "&amp;lt;" gives "&lt;" and
// not "<".
TARN_STRING_MEMBER(string_base<C, Traits, Alloc>)::xml_unescape() const
    requires tarn_private::narrow_char<C>
{
    static constexpr std::string_view names[] = {"quot;", "amp;", "apos;", "lt;", "gt;"};
    static constexpr char values[] = {'"', '&', '\'', '<', '>'};

    const char* text = this->c_str();
    const size_type n = this->size();
    string_base out;
    out.reserve(n);
    size_type i = 0;
    while (i < n) {
        if (text[i] != '&') {
            out.push_back(text[i++]);
            continue;
        }
        if (i + 1 < n && text[i + 1] == '#') {
            // The parser stops at the string's terminator, so it never reads
            // past the text; an embedded NUL ends the number too.
            const char* digits = text + i + 2;
            int base = 10;
            // Only the case-insensitive type accepts a capital X as the hex mark.
            if (i + 2 < n && (text[i + 2] == 'x' || (is_insensitive && text[i + 2] == 'X'))) {
                ++digits;
                base = 16;
            }
            char* end = nullptr;
            uint32_t v = tarn_private::parse_integer<uint32_t>(digits, &end, base);
            out.push_back(char(uint8_t(v)));
            // The search for ';' starts where the number ended, and anything in between is skipped
            // with it. "&#65;" and "&#x41;" both give 'A'.
            size_type semi = this->base_type::find(';', size_type(end - text));
            if (semi == npos)
                break;
            i = semi + 1;
            continue;
        }
        bool matched = false;
        for (size_type k = 0; k < std::size(names) && !matched; ++k) {
            const std::string_view& name = names[k];
            // The names hold the ';' but not the '&', hence the offset of one. The length test
            // keeps the comparison inside the text when an entity is cut off at the end.
            if (n - i - 1 >= name.size() && Traits::compare(text + i + 1, name.data(), name.size()) == 0) {
                out.push_back(values[k]);
                i += 1 + name.size();
                matched = true;
            }
        }
        if (!matched)
            out.push_back(text[i++]);  // an unrecognised '&' stays as it is
    }
    return out;
}

// Letters, digits, "-._~" and the characters in safe stay; every other byte becomes its own
// escape, so a two-byte UTF-8 character gives two escapes.
TARN_STRING_MEMBER(string_base<C, Traits, Alloc>)::url_encode(const string_base& safe) const
    requires tarn_private::narrow_char<C>
{
    string_base out;
    out.reserve(this->size());
    for (char c : *this) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || tarn_private::ascii_digit(c) ||
                          c == '-' || c == '.' || c == '_' || c == '~' ||
                          Traits::find(safe.data(), safe.size(), c) != nullptr;
        if (keep) {
            out.push_back(c);
        } else {
            // The first element is the '%' and the codec fills the other two, so a space becomes
            // "%20".
            char escape[3] = {'%'};
            codec_hex_encode(&c, 1, CODEC_HEX_UPPER_ONLY, escape + 1);
            out.base_type::append(escape, 3);
        }
    }
    return out;
}

// Only '%' is special: a '+' stays a plus sign. Decoded output is not decoded again, so "%2541"
// gives "%41".
TARN_STRING_MEMBER(string_base<C, Traits, Alloc>)::url_decode() const
    requires tarn_private::narrow_char<C>
{
    const char* text = this->data();
    const size_type n = this->size();
    string_base out;
    out.reserve(n);
    for (size_type i = 0; i < n; ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must lie inside the text, so a '%' among the last two characters is not
        // decoded.
        if (i + 2 < n) {
            uint8_t hi = codec_hex_digit_value(text[i + 1]);
            uint8_t lo = codec_hex_digit_value(text[i + 2]);
            if (hi < 16 && lo < 16) {
                // "%41" gives 4 * 16 + 1 = 65, the letter 'A'. Skipping two here and one in the
                // loop header passes the whole escape.
                out.push_back(char(hi * 16 + lo));
                i += 2;
            }
        }
        // A '%' without two hex digits is dropped.
    }
    return out;
}

// Unpadded output needs one character more than its bytes for each started group: 4 bytes make 2
// groups, so 6 characters, or 8 with padding. The size test catches both the sum and the product
// wrapping before anything is allocated.
TARN_STRING_MEMBER(string_base<C, Traits, Alloc>)::base64_encode(int alphabet, bool pad) const
    requires tarn_private::narrow_char<C>
{
    const size_type n = this->size();
    const size_type groups = n / 3 + (n % 3 != 0);
    const size_type len = pad ? 4 * groups : n + groups;
    if (len < n || (pad && groups > size_type(-1) / 4))
        throw std::bad_alloc();
    const uint32_t flags = tarn_private::base64_alphabet_flags(alphabet) | (pad ? uint32_t(CODEC_BASE64_PAD) : 0u);
    string_base out(len, '\0');
    size_type at = 0;
    for (size_type i = 0; i < n; i += tarn_private::base64_chunk) {
        // A full chunk of 3 * 2^28 bytes gives 2^30 characters, so input and output counts both
        // fit in 32 bits.
        size_type m = std::min(tarn_private::base64_chunk, n - i);
        // The codec's return value moves the write position, so each chunk's text joins directly
        // to the one before.
        at += codec_base64_encode(this->data() + i, m, flags, out.data() + at);
    }
    return out;
}

// The buffer is sized by the codec's estimate and cut to the count it returns. A zero count is the
// failure signal, so non-empty text that decodes to nothing throws, while empty text gives an
// empty string.
TARN_STRING_MEMBER(string_base<C, Traits, Alloc>)::base64_decode(int alphabet) const
    requires tarn_private::narrow_char<C>
{
    const size_type n = this->size();
    string_base out(codec_base64_decoded_size(this->data(), n), '\0');
    size_type got = codec_base64_decode(this->data(), n, tarn_private::base64_alphabet_flags(alphabet),
                                        reinterpret_cast<uint8_t*>(out.data()));
    if (n != 0 && got == 0)
        throw std::runtime_error("tarn::string::base64_decode() invalid base64 encoding encountered");
    out.resize(got);
    return out;
}

// Unlike base64_decode, a zero count is not an error here and gives an empty string.
TARN_STRING_MEMBER(string_base<C, Traits, Alloc>)::base64_decode_lenient(int alphabet) const
    requires tarn_private::narrow_char<C>
{
    string_base out(codec_base64_decoded_size(this->data(), this->size()), '\0');
    out.resize(codec_base64_decode_lenient(this->data(), this->size(),
                                           tarn_private::base64_alphabet_flags(alphabet),
                                           reinterpret_cast<uint8_t*>(out.data())));
    return out;
}

// Failure is reported through errpos and not through the count, so a zero count alone does not
// throw. On an error the bytes already decoded are discarded with out.
TARN_STRING_MEMBER(string_base<C, Traits, Alloc>)::base64_decode_strict(int alphabet, bool pad) const
    requires tarn_private::narrow_char<C>
{
    string_base out(codec_base64_decoded_size(this->data(), this->size()), '\0');
    const char* errpos = nullptr;
    const uint32_t flags = tarn_private::base64_alphabet_flags(alphabet) | (pad ? uint32_t(CODEC_BASE64_PAD) : 0u);
    size_type got = codec_base64_decode_strict(this->data(), this->size(), flags,
                                               reinterpret_cast<uint8_t*>(out.data()), &errpos);
    if (errpos)
        throw std::runtime_error("tarn::string::base64_decode_strict() invalid base64 characters encountered");
    out.resize(got);
    return out;
}

// The first pass only measures and the second writes into the grown string. Each pass uses up a
// va_list, hence the copy. Arguments must not point into this string, because the resize between
// the passes may move its buffer.
TARN_STRING_MEMBER(int)::append_vformat(const char* format, va_list args)
    requires tarn_private::narrow_char<C>
{
    va_list again;
    va_copy(again, args);
    const int len = std::vsnprintf(nullptr, 0, format, args);
    if (len < 0) {
        // Every va_copy needs its va_end, on this early return too.
        va_end(again);
        return -1;
    }
    const size_type old = this->size();
    this->resize(old + size_type(len));
    // The terminator slot of the string takes the formatter's NUL.
    const int got = std::vsnprintf(this->data() + old, size_type(len) + 1, format, again);
    va_end(again);
    if (got != len) {
        // Going back to the old length drops partial output, so the caller sees the original text
        // along with the -1.
        this->resize(old);
        return -1;
    }
    return len;
}

TARN_STRING_MEMBER(int)::append_format(const char* format, ...)
    requires tarn_private::narrow_char<C>
{
    va_list args;
    va_start(args, format);
    const int r = append_vformat(format, args);
    va_end(args);
    return r;
}

// ---- Natural order and paths -------------------------------------------------------

TARN_STRING_MEMBER(int)::compare_natural(const C* other) const noexcept
{
    return compare_natural(0, other);
}

// pos is not checked and must not exceed size(); at size() the tail is empty. The comparison gets
// no length, so an embedded NUL ends this text.
TARN_STRING_MEMBER(int)::compare_natural(size_type pos, const C* other) const noexcept
{
    if constexpr (is_insensitive)
        return natural_compare_nocase(this->c_str() + pos, other);
    else
        return natural_compare(this->c_str() + pos, other);
}

// Works on the text alone and does not look at the file system. "/a/./b/../c" becomes "/a/c", and
// "a/b/.." becomes "a/".
TARN_STRING_MEMBER(string_base<C, Traits, Alloc>)::normalize_path() const
{
    static constexpr C slash = C('/');
    static constexpr C dot_text[] = {C('.'), C()};
    static constexpr C dotdot_text[] = {C('.'), C('.'), C()};
    const bool absolute = !this->empty() && (*this)[0] == slash;
    const string_base root = absolute ? string_base(slash) : string_base();

    // Components in a vector of this very type: the secure type's copies
    // wipe themselves.
    std::vector<string_base> parts;
    const size_type n = this->size();
    for (size_type i = 0; i < n;) {
        size_type j = i;
        while (j < n && (*this)[j] != slash)
            ++j;
        // Empty components are not stored, so repeated slashes collapse into one.
        if (j > i)
            parts.push_back(substr(i, j - i));
        i = j + 1;
    }
    // Reached for an empty path or one made only of slashes, giving "" or "/".
    if (parts.empty())
        return root;

    // Parts before i are settled: in a relative path possibly some leading "..", then ordinary
    // names. After an erase, i must point at the part that moved into the gap, so it is not
    // advanced.
    size_type i = 0;
    while (i < parts.size()) {
        if (parts[i] == dot_text) {
            parts.erase(parts.begin() + i);
        } else if (parts[i] == dotdot_text) {
            if (i == 0) {
                // A relative path keeps its leading "..", since what lies above its start is
                // unknown.
                if (absolute)
                    parts.erase(parts.begin());  // nothing lies above the root
                else
                    ++i;
            } else if (parts[i - 1] != dotdot_text) {
                // The name and the ".." after it cancel out. The part that followed them is now at
                // i - 1, hence the step back.
                parts.erase(parts.begin() + (i - 1), parts.begin() + (i + 1));
                --i;
            } else {
                // The part before is itself a kept "..", so this one has no name to cancel:
                // "../../a" stays as it is.
                ++i;
            }
        } else {
            ++i;
        }
        // Parts can run out here, as for "a/..", and parts.back() below needs at least one.
        if (parts.empty())
            return root;
    }

    string_base out(root);
    for (const string_base& p : parts) {
        out.base_type::append(p);
        out.push_back(slash);
    }
    static constexpr C slash_dotdot[] = {C('/'), C('.'), C('.'), C()};
    static constexpr C slash_dot[] = {C('/'), C('.'), C()};
    const bool last_is_dotdot = parts.back() == dotdot_text;
    // The trailing slash stays when the path's ending marks a directory: a final slash, "/." or
    // "/..", or a ".." left as the last part. So "a/." gives "a/" and ".." gives "../".
    const bool keep_slash = last_is_dotdot || (!this->empty() && this->back() == slash) ||
                            ends_with(slash_dotdot) || ends_with(slash_dot);
    // At least one part was written, so out ends in a slash and is not empty.
    if (!keep_slash)
        out.pop_back();
    return out;
}

// ---- Secure storage ------------------------------------------------------------------

TARN_STRING_MEMBER(void)::wipe() noexcept
{
    // For the other types this does nothing and leaves the text as it is.
    if constexpr (is_secure) {
        // An empty heap text moves into the object, and the allocator wipes
        // the heap buffer as it releases it. Then the bytes inside the object
        // (text, or residue of a text that moved to the heap) are zeroed.
        this->clear();
        this->shrink_to_fit();
        // Raising the length to the full capacity brings every unit the buffer can hold into the
        // range zeroed next. Staying within capacity needs no allocation, which matters in a
        // noexcept function.
        this->resize(this->capacity());
        mem_wipe(this->data(), this->size() * sizeof(C));
        // The zeros count as text until this call; after it the string is empty and can be used
        // again.
        this->clear();
    }
}

#undef TARN_STRING_MEMBER

}  // namespace tarn
