/*
 * Points the library's dispatch slots at what a given processor record would choose, for as long
 * as a slots_as object lives. One function, visit, walks the slots in a fixed order, asks the
 * library's own choosers about the record and passes each answer to hold. Constructing slots_as
 * runs that walk with changes applied and fills its lists; its destructor undoes them backwards.
 * every_slot runs the same walk without touching a slot, so its list matches slots_as::values()
 * index by index. Two further functions cut a record down to features this host has, so that the
 * held choices can run here.
 */
#include "tests/support/slots.h"

#include "crypto/cipher/aes/internal.h"
#include "crypto/cipher/internal.h"
#include "crypto/ec/b233/b233_internal.h"
#include "crypto/ec/binary/internal.h"
#include "crypto/ec/brainpool/internal.h"
#include "crypto/ec/k233/internal.h"
#include "crypto/ec/p224/p224_internal.h"
#include "crypto/ec/p256/p256_internal.h"
#include "crypto/ec/p384/p384_internal.h"
#include "crypto/ec/p521/internal.h"
#include "crypto/ec/p521/p521.h"
#include "crypto/ec/prime/internal.h"
#include "crypto/ec/secp256k1/internal.h"
#include "crypto/ec/secp256k1/secp256k1.h"
#include "crypto/ec/sm2/internal.h"
#include "crypto/ec/sm2/sm2.h"
#include "crypto/ecx/curve448_internal.h"
#include "crypto/ecx/internal.h"
#include "crypto/hash/blake2_internal.h"
#include "crypto/hash/internal.h"
#include "crypto/hash/sha3_internal.h"
#include "crypto/mp/internal.h"
#include "crypto/rng/internal.h"
#include "crypto/runtime/internal.h"
#include "tests/support/cpu_kinds.h"

#include <algorithm>
#include <type_traits>

