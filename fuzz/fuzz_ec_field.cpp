// The field kernels of both tiers against the generic pair on arbitrary
// operands and moduli: the first byte picks the word count, the rest fills
// p (made odd), a and b.
#include "crypto/ec/internal.h"

#include <stdlib.h>
#include <string.h>

namespace {

const uint32_t kSizes[] = {4, 5, 6, 7, 8, 10, 12, 16, 17};

void take(mp_limb* w, uint32_t n, const uint8_t*& data, size_t& size)
{
    memset(w, 0, n * sizeof(mp_limb));
    size_t k = n * sizeof(mp_limb) < size ? n * sizeof(mp_limb) : size;
    memcpy(w, data, k);
    data += k;
    size -= k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint32_t n = kSizes[data[0] % 9];
    data++;
    size--;
    mp_limb p[ECP_MAX_WORDS], r2[ECP_MAX_WORDS], a[ECP_MAX_WORDS], b[ECP_MAX_WORDS];
    take(p, n, data, size);
    take(a, n, data, size);
    take(b, n, data, size);
    p[0] |= 1;
    p[n - 1] |= 1u << 31;
    prime_curve_descriptor curve{};
    if (!mp_mont_init_vartime(&curve.mont, p, r2, n))
        abort();
    mp_limb s[ECP_FIELD_SCRATCH_MAX];
    mp_limb want[ECP_MAX_WORDS], got[ECP_MAX_WORDS];
    ecp_field_ctx ctx{&curve, nullptr, nullptr, s};
    fp_mul_generic(want, a, b, &ctx);
    for (const fp_size_row* table : {fp_size_table_plain, fp_size_table_sse2}) {
        table[n].mul(got, a, b, &ctx);
        if (memcmp(got, want, n * sizeof(mp_limb)) != 0)
            abort();
        fp_mul_generic(want, a, a, &ctx);
        table[n].sqr(got, a, &ctx);
        if (memcmp(got, want, n * sizeof(mp_limb)) != 0)
            abort();
        fp_mul_generic(want, a, b, &ctx);
    }
    return 0;
}
