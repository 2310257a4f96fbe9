#!/usr/bin/python3
"""Writes keccak_bmi2.cpp: keccak_permute_bmi2 and keccak_absorb_bmi2,
Keccak-f[1600] with BMI1 and BMI2 (ANDN, RORX), as x86-64
assembly (System V ABI; asm_source.py tells the form). Run from the
repository root:
  python3 crypto/hash/gen_keccak_bmi2.py > crypto/hash/keccak_bmi2.cpp

The rounds alternate between two 200-byte buffers on the stack, both
addressed from rsp: Zen 2 and later forward such a store to a later load of
the same place without the store-to-load latency (with the caller's state
as one of the two the kernel was 1-2% slower on Zen 3). The absorb copies
the state in once and out once a call; the permutation alone reads the
caller's state in its first round and writes it in its last (copies in and
out made a single permutation 3-6% slower than the compiled code before).

A round, output row by output row:
  - the row's five lanes, each xored with its column's D and rotated (rho
    and pi), into the registers B0..B4;
  - chi: ANDN gives each ~B[x+1] & B[x+2], one XOR adds B[x]; iota on lane 0;
  - the lane to the output buffer and into the next round's column sum C[x]
    (four columns in registers; the fifth summed from the output buffer in
    the last row, once the round's D registers are free).
The next round's D[x] = C[x-1] ^ rol(C[x+1], 1) goes into the registers that
held B, so the two sets of five trade roles every round, and a pass of two
rounds ends where it began. About 130 ALU operations a round; Zen 3 runs a
round in about 33.5 cycles, against 32.5 for four ALUs kept busy. Summing C
at the start of each round from the buffer instead cost 4-5%.

The absorb xors each block into the state in a written-out sequence for the
rates of SHA-3 and SHAKE (72, 104, 136, 144, 168 bytes), summing C from the
same registers (2-3% of a block at rate 136 against a loop over the lanes and
a pass over the state), and runs a loop over the lanes for any other rate.

Registers: D/B sets {rax, rbx, rcx, rdx, rsi} and {rdi, rbp, r8, r9, r10};
C[0..3] in r11..r14; r15 the chi temporary. In the rounds that address the
caller's state, r14 holds its pointer and C[3] is summed like C[4]. The
round constants are read through a pointer kept in the frame (rip-relative
outside the routine). Both buffers are cleared before returning.
Constant time: no branch and no address depends on the data (the branches
follow the block count, the rate and the round number)."""

import sys

sys.dont_write_bytecode = True  # keep the source tree clean

from asm_source import print_asm_source  # noqa: E402

PERMUTE = "_Z19keccak_permute_bmi2Pm"        # keccak_permute_bmi2(uint64_t*)
ABSORB = "_Z18keccak_absorb_bmi2PmPKhmj"     # keccak_absorb_bmi2(uint64_t*, const uint8_t*, size_t, uint32_t)

SET0 = ["rax", "rbx", "rcx", "rdx", "rsi"]
SET1 = ["rdi", "rbp", "r8", "r9", "r10"]
C4 = ["r11", "r12", "r13", "r14"]
T = "r15"
PTR = "r14"  # the caller's state in the permutation's first and last rounds
SAVED = ["rbx", "rbp", "r12", "r13", "r14", "r15"]
RATES = [72, 104, 136, 144, 168]

# Frame (from rsp, aligned to 64): the two state buffers, then the round
# constant pointer and its end for the rounds routine, the absorb's input
# pointer, lanes per block and blocks left, the caller's state pointer and
# rsp.
BUF = [0, 256]
RCP, RCP_END, INPUT, LANES, COUNT, STATE, CALLER = 512, 520, 528, 536, 544, 552, 560
FRAME = 576

