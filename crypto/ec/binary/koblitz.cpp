// Koblitz-curve multiplication: partial reduction of k modulo tau^m - 1,
// regular width-5 tau-adic recoding (one odd digit per four powers of tau),
// eight precomputed multiples and a loop of four Frobenius maps and one
// addition per digit. Constant time in k: fixed word counts, fixed digit
// count, masked selections; branches follow the signs of public constants.
#include "crypto/ec/binary/internal.h"
#include "crypto/mp/mp.h"
#include "crypto/runtime/ct.h"

// a_u + b_u*tau == u (mod tau^5) for u = 1, 3, ..., 15.
const uint32_t ec2m_tau_t5[2] = {26, 6};

// Subtracts each word from zero together with the borrow so far, so {1, 0} becomes {0xFFFFFFFF,
// 0xFFFFFFFF} and {0, 1} becomes {0, 0xFFFFFFFF}; zero stays zero.
void ec2m_negate(uint32_t* r, const uint32_t* a, uint32_t n) noexcept
{
    uint32_t borrow = 0;
    for (uint32_t i = 0; i < n; i++) {
        const uint64_t d = 0 - (uint64_t)a[i] - borrow;
        r[i] = (uint32_t)d;
        // The 64-bit difference wraps and sets bit 63 exactly when a[i] + borrow is above zero.
        borrow = (uint32_t)(d >> 63);
    }
}

// Multiplies |x| by y as unsigned numbers and applies the sign at the end. y is a magnitude too,
// with its sign passed in negative. With wanted = 1 the signed product is subtracted from acc,
// with wanted = 0 it is added. The product fills 2t words of scratch, so acc_words must be at
// least 2t.
void ec2m_signed_mul_add(uint32_t* acc, uint32_t acc_words, const uint32_t* y, uint32_t negative,
                         const uint32_t* x, uint8_t wanted, uint32_t t, uint32_t* scratch) noexcept
{
    uint32_t* mag = scratch + acc_words;
    const bool x_negative = (x[t - 1] >> 31) != 0;
    if (x_negative) {
        ec2m_negate(mag, x, t);
    } else {
        for (uint32_t i = 0; i < t; i++)
            mag[i] = x[i];
    }
    for (uint32_t i = 0; i < acc_words; i++)
        scratch[i] = 0;
    // Row j adds at word j and puts its carry in word j + t, which no earlier row has reached.
    for (uint32_t j = 0; j < t; j++)
        scratch[j + t] = mp_addmul_word(scratch + j, mag, t, y[j]);
    // s is 1 for a negative product. With wanted = 1, taking away a negative product means adding
    // its magnitude, hence the addition when the two agree.
    const uint8_t s = (uint8_t)((negative != 0) != x_negative);
    if (s == (wanted & 1))
        mp_add_inplace(acc, scratch, acc_words);
    else
        mp_sub_inplace(acc, scratch, acc_words);
}

