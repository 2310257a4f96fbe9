// The 48 AES cipher descriptors: sixteen forms for each key size. The
// descriptor operations take untyped contexts; the adapters below forward
// to the typed functions.
#include "crypto/cipher/aes/aes_aead.h"

// Turns the typed AES functions into constant tables that generic code can drive through untyped
// pointers. Small templates bind one typed function each and cast the caller's void* back to the
// type it expects. The constexpr builders gather those adapters into one operations table per
// mode, and macros repeat the tables for the three key sizes. A descriptor then joins a table to
// its names, key length and nonce length, and the final array lists the descriptors. Everything
// here is constant; what changes during a cipher run lives in contexts the caller owns.
static_assert(sizeof(aes_ctr_context) == 576 && sizeof(aes_cbc_context) == 544);
// The tables publish these sizes through sizeof, so they follow a layout change by themselves. The
// asserts make such a change stop the build, so that it is noticed.
static_assert(sizeof(aes_cfb_context) == 544 && sizeof(aes_ofb_context) == 544);
// Poly1305, CCM and the plain block cipher use this schedule directly as their whole key context,
// so its size is the context size their tables report.
static_assert(sizeof(aes_key_schedule) == 512);

namespace {

// C is the real context type and F the typed function. Each pair instantiates a separate function,
// so the table needs no extra data pointer to find its target. The CBC table also uses this
// adapter for aes_cbc_set_iv, where the second argument is an IV and not a key.
template <class C, auto F>
void set_key_op(void* c, const uint8_t* key) noexcept
{
    // The cast is unchecked: c must point to a C with suitable size and alignment. Handing a GCM
    // key to an operation from the CWC table would compile and then misread memory.
    F(static_cast<C*>(c), key);
}
// In the AEAD tables this is bound to the key context, not to the per-message state. CWC, for one,
// clears the hash, keystream and pending bytes of its state when the tag is made.
template <class C, auto F>
void wipe_op(void* c) noexcept
{
    F(static_cast<C*>(c));
}
// Serves the modes whose single context holds both key and position. No lengths are passed: F
// reads a fixed number of bytes, so the caller must take the key and IV lengths from the
// descriptor.
template <class C, auto F>
void init_op(void* c, const uint8_t* key, const uint8_t* iv) noexcept
{
    F(static_cast<C*>(c), key, iv);
}
// The context is not const because a call moves the stream forward. C is a keyed context for
// stream modes and CBC, but a per-message state for AEAD updates. Nothing is returned, so a CWC
// message that grows past its limit is reported only by the finish call.
template <class C, auto F>
void crypt_op(void* c, const uint8_t* in, uint8_t* out, uint32_t len) noexcept
{
    F(static_cast<C*>(c), in, out, len);
}
// The context stays const, since a single block leaves no position behind.
template <class C, auto F>
void block_op(const void* c, const uint8_t* in, uint8_t* out) noexcept
{
    F(static_cast<const C*>(c), in, out);
}
// n counts blocks, not bytes, unlike the len of crypt_op. A caller with 64 bytes passes 4.
template <class C, auto F>
void blocks_op(const void* c, const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    F(static_cast<const C*>(c), in, out, n);
}
// Also binds the open functions, which share this signature; there len covers ciphertext plus tag.
// With CWC, sealing 100 bytes writes 116 to out, and opening those 116 writes 100. CWC refuses an
// input shorter than 16 bytes with EINVAL.
template <class C, auto F>
bool seal_ctx_op(const void* c, const uint8_t* nonce, const uint8_t* aad, uint32_t aad_len,
                 const uint8_t* in, uint32_t len, uint8_t* out) noexcept
{
    return F(static_cast<const C*>(c), nonce, aad, aad_len, in, len, out);
}
// The key is const and separate from the state, so one key can serve several messages. CWC stores
// the key pointer in the state, so the key must stay alive and in place until finish, which resets
// that pointer to null.
template <class S, class C, auto F>
void start_op(void* s, const void* c, const uint8_t* nonce, const uint8_t* aad,
              uint32_t aad_len) noexcept
{
    // Both contexts arrive as void*, so a caller that swaps state and key gets no compiler error.
    F(static_cast<S*>(s), static_cast<const C*>(c), nonce, aad, aad_len);
}
// The tag length is not passed: the buffer must hold the tag size given in the table. After a CWC
// finish the state has lost its key and hash, so it needs a new start before further use.
template <class S, auto F>
void encrypt_finish_op(void* s, uint8_t* tag) noexcept
{
    F(static_cast<S*>(s), tag);
}
// Streamed decryption hands out plaintext before this verdict exists: CWC updates write to out as
// they go. The caller must discard that output when the result is false.
template <class S, auto F>
bool decrypt_finish_op(void* s, const uint8_t* tag) noexcept
{
    return F(static_cast<S*>(s), tag);
}

// Every AAD enters through one call with a 32-bit length.
constexpr uint64_t aad_limit = 0xFFFFFFFFull;
// GCM and the Poly1305 modes: counter values 2 to 2^32 - 1.
constexpr uint64_t limit_2_36_32 = (uint64_t(1) << 36) - 32;
// CWC: counter values 1 to 2^32 - 1.
constexpr uint64_t limit_2_36_16 = (uint64_t(1) << 36) - 16;

using ks = aes_key_schedule;

// Builds both GCM forms. Tag length matters only when the tag is made or checked, so key setup,
// wipe, start and updates are shared. The one-shot seal and open depend on key size and tag, so
// they are passed in and must match the tag argument.
constexpr cipher_aead_ops gcm_ops(uint32_t tag, void (*set_key)(void*, const uint8_t*) noexcept,
                                  decltype(cipher_aead_ops::seal) seal,
                                  decltype(cipher_aead_ops::open) open)
{
    // Entries are positional and must follow the member order of cipher_aead_ops. A tag other than
    // 16 selects the 96-bit functions while its own value is still stored as the tag size, so only
    // 16 and 12 give a consistent table. The message limit is (2^32 - 2) * 16 = 2^36 - 32 bytes.
    return {tag, sizeof(aes_gcm_key), alignof(aes_gcm_key), sizeof(aes_gcm_state),
            alignof(aes_gcm_state), limit_2_36_32, aad_limit, set_key,
            wipe_op<aes_gcm_key, aes_gcm_wipe>, seal, open,
            tag == 16 ? seal_ctx_op<aes_gcm_key, aes_gcm_96_128_seal_ctx>
                      : seal_ctx_op<aes_gcm_key, aes_gcm_96_96_seal_ctx>,
            tag == 16 ? seal_ctx_op<aes_gcm_key, aes_gcm_96_128_open_ctx>
                      : seal_ctx_op<aes_gcm_key, aes_gcm_96_96_open_ctx>,
            start_op<aes_gcm_state, aes_gcm_key, aes_gcm_start>,
            crypt_op<aes_gcm_state, aes_gcm_encrypt_update>,
            crypt_op<aes_gcm_state, aes_gcm_decrypt_update>,
            tag == 16 ? encrypt_finish_op<aes_gcm_state, aes_gcm_96_128_encrypt_finish>
                      : encrypt_finish_op<aes_gcm_state, aes_gcm_96_96_encrypt_finish>,
            tag == 16 ? decrypt_finish_op<aes_gcm_state, aes_gcm_96_128_decrypt_finish>
                      : decrypt_finish_op<aes_gcm_state, aes_gcm_96_96_decrypt_finish>};
}

// Both forms share the key schedule, the key setup and the wipe, so a prepared key does not record
// which form it is for. The one-shot functions passed in must belong to the form chosen by Etm;
// their types are the same, so the compiler cannot catch a mix-up.
template <bool Etm>
constexpr cipher_aead_ops poly1305_ops(void (*set_key)(void*, const uint8_t*) noexcept,
                                       decltype(cipher_aead_ops::seal) seal,
                                       decltype(cipher_aead_ops::open) open)
{
    using st = aes_poly1305_state;
    // The branches differ only in the functions they bind, so a change to a size, limit or shared
    // entry has to be made in both.
    if constexpr (Etm)
        return {16, sizeof(ks), alignof(ks), sizeof(st), alignof(st), limit_2_36_32, aad_limit,
                set_key, wipe_op<ks, aes_poly1305_wipe>, seal, open,
                seal_ctx_op<ks, aes_poly1305_etm_seal_ctx>,
                seal_ctx_op<ks, aes_poly1305_etm_open_ctx>, start_op<st, ks, aes_poly1305_etm_start>,
                crypt_op<st, aes_poly1305_etm_encrypt_update>,
                crypt_op<st, aes_poly1305_etm_decrypt_update>,
                encrypt_finish_op<st, aes_poly1305_etm_encrypt_finish>,
                decrypt_finish_op<st, aes_poly1305_etm_decrypt_finish>};
    else
        return {16, sizeof(ks), alignof(ks), sizeof(st), alignof(st), limit_2_36_32, aad_limit,
                set_key, wipe_op<ks, aes_poly1305_wipe>, seal, open,
                seal_ctx_op<ks, aes_poly1305_eam_seal_ctx>,
                seal_ctx_op<ks, aes_poly1305_eam_open_ctx>, start_op<st, ks, aes_poly1305_eam_start>,
                crypt_op<st, aes_poly1305_eam_encrypt_update>,
                crypt_op<st, aes_poly1305_eam_decrypt_update>,
                encrypt_finish_op<st, aes_poly1305_eam_encrypt_finish>,
                decrypt_finish_op<st, aes_poly1305_eam_decrypt_finish>};
}

// CWC has a single tag size, so only the key setup and the one-shot functions vary between key
// sizes.
constexpr cipher_aead_ops cwc_ops(void (*set_key)(void*, const uint8_t*) noexcept,
                                  decltype(cipher_aead_ops::seal) seal,
                                  decltype(cipher_aead_ops::open) open)
{
    using st = aes_cwc_state;
    // The limit must equal message_limit in the CWC code, which enforces it over the sum of all
    // updates. Both come to (2^32 - 1) * 16 = 2^36 - 16 bytes, as block 0 is kept for encrypting
    // the hash.
    return {16, sizeof(aes_cwc_key), alignof(aes_cwc_key), sizeof(st), alignof(st), limit_2_36_16,
            aad_limit, set_key, wipe_op<aes_cwc_key, aes_cwc_wipe>, seal, open,
            seal_ctx_op<aes_cwc_key, aes_cwc_seal_ctx>, seal_ctx_op<aes_cwc_key, aes_cwc_open_ctx>,
            start_op<st, aes_cwc_key, aes_cwc_start>, crypt_op<st, aes_cwc_encrypt_update>,
            crypt_op<st, aes_cwc_decrypt_update>, encrypt_finish_op<st, aes_cwc_encrypt_finish>,
            decrypt_finish_op<st, aes_cwc_decrypt_finish>};
}

// Each pairing of nonce and tag length has its own context functions, so they are parameters here,
// while key setup and wipe are common. CCM trades nonce bytes for length bytes, 15 in total: a
// 12-byte nonce leaves 3, hence 0xFFFFFF, and an 11-byte nonce leaves 4, hence 0xFFFFFFFF.
constexpr cipher_aead_ops ccm_ops(uint32_t tag, uint64_t max_message,
                                  void (*set_key)(void*, const uint8_t*) noexcept,
                                  decltype(cipher_aead_ops::seal) seal,
                                  decltype(cipher_aead_ops::open) open,
                                  decltype(cipher_aead_ops::seal_ctx) seal_ctx,
                                  decltype(cipher_aead_ops::open_ctx) open_ctx)
{
    // CCM authenticates the message length first, so it is offered only as whole-message calls.
    // The state size and alignment are 0 and the streaming entries are left out, which makes those
    // pointers null; test for that before streaming. 0xFEFF is the longest AAD whose length fits
    // the two-byte CCM encoding.
    return {tag, sizeof(ks), alignof(ks), 0, 0, max_message, 0xFEFF, set_key,
            wipe_op<ks, aes_ccm_wipe>, seal, open, seal_ctx, open_ctx};
}

// Encrypt and decrypt have the same type, so swapping them compiles silently. CTR and OFB pass one
// function for both, since XOR with the same keystream undoes itself; CFB needs two because its
// feedback is the ciphertext in either direction.
constexpr cipher_stream_ops stream_ops(uint32_t size, decltype(cipher_stream_ops::setup) init,
                                       decltype(cipher_stream_ops::encrypt) encrypt,
                                       decltype(cipher_stream_ops::decrypt) decrypt,
                                       decltype(cipher_stream_ops::wipe) wipe)
{
    return {size, 32, init, encrypt, decrypt, wipe};
}

// The three CTR forms share the context type, the crypt function and the wipe; only the init
// function tells them apart. The form is pasted into its name, so it must be a literal 128, 96 or
// 64.
#define AES_CTR_OPS(bits, form)                                                                    \
    stream_ops(sizeof(aes_ctr_context), init_op<aes_ctr_context, aes##bits##_ctr_##form##_init>,   \
               crypt_op<aes_ctr_context, aes_ctr_crypt>, crypt_op<aes_ctr_context, aes_ctr_crypt>, \
               wipe_op<aes_ctr_context, aes_ctr_wipe>)

// The sixteen records of one key size.
#define AES_DESCRIPTORS(bits, keybytes)                                                            \
    const char* const aliases_##bits##_etm[] = {"AES-" #bits "-Poly1305-ETM", nullptr};            \
    const char* const aliases_##bits##_eam[] = {"AES-" #bits "-Poly1305-EAM", nullptr};            \
    const char* const aliases_##bits##_gcm128[] = {"AES-" #bits "-GCM-96-128", "AES-" #bits "-GCM", \
                                                   nullptr};                                       \
    const char* const aliases_##bits##_gcm96[] = {"AES-" #bits "-GCM-96-96", nullptr};             \
    const char* const aliases_##bits##_cwc[] = {"AES-" #bits "-CWC", nullptr};                     \
    const char* const aliases_##bits##_ccm96_128[] = {"AES-" #bits "-CCM-96-128", nullptr};        \
    const char* const aliases_##bits##_ccm96_64[] = {"AES-" #bits "-CCM-96-64", nullptr};          \
    const char* const aliases_##bits##_ccm88_128[] = {"AES-" #bits "-CCM-88-128", nullptr};        \
    const char* const aliases_##bits##_ccm88_64[] = {"AES-" #bits "-CCM-88-64", nullptr};          \
    const char* const aliases_##bits##_ctr128[] = {"AES-" #bits "-CTR-128", "AES-" #bits "-CTR",   \
                                                   nullptr};                                       \
    const char* const aliases_##bits##_ctr96[] = {"AES-" #bits "-CTR-96", nullptr};                \
    const char* const aliases_##bits##_ctr64[] = {"AES-" #bits "-CTR-64", nullptr};                \
    const char* const aliases_##bits##_ofb[] = {"AES-" #bits "-OFB", nullptr};                     \
    const char* const aliases_##bits##_cfb[] = {"AES-" #bits "-CFB", nullptr};                     \
    const char* const aliases_##bits##_cbc[] = {"AES-" #bits "-CBC", nullptr};                     \
    const char* const aliases_##bits##_block[] = {"AES-" #bits, nullptr};                          \
                                                                                                   \
    constexpr cipher_aead_ops etm_##bits = poly1305_ops<true>(                                     \
        set_key_op<ks, aes##bits##_poly1305_set_key>, aes##bits##_poly1305_etm_seal,               \
        aes##bits##_poly1305_etm_open);                                                            \
    constexpr cipher_aead_ops eam_##bits = poly1305_ops<false>(                                    \
        set_key_op<ks, aes##bits##_poly1305_set_key>, aes##bits##_poly1305_eam_seal,               \
        aes##bits##_poly1305_eam_open);                                                            \
    constexpr cipher_aead_ops gcm128_##bits =                                                      \
        gcm_ops(16, set_key_op<aes_gcm_key, aes##bits##_gcm_set_key>, aes##bits##_gcm_96_128_seal, \
                aes##bits##_gcm_96_128_open);                                                      \
    constexpr cipher_aead_ops gcm96_##bits =                                                       \
        gcm_ops(12, set_key_op<aes_gcm_key, aes##bits##_gcm_set_key>, aes##bits##_gcm_96_96_seal,  \
                aes##bits##_gcm_96_96_open);                                                       \
    constexpr cipher_aead_ops cwc_##bits = cwc_ops(                                                \
        set_key_op<aes_cwc_key, aes##bits##_cwc_set_key>, aes##bits##_cwc_seal, aes##bits##_cwc_open); \
    constexpr cipher_aead_ops ccm96_128_##bits =                                                   \
        ccm_ops(16, 0xFFFFFF, set_key_op<ks, aes##bits##_ccm_set_key>, aes##bits##_ccm_96_128_seal, \
                aes##bits##_ccm_96_128_open, seal_ctx_op<ks, aes_ccm_96_128_seal_ctx>,             \
                seal_ctx_op<ks, aes_ccm_96_128_open_ctx>);                                         \
    constexpr cipher_aead_ops ccm96_64_##bits =                                                    \
        ccm_ops(8, 0xFFFFFF, set_key_op<ks, aes##bits##_ccm_set_key>, aes##bits##_ccm_96_64_seal,  \
                aes##bits##_ccm_96_64_open, seal_ctx_op<ks, aes_ccm_96_64_seal_ctx>,               \
                seal_ctx_op<ks, aes_ccm_96_64_open_ctx>);                                          \
    constexpr cipher_aead_ops ccm88_128_##bits = ccm_ops(                                          \
        16, 0xFFFFFFFF, set_key_op<ks, aes##bits##_ccm_set_key>, aes##bits##_ccm_88_128_seal,      \
        aes##bits##_ccm_88_128_open, seal_ctx_op<ks, aes_ccm_88_128_seal_ctx>,                     \
        seal_ctx_op<ks, aes_ccm_88_128_open_ctx>);                                                 \
    constexpr cipher_aead_ops ccm88_64_##bits =                                                    \
        ccm_ops(8, 0xFFFFFFFF, set_key_op<ks, aes##bits##_ccm_set_key>, aes##bits##_ccm_88_64_seal, \
                aes##bits##_ccm_88_64_open, seal_ctx_op<ks, aes_ccm_88_64_seal_ctx>,               \
                seal_ctx_op<ks, aes_ccm_88_64_open_ctx>);                                          \
    constexpr cipher_stream_ops ctr128_##bits = AES_CTR_OPS(bits, 128);                            \
    constexpr cipher_stream_ops ctr96_##bits = AES_CTR_OPS(bits, 96);                              \
    constexpr cipher_stream_ops ctr64_##bits = AES_CTR_OPS(bits, 64);                              \
    constexpr cipher_stream_ops ofb_##bits = stream_ops(                                           \
        sizeof(aes_ofb_context), init_op<aes_ofb_context, aes##bits##_ofb_init>,                   \
        crypt_op<aes_ofb_context, aes_ofb_crypt>, crypt_op<aes_ofb_context, aes_ofb_crypt>,        \
        wipe_op<aes_ofb_context, aes_ofb_wipe>);                                                   \
    constexpr cipher_stream_ops cfb_##bits = stream_ops(                                           \
        sizeof(aes_cfb_context), init_op<aes_cfb_context, aes##bits##_cfb_init>,                   \
        crypt_op<aes_cfb_context, aes_cfb_encrypt>, crypt_op<aes_cfb_context, aes_cfb_decrypt>,    \
        wipe_op<aes_cfb_context, aes_cfb_wipe>);                                                   \
    constexpr cipher_cbc_ops cbc_##bits = {                                                        \
        sizeof(aes_cbc_context), 32, init_op<aes_cbc_context, aes##bits##_cbc_init_encrypt>,       \
        init_op<aes_cbc_context, aes##bits##_cbc_init_decrypt>,                                    \
        set_key_op<aes_cbc_context, aes_cbc_set_iv>, crypt_op<aes_cbc_context, aes_cbc_encrypt>,   \
        crypt_op<aes_cbc_context, aes_cbc_decrypt>, wipe_op<aes_cbc_context, aes_cbc_wipe>};       \
    constexpr cipher_block_ops block_##bits = {                                                    \
        sizeof(ks), 32, set_key_op<ks, aes##bits##_set_decrypt_key>,                               \
        set_key_op<ks, aes##bits##_set_encrypt_key>, block_op<ks, aes_encrypt_block>,              \
        block_op<ks, aes_decrypt_block>, blocks_op<ks, aes_encrypt_blocks>,                        \
        blocks_op<ks, aes_decrypt_blocks>, wipe_op<ks, aes_ecb_wipe>};

