// ChaCha20-Poly1305, ETM (RFC 8439 section 2.8) and EAM, one-shot and
// streaming, and the cipher descriptors. Secret: key, keystream, plaintext,
// Poly1305 state and computed tags; public: lengths, nonce, AAD and whether
// a tag matched.
#include "crypto/cipher/cipher.h"
#include "crypto/cipher/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/vector_wipe.h"

#include <errno.h>
#include <string.h>

// Encrypts and authenticates messages through one core shared by the one-shot calls, the streaming
// calls and the untyped descriptor tables. start_core keys both primitives, crypt_and_mac moves
// the data and counts it in message_length, and finish_core turns the counts into a tag and erases
// the cipher states. A stream is therefore started, updated as often as needed, finished once, and
// started again before reuse. The variants differ in which text feeds Poly1305: ciphertext for
// ETM, plaintext for EAM. One-shot opening has its own path, because only ETM can check the tag
// before writing plaintext.
static_assert(sizeof(chacha20_context) == 160 && alignof(chacha20_context) == 32);
static_assert(sizeof(chacha20_poly1305_stream) == 256 && alignof(chacha20_poly1305_stream) == 32);
// The descriptor tables below repeat these sizes and alignments as plain numbers (160, 32 and 32,
// 1, 256, 32), so a layout change must be made there too.
static_assert(sizeof(chacha20_poly1305_context) == 32 && alignof(chacha20_poly1305_context) == 1);

namespace {

// Each update pass covers at most this much, so the XOR and the Poly1305
// pass over one chunk find it in cache.
constexpr uint32_t chunk_size = 16384;

// Reaches chacha20_poly1305_open_core as a plain int, where 0 selects ETM and any other value
// takes the EAM path.
enum variant : int { ETM = 0, EAM = 1 };

// The 32-bit block counter covers 2^32 blocks and block 0 keys Poly1305; a
// longer message would carry into the nonce and repeat another's keystream.
constexpr uint64_t message_limit = (uint64_t(1) << 38) - 64;
// Block 0 of the keystream keys Poly1305 and the message is encrypted from block 1 on, so the two
// never share keystream. The AAD is taken in full here; only its length is kept, for the lengths
// block at the end.
void start_core(chacha20_poly1305_stream* st, const uint8_t key[32], const uint8_t nonce[12],
                const uint8_t* aad, uint32_t aad_len)
{
    alignas(64) uint8_t block0[64];
    chacha20_256_96_set_key(&st->chacha, key, nonce);
    chacha20_keystream_blocks(&st->chacha, block0, 1);
    poly1305_aead_start(&st->poly, block0, aad, aad_len);
    st->aad_length = aad_len;
    st->message_length = 0;
    // These bytes hold the one-time Poly1305 key, enough to forge a tag for this key and nonce.
    mem_wipe(block0, sizeof block0);
}

// Names the buffer to authenticate by its place in the XOR, not as plaintext or ciphertext, so
// each value serves one variant's encryption and the other's decryption.
enum mac_side { MAC_OUTPUT, MAC_INPUT };

// One pass in chunks: XOR, then authenticate the output (ETM encrypt, EAM
// decrypt), or authenticate the input first (EAM encrypt, ETM decrypt).
template <mac_side Side>
void crypt_and_mac(chacha20_poly1305_stream* st, const uint8_t* in, uint8_t* out, uint32_t len)
{
    // A refused call writes no output and leaves both cipher states untouched. The refusal stays
    // in message_length, where finish_core looks for it.
    if (!aead_admit(&st->message_length, len, message_limit))
        return;
    while (len > 0) {
        // For example, 40000 bytes go in passes of 16384, 16384 and 7232; a len of 0 makes no
        // pass.
        uint32_t n = len < chunk_size ? len : chunk_size;
        if constexpr (Side == MAC_INPUT)
            poly1305_update(&st->poly, in, n);
        // Must follow the MAC_INPUT update above: in may equal out, and the XOR would then
        // overwrite the bytes still to be authenticated. A full chunk is 256 whole blocks, and
        // bytes left from a shorter one serve the next call.
        chacha20_xor(&st->chacha, in, out, n);
        if constexpr (Side == MAC_OUTPUT)
            poly1305_update(&st->poly, out, n);
        st->message_length += n;
        in += n;
        out += n;
        len -= n;
    }
}

constexpr auto xor_then_mac = crypt_and_mac<MAC_OUTPUT>;
constexpr auto mac_then_xor = crypt_and_mac<MAC_INPUT>;

// Lengths block and tag; zeroes the Poly1305 and ChaCha20 state. A refused
// stream gets an all-zero tag (errno EMSGSIZE), which no decrypt accepts.
void finish_core(chacha20_poly1305_stream* st, uint8_t tag[16])
{
    // The marker stands in the length field itself, so it has to be caught before
    // poly1305_aead_final would encode it as a length.
    if (st->message_length == AEAD_STREAM_REFUSED) {
        memset(tag, 0, 16);
        // poly1305_aead_final does not run on this path, so its state is cleared here.
        mem_wipe(&st->poly, sizeof st->poly);
        chacha20_wipe(&st->chacha);
        errno = EMSGSIZE;
        return;
    }
    poly1305_aead_final(&st->poly, st->aad_length, st->message_length, tag);
    chacha20_wipe(&st->chacha);
}

// Writes len + 16 bytes to out. A 32-bit len stays far below message_limit, so there is no length
// to refuse and the result is always true.
bool seal_core(const uint8_t key[32], const uint8_t nonce[12], const uint8_t* aad,
               uint32_t aad_len, const uint8_t* in, uint32_t len, uint8_t* out, variant v)
{
    chacha20_poly1305_stream st;
    start_core(&st, key, nonce, aad, aad_len);
    if (v == ETM)
        xor_then_mac(&st, in, out, len);
    else
        mac_then_xor(&st, in, out, len);
    // The tag follows the ciphertext directly: with len 100 it fills bytes 100 to 115.
    finish_core(&st, out + len);
    return true;
}

// in_len counts the tag as well, so exactly 16 means an empty message, whose tag is still checked
// against the AAD.
bool open_checked(const uint8_t* key, const uint8_t* nonce, const uint8_t* aad, uint32_t aad_len,
                  const uint8_t* in, uint32_t in_len, uint8_t* out, variant v)
{
    // Without this test the subtraction below would wrap: 10 - 16 gives 4294967290 as the
    // ciphertext length.
    if (in_len < 16) {
        errno = EINVAL;
        return false;
    }
    return chacha20_poly1305_open_core(key, nonce, aad, aad_len, in, in_len - 16, out, v);
}

}  // namespace

