// Keccak-f[1600] for BMI1 and BMI2: the portable code's structure without
// its complemented lanes, since ANDN computes chi's ~b & c in one
// instruction, and with RORX, which rotates into another register and keeps
// the source. No data-dependent branch or index.
#include "crypto/hash/keccak_round_internal.h"
#include "crypto/hash/sha3_internal.h"
#include "crypto/runtime/bytes.h"

#define TIER TARN_TARGET("bmi,bmi2")

// chi row by row: ANDN computes each ~b & c.
#define KECCAK_CHI_ANDN(E, row, rc)                                                               \
    E##row##a = Ba ^ (~Be & Bi) ^ (rc);                                                           \
    E##row##e = Be ^ (~Bi & Bo);                                                                  \
    E##row##i = Bi ^ (~Bo & Bu);                                                                  \
    E##row##o = Bo ^ (~Bu & Ba);                                                                  \
    E##row##u = Bu ^ (~Ba & Be);

namespace {

TIER inline __attribute__((always_inline)) void permute(uint64_t s[25])
{
    KECCAK_LOCALS(s);
    KECCAK_ROUNDS(KECCAK_CHI_ANDN)
    KECCAK_STORE(s);
}

}  // namespace

TIER void keccak_permute_bmi2(uint64_t lanes[25]) noexcept
{
    permute(lanes);
}

TIER void keccak_absorb_bmi2(uint64_t lanes[25], const uint8_t* data, size_t nblocks,
                             uint32_t rate) noexcept
{
    for (; nblocks > 0; nblocks--, data += rate) {
        for (uint32_t i = 0; i < rate / 8; i++)
            lanes[i] ^= load_le64(data + 8 * i);
        permute(lanes);
    }
}