// The forward pass stores running products of the denominators in pre, one inversion handles the
// last of them, and the backward pass peels off one denominator at a time. One zero denominator
// would turn the shared inverse into 0 and spoil every entry, so Z, and for lambda entries X as
// well, must be nonzero. cnt must be at least 1.
void ec2m_batch_to_table(uint32_t* table, const uint32_t* pts, uint32_t cnt, bool lambda,
                    const ec2m_curve* curve, uint32_t* pre, uint32_t* work) noexcept
{
    const uint32_t n = curve->words;
    uint32_t* prod = work + 2 * n;
    uint32_t* inv = work;
    uint32_t* d = work + n;
    for (uint32_t j = 0; j < cnt; j++) {
        const uint32_t* p = pts + 3 * n * j;
        // Lambda entries use X*Z as denominator, so that one inverse yields both X/Z and the
        // quotient y/x = Y/(X*Z).
        if (lambda)
            gf2m_mul(d, p, p + 2 * n, curve, prod);
        else
            gf2m_copy(d, p + 2 * n, n);
        if (j == 0)
            gf2m_copy(pre, d, n);
        else
            gf2m_mul(pre + n * j, pre + n * (j - 1), d, curve, prod);
    }
    gf2m_inv(inv, pre + n * (cnt - 1), curve, work + 2 * n);
    for (uint32_t j = cnt; j-- > 0;) {
        const uint32_t* p = pts + 3 * n * j;
        uint32_t* e = table + 2 * n * j;
        uint32_t dinv[EC2M_MAX_WORDS];
        // At this point inv is the inverse of d_0*...*d_j; multiplying by the prefix that ends at
        // j - 1 leaves 1/d_j.
        if (j > 0)
            gf2m_mul(dinv, pre + n * (j - 1), inv, curve, prod);
        else
            gf2m_copy(dinv, inv, n);
        if (lambda)
            gf2m_mul(d, p, p + 2 * n, curve, prod);
        else
            gf2m_copy(d, p + 2 * n, n);
        // Cancels d_j, so that inv matches the prefix the next round needs. It must follow the
        // computation of dinv, which uses the old value.
        gf2m_mul(inv, inv, d, curve, prod);
        if (lambda) {
            uint32_t x2[EC2M_MAX_WORDS];
            gf2m_sqr(x2, p, curve, prod);
            // With dinv = 1/(X*Z), X^2*dinv is x = X/Z, and (X^2 + Y)*dinv is x + y/x, because y =
            // Y/Z^2.
            gf2m_mul(e, x2, dinv, curve, prod);
            gf2m_add(x2, x2, p + n, n);
            gf2m_mul(e + n, x2, dinv, curve, prod);
        } else {
            gf2m_mul(e, p, dinv, curve, prod);
            // In LD coordinates y = Y/Z^2, so the inverse of Z is squared before it scales Y.
            gf2m_sqr(dinv, dinv, curve, prod);
            gf2m_mul(e + n, p + n, dinv, curve, prod);
        }
    }
}


namespace {

// r (n words) += v sign-extended; constant time.
void add_signed_word(uint32_t* r, uint32_t n, uint32_t v) noexcept
{
    // The upper words get copies of v's sign bit, so v = 0xFFFFFFFF subtracts 1 from the whole
    // number.
    const uint32_t ext = (uint32_t)((int32_t)v >> 31);
    uint64_t carry = 0;
    for (uint32_t i = 0; i < n; i++) {
        const uint64_t s = (uint64_t)r[i] + (i == 0 ? v : ext) + carry;
        r[i] = (uint32_t)s;
        carry = s >> 32;
    }
}

// q = t words of prod (u words) from bit `bit` up.
void extract(uint32_t* q, const uint32_t* prod, uint32_t u, uint32_t bit, uint32_t t) noexcept
{
    const uint32_t w = bit / 32, s = bit % 32;
    for (uint32_t j = 0; j < t; j++) {
        const uint32_t lo = w + j < u ? prod[w + j] : 0;
        const uint32_t hi = w + j + 1 < u ? prod[w + j + 1] : 0;
        // A shift of zero has its own case because hi << 32 would be undefined on a 32-bit word.
        q[j] = s ? (lo >> s) | (hi << (32 - s)) : lo;
    }
}

// Table of alpha_u * P, u = 1, 3, ..., 15, from P, 2P, 3P and their
// Frobenius images. Public data: branches on the residues.
void precompute(uint32_t* table, const uint32_t* p, bool lambda, const ec2m_curve* curve,
                uint32_t* area) noexcept
{
    const uint32_t n = curve->words;
    const int32_t(*res)[2] = ec2m_tau_residues[ec2m_tau_block(curve->koblitz_mu)];
    uint32_t* pts = area;             // 8 LD points
    uint32_t* pre = pts + 24 * n;     // prefix products (8n); first 2P and 3P
    uint32_t* mult = pre + 8 * n;     // affine P, 2P, 3P (6n)
    uint32_t* sa = mult + 6 * n;      // 2n
    uint32_t* sb = sa + 2 * n;        // 2n
    uint32_t* work = sb + 2 * n;      // formulas and inversion
    gf2m_copy(mult, p, 2 * n);
    // 2P and 3P borrow the space of pre, which is free until the final batch conversion. They are
    // made affine first, since the additions below take an affine second operand.
    uint32_t* p2 = pre;
    uint32_t* p3 = pre + 3 * n;
    gf2m_copy(p2, p, 2 * n);
    gf2m_set_one(p2 + 2 * n, n);
    ec2m_double(p2, p2, curve, work);
    ec2m_add_mixed_vartime(p3, p2, p, curve, work);
    uint32_t two_pts[6 * EC2M_MAX_WORDS], two_pre[2 * EC2M_MAX_WORDS];
    gf2m_copy(two_pts, pre, 6 * n);
    uint32_t affine[4 * EC2M_MAX_WORDS];
    ec2m_batch_to_table(affine, two_pts, 2, false, curve, two_pre, work);
    gf2m_copy(mult + 2 * n, affine, 4 * n);
    for (uint32_t u = 0; u < 8; u++) {
        const int32_t a = res[u][0], b = res[u][1];
        // The residues a are +-1 or +-3 and the nonzero b reach +-3, so |a| - 1 and |b| - 1 index
        // P, 2P and 3P directly.
        const uint32_t* A = mult + 2 * n * (uint32_t)((a < 0 ? -a : a) - 1);
        gf2m_copy(sa, A, 2 * n);
        // The negative of (x, y) on a binary curve is (x, x + y).
        if (a < 0)
            gf2m_add(sa + n, sa + n, sa, n);
        uint32_t* q = pts + 3 * n * u;
        gf2m_copy(q, sa, 2 * n);
        gf2m_set_one(q + 2 * n, n);
        if (b != 0) {
            const uint32_t* B = mult + 2 * n * (uint32_t)((b < 0 ? -b : b) - 1);
            gf2m_copy(sb, B, 2 * n);
            if (b < 0)
                gf2m_add(sb + n, sb + n, sb, n);
            // Squaring both coordinates applies tau, so q becomes a*P + tau(b*P).
            gf2m_sqr(sb, sb, curve, work);
            gf2m_sqr(sb + n, sb + n, curve, work);
            ec2m_add_mixed_vartime(q, q, sb, curve, work);
        }
    }
    ec2m_batch_to_table(table, pts, 8, lambda, curve, pre, work);
}

}  // namespace

