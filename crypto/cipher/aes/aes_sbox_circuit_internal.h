// The Boyar-Peralta AES S-box circuit over any bit-plane word (a 32-bit
// integer in the portable tier, a 128-bit vector in the SSE2 and SSSE3
// tiers): 32 AND and 83 XOR, no lookup and no branch. Included by the tier
// files only, its functions internal to each.
#pragma once

namespace {

// XOR and AND of two plane words.
template <class T>
inline T x_(T a, T b)
{
    return a ^ b;
}

template <class T>
inline T a_(T a, T b)
{
    return a & b;
}

// The S-box on eight bit planes, input x0 being plane 7 (the most
// significant bit). With Affine the four complemented outputs (planes 0, 1,
// 5, 6) add 0x63; without, it computes A(b^-1), A the linear part of the
// affine map.
template <bool Affine, class T>
inline void aes_sbox_circuit(T q[8])
{
    const T n = Affine ? ~T{} : T{};
    T x0 = q[7], x1 = q[6], x2 = q[5], x3 = q[4], x4 = q[3], x5 = q[2], x6 = q[1], x7 = q[0];

    T y14 = x_(x3, x5), y13 = x_(x0, x6), y9 = x_(x0, x3), y8 = x_(x0, x5);
    T t0 = x_(x1, x2);
    T y1 = x_(t0, x7), y4 = x_(y1, x3), y12 = x_(y13, y14), y2 = x_(y1, x0), y5 = x_(y1, x6);
    T y3 = x_(y5, y8);
    T t1 = x_(x4, y12);
    T y15 = x_(t1, x5), y20 = x_(t1, x1), y6 = x_(y15, x7), y10 = x_(y15, t0), y11 = x_(y20, y9);
    T y7 = x_(x7, y11), y17 = x_(y10, y11), y19 = x_(y10, y8), y16 = x_(t0, y11);
    T y21 = x_(y13, y16), y18 = x_(x0, y16);

    T t2 = a_(y12, y15), t3 = a_(y3, y6), t4 = x_(t3, t2), t5 = a_(y4, x7), t6 = x_(t5, t2);
    T t7 = a_(y13, y16), t8 = a_(y5, y1), t9 = x_(t8, t7), t10 = a_(y2, y7), t11 = x_(t10, t7);
    T t12 = a_(y9, y11), t13 = a_(y14, y17), t14 = x_(t13, t12), t15 = a_(y8, y10), t16 = x_(t15, t12);
    T t17 = x_(t4, t14), t18 = x_(t6, t16), t19 = x_(t9, t14), t20 = x_(t11, t16);
    T t21 = x_(t17, y20), t22 = x_(t18, y19), t23 = x_(t19, y21), t24 = x_(t20, y18);

    T t25 = x_(t21, t22), t26 = a_(t21, t23), t27 = x_(t24, t26), t28 = a_(t25, t27);
    T t29 = x_(t28, t22), t30 = x_(t23, t24), t31 = x_(t22, t26), t32 = a_(t31, t30);
    T t33 = x_(t32, t24), t34 = x_(t23, t33), t35 = x_(t27, t33), t36 = a_(t24, t35);
    T t37 = x_(t36, t34), t38 = x_(t27, t36), t39 = a_(t29, t38), t40 = x_(t25, t39);

    T t41 = x_(t40, t37), t42 = x_(t29, t33), t43 = x_(t29, t40), t44 = x_(t33, t37);
    T t45 = x_(t42, t41);
    T z0 = a_(t44, y15), z1 = a_(t37, y6), z2 = a_(t33, x7), z3 = a_(t43, y16), z4 = a_(t40, y1);
    T z5 = a_(t29, y7), z6 = a_(t42, y11), z7 = a_(t45, y17), z8 = a_(t41, y10), z9 = a_(t44, y12);
    T z10 = a_(t37, y3), z11 = a_(t33, y4), z12 = a_(t43, y13), z13 = a_(t40, y5), z14 = a_(t29, y2);
    T z15 = a_(t42, y9), z16 = a_(t45, y14), z17 = a_(t41, y8);

    T t46 = x_(z15, z16), t47 = x_(z10, z11), t48 = x_(z5, z13), t49 = x_(z9, z10), t50 = x_(z2, z12);
    T t51 = x_(z2, z5), t52 = x_(z7, z8), t53 = x_(z0, z3), t54 = x_(z6, z7), t55 = x_(z16, z17);
    T t56 = x_(z12, t48), t57 = x_(t50, t53), t58 = x_(z4, t46), t59 = x_(z3, t54), t60 = x_(t46, t57);
    T t61 = x_(z14, t57), t62 = x_(t52, t58), t63 = x_(t49, t58), t64 = x_(z4, t59), t65 = x_(t61, t62);
    T t66 = x_(z1, t63);
    T s0 = x_(t59, t63), s6 = x_(t56, x_(t62, n)), s7 = x_(t48, x_(t60, n)), t67 = x_(t64, t65);
    T s3 = x_(t53, t66), s4 = x_(t51, t66), s5 = x_(t47, t65), s1 = x_(t64, x_(s3, n));
    T s2 = x_(t55, x_(t67, n));

    q[7] = s0;
    q[6] = s1;
    q[5] = s2;
    q[4] = s3;
    q[3] = s4;
    q[2] = s5;
    q[1] = s6;
    q[0] = s7;
}

// A^-1, the inverse of the affine map's linear part (no constant).
template <class T>
inline void aes_inv_linear(T q[8])
{
    T q0 = q[0], q1 = q[1], q2 = q[2], q3 = q[3], q4 = q[4], q5 = q[5], q6 = q[6], q7 = q[7];
    q[7] = x_(x_(q1, q4), q6);
    q[6] = x_(x_(q0, q3), q5);
    q[5] = x_(x_(q7, q2), q4);
    q[4] = x_(x_(q6, q1), q3);
    q[3] = x_(x_(q5, q0), q2);
    q[2] = x_(x_(q4, q7), q1);
    q[1] = x_(x_(q3, q6), q0);
    q[0] = x_(x_(q2, q5), q7);
}

}  // namespace