namespace tarn_test {

namespace {

// ci's features that `can` keeps, with ci's vendor, family, model, stepping
// and core marks, decoded again.
template <class Can>
cpu_info kept_to(const cpu_info& ci, Can can)
{
    // The record is asked first, so can is called only for features ci has. If ci has SSE2 and
    // AVX2 and can refuses AVX2, keep ends with SSE2 alone.
    std::vector<cpu_feature> keep;
    for (uint32_t f = CPU_SSE; f <= CPU_OSXSAVE; f++)
        if (cpu_has(ci, cpu_feature(f)) && can(cpu_feature(f)))
            keep.push_back(cpu_feature(f));
    cpu_info out = fake_cpu(keep.data(), keep.size(), ci.vendor, ci.family, ci.model);
    uint32_t leaf7[4];
    // The fourth word of leaf 7 carries the two core marks. They are copied from ci without asking
    // can, because they tell core models apart and are not in the feature list.
    cpu_leaf(ci, 7, leaf7);
    return with_stepping(with_core_marks(out, leaf7[3] & (CPU_MARK_AVX512FP16 | CPU_MARK_AMX_TILE)),
                         ci.stepping);
}

}  // namespace

// Asks machine_has, which the feature view counts as a read of that feature. Called within a
// recorded test, this adds a "feature:" word for each feature of ci in the loop's range.
cpu_info as_host_can(const cpu_info& ci)
{
    return kept_to(ci, [](cpu_feature f) { return machine_has(f); });
}

// Compares with the library's record of this host directly instead of asking machine_has.
cpu_info as_host_record_can(const cpu_info& ci)
{
    return kept_to(ci, [](cpu_feature f) { return cpu_has(*cpu_info_get(), f); });
}

namespace {

// What slots_as keeps: how to restore each slot, and which slots it holds.
// With apply false nothing is set: only the list of slots is made.
struct holder {
    bool apply;
    // Undo steps in the order the changes were made. This list can be longer than the others,
    // since the Brainpool flags add steps of their own.
    std::vector<std::function<void()>>& restore;
    // held, values and names grow together, one entry a slot, so an index means the same slot in
    // all three.
    std::vector<const void*>& held;
    std::vector<const void*>& values;
    std::vector<const char*>& names;
    // Null unless the caller wants accessors, as every_slot does.
    std::vector<slot_access>* access;
};

// T is a function type for a kernel slot and an object type for a table slot; the accessor's table
// flag comes from that. The lambdas keep a reference to the slot, so it must outlive them.
template <class T>
void hold(holder& h, const char* name, dispatch_slot<T>& slot, T* value)
{
    h.held.push_back(&slot);
    h.values.push_back(reinterpret_cast<const void*>(value));
    h.names.push_back(name);
    if (h.access)
        h.access->push_back({name, &slot, !std::is_function_v<T>,
                             [&slot] { return reinterpret_cast<const void*>(slot.get()); },
                             [&slot](const void* p) { slot.set(reinterpret_cast<T*>(const_cast<void*>(p))); }});
    // The lists are filled by now; a walk that only lists leaves before the slot is read or
    // written.
    if (!h.apply)
        return;
    // Whatever the slot holds now is saved, be it a resolver, a null table, or the choice of an
    // enclosing slots_as.
    T* saved = slot.get();
    h.restore.push_back([&slot, saved] { slot.set(saved); });
    slot.set(value);
}

// Holds a slot under its own name.
#define TARN_HOLD(slot, value) hold(r, #slot, slot, value)

// Callers compare results of different records by index, so the slots and their order must not
// depend on ci: a hold made only for some records would shift all later entries.
void visit(holder& r, const cpu_info& ci)
{
    // crypto/runtime
    const bits_scan_choice bits = bits_scan_choose(ci);
    TARN_HOLD(bits_clz8_slot, bits.clz8);
    TARN_HOLD(bits_clz16_slot, bits.clz16);
    TARN_HOLD(bits_clz32_slot, bits.clz32);
    TARN_HOLD(bits_ctz8_slot, bits.ctz8);
    TARN_HOLD(bits_ctz16_slot, bits.ctz16);
    TARN_HOLD(bits_ctz32_slot, bits.ctz32);
    TARN_HOLD(mem_xor_slot, mem_xor_choose(ci));
    TARN_HOLD(vector_state_clear_slot, vector_state_clear_choose(ci));
    // The register wipe follows the host's registers in every class: the
    // C library picks its string functions by host, not by the class.
    TARN_HOLD(vector_registers_wipe_slot, vector_registers_wipe_choose(*cpu_info_get()));
    const ct_choice ct = ct_choose(ci);
    TARN_HOLD(ascii_equal_nocase_slot, ct.ascii_equal_nocase);
    TARN_HOLD(ct_is_zero_slot, ct.ct_is_zero);
    TARN_HOLD(mem_is_zero_slot, ct.mem_is_zero);
    TARN_HOLD(entropy_cpu_fill_slot, entropy_cpu_fill_choose(ci));
    const ascii_scan_choice ascii = ascii_scan_choose(ci);
    TARN_HOLD(ascii_has_nonascii_slot, ascii.has_nonascii);
    TARN_HOLD(ascii_cstr_has_nonascii_slot, ascii.cstr_has_nonascii);
    TARN_HOLD(crc32_absorb_slot, crc32_absorb_choose(ci));
    // crypto/hash
    TARN_HOLD(sha1_compress_slot, sha1_compress_choose(ci));
    TARN_HOLD(sha256_compress_slot, sha256_compress_choose(ci));
    TARN_HOLD(sha512_compress_slot, sha512_compress_choose(ci));
    TARN_HOLD(sha512_short_slot, sha512_short_choose(ci));
    // The tier pointer is read without a null test, so the chooser must return a tier for any
    // record, as must those for BLAKE2s, Keccak and GHASH below.
    const blake2b_tier* b2b = blake2b_choose(ci);
    TARN_HOLD(blake2b_update_slot, b2b->update);
    TARN_HOLD(blake2b_compress_slot, b2b->compress);
    const blake2s_tier* b2s = blake2s_choose(ci);
    TARN_HOLD(blake2s_update_slot, b2s->update);
    TARN_HOLD(blake2s_compress_slot, b2s->compress);
    const keccak_tier* keccak = keccak_choose(ci);
    TARN_HOLD(keccak_permute_slot, keccak->permute);
    TARN_HOLD(keccak_absorb_slot, keccak->absorb);
    TARN_HOLD(tiger_compress_slot, tiger_compress_choose(ci));
    TARN_HOLD(whirlpool_compress_slot, whirlpool_compress_choose(ci));
    // crypto/cipher
    const aes_tier aes = aes_choose(ci);
// AES_OPERATIONS expands this once per operation, so an operation added there is held too. An
// entry aes_wipe_key would hold aes_wipe_key_slot, under that name, at aes.aes_wipe_key.
#define TARN_HOLD_AES(op, type) hold(r, #op "_slot", op##_slot, aes.op);
    AES_OPERATIONS(TARN_HOLD_AES)
#undef TARN_HOLD_AES
    const ghash_tier* ghash = ghash_choose(ci);
    TARN_HOLD(ghash_update_blocks_slot, ghash->update);
    TARN_HOLD(ghash_precompute_slot, ghash->precompute);
    TARN_HOLD(aes_aead_keep_if_slot, aes_aead_keep_if_choose(ci));
    TARN_HOLD(chacha20_table_slot, chacha20_choose(ci));
    TARN_HOLD(poly1305_table_slot, poly1305_choose(ci));
    // crypto/mp: the 28-bit kernels first, as the library's resolver does.
    const mp_mont28_choice m28 = mp_mont28_choose(&ci);
    TARN_HOLD(mp_mont28_mul_slot, m28.mul);
    TARN_HOLD(mp_mont28_sqr_slot, m28.sqr);
    const mp_mont_exp_choice exp = mp_mont_exp_choose(&ci);
    TARN_HOLD(mp_mont_exp_slot, exp.exp);
    TARN_HOLD(mp_mont_exp_vartime_slot, exp.exp_vartime);
    const mp_mont_prod_choice prod = mp_mont_prod_choose(&ci);
    TARN_HOLD(mp_mont_mul64_slot, prod.mul);
    TARN_HOLD(mp_mont_sqr64_slot, prod.sqr);
    // crypto/ec
    TARN_HOLD(fp_get_size_table_slot, fp_get_size_table_choose(ci));
    TARN_HOLD(ecp_select_slot, ecp_select_choose(ci));
    TARN_HOLD(ecp_select16_slot, ecp_select16_choose(ci));
    TARN_HOLD(p224_ops_slot, p224_ops_choose(ci));
    TARN_HOLD(p256_ops_slot, p256_ops_choose(ci));
    TARN_HOLD(p256_select_slot, p256_select_choose(ci));
    TARN_HOLD(p384_ops_slot, p384_ops_choose(ci));
    TARN_HOLD(p521_ops_slot, p521_ops_choose(ci));
    TARN_HOLD(secp256k1_ops_slot, secp256k1_ops_choose(ci));
    TARN_HOLD(sm2_ops_slot, sm2_ops_choose(ci));
    // The SSE2 Brainpool square reads its tuning flag, set before the slot.
    const uint8_t bp_tuning = brainpool_tuning_choose(ci);
// The flag's undo step is queued before the slot's, so the reversed undo puts the slot back first
// and the flag after it. The flag does not appear in held or values: two records can show the same
// SSE2 table and still square differently, and a comparison must also look at
// brainpool_tuning_choose.
#define TARN_HOLD_BRAINPOOL(N)                                                                  \
    {                                                                                           \
        if (r.apply) {                                                                          \
            const uint8_t saved = brainpool##N##_cpu_tuning.load();                             \
            r.restore.push_back([saved] { brainpool##N##_cpu_tuning.store(saved); });           \
            brainpool##N##_cpu_tuning.store(bp_tuning);                                         \
        }                                                                                       \
        hold(r, "brainpool" #N "_ops_slot", brainpool##N##_ops_slot,                            \
             brainpool##N##_ops_choose(ci));                                                    \
    }
    TARN_HOLD_BRAINPOOL(256)
    TARN_HOLD_BRAINPOOL(384)
    TARN_HOLD_BRAINPOOL(512)
#undef TARN_HOLD_BRAINPOOL
    TARN_HOLD(gf2m_mul_ops_slot, gf2m_mul_ops_choose(ci));
    TARN_HOLD(ec2m_select_slot, ec2m_select_choose(ci));
    TARN_HOLD(b233_ops_slot, b233_ops_choose(ci));
    TARN_HOLD(k233_ops_slot, k233_ops_choose(ci));
    // crypto/ecx
    TARN_HOLD(curve25519_backend_slot, curve25519_backend_choose(ci));
    TARN_HOLD(curve448_backend_slot, curve448_backend_choose(ci));
    // crypto/rng
    TARN_HOLD(rng_cipher_slot, rng_cipher_choose(ci));
}
#undef TARN_HOLD

}  // namespace

slots_as::slots_as(const cpu_info& ci)
{
    holder r{true, restore_, held_, values_, names_, nullptr};
    visit(r, ci);
}

std::vector<slot_access> every_slot()
{
    // Scratch lists that holder needs; they can die here because the accessors refer to the slots
    // alone. The host's record only feeds the choosers, and the values they give are dropped.
    std::vector<std::function<void()>> restore;
    std::vector<const void*> held, values;
    std::vector<const char*> names;
    std::vector<slot_access> access;
    holder r{false, restore, held, values, names, &access};
    visit(r, *cpu_info_get());
    return access;
}

// Matches by the slot's own address, not by what it holds.
bool slots_as::holds(const void* slot) const
{
    return std::find(held_.begin(), held_.end(), slot) != held_.end();
}

slots_as::~slots_as()
{
    // Backwards, so that a slot's undo comes before that of its flag. Nested objects must likewise
    // end innermost first: the inner one puts back the outer one's choices, then the outer one the
    // values from before both.
    for (auto it = restore_.rbegin(); it != restore_.rend(); ++it)
        (*it)();
}

}  // namespace tarn_test
