// The tag check and the length limit shared by the AEAD constructions.
#include "crypto/cipher/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"

#include <errno.h>

uint32_t aead_verify(uint8_t computed[16], const uint8_t* given, uint32_t len) noexcept
{
    // The last guard of every tag check: no bytes compared would accept any
    // message. The length is public.
    if (len == 0 || len > 16) {
        mem_wipe(computed, 16);
        errno = EINVAL;
        return 0;
    }
    const uint32_t bad = ct_mask_nonzero_u32(ct_diff(computed, given, len));
    mem_wipe(computed, 16);
    errno = int(ct_select_u32(bad, EBADMSG, uint32_t(errno)));
    return ~bad;
}

bool aead_admit(uint64_t* message_length, uint32_t len, uint64_t limit) noexcept
{
    if (*message_length <= limit && len <= limit - *message_length)
        return true;
    *message_length = AEAD_STREAM_REFUSED;
    errno = EMSGSIZE;
    return false;
}