void chacha20_poly1305_set_key(chacha20_poly1305_context* ctx, const uint8_t key[32]) noexcept
{
    memcpy(ctx->key, key, 32);
    TARN_WIPE_XMM();  // the fixed-size copy is two xmm moves, no C library call
}

void chacha20_poly1305_wipe(chacha20_poly1305_context* ctx) noexcept
{
    mem_wipe(ctx->key, sizeof ctx->key);
}

// A nonce must not serve two messages under one key: both would get the same keystream and the
// same Poly1305 key.
bool chacha20_poly1305_etm_seal(const uint8_t key[32], const uint8_t nonce[12],
                                const uint8_t* aad, uint32_t aad_len, const uint8_t* in,
                                uint32_t len, uint8_t* out) noexcept
{
    return seal_core(key, nonce, aad, aad_len, in, len, out, ETM);
}

bool chacha20_poly1305_eam_seal(const uint8_t key[32], const uint8_t nonce[12],
                                const uint8_t* aad, uint32_t aad_len, const uint8_t* in,
                                uint32_t len, uint8_t* out) noexcept
{
    return seal_core(key, nonce, aad, aad_len, in, len, out, EAM);
}

// The context holds just the key and is not changed, so one context can seal many messages, each
// with its own nonce.
bool chacha20_poly1305_etm_seal_ctx(const chacha20_poly1305_context* ctx, const uint8_t nonce[12],
                                    const uint8_t* aad, uint32_t aad_len, const uint8_t* in,
                                    uint32_t len, uint8_t* out) noexcept
{
    return seal_core(ctx->key, nonce, aad, aad_len, in, len, out, ETM);
}

bool chacha20_poly1305_eam_seal_ctx(const chacha20_poly1305_context* ctx, const uint8_t nonce[12],
                                    const uint8_t* aad, uint32_t aad_len, const uint8_t* in,
                                    uint32_t len, uint8_t* out) noexcept
{
    return seal_core(ctx->key, nonce, aad, aad_len, in, len, out, EAM);
}

