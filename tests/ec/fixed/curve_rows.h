// The fixed prime curves behind one record each, with the entries brought to
// one shape (plain affine points in, Jacobian out; decompression writes x
// then y), and their instruction-set members. Kept free of the curves'
// internal headers so the suite's own files stay light.
#pragma once

#include "crypto/ec/prime/prime_curve.h"
#include "crypto/runtime/cpu.h"

#include <atomic>
#include <string>
#include <vector>

namespace fixed_suite {

using words = std::vector<mp_limb>;

struct member {
    const char* name;
    const fixed_curve_ops* ops;
    std::vector<cpu_feature> needs;
    uint8_t tuning;  // the brainpool SSE2 square's path; 0 elsewhere
};

struct curve {
    const char* name;
    const char* openssl_name;  // the oracle's group
    const char* cavp;          // its section of the CAVP key-pair file, or null
    const char* wycheproof;    // its name in Wycheproof's ECDH point files, or null
    uint32_t W;                // words of a coordinate and of a scalar
    // The widest scalars (bits) mul_fixed and mul_var take, 0 where they
    // take scalars below n + 2 only.
    uint32_t fixed_bits, var_bits;
    const prime_curve_descriptor* desc;
    dispatch_slot<const fixed_curve_ops>* slot;
    std::atomic<uint8_t>* tuning;  // null when the curve has no tuning flag
    std::vector<member> members;
    uint32_t (*scratch_words)() noexcept;
    void (*mul_var)(mp_limb* out, const mp_limb* k, const mp_limb* point, const mp_limb* blind,
                    mp_limb* scratch) noexcept;
    void (*mul_fixed)(mp_limb* out, const mp_limb* k, mp_limb* scratch) noexcept;
    void (*muladd)(mp_limb* out, const mp_limb* u1, const mp_limb* u2, const mp_limb* q) noexcept;
    bool (*to_affine)(mp_limb* out, const mp_limb* point, mp_limb* scratch) noexcept;
    bool infinity_zeroes;  // to_affine writes zeros at infinity (else leaves out alone)
    bool (*check_x)(const mp_limb* point, const mp_limb* r) noexcept;
    bool (*on_curve)(const mp_limb* xy) noexcept;
    bool (*decompress)(mp_limb* xy, const mp_limb* x, uint32_t parity) noexcept;
    // Builds the fixed-base table where the curve's entries take one, with
    // scratch of table_scratch_words() words; null for the static tables.
    uint32_t (*table_scratch_words)() noexcept;
    void (*table_build)(mp_limb* scratch) noexcept;

    words p() const { return words(desc->mont.modulus, desc->mont.modulus + W); }
    words n() const
    {
        words r(W, 0);
        std::copy(desc->order, desc->order + desc->order_words, r.begin());
        return r;
    }
};

const std::vector<curve>& curves();

// One curve at one member: the suite's parameter.
struct curve_member {
    const curve* c;
    const member* m;
    std::string name() const;
    bool runnable() const;
};
const std::vector<curve_member>& curve_members();
// GoogleTest's name of a parameter: curve_member (letters, digits and '_').
struct member_name {
    template <class Info>
    std::string operator()(const Info& info) const
    {
        return info.param.name();
    }
};

// The members of the curves `keep` accepts.
std::vector<curve_member> members_where(bool (*keep)(const curve&));

// Holds the member (and its tuning) in the curve's slot for a scope.
class forced {
public:
    explicit forced(const curve_member& cm);
    ~forced();
    forced(const forced&) = delete;
    forced& operator=(const forced&) = delete;

private:
    const curve* c_;
    const fixed_curve_ops* saved_ops_;
    uint8_t saved_tuning_;
};

}  // namespace fixed_suite
