// The acceptance of a random-range candidate under valgrind: the candidate
// and the bound are marked undefined, so a branch or an address that
// depends on either is reported. Only the verdict is public (a rejected
// candidate is thrown away, an accepted one shows nothing).
#include "crypto/mp/prime.h"
#include "tests/support/ct.h"

#include <stdio.h>
#include <string.h>

namespace {

struct accept_case {
    const char* what;
    uint32_t words;
    mp_limb top_mask, lo;
    mp_limb candidate[4], bound[4];
    bool accepted;
};

}  // namespace

int main()
{
    using tarn_test::ct_public;
    using tarn_test::ct_secret;

    const accept_case cases[] = {
        {"inside", 4, 0xFFFF, 1, {5, 6, 7, 0x12345}, {0, 0, 0, 0x8000}, true},
        {"above after the top mask", 4, 0xFFFF, 1, {0, 0, 0, 0x18001}, {0, 0, 0, 0x8000}, false},
        {"equal to the bound", 4, 0xFFFFFFFF, 1, {9, 8, 7, 6}, {9, 8, 7, 6}, true},
        {"below lo", 4, 0xFFFFFFFF, 3, {2, 0, 0, 0}, {9, 8, 7, 6}, false},
        {"low word below lo, high words set", 4, 0xFFFFFFFF, 3, {2, 1, 0, 0}, {9, 8, 7, 6}, true},
        {"one word, lo", 1, 0x3F, 7, {0xC7}, {40}, true},
        {"one word, above", 1, 0x3F, 7, {41}, {40}, false},
    };
    int failures = 0;
    for (const accept_case& t : cases) {
        mp_limb c[4], bound[4];
        memcpy(c, t.candidate, sizeof c);
        memcpy(bound, t.bound, sizeof bound);
        ct_secret(c, sizeof c);
        ct_secret(bound, sizeof bound);
        mp_limb verdict = mp_rand_range_accept(c, t.words, t.top_mask, t.lo, bound);
        ct_public(&verdict, sizeof verdict);
        if ((verdict != 0) != t.accepted) {
            printf("%s: verdict %08x\n", t.what, verdict);
            failures++;
        }
    }
    printf("%zu cases, %d failures\n", sizeof cases / sizeof cases[0], failures);
    return failures != 0;
}