// The size is pasted into names and turned into strings, so it must be a plain literal: 128 gives
// etm_128 and "AES-128-CBC". Alias lists end in nullptr, so they can be walked without a count.
// The short names belong to one form each: "AES-128-GCM" means the 16-byte tag and "AES-128-CTR"
// the 128-bit form.
AES_DESCRIPTORS(128, 16)
AES_DESCRIPTORS(192, 24)
AES_DESCRIPTORS(256, 32)

}  // namespace

// id picks the internal table and alias list, while name forms the public symbol. Adjacent
// literals join, so 128 with "-CWC" gives "Rijndael-128-CWC". Of the four closing pointers only
// the AEAD one, the second, is set, and it must agree with CIPHER_AEAD.
#define AES_AEAD_RECORD(bits, keybytes, suffix, id, name, nonce)                                   \
    const cipher_descriptor aes##bits##_##name##_descriptor = {                                    \
        "Rijndael-" #bits suffix, aliases_##bits##_##id, keybytes, nonce, CIPHER_AEAD, nullptr,    \
        &id##_##bits, nullptr, nullptr};
// Same layout, but the operations go in the first pointer and the other three stay null. Code
// using a descriptor must look at its kind before following a pointer.
#define AES_STREAM_RECORD(bits, keybytes, suffix, id, name, nonce)                                 \
    const cipher_descriptor aes##bits##_##name##_descriptor = {                                    \
        "Rijndael-" #bits suffix, aliases_##bits##_##id, keybytes, nonce, CIPHER_STREAM,           \
        &id##_##bits, nullptr, nullptr, nullptr};
