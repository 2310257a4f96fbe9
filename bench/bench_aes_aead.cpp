// AES AEAD modes against OpenSSL's EVP (fetched once, contexts reused, only
// the nonce set per message) at 64 B, 1 KiB and 16 KiB: AES-128-GCM seal
// and open, AES-256-GCM seal, AES-128-CCM (12-byte nonce, 16-byte tag) seal
// and open,
// and GHASH alone (OpenSSL's nearest: AES-128-GCM over AAD only, i.e.
// GMAC), on the AES and GHASH tiers this processor selects and again on the
// AES-NI tier with the PCLMULQDQ GHASH (rows "aesni_"); then every AES
// tier's cycles per byte, and the two GCM forms of the AVX-512 tier side by
// side. Prints our time over OpenSSL's and the GCM form chosen.
#include "crypto/cipher/aes/aes_aead.h"
#include "crypto/cipher/aes/internal.h"

#include "tests/support/aes_tiers.h"
#include "bench/bench_support.h"
#include <openssl/evp.h>
#include <x86intrin.h>

#include <optional>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

using tarn_bench::peer_ok;

// AES-128 uses the first 16 bytes.
const uint8_t key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                         17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const uint8_t nonce[12] = {0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa, 0xfb};
const uint8_t aad[13] = {0xAA, 1, 2, 3};

enum op { GCM_SEAL, GCM_OPEN, CCM_SEAL, GHASH, GCM256_SEAL, CCM_OPEN };
const char* const names[] = {"gcm128_seal", "gcm128_open", "ccm128_seal", "ghash", "gcm256_seal", "ccm128_open"};

void record(benchmark::State& st)
{
    st.SetBytesProcessed(int64_t(st.iterations()) * st.range(0));
}

// The sealed message of size bytes (for the opens).
std::vector<uint8_t> sealed_gcm(size_t size)
{
    std::vector<uint8_t> out(size + 16);
    aes128_gcm_96_128_seal(key, nonce, aad, sizeof aad, tarn_bench::pattern(size), uint32_t(size),
                           out.data());
    return out;
}

std::vector<uint8_t> sealed_ccm(size_t size)
{
    std::vector<uint8_t> out(size + 16);
    aes128_ccm_96_128_seal(key, nonce, aad, sizeof aad, tarn_bench::pattern(size), uint32_t(size),
                           out.data());
    return out;
}

// On the tiers this processor selects, or with `forced` set on the AES-NI
// tier and the PCLMULQDQ GHASH: what a processor without VAES and
// VPCLMULQDQ runs (compare with OpenSSL under an OPENSSL_ia32cap mask that
// hides the same from it).
template <op O>
void bm_tarn_on(benchmark::State& st, bool forced)
{
    std::optional<tarn_test::force_aes> aes;
    std::optional<tarn_test::force_ghash> ghash;
    if (forced) {
        aes.emplace(&aes_tier_aesni);
        ghash.emplace(&ghash_tier_pclmul);
    }
    const size_t size = size_t(st.range(0));
    std::vector<uint8_t> out(size + 16);
    const std::vector<uint8_t> sealed = O == CCM_OPEN ? sealed_ccm(size) : sealed_gcm(size);
    aes_gcm_key gcm;
    if (O == GCM256_SEAL)
        aes256_gcm_set_key(&gcm, key);
    else
        aes128_gcm_set_key(&gcm, key);
    aes_key_schedule ccm;
    aes128_ccm_set_key(&ccm, key);
    for (auto _ : st) {
        bool ok;
        if constexpr (O == GCM_SEAL || O == GCM256_SEAL)
            ok = aes_gcm_96_128_seal_ctx(&gcm, nonce, aad, sizeof aad, tarn_bench::pattern(size),
                                         uint32_t(size), out.data());
        else if constexpr (O == GCM_OPEN)
            ok = aes_gcm_96_128_open_ctx(&gcm, nonce, aad, sizeof aad, sealed.data(),
                                         uint32_t(sealed.size()), out.data());
        else if constexpr (O == CCM_SEAL)
            ok = aes_ccm_96_128_seal_ctx(&ccm, nonce, aad, sizeof aad, tarn_bench::pattern(size),
                                         uint32_t(size), out.data());
        else if constexpr (O == CCM_OPEN)
            ok = aes_ccm_96_128_open_ctx(&ccm, nonce, aad, sizeof aad, sealed.data(), uint32_t(sealed.size()),
                                         out.data());
        else {
            ghash_state gh;
            ghash_start(&gh, &gcm.ghash);
            ghash_update_blocks(&gh, tarn_bench::pattern(size), uint32_t(size / 16));
            ghash_finish(&gh, out.data());
            ok = true;
        }
        if (!ok)
            st.SkipWithError("failed");
        benchmark::DoNotOptimize(out.data());
    }
    aes_gcm_wipe(&gcm);
    aes_ccm_wipe(&ccm);
    record(st);
}

