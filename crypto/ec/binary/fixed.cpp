// Fixed-base multiplication from a table of signed-window multiples (no
// doubling), its table build, and the variable-time double-scalar product
// of verification.
#include "crypto/ec/binary/internal.h"
#include "crypto/ec/binary/lazy_table_internal.h"
#include "crypto/mp/mp.h"
#include "crypto/mp/recode_internal.h"
#include "crypto/runtime/ct.h"

namespace {

// Multiplies a fixed point by adding one table entry per signed scalar window. For window i the
// table holds the multiples 1 to 2^(w-1) of 2^(w*i)*P, so no doubling chain is needed and a
// negative digit negates its entry. Entries carry lambda or plain y depending on needs_pclmul,
// which the build and both multiplications read, so a table must be used with the kind of back-end
// that built it. ec2m_mul_fixed handles special cases with masks, while ec2m_muladd branches on
// public values and adds [u2]Q. The lazy getter builds a table on first use.
uint32_t window_bits(const ec2m_curve* curve) noexcept { return curve->n_bits <= 320 ? 6 : 7; }
uint32_t window_count(const ec2m_curve* curve) noexcept
{
    // The windows cover more than n_bits bits, so the top digit of a scalar below 2^n_bits is
    // never negative. For n_bits = 233 and w = 6 there are 39 windows, 234 bits.
    return curve->n_bits / window_bits(curve) + 1;
}

// Negation of a table entry: the bit flip of lambda, or y += x.
void negate_entry(uint32_t* e, uint32_t s, bool lambda, uint32_t n) noexcept
{
    // s is a full mask, all ones to negate and 0 to keep, so the sign causes no branch; lambda is
    // public.
    if (lambda) {
        e[n] ^= 1 & s;
    } else {
        for (uint32_t j = 0; j < n; j++)
            e[n + j] ^= e[j] & s;
    }
}

// y = x*(lambda + x) of a lambda-affine entry; Y = X*(L + X) of an accumulator.
void lambda_to_plain(uint32_t* p, const ec2m_curve* curve, uint32_t* prod) noexcept
{
    const uint32_t n = curve->words;
    uint32_t t[EC2M_MAX_WORDS];
    gf2m_add(t, p + n, p, n);
    gf2m_mul(p + n, t, p, curve, prod);
}

}  // namespace

uint32_t ec2m_fixed_table_words(const ec2m_curve* curve) noexcept
{
    // With 8-word fields and n_bits = 233 this is 39 * 32 * 16 = 19968 words.
    return window_count(curve) * (1u << (window_bits(curve) - 1)) * 2 * curve->words;
}

uint32_t ec2m_fixed_table_scratch_words(const ec2m_curve* curve) noexcept
{
    const uint32_t w = curve->words;
    return 68 * w + ((4 * w) << (window_bits(curve) - 1)) + 30;
}

void ec2m_fixed_table_build(uint32_t* table, const uint32_t* p, const ec2m_curve* curve,
                            uint32_t* scratch) noexcept
{
    const uint32_t n = curve->words;
    const uint32_t entries = 1u << (window_bits(curve) - 1);
    const uint32_t windows = window_count(curve);
    const bool lambda = gf2m_mul_ops_get()->needs_pclmul != 0;
    uint32_t* pts = scratch;
    // pts takes three elements per entry and pre one, which is the 4 * w share per entry in the
    // scratch formula.
    uint32_t* pre = pts + 3 * n * entries;
    uint32_t* work = pre + n * entries;
    uint32_t base[2 * EC2M_MAX_WORDS];
    gf2m_copy(base, p, 2 * n);
    for (uint32_t i = 0; i < windows; i++) {
        // pts[j] becomes (j + 1) * base: base with Z = 1, its double, then repeated additions of
        // base.
        gf2m_copy(pts, base, 2 * n);
        gf2m_set_one(pts + 2 * n, n);
        ec2m_double(pts + 3 * n, pts, curve, work);
        for (uint32_t j = 2; j < entries; j++)
            ec2m_add_mixed_vartime(pts + 3 * n * j, pts + 3 * n * (j - 1), base, curve, work);
        uint32_t next[3 * EC2M_MAX_WORDS];
        // Doubling the last entry, 2^(w-1) * base, gives 2^w * base for the next window. It is
        // made affine because the mixed addition takes an affine second operand.
        ec2m_double(next, pts + 3 * n * (entries - 1), curve, work);
        (void)ec2m_point_to_affine(base, next, curve, work);
        ec2m_batch_to_table(table + (size_t)i * entries * 2 * n, pts, entries, lambda, curve, pre,
                            work);
    }
}

