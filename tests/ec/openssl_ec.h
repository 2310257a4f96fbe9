// OpenSSL as the test oracle of the specialised curves: owners for its
// objects, big numbers from our hex, and affine points in our hex form.
#pragma once

#include "tests/support/oracle.h"

#include <openssl/bn.h>
#include <openssl/ec.h>

#include <cctype>
#include <memory>
#include <string>

namespace openssl_ec {

using bn_ptr = tarn_test::owner<BIGNUM, BN_free>;
using point_ptr = tarn_test::owner<EC_POINT, EC_POINT_free>;
using group_ptr = tarn_test::owner<EC_GROUP, EC_GROUP_free>;

inline bn_ptr to_bn(const std::string& hex)
{
    BIGNUM* b = nullptr;
    const int used = BN_hex2bn(&b, hex.c_str());
    bn_ptr r(b);
    tarn_test::oracle_require(used > 0 && size_t(used) == hex.size(), "BN_hex2bn");
    return r;
}

// Lower-case hex without leading zeros ("0" for zero).
inline std::string bn_text(const BIGNUM* b)
{
    char* s = TARN_ORACLE_PTR(BN_bn2hex(b));
    std::string r(s);
    OPENSSL_free(s);
    for (auto& c : r)
        c = (char)std::tolower((unsigned char)c);
    const size_t nz = r.find_first_not_of('0');
    return nz == std::string::npos ? std::string("0") : r.substr(nz);
}

// "x y" of a point, "-" at infinity.
inline std::string affine(const EC_GROUP* g, const EC_POINT* p)
{
    if (EC_POINT_is_at_infinity(g, p))
        return "-";
    bn_ptr x(TARN_ORACLE_PTR(BN_new())), y(TARN_ORACLE_PTR(BN_new()));
    TARN_ORACLE_OK(EC_POINT_get_affine_coordinates(g, p, x.get(), y.get(), nullptr));
    return bn_text(x.get()) + " " + bn_text(y.get());
}

}  // namespace openssl_ec
