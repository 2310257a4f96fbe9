// The 26 AES dispatch slots, their first-call resolvers, the tier tables, the
// choice between them and the public entry points.
#include "crypto/cipher/aes/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/bytes.h"

#include <type_traits>

namespace {

// Each resolver fills all 26 slots from one tier, then continues through its
// own slot, so a schedule is always read by the tier that built it.
template <auto& Slot, class R, class... A>
R resolve(A... args) noexcept
{
    aes_select_backend();
    return Slot.get()(args...);
}

template <auto& Slot, class Fn>
struct resolver;
template <auto& Slot, class R, class... A>
struct resolver<Slot, R(A...) noexcept> {
    static R call(A... args) noexcept { return resolve<Slot, R, A...>(args...); }
};

}  // namespace

namespace {

// The wipe slot (the only operation of its type) starts at the portable
// wipe, which zeroes the same 480-byte area in every tier: no selection.
template <class Fn, Fn* Resolver>
constexpr Fn* initial_fn()
{
    if constexpr (std::is_same_v<Fn, aes_wipe_key_fn>)
        return aes_wipe_key_generic;
    else
        return Resolver;
}

}  // namespace

#define AES_DEFINE_SLOT(op, type)                                              \
    extern dispatch_slot<type> op##_slot;                                      \
    constinit dispatch_slot<type> op##_slot{                                   \
        initial_fn<type, &resolver<op##_slot, type>::call>()};
AES_OPERATIONS(AES_DEFINE_SLOT)
#undef AES_DEFINE_SLOT

const aes_tier aes_tier_generic = {
    "generic",
    aes_gcm_decrypt_blocks_generic,
    aes_gcm_encrypt_blocks_generic,
    aes_ctr_xor_blocks_generic,
    aes_ctr_ctx_xor_blocks_generic,
    aes_ctr_ctx_keystream_blocks_generic,
    aes_ofb_xor_blocks_generic,
    aes_ofb_keystream_blocks_generic,
    aes_cfb_encrypt_blocks_generic,
    aes_cbc_mac_blocks_generic,
    aes_cbc_encrypt_blocks_generic,
    aes_cbc_decrypt_blocks_generic,
    aes_ccm_decrypt_blocks_generic,
    aes_ccm_encrypt_blocks_generic,
    aes_decrypt_xor_blocks_generic,
    aes_encrypt_xor_blocks_generic,
    aes_decrypt_blocks_generic,
    aes_encrypt_blocks_generic,
    aes_decrypt_block_generic,
    aes_encrypt_block_generic,
    aes_wipe_key_generic,
    aes256_set_key_generic,
    aes192_set_key_generic,
    aes128_set_key_generic,
    aes256_set_key_generic,
    aes192_set_key_generic,
    aes128_set_key_generic,
};

const aes_tier aes_tier_sse2 = {
    "sse2",
    aes_gcm_decrypt_blocks_generic,
    aes_gcm_encrypt_blocks_generic,
    aes_ctr_xor_blocks_sse2,
    aes_ctr_ctx_xor_blocks_sse2,
    aes_ctr_ctx_keystream_blocks_sse2,
    aes_ofb_xor_blocks_sse2,
    aes_ofb_keystream_blocks_sse2,
    aes_cfb_encrypt_blocks_sse2,
    aes_cbc_mac_blocks_sse2,
    aes_cbc_encrypt_blocks_sse2,
    aes_cbc_decrypt_blocks_sse2,
    aes_ccm_decrypt_blocks_sse2,
    aes_ccm_encrypt_blocks_sse2,
    aes_decrypt_xor_blocks_sse2,
    aes_encrypt_xor_blocks_sse2,
    aes_decrypt_blocks_sse2,
    aes_encrypt_blocks_sse2,
    aes_decrypt_block_sse2,
    aes_encrypt_block_sse2,
    aes_wipe_key_sse2,
    aes256_set_encrypt_key_sse2,
    aes192_set_encrypt_key_sse2,
    aes128_set_encrypt_key_sse2,
    aes256_set_decrypt_key_sse2,
    aes192_set_decrypt_key_sse2,
    aes128_set_decrypt_key_sse2,
};