void ec2m_mul_fixed(uint32_t* out, const uint32_t* k, const uint32_t* table,
                    const ec2m_curve* curve, uint32_t* scratch) noexcept
{
    const uint32_t n = curve->words;
    const uint32_t w = window_bits(curve);
    const uint32_t entries = 1u << (w - 1);
    const uint32_t windows = window_count(curve);
    const bool lambda = gf2m_mul_ops_get()->needs_pclmul != 0;
    ec2m_select_fn* select = ec2m_select_slot.get();
    uint32_t* acc = scratch;
    uint32_t* r = acc + 3 * n;
    uint32_t* entry = r + 3 * n;
    uint32_t* fs = entry + 2 * n;
    const size_t block = (size_t)entries * 2 * n;
    uint32_t mag, sign;
    uint32_t one[EC2M_MAX_WORDS];
    gf2m_set_one(one, n);

    mag = mp_window_digit(&sign, k, curve->n_words, w, windows - 1);
    // For digit 0 the index wraps, and Z = 0 below makes the accumulator infinity whatever x and y
    // were selected. The sign is ignored because the top digit is not negative.
    select(acc, table + block * (windows - 1), entries, 2 * n, mag - 1);
    gf2m_zero(acc + 2 * n, n);
    acc[2 * n] = 1 & ct_mask_nonzero_u32(mag);
    for (uint32_t i = windows - 1; i-- > 0;) {
        mag = mp_window_digit(&sign, k, curve->n_words, w, i);
        select(entry, table + block * i, entries, 2 * n, mag - 1);
        negate_entry(entry, sign, lambda, n);
        const uint32_t inf = gf2m_zero_mask(acc + 2 * n, n);
        const uint32_t zero = ct_mask_zero_u32(mag);
        uint32_t eq = 0;
        if (i >= 1) {
            if (lambda)
                ec2m_add_mixed(r, acc, entry, curve, fs);
            else
                (void)ec2m_add_mixed_flagged(r, acc, entry, curve, fs, 0);
        } else {
            // The lambda addition reports no equal points, so the last window switches to plain
            // form. n_bits of at least 8 gives two windows or more, so this pass runs on every
            // call and out leaves in Lopez-Dahab form.
            if (lambda) {
                lambda_to_plain(acc, curve, fs);
                lambda_to_plain(entry, curve, fs);
            }
            eq = ec2m_add_mixed_flagged(r, acc, entry, curve, fs, 0);
        }
        // The order matters: an infinite accumulator is first replaced by the entry, then a zero
        // digit restores the accumulator. When both hold, the result must stay infinity.
        gf2m_cmove(r, entry, 2 * n, inf);
        gf2m_cmove(r + 2 * n, one, n, inf);
        gf2m_cmove(r, acc, 3 * n, zero);
        if (i == 0) {
            // Only the last addition can meet equal points: -j*P + (-j*P).
            uint32_t* t = fs;
            // The doubling is computed whether or not it is needed. eq counts only for a finite
            // accumulator and a nonzero digit, since otherwise it compares leftover coordinates.
            ec2m_double(t, acc, curve, fs + 3 * n);
            gf2m_cmove(r, t, 3 * n, ~zero & eq & ~inf);
        }
        uint32_t* swap = acc;
        acc = r;
        r = swap;
    }
    gf2m_copy(out, acc, 3 * n);
}

