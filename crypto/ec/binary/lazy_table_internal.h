// A curve's base-point table for the generic binary code, built on first use
// and once, for the curves that keep one in static storage (B-233, K-233).
#pragma once

#include "crypto/ec/binary/ec2m.h"

#include <atomic>
#include <mutex>
#include <stdint.h>

// table and scratch are the caller's static arrays (ec2m_fixed_table_words
// and ec2m_fixed_table_scratch_words words). The flag is published with
// release order after the whole table, so a reader that sees it set with
// acquire sees the table; builds counts builds, for tests.
struct ec2m_lazy_table {
    uint32_t* table;
    uint32_t* scratch;
    const uint32_t* base_point;
    const ec2m_curve* curve;
    std::mutex lock;
    std::atomic<uint8_t> ready{0};
    std::atomic<uint32_t> builds{0};
};

// The table, built now under the lock when no call has built it yet.
const uint32_t* ec2m_lazy_table_get(ec2m_lazy_table* t) noexcept;

// Forgets the table, so that a test can watch a first build again (call it
// while no other thread uses the table).
void ec2m_lazy_table_reset(ec2m_lazy_table* t) noexcept;