// Expects ct_len bytes of ciphertext with the 16-byte tag right behind them; ct_len excludes the
// tag, and the caller must have checked that the input is long enough.
bool chacha20_poly1305_open_core(const uint8_t key[32], const uint8_t nonce[12],
                                 const uint8_t* aad, uint32_t aad_len, const uint8_t* in,
                                 uint32_t ct_len, uint8_t* out, int variant) noexcept
{
    registers_wiped_on_return wiped;
    uint8_t given[16], computed[16];
    memcpy(given, in + ct_len, 16);
    chacha20_poly1305_stream st;
    start_core(&st, key, nonce, aad, aad_len);
    if (variant == ETM) {
        // Authenticate the whole ciphertext before any plaintext is written.
        poly1305_update(&st.poly, in, ct_len);
        // The ciphertext went to Poly1305 without crypt_and_mac, so the length for the final block
        // is set by hand.
        st.message_length = ct_len;
        // finish_core wipes the stream's cipher state, so decryption needs this copy, which still
        // stands at the first message block. It is wiped below whether or not the tag matched.
        chacha20_context chacha = st.chacha;
        finish_core(&st, computed);
        bool ok = aead_verify(computed, given, 16) != 0;
        // On a mismatch out is left unwritten.
        if (ok)
            chacha20_xor(&chacha, in, out, ct_len);
        chacha20_wipe(&chacha);
        return ok;
    }
    // The EAM tag covers the plaintext, so decryption has to come first, and out holds unverified
    // data until the comparison below.
    xor_then_mac(&st, in, out, ct_len);
    finish_core(&st, computed);
    bool ok = aead_verify(computed, given, 16) != 0;
    // Takes back the unverified plaintext. When in equals out, the ciphertext is lost with it.
    if (!ok)
        mem_wipe(out, ct_len);
    return ok;
}

bool chacha20_poly1305_etm_open(const uint8_t key[32], const uint8_t nonce[12],
                                const uint8_t* aad, uint32_t aad_len, const uint8_t* in,
                                uint32_t in_len, uint8_t* out) noexcept
{
    return open_checked(key, nonce, aad, aad_len, in, in_len, out, ETM);
}

bool chacha20_poly1305_eam_open(const uint8_t key[32], const uint8_t nonce[12],
                                const uint8_t* aad, uint32_t aad_len, const uint8_t* in,
                                uint32_t in_len, uint8_t* out) noexcept
{
    return open_checked(key, nonce, aad, aad_len, in, in_len, out, EAM);
}

bool chacha20_poly1305_etm_open_ctx(const chacha20_poly1305_context* ctx, const uint8_t nonce[12],
                                    const uint8_t* aad, uint32_t aad_len, const uint8_t* in,
                                    uint32_t in_len, uint8_t* out) noexcept
{
    return open_checked(ctx->key, nonce, aad, aad_len, in, in_len, out, ETM);
}

bool chacha20_poly1305_eam_open_ctx(const chacha20_poly1305_context* ctx, const uint8_t nonce[12],
                                    const uint8_t* aad, uint32_t aad_len, const uint8_t* in,
                                    uint32_t in_len, uint8_t* out) noexcept
{
    return open_checked(ctx->key, nonce, aad, aad_len, in, in_len, out, EAM);
}

void chacha20_poly1305_etm_start(chacha20_poly1305_stream* st, const uint8_t key[32],
                                 const uint8_t nonce[12], const uint8_t* aad,
                                 uint32_t aad_len) noexcept
{
    start_core(st, key, nonce, aad, aad_len);
}

// Same start as ETM: the stream does not record its variant. The update function called afterwards
// decides it, so the two families must not be mixed within one stream.
void chacha20_poly1305_eam_start(chacha20_poly1305_stream* st, const uint8_t key[32],
                                 const uint8_t nonce[12], const uint8_t* aad,
                                 uint32_t aad_len) noexcept
{
    start_core(st, key, nonce, aad, aad_len);
}

// How the message is split among calls does not matter: 10 and then 90 bytes give the same
// ciphertext and tag as 100 at once.
void chacha20_poly1305_etm_encrypt_update(chacha20_poly1305_stream* st, const uint8_t* in,
                                          uint8_t* out, uint32_t len) noexcept
{
    xor_then_mac(st, in, out, len);
}

void chacha20_poly1305_eam_decrypt_update(chacha20_poly1305_stream* st, const uint8_t* in,
                                          uint8_t* out, uint32_t len) noexcept
{
    xor_then_mac(st, in, out, len);
}

