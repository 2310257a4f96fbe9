// Tier forcing for dispatch families whose tier spans more than one slot.
#pragma once

#include "crypto/hash/blake2_internal.h"
#include "crypto/hash/sha3_internal.h"
#include "tests/support/cpu.h"

namespace tarn_test {

// Holds both BLAKE2b slots (update and compress) at one tier.
struct force_b2b {
    slot_override<blake2b_update_fn> update;
    slot_override<blake2b_compress_fn> compress;
    explicit force_b2b(const blake2b_tier* t)
        : update(blake2b_update_slot, t->update), compress(blake2b_compress_slot, t->compress)
    {
    }
};

// Holds both BLAKE2s slots at one tier.
struct force_b2s {
    slot_override<blake2s_update_fn> update;
    slot_override<blake2s_compress_fn> compress;
    explicit force_b2s(const blake2s_tier* t)
        : update(blake2s_update_slot, t->update), compress(blake2s_compress_slot, t->compress)
    {
    }
};

// Holds both Keccak slots (permute and absorb) at one tier.
struct force_keccak {
    slot_override<keccak_permute_fn> permute;
    slot_override<keccak_absorb_fn> absorb;
    explicit force_keccak(const keccak_tier* t)
        : permute(keccak_permute_slot, t->permute), absorb(keccak_absorb_slot, t->absorb)
    {
    }
};

}  // namespace tarn_test