// The nonce length must match what the bound function reads. For instance, CWC start takes 7 bytes
// and then 4, hence 11, and the 88 in the CCM names is 11 bytes in bits. CBC and the plain block
// cipher are written out because they fill the third and fourth pointers.
#define AES_RECORDS(bits, keybytes)                                                                \
    AES_AEAD_RECORD(bits, keybytes, "-Poly1305-ETM", etm, poly1305_etm, 12)                        \
    AES_AEAD_RECORD(bits, keybytes, "-Poly1305-EAM", eam, poly1305_eam, 12)                        \
    AES_AEAD_RECORD(bits, keybytes, "-GCM-96-128", gcm128, gcm_96_128, 12)                         \
    AES_AEAD_RECORD(bits, keybytes, "-GCM-96-96", gcm96, gcm_96_96, 12)                            \
    AES_AEAD_RECORD(bits, keybytes, "-CWC", cwc, cwc, 11)                                          \
    AES_AEAD_RECORD(bits, keybytes, "-CCM-96-128", ccm96_128, ccm_96_128, 12)                      \
    AES_AEAD_RECORD(bits, keybytes, "-CCM-96-64", ccm96_64, ccm_96_64, 12)                         \
    AES_AEAD_RECORD(bits, keybytes, "-CCM-88-128", ccm88_128, ccm_88_128, 11)                      \
    AES_AEAD_RECORD(bits, keybytes, "-CCM-88-64", ccm88_64, ccm_88_64, 11)                         \
    AES_STREAM_RECORD(bits, keybytes, "-CTR-128", ctr128, ctr_128, 16)                             \
    AES_STREAM_RECORD(bits, keybytes, "-CTR-96", ctr96, ctr_96, 12)                                \
    AES_STREAM_RECORD(bits, keybytes, "-CTR-64", ctr64, ctr_64, 8)                                 \
    AES_STREAM_RECORD(bits, keybytes, "-OFB", ofb, ofb, 16)                                        \
    AES_STREAM_RECORD(bits, keybytes, "-CFB", cfb, cfb, 16)                                        \
    const cipher_descriptor aes##bits##_cbc_descriptor = {                                         \
        "Rijndael-" #bits "-CBC", aliases_##bits##_cbc, keybytes, 16, CIPHER_CBC, nullptr,         \
        nullptr, &cbc_##bits, nullptr};                                                            \
    const cipher_descriptor aes##bits##_descriptor = {                                             \
        "Rijndael-" #bits, aliases_##bits##_block, keybytes, 16, CIPHER_BLOCK, nullptr, nullptr,   \
        nullptr, &block_##bits};

