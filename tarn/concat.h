// Message building: the pieces, each as a tarn::string, joined.
#pragma once

#include "tarn/string.h"

namespace tarn {

namespace concat_detail {
inline void append(string& s, char c) { s.push_back(c); }
inline void append(string& s, const char* text) { s.append(text); }
inline void append(string& s, const std::string& text) { s.append(text); }
}  // namespace concat_detail

template <class... Pieces>
string concat(const Pieces&... pieces)
{
    string s;
    (concat_detail::append(s, pieces), ...);
    return s;
}

}  // namespace tarn