template <op O>
void bm_tarn(benchmark::State& st)
{
    bm_tarn_on<O>(st, false);
}

template <op O>
void bm_tarn_aesni(benchmark::State& st)
{
    bm_tarn_on<O>(st, true);
}

template <op O>
void bm_openssl(benchmark::State& st)
{
    const size_t size = size_t(st.range(0));
    std::vector<uint8_t> out(size + 16);
    const std::vector<uint8_t> sealed = O == CCM_OPEN ? sealed_ccm(size) : sealed_gcm(size);
    const uint8_t* msg = tarn_bench::pattern(size);
    const bool ccm = O == CCM_SEAL || O == CCM_OPEN;
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(
        nullptr, ccm ? "AES-128-CCM" : O == GCM256_SEAL ? "AES-256-GCM" : "AES-128-GCM", nullptr);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    // Every peer call is checked: a failed one must not pass as a timing.
    const auto ok = [&st](int status, const char* call) { return peer_ok(st, status == 1, call); };
    bool set_up = peer_ok(st, cipher != nullptr, "EVP_CIPHER_fetch") &&
                  peer_ok(st, c != nullptr, "EVP_CIPHER_CTX_new") &&
                  ok(EVP_CipherInit_ex2(c, cipher, nullptr, nullptr, O == GCM_OPEN || O == CCM_OPEN ? 0 : 1, nullptr),
                     "EVP_CipherInit_ex2");
    std::vector<uint8_t> gmac(16);
    if (ccm)
        set_up = set_up &&
                 ok(EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_SET_IVLEN, 12, nullptr), "EVP_CTRL_AEAD_SET_IVLEN") &&
                 ok(EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_SET_TAG, 16, nullptr), "EVP_CTRL_AEAD_SET_TAG");
    set_up = set_up && ok(EVP_CipherInit_ex2(c, nullptr, key, nullptr, -1, nullptr), "EVP_CipherInit_ex2 (key)");
    int n;
    uint8_t* tag = out.data() + size;
    uint8_t* expected_tag = const_cast<uint8_t*>(sealed.data() + size);
    for (auto _ : st) {
        if (!set_up)
            break;
        bool done = ok(EVP_CipherInit_ex2(c, nullptr, nullptr, nonce, -1, nullptr), "EVP_CipherInit_ex2 (nonce)");
        if constexpr (O == GCM_SEAL || O == GCM256_SEAL) {
            done = done && ok(EVP_EncryptUpdate(c, nullptr, &n, aad, sizeof aad), "EVP_EncryptUpdate (AAD)") &&
                   ok(EVP_EncryptUpdate(c, out.data(), &n, msg, int(size)), "EVP_EncryptUpdate") &&
                   ok(EVP_EncryptFinal_ex(c, tag, &n), "EVP_EncryptFinal_ex") &&
                   ok(EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_GET_TAG, 16, tag), "EVP_CTRL_AEAD_GET_TAG");
        } else if constexpr (O == GCM_OPEN) {
            done = done && ok(EVP_DecryptUpdate(c, nullptr, &n, aad, sizeof aad), "EVP_DecryptUpdate (AAD)") &&
                   ok(EVP_DecryptUpdate(c, out.data(), &n, sealed.data(), int(size)), "EVP_DecryptUpdate") &&
                   ok(EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_SET_TAG, 16, expected_tag), "EVP_CTRL_AEAD_SET_TAG") &&
                   ok(EVP_DecryptFinal_ex(c, tag, &n), "EVP_DecryptFinal_ex (tag check)");
        } else if constexpr (O == CCM_OPEN) {
            // The expected tag goes in with each message; the last update checks it.
            done = done &&
                   ok(EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_SET_TAG, 16, expected_tag), "EVP_CTRL_AEAD_SET_TAG") &&
                   ok(EVP_DecryptUpdate(c, nullptr, &n, nullptr, int(size)), "EVP_DecryptUpdate (length)") &&
                   ok(EVP_DecryptUpdate(c, nullptr, &n, aad, sizeof aad), "EVP_DecryptUpdate (AAD)") &&
                   ok(EVP_DecryptUpdate(c, out.data(), &n, sealed.data(), int(size)), "EVP_DecryptUpdate (tag check)");
        } else if constexpr (O == GHASH) {
            done = done && ok(EVP_EncryptUpdate(c, nullptr, &n, msg, int(size)), "EVP_EncryptUpdate (AAD)") &&
                   ok(EVP_EncryptFinal_ex(c, gmac.data(), &n), "EVP_EncryptFinal_ex") &&
                   ok(EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_GET_TAG, 16, gmac.data()), "EVP_CTRL_AEAD_GET_TAG");
        } else {
            done = done && ok(EVP_EncryptUpdate(c, nullptr, &n, nullptr, int(size)), "EVP_EncryptUpdate (length)") &&
                   ok(EVP_EncryptUpdate(c, nullptr, &n, aad, sizeof aad), "EVP_EncryptUpdate (AAD)") &&
                   ok(EVP_EncryptUpdate(c, out.data(), &n, msg, int(size)), "EVP_EncryptUpdate") &&
                   ok(EVP_EncryptFinal_ex(c, tag, &n), "EVP_EncryptFinal_ex") &&
                   ok(EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_GET_TAG, 16, tag), "EVP_CTRL_AEAD_GET_TAG");
        }
        if (!done)
            break;
        benchmark::DoNotOptimize(out.data());
    }
    // The peer computes the same bytes as we do.
    std::vector<uint8_t> ours(size + 16);
    const char* differs = nullptr;
    if (O == CCM_SEAL) {
        aes128_ccm_96_128_seal(key, nonce, aad, sizeof aad, msg, uint32_t(size), ours.data());
        if (ours != out)
            differs = "OpenSSL's CCM output differs";
    } else if (O == CCM_OPEN && memcmp(out.data(), msg, size) != 0) {
        differs = "OpenSSL's CCM plaintext differs";
    } else if (O == GCM_SEAL && out != sealed) {
        differs = "OpenSSL's GCM output differs";
    } else if (O == GCM256_SEAL) {
        aes256_gcm_96_128_seal(key, nonce, aad, sizeof aad, msg, uint32_t(size), ours.data());
        if (ours != out)
            differs = "OpenSSL's AES-256-GCM output differs";
    }
    if (differs && !st.error_occurred())
        st.SkipWithError(differs);
    EVP_CIPHER_CTX_free(c);
    EVP_CIPHER_free(cipher);
    record(st);
}

