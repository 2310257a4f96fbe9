// tarn::string, the piece converters of the 8-bit types and the helpers all
// five string types share.
#include "tarn/string.h"

namespace tarn {

#if TARN_STRING_EXPLICIT_INSTANCES
template class string_base<char>;
#endif

namespace tarn_private {

void throw_out_of_range(const char* operation, std::size_t pos, std::size_t size)
{
    // The standard string's own wording, so both kinds of failure read alike.
    char message[160];
    std::snprintf(message, sizeof message, "%s: __pos (which is %zu) > this->size() (which is %zu)", operation,
                  pos, size);
    throw std::out_of_range(message);
}

}  // namespace tarn_private

string to_string() { return string(); }
string to_string(char c) { return string(c); }
string to_string(const char* s) { return string(s); }
string to_string(const std::string& s) { return string(s); }

istring to_istring() { return istring(); }
istring to_istring(char c) { return istring(c); }
istring to_istring(const char* s) { return istring(s); }
istring to_istring(const istring::base_type& s) { return istring(s); }
istring to_istring(const std::string& s) { return istring(s.data(), s.size()); }
istring to_istring(const std::string& s, std::size_t first, std::size_t last)
{
    if (last == std::string::npos)
        last = s.size();
    return istring(s.data() + first, last - first);
}

secure_string to_secure_string() { return secure_string(); }
secure_string to_secure_string(char c) { return secure_string(c); }
secure_string to_secure_string(const char* s) { return secure_string(s); }
secure_string to_secure_string(const secure_string::base_type& s) { return secure_string(s); }

}  // namespace tarn
