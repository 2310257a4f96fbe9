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
        {"pkey_csr_to_der", [&] { return (const void*)pkey_csr_to_der(k, nullptr, 0, nullptr, 0, 11); }},
        {"pkey_csr_to_pem", [&] { return (const void*)pkey_csr_to_pem(k, nullptr, 0, nullptr, 0, 11, &length); }},
    };
    for (const auto& r : rows) {
        errno = 0;
        EXPECT_EQ(r.call(), nullptr) << r.what;
        EXPECT_EQ(errno, ENOTSUP) << r.what;
    }
}

}  // namespace
