// Shared checks of the hash tests: CAVP files, streaming against one shot,
// and digests through the registry rows.
#pragma once

#include "crypto/hash/hash.h"
#include "crypto/hash/internal.h"
#include "tests/support/cpu.h"
#include "tests/support/vectors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hash_test {

using tarn_test::bytes;
using tarn_test::hex;
using tarn_test::unhex;

// The digest of msg through the registry row's one-shot function.
inline std::string digest_hex(hash_id id, const void* msg, size_t len)
{
    uint8_t out[HASH_DIGEST_MAX];
    hash_digest(id, out, msg, uint32_t(len));
    return hex(out, size_t(hash_digest_size(id)));
}

// The digest fed in pieces of `piece` bytes through init/update/final.
inline std::string streamed_hex(hash_id id, const uint8_t* msg, size_t len, size_t piece)
{
    alignas(16) uint8_t ctx[HASH_CONTEXT_MAX];
    const hash_ops& ops = hash_ops_table[id];
    ops.init(ctx);
    for (size_t off = 0; off < len; off += piece)
        ops.update(ctx, msg + off, uint32_t(len - off < piece ? len - off : piece));
    uint8_t out[HASH_DIGEST_MAX];
    ops.final(out, ctx);
    return hex(out, size_t(hash_digest_size(id)));
}

// The message (i * 7 + 3) mod 256, i from 0.
inline bytes pattern(size_t n)
{
    bytes m(n);
    for (size_t i = 0; i < n; ++i)
        m[i] = uint8_t(i * 7 + 3);
    return m;
}

// Every record of a CAVP file, one shot and streamed in 61-byte pieces.
inline void check_cavp(hash_id id, const std::string& dir, const std::string& file)
{
    auto records = tarn_test::read_rsp_hash(dir + "/" + file);
    ASSERT_FALSE(records.empty()) << file;
    for (const auto& r : records) {
        EXPECT_EQ(digest_hex(id, r.msg.data(), r.msg.size()), hex(r.md))
            << file << " line " << r.line;
        EXPECT_EQ(streamed_hex(id, r.msg.data(), r.msg.size(), 61), hex(r.md))
            << file << " line " << r.line;
    }
}

// Pieces of every size from 1 to max_piece, from an odd address, give the
// one-shot digest.
inline void check_streaming(hash_id id, size_t len, size_t max_piece)
{
    std::vector<uint8_t> storage(len + 1);
    uint8_t* msg = storage.data() + 1;
    bytes m = pattern(len);
    std::copy(m.begin(), m.end(), msg);
    const std::string expected = digest_hex(id, msg, len);
    for (size_t piece = 1; piece <= max_piece; ++piece)
        ASSERT_EQ(streamed_hex(id, msg, len, piece), expected) << "piece " << piece;
}

// Runs body once per runnable variant with the slot forced to it.
template <class Fn, class Body>
void for_each_variant(dispatch_slot<Fn>& slot,
                      std::initializer_list<tarn_test::variant<Fn>> variants, Body body)
{
    for (const auto& v : variants) {
        TARN_SKIP_VARIANT_IF_MISSING(v);
        SCOPED_TRACE(v.name);
        tarn_test::slot_override<Fn> force(slot, v.fn);
        body();
    }
}

}  // namespace hash_test
