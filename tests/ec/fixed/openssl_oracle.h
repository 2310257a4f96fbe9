// OpenSSL's EC arithmetic as the suite's oracle, behind a small interface so
// the suite's files do not parse OpenSSL's headers. Points are plain affine
// words (x then y); an empty vector is the point at infinity. A failed
// OpenSSL call throws, failing the test.
#pragma once

#include "tests/ec/fixed/curve_rows.h"

#include <memory>
#include <stdint.h>
#include <vector>

namespace fixed_suite {

class ec_oracle {
public:
    ec_oracle(const char* openssl_name, uint32_t W);
    ~ec_oracle();
    ec_oracle(const ec_oracle&) = delete;
    ec_oracle& operator=(const ec_oracle&) = delete;

    words generator() const;
    // [u1]G + [u2]Q; either term may be left out (a null scalar).
    words mul_add(const words* u1, const words* u2, const words& q) const;
    words mul_g(const words& k) const { return mul_add(&k, nullptr, {}); }
    words mul(const words& k, const words& q) const { return mul_add(nullptr, &k, q); }
    words add(const words& a, const words& b) const;
    words negate(const words& a) const;
    // ECDSA over a digest of `digest.size()` bytes (at most the order's
    // bits): a signature (r then s, W words each) by the private key d, and
    // OpenSSL's verdict on (r, s) under the public point q.
    words ecdsa_sign(const words& d, const std::vector<uint8_t>& digest) const;
    bool ecdsa_verify(const std::vector<uint8_t>& digest, const words& r, const words& s,
                      const words& q) const;

private:
    struct state;
    std::unique_ptr<state> s_;
};

}  // namespace fixed_suite
