// ChaCha20 under valgrind: key and message are secret (nonce and counter are
// public); no branch or index may depend on them. Every kernel table up to
// AVX2 (valgrind has no AVX-512), each giving the portable table's output.
#include "crypto/cipher/cipher.h"
#include "crypto/cipher/internal.h"
#include "tests/cipher/chacha20_tables.h"
#include "tests/support/ct.h"

#include <string.h>
#include <vector>

int main()
{
    uint8_t key[32], nonce[12], msg[1100], out[1100], block[17 * 64];
    memset(key, 0x42, sizeof key);
    memset(nonce, 0x17, sizeof nonce);
    memset(msg, 0x99, sizeof msg);
    memset(out, 0, sizeof out);
    tarn_test::ct_secret(key, sizeof key);
    tarn_test::ct_secret(msg, sizeof msg);

    struct row {
        const char* name;
        const chacha20_kernel_row* rows;
    };
    std::vector<row> rows = {{"scalar", chacha20_scalar_table}};
    for (const auto& t : tarn_test::chacha20_simd_tables)
        // valgrind has no AVX-512
        if (t.runnable() && t.rows != chacha20_avx512_table && t.rows != chacha20_avx512_long_table)
            rows.push_back({t.name, t.rows});
    tarn_test::ct_outputs portable;
    int bad = 0;
    for (const row& r : rows) {
        tarn_test::slot_override force(chacha20_table_slot, r.rows);
        tarn_test::ct_outputs got;
        memset(out, 0, sizeof out);
        chacha20_context ctx;
        chacha20_256_96_set_key(&ctx, key, nonce);
        // Lengths that cross the buffered path, whole groups, the tail path
        // and a partial block.
        chacha20_xor(&ctx, msg, out, 1);
        chacha20_xor(&ctx, msg + 1, out + 1, 200);
        chacha20_xor(&ctx, msg + 201, out + 201, 499);
        got.add("xor of 1, 200 and 499 bytes", out, 700);
        chacha20_256_64_set_key(&ctx, key, nonce);
        chacha20_generate(&ctx, block, 3);
        got.add("3 blocks of keystream", block, 3 * 64);
        // Two groups of the widest rows and more: 17 blocks of keystream,
        // and 1100 bytes (17 blocks and a partial one) in place.
        chacha20_generate(&ctx, block, 17);
        got.add("17 blocks of keystream", block, sizeof block);
        chacha20_128_64_set_key(&ctx, key, nonce);
        chacha20_xor_inplace(&ctx, out, sizeof out);
        got.add("1100 bytes in place", out, sizeof out);
        chacha20_wipe(&ctx);
        if (r.rows == chacha20_scalar_table)
            portable = got;
        else
            bad += got.differences(portable, r.name);
    }
    tarn_test::ct_public(out, sizeof out);
    tarn_test::ct_public(block, sizeof block);
    return bad == 0 ? 0 : 1;
}
