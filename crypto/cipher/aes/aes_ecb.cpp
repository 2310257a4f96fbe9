// ECB: the schedule itself with the block operations; only the wipe is its own.
#include "crypto/cipher/aes/aes.h"
#include "crypto/runtime/buffer.h"

void aes_ecb_wipe(aes_key_schedule* ks) noexcept { mem_wipe(ks->round_keys, sizeof ks->round_keys); }
