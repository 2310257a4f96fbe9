// B-233 (sect233r1) through the key layer with each of its tiers forced:
// OpenSSL's keys load, signatures cross-verify both ways, ECDH equals
// OpenSSL's derivation, and the point codec round-trips every form.
#include "crypto/asn1/asn1.h"
#include "crypto/pkey/ec/internal.h"
#include "crypto/ec/registry/registry.h"
#include "tests/ec/b233/b233_util.h"
#include "tests/pkey/ec/ec_binary_util.h"
#include "tests/pkey/openssl_evp.h"
#include "tests/pkey/pkey_util.h"
#include "tests/support/each_tier.h"

#include <errno.h>
#include <string.h>

using namespace pkey_test;

namespace {

// Has the openssl command write a key pair and a peer's key as PEM files, then reads the same
// files through two routes, the EVP oracle for reference answers and the key layer for ours. The
// oracle's secret is derived before a row's table is forced, and everything after that, from key
// loading to the codec checks, runs with the table in place. Calls below the pkey level take the
// raw key structs out of the loaded object. The second test needs no OpenSSL and leaves both the
// forcing and the checks to a shared helper.
TARN_TEST_EACH_TIER(EcB233, InteropWithOpenSslEveryTier, b233_test::all_tables, t)
{
    PKEY_NEED_OPENSSL();
    const std::string base = temp_dir() + "/b233-key";
    const std::string peer = temp_dir() + "/b233-peer";
    int st = 0;
    // The steps are joined with &&, so st is non-zero if either command fails.
    run_command("openssl ecparam -name sect233r1 -genkey -noout -out '" + base +
                    ".sec1.pem' 2>/dev/null && openssl pkey -in '" + base +
                    ".sec1.pem' -pubout -out '" + base + ".pub.pem'",
                &st);
    ASSERT_EQ(st, 0);
    run_command("openssl ecparam -name sect233r1 -genkey -noout -out '" + peer +
                    ".pem' 2>/dev/null && openssl pkey -in '" + peer + ".pem' -pubout -out '" +
                    peer + ".pub.pem'",
                &st);
    ASSERT_EQ(st, 0);
    const evp_oracle::evp_key their_key = evp_oracle::read_key(base + ".sec1.pem");
    const evp_oracle::evp_key their_pub = evp_oracle::read_key(base + ".pub.pem", true);
    const std::string expected = evp_oracle::derive(
        their_key.get(), evp_oracle::read_key(peer + ".pub.pem", true).get());
    // A field element of 233 bits takes (233 + 7) / 8 = 30 bytes.
    ASSERT_EQ(expected.size(), 30u) << "OpenSSL's secret";
    SCOPED_TRACE(t.name);
    // f is declared before our keys, so they are destroyed first and their whole life is spent
    // under the forced table.
    b233_test::force_tier f(t.ops);
    private_key k(pkey_private_from_file((base + ".sec1.pem").c_str(), false));
    ASSERT_TRUE(k);
    public_key pub(pkey_public_from_file((base + ".pub.pem").c_str(), true));
    ASSERT_TRUE(pub);
    for (int i = 0; i < 2; i++) {
        const std::string msg = "b233 message " + std::to_string(i);
        buffer der(pkey_sign(k.get(), 11, msg.data(), uint32_t(msg.size()), 0));
        ASSERT_TRUE(der);
        EXPECT_TRUE(evp_oracle::verifies(their_pub.get(), "sha256", msg, str(der.get())))
            << "OpenSSL verifies ours";
        // The same signature over the message without its last digit must be refused.
        EXPECT_FALSE(pkey_verify(pub.get(), 11, msg.data(), uint32_t(msg.size()) - 1,
                                 der->data, der->length, 0));
        const std::string theirs = evp_oracle::sign(their_key.get(), "sha256", msg);
        EXPECT_TRUE(pkey_verify(pub.get(), 11, msg.data(), uint32_t(msg.size()),
                                theirs.data(), uint32_t(theirs.size()), 0))
            << "we verify OpenSSL's";
    }
    public_key other(pkey_public_from_file((peer + ".pub.pem").c_str(), true));
    ASSERT_TRUE(other);
    const auto* d = static_cast<const ec_private_key*>(k->object);
    const auto* q = static_cast<const ec_public_key*>(other->object);
    // Both settings must give the same secret, as randomising may change the computation but not
    // its result.
    for (bool randomise : {false, true}) {
        uint8_t out[EC_MAX_BYTES];
        ASSERT_TRUE(ecdh_shared_secret(out, d, q, randomise));
        // out is larger than the secret, so the comparison stops at the 30 bytes that count.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), expected.size()), expected);
    }
    // Every export form decodes back to the same point.
    const auto* pk = static_cast<const ec_public_key*>(pub->object);
    const ec_context* ctx = ec_context_of(pk->curve);
    for (uint32_t form : {0u, 1u, 2u}) {
        uint8_t enc[1 + 2 * EC_MAX_BYTES];
        ctx->methods->encode_point(enc, pk->point, ctx, form);
        const uint32_t len = form == 0 ? 31 : 61;
        mp_limb back[2 * EC_MAX_WORDS] = {};
        EXPECT_TRUE(ctx->methods->decode_point(back, enc, len, ctx)) << form;
        // 233 bits need 8 words of 32 bits, so x and y together fill 16.
        EXPECT_EQ(0, memcmp(back, pk->point, 16 * sizeof(mp_limb))) << form;
        enc[0] ^= 1;  // the other y bit
        // Compressed, the flipped bit picks the other point with this x; hybrid, it contradicts
        // the y that is sent along. Form 1 carries no y bit and is left out.
        if (form != 1) {
            EXPECT_TRUE(form == 0 ? ctx->methods->decode_point(back, enc, len, ctx)
                                  : !ctx->methods->decode_point(back, enc, len, ctx))
                << form;
        }
    }
}

// A zero result of the double-scalar slot (sum at infinity or at the point
// of order 2) fails verification for any r.
TARN_TEST_EACH_TIER(EcB233, ZeroSumFailsVerification, b233_test::all_tables, t)
{
    // The helper overrides the slot itself, so no guard is needed here. It also checks a sum that
    // must verify, so a table that refused everything would not pass.
    expect_zero_sum_fails(OID_SECT233R1, b233_base_point, t, b233_ops_slot);
}

}  // namespace