const aes_tier aes_tier_ssse3 = {
    "ssse3",
    aes_gcm_decrypt_blocks_generic,
    aes_gcm_encrypt_blocks_generic,
    aes_ctr_xor_blocks_ssse3,
    aes_ctr_ctx_xor_blocks_ssse3,
    aes_ctr_ctx_keystream_blocks_ssse3,
    aes_ofb_xor_blocks_ssse3,
    aes_ofb_keystream_blocks_ssse3,
    aes_cfb_encrypt_blocks_ssse3,
    aes_cbc_mac_blocks_ssse3,
    aes_cbc_encrypt_blocks_ssse3,
    aes_cbc_decrypt_blocks_ssse3,
    aes_ccm_decrypt_blocks_ssse3,
    aes_ccm_encrypt_blocks_ssse3,
    aes_decrypt_xor_blocks_ssse3,
    aes_encrypt_xor_blocks_ssse3,
    aes_decrypt_blocks_ssse3,
    aes_encrypt_blocks_ssse3,
    aes_decrypt_block_ssse3,
    aes_encrypt_block_ssse3,
    aes_wipe_key_ssse3,
    aes256_set_encrypt_key_ssse3,
    aes192_set_encrypt_key_ssse3,
    aes128_set_encrypt_key_ssse3,
    aes256_set_decrypt_key_ssse3,
    aes192_set_decrypt_key_ssse3,
    aes128_set_decrypt_key_ssse3,
};

const aes_tier aes_tier_aesni = {
    "aesni",
    aes_gcm_decrypt_blocks_generic,
    aes_gcm_encrypt_blocks_generic,
    aes_ctr_xor_blocks_aesni,
    aes_ctr_ctx_xor_blocks_aesni,
    aes_ctr_ctx_keystream_blocks_aesni,
    aes_ofb_xor_blocks_aesni,
    aes_ofb_keystream_blocks_aesni,
    aes_cfb_encrypt_blocks_aesni,
    aes_cbc_mac_blocks_aesni,
    aes_cbc_encrypt_blocks_aesni,
    aes_cbc_decrypt_blocks_aesni,
    aes_ccm_decrypt_blocks_aesni,
    aes_ccm_encrypt_blocks_aesni,
    aes_decrypt_xor_blocks_aesni,
    aes_encrypt_xor_blocks_aesni,
    aes_decrypt_blocks_aesni,
    aes_encrypt_blocks_aesni,
    aes_decrypt_block_aesni,
    aes_encrypt_block_aesni,
    aes_wipe_key_aesni,
    aes256_set_encrypt_key_aesni,
    aes192_set_encrypt_key_aesni,
    aes128_set_encrypt_key_aesni,
    aes256_set_decrypt_key_aesni,
    aes192_set_decrypt_key_aesni,
    aes128_set_decrypt_key_aesni,
};

// AES-NI is looked at only with SSSE3 (its counter shuffles). The VAES and
// AVX-512 tiers do not exist yet: their processors fall back to AES-NI.
const aes_tier* aes_choose(const cpu_info& ci) noexcept
{
    if (!cpu_has(ci, CPU_SSSE3))
        return cpu_has(ci, CPU_SSE2) ? &aes_tier_sse2 : &aes_tier_generic;
    if (!cpu_has(ci, CPU_AESNI))
        return &aes_tier_ssse3;
    return &aes_tier_aesni;
}

void aes_install_tier(const aes_tier* t) noexcept
{
#define AES_INSTALL(op, type) op##_slot.set(t->op);
    AES_OPERATIONS(AES_INSTALL)
#undef AES_INSTALL
}

void aes_select_backend() noexcept { aes_install_tier(aes_choose(*cpu_info_get())); }

// The public entry points: one jump through the slot, arguments untouched.

void aes128_set_encrypt_key(aes_key_schedule* ks, const uint8_t key[16]) noexcept { aes128_set_encrypt_key_slot.get()(ks, key); }
void aes192_set_encrypt_key(aes_key_schedule* ks, const uint8_t key[24]) noexcept { aes192_set_encrypt_key_slot.get()(ks, key); }
void aes256_set_encrypt_key(aes_key_schedule* ks, const uint8_t key[32]) noexcept { aes256_set_encrypt_key_slot.get()(ks, key); }
void aes128_set_decrypt_key(aes_key_schedule* ks, const uint8_t key[16]) noexcept { aes128_set_decrypt_key_slot.get()(ks, key); }
void aes192_set_decrypt_key(aes_key_schedule* ks, const uint8_t key[24]) noexcept { aes192_set_decrypt_key_slot.get()(ks, key); }
void aes256_set_decrypt_key(aes_key_schedule* ks, const uint8_t key[32]) noexcept { aes256_set_decrypt_key_slot.get()(ks, key); }
void aes_wipe_key(aes_key_schedule* ks) noexcept { aes_wipe_key_slot.get()(ks); }

