// Shared checks of the hash tests: CAVP files, streaming against one shot,
// and digests through the registry rows.
#pragma once

#include "crypto/hash/hash.h"
#include "crypto/hash/internal.h"
#include "crypto/hash/sha3.h"
#include "tests/support/cpu.h"
#include "tests/support/vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <random>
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

// The message (i * mul + add) mod 256, i from 0.
inline bytes pattern(size_t n, int mul = 7, int add = 3)
{
    bytes m(n);
    for (size_t i = 0; i < n; ++i)
        m[i] = uint8_t(i * mul + add);
    return m;
}

inline bytes str(const char* s) { return bytes(s, s + strlen(s)); }

inline bytes cat(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline bytes be32(uint32_t v)
{
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// Runs fn(out, outlen) into a buffer with a guard zone that must stay intact;
// returns the outlen bytes written.
template <class Fn>
bytes guarded(const char* what, uint32_t outlen, Fn fn)
{
    bytes buf(size_t(outlen) + 16, 0xcd);
    fn(buf.data(), outlen);
    for (size_t i = outlen; i < buf.size(); ++i)
        EXPECT_EQ(buf[i], 0xcd) << what << ": byte " << i << " written past " << outlen;
    buf.resize(outlen);
    return buf;
}

template <class Fn>
bytes guarded(uint32_t outlen, Fn fn)
{
    return guarded("", outlen, fn);
}

// Every cut of `whole` into three parts (empty parts included), plus the
// empty list when `whole` is empty.
inline std::vector<std::vector<byte_span>> splits(const bytes& whole)
{
    std::vector<std::vector<byte_span>> out;
    const uint8_t* p = whole.data();
    uint32_t n = uint32_t(whole.size());
    for (uint32_t i = 0; i <= n; ++i)
        for (uint32_t j = i; j <= n; ++j)
            out.push_back({{p, i}, {p + i, j - i}, {p + j, n - j}});
    if (n == 0)
        out.push_back({});
    return out;
}

// The SHA3-256 digest of b in hex: one value standing for many outputs.
inline std::string sha3_256_hex(const bytes& b)
{
    uint8_t d[32];
    sha3_256_digest(d, b.data(), uint32_t(b.size()));
    return hex(d, 32);
}

// RFC 7914 section 12: scrypt over PBKDF2-HMAC-SHA-256.
struct scrypt_case {
    const char *pw, *salt;
    uint32_t N, r, p;
    const char* dk;
};
inline const scrypt_case rfc7914_cases[] = {
    {"", "", 16, 1, 1,
     "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442fcd0069ded0948f8326a753a0fc81f17"
     "e8d3e0fb2e0d3628cf35e20c38d18906"},
    {"password", "NaCl", 1024, 8, 16,
     "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b3731622eaf30d92e22a3886ff109279d9830da"
     "c727afb94a83ee6d8360cbdfa2cc0640"},
    {"pleaseletmein", "SodiumChloride", 16384, 8, 1,
     "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2d5432955613f0fcf62d49705242a9af9"
     "e61e85dc0d651e40dfcf017b45575887"},
};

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

// For prefixes of msg of every length from 0 to msg.size(): the one-shot
// digest equals init/update/final fed in random pieces under 80 bytes.
// Returns the one-shot digests concatenated.
template <class Ctx, class OneShot, class Init, class Update, class Final>
bytes prefix_digests(const bytes& msg, size_t digest_size, std::mt19937& rng, OneShot one_shot,
                     Init init, Update update, Final final)
{
    bytes all;
    for (uint32_t n = 0; n <= msg.size(); n++) {
        bytes one(digest_size), inc(digest_size);
        one_shot(one.data(), msg.data(), n);
        Ctx ctx;
        init(&ctx);
        for (uint32_t at = 0; at < n;) {
            uint32_t piece = std::min<uint32_t>(rng() % 80, n - at);
            update(&ctx, msg.data() + at, piece);
            at += piece;
        }
        final(inc.data(), &ctx);
        EXPECT_EQ(hex(inc), hex(one)) << "length " << n;
        all.insert(all.end(), one.begin(), one.end());
    }
    return all;
}

// A fixed-length update form and the length it stands for.
template <class Ctx>
struct fixed_update {
    uint32_t len;
    void (*fn)(Ctx*, const void*) noexcept;
};

// Each form, at every position in a 64-byte block, leaves the state, count
// and buffered bytes the general update leaves.
template <class Ctx, class Init, class Update>
void check_fixed_updates(Init init, Update update, std::initializer_list<fixed_update<Ctx>> forms)
{
    bytes msg = pattern(128, 7, 1);
    for (const fixed_update<Ctx>& f : forms)
        for (uint32_t pos = 0; pos < 64; pos++) {
            Ctx a, b;
            init(&a);
            update(&a, msg.data(), pos);
            b = a;
            update(&a, msg.data() + pos, f.len);
            f.fn(&b, msg.data() + pos);
            ASSERT_EQ(memcmp(&a.state, &b.state, sizeof a.state), 0) << f.len << " at " << pos;
            ASSERT_EQ(memcmp(&a.count, &b.count, sizeof a.count), 0) << f.len << " at " << pos;
            ASSERT_EQ(memcmp(a.buffer, b.buffer, (pos + f.len) % 64), 0) << f.len << " at " << pos;
        }
}

// Two block functions over 64-byte blocks agree from random states on 0 to
// 3 random blocks.
template <size_t Words>
void check_compress_agree(void (*a)(uint64_t*, const uint8_t*, uint32_t) noexcept,
                          void (*b)(uint64_t*, const uint8_t*, uint32_t) noexcept, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    for (int trial = 0; trial < 50; trial++) {
        uint64_t s0[Words], s1[Words];
        uint8_t blocks[64 * 3];
        for (auto& w : s0)
            w = rng();
        for (auto& x : blocks)
            x = uint8_t(rng());
        memcpy(s1, s0, sizeof s0);
        uint32_t n = uint32_t(trial % 4);
        a(s0, blocks, n);
        b(s1, blocks, n);
        ASSERT_EQ(memcmp(s0, s1, sizeof s0), 0) << trial;
    }
}

}  // namespace hash_test
