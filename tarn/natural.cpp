// Natural-order comparison: digit runs compare by the numbers they spell.
#include "tarn/string.h"

namespace tarn {

namespace {

// Narrow characters order as signed bytes (0x80-0xFF before ASCII and before
// the end of the text), wide ones as unsigned units.
int unit_difference(char a, char b) noexcept { return int(static_cast<signed char>(a)) - int(static_cast<signed char>(b)); }

int unit_difference(wchar_t a, wchar_t b) noexcept
{
    const auto ua = tarn_private::code_unit(a);
    const auto ub = tarn_private::code_unit(b);
    return ua == ub ? 0 : (ua < ub ? -1 : 1);
}

template <bool Fold, class C>
int natural(const C* a, const C* b) noexcept
{
    using tarn_private::ascii_digit;
    for (;;) {
        if (*a == C())
            return unit_difference(C(), *b);
        if (ascii_digit(*a) && ascii_digit(*b)) {
            // Leading zeros carry no value; only '0' itself counts as one.
            while (*a == C('0'))
                ++a;
            while (*b == C('0'))
                ++b;
            while (ascii_digit(*a) && ascii_digit(*b) && *a == *b) {
                ++a;
                ++b;
            }
            if (ascii_digit(*a) != ascii_digit(*b))
                return ascii_digit(*a) ? 1 : -1;  // the longer significant run
            if (ascii_digit(*a)) {
                const int first_difference = unit_difference(*a, *b);
                while (ascii_digit(*a) && ascii_digit(*b)) {
                    ++a;
                    ++b;
                }
                if (ascii_digit(*a) != ascii_digit(*b))
                    return ascii_digit(*a) ? 1 : -1;
                return first_difference;
            }
            // Equal numbers: the characters after the runs decide.
        }
        C x = *a;
        C y = *b;
        if constexpr (Fold) {
            x = tarn_private::ascii_lower(x);
            y = tarn_private::ascii_lower(y);
        }
        if (int d = unit_difference(x, y))
            return d;
        if (x == C())
            return 0;
        ++a;
        ++b;
    }
}

}  // namespace

int natural_compare(const char* a, const char* b) noexcept { return natural<false>(a, b); }
int natural_compare(const wchar_t* a, const wchar_t* b) noexcept { return natural<false>(a, b); }
int natural_compare_nocase(const char* a, const char* b) noexcept { return natural<true>(a, b); }
int natural_compare_nocase(const wchar_t* a, const wchar_t* b) noexcept { return natural<true>(a, b); }

}  // namespace tarn
