// Result-buffer helpers shared by the decimal, hex and base64 codecs.
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/internal.h"

byte_buffer* codec_buf_finish(byte_buffer* buf, size_t used) noexcept
{
    if (used == 0) {
        buf_free(buf);
        return nullptr;
    }
    if (used == buf->length)
        return buf;
    // Decoded bytes may be key material: the dropped tail is wiped first,
    // since resizing does not wipe.
    mem_wipe(buf->data + used, buf->length - used);
    if (byte_buffer* smaller = buf_resize(buf, used))
        return smaller;
    buf->length = uint32_t(used);
    return buf;
}

byte_buffer* codec_text_finish(byte_buffer* buf, size_t used) noexcept
{
    if (used == 0) {
        buf_text_free(buf);
        return nullptr;
    }
    if (used != buf->length) {
        if (byte_buffer* smaller = buf_text_resize(buf, used))
            buf = smaller;
        else
            buf->length = uint32_t(used);
    }
    buf->data[used] = 0;
    return buf;
}
