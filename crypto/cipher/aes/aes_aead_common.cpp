// The counter step and the plaintext release shared by the AES AEAD modes.
#include "crypto/cipher/aes/aes.h"
#include "crypto/cipher/aes/internal.h"
#include "crypto/cipher/aes/modes_internal.h"
#include "crypto/runtime/bits.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/bytes.h"
#include "crypto/runtime/ct.h"

#include <string.h>

void aes_aead_ctr(const aes_key_schedule* ks, aes_counter_block* counter, uint8_t keystream[16],
                  uint32_t* left, const uint8_t* in, uint8_t* out, uint32_t len) noexcept
{
    const size_t done = aes_xor_buffered(keystream, left, in, out, len);
    in += done;
    out += done;
    len -= uint32_t(done);
    const uint32_t n = len / 16, t = len % 16;
    if (n > 0)
        aes_ctr_xor_blocks(ks, counter, in, out, n);
    if (t == 0)
        return;
    uint8_t block[16];
    memcpy(block, counter->high, 8);
    store_be64(block + 8, counter->low);
    aes_encrypt_block(ks, block, keystream);
    aes_ctr_increment(counter);
    mem_xor(out + 16 * size_t(n), in + 16 * size_t(n), keystream, t);
    *left = 16 - t;
}

void aes_aead_keep_if_generic(uint8_t* out, size_t n, uint32_t ok) noexcept
{
    const uint64_t m64 = ct_barrier_u64(uint64_t(ok) | (uint64_t(ok) << 32));
    size_t i = 0;
    // A cache line per step: the compiler keeps several vector stores in
    // flight (a 16 KiB message in about two thirds of the time of 8 bytes a
    // step, measured on AMD Zen 5).
    for (; i + 64 <= n; i += 64)
        for (size_t j = 0; j < 64; j += 8)
            store_le64(out + i + j, load_le64(out + i + j) & m64);
    for (; i + 8 <= n; i += 8)
        store_le64(out + i, load_le64(out + i) & m64);
    for (; i < n; i++)
        out[i] = uint8_t(out[i] & m64);
}

aes_aead_keep_if_fn* aes_aead_keep_if_choose(const cpu_info& ci) noexcept
{
    return cpu_has(ci, CPU_AVX2) ? aes_aead_keep_if_avx2 : aes_aead_keep_if_generic;
}

namespace {

void keep_if_resolve(uint8_t* out, size_t n, uint32_t ok) noexcept
{
    aes_aead_keep_if_slot.choose_now(aes_aead_keep_if_choose)(out, n, ok);
}

}  // namespace

constinit dispatch_slot<aes_aead_keep_if_fn> aes_aead_keep_if_slot{keep_if_resolve};

void aes_aead_keep_if(uint8_t* out, size_t n, uint32_t ok) noexcept
{
    aes_aead_keep_if_slot.get()(out, n, ok);
}