void chacha20_poly1305_eam_encrypt_update(chacha20_poly1305_stream* st, const uint8_t* in,
                                          uint8_t* out, uint32_t len) noexcept
{
    mac_then_xor(st, in, out, len);
}

// Plaintext comes out before the tag has been compared, unlike in the one-shot ETM open. The
// caller must not act on it until the finish call returns true.
void chacha20_poly1305_etm_decrypt_update(chacha20_poly1305_stream* st, const uint8_t* in,
                                          uint8_t* out, uint32_t len) noexcept
{
    mac_then_xor(st, in, out, len);
}

// With no return value, a refused stream shows only in the zero tag and errno.
void chacha20_poly1305_etm_encrypt_finish(chacha20_poly1305_stream* st, uint8_t tag[16]) noexcept
{
    finish_core(st, tag);
}

void chacha20_poly1305_eam_encrypt_finish(chacha20_poly1305_stream* st, uint8_t tag[16]) noexcept
{
    finish_core(st, tag);
}

bool chacha20_poly1305_etm_decrypt_finish(chacha20_poly1305_stream* st,
                                          const uint8_t tag[16]) noexcept
{
    const bool refused = st->message_length == AEAD_STREAM_REFUSED;
    uint8_t computed[16];
    finish_core(st, computed);
    // finish_core gives a refused stream sixteen zero bytes, which would match an all-zero tag
    // from the caller, so the comparison must not be reached.
    if (refused)
        return false;  // errno EMSGSIZE
    return aead_verify(computed, tag, 16) != 0;
}

bool chacha20_poly1305_eam_decrypt_finish(chacha20_poly1305_stream* st,
                                          const uint8_t tag[16]) noexcept
{
    // The choice of authenticated text was made during the updates; finishing and comparing are
    // the same for both variants.
    return chacha20_poly1305_etm_decrypt_finish(st, tag);
}

