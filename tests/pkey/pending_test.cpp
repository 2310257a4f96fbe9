// The operations whose algorithms come with later modules fail with ENOTSUP
// and return nothing; none pretends to succeed.
#include "tests/pkey/pkey_util.h"

#include <cerrno>
#include <functional>

using namespace pkey_test;

namespace {

TEST(PendingOperations, FailWithEnotsup)
{
    pkey_full h{};
    h.head.type = PKEY_RSA;
    h.head.reference_count = 1;
    const pkey* k = &h.head;
    uint32_t length = 7;
    const struct {
        const char* what;
        std::function<const void*()> call;
    } rows[] = {
        {"pkey_private_to_der", [&] { return (const void*)pkey_private_to_der(k); }},
        {"pkey_private_to_der_traditional", [&] { return (const void*)pkey_private_to_der_traditional(k); }},
        {"pkey_private_to_pem", [&] { return (const void*)pkey_private_to_pem(k, &length); }},
        {"pkey_private_to_pem_traditional", [&] { return (const void*)pkey_private_to_pem_traditional(k, &length); }},
        {"pkey_public_to_der", [&] { return (const void*)pkey_public_to_der(k); }},
        {"pkey_public_to_pem", [&] { return (const void*)pkey_public_to_pem(k, &length); }},
        {"pkey_csr_to_der", [&] { return (const void*)pkey_csr_to_der(k, nullptr, 0, nullptr, 0, 11); }},
        {"pkey_csr_to_pem", [&] { return (const void*)pkey_csr_to_pem(k, nullptr, 0, nullptr, 0, 11, &length); }},
        {"pkey_public_from_private", [&] { return (const void*)pkey_public_from_private(k); }},
        {"pkey_rsa_public_components", [&] { return (const void*)pkey_rsa_public_components(k); }},
        {"pkey_rsa_pss_public_components", [&] { return (const void*)pkey_rsa_pss_public_components(k); }},
        {"pkey_dsa_public_components", [&] { return (const void*)pkey_dsa_public_components(k); }},
    };
    for (const auto& r : rows) {
        errno = 0;
        EXPECT_EQ(r.call(), nullptr) << r.what;
        EXPECT_EQ(errno, ENOTSUP) << r.what;
    }
    // Validation of the types whose key records come later.
    for (uint32_t type : {PKEY_DSA, PKEY_DH, PKEY_EC}) {
        h.head.type = type;
        errno = 0;
        EXPECT_EQ(pkey_private_check(k), 0) << type;
        EXPECT_EQ(errno, ENOTSUP) << type;
        errno = 0;
        EXPECT_EQ(pkey_public_check(k), 0) << type;
        EXPECT_EQ(errno, ENOTSUP) << type;
    }
}

}  // namespace
