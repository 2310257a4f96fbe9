// ChaCha20, Poly1305 and ChaCha20-Poly1305 seal and open at 64 B, 1 KiB and 16 KiB
// against OpenSSL at its best (cipher and MAC fetched once, contexts reused).
// Each kernel table of ours also runs at 16 KiB, and the two IFMA tables at
// 8 to 16 blocks; the table the dispatcher picked is printed and flagged
// when another ran faster.
#include "crypto/cipher/cipher.h"
#include "crypto/cipher/internal.h"

#include "bench/bench_support.h"
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

using tarn_bench::peer_ok;
using tarn_bench::size_name;

namespace {

// Measures each operation with one function per library, both taking the message size, and
// registers them under names that differ only in the prefix so that the report can pair them. The
// tier benchmarks reuse our ChaCha20 and Poly1305 functions after putting another kernel table
// into the dispatch slot, and restore the slot afterwards. Key, nonce and associated data are the
// same fixed values on both sides. The report then sets the table the chooser picks against the
// others.
const uint8_t key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                         17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const uint8_t nonce[12] = {0, 0, 0, 9, 0, 0, 0, 0x4a, 0, 0, 0, 0};
const uint8_t aad[12] = {0};

void record(benchmark::State& st, size_t n)
{
    // Only the n message bytes are counted. The tag and the associated data add time but no bytes,
    // which weighs most at 64 B.
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(n));
}

void tarn_chacha20(benchmark::State& st, size_t n)
{
    std::vector<uint8_t> buf(n, 0x42);
    chacha20_context ctx;
    // The key is set once before the loop, so its setup is not repeated. Each call then works in
    // place on the output of the one before.
    chacha20_256_96_set_key(&ctx, key, nonce);
    for (auto _ : st) {
        chacha20_xor_inplace(&ctx, buf.data(), uint32_t(n));
        benchmark::DoNotOptimize(buf.data());
    }
    record(st, n);
}

void openssl_chacha20(benchmark::State& st, size_t n)
{
    std::vector<uint8_t> buf(n, 0x42);
    uint8_t iv[16] = {0};  // 32-bit counter then the 96-bit nonce
    // Offset 4 leaves the counter at zero, and the 12 nonce bytes fill the rest of the 16.
    memcpy(iv + 4, nonce, 12);
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "ChaCha20", nullptr);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int outl;
    // The chain stops at the first failed step, so the cipher is never used half set up. The free
    // calls at the end accept null, which lets success and failure share one way out.
    if (peer_ok(st, cipher != nullptr, "EVP_CIPHER_fetch") && peer_ok(st, c != nullptr, "EVP_CIPHER_CTX_new") &&
        peer_ok(st, EVP_EncryptInit_ex2(c, cipher, key, iv, nullptr) == 1, "EVP_EncryptInit_ex2"))
        for (auto _ : st) {
            // A stream cipher holds no bytes back, so one update has to return all n; a shorter
            // output counts as a failure.
            if (!peer_ok(st, EVP_EncryptUpdate(c, buf.data(), &outl, buf.data(), int(n)) == 1 && outl == int(n),
                         "EVP_EncryptUpdate"))
                break;
            benchmark::DoNotOptimize(buf.data());
        }
    EVP_CIPHER_CTX_free(c);
    EVP_CIPHER_free(cipher);
    record(st, n);
}

void tarn_poly1305(benchmark::State& st, size_t n)
{
    std::vector<uint8_t> buf(n, 0x42);
    uint8_t tag[16];
    for (auto _ : st) {
        // The state is made and keyed anew for each message, because a Poly1305 key serves one
        // message. Keying is therefore part of the time, as it is on the OpenSSL side.
        poly1305_state p;
        poly1305_init(&p, key);
        poly1305_update(&p, buf.data(), uint32_t(n));
        poly1305_final(&p, tag);
        benchmark::DoNotOptimize(tag);
    }
    record(st, n);
}

void openssl_poly1305(benchmark::State& st, size_t n)
{
    std::vector<uint8_t> buf(n, 0x42);
    uint8_t tag[16];
    size_t tlen;
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "POLY1305", nullptr);
    // EVP_MAC_CTX_new reads the MAC it is given, so it is skipped when the fetch failed. The check
    // below then reports the fetch, not the context, as the failed call.
    EVP_MAC_CTX* c = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    if (peer_ok(st, mac != nullptr, "EVP_MAC_fetch") && peer_ok(st, c != nullptr, "EVP_MAC_CTX_new"))
        for (auto _ : st) {
            // A one-time key: keyed per message.
            if (!peer_ok(st, EVP_MAC_init(c, key, 32, nullptr) == 1, "EVP_MAC_init") ||
                !peer_ok(st, EVP_MAC_update(c, buf.data(), n) == 1, "EVP_MAC_update") ||
                !peer_ok(st, EVP_MAC_final(c, tag, &tlen, sizeof tag) == 1 && tlen == sizeof tag, "EVP_MAC_final"))
                break;
            benchmark::DoNotOptimize(tag);
        }
    EVP_MAC_CTX_free(c);
    EVP_MAC_free(mac);
    record(st, n);
}

