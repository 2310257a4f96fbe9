// Tier forcing for dispatch families whose tier spans more than one slot.
#pragma once

#include "crypto/hash/blake2_internal.h"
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

}  // namespace tarn_test
