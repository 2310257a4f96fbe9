// RSA keys that must never release a signature their own public key rejects:
// n = p^2, a repeated prime, e = 1 or 2, CRT values swapped or corrupted,
// from the Python model (tests/gen/rsa_keys.py bad; OpenSSL's key check
// refuses every one of them and accepts the good key), in each container.
#include "tests/pkey/pkey_util.h"

#include <cerrno>
#include <map>
#include <sstream>

using namespace pkey_test;

namespace {

// name -> form -> DER.
using key_table = std::map<std::string, std::map<std::string, bytes>>;

const key_table& bad_keys()
{
    static const key_table table = [] {
        key_table t;
        std::stringstream ss(
            run_command(python() + " " TARN_SOURCE_DIR "/tests/gen/rsa_keys.py bad"));
        std::string name, form, hex;
        while (ss >> name >> form >> hex)
            t[name][form] = tarn_test::unhex(hex);
        return t;
    }();
    return table;
}

enum class outcome {
    signs,         // a good key
    refused,       // the import fails with EINVAL, checked or not
    no_signature,  // imports unchecked, every signature refused with EINVAL
};

// The public key alone: imports, refused by the public check (n = p^2 has
// a factor p with ord_p(2) dividing n - 1), or refused at any import.
enum class public_outcome { imports, checked_refused, refused };

struct bad_key_row {
    const char* name;
    outcome expected;
    public_outcome public_key;
};

const bad_key_row bad_key_rows[] = {
    {"good", outcome::signs, public_outcome::imports},
    {"n_is_p_squared", outcome::refused, public_outcome::checked_refused},
    {"repeated_prime_of_three", outcome::refused, public_outcome::imports},
    {"e_is_1", outcome::refused, public_outcome::refused},
    {"e_is_2", outcome::refused, public_outcome::refused},
    {"crt_exponents_swapped", outcome::no_signature, public_outcome::imports},
    {"primes_swapped", outcome::refused, public_outcome::imports},
    {"qinv_corrupted", outcome::refused, public_outcome::imports},
    {"dp_corrupted", outcome::no_signature, public_outcome::imports},
    {"third_coefficient_corrupted", outcome::refused, public_outcome::imports},
};

TEST(RsaBadKeys, NoneReleasesASignature)
{
    const key_table& keys = bad_keys();
    ASSERT_EQ(keys.size(), std::size(bad_key_rows)) << "the Python model did not run";
    static const char message[] = "header.claims";
    for (const bad_key_row& r : bad_key_rows) {
        ASSERT_EQ(keys.count(r.name), 1u) << r.name;
        for (const char* form : {"pkcs1", "pkcs8", "pss8"}) {
            const bytes& der = keys.at(r.name).at(form);
            const std::string what = std::string(r.name) + " " + form;
            for (bool check : {false, true}) {
                errno = 0;
                private_key k(pkey_private_from_memory(der.data(), uint32_t(der.size()), check));
                if (r.expected == outcome::refused || (check && r.expected != outcome::signs)) {
                    EXPECT_FALSE(k) << what << " check " << check;
                    EXPECT_EQ(errno, EINVAL) << what << " check " << check;
                    continue;
                }
                ASSERT_TRUE(k) << what << " check " << check << " errno " << errno;
                // PKCS #1 v1.5 and PSS on an RSA key; an RSA-PSS key signs PSS.
                for (uint32_t flags : {uint32_t(PKEY_SIGN_PKCS1), uint32_t(PKEY_SIGN_PSS_MGF1_HASH)}) {
                    errno = 0;
                    buffer sig(pkey_sign(k.get(), 11, message, sizeof message - 1, flags));
                    if (r.expected == outcome::no_signature) {
                        EXPECT_FALSE(sig) << what << " flags " << flags;
                        EXPECT_EQ(errno, EINVAL) << what << " flags " << flags;
                        continue;
                    }
                    ASSERT_TRUE(sig) << what << " flags " << flags << " errno " << errno;
                    EXPECT_TRUE(pkey_verify(k.get(), 11, message, sizeof message - 1, sig->data,
                                            sig->length, flags))
                        << what << " flags " << flags;
                }
            }
        }
        for (const char* form : {"spki", "pss_spki"}) {
            const bytes& der = keys.at(r.name).at(form);
            for (bool check : {false, true}) {
                errno = 0;
                public_key k(pkey_public_from_memory(der.data(), uint32_t(der.size()), check));
                const bool refused = r.public_key == public_outcome::refused ||
                                     (check && r.public_key == public_outcome::checked_refused);
                EXPECT_EQ(bool(k), !refused) << r.name << " " << form << " check " << check;
                if (refused) {
                    EXPECT_EQ(errno, EINVAL) << r.name << " " << form;
                }
            }
        }
    }
}

// The same e values through the component entry points.
TEST(RsaBadKeys, ComponentsRefuseESmallOrEven)
{
    const bytes& spki = bad_keys().at("good").at("spki");
    public_key good(pkey_public_from_memory(spki.data(), uint32_t(spki.size()), false));
    ASSERT_TRUE(good);
    rsa_public_components* pub = pkey_rsa_public_components(good.get());
    ASSERT_NE(pub, nullptr);
    const struct {
        bytes e;
        bool imports;
    } es[] = {{{0x01}, false}, {{0x02}, false}, {{0x00, 0x01}, false}, {{0x01, 0x00, 0x00}, false},
              {{0x03}, true},  {{0x01, 0x00, 0x01}, true}};
    for (const auto& row : es) {
        const std::string what = tarn_test::hex(row.e);
        rsa_public_components c{pub->n, row.e.data(), pub->n_length, uint32_t(row.e.size())};
        errno = 0;
        public_key k(pkey_rsa_public_from_components(&c, false));
        EXPECT_EQ(bool(k), row.imports) << what;
        rsa_pss_public_components pc{pub->n, row.e.data(), pub->n_length, uint32_t(row.e.size()),
                                     11, 11, 32, 0xBC, 1};
        public_key kp(pkey_rsa_pss_public_from_components(&pc, false));
        EXPECT_EQ(bool(kp), row.imports) << what << " (RSA-PSS)";
        if (!row.imports) {
            EXPECT_EQ(errno, EINVAL) << what;
        }
    }
    free(pub);
}

}  // namespace
