// The deliberately leaky case: the double-scalar slot branches on its
// digits, so valgrind must report a secret u1 there.
#include "tests/ec/b233/b233_util.h"
#include "tests/support/ct.h"

int main()
{
    uint32_t u1[8] = {0x89abcdefu, 0x01234567u, 0xdeadbeefu, 5, 7, 9, 11, 0xff};
    const uint32_t u2[8] = {3};
    tarn_test::ct_secret(u1, sizeof u1);
    uint32_t out[24];
    b233_muladd(out, u1, u2, b233_base_point);
    tarn_test::ct_public(out, sizeof out);
    return out[0] == 0x12345678u ? 2 : 0;
}