void aes_encrypt_block(const aes_key_schedule* ks, const uint8_t in[16], uint8_t out[16]) noexcept
{
    aes_encrypt_block_slot.get()(ks, in, out);
}
void aes_decrypt_block(const aes_key_schedule* ks, const uint8_t in[16], uint8_t out[16]) noexcept
{
    aes_decrypt_block_slot.get()(ks, in, out);
}
void aes_encrypt_blocks(const aes_key_schedule* ks, const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    aes_encrypt_blocks_slot.get()(ks, in, out, n);
}
void aes_decrypt_blocks(const aes_key_schedule* ks, const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    aes_decrypt_blocks_slot.get()(ks, in, out, n);
}
void aes_encrypt_xor_blocks(const aes_key_schedule* ks, const uint8_t* in, const uint8_t* x,
                            uint8_t* out, uint32_t n) noexcept
{
    aes_encrypt_xor_blocks_slot.get()(ks, in, x, out, n);
}
void aes_decrypt_xor_blocks(const aes_key_schedule* ks, const uint8_t* in, const uint8_t* x,
                            uint8_t* out, uint32_t n) noexcept
{
    aes_decrypt_xor_blocks_slot.get()(ks, in, x, out, n);
}
void aes_cbc_encrypt_blocks(const aes_key_schedule* ks, uint8_t chain[16], const uint8_t* in,
                            uint8_t* out, uint32_t n) noexcept
{
    aes_cbc_encrypt_blocks_slot.get()(ks, chain, in, out, n);
}
void aes_cbc_decrypt_blocks(const aes_key_schedule* ks, uint8_t chain[16], const uint8_t* in,
                            uint8_t* out, uint32_t n) noexcept
{
    aes_cbc_decrypt_blocks_slot.get()(ks, chain, in, out, n);
}
void aes_cbc_mac_blocks(const aes_key_schedule* ks, uint8_t mac[16], const uint8_t* in,
                        uint32_t n) noexcept
{
    aes_cbc_mac_blocks_slot.get()(ks, mac, in, n);
}
void aes_cfb_encrypt_blocks(const aes_key_schedule* ks, uint8_t feedback[16], const uint8_t* in,
                            uint8_t* out, uint32_t n) noexcept
{
    aes_cfb_encrypt_blocks_slot.get()(ks, feedback, in, out, n);
}
void aes_ofb_xor_blocks(const aes_key_schedule* ks, uint8_t feedback[16], const uint8_t* in,
                        uint8_t* out, uint32_t n) noexcept
{
    aes_ofb_xor_blocks_slot.get()(ks, feedback, in, out, n);
}
void aes_ofb_keystream_blocks(aes_ofb_context* ctx, uint8_t* out, uint32_t n) noexcept
{
    aes_ofb_keystream_blocks_slot.get()(ctx, out, n);
}
void aes_ctr_xor_blocks(const aes_key_schedule* ks, aes_counter_block* counter, const uint8_t* in,
                        uint8_t* out, uint32_t n) noexcept
{
    aes_ctr_xor_blocks_slot.get()(ks, counter, in, out, n);
}
void aes_ctr_ctx_xor_blocks(aes_ctr_context* ctx, const uint8_t* in, uint8_t* out,
                            uint32_t n) noexcept
{
    aes_ctr_ctx_xor_blocks_slot.get()(ctx, in, out, n);
}
void aes_ctr_ctx_keystream_blocks(aes_ctr_context* ctx, uint8_t* out, uint32_t n) noexcept
{
    aes_ctr_ctx_keystream_blocks_slot.get()(ctx, out, n);
}
void aes_ccm_encrypt_blocks(const aes_key_schedule* ks, uint8_t mac[16], uint8_t counter[16],
                            const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    aes_ccm_encrypt_blocks_slot.get()(ks, mac, counter, in, out, n);
}
void aes_ccm_decrypt_blocks(const aes_key_schedule* ks, uint8_t mac[16], uint8_t counter[16],
                            const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    aes_ccm_decrypt_blocks_slot.get()(ks, mac, counter, in, out, n);
}
void aes_gcm_encrypt_blocks(const aes_key_schedule* ks, ghash_state* gh, aes_counter_block* counter,
                            const uint8_t* in, uint8_t* out, uint32_t n,
                            uint8_t* next_keystream) noexcept
{
    aes_gcm_encrypt_blocks_slot.get()(ks, gh, counter, in, out, n, next_keystream);
}
void aes_gcm_decrypt_blocks(const aes_key_schedule* ks, ghash_state* gh, aes_counter_block* counter,
                            const uint8_t* in, uint8_t* out, uint32_t n,
                            uint8_t* next_keystream) noexcept
{
    aes_gcm_decrypt_blocks_slot.get()(ks, gh, counter, in, out, n, next_keystream);
}

void aes_ctr_increment(aes_counter_block* counter) noexcept
{
    if (++counter->low == 0)
        store_be64(counter->high, load_be64(counter->high) + 1);
}

[[gnu::noinline]] void aes_scrub_stack() noexcept
{
    uint8_t area[1024];
    mem_wipe(area, sizeof area);
}

void aes_zeroize(void* p, size_t n) noexcept
{
    // 16 bytes at a time, then 8 and 4: every whole 4-byte word.
    mem_wipe(p, n & ~size_t(3));
}
