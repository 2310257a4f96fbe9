// RSA and RSA-PSS component records: exports that round trip through the
// imports to the key openssl sees, and the PSS size rule of the import.
#include "tests/pkey/pkey_util.h"

#include <cerrno>
#include <cstring>

using namespace pkey_test;

namespace {

// Each key goes out as a component record, comes back through the checked public import, and is
// then compared twice: by pkey_public_equal inside the library, and by openssl reading the DER
// written from the re-imported key.
TEST(RsaComponents, ExportsRoundTripThroughImports)
{
    PKEY_NEED_OPENSSL();
    for (const char* name : {"rsa2048", "pss-sha256", "pss-open"}) {
        const shared_key& c = shared_key_named(name);
        SCOPED_TRACE(c.name);
        private_key k = load_shared_key(c);
        ASSERT_TRUE(k);
        public_key back;
        if (c.type == PKEY_RSA) {
            // The record is released with free when this block ends, while `back` lives on. The
            // import runs inside the block, and the comparisons after it hold only if the imported
            // key keeps no pointer into the record.
            std::unique_ptr<rsa_public_components, decltype(&free)> rc(
                pkey_rsa_public_components(k.get()), free);
            ASSERT_TRUE(rc) << errno;
            // 65537 in big-endian is 01 00 01, so three bytes also means no leading zero was
            // exported.
            EXPECT_EQ(rc->e_length, 3u);
            EXPECT_EQ(0, memcmp(rc->e, "\x01\x00\x01", 3));
            EXPECT_NE(rc->n[0], 0) << "leading zero kept";
            back.reset(pkey_rsa_public_from_components(rc.get(), true));
        } else {
            std::unique_ptr<rsa_pss_public_components, decltype(&free)> pc(
                pkey_rsa_pss_public_components(k.get()), free);
            ASSERT_TRUE(pc) << errno;
            const pss_params& want = pkey_full_of(k.get())->pss;
            EXPECT_EQ(pc->hash_id, want.hash_id);
            EXPECT_EQ(pc->mgf1_hash_id, want.mgf1_hash_id);
            EXPECT_EQ(pc->salt_length, want.salt_length);
            EXPECT_EQ(pc->trailer, 0xBC);
            EXPECT_EQ(pc->restricted, want.restricted);
            back.reset(pkey_rsa_pss_public_from_components(pc.get(), true));
        }
        ASSERT_TRUE(back) << errno;
        EXPECT_TRUE(pkey_public_equal(back.get(), k.get()));
        buffer der(pkey_public_to_der(back.get()));
        ASSERT_TRUE(der);
        // openssl sees the same key in our output.
        std::string path = write_file(std::string(c.name) + ".comp.der", str(der.get()));
        EXPECT_EQ(openssl("pkey -pubin -inform DER -in '" + path + "' -outform DER"),
                  openssl_spki_of(c));
    }
}

TEST(RsaComponents, PssImportSizeRule)
{
    PKEY_NEED_OPENSSL();
    private_key k(pkey_private_from_file((openssl_key("rsa512", "512") + ".pem").c_str(), false));
    ASSERT_TRUE(k);
    std::unique_ptr<rsa_public_components, decltype(&free)> rc(
        pkey_rsa_public_components(k.get()), free);
    ASSERT_TRUE(rc);
    // A 512-bit modulus leaves 64 bytes for hash + salt + 2. Salt 46 fits at 46 + 16 + 2 = 64
    // although the record names hash 9, SHA-1, whose 20 bytes would give 68: an unrestricted key
    // is not measured by its own hash.
    const struct {
        const char* what;
        int32_t hash;
        uint16_t salt;
        uint8_t restricted;
        bool check;
        bool made;
    } rows[] = {
        // Unrestricted: MD5's 16 bytes set the floor, 47 + 16 + 2 > 64.
        {"unrestricted, salt 47, checked", 9, 47, 0, true, false},
        {"unrestricted, salt 46, checked", 9, 46, 0, true, true},
        {"unrestricted, salt 47, unchecked", 9, 47, 0, false, true},
        // Restricted to SHA-256: 32 + 30 + 2 = 64.
        {"SHA-256, salt 30, checked", 11, 30, 1, true, true},
        {"SHA-256, salt 31, checked", 11, 31, 1, true, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // n and e are borrowed from `rc`, so `rc` has to outlive the loop; only the PSS fields
        // differ between rows.
        rsa_pss_public_components pc{rc->n, rc->e, rc->n_length, rc->e_length, r.hash, r.hash,
                                     r.salt, 0xBC, r.restricted};
        errno = 0;
        public_key p(pkey_rsa_pss_public_from_components(&pc, r.check));
        EXPECT_EQ(bool(p), r.made);
        if (!r.made) {
            EXPECT_EQ(errno, EINVAL);
            // `p` is null here, and the checks below would dereference it.
            continue;
        }
        EXPECT_EQ(pkey_type_of(p.get()), PKEY_RSA_PSS);
        EXPECT_EQ(pkey_full_of(p.get())->pss.restricted, r.restricted);
        EXPECT_EQ(pkey_full_of(p.get())->pss.salt_length, r.salt);
    }
}

}  // namespace
