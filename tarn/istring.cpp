// tarn::istring.
#include "tarn/string.h"

namespace tarn {

#if TARN_STRING_EXPLICIT_INSTANCES
// Compiles the ASCII case-insensitive string's members here when explicit instances are enabled.
template class string_base<char, ichar_traits<char>>;
#endif

}  // namespace tarn