// These stand outside the unnamed namespace so that other files can refer to them. A const object
// at namespace scope still has internal linkage unless an earlier declaration says extern, so a
// new record needs one in a header. Each line yields 16 records, and 3 * 16 fills the 48 entries
// of the list below; a mode dropped from AES_LIST without lowering that count would leave null
// pointers at the end.
AES_RECORDS(128, 16)
AES_RECORDS(192, 24)
AES_RECORDS(256, 32)

#define AES_LIST(bits)                                                                             \
    &aes##bits##_poly1305_etm_descriptor, &aes##bits##_poly1305_eam_descriptor, &aes##bits##_gcm_96_128_descriptor, \
        &aes##bits##_gcm_96_96_descriptor, &aes##bits##_cwc_descriptor,                            \
        &aes##bits##_ccm_96_128_descriptor, &aes##bits##_ccm_96_64_descriptor,                     \
        &aes##bits##_ccm_88_128_descriptor, &aes##bits##_ccm_88_64_descriptor,                     \
        &aes##bits##_ctr_128_descriptor, &aes##bits##_ctr_96_descriptor,                           \
        &aes##bits##_ctr_64_descriptor, &aes##bits##_ofb_descriptor, &aes##bits##_cfb_descriptor,  \
        &aes##bits##_cbc_descriptor, &aes##bits##_descriptor

const cipher_descriptor* const aes_descriptors[48] = {AES_LIST(128), AES_LIST(192), AES_LIST(256)};