# Rho and pi by output row: output lane (y, x) is chi over the row of
# B[x] = rol(A[y'][x'] ^ D[x'], r), given here as (y', x', r).
ROWS = [
    [(0, 0, 0), (1, 1, 44), (2, 2, 43), (3, 3, 21), (4, 4, 14)],
    [(0, 3, 28), (1, 4, 20), (2, 0, 3), (3, 1, 45), (4, 2, 61)],
    [(0, 1, 1), (1, 2, 6), (2, 3, 25), (3, 4, 8), (4, 0, 18)],
    [(0, 4, 27), (1, 0, 36), (2, 1, 10), (3, 2, 15), (4, 3, 56)],
    [(0, 2, 62), (1, 3, 55), (2, 4, 39), (3, 0, 41), (4, 1, 2)],
]


def lfsr(t):
    """rc(t) of FIPS 202 Algorithm 5."""
    if t % 255 == 0:
        return 1
    r = [1, 0, 0, 0, 0, 0, 0, 0]
    for _ in range(t % 255):
        r = [0] + r
        r[0] ^= r[8]
        r[4] ^= r[8]
        r[5] ^= r[8]
        r[6] ^= r[8]
        r = r[:8]
    return r[0]


def round_constants():
    """RC[0..23] of iota (FIPS 202, Algorithm 6): bit 2^j - 1 of RC[i] is
    rc(j + 7i)."""
    out = []
    for i in range(24):
        v = 0
        for j in range(7):
            if lfsr(j + 7 * i):
                v |= 1 << ((1 << j) - 1)
        out.append(v)
    return out


def lane(buf, y, x, off=0):
    """Lane (y, x) of stack buffer buf (0 or 1), or of the caller's state
    when buf is PTR; off is what the frame has moved by (8 inside the rounds
    routine, below its return address)."""
    if buf == PTR:
        return f"{8 * (5 * y + x)}(%{PTR})"
    return f"{off + BUF[buf] + 8 * (5 * y + x)}(%rsp)"


def d_from_c(c, d):
    out = []
    for x in range(5):
        out.append(f"rorx $63, %{c[(x + 1) % 5]}, %{d[x]}")
        out.append(f"xor %{c[(x + 4) % 5]}, %{d[x]}")
    return out


def round_ops(src, dst, d, b, rc, off=0, ncreg=4, theta=True):
    """One round from src into dst with D in d; the next round's D is left in
    b when theta is set. rc is the operand of the round constant. The sums C
    of the first ncreg columns build up in C4 as the rows are made; those of
    the others are read back from dst in the last row into d, free by then."""
    out = []
    c = C4[:ncreg] + d[:5 - ncreg]
    for y in range(5):
        for x, (sy, sx, r) in enumerate(ROWS[y]):
            out.append(f"mov {lane(src, sy, sx, off)}, %{b[x]}")
            out.append(f"xor %{d[sx]}, %{b[x]}")
            if r:
                out.append(f"rorx ${64 - r}, %{b[x]}, %{b[x]}")
        if y == 4 and theta:
            for x in range(ncreg, 5):
                out.append(f"mov {lane(dst, 0, x, off)}, %{c[x]}")
                for yy in range(1, 4):
                    out.append(f"xor {lane(dst, yy, x, off)}, %{c[x]}")
        for x in range(5):
            t = c[x] if theta and y == 0 and x < ncreg else T
            out += [f"andn %{b[(x + 2) % 5]}, %{b[(x + 1) % 5]}, %{t}", f"xor %{b[x]}, %{t}"]
            if y == 0 and x == 0:
                if rc[0] == "frame":
                    out += [f"mov {off + RCP}(%rsp), %{T}", f"xor {rc[1]}(%{T}), %{t}"]
                else:
                    out.append(f"xor .Lkeccak_bmi2_rc+{8 * rc[1]}(%rip), %{t}")
            out.append(f"mov %{t}, {lane(dst, y, x, off)}")
            if theta and y > 0 and (x < ncreg or y == 4):
                out.append(f"xor %{t}, %{c[x]}")
    if theta:
        out += d_from_c(c, b)
    return out