void tarn_seal(benchmark::State& st, size_t n)
{
    // 16 bytes beyond the message take the tag, so 64 B needs an 80-byte buffer. Sealing is in
    // place: each iteration encrypts the ciphertext left by the previous one.
    std::vector<uint8_t> buf(n + 16, 0x42);
    for (auto _ : st) {
        chacha20_poly1305_etm_seal(key, nonce, aad, sizeof aad, buf.data(), uint32_t(n), buf.data());
        benchmark::DoNotOptimize(buf.data());
    }
    record(st, n);
}

void openssl_seal(benchmark::State& st, size_t n)
{
    std::vector<uint8_t> buf(n + 16, 0x42);
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int outl;
    // The EVP calls used here return 1 on success, so any other status is reported under the name
    // of the call that gave it.
    const auto ok = [&st](int status, const char* call) { return peer_ok(st, status == 1, call); };
    // Cipher and key are set here, outside the loop. The loop's own init passes null for both,
    // which keeps them and starts a new message with the nonce alone.
    if (peer_ok(st, cipher != nullptr, "EVP_CIPHER_fetch") && peer_ok(st, c != nullptr, "EVP_CIPHER_CTX_new") &&
        ok(EVP_EncryptInit_ex2(c, cipher, key, nonce, nullptr), "EVP_EncryptInit_ex2"))
        for (auto _ : st) {
            // The same key, a fresh message.
            if (!ok(EVP_EncryptInit_ex2(c, nullptr, nullptr, nonce, nullptr), "EVP_EncryptInit_ex2 (nonce)") ||
                !ok(EVP_EncryptUpdate(c, nullptr, &outl, aad, sizeof aad), "EVP_EncryptUpdate (AAD)") ||
                !ok(EVP_EncryptUpdate(c, buf.data(), &outl, buf.data(), int(n)), "EVP_EncryptUpdate") ||
                !ok(EVP_EncryptFinal_ex(c, buf.data() + n, &outl), "EVP_EncryptFinal_ex") ||
                !ok(EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_GET_TAG, 16, buf.data() + n), "EVP_CTRL_AEAD_GET_TAG"))
                break;
            benchmark::DoNotOptimize(buf.data());
        }
    EVP_CIPHER_CTX_free(c);
    EVP_CIPHER_free(cipher);
    record(st, n);
}

// Open: the ciphertext and tag of n bytes of 0x42, made once (by the peer
// itself for OpenSSL), decrypted out of place so every call sees the same
// message; a failed open ends the benchmark.
void tarn_open(benchmark::State& st, size_t n)
{
    std::vector<uint8_t> sealed(n + 16, 0x42), plain(n);
    // Seals in place: the first n bytes become ciphertext and the last 16 the tag, replacing the
    // 0x42 filler. A failure here returns before the loop, as there would be nothing valid to
    // open.
    if (!chacha20_poly1305_etm_seal(key, nonce, aad, sizeof aad, sealed.data(), uint32_t(n), sealed.data())) {
        st.SkipWithError("seal failed");
        return;
    }
    for (auto _ : st) {
        // The length passed includes the tag, so a 1 KiB message is opened as 1040 bytes, while
        // plain needs only n. Writing elsewhere keeps sealed intact; opening in place would
        // destroy the ciphertext and make the second iteration fail.
        if (!chacha20_poly1305_etm_open(key, nonce, aad, sizeof aad, sealed.data(), uint32_t(n + 16),
                                        plain.data())) {
            st.SkipWithError("open failed");
            break;
        }
        benchmark::DoNotOptimize(plain.data());
    }
    record(st, n);
}

