// Hashes, HMAC-SHA-256 and HMAC-SHA-512 at 64 B, 1 KiB and 16 KiB against OpenSSL 3.0 at
// its best: the low-level one-shot calls where it keeps them, else an
// algorithm fetched once and a context reused; HMAC keyed once and re-run
// through EVP_MAC_init without a key. BLAKE2b also against libsodium. Each
// block-function tier of ours runs at 16 KiB; the tier the dispatcher picked
// is printed and flagged when another ran faster.
#define OPENSSL_SUPPRESS_DEPRECATED  // the low-level digests are the fastest peer
#include "crypto/hash/blake2.h"
#include "crypto/hash/hash.h"
#include "crypto/hash/internal.h"
#include "crypto/hash/blake2_internal.h"
#include "crypto/hash/sha3.h"

#include "bench/bench_support.h"
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/ripemd.h>
#include <openssl/sha.h>
#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using tarn_bench::pattern;
using tarn_bench::peer_ok;
using tarn_bench::size_name;

namespace {

using digest_fn = void(uint8_t* out, const void* data, uint32_t len) noexcept;
using lowlevel_fn = unsigned char*(const unsigned char* d, size_t n, unsigned char* md);

// Call it after the timed loop, when iterations() holds the number of messages processed; the
// library divides the total by the time to give throughput.
void bytes(benchmark::State& state, size_t n)
{
    state.SetBytesProcessed(int64_t(state.iterations() * n));
}

// Times a one-shot digest of ours. The 64-byte buffer fits the longest digest in the table,
// SHA-512's and BLAKE2b-512's. pattern(n) is called inside the loop here and in the peers' loops
// alike, so its cost falls on both sides.
void ours(benchmark::State& state, digest_fn* fn, size_t n)
{
    uint8_t out[64];
    for (auto _ : state) {
        fn(out, pattern(n), uint32_t(n));
        benchmark::DoNotOptimize(out);
    }
    bytes(state, n);
}

void openssl_lowlevel(benchmark::State& state, lowlevel_fn* fn, size_t n)
{
    uint8_t out[64];
    for (auto _ : state) {
        // These calls return the output pointer they were given, so anything but out is a failure,
        // and the break ends the run.
        if (!peer_ok(state, fn(pattern(n), n, out) == out, "the low-level digest"))
            break;
        benchmark::DoNotOptimize(out);
    }
    bytes(state, n);
}

// Fetching the algorithm and allocating the context happen once, outside the loop; each message
// pays only for init, update and final on the reused context.
void openssl_evp(benchmark::State& state, const char* name, size_t n)
{
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    uint8_t out[64];
    unsigned len = 0;
    // If either allocation failed, the loop never starts and control falls through to the cleanup.
    if (peer_ok(state, md != nullptr, "EVP_MD_fetch") && peer_ok(state, ctx != nullptr, "EVP_MD_CTX_new"))
        for (auto _ : state) {
            if (!peer_ok(state, EVP_DigestInit_ex2(ctx, md, nullptr) == 1, "EVP_DigestInit_ex2") ||
                !peer_ok(state, EVP_DigestUpdate(ctx, pattern(n), n) == 1, "EVP_DigestUpdate") ||
                !peer_ok(state, EVP_DigestFinal_ex(ctx, out, &len) == 1, "EVP_DigestFinal_ex"))
                break;
            benchmark::DoNotOptimize(out);
        }
    // Both free functions accept null, so this also serves the path where the fetch or the
    // allocation failed.
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    bytes(state, n);
}

// With no key and a 64-byte output, crypto_generichash computes BLAKE2b-512, the same function as
// our row of that name. main calls sodium_init before any benchmark runs.
void sodium_blake2b(benchmark::State& state, size_t n)
{
    uint8_t out[64];
    for (auto _ : state) {
        if (!peer_ok(state, crypto_generichash(out, 64, pattern(n), n, nullptr, 0) == 0, "crypto_generichash"))
            break;
        benchmark::DoNotOptimize(out);
    }
    bytes(state, n);
}

// Every HMAC here uses this key. At 32 bytes it is shorter than the block of SHA-256 (64) and of
// SHA-512 (128), so HMAC pads it and doesn't hash it first.
const uint8_t hmac_key[32] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f',
                              '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

// Keyed once; each message starts from a copy of the keyed context, the
// counterpart of OpenSSL's key reuse below.
template <class Context, size_t OutLen, auto Init, auto Update, auto Final>
void ours_hmac_keyed(benchmark::State& state, size_t n)
{
    // keyed is set up once and never updated. Final works on ctx, which is why each message needs
    // a new copy rather than the same context again.
    Context keyed, ctx;
    // Outside the loop, so key setup isn't part of the measured time. The functions are template
    // arguments, which lets one body serve both hashes with direct calls.
    Init(&keyed, hmac_key, sizeof hmac_key);
    uint8_t out[OutLen];
    for (auto _ : state) {
        ctx = keyed;
        Update(&ctx, pattern(n), uint32_t(n));
        Final(out, &ctx);
        benchmark::DoNotOptimize(out);
    }
    bytes(state, n);
}

void ours_hmac(benchmark::State& state, size_t n)
{
    ours_hmac_keyed<sha256_hmac_context, 32, sha256_hmac_init, sha256_hmac_update, sha256_hmac_final>(state,
                                                                                                      n);
}

void ours_hmac512(benchmark::State& state, size_t n)
{
    ours_hmac_keyed<sha512_hmac_context, 64, sha512_hmac_init, sha512_hmac_update, sha512_hmac_final>(state,
                                                                                                      n);
}

// Here the key setup is repeated for each message. HMAC hashes one padded key block in its inner
// and one in its outer hash, so the gap to ours_hmac matters most for short messages.
void ours_hmac_oneshot(benchmark::State& state, size_t n)
{
    uint8_t out[32];
    for (auto _ : state) {
        sha256_hmac(out, hmac_key, sizeof hmac_key, pattern(n), uint32_t(n));
        benchmark::DoNotOptimize(out);
    }
    bytes(state, n);
}

// OpenSSL's HMAC over `digest` (out_len bytes).
void openssl_hmac_with(benchmark::State& state, const char* digest_name, size_t out_len, size_t n)
{
    // A failed fetch leaves ctx null as well, and the checks below then report the fetch first.
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    // OSSL_PARAM_construct_utf8_string takes a non-const char pointer, hence the copy. 16 bytes
    // hold "SHA256" or "SHA512" with the terminator; a longer name would be cut. The parameter
    // points into this buffer, so it must live until EVP_MAC_init has read it.
    char digest[16];
    std::snprintf(digest, sizeof digest, "%s", digest_name);
    // The 0 tells OpenSSL to take the length from the string itself, and the end marker closes the
    // list.
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    uint8_t out[64];
    size_t len = 0;
    if (peer_ok(state, mac != nullptr, "EVP_MAC_fetch") && peer_ok(state, ctx != nullptr, "EVP_MAC_CTX_new") &&
        peer_ok(state, EVP_MAC_init(ctx, hmac_key, sizeof hmac_key, params) == 1, "EVP_MAC_init"))
        for (auto _ : state) {
            // A null key restarts the MAC with the key and digest set before the loop, which
            // matches the copied context on our side. The final call must also report exactly
            // out_len bytes, or the run stops.
            if (!peer_ok(state, EVP_MAC_init(ctx, nullptr, 0, nullptr) == 1, "EVP_MAC_init") ||  // the same key
                !peer_ok(state, EVP_MAC_update(ctx, pattern(n), n) == 1, "EVP_MAC_update") ||
                !peer_ok(state, EVP_MAC_final(ctx, out, &len, out_len) == 1 && len == out_len,
                         "EVP_MAC_final"))
                break;
            benchmark::DoNotOptimize(out);
        }
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    bytes(state, n);
}

void openssl_hmac(benchmark::State& state, size_t n) { openssl_hmac_with(state, "SHA256", 32, n); }
void openssl_hmac512(benchmark::State& state, size_t n) { openssl_hmac_with(state, "SHA512", 64, n); }

// One hash with its peers. name goes into the benchmark names that main rebuilds for its report,
// while evp is the name OpenSSL's fetch understands.
struct hash_row {
    const char* name;
    digest_fn* ours;
    const char* evp;
    lowlevel_fn* lowlevel;  // null where OpenSSL has none
    // The ratio aimed at, our time over the peer's: 1.05 allows 105 ns against 100 ns. Rows with 0
    // have no target, as no real time could reach that ratio.
    double target;
};

const hash_row hashes[] = {
    {"SHA-256", sha256_digest, "SHA256", SHA256, 1.05},
    {"SHA-512", sha512_digest, "SHA512", SHA512, 1.10},
    {"SHA-384", sha384_digest, "SHA384", SHA384, 0},
    {"SHA-1", sha1_digest, "SHA1", SHA1, 0},
    {"SHA3-256", sha3_256_digest, "SHA3-256", nullptr, 1.05},
    {"BLAKE2b-512", blake2b512_digest, "BLAKE2B-512", nullptr, 1.00},
    {"BLAKE2s-256", blake2s256_digest, "BLAKE2S-256", nullptr, 1.00},
    {"MD5", md5_digest, "MD5", MD5, 0},
    {"RIPEMD-160", ripemd160_digest, "RIPEMD160", RIPEMD160, 0},
};

// ---- tiers -------------------------------------------------------------------

// One block-function tier: installs itself into the slots, whether this
// processor runs it, and how to tell it is the one a slot holds.
struct tier_row {
    // Compared as text with the literals in main, tier_all_sizes and tier_names, so the spelling
    // must match exactly.
    const char* hash;
    const char* name;
    digest_fn* digest;
    void (*install)();
    // To be asked before a digest runs on an installed tier, since the tier may use instructions
    // this processor lacks.
    bool (*runnable)();
    // Held as an untyped pointer because the block functions of the different hashes have
    // different types; it is only compared with current(), never called.
    const void* id;            // the block function
    const void* (*current)();  // the block function the slot holds now
};

// Saves a slot's function when constructed and puts it back when destroyed, so the slot is
// restored on every way out of the scope.
template <class Fn>
struct slot_keeper {
    dispatch_slot<Fn>& slot;
    Fn* saved;
    explicit slot_keeper(dispatch_slot<Fn>& s) : slot(s), saved(s.get()) {}
    ~slot_keeper() { slot.set(saved); }
};

bool has(cpu_feature f) { return cpu_has(tarn_bench::bench_cpu(), f); }

// Builds a row from a slot and a block function, whose spelling also becomes the tier's name. The
// condition comes last as variadic arguments. The lambdas capture nothing, which is what lets them
// convert to the plain function pointers of tier_row; slot and fn must therefore be globals.
#define SHA_TIER(hash, slot, fn, digest, ...)                                                         \
    tier_row                                                                                        \
    {                                                                                               \
        hash, #fn, digest, [] { slot.set(fn); }, [] { return (__VA_ARGS__); },                      \
            reinterpret_cast<const void*>(fn),                                                      \
            [] { return reinterpret_cast<const void*>(slot.get()); }                                \
    }
// Pastes the names together: blake2b with sse2 gives the table blake2b_tier_sse2 and the tier name
// "blake2b_sse2". Installing fills both the update and the compress slot, but a tier is recognised
// by its compress function alone.
#define BLAKE2_TIER(hash, family, tier, digest, ...)                                                  \
    tier_row                                                                                        \
    {                                                                                               \
        hash, #family "_" #tier, digest,                                                            \
            [] { blake2_install(&family##_tier_##tier, family##_update_slot, family##_compress_slot); }, \
            [] { return (__VA_ARGS__); }, reinterpret_cast<const void*>(family##_tier_##tier.compress), \
            [] { return reinterpret_cast<const void*>(family##_compress_slot.get()); }                   \
    }

// Each condition lists the features checked before that tier may run, and the generic tiers pass
// true. Benchmarks keep pointers to these rows, so the array must outlive them, as a static one
// does.
const tier_row tiers[] = {
    SHA_TIER("SHA-256", sha256_compress_slot, sha256_compress_generic, sha256_digest, true),
    SHA_TIER("SHA-256", sha256_compress_slot, sha256_compress_shani, sha256_digest,
             has(CPU_SHA) && has(CPU_SSSE3) && has(CPU_SSE41)),
    SHA_TIER("SHA-256", sha256_compress_slot, sha256_compress_shani_avx, sha256_digest,
             has(CPU_SHA) && has(CPU_SSSE3) && has(CPU_SSE41) && has(CPU_AVX)),
    SHA_TIER("SHA-256", sha256_compress_slot, sha256_compress_avx2, sha256_digest,
             has(CPU_AVX2) && has(CPU_BMI1) && has(CPU_BMI2)),
    SHA_TIER("SHA-256", sha256_compress_slot, sha256_compress_avx512vl, sha256_digest,
             has(CPU_AVX2) && has(CPU_BMI1) && has(CPU_BMI2) && has(CPU_AVX512F) && has(CPU_AVX512VL)),
    SHA_TIER("SHA-256", sha256_compress_slot, sha256_compress_ssse3, sha256_digest, has(CPU_SSSE3)),
    SHA_TIER("SHA-256", sha256_compress_slot, sha256_compress_avx, sha256_digest, has(CPU_SSSE3) && has(CPU_AVX)),
    SHA_TIER("SHA-512", sha512_compress_slot, sha512_compress_generic, sha512_digest, true),
    SHA_TIER("SHA-512", sha512_compress_slot, sha512_compress_sse2, sha512_digest, has(CPU_SSE2)),
    SHA_TIER("SHA-512", sha512_compress_slot, sha512_compress_avx2, sha512_digest, has(CPU_AVX2) && has(CPU_BMI2)),
    SHA_TIER("SHA-512", sha512_compress_slot, sha512_compress_avx512, sha512_digest,
             has(CPU_AVX2) && has(CPU_BMI2) && has(CPU_AVX512F) && has(CPU_AVX512VL)),
    SHA_TIER("SHA-1", sha1_compress_slot, sha1_compress_generic, sha1_digest, true),
    SHA_TIER("SHA-1", sha1_compress_slot, sha1_compress_shani, sha1_digest,
             has(CPU_SHA) && has(CPU_SSSE3) && has(CPU_SSE41)),
    SHA_TIER("SHA-1", sha1_compress_slot, sha1_compress_shani_avx, sha1_digest,
             has(CPU_SHA) && has(CPU_SSSE3) && has(CPU_SSE41) && has(CPU_AVX)),
    SHA_TIER("SHA-1", sha1_compress_slot, sha1_compress_avx2, sha1_digest, has(CPU_AVX2) && has(CPU_BMI1) && has(CPU_BMI2)),
    SHA_TIER("SHA-1", sha1_compress_slot, sha1_compress_avx512vl, sha1_digest,
             has(CPU_AVX2) && has(CPU_BMI1) && has(CPU_BMI2) && has(CPU_AVX512F) && has(CPU_AVX512VL)),
    SHA_TIER("SHA-1", sha1_compress_slot, sha1_compress_ssse3, sha1_digest, has(CPU_SSSE3)),
    SHA_TIER("SHA-1", sha1_compress_slot, sha1_compress_avx, sha1_digest, has(CPU_SSSE3) && has(CPU_AVX)),
    BLAKE2_TIER("BLAKE2b-512", blake2b, generic, blake2b512_digest, true),
    BLAKE2_TIER("BLAKE2b-512", blake2b, sse2, blake2b512_digest, has(CPU_SSE2)),
    BLAKE2_TIER("BLAKE2b-512", blake2b, ssse3, blake2b512_digest, has(CPU_SSSE3)),
    BLAKE2_TIER("BLAKE2b-512", blake2b, avx2, blake2b512_digest, has(CPU_AVX2)),
    BLAKE2_TIER("BLAKE2s-256", blake2s, generic, blake2s256_digest, true),
    BLAKE2_TIER("BLAKE2s-256", blake2s, sse2, blake2s256_digest, has(CPU_SSE2)),
    BLAKE2_TIER("BLAKE2s-256", blake2s, ssse3, blake2s256_digest, has(CPU_SSSE3) && has(CPU_SSE41)),
    BLAKE2_TIER("BLAKE2s-256", blake2s, avx512, blake2s256_digest, has(CPU_AVX512F) && has(CPU_AVX512VL)),
};

// The slots the tiers set, restored after each tier's run.
struct all_slots {
    // Saves all seven slots whichever tier is about to run, so tier_run and tier_hmac needn't know
    // which of them install() changes. A tier for a new slot needs a keeper here, or it would stay
    // installed for later benchmarks.
    slot_keeper<sha256_compress_fn> s256{sha256_compress_slot};
    slot_keeper<sha512_compress_fn> s512{sha512_compress_slot};
    slot_keeper<sha1_compress_fn> s1{sha1_compress_slot};
    slot_keeper<blake2b_update_fn> bu{blake2b_update_slot};
    slot_keeper<blake2b_compress_fn> bc{blake2b_compress_slot};
    slot_keeper<blake2s_update_fn> su{blake2s_update_slot};
    slot_keeper<blake2s_compress_fn> sc{blake2s_compress_slot};
};

void tier_run(benchmark::State& state, const tier_row* t, size_t n)
{
    if (!t->runnable()) {
        state.SkipWithError("tier not supported by this processor");
        return;
    }
    // The order matters: keep must record the slots before install() overwrites them, or it would
    // restore the forced tier. It is destroyed only after ours has returned, so the tier stays in
    // place for the whole timed loop.
    all_slots keep;
    t->install();
    ours(state, t->digest, n);
}

// HMAC-SHA-256 on a SHA-256 tier, keyed once or per message.
void tier_hmac(benchmark::State& state, const tier_row* t, size_t n, bool per_message)
{
    if (!t->runnable()) {
        state.SkipWithError("tier not supported by this processor");
        return;
    }
    all_slots keep;
    // Installed before any HMAC call, so the key setup runs on this tier too. The row must be a
    // SHA-256 one, because both HMAC functions below are fixed to that hash; main passes no other.
    t->install();
    per_message ? ours_hmac_oneshot(state, n) : ours_hmac(state, n);
}

// Where a tier runs at every size (beside the 16 KiB row every tier has):
// the SHA-1 and SHA-2 hashes, whose tier choice depends on short inputs too.
bool tier_all_sizes(const tier_row& t)
{
    return std::strcmp(t.hash, "SHA-256") == 0 || std::strcmp(t.hash, "SHA-1") == 0 ||
           std::strcmp(t.hash, "SHA-512") == 0;
}

// The HMAC sizes each SHA-256 tier runs at.
constexpr size_t tier_hmac_sizes[] = {300, 16384};

// The faster of OpenSSL's two forms of a hash at a size.
std::string openssl_peer(const tarn_bench::ratio_reporter& r, const std::string& suffix)
{
    // Starts from the EVP form and switches to the low-level one if that was faster or is the only
    // one with a result. SHA3-256 and BLAKE2 have no low-level run, so they keep EVP. With no
    // result at all the EVP name is still returned.
    std::string peer = "openssl/" + suffix;
    const auto *evp = r.find(peer), *low = r.find("openssl-lowlevel/" + suffix);
    if (low && (!evp || low->fastest < evp->fastest))
        peer = "openssl-lowlevel/" + suffix;
    return peer;
}

// The benchmark names of one hash's tiers, and of the one the dispatcher
// chooses on this processor.
std::vector<std::string> tier_names(const char* hash, std::string* chosen)
{
    std::vector<std::string> names;
    // Lists every tier of the hash, runnable or not. If no row matches the slot, *chosen is left
    // alone, so the caller's initial value shows through.
    for (const tier_row& t : tiers) {
        if (std::strcmp(t.hash, hash) != 0)
            continue;
        uint8_t out[64];
        // 200 bytes is more than the largest block here, 128 bytes for SHA-512 and BLAKE2b, so at
        // least one full block is processed.
        t.digest(out, pattern(200), 200);  // resolves the slots
        // Must spell the name under which main registers the 16384-byte run, the one size every
        // tier has.
        std::string name = std::string("tier/") + t.name + "/16KiB";
        if (t.current() == t.id)
            *chosen = name;
        names.push_back(name);
    }
    return names;
}

}  // namespace

int main(int argc, char** argv)
{
    // sodium_init returns 1 when the library was already set up, so only a negative result is a
    // failure.
    if (sodium_init() < 0)
        return 1;
    for (const hash_row& h : hashes) {
        for (size_t n : tarn_bench::sizes) {
            std::string suffix = std::string(h.name) + "/" + size_name(n);
            // The arguments after the function are stored with the benchmark and passed to it
            // behind the state.
            benchmark::RegisterBenchmark(("tarn/" + suffix).c_str(), ours, h.ours, n);
            benchmark::RegisterBenchmark(("openssl/" + suffix).c_str(), openssl_evp, h.evp, n);
            if (h.lowlevel)
                benchmark::RegisterBenchmark(("openssl-lowlevel/" + suffix).c_str(), openssl_lowlevel,
                                             h.lowlevel, n);
        }
    }
    for (size_t n : tarn_bench::sizes)
        benchmark::RegisterBenchmark(("sodium/BLAKE2b-512/" + size_name(n)).c_str(), sodium_blake2b, n);
    // 300 bytes is here for the keyed-once target in the report, and so that the per-tier HMAC
    // rows have an OpenSSL result to be divided by.
    for (size_t n : {size_t(64), size_t(300), size_t(1024), size_t(16384)}) {
        std::string suffix = "HMAC-SHA-256/" + size_name(n);
        benchmark::RegisterBenchmark(("tarn/" + suffix).c_str(), ours_hmac, n);
        benchmark::RegisterBenchmark(("tarn-oneshot/" + suffix).c_str(), ours_hmac_oneshot, n);
        benchmark::RegisterBenchmark(("openssl/" + suffix).c_str(), openssl_hmac, n);
    }
    for (size_t n : tarn_bench::sizes) {
        std::string suffix = "HMAC-SHA-512/" + size_name(n);
        benchmark::RegisterBenchmark(("tarn/" + suffix).c_str(), ours_hmac512, n);
        benchmark::RegisterBenchmark(("openssl/" + suffix).c_str(), openssl_hmac512, n);
    }
    for (const tier_row& t : tiers) {
        // BLAKE2 tiers get just the 16 KiB row. Tiers this processor can't run are registered as
        // well; tier_run skips them with a message.
        for (size_t n : tarn_bench::sizes)
            if (n == 16384 || tier_all_sizes(t))
                benchmark::RegisterBenchmark((std::string("tier/") + t.name + "/" + size_name(n)).c_str(),
                                             tier_run, &t, n);
        if (std::strcmp(t.hash, "SHA-256") != 0)
            continue;
        // Each of these sizes must also be among the HMAC-SHA-256 sizes registered above, as the
        // report looks up the OpenSSL run of the same size.
        for (size_t n : tier_hmac_sizes) {
            std::string suffix = std::string(t.name) + "/HMAC-SHA-256/" + size_name(n);
            // The last argument is per_message: false copies a keyed context, true sets up the key
            // for every message.
            benchmark::RegisterBenchmark(("tier/" + suffix).c_str(), tier_hmac, &t, n, false);
            benchmark::RegisterBenchmark(("tier-oneshot/" + suffix).c_str(), tier_hmac, &t, n, true);
        }
    }

    return tarn_bench::run_benchmarks(argc, argv, [](const tarn_bench::ratio_reporter& r) {
        std::printf("\nratios, tarn time over the peer's (fastest of the runs, and median):\n");
        for (const hash_row& h : hashes) {
            for (size_t n : tarn_bench::sizes) {
                std::string suffix = std::string(h.name) + "/" + size_name(n);
                // The peer is picked anew for each size, so one hash may be held against the
                // low-level call at 64 bytes and against EVP at 16 KiB.
                r.print_ratio("tarn/" + suffix, openssl_peer(r, suffix), "", h.target);
            }
        }
        for (size_t n : tarn_bench::sizes)
            r.print_ratio("tarn/BLAKE2b-512/" + size_name(n), "sodium/BLAKE2b-512/" + size_name(n), "");
        for (size_t n : {size_t(64), size_t(300), size_t(1024), size_t(16384)}) {
            std::string suffix = "HMAC-SHA-256/" + size_name(n);
            // Only the 300-byte row has a target, 1.00: no slower than OpenSSL.
            r.print_ratio("tarn/" + suffix, "openssl/" + suffix, "(keyed once)", n == 300 ? 1.00 : 0);
            // An uneven comparison on purpose of the label: our side repeats the key setup for
            // each message while OpenSSL's reuses its key.
            r.print_ratio("tarn-oneshot/" + suffix, "openssl/" + suffix, "(ours keyed per message)");
        }
        for (size_t n : tarn_bench::sizes) {
            std::string suffix = "HMAC-SHA-512/" + size_name(n);
            r.print_ratio("tarn/" + suffix, "openssl/" + suffix, "(keyed once)");
        }
        // Each SHA-1 and SHA-2 tier forced, over OpenSSL in the same run.
        for (const tier_row& t : tiers) {
            // Leaves out tiers that were skipped on this processor and so have no times to divide.
            if (!tier_all_sizes(t) || !t.runnable())
                continue;
            for (size_t n : tarn_bench::sizes) {
                std::string suffix = std::string(t.hash) + "/" + size_name(n);
                r.print_ratio(std::string("tier/") + t.name + "/" + size_name(n), openssl_peer(r, suffix), "");
            }
            if (std::strcmp(t.hash, "SHA-256") != 0)
                continue;
            for (size_t n : tier_hmac_sizes) {
                std::string suffix = std::string(t.name) + "/HMAC-SHA-256/" + size_name(n);
                std::string peer = "openssl/HMAC-SHA-256/" + size_name(n);
                r.print_ratio("tier/" + suffix, peer, "(keyed once)");
                r.print_ratio("tier-oneshot/" + suffix, peer, "(ours keyed per message)");
            }
        }
        // These are the hashes that have rows in tiers. The runs are over and the slots restored
        // by now, so tier_names sees the dispatcher's choice and not a forced tier.
        for (const char* hash : {"SHA-256", "SHA-512", "SHA-1", "BLAKE2b-512", "BLAKE2s-256"}) {
            std::string chosen = "unknown";
            std::vector<std::string> names = tier_names(hash, &chosen);
            r.print_tier(hash, chosen, names);
        }
    });
}
