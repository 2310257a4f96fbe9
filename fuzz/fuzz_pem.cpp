// links: tarn_asn1
// The PEM readers on arbitrary text: both forms agree, and the in-place
// form writes only within the input.
#include "crypto/asn1/asn1.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    byte_buffer* buf = pem_decode(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> copy(data, data + size);
    size_t length = size;
    bool ok = pem_decode_in_place(copy.data(), &length);
    if (buf != nullptr) {
        if (!ok || length != buf->length || memcmp(copy.data(), buf->data, length) != 0)
            abort();
        buf_free(buf);
    } else if (ok && length != 0) {
        abort();  // only an empty body decodes in place and not into a buffer
    }
    if (!ok && (length != size || (size != 0 && memcmp(copy.data(), data, size) != 0)))
        abort();
    return 0;
}