def rounds_routine():
    """Pairs of rounds as a local routine: buffer 0 holds the state and SET0
    its D on entry, and again on return; the frame's round constant pointer
    and its end say which pairs."""
    off = 8
    out = [".p2align 6", ".Lkeccak_bmi2_rounds:"]
    out += round_ops(0, 1, SET0, SET1, ("frame", 0), off)
    out += round_ops(1, 0, SET1, SET0, ("frame", 8), off)
    out += [f"mov {off + RCP}(%rsp), %{T}", f"add $16, %{T}", f"mov %{T}, {off + RCP}(%rsp)",
            f"cmp {off + RCP_END}(%rsp), %{T}",
            "jne .Lkeccak_bmi2_rounds", "ret"]
    return out


def rc_from(first):
    """The rounds routine's next call starts at round `first`."""
    return [f"lea .Lkeccak_bmi2_rc+{8 * first}(%rip), %{T}", f"mov %{T}, {RCP}(%rsp)"]


def rc_until(last):
    """The rounds routine stops before round `last` (a pair boundary)."""
    return [f"lea .Lkeccak_bmi2_rc+{8 * last}(%rip), %{T}", f"mov %{T}, {RCP_END}(%rsp)"]


def theta_with_input(n, before_d=()):
    """Xors input lanes 0..n-1 (at rsi) into buffer 0 and sums C over all
    its lanes, then D into SET0."""
    c = C4 + [SET1[0]]
    out = []
    for i in range(25):
        y, x = divmod(i, 5)
        if i < n:
            t = c[x] if y == 0 else T
            out += [f"mov {8 * i}(%rsi), %{t}", f"xor {lane(0, y, x)}, %{t}", f"mov %{t}, {lane(0, y, x)}"]
            if y:
                out.append(f"xor %{t}, %{c[x]}")
        else:
            out.append(f"{'mov' if y == 0 else 'xor'} {lane(0, y, x)}, %{c[x]}")
    out += list(before_d)
    out += d_from_c(c, SET0)
    return out


def prologue():
    """Saves registers and makes the frame."""
    out = [f"push %{r}" for r in SAVED]
    out += ["mov %rsp, %rax", f"sub ${FRAME}, %rsp", "and $-64, %rsp",
            f"mov %rax, {CALLER}(%rsp)", f"mov %rdi, {STATE}(%rsp)"]
    return out


def copy_in():
    out = []
    for i in range(25):
        out += [f"mov {8 * i}(%rdi), %rax", f"mov %rax, {lane(0, 0, i)}"]
    return out


def copy_out():
    out = [f"mov {STATE}(%rsp), %rdi"]
    for i in range(25):
        out += [f"mov {lane(0, 0, i)}, %rax", f"mov %rax, {8 * i}(%rdi)"]
    return out