void openssl_open(benchmark::State& st, size_t n)
{
    std::vector<uint8_t> sealed(n + 16, 0x42), plain(n);
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int outl;
    const auto ok = [&st](int status, const char* call) { return peer_ok(st, status == 1, call); };
    // One context first encrypts the message and hands out its tag, then is set up again for
    // decryption. The order matters: associated data goes in before the message, and the tag can
    // be read only after the final call. In the loop the expected tag is set before
    // EVP_DecryptFinal_ex, because that call compares it and fails on a mismatch.
    if (peer_ok(st, cipher != nullptr, "EVP_CIPHER_fetch") && peer_ok(st, c != nullptr, "EVP_CIPHER_CTX_new") &&
        ok(EVP_EncryptInit_ex2(c, cipher, key, nonce, nullptr), "EVP_EncryptInit_ex2") &&
        ok(EVP_EncryptUpdate(c, nullptr, &outl, aad, sizeof aad), "EVP_EncryptUpdate (AAD)") &&
        ok(EVP_EncryptUpdate(c, sealed.data(), &outl, sealed.data(), int(n)), "EVP_EncryptUpdate") &&
        ok(EVP_EncryptFinal_ex(c, sealed.data() + n, &outl), "EVP_EncryptFinal_ex") &&
        ok(EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_GET_TAG, 16, sealed.data() + n), "EVP_CTRL_AEAD_GET_TAG") &&
        ok(EVP_DecryptInit_ex2(c, cipher, key, nonce, nullptr), "EVP_DecryptInit_ex2"))
        for (auto _ : st) {
            // The same key, a fresh message.
            if (!ok(EVP_DecryptInit_ex2(c, nullptr, nullptr, nonce, nullptr), "EVP_DecryptInit_ex2 (nonce)") ||
                !ok(EVP_DecryptUpdate(c, nullptr, &outl, aad, sizeof aad), "EVP_DecryptUpdate (AAD)") ||
                !ok(EVP_DecryptUpdate(c, plain.data(), &outl, sealed.data(), int(n)), "EVP_DecryptUpdate") ||
                !ok(EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_SET_TAG, 16, sealed.data() + n), "EVP_CTRL_AEAD_SET_TAG") ||
                !ok(EVP_DecryptFinal_ex(c, plain.data() + n, &outl), "EVP_DecryptFinal_ex"))
                break;
            benchmark::DoNotOptimize(plain.data());
        }
    EVP_CIPHER_CTX_free(c);
    EVP_CIPHER_free(cipher);
    record(st, n);
}

// ---- tiers -------------------------------------------------------------------

bool has(cpu_feature f) { return cpu_has(tarn_bench::bench_cpu(), f); }

// One kernel table under test. The name becomes the middle part of the benchmark's name, table
// points to the first row of an array, and runnable tells whether the processor record in use has
// the features the kernels need. It is a plain function pointer, which a lambda without captures
// converts to.
template <class Row>
struct table_tier {
    const char* name;
    const Row* table;
    bool (*runnable)();
};

// The condition in each row has to cover every instruction set its kernels use, or the run would
// stop on an illegal instruction. AVX2 alone is enough for the avx2_avx table, since a processor
// with AVX2 also has AVX. Tables with equal conditions are still measured separately.
const table_tier<chacha20_kernel_row> chacha20_tiers[] = {
    {"chacha20_scalar", chacha20_scalar_table, [] { return true; }},
    {"chacha20_sse2", chacha20_sse2_table, [] { return has(CPU_SSE2); }},
    {"chacha20_ssse3", chacha20_ssse3_table, [] { return has(CPU_SSSE3); }},
    {"chacha20_avx", chacha20_avx_table, [] { return has(CPU_AVX); }},
    {"chacha20_xop", chacha20_xop_table, [] { return has(CPU_XOP); }},
    {"chacha20_avx2", chacha20_avx2_table, [] { return has(CPU_AVX2); }},
    {"chacha20_avx2_avx", chacha20_avx2_avx_table, [] { return has(CPU_AVX2); }},
    {"chacha20_avx512", chacha20_avx512_table, [] { return has(CPU_AVX512F) && has(CPU_AVX512VL); }},
    {"chacha20_avx512_long", chacha20_avx512_long_table, [] { return has(CPU_AVX512F) && has(CPU_AVX512VL); }},
};

