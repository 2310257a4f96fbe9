// DSA and Diffie-Hellman component records: the exports of openssl's keys
// give back the same public key through the imports, and an empty record
// makes none.
#include "crypto/pkey/ffc/internal.h"
#include "tests/pkey/pkey_util.h"

#include <errno.h>

using namespace pkey_test;

namespace {

using ffc_block = std::unique_ptr<void, decltype(&free)>;

// One loop serves both families because each row hides its record type behind void pointers. The
// two lambdas of a row must therefore name the same family, or the import would read a record of
// another layout.
TEST(FfcComponents, ExportsRoundTripThroughImports)
{
    PKEY_NEED_OPENSSL();
    const struct {
        const char* what;
        const shared_key& key;
        void* (*export_new)(const pkey*);
        pkey* (*import)(const void*);
    } rows[] = {
        {"DSA", shared_key_named("dsa1024"),
         [](const pkey* k) -> void* { return pkey_dsa_public_components(k); },
         [](const void* c) {
             return pkey_dsa_public_from_components(static_cast<const dsa_public_components*>(c),
                                                    true);
         }},
        {"DH", shared_key_named("dhx-rfc5114"),
         [](const pkey* k) -> void* { return pkey_dh_public_components(k); },
         [](const void* c) {
             return pkey_dh_public_from_components(static_cast<const dh_public_components*>(c),
                                                   true);
         }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        private_key k = load_shared_key(r.key);
        ASSERT_TRUE(k) << errno;
        // The export is a heap block that the caller releases with free; c keeps it alive past the
        // import and the comparison.
        ffc_block c(r.export_new(k.get()), free);
        ASSERT_TRUE(c) << errno;
        public_key back(r.import(c.get()));
        ASSERT_TRUE(back) << errno;
        // k holds a private key and back a public one, so only the public parts are compared.
        EXPECT_TRUE(pkey_public_equal(back.get(), k.get()));
    }
    // Value initialization leaves every pointer null and every length zero. Clearing errno first
    // makes EINVAL attributable to this import.
    dsa_public_components empty{};
    errno = 0;
    EXPECT_EQ(pkey_dsa_public_from_components(&empty, false), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

}  // namespace