void ec2m_muladd(uint32_t* out, const uint32_t* u1, const uint32_t* table, const uint32_t* u2,
                 const uint32_t* q, const ec2m_curve* curve) noexcept
{
    const uint32_t n = curve->words;
    const uint32_t nw = curve->n_words;
    const uint32_t w = window_bits(curve);
    const uint32_t entries = 1u << (w - 1);
    const uint32_t windows = window_count(curve);
    const bool lambda = gf2m_mul_ops_get()->needs_pclmul != 0;
    // Has to cover ec2m_scratch_words for the largest field: 18 words and m = 571 take 1300 words
    // plus the back-end's share.
    uint32_t scratch[1748];
    uint32_t k1[EC2M_MAX_WORDS + 2];
    gf2m_copy(k1, u1, nw);
    if (mp_cmp(u1, nw, curve->n, nw) >= 0)
        mp_mod(k1, u1, nw, curve->n, (curve->n_bits + 31) / 32);
    // The reduction yields just the words n_bits needs, and the recoding reads all nw, so the rest
    // must be zero.
    if ((curve->n_bits + 31) / 32 < nw)
        gf2m_zero(k1 + (curve->n_bits + 31) / 32, nw - (curve->n_bits + 31) / 32);

    uint32_t a[3 * EC2M_MAX_WORDS], entry[2 * EC2M_MAX_WORDS];
    gf2m_zero(a, 3 * n);
    const size_t block = (size_t)entries * 2 * n;
    for (uint32_t i = windows; i-- > 0;) {
        uint32_t mag, sign;
        mag = mp_window_digit(&sign, k1, nw, w, i);
        if (mag == 0)
            continue;
        gf2m_copy(entry, table + block * i + 2 * n * (mag - 1), 2 * n);
        negate_entry(entry, sign, lambda, n);
        if (!lambda) {
            ec2m_add_mixed_vartime(a, a, entry, curve, scratch);
        } else if (gf2m_is_zero_vartime(a + 2 * n, n)) {
            gf2m_copy(a, entry, 2 * n);
            gf2m_set_one(a + 2 * n, n);
        } else {
            uint32_t t[EC2M_MAX_WORDS];
            // x2*Z1 == X1 means equal or opposite points, where the lambda addition gives Z = 0.
            // Both operands then go through plain form, whose variable-time addition tells the two
            // cases apart.
            gf2m_mul(t, entry, a + 2 * n, curve, scratch);
            if (gf2m_equal_vartime(t, a, n)) {
                lambda_to_plain(a, curve, scratch);
                lambda_to_plain(entry, curve, scratch);
                ec2m_add_mixed_vartime(a, a, entry, curve, scratch);
                // Back to (X^2, X^2 + Y, X*Z).
                uint32_t x2[EC2M_MAX_WORDS];
                gf2m_sqr(x2, a, curve, scratch);
                gf2m_mul(a + 2 * n, a, a + 2 * n, curve, scratch);
                gf2m_add(a + n, x2, a + n, n);
                gf2m_copy(a, x2, n);
            } else {
                ec2m_add_mixed(a, a, entry, curve, scratch);
            }
        }
    }
    if (lambda)
        lambda_to_plain(a, curve, scratch);

    const bool small_x = q[0] <= 1 && gf2m_is_zero_vartime(q + 1, n - 1);
    uint32_t point[3 * EC2M_MAX_WORDS];
    if (curve->koblitz_mu != 0 && mp_cmp(u2, nw, curve->n, nw) < 0 && !small_x) {
        ec2m_mul_koblitz(point, u2, q, nullptr, curve, scratch);
        // The closing addition needs an affine point. If [u2]Q is infinity there is none, and the
        // sum is just a.
        if (!ec2m_point_to_affine(point, point, curve, scratch)) {
            gf2m_copy(out, a, 3 * n);
            return;
        }
    } else {
        const uint32_t inf = ec2m_mul_ladder(point, u2, mp_bit_length(u2, nw), q, nullptr, curve,
                                             scratch);
        if (inf) {
            gf2m_copy(out, a, 3 * n);
            return;
        }
    }
    ec2m_add_mixed_vartime(out, a, point, curve, scratch);
}

const uint32_t* ec2m_lazy_table_get(ec2m_lazy_table* t) noexcept
{
    // The acquire load pairs with the release store below, so a thread that sees ready set also
    // sees the finished table.
    if (!t->ready.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> guard(t->lock);
        // Checked again under the lock: a thread that waited while another built the table must
        // not build it over. The lock also guards the shared scratch.
        if (!t->ready.load(std::memory_order_relaxed)) {
            ec2m_fixed_table_build(t->table, t->base_point, t->curve, t->scratch);
            t->builds.fetch_add(1, std::memory_order_relaxed);
            t->ready.store(1, std::memory_order_release);
        }
    }
    return t->table;
}

void ec2m_lazy_table_reset(ec2m_lazy_table* t) noexcept
{
    std::lock_guard<std::mutex> guard(t->lock);
    // The next get rebuilds into the same storage, so no thread may still be reading through a
    // pointer obtained earlier.
    t->ready.store(0, std::memory_order_relaxed);
}
