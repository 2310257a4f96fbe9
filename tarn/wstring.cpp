// tarn::wstring, tarn::iwstring and their piece converters.
#include "tarn/string.h"

namespace tarn {

#if TARN_STRING_EXPLICIT_INSTANCES
// Converts wide characters, C strings and standard wide strings to wstring and iwstring, and
// instantiates string_base for both traits when TARN_STRING_EXPLICIT_INSTANCES is set.
template class string_base<wchar_t>;
template class string_base<wchar_t, ichar_traits<wchar_t>>;
#endif

wstring to_wstring() { return wstring(); }
wstring to_wstring(wchar_t c) { return wstring(c); }
wstring to_wstring(const wchar_t* s) { return wstring(s); }
wstring to_wstring(const std::wstring& s) { return wstring(s); }

iwstring to_iwstring() { return iwstring(); }
iwstring to_iwstring(wchar_t c) { return iwstring(c); }
iwstring to_iwstring(const wchar_t* s) { return iwstring(s); }
iwstring to_iwstring(const iwstring::base_type& s) { return iwstring(s); }
iwstring to_iwstring(const std::wstring& s) { return iwstring(s.data(), s.size()); }
// Takes the half-open range from first to last, npos standing for the end of s. Needs first <=
// last <= s.size(), since the length is an unsigned difference.
iwstring to_iwstring(const std::wstring& s, std::size_t first, std::size_t last)
{
    if (last == std::wstring::npos)
        last = s.size();
    return iwstring(s.data() + first, last - first);
}

}  // namespace tarn