void ec2m_mul_koblitz(uint32_t* out, const uint32_t* k, const uint32_t* p, const uint32_t* z,
                      const ec2m_curve* curve, uint32_t* scratch) noexcept
{
    const uint32_t n = curve->words;
    const uint32_t m = curve->m;
    const uint32_t t = n / 2 + 2;
    const uint32_t u = n + n / 2 + 4;
    const uint32_t w1 = n + 1;
    const uint32_t digits = (m + 3) / 4;
    const int32_t mu = curve->koblitz_mu;
    const uint32_t block = ec2m_tau_block(mu);
    const bool lambda = gf2m_mul_ops_get()->needs_pclmul != 0;
    const uint32_t* kd = curve->koblitz_data;
    // r0 + r1*tau is tau^m - 1, and g0, g1 are the scaled factors that give the quotient. All four
    // are signed numbers of t words.
    const uint32_t *r0 = kd, *r1 = kd + t, *g0 = kd + 2 * t, *g1 = kd + 3 * t;

    auto* digit = reinterpret_cast<int8_t*>(scratch);
    // The digits + 1 recoded digits take one byte each in front of the table: for m = 233 that is
    // 60 bytes, and 236/16 + 1 = 15 words hold exactly 60.
    uint32_t* table = scratch + (m + 3) / 16 + 1;
    uint32_t* work = table + 16 * n;

    // 1. Partial reduction: rho = k - q*(tau^m - 1), q_i = round(g_i*k / 2^(m+16)).
    {
        uint32_t* prod = work;
        uint32_t* rho0 = prod + u;
        uint32_t* rho1 = rho0 + u;
        uint32_t* q0 = rho1 + u;
        uint32_t* q1 = q0 + t;
        uint32_t* mag = q1 + t;
        uint32_t* sc = mag + t;
        const uint32_t* g[2] = {g0, g1};
        uint32_t* q[2] = {q0, q1};
        for (uint32_t i = 0; i < 2; i++) {
            if (g[i][t - 1] >> 31)
                ec2m_negate(mag, g[i], t);
            else
                gf2m_copy(mag, g[i], t);
            for (uint32_t j = 0; j < u; j++)
                prod[j] = 0;
            for (uint32_t j = 0; j < curve->n_words; j++)
                prod[j + t] = mp_addmul_word(prod + j, mag, t, k[j]);
            const uint32_t half = (m + 15) / 32;
            // Adding 2^(m+15) before the shift by m + 16 rounds to nearest. For m = 233 this is
            // bit 24 of word 7, and the quotient starts at bit 249. Rounding works on |g_i|*k; the
            // sign travels separately in neg0 and neg1.
            mp_add_word(prod + half, u - half, 1u << ((m + 15) % 32));
            extract(q[i], prod, u, m + 16, t);
        }
        const uint32_t neg0 = g0[t - 1] >> 31, neg1 = g1[t - 1] >> 31;
        for (uint32_t j = 0; j < u; j++) {
            rho0[j] = j < curve->n_words ? k[j] : 0;
            rho1[j] = 0;
        }
        // Expands k - (q0 + q1*tau)*(r0 + r1*tau) with tau^2 = mu*tau - 2. The -2 makes q1*r1
        // enter rho0 twice with a plus sign, and mu decides its sign in rho1. Since tau^m fixes
        // every point over the field, rho*P equals k*P.
        ec2m_signed_mul_add(rho0, u, q0, neg0, r0, 1, t, sc);
        ec2m_signed_mul_add(rho0, u, q1, neg1, r1, 0, t, sc);
        ec2m_signed_mul_add(rho0, u, q1, neg1, r1, 0, t, sc);
        ec2m_signed_mul_add(rho1, u, q0, neg0, r1, 1, t, sc);
        ec2m_signed_mul_add(rho1, u, q1, neg1, r0, 1, t, sc);
        ec2m_signed_mul_add(rho1, u, q1, neg1, r1, mu > 0 ? 1 : 0, t, sc);

        // 2. Regular recoding of rho0 + rho1*tau (low w + 1 words, signed).
        uint32_t* R0 = rho0;
        uint32_t* R1 = rho1;
        // The recoding needs an odd rho0. An even one is raised by 1, which adds P to the result,
        // and e records that P has to come off at the end.
        const uint32_t e = 1 & ~R0[0];
        R0[0] |= 1;
        const uint32_t t5 = ec2m_tau_t5[block];
        const int32_t(*res)[2] = ec2m_tau_residues[block];
        uint32_t* h = sc;
        for (uint32_t i = 0; i < digits; i++) {
            // Modulo tau^5, tau is congruent to t5, so the residue becomes an integer modulo 32.
            // For mu = 1, -3 + tau gives -3 + 6 = 3. R0 is odd and t5 even, so v is odd.
            const uint32_t v = (R0[0] + t5 * R1[0]) & 31;
            // Taking v - 16 gives an odd digit from -15 to 15 and leaves a remainder of 16 modulo
            // 32. That is divisible by tau^4 but not by tau^5, so the value is odd again after
            // four divisions. For example v = 3 gives d = -13, and 3 + 13 = 16.
            const uint32_t d = v - 16;  // as a signed value
            const uint32_t s = (uint32_t)((int32_t)d >> 31);
            const uint32_t mag_d = (d ^ s) - s;
            uint32_t pa = 0, pb = 0;
            // Reads all eight residues and keeps the wanted one by mask, so the digit does not
            // show in the access pattern.
            for (uint32_t j = 0; j < 8; j++) {
                const uint32_t eq = ct_mask_eq_u32(j, mag_d >> 1);
                pa |= (uint32_t)res[j][0] & eq;
                pb |= (uint32_t)res[j][1] & eq;
            }
            digit[i] = (int8_t)d;
            // s - (pa ^ s) is -pa for a positive digit and +pa for a negative one, so this takes
            // the signed multiple away.
            add_signed_word(R0, w1, s - (pa ^ s));
            add_signed_word(R1, w1, s - (pb ^ s));
            for (uint32_t r = 0; r < 4; r++) {
                // h = R0 / 2; R0 = R1 + mu*h; R1 = -h.
                for (uint32_t j = 0; j + 1 < w1; j++)
                    h[j] = (R0[j] >> 1) | (R0[j + 1] << 31);
                // The top word shifts arithmetically to keep the sign. The halving is exact,
                // because R0 is even before each of the four divisions.
                h[w1 - 1] = (uint32_t)((int32_t)R0[w1 - 1] >> 1);
                if (mu > 0)
                    mp_add(R0, R1, h, w1);
                else
                    mp_sub(R0, R1, h, w1);
                ec2m_negate(R1, h, w1);
            }
        }
        // No digit follows, so the remaining residue is centred around zero instead: 29 becomes
        // -3, and 13 stays 13.
        uint32_t last = (R0[0] + t5 * R1[0]) & 31;
        last -= 32 & ct_mask_u32(last >> 4);
        digit[digits] = (int8_t)last;

        // 3. Multiples of the point (public).
        precompute(table, p, lambda, curve, work + u);
        work[0] = e;  // kept for the parity correction
    }

    // 4. Main loop.
    const uint32_t e = work[0];
    uint32_t* acc = work + 1;
    uint32_t* entry = acc + 3 * n;
    uint32_t* tmp = entry + 2 * n;
    uint32_t* fs = tmp + 3 * n;
    for (uint32_t i = digits + 1; i-- > 0;) {
        const uint32_t d = (uint32_t)(int32_t)digit[i];
        const uint32_t s = (uint32_t)((int32_t)d >> 31);
        const uint32_t mag_d = (d ^ s) - s;
        // Digits are odd, so magnitudes 1, 3, ..., 15 map to entries 0 to 7.
        ec2m_select_slot.get()(entry, table, 8, 2 * n, mag_d >> 1);
        if (lambda) {
            // Negation turns y into x + y, which adds exactly 1 to x + y/x; in affine form x is
            // added to y instead.
            entry[n] ^= 1 & s;
        } else {
            for (uint32_t j = 0; j < n; j++)
                entry[n + j] ^= entry[j] & s;
        }
        if (i == digits) {
            // A given z sets the projective scale of the starting point. It multiplies both
            // coordinates once in lambda form, while LD form needs z^2 on y. z must be nonzero.
            if (z) {
                gf2m_mul(acc, entry, z, curve, fs);
                gf2m_mul(acc + n, entry + n, z, curve, fs);
                if (!lambda)
                    gf2m_mul(acc + n, acc + n, z, curve, fs);
                gf2m_copy(acc + 2 * n, z, n);
            } else {
                gf2m_copy(acc, entry, 2 * n);
                gf2m_set_one(acc + 2 * n, n);
            }
            continue;
        }
        // The last two digits use the complete addition, which takes LD and affine points. From
        // lambda form, y = x*(x + lambda) for the entry and Y = X*(X + L) for the accumulator,
        // which is converted just once, at i = 1.
        if (lambda && i <= 1) {
            uint32_t y[EC2M_MAX_WORDS];
            gf2m_add(y, entry + n, entry, n);
            gf2m_mul(entry + n, y, entry, curve, fs);
            if (i == 1) {
                gf2m_add(y, acc + n, acc, n);
                gf2m_mul(acc + n, y, acc, curve, fs);
            }
        }
        // Each digit stands for four powers of tau, and tau squares every coordinate in either
        // point form.
        for (uint32_t r = 0; r < 4; r++)
            for (uint32_t c = 0; c < 3; c++)
                gf2m_sqr(acc + c * n, acc + c * n, curve, fs);
        if (i >= 2) {
            if (lambda)
                ec2m_add_mixed(acc, acc, entry, curve, fs);
            else
                (void)ec2m_add_mixed_flagged(acc, acc, entry, curve, fs, 0);
        } else {
            ec2m_add_mixed_complete(acc, entry, curve, fs);
        }
    }
    // 5. k*P = rho(P) - e*P.
    gf2m_copy(tmp, acc, 3 * n);
    // Builds -P as (x, x + y). The subtraction is computed for either parity and the mask picks
    // the result, so timing does not reveal e.
    gf2m_copy(entry, p, n);
    gf2m_add(entry + n, p, p + n, n);
    ec2m_add_mixed_complete(tmp, entry, curve, fs);
    gf2m_cmove(acc, tmp, 3 * n, ct_mask_u32(e));
    gf2m_copy(out, acc, 3 * n);
}