// Several AVX-512 and IFMA tables also ask for AVX2, and poly1305_ifma_long asks for all three
// features. A new table needs an entry here to be measured and to be recognised as the chosen one
// in the report.
const table_tier<poly1305_kernel_row> poly1305_tiers[] = {
    {"poly1305_portable", poly1305_portable_table, [] { return true; }},
    {"poly1305_sse2", poly1305_sse2_table, [] { return has(CPU_SSE2); }},
    {"poly1305_avx2", poly1305_avx2_table, [] { return has(CPU_AVX2); }},
    {"poly1305_avx2_single", poly1305_avx2_single_table, [] { return has(CPU_AVX2); }},
    {"poly1305_avx2_amd", poly1305_avx2_amd_table, [] { return has(CPU_AVX2); }},
    {"poly1305_avx512", poly1305_avx512_table, [] { return has(CPU_AVX512F) && has(CPU_AVX2); }},
    {"poly1305_avx512_single", poly1305_avx512_single_table, [] { return has(CPU_AVX512F) && has(CPU_AVX2); }},
    {"poly1305_ifma", poly1305_ifma_table, [] { return has(CPU_AVX512F) && has(CPU_AVX512IFMA); }},
    {"poly1305_ifma_two", poly1305_ifma_two_table, [] { return has(CPU_AVX512F) && has(CPU_AVX512IFMA); }},
    {"poly1305_avx512_long", poly1305_avx512_long_table, [] { return has(CPU_AVX512F) && has(CPU_AVX2); }},
    {"poly1305_ifma_long", poly1305_ifma_long_table,
     [] { return has(CPU_AVX512F) && has(CPU_AVX512IFMA) && has(CPU_AVX2); }},
};

// Runs one of our benchmarks at 16 KiB with the slot held at the given table. Since run goes
// through the public functions, it measures the dispatched path with nothing but the table
// changed.
template <class Row>
void tier_run(benchmark::State& st, dispatch_slot<const Row>* slot, const table_tier<Row>* t,
              void (*run)(benchmark::State&, size_t))
{
    // Checked before the slot is touched, so a skipped tier leaves the dispatcher's choice in
    // place.
    if (!t->runnable()) {
        st.SkipWithError("tier not supported by this processor");
        return;
    }
    const Row* saved = slot->get();
    slot->set(t->table);
    run(st, 16384);
    // Without this, every benchmark that runs afterwards would use this tier's table.
    slot->set(saved);
}

// The two IFMA tables side by side where they differ, 8 to 15 blocks (one
// group through the IFMA kernel or the portable loop), and at 16 blocks.
constexpr size_t poly1305_group_sizes[] = {128, 176, 240, 256};

// Works like tier_run but at a given size. With 16-byte blocks the sizes 128, 176, 240 and 256 are
// 8, 11, 15 and 16 blocks.
void poly1305_groups_run(benchmark::State& st, const table_tier<poly1305_kernel_row>* t, size_t n)
{
    if (!t->runnable()) {
        st.SkipWithError("tier not supported by this processor");
        return;
    }
    // Saved and restored around the run, because the plain Poly1305 benchmarks and the sealing
    // ones share this slot.
    const poly1305_kernel_row* saved = poly1305_table_slot.get();
    poly1305_table_slot.set(t->table);
    tarn_poly1305(st, n);
    poly1305_table_slot.set(saved);
}

// Whether two tables run the same code on a 16 KiB message: their first
// rows name the same kernels (the tables differ only in what shorter
// messages take).
bool same_at_16k(const chacha20_kernel_row& a, const chacha20_kernel_row& b)
{
    // The group width counts as well: tables that name the same functions but take a different
    // number of blocks per group are treated as different code.
    return a.xor_fn == b.xor_fn && a.keystream_fn == b.keystream_fn &&
           a.blocks_per_group == b.blocks_per_group;
}
bool same_at_16k(const poly1305_kernel_row& a, const poly1305_kernel_row& b)
{
    return a.kernel_fn == b.kernel_fn && a.blocks_per_group == b.blocks_per_group;
}

// The chosen table against the others that run other code at 16 KiB.
template <class Row, size_t N>
void print_tiers(const tarn_bench::ratio_reporter& r, const char* what, const Row* chosen,
                 const table_tier<Row> (&tiers)[N])
{
    std::vector<std::string> names;
    std::string pick = "unknown";
    // The chosen table is recognised by its address. Others whose first row equals the chosen
    // one's are left out, because at 16 KiB they would differ from it only by noise and could be
    // flagged as faster for no reason. If no address matches, pick stays "unknown".
    for (const auto& t : tiers) {
        if (t.table == chosen)
            pick = std::string("tier/") + t.name + "/16KiB";
        else if (!same_at_16k(t.table[0], chosen[0]))
            names.push_back(std::string("tier/") + t.name + "/16KiB");
    }
    r.print_tier(what, pick, names);
}

}  // namespace

