// secp256k1 through the key layer (ECDSA sign with a random nonce, verify,
// ECDH) against OpenSSL's EVP on secp256k1, contexts reused on both sides;
// signing also cold (caches evicted before each call) in the chosen member.
#include "bench/bench_support.h"
#include "bench/ec_key_peer.h"
#include "crypto/asn1/asn1.h"
#include "crypto/ec/secp256k1/internal.h"
#include "crypto/pkey/ec/internal.h"
#include "crypto/ec/registry/registry.h"

#include <openssl/evp.h>

#include <cstring>
#include <string>

namespace {

// In the order of tarn_bench::key_op.
enum op { SIGN = tarn_bench::KEY_SIGN, VERIFY = tarn_bench::KEY_VERIFY, ECDH = tarn_bench::KEY_ECDH };

// Builds a private key whose 32 scalar bytes all equal fill, so every run uses the same keys. The
// callers' 0x35 and 0x47 give scalars that are not zero and lie below the group order, which
// begins with the bytes FF FF FF FF. The caller releases the key with ec_key_free.
ec_private_key* our_key(uint8_t fill)
{
    const oid_entry* oid = oid_entry_by_id(OID_SECP256K1);
    uint8_t d[32];
    std::memset(d, fill, sizeof d);
    ec_private_components c{oid->contents, nullptr, oid->length, 0, d, 32};
    return ec_private_from_bytes(&c, false, 0);
}

void ours(benchmark::State& state, const fixed_curve_ops* ops, op which)
{
    if (ops == &secp256k1_ops_sse2 && !cpu_has(tarn_bench::bench_cpu(), CPU_SSE2)) {
        state.SkipWithError("no SSE2");
        return;
    }
    // The member goes into the slot before the keys are built, and the old one returns after they
    // are freed, so the keys' whole lifetime falls under the member being measured.
    const fixed_curve_ops* saved = secp256k1_ops_slot.get();
    secp256k1_ops_slot.set(ops);
    ec_private_key* key = our_key(0x35);
    // A second key with a different scalar, handed to the shared loop along with the first.
    ec_private_key* peer = our_key(0x47);
    // The cast is sound because each value of op is defined from the key_op constant for the same
    // operation.
    tarn_bench::key_layer_run(state, key, peer, static_cast<tarn_bench::key_op>(which),
                              "secp256k1");
    ec_key_free(key, 0, true);
    ec_key_free(peer, 0, true);
    secp256k1_ops_slot.set(saved);
}

void theirs(benchmark::State& state, op which)
{
    tarn_bench::evp_ec_run(state, "secp256k1", static_cast<tarn_bench::key_op>(which));
}

}  // namespace

int main(int argc, char** argv)
{
    // This table drives both registration and the report, so an operation's name is the same when
    // its row is made and when it is looked up.
    const struct {
        const char* name;
        op which;
    } ops[] = {{"sign", SIGN}, {"verify", VERIFY}, {"ecdh", ECDH}};
    for (const auto& o : ops) {
        // Every member is registered whatever the processor; a member that ours finds unsupported
        // is marked as skipped when its turn comes.
        benchmark::RegisterBenchmark((std::string("tarn/") + o.name + "/generic").c_str(), ours,
                                     &secp256k1_ops_generic, o.which)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("tarn/") + o.name + "/sse2").c_str(), ours,
                                     &secp256k1_ops_sse2, o.which)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("tarn/") + o.name + "/x64").c_str(), ours,
                                     &secp256k1_ops_x64, o.which)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("openssl/") + o.name).c_str(), theirs, o.which)
            ->Unit(benchmark::kMicrosecond);
    }
    // The cold run takes the resolver's choice alone, so the report has one cold signing line,
    // labelled with that member's name.
    tarn_bench::register_cold_sign(secp256k1_ops_slot, secp256k1_ops_choose(tarn_bench::bench_cpu()),
                                   OID_SECP256K1, 32, "secp256k1");
    return tarn_bench::run_benchmarks(argc, argv, [&](const tarn_bench::ratio_reporter& r) {
        const fixed_curve_ops* chosen = secp256k1_ops_choose(tarn_bench::bench_cpu());
        // The strings must equal the suffixes registered above, since base + tier is used to find
        // the chosen row. Whatever is neither x64 nor sse2 is reported as generic.
        const std::string tier = chosen == &secp256k1_ops_x64    ? "x64"
                                 : chosen == &secp256k1_ops_sse2 ? "sse2"
                                                                 : "generic";
        std::printf("\nratio (tarn time / OpenSSL time), secp256k1 through the key layer:\n");
        for (const auto& o : ops) {
            const std::string base = std::string("tarn/") + o.name + "/";
            r.print_tier(o.name, base + tier, {base + "generic", base + "sse2", base + "x64"});
            // Signing and verification pass 0.4 as the last argument, while ECDH passes 0.
            r.print_ratio(base + tier, std::string("openssl/") + o.name, "",
                          o.which == ECDH ? 0 : 0.4);
        }
        r.print_ratio("tarn/sign/cold", "openssl/sign/cold", ("cold " + tier).c_str(), 0.8);
    });
}