def epilogue():
    """Clears both buffers, restores and returns."""
    out = ["pxor %xmm0, %xmm0"]
    out += [f"movdqa %xmm0, {16 * i}(%rsp)" for i in range(BUF[1] // 16 + 13)]
    out += [f"mov {CALLER}(%rsp), %rsp"]
    out += [f"pop %{r}" for r in reversed(SAVED)]
    out += ["ret"]
    return out


def permute():
    """The permutation alone: round 0 reads the caller's state and round 23
    writes it, rounds 2..21 run in the rounds routine."""
    out = prologue()
    out += [f"mov %rdi, %{PTR}"]
    c = C4[:3] + SET1[:2]
    for x in range(5):
        out.append(f"mov {lane(PTR, 0, x)}, %{c[x]}")
    for y in range(1, 5):
        for x in range(5):
            out.append(f"xor {lane(PTR, y, x)}, %{c[x]}")
    out += d_from_c(c, SET0)
    out += round_ops(PTR, 1, SET0, SET1, ("rip", 0), ncreg=3)
    out += round_ops(1, 0, SET1, SET0, ("rip", 1))
    out += rc_from(2) + rc_until(22)
    out += ["call .Lkeccak_bmi2_rounds"]
    out += round_ops(0, 1, SET0, SET1, ("rip", 22))
    out += [f"mov {STATE}(%rsp), %{PTR}"]
    out += round_ops(1, PTR, SET1, SET0, ("rip", 23), theta=False)
    out += epilogue()
    return out


def kernel():
    out = [f".globl {PERMUTE}", f".type {PERMUTE}, @function", ".p2align 6", f"{PERMUTE}:",
           "endbr64"]
    out += permute()
    out += [f".size {PERMUTE}, .-{PERMUTE}"]

    out += [f".globl {ABSORB}", f".type {ABSORB}, @function", ".p2align 6", f"{ABSORB}:",
            "endbr64",
            "test %rdx, %rdx",
            "jz .Lkeccak_bmi2_none"]
    out += prologue()
    out += copy_in()
    out += rc_until(24)
    out += [f"mov %rdx, {COUNT}(%rsp)"]
    for r in RATES:
        out += [f"cmp ${r}, %ecx", f"je .Lkeccak_bmi2_rate{r}"]
    # Any other rate: the lanes in a loop, then the sums from the state.
    out += ["shr $3, %ecx", f"mov %rcx, {LANES}(%rsp)",
            ".p2align 4", ".Lkeccak_bmi2_block:",
            f"mov {LANES}(%rsp), %rcx",
            "xor %edx, %edx",
            ".Lkeccak_bmi2_xor:",
            "mov (%rsi,%rdx,8), %rax",
            "xor %rax, (%rsp,%rdx,8)",
            "inc %rdx",
            "cmp %rcx, %rdx",
            "jne .Lkeccak_bmi2_xor",
            "lea (%rsi,%rcx,8), %rsi",
            f"mov %rsi, {INPUT}(%rsp)"]
    out += theta_with_input(0)
    out += rc_from(0)
    out += ["call .Lkeccak_bmi2_rounds",
            f"mov {INPUT}(%rsp), %rsi",
            f"decq {COUNT}(%rsp)",
            "jnz .Lkeccak_bmi2_block",
            "jmp .Lkeccak_bmi2_absorbed"]
    for r in RATES:
        out += [".p2align 4", f".Lkeccak_bmi2_rate{r}:"]
        out += theta_with_input(r // 8, [f"add ${r}, %rsi", f"mov %rsi, {INPUT}(%rsp)"])
        out += rc_from(0)
        out += ["call .Lkeccak_bmi2_rounds",
                f"mov {INPUT}(%rsp), %rsi",
                f"decq {COUNT}(%rsp)",
                f"jnz .Lkeccak_bmi2_rate{r}",
                "jmp .Lkeccak_bmi2_absorbed"]
    out += [".Lkeccak_bmi2_absorbed:"]
    out += copy_out()
    out += epilogue()
    out += [".Lkeccak_bmi2_none:", "ret"]
    out += rounds_routine()
    out += [f".size {ABSORB}, .-{ABSORB}"]

    out += [".section .rodata", ".p2align 6", ".Lkeccak_bmi2_rc:"]
    rc = round_constants()
    for i in range(0, 24, 2):
        out += [f".quad 0x{rc[i]:016x}, 0x{rc[i + 1]:016x}"]
    out += [".Lkeccak_bmi2_rc_end:", ".text"]
    return out


def main():
    print_asm_source(
        [
            "Generated by crypto/hash/gen_keccak_bmi2.py; do not edit.",
            "keccak_permute_bmi2 and keccak_absorb_bmi2: Keccak-f[1600] with ANDN and",
            "RORX, the state in two stack buffers and each round's column sums made",
            "in its last row (the generator's docstring tells the layout).",
        ],
        "crypto/hash/sha3_internal.h",
        "keccak_bmi2_code",
        kernel(),
    )


if __name__ == "__main__":
    main()