#define AEAD_BENCH(o)                                                                              \
    BENCHMARK(bm_tarn<o>)->Name(std::string("tarn_") + names[o])->Arg(64)->Arg(1024)->Arg(16384);  \
    BENCHMARK(bm_openssl<o>)->Name(std::string("openssl_") + names[o])->Arg(64)->Arg(1024)->Arg(16384); \
    BENCHMARK(bm_tarn_aesni<o>)->Name(std::string("aesni_") + names[o])->Arg(64)->Arg(1024)->Arg(16384);
AEAD_BENCH(GCM_SEAL)
AEAD_BENCH(GCM_OPEN)
AEAD_BENCH(CCM_SEAL)
AEAD_BENCH(GHASH)
AEAD_BENCH(GCM256_SEAL)
AEAD_BENCH(CCM_OPEN)

// Each AES tier this processor runs, forced in turn (GHASH on the tier the
// processor selects): cycles per byte (TSC reference cycles) of AES-128-GCM
// sealing at 16 KiB and 64 B.
void bm_tier_cycles(benchmark::State& st, const aes_tier* t)
{
    const size_t size = size_t(st.range(0));
    std::vector<uint8_t> out(size + 16);
    tarn_test::force_aes force(t);
    aes_gcm_key gcm;
    aes128_gcm_set_key(&gcm, key);
    uint64_t cycles = 0;
    for (auto _ : st) {
        const uint64_t t0 = __rdtsc();
        aes_gcm_96_128_seal_ctx(&gcm, nonce, aad, sizeof aad, tarn_bench::pattern(size), uint32_t(size),
                                out.data());
        cycles += __rdtsc() - t0;
        benchmark::DoNotOptimize(out.data());
    }
    st.counters["cycles_per_byte"] = double(cycles) / double(st.iterations() * size);
    aes_gcm_wipe(&gcm);
    record(st);
}

void register_tier_cycles()
{
    for (const auto& e : tarn_test::aes_tiers()) {
        if (!e.runnable()) {
            std::printf("tier %s not measured: not supported by this processor\n", e.tier->name);
            continue;
        }
        benchmark::RegisterBenchmark((std::string("cycles_") + e.tier->name + "_gcm128_seal").c_str(),
                                     bm_tier_cycles, e.tier)
            ->Arg(64)
            ->Arg(16384);
    }
}

// The two GCM forms of the AVX-512 tier side by side, AES-128-GCM sealing
// on the tier this processor selects with only the GCM functions swapped:
// the stitched 512-bit kernels and the composed ones (the wide counter and
// GHASH kernels one after the other). They differ from 16 blocks (256 B) on.
constexpr int64_t gcm_form_sizes[] = {256, 512, 1024, 16384};

