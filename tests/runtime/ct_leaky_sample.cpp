// A deliberately leaky comparison: it returns at the first differing byte of
// a secret, so its running time tells where the difference is. Valgrind must
// report the branch on the secret; the test is registered as expected to fail.
#include "tests/support/ct.h"

#include <cstdio>
#include <cstring>

namespace {

[[gnu::noinline]] int leaky_equal(const unsigned char* a, const unsigned char* b, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (a[i] != b[i])
            return 0;
    return 1;
}

}  // namespace

int main()
{
    unsigned char secret[32], guess[32];
    memset(secret, 0x42, sizeof secret);
    memset(guess, 0x42, sizeof guess);
    tarn_test::ct_secret(secret, sizeof secret);
    int r = leaky_equal(secret, guess, sizeof secret);
    tarn_test::ct_public(&r, sizeof r);
    std::printf("leaky_equal: %d\n", r);
    return 0;
}