int main(int argc, char** argv)
{
    // Each row joins the two functions for one operation with the target ratio handed to
    // print_ratio. For example, 1.05 stands for our time being 5 percent above OpenSSL's.
    const struct {
        const char* name;
        void (*ours)(benchmark::State&, size_t);
        void (*theirs)(benchmark::State&, size_t);
        double target;
    } pairs[] = {
        {"ChaCha20", tarn_chacha20, openssl_chacha20, 1.05},
        {"Poly1305", tarn_poly1305, openssl_poly1305, 1.00},
        {"ChaCha20-Poly1305-seal", tarn_seal, openssl_seal, 1.10},
        {"ChaCha20-Poly1305-open", tarn_open, openssl_open, 1.10},
    };
    // The report builds the same suffix from p.name and size_name, so a change to the naming here
    // has to be made there too.
    for (const auto& p : pairs)
        for (size_t n : tarn_bench::sizes) {
            std::string suffix = std::string(p.name) + "/" + size_name(n);
            benchmark::RegisterBenchmark(("tarn/" + suffix).c_str(), p.ours, n);
            benchmark::RegisterBenchmark(("openssl/" + suffix).c_str(), p.theirs, n);
        }
    // The address of t stays valid when the benchmarks run later, because the loop variable refers
    // to an element of a constant array and not to a copy.
    for (const auto& t : chacha20_tiers)
        benchmark::RegisterBenchmark((std::string("tier/") + t.name + "/16KiB").c_str(),
                                     tier_run<chacha20_kernel_row>, &chacha20_table_slot, &t, tarn_chacha20);
    for (const auto& t : poly1305_tiers)
        benchmark::RegisterBenchmark((std::string("tier/") + t.name + "/16KiB").c_str(),
                                     tier_run<poly1305_kernel_row>, &poly1305_table_slot, &t, tarn_poly1305);

    // Index 0 is the poly1305_ifma table and index 1 poly1305_ifma_two, the comparison's false or
    // true serving as the index. Both have to be listed in poly1305_tiers: a missing one would
    // leave a null pointer that group_name reads.
    const table_tier<poly1305_kernel_row>* ifma_tables[2] = {};
    for (const auto& t : poly1305_tiers)
        if (t.table == poly1305_ifma_table || t.table == poly1305_ifma_two_table)
            ifma_tables[t.table == poly1305_ifma_two_table] = &t;
    // The benchmark name of an IFMA table at n bytes.
    const auto group_name = [&](int two, size_t n) {
        char name[64];
        // The longest result, poly1305_groups/poly1305_ifma_two/256, has 37 characters and so fits
        // the 64-byte array.
        std::snprintf(name, sizeof name, "poly1305_groups/%s/%zu", ifma_tables[two]->name, n);
        return std::string(name);
    };
    // Registers both tables at each of the four sizes, eight benchmarks in all. Support is checked
    // only when one runs, so on a processor without IFMA they appear as skipped.
    for (size_t n : poly1305_group_sizes)
        for (int two = 0; two < 2; two++)
            benchmark::RegisterBenchmark(group_name(two, n).c_str(), poly1305_groups_run, ifma_tables[two], n);

    // The lambda refers to main's local variables, which is valid because it is handed to
    // run_benchmarks and main returns only after that call.
    return tarn_bench::run_benchmarks(argc, argv, [&](const tarn_bench::ratio_reporter& r) {
        std::printf("\nratios, tarn time over OpenSSL's (fastest of the runs, and median):\n");
        for (const auto& p : pairs)
            for (size_t n : tarn_bench::sizes) {
                std::string suffix = std::string(p.name) + "/" + size_name(n);
                r.print_ratio("tarn/" + suffix, "openssl/" + suffix, "", p.target);
            }
        // The choosers are asked with the benchmark's processor record, the same one the runnable
        // checks read, so the pick and the tiers that ran belong to the same processor.
        print_tiers(r, "ChaCha20", chacha20_choose(tarn_bench::bench_cpu()), chacha20_tiers);
        print_tiers(r, "Poly1305", poly1305_choose(tarn_bench::bench_cpu()), poly1305_tiers);
        const poly1305_kernel_row* chosen = poly1305_choose(tarn_bench::bench_cpu());
        // The group sizes are reported only when an IFMA table is the chosen one; otherwise
        // neither side of the comparison would be in use.
        if (chosen == poly1305_ifma_table || chosen == poly1305_ifma_two_table)
            for (size_t n : poly1305_group_sizes) {
                char what[64];
                std::snprintf(what, sizeof what, "Poly1305 IFMA groups at %zu B", n);
                // The comparison gives 0 or 1 and so selects the chosen table's name by the same
                // indexing as ifma_tables. Both names go into the list, the chosen one included.
                r.print_tier(what, group_name(chosen == poly1305_ifma_two_table, n),
                             {group_name(0, n), group_name(1, n)});
            }
    });
}