bool runs_gcm_forms()
{
    for (const auto& e : tarn_test::aes_tiers())
        if (e.tier == &aes_tier_avx512)
            return e.runnable();
    return false;
}

void bm_gcm_form(benchmark::State& st, bool stitched)
{
    if (!runs_gcm_forms()) {
        st.SkipWithError("the processor lacks the 512-bit GCM kernels' instructions");
        return;
    }
    const size_t size = size_t(st.range(0));
    aes_tier t = aes_choose(tarn_bench::bench_cpu());
    const aes_tier& form = stitched ? aes_tier_avx512 : *tarn_test::aes_tier_avx512_composed();
    t.aes_gcm_encrypt_blocks = form.aes_gcm_encrypt_blocks;
    t.aes_gcm_decrypt_blocks = form.aes_gcm_decrypt_blocks;
    tarn_test::force_aes force(&t);
    std::vector<uint8_t> out(size + 16);
    aes_gcm_key gcm;
    aes128_gcm_set_key(&gcm, key);
    for (auto _ : st) {
        if (!aes_gcm_96_128_seal_ctx(&gcm, nonce, aad, sizeof aad, tarn_bench::pattern(size), uint32_t(size),
                                     out.data()))
            st.SkipWithError("failed");
        benchmark::DoNotOptimize(out.data());
    }
    aes_gcm_wipe(&gcm);
    record(st);
}

void register_gcm_forms()
{
    for (bool stitched : {true, false}) {
        auto* b = benchmark::RegisterBenchmark(stitched ? "gcm_form/stitched" : "gcm_form/composed", bm_gcm_form,
                                               stitched);
        for (int64_t n : gcm_form_sizes)
            b->Arg(n);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::printf("AES tier: %s, GHASH tier: %s\n", aes_choose(tarn_bench::bench_cpu()).name,
                ghash_choose(tarn_bench::bench_cpu())->name);
    register_tier_cycles();
    register_gcm_forms();
    return tarn_bench::run_benchmarks(argc, argv, [](const tarn_bench::ratio_reporter& r) {
        // Targets: every GCM form at most 1.2 of OpenSSL's time at 64 B;
        // with VAES, AES-128-GCM at most 0.6 at 16 KiB; without it (AES-NI
        // and PCLMULQDQ alone), the GCM forms at most 0.9 at 1 KiB and
        // 16 KiB and CCM at most 1.0 at 16 KiB.
        const bool vaes = cpu_has(tarn_bench::bench_cpu(), CPU_VAES);
        auto target = [vaes](const std::string& name, const std::string& size) {
            const bool gcm = name.rfind("gcm", 0) == 0;
            if (gcm && size == "/64")
                return 1.2;
            if (vaes)
                return gcm && size == "/16384" && name != "gcm256_seal" ? 0.6 : 0.0;
            if (gcm)
                return 0.9;
            return name.rfind("ccm", 0) == 0 && size == "/16384" ? 1.0 : 0.0;
        };
        for (const char* name : names)
            for (const char* size : {"/64", "/1024", "/16384"})
                r.print_ratio(std::string("tarn_") + name + size,
                              std::string("openssl_") + name + size, "(time)", target(name, size));
        for (const char* name : names)
            for (const char* size : {"/64", "/1024", "/16384"})
                r.print_ratio(std::string("aesni_") + name + size, std::string("openssl_") + name + size,
                              "(time, AES-NI and PCLMULQDQ forced)");
        const bool stitched = aes_choose(tarn_bench::bench_cpu()).aes_gcm_encrypt_blocks == aes_gcm_encrypt_blocks_avx512;
        for (int64_t n : gcm_form_sizes) {
            if (!runs_gcm_forms())
                break;
            char what[64], st[64], co[64];
            std::snprintf(what, sizeof what, "AES-128-GCM seal form at %lld B", static_cast<long long>(n));
            std::snprintf(st, sizeof st, "gcm_form/stitched/%lld", static_cast<long long>(n));
            std::snprintf(co, sizeof co, "gcm_form/composed/%lld", static_cast<long long>(n));
            r.print_tier(what, stitched ? st : co, {st, co});
        }
        std::printf("min-over-min ratios:\n");
        for (const char* name : names)
            for (const char* size : {"/64", "/1024", "/16384"}) {
                const auto *a = r.find(std::string("tarn_") + name + size),
                           *b = r.find(std::string("openssl_") + name + size);
                if (a && b)
                    std::printf("ratio %s%s min: %.2f\n", name, size, a->fastest / b->fastest);
            }
    });
}
