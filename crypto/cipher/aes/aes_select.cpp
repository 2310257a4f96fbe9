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

constexpr aes_tier aes_tier_aesni = {
    "aesni",
    aes_gcm_decrypt_blocks_aesni,
    aes_gcm_encrypt_blocks_aesni,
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

namespace {

// The wider tiers replace the AES-NI tier's bulk, counter and GCM functions.
struct aes_wide_functions {
    aes_blocks_fn* encrypt_blocks;
    aes_blocks_fn* decrypt_blocks;
    aes_xor_blocks_fn* encrypt_xor_blocks;
    aes_xor_blocks_fn* decrypt_xor_blocks;
    aes_chain_blocks_fn* cbc_decrypt_blocks;
};

struct aes_ctr_functions {
    aes_ctr_xor_blocks_fn* xor_blocks;
    aes_ctr_ctx_xor_blocks_fn* ctx_xor_blocks;
    aes_ctr_ctx_keystream_blocks_fn* ctx_keystream_blocks;
};

struct aes_gcm_functions {
    aes_gcm_blocks_fn* encrypt_blocks;
    aes_gcm_blocks_fn* decrypt_blocks;
};

constexpr aes_wide_functions bulk_aesni = {aes_encrypt_blocks_aesni, aes_decrypt_blocks_aesni,
                                           aes_encrypt_xor_blocks_aesni, aes_decrypt_xor_blocks_aesni,
                                           aes_cbc_decrypt_blocks_aesni};
constexpr aes_wide_functions bulk_vaes = {aes_encrypt_blocks_vaes, aes_decrypt_blocks_vaes,
                                          aes_encrypt_xor_blocks_vaes, aes_decrypt_xor_blocks_vaes,
                                          aes_cbc_decrypt_blocks_vaes};
constexpr aes_wide_functions bulk_avx512 = {aes_encrypt_blocks_avx512, aes_decrypt_blocks_avx512,
                                            aes_encrypt_xor_blocks_avx512, aes_decrypt_xor_blocks_avx512,
                                            aes_cbc_decrypt_blocks_avx512};

constexpr aes_ctr_functions ctr_aesni = {aes_ctr_xor_blocks_aesni, aes_ctr_ctx_xor_blocks_aesni,
                                         aes_ctr_ctx_keystream_blocks_aesni};
constexpr aes_ctr_functions ctr_vaes = {aes_ctr_xor_blocks_vaes, aes_ctr_ctx_xor_blocks_vaes,
                                        aes_ctr_ctx_keystream_blocks_vaes};
constexpr aes_ctr_functions ctr_avx512 = {aes_ctr_xor_blocks_avx512, aes_ctr_ctx_xor_blocks_avx512,
                                          aes_ctr_ctx_keystream_blocks_avx512};
constexpr aes_ctr_functions ctr_avx512_alt = {aes_ctr_xor_blocks_avx512_alt, aes_ctr_ctx_xor_blocks_avx512_alt,
                                              aes_ctr_ctx_keystream_blocks_avx512_alt};

constexpr aes_gcm_functions gcm_generic = {aes_gcm_encrypt_blocks_generic, aes_gcm_decrypt_blocks_generic};
constexpr aes_gcm_functions gcm_aesni = {aes_gcm_encrypt_blocks_aesni, aes_gcm_decrypt_blocks_aesni};
constexpr aes_gcm_functions gcm_vaes = {aes_gcm_encrypt_blocks_vaes, aes_gcm_decrypt_blocks_vaes};
constexpr aes_gcm_functions gcm_avx512 = {aes_gcm_encrypt_blocks_avx512, aes_gcm_decrypt_blocks_avx512};

// The AES-NI tier with the given bulk, counter and GCM functions.
constexpr aes_tier aesni_with(const char* name, const aes_wide_functions& b, const aes_ctr_functions& c,
                              const aes_gcm_functions& g)
{
    aes_tier t = aes_tier_aesni;
    t.name = name;
    t.aes_encrypt_blocks = b.encrypt_blocks;
    t.aes_decrypt_blocks = b.decrypt_blocks;
    t.aes_encrypt_xor_blocks = b.encrypt_xor_blocks;
    t.aes_decrypt_xor_blocks = b.decrypt_xor_blocks;
    t.aes_cbc_decrypt_blocks = b.cbc_decrypt_blocks;
    t.aes_ctr_xor_blocks = c.xor_blocks;
    t.aes_ctr_ctx_xor_blocks = c.ctx_xor_blocks;
    t.aes_ctr_ctx_keystream_blocks = c.ctx_keystream_blocks;
    t.aes_gcm_encrypt_blocks = g.encrypt_blocks;
    t.aes_gcm_decrypt_blocks = g.decrypt_blocks;
    return t;
}

}  // namespace

constinit const aes_tier aes_tier_vaes = aesni_with("vaes", bulk_vaes, ctr_vaes, gcm_vaes);
constinit const aes_tier aes_tier_avx512 = aesni_with("avx512", bulk_avx512, ctr_avx512, gcm_avx512);
// The processors of the alternative counter kernels keep the composed GCM.
constinit const aes_tier aes_tier_avx512_alt = aesni_with("avx512_alt", bulk_avx512, ctr_avx512_alt, gcm_vaes);

// Processors without AES-NI, or without the SSSE3 its counter shuffles need,
// keep the portable GCM functions whatever else they have.
aes_tier aes_choose(const cpu_info& ci) noexcept
{
    if (!cpu_has(ci, CPU_SSSE3))
        return cpu_has(ci, CPU_SSE2) ? aes_tier_sse2 : aes_tier_generic;
    if (!cpu_has(ci, CPU_AESNI))
        return aes_tier_ssse3;

    // VAES kernels need the operating system's AVX state (part of what
    // cpu_has reports for AVX2 and AVX-512); the 512-bit counter kernels
    // need AVX-512BW for their byte shuffle, the others AVX-512F only.
    // The cores of the wide clock cost with VAES (Ice and Tiger Lake) are not
    // measured: they take the 256-bit kernels at every size, as the
    // operating-system kernels' own AES modes do on them.
    const bool vaes = cpu_has(ci, CPU_VAES) && cpu_has(ci, CPU_AVX2);
    const bool avx512 = vaes && cpu_has(ci, CPU_AVX512F) && cpu_wide_short_ok(ci);
    const bool avx512bw = avx512 && cpu_has(ci, CPU_AVX512BW);
    const bool alt = (ci.tuning & CPU_TUNING_ALT_AVX512) != 0;
    const aes_wide_functions& bulk = avx512 ? bulk_avx512 : vaes ? bulk_vaes : bulk_aesni;
    const aes_ctr_functions& ctr = avx512bw ? (alt ? ctr_avx512_alt : ctr_avx512) : vaes ? ctr_vaes : ctr_aesni;

    // GCM: the stitched kernels need PCLMULQDQ; the adapters VAES and
    // VPCLMULQDQ, with AVX-512F/BW or else AVX2. With AVX-512 the 512-bit
    // stitched kernels (which need AVX2 too) are taken where the tier order
    // says they were measured faster than the composed wide kernels.
    const bool wide_gcm = cpu_has(ci, CPU_VAES) && cpu_has(ci, CPU_VPCLMUL);
    const bool avx512_gcm = wide_gcm && cpu_has(ci, CPU_AVX512F) && cpu_has(ci, CPU_AVX512BW) && cpu_wide_short_ok(ci);
    const bool stitched512 = avx512_gcm && cpu_has(ci, CPU_AVX2) && (ci.tier_order & CPU_ORDER_STITCHED_GCM_512) != 0;
    const aes_gcm_functions& gcm = !cpu_has(ci, CPU_PCLMUL)                 ? gcm_generic
                                   : stitched512                            ? gcm_avx512
                                   : avx512_gcm || (wide_gcm && cpu_has(ci, CPU_AVX2)) ? gcm_vaes
                                                                            : gcm_aesni;
    const char* name = !avx512bw ? (avx512 ? "avx512f" : vaes ? "vaes" : "aesni")
                                 : alt ? "avx512_alt" : "avx512";
    return aesni_with(name, bulk, ctr, gcm);
}

void aes_install_tier(const aes_tier* t) noexcept
{
#define AES_INSTALL(op, type) op##_slot.set(t->op);
    AES_OPERATIONS(AES_INSTALL)
#undef AES_INSTALL
}

void aes_select_backend() noexcept
{
    const aes_tier t = aes_choose(*cpu_info_get());
    aes_install_tier(&t);
}

// The public entry points: a call through the slot. Each kernel clears the
// vector registers it leaves round keys, keystream and powers of H in before
// it returns: the hardware tiers the registers their instructions name
// (xmm0-15, ymm0-15 or zmm0-31), the portable tiers, whose compiled copies
// may go through the C library's string functions, every register the host
// has.

void aes128_set_encrypt_key(aes_key_schedule* ks, const uint8_t key[16]) noexcept
{
    aes128_set_encrypt_key_slot.get()(ks, key);
}
void aes192_set_encrypt_key(aes_key_schedule* ks, const uint8_t key[24]) noexcept
{
    aes192_set_encrypt_key_slot.get()(ks, key);
}
void aes256_set_encrypt_key(aes_key_schedule* ks, const uint8_t key[32]) noexcept
{
    aes256_set_encrypt_key_slot.get()(ks, key);
}
void aes128_set_decrypt_key(aes_key_schedule* ks, const uint8_t key[16]) noexcept
{
    aes128_set_decrypt_key_slot.get()(ks, key);
}
void aes192_set_decrypt_key(aes_key_schedule* ks, const uint8_t key[24]) noexcept
{
    aes192_set_decrypt_key_slot.get()(ks, key);
}
void aes256_set_decrypt_key(aes_key_schedule* ks, const uint8_t key[32]) noexcept
{
    aes256_set_decrypt_key_slot.get()(ks, key);
}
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

[[gnu::noinline]] void aes_scrub_stack(uint32_t bytes) noexcept
{
    // The top of the area lies next to the caller's frame.
    uint8_t area[AES_SCRUB_MAX];
    if (bytes > sizeof area)
        bytes = sizeof area;
    uint8_t* p = area + sizeof area - bytes;
    // Up to the default size in 64-byte pieces, which the compiler writes as
    // plain stores: one wipe of a variable size becomes a string store, whose
    // start-up costs as much as a kernel call on a short message.
    if (bytes > AES_SCRUB_DEFAULT) {
        mem_wipe(p, bytes);
        return;
    }
    for (; bytes >= 64; bytes -= 64, p += 64)
        mem_wipe(p, 64);
    mem_wipe(p, bytes);
}

void aes_zeroize(void* p, size_t n) noexcept
{
    // 16 bytes at a time, then 8 and 4: every whole 4-byte word.
    mem_wipe(p, n & ~size_t(3));
}
