#!/usr/bin/python3
"""Writes field_adx_asm.cpp: the Montgomery multiplication of the adx member
for 256, 384 and 512 bits, CIOS on 64-bit limbs with MULX and the two carry
chains of ADCX/ADOX, and the 512-bit modular addition and subtraction of the
point formulas (plain x86-64, all members; the smaller sizes use the fixed
curves' inline ones), as top-level x86-64 assembly (System V ABI).
Run from the repository root:
  python3 crypto/ec/brainpool/gen_field_adx.py > crypto/ec/brainpool/field_adx_asm.cpp

brainpoolN_mont_mul_adx(r, a, b): r = a*b/R mod p as 32-bit words, the same
words as the other members (T = (a*b + Q*p)/R, then T - p unless T < p).
Registers: a in rsi, b in rcx, rdx for MULX, two product registers and
L + 2 accumulator registers rotating by one each row; r stays on the stack.
No branch and no address depends on the operands."""

import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_consts import CURVES  # noqa: E402

POOL = ["%rax", "%rbx", "%rbp", "%rdi", "%r8", "%r9", "%r10", "%r11", "%r12", "%r13",
        "%r14", "%r15"]
SAVED = ["%rbx", "%rbp", "%r12", "%r13", "%r14", "%r15", "%rdi"]


def kernel(bits):
    L = bits // 64
    p = CURVES[bits]["p"]
    m0 = (-pow(p, -1, 1 << 64)) % (1 << 64)
    name = f"brainpool{bits}_mont_mul_adx"
    k = f".Lbp{bits}"
    lo, hi = POOL[0], POOL[1]
    t = POOL[2:2 + L + 2]
    assert len(t) == L + 2
    out = [f".globl {name}", f".type {name}, @function", ".p2align 5", f"{name}:",
           "endbr64"]
    out += [f"push {r}" for r in SAVED]
    out += ["mov %rdx, %rcx"]
    out += [f"xor {r}, {r}" for r in t]
    for i in range(L):
        # t += a * b_i, t[L + 1] (zero on entry) takes the two last carries.
        out += [f"mov {8 * i}(%rcx), %rdx", f"xor {lo}, {lo}"]
        for j in range(L):
            out += [f"mulx {8 * j}(%rsi), {lo}, {hi}", f"adox {lo}, {t[j]}",
                    f"adcx {hi}, {t[j + 1]}"]
        out += [f"mov $0, {lo}", f"adcx {lo}, {t[L + 1]}", f"adox {lo}, {t[L]}",
                f"adox {lo}, {t[L + 1]}"]
        # t = (t + m*p) / 2^64 with m = t_0 * m0inv: t_0 becomes zero and
        # serves as the next row's top register.
        out += [f"mov {t[0]}, %rdx", f"imul {k}_m0(%rip), %rdx", f"xor {lo}, {lo}"]
        for j in range(L):
            out += [f"mulx {k}_p+{8 * j}(%rip), {lo}, {hi}", f"adox {lo}, {t[j]}",
                    f"adcx {hi}, {t[j + 1]}"]
        out += [f"mov $0, {lo}", f"adcx {lo}, {t[L + 1]}", f"adox {lo}, {t[L]}",
                f"adox {lo}, {t[L + 1]}"]
        t = t[1:] + t[:1]
    # d = t - p; top = t_L - borrow is all ones exactly when t < p, and then
    # p comes back: r = d + (p AND top). The masked p passes through r,
    # whose pointer (pushed rdi) comes back in rcx.
    out += ["pop %rcx", f"sub {k}_p(%rip), {t[0]}"]
    out += [f"sbb {k}_p+{8 * j}(%rip), {t[j]}" for j in range(1, L)]
    out += [f"sbb $0, {t[L]}"]
    for j in range(L):
        out += [f"mov {k}_p+{8 * j}(%rip), %rsi", f"and {t[L]}, %rsi",
                f"mov %rsi, {8 * j}(%rcx)"]
    out += [f"add {t[0]}, 0(%rcx)"]
    out += [f"adc {t[j]}, {8 * j}(%rcx)" for j in range(1, L)]
    out += [f"pop {r}" for r in reversed(SAVED[:-1])]
    out += ["ret", f".size {name}, .-{name}", ".section .rodata", ".p2align 6", f"{k}_p:"]
    out += [f".quad 0x{(p >> (64 * j)) & ((1 << 64) - 1):016x}" for j in range(L)]
    out += [f"{k}_m0:", f".quad 0x{m0:016x}", ".text"]
    return out


ARITH = ["%rax", "%rcx", "%r8", "%r9", "%r10", "%r11", "%rbx", "%rbp", "%r12"]
CALLEE = {"%rbx", "%rbp", "%r12"}


def arith(bits, op):
    """brainpoolN_mod_add(r, x, y) and brainpoolN_mod_sub(r, x, y) on 64-bit
    limbs, with the words of the fixed curves' inline field addition and
    subtraction: the sum minus p unless it is below p (no carry, a borrow),
    the difference plus p when it borrowed. r may be x or y."""
    L = bits // 64
    name = f"brainpool{bits}_mod_{op}"
    k = f".Lbp{bits}"
    a, c = ARITH[:L], ARITH[L]
    saved = [r for r in ARITH[:L + 1] if r in CALLEE]
    out = [f".globl {name}", f".type {name}, @function", ".p2align 5", f"{name}:",
           "endbr64"]
    out += [f"push {r}" for r in saved]
    out += [f"xor {c}, {c}"]
    out += [f"mov {8 * j}(%rsi), {a[j]}" for j in range(L)]
    if op == "add":
        out += [f"add 0(%rdx), {a[0]}"]
        out += [f"adc {8 * j}(%rdx), {a[j]}" for j in range(1, L)]
        out += [f"adc $0, {c}", f"sub {k}_p(%rip), {a[0]}"]
        out += [f"sbb {k}_p+{8 * j}(%rip), {a[j]}" for j in range(1, L)]
        # carry - borrow is 1, 0 or -1; all ones (p back) only for -1.
        out += [f"sbb $0, {c}", f"sar $63, {c}"]
    else:
        out += [f"sub 0(%rdx), {a[0]}"]
        out += [f"sbb {8 * j}(%rdx), {a[j]}" for j in range(1, L)]
        out += [f"sbb {c}, {c}"]
    for j in range(L):
        out += [f"mov {k}_p+{8 * j}(%rip), %rsi", f"and {c}, %rsi", f"mov %rsi, {8 * j}(%rdi)"]
    out += [f"add {a[0]}, 0(%rdi)"]
    out += [f"adc {a[j]}, {8 * j}(%rdi)" for j in range(1, L)]
    out += [f"pop {r}" for r in reversed(saved)]
    out += ["ret", f".size {name}, .-{name}"]
    return out


def main():
    print("// Generated by crypto/ec/brainpool/gen_field_adx.py; do not edit.")
    print("// MULX/ADCX/ADOX Montgomery products of the brainpool adx member, and")
    print("// the 512-bit field addition and subtraction of the point formulas.")
    print("__asm__(")
    print('    ".text\\n"')
    lines = [line for bits in (256, 384, 512) for line in kernel(bits)]
    lines += arith(512, "add") + arith(512, "sub")
    for line in lines:
        print(f'    "{line}\\n"')
    print(");")


if __name__ == "__main__":
    main()
