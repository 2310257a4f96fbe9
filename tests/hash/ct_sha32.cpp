// HMAC-SHA-256, HMAC-SHA-224 and HMAC-SHA-1 over a secret key and message run
// without secret-dependent branches or indexes on the SHA-256 and SHA-1 tier
// named on the command line (valgrind runs the portable, AVX2 and one-block
// SSSE3 and AVX forms; it hides the SHA extensions and AVX-512, whose forms
// trace_hash.cpp traces). The lengths drive each path of the kernels: lone blocks
// (keys, short messages, the final blocks), runs of two blocks per pass and
// odd runs that end in a lone block. Every output is compared with the
// portable block functions'.
#include "crypto/hash/internal.h"
#include "tests/hash/sha32_tiers.h"
#include "tests/support/ct.h"
#include "tests/support/ct_tier.h"

#include <cstring>

namespace {

uint8_t key[131], msg[300];

// Both slots at the tier of one name.
struct sha32_row {
    const char* name;
    sha256_compress_fn* sha256;
    sha1_compress_fn* sha1;
    std::initializer_list<cpu_feature> needs;
};

const sha32_row rows[] = {
    {"generic", sha256_compress_generic, sha1_compress_generic, {}},
    {"avx2", sha256_compress_avx2, sha1_compress_avx2, {CPU_AVX2, CPU_BMI1, CPU_BMI2}},
    {"ssse3", sha256_compress_ssse3, sha1_compress_ssse3, {CPU_SSSE3}},
    {"avx", sha256_compress_avx, sha1_compress_avx, {CPU_SSSE3, CPU_AVX}},
};

void run_all(tarn_test::ct_outputs& rec)
{
    uint8_t out[32];
    // Keys of one block and less, and keys hashed first (131 bytes: a pair
    // of blocks, then the padded one); messages of 0, 1, 3, 4 blocks and
    // tails after the key block.
    for (uint32_t keylen : {32u, 64u, 131u}) {
        for (uint32_t len : {0u, 40u, 64u, 200u, 300u}) {
            const std::string lens = ", key of " + std::to_string(keylen) + ", message of " +
                                     std::to_string(len);
            sha256_hmac(out, key, keylen, msg, len);
            rec.add("sha256_hmac" + lens, out, 32);
            sha224_hmac(out, key, keylen, msg, len);
            rec.add("sha224_hmac" + lens, out, 28);
            sha1_hmac(out, key, keylen, msg, len);
            rec.add("sha1_hmac" + lens, out, 20);
        }
    }
    // The token signer's path: init, updates, final.
    sha256_hmac_context ctx;
    sha256_hmac_init(&ctx, key, 32);
    sha256_hmac_update(&ctx, msg, 77);
    sha256_hmac_update(&ctx, msg + 77, 223);
    sha256_hmac_final(out, &ctx);
    rec.add("sha256_hmac in pieces", out, 32);
    // Digests of the secret message alone: 1 to 4 blocks in one call.
    uint8_t d[32];
    for (uint32_t len : {64u, 128u, 192u, 256u}) {
        sha256_digest(d, msg, len);
        rec.add("sha256_digest of " + std::to_string(len), d, 32);
        sha1_digest(d, msg, len);
        rec.add("sha1_digest of " + std::to_string(len), d, 20);
    }
    tarn_test::ct_public(d, sizeof d);
    tarn_test::ct_public(out, sizeof out);
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 0; i < int(sizeof key); ++i)
        key[i] = uint8_t(i * 13 + 1);
    for (int i = 0; i < int(sizeof msg); ++i)
        msg[i] = uint8_t(i * 29 + 7);
    tarn_test::ct_secret(key, sizeof key);
    tarn_test::ct_secret(msg, sizeof msg);
    return tarn_test::ct_run_tier(argc, argv, rows, [](const sha32_row& t) {
        tarn_test::ct_outputs portable, got;
        if (&t != &rows[0]) {
            tarn_test::slot_override force256(sha256_compress_slot, rows[0].sha256);
            tarn_test::slot_override force1(sha1_compress_slot, rows[0].sha1);
            run_all(portable);
        }
        tarn_test::slot_override force256(sha256_compress_slot, t.sha256);
        tarn_test::slot_override force1(sha1_compress_slot, t.sha1);
        run_all(got);
        return &t == &rows[0] ? 0 : got.differences(portable, t.name);
    });
}
