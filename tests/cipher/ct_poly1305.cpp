// Poly1305 and the ChaCha20-Poly1305 tag check under valgrind: keys,
// messages and tags are secret; no branch or index may depend on them. The
// kernel tables are forced to AVX2 and below (valgrind has no AVX-512: the
// AVX-512 and IFMA kernels are single-stepped on the processor by
// trace_chacha_poly.cpp). The final reduction and the portable loop run here
// for every table, each giving the portable table's tag; the sealed messages
// and tags are the portable tables' and open to their plaintext.
#include "crypto/cipher/cipher.h"
#include "crypto/cipher/internal.h"
#include "crypto/runtime/ct.h"
#include "tests/support/cpu.h"
#include "tests/support/ct.h"

#include <string.h>

namespace {

void run_poly1305(uint8_t tag[16], const uint8_t key[32], const uint8_t* msg)
{
    poly1305_state st;
    poly1305_init(&st, key);
    // Buffered bytes, whole blocks through the kernels (ten groups of four,
    // then five: an even and an odd count of the pairs kernel), a padded
    // field and a final partial block.
    poly1305_update(&st, msg, 3);
    poly1305_update(&st, msg + 3, 700);
    poly1305_pad16(&st);
    poly1305_update(&st, msg + 703, 333);
    poly1305_final(&st, tag);
}

}  // namespace

int main()
{
    uint8_t key[32], msg[1036], sealed[300 + 16], out[300], tag[16];
    memset(key, 0x5c, sizeof key);
    memset(msg, 0xa3, sizeof msg);
    const uint8_t nonce[12] = {7};
    tarn_test::ct_secret(key, sizeof key);
    tarn_test::ct_secret(msg, sizeof msg);

    const struct {
        const char* name;
        const poly1305_kernel_row* rows;
    } tables[] = {{"portable", poly1305_portable_table},
                  {"sse2", poly1305_sse2_table},
                  {"avx2", poly1305_avx2_table},
                  {"avx2 single", poly1305_avx2_single_table},
                  {"avx2 amd", poly1305_avx2_amd_table}};
    int bad = 0;
    uint8_t portable[16] = {};
    for (const auto& t : tables) {
        tarn_test::slot_override force(poly1305_table_slot, t.rows);
        run_poly1305(tag, key, msg);
        if (t.rows == poly1305_portable_table)
            memcpy(portable, tag, sizeof tag);
        else
            bad += !tarn_test::ct_expect_same(std::string(t.name) + " tag", tag, portable, 16);
        tarn_test::ct_public(tag, sizeof tag);
    }
    // What the portable tables seal: a keystream wrong the same way in seal
    // and open would still open to the plaintext.
    uint8_t portable_sealed[2][300 + 16];
    {
        tarn_test::slot_override chacha(chacha20_table_slot, chacha20_scalar_table);
        tarn_test::slot_override poly(poly1305_table_slot, poly1305_portable_table);
        chacha20_poly1305_etm_seal(key, nonce, nullptr, 0, msg, 300, portable_sealed[0]);
        chacha20_poly1305_eam_seal(key, nonce, nullptr, 0, msg, 300, portable_sealed[1]);
    }
    tarn_test::slot_override chacha(chacha20_table_slot, chacha20_avx2_table);

    // Seal, then the streaming open: its finish compares the tags without a
    // branch on them; the caller's decision on the result is public.
    for (int variant = 0; variant < 2; variant++) {
        if (variant == 0)
            chacha20_poly1305_etm_seal(key, nonce, nullptr, 0, msg, 300, sealed);
        else
            chacha20_poly1305_eam_seal(key, nonce, nullptr, 0, msg, 300, sealed);
        bad += !tarn_test::ct_expect_same(variant == 0 ? "etm sealed" : "eam sealed", sealed,
                                          portable_sealed[variant], sizeof sealed);
        chacha20_poly1305_stream st;
        chacha20_poly1305_etm_start(&st, key, nonce, nullptr, 0);
        if (variant == 0)
            chacha20_poly1305_etm_decrypt_update(&st, sealed, out, 300);
        else
            chacha20_poly1305_eam_decrypt_update(&st, sealed, out, 300);
        bad += !tarn_test::ct_expect_same(variant == 0 ? "etm opened" : "eam opened", out, msg,
                                          300);
        memcpy(tag, sealed + 300, 16);
        tag[variant] ^= 1;
        bool ok = variant == 0 ? chacha20_poly1305_etm_decrypt_finish(&st, tag)
                               : chacha20_poly1305_eam_decrypt_finish(&st, tag);
        tarn_test::ct_public(&ok, sizeof ok);
        if (ok)
            return 1;
    }

    // The comparison alone on secret tags.
    uint8_t a[16], b[16];
    memset(a, 1, sizeof a);
    memset(b, 1, sizeof b);
    tarn_test::ct_secret(a, sizeof a);
    tarn_test::ct_secret(b, sizeof b);
    uint32_t diff = ct_verify_16(a, b);
    tarn_test::ct_public(&diff, sizeof diff);
    return diff == 0 && bad == 0 ? 0 : 1;
}