// Descriptors. The descriptor operations take untyped contexts; these
// forward to the typed functions.
namespace {

const char* const no_aliases[] = {nullptr};
// The plain name selects ETM, the RFC 8439 construction. The lists end at nullptr.
const char* const etm_aliases[] = {"ChaCha20-Poly1305", nullptr};

void aead_set_key(void* ctx, const uint8_t* key) noexcept
{
    chacha20_poly1305_set_key(static_cast<chacha20_poly1305_context*>(ctx), key);
}
void aead_wipe(void* ctx) noexcept
{
    chacha20_poly1305_wipe(static_cast<chacha20_poly1305_context*>(ctx));
}
// st must point to storage of the stream size and 32-byte alignment given in the tables below; the
// cast checks neither.
void aead_start(void* st, const void* ctx, const uint8_t* nonce, const uint8_t* aad,
                uint32_t aad_len) noexcept
{
    start_core(static_cast<chacha20_poly1305_stream*>(st),
               static_cast<const chacha20_poly1305_context*>(ctx)->key, nonce, aad, aad_len);
}
void aead_xor_then_mac(void* st, const uint8_t* in, uint8_t* out, uint32_t len) noexcept
{
    xor_then_mac(static_cast<chacha20_poly1305_stream*>(st), in, out, len);
}
void aead_mac_then_xor(void* st, const uint8_t* in, uint8_t* out, uint32_t len) noexcept
{
    mac_then_xor(static_cast<chacha20_poly1305_stream*>(st), in, out, len);
}
void aead_encrypt_finish(void* st, uint8_t* tag) noexcept
{
    finish_core(static_cast<chacha20_poly1305_stream*>(st), tag);
}
bool aead_decrypt_finish(void* st, const uint8_t* tag) noexcept
{
    return chacha20_poly1305_etm_decrypt_finish(static_cast<chacha20_poly1305_stream*>(st), tag);
}

// The variant is a template argument so that each instance has the plain signature the tables
// store.
template <variant v>
bool aead_seal_ctx(const void* ctx, const uint8_t* nonce, const uint8_t* aad, uint32_t aad_len,
                   const uint8_t* in, uint32_t len, uint8_t* out) noexcept
{
    const auto* c = static_cast<const chacha20_poly1305_context*>(ctx);
    return seal_core(c->key, nonce, aad, aad_len, in, len, out, v);
}

template <variant v>
bool aead_open_ctx(const void* ctx, const uint8_t* nonce, const uint8_t* aad, uint32_t aad_len,
                   const uint8_t* in, uint32_t in_len, uint8_t* out) noexcept
{
    const auto* c = static_cast<const chacha20_poly1305_context*>(ctx);
    return open_checked(c->key, nonce, aad, aad_len, in, in_len, out, v);
}

// 2^32 - 1 keystream blocks follow block 0, which keys Poly1305.
constexpr uint64_t max_message = (uint64_t(1) << 38) - 64;

// Entries are matched by position. The encrypt update comes before the decrypt update and both
// have the same type, so the compiler would not notice a swap.
const cipher_aead_ops eam_ops = {
    16, 32, 1, 256, 32, max_message, ~uint64_t(0),
    aead_set_key, aead_wipe,
    chacha20_poly1305_eam_seal, chacha20_poly1305_eam_open,
    aead_seal_ctx<EAM>, aead_open_ctx<EAM>,
    aead_start, aead_mac_then_xor, aead_xor_then_mac,
    aead_encrypt_finish, aead_decrypt_finish,
};

// The two updates stand in the opposite order to eam_ops, since ETM encryption XORs first and
// authenticates the result.
const cipher_aead_ops etm_ops = {
    16, 32, 1, 256, 32, max_message, ~uint64_t(0),
    aead_set_key, aead_wipe,
    chacha20_poly1305_etm_seal, chacha20_poly1305_etm_open,
    aead_seal_ctx<ETM>, aead_open_ctx<ETM>,
    aead_start, aead_xor_then_mac, aead_mac_then_xor,
    aead_encrypt_finish, aead_decrypt_finish,
};

// Reads 12 nonce bytes, while the two set-ups below read 8; no length is passed, so the
// descriptor's nonce size must agree.
void stream_setup_256_96(void* ctx, const uint8_t* key, const uint8_t* nonce) noexcept
{
    chacha20_256_96_set_key(static_cast<chacha20_context*>(ctx), key, nonce);
}
void stream_setup_256_64(void* ctx, const uint8_t* key, const uint8_t* nonce) noexcept
{
    chacha20_256_64_set_key(static_cast<chacha20_context*>(ctx), key, nonce);
}
void stream_setup_128_64(void* ctx, const uint8_t* key, const uint8_t* nonce) noexcept
{
    chacha20_128_64_set_key(static_cast<chacha20_context*>(ctx), key, nonce);
}
void stream_xor(void* ctx, const uint8_t* in, uint8_t* out, uint32_t len) noexcept
{
    chacha20_xor(static_cast<chacha20_context*>(ctx), in, out, len);
}
void stream_wipe(void* ctx) noexcept
{
    chacha20_wipe(static_cast<chacha20_context*>(ctx));
}

// stream_xor fills both direction slots because XOR with the same keystream undoes itself.
const cipher_stream_ops stream_256_96 = {160, 32, stream_setup_256_96, stream_xor, stream_xor, stream_wipe};
const cipher_stream_ops stream_256_64 = {160, 32, stream_setup_256_64, stream_xor, stream_xor, stream_wipe};
const cipher_stream_ops stream_128_64 = {160, 32, stream_setup_128_64, stream_xor, stream_xor, stream_wipe};

}  // namespace

// Key and nonce sizes in bytes come before the kind; of the last two pointers, only the one
// matching the kind is set.
const cipher_descriptor chacha20_poly1305_eam_descriptor = {
    "ChaCha20-Poly1305-EAM", no_aliases, 32, 12, CIPHER_AEAD, nullptr, &eam_ops};
const cipher_descriptor chacha20_poly1305_etm_descriptor = {
    "ChaCha20-Poly1305-ETM", etm_aliases, 32, 12, CIPHER_AEAD, nullptr, &etm_ops};
const cipher_descriptor chacha20_256_96_descriptor = {
    "ChaCha20-256-96", no_aliases, 32, 12, CIPHER_STREAM, &stream_256_96, nullptr};
const cipher_descriptor chacha20_256_64_descriptor = {
    "ChaCha20-256-64", no_aliases, 32, 8, CIPHER_STREAM, &stream_256_64, nullptr};
const cipher_descriptor chacha20_128_64_descriptor = {
    "ChaCha20-128-64", no_aliases, 16, 8, CIPHER_STREAM, &stream_128_64, nullptr};
