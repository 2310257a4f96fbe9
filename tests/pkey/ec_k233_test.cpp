// sect233k1 through the key layer with each K-233 tier forced: keys made by
// OpenSSL load, our signatures verify with OpenSSL and theirs with us, and
// ECDH matches `openssl pkeyutl -derive`.
#include "crypto/ec/k233/internal.h"
#include "crypto/pkey/ec_internal.h"
#include "tests/pkey/pkey_util.h"
#include "tests/support/cpu.h"

#include <string.h>

using namespace pkey_test;

namespace {

struct k233_tier {
    const char* name;
    const binary_curve_ops* ops;
    std::initializer_list<cpu_feature> needs;
};

const k233_tier k233_tiers[] = {
    {"generic", &k233_ops_generic, {}},
    {"sse41", &k233_ops_sse41, {CPU_SSE41, CPU_PCLMUL}},
    {"avx", &k233_ops_avx, {CPU_AVX, CPU_PCLMUL}},
    {"avx2", &k233_ops_avx2, {CPU_AVX2, CPU_PCLMUL, CPU_VPCLMUL}},
    {"avx512", &k233_ops_avx512, {CPU_AVX512F, CPU_AVX512VL, CPU_PCLMUL, CPU_VPCLMUL}},
};

}  // namespace

TEST(EcK233, InteropWithOpenSslPerTier)
{
    PKEY_NEED_OPENSSL();
    const std::string base = temp_dir() + "/k233-tiers", peer = base + "-peer";
    int st = 0;
    openssl("ecparam -name sect233k1 -genkey -noout -out '" + base + ".pem'", &st);
    ASSERT_EQ(st, 0);
    openssl("pkey -in '" + base + ".pem' -pubout -out '" + base + ".pub.pem'", &st);
    ASSERT_EQ(st, 0);
    openssl("ecparam -name sect233k1 -genkey -noout -out '" + peer + ".pem'", &st);
    ASSERT_EQ(st, 0);
    openssl("pkey -in '" + peer + ".pem' -pubout -out '" + peer + ".pub.pem'", &st);
    ASSERT_EQ(st, 0);
    openssl("pkeyutl -derive -inkey '" + base + ".pem' -peerkey '" + peer + ".pub.pem' -out '" +
                peer + ".secret'",
            &st);
    ASSERT_EQ(st, 0);
    const std::string expected = read_file(peer + ".secret");
    const std::string msg = "K-233 message";
    const std::string msg_path = write_file("k233-msg", msg);
    openssl("dgst -sha256 -sign '" + base + ".pem' -out '" + base + ".theirs' '" + msg_path + "'",
            &st);
    ASSERT_EQ(st, 0);
    const std::string theirs = read_file(base + ".theirs");

    for (const k233_tier& t : k233_tiers) {
        bool runnable = true;
        for (cpu_feature f : t.needs)
            runnable = runnable && tarn_test::machine_has(f);
        if (!runnable) {
            std::cout << "tier " << t.name << " not run: not supported by this processor\n";
            continue;
        }
        SCOPED_TRACE(t.name);
        tarn_test::slot_override<const binary_curve_ops> force(k233_ops_slot, t.ops);
        private_key k(pkey_private_from_file((base + ".pem").c_str(), true));
        ASSERT_TRUE(k) << "errno " << errno;
        public_key pub(pkey_public_from_file((base + ".pub.pem").c_str(), true));
        ASSERT_TRUE(pub);
        const auto* priv = static_cast<const ec_private_key*>(k->object);
        const auto* q = static_cast<const ec_public_key*>(pub->object);
        EXPECT_EQ(memcmp(priv->point, q->point, 16 * sizeof(mp_limb)), 0);

        buffer der(pkey_sign(k.get(), 11, msg.data(), uint32_t(msg.size()), 0));
        ASSERT_TRUE(der);
        const std::string sig_path = write_file("k233-sig", str(der.get()));
        openssl("dgst -sha256 -verify '" + base + ".pub.pem' -signature '" + sig_path + "' '" +
                    msg_path + "'",
                &st);
        EXPECT_EQ(st, 0) << "ours, checked by openssl";
        EXPECT_TRUE(pkey_verify(pub.get(), 11, msg.data(), uint32_t(msg.size()), der->data,
                                der->length, 0));
        EXPECT_FALSE(pkey_verify(pub.get(), 11, msg.data(), uint32_t(msg.size()) - 1, der->data,
                                 der->length, 0));
        EXPECT_TRUE(pkey_verify(pub.get(), 11, msg.data(), uint32_t(msg.size()), theirs.data(),
                                uint32_t(theirs.size()), 0))
            << "theirs, checked by us";

        public_key other(pkey_public_from_file((peer + ".pub.pem").c_str(), true));
        ASSERT_TRUE(other);
        for (bool randomise : {false, true}) {
            uint8_t out[EC_MAX_BYTES];
            ASSERT_TRUE(ecdh_shared_secret(out, priv,
                                           static_cast<const ec_public_key*>(other->object),
                                           randomise));
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out), expected.size()), expected);
        }
    }
}
