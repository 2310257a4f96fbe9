#!/usr/bin/python3
"""Writes sha512_avx2.cpp: sha512_compress_avx2, the SHA-512 block function
for AVX2 and BMI2, as x86-64 assembly (System V ABI; asm_source.py tells the form).
Run from the repository root:
  python3 crypto/hash/gen_sha512_avx2.py > crypto/hash/sha512_avx2.cpp

Blocks go in pairs, as in the AVX-512 tier (sha512_simd256.inc): a ymm
register holds two consecutive schedule words of the first block in its low
lane and the same words of the second block in its high lane, so one pass of
vector code schedules both blocks; the words plus round constants go to the
stack, 32 bytes per pair of rounds (first block's two words, then the second
block's). A lone last block is paired with itself.

The rounds run in rolled loops of sixteen, small enough for the decoded-
instruction caches of Zen 3 (4K ops) and Skylake (1.5K uops), where the
written-out rounds of both blocks (about 4,850 instructions, 21 KB) ran from
the legacy decoders:
  - the first block's rounds 0..63, four passes, each also computing the next
    sixteen words of both blocks (eight ymm pairs) between its rounds;
  - the first block's rounds 64..79 (one pass) and the second block's 80
    (five passes) through one loop over the stored words, whose base register
    selects the block.
About 1,080 instructions (4.9 KB) in all.

The round (22 ALU operations and two copies): h += W + K, Ch as
g ^ (e & (f ^ g)) from a copy of f, h += Sigma1(e), d += h, then
h += Maj + Sigma0(a), with Maj as b ^ ((a ^ b) & (b ^ c)) (b ^ c: the a ^ b
of the round before) and its sum with Sigma0 made off the chain of h.
Written here rather than in C: GCC's schedule of a round of the same
operations ran the second block's rounds at 7.5 cycles per round on Zen 3,
hand-scheduled ones at 6.5-7; summing Maj and Sigma0 first took another
3-4% off the kernel there (against adding Sigma0 in the next round), and
d += h right after h += Sigma1 another 2-3%: the order of the operations
matters there (the chain of e first: 4-15% slower in other orders tried).

Registers: a..h in rax, rbx, rcx, rdx, r8..r11; t0..t4 (r12..r15, rdi)
temporaries, t3 b ^ c and t4 the copy of f between rounds; rsi an
index counting up to zero and rbp a base (the constants in the scheduling
loop, the stored words' end in the rounds loop); ymm0..7 the ring of the last
sixteen words of both blocks, ymm8..11 temporaries, ymm14 and ymm15 byte
shuffles. Frame (rsp aligned to 32): the 160 words at 0..1279, then the
state pointer, the input pointer, the block count and the caller's rsp. The
words, which hold the message (the key pads under HMAC), are cleared before
returning, and every vector register with VZEROALL (on Zen 3, 0.7% of a
1 KiB call and 5% of a lone block's).
Constant time: no branch and no address depends on the data (the branches
follow the block count)."""

import sys

sys.dont_write_bytecode = True  # keep the source tree clean

from asm_source import print_asm_source  # noqa: E402

NAME = "_Z20sha512_compress_avx2PmPKhj"  # sha512_compress_avx2(uint64_t*, const uint8_t*, uint32_t)

A, B, C, D, E, F, G, H = "rax", "rbx", "rcx", "rdx", "r8", "r9", "r10", "r11"
T0, T1, T2, T3, T4 = "r12", "r13", "r14", "r15", "rdi"
IDX, BASE = "rsi", "rbp"
SAVED = ["rbx", "rbp", "r12", "r13", "r14", "r15"]

# Frame offsets (from rsp).
WK = 0                # 160 words
STATE = 1280          # the state pointer
INPUT = 1288          # the next pair of blocks
COUNT = 1296          # blocks left
CALLER = 1304         # the caller's rsp
FRAME = 1312

SIGMA1 = (14, 18, 41)
SIGMA0 = (28, 34, 39)


def primes(n):
    found = []
    k = 2
    while len(found) < n:
        if all(k % p for p in found if p * p <= k):
            found.append(k)
        k += 1
    return found


def icbrt(n):
    """floor(cube root of n)."""
    x = 1 << ((n.bit_length() + 2) // 3)
    while True:
        y = (2 * x + n // (x * x)) // 3
        if y >= x:
            break
        x = y
    while x * x * x > n:
        x -= 1
    while (x + 1) ** 3 <= n:
        x += 1
    return x


def round_constants():
    """K[0..79]: the first 64 bits of the fractional parts of the cube roots of
    the first 80 primes (FIPS 180-4, 4.2.3)."""
    return [icbrt(p << 192) & ((1 << 64) - 1) for p in primes(80)]


def wk_offset(r):
    """Offset of W + K of round r of the first block in its 32-byte pair."""
    return 32 * (r // 2) + 8 * (r % 2)


def round_ops(r, names, temps, wk):
    """One round as instruction lines; `wk` formats the operand of W + K for
    round r (0..15 within the pass). Returns the lines and the temporaries
    for the next round (t2 and t3 swap)."""
    a, b, c, d, e, f, g, h = names
    t0, t1, t2, t3, t4 = temps
    ops = [
        f"add {wk(r)}, %{h}",            # h += W + K
        f"xor %{g}, %{t4}",              # f ^ g
        f"rorx ${SIGMA1[2]}, %{e}, %{t0}",
        f"rorx ${SIGMA1[1]}, %{e}, %{t2}",
        f"and %{e}, %{t4}",
        f"xor %{t2}, %{t0}",
        f"xor %{g}, %{t4}",              # Ch(e, f, g)
        f"rorx ${SIGMA1[0]}, %{e}, %{t1}",
        f"lea (%{h},%{t4}), %{h}",       # h += Ch
        f"xor %{t1}, %{t0}",             # Sigma1(e)
        f"mov %{a}, %{t2}",
        f"rorx ${SIGMA0[2]}, %{a}, %{t4}",
        f"lea (%{h},%{t0}), %{h}",       # h += Sigma1
        f"lea (%{d},%{h}), %{d}",        # d += h
        f"xor %{b}, %{t2}",              # a ^ b, the next round's b ^ c
        f"rorx ${SIGMA0[1]}, %{a}, %{t1}",
        f"rorx ${SIGMA0[0]}, %{a}, %{t0}",
        f"and %{t2}, %{t3}",             # (a ^ b) & (b ^ c)
        f"xor %{t4}, %{t1}",
        f"xor %{b}, %{t3}",              # Maj(a, b, c)
        f"xor %{t0}, %{t1}",             # Sigma0(a)
        f"lea (%{t3},%{t1}), %{t3}",     # Maj + Sigma0
        f"lea (%{h},%{t3}), %{h}",       # h += Maj + Sigma0
        f"mov %{e}, %{t4}",              # the next round's f
    ]
    return ops, (t0, t1, t3, t2, t4)


def rounds16(wk, vector=None):
    """Sixteen rounds; vector(j) gives the vector instructions to spread
    through rounds 2j and 2j + 1 (none where vector is None)."""
    names = [A, B, C, D, E, F, G, H]
    temps = (T0, T1, T2, T3, T4)
    out = []
    for j in range(8):
        scalar = []
        for r in (2 * j, 2 * j + 1):
            ops, temps = round_ops(r, names, temps, wk)
            scalar += ops
            names = names[-1:] + names[:-1]
        vec = vector(j) if vector else []
        # One vector instruction after every two scalar ones.
        merged = []
        for i, op in enumerate(scalar):
            merged.append(op)
            if i % 2 == 1 and vec:
                merged.append(vec.pop(0))
        out += merged + vec
    assert names == [A, B, C, D, E, F, G, H] and temps == (T0, T1, T2, T3, T4)
    return out


def schedule_step(j):
    """Pair i + 8 of both blocks into ring register j (pair i in it before),
    where pair i sits in ymm(i mod 8), and W + K of it to the stack:
    W[t] = sigma1(W[t-2]) + W[t-7] + sigma0(W[t-15]) + W[t-16] for the two
    words of the pair, both blocks at once. vpalignr shifts within each lane,
    which keeps the blocks apart."""
    x = [f"%ymm{(j + n) % 8}" for n in range(8)]
    w15, w7, t8, t9 = "%ymm8", "%ymm9", "%ymm10", "%ymm11"
    return [
        f"vpalignr $8, {x[0]}, {x[1]}, {w15}",   # words t-15, t-14
        f"vpalignr $8, {x[4]}, {x[5]}, {w7}",    # words t-7, t-6
        f"vpsrlq $1, {w15}, {t8}",
        f"vpsllq $63, {w15}, {t9}",
        f"vpaddq {w7}, {x[0]}, {x[0]}",
        f"vpxor {t9}, {t8}, {t8}",
        f"vpshufb %ymm14, {w15}, {t9}",          # rotation by 8
        f"vpsrlq $7, {w15}, {w15}",
        f"vpxor {t9}, {t8}, {t8}",
        f"vpxor {w15}, {t8}, {t8}",              # sigma0
        f"vpsrlq $6, {x[7]}, {w7}",
        f"vpsllq $3, {x[7]}, {t9}",
        f"vpaddq {t8}, {x[0]}, {x[0]}",
        f"vpxor {t9}, {w7}, {w7}",
        f"vpsrlq $19, {x[7]}, {t8}",
        f"vpxor {t8}, {w7}, {w7}",
        f"vpsllq $45, {x[7]}, {t9}",
        f"vpxor {t9}, {w7}, {w7}",
        f"vpsrlq $61, {x[7]}, {t8}",
        f"vpxor {t8}, {w7}, {w7}",               # sigma1
        f"vpaddq {w7}, {x[0]}, {x[0]}",
        # The constants of the pass's pairs sit 256 bytes past the index's
        # base; the stored words one pass ahead, 1024 + 256 past rsp.
        f"vpaddq {256 + 32 * j}(%{BASE},%{IDX}), {x[0]}, {t8}",
        f"vmovdqa {t8}, {WK + 1024 + 256 + 32 * j}(%rsp,%{IDX})",
    ]


def kernel():
    out = [f".globl {NAME}", f".type {NAME}, @function", ".p2align 6", f"{NAME}:", "endbr64",
           "test %edx, %edx",
           "jz .Lsha512_avx2_none"]
    out += [f"push %{r}" for r in SAVED]
    out += ["mov %rsp, %rax", f"sub ${FRAME + 32}, %rsp", "and $-32, %rsp",
            f"mov %rax, {CALLER}(%rsp)", f"mov %rdi, {STATE}(%rsp)", f"mov %rsi, {INPUT}(%rsp)",
            "mov %edx, %edx", f"mov %rdx, {COUNT}(%rsp)",
            "vmovdqa .Lsha512_avx2_bswap(%rip), %ymm15",
            "vmovdqa .Lsha512_avx2_rot8(%rip), %ymm14"]

    # A pair of blocks (the second one the first again when it is the last).
    out += [".p2align 4", ".Lsha512_avx2_pair:",
            f"mov {INPUT}(%rsp), %{IDX}",
            f"lea 128(%{IDX}), %{T0}",
            f"cmpq $1, {COUNT}(%rsp)",
            f"cmove %{IDX}, %{T0}",
            f"lea .Lsha512_avx2_k(%rip), %{BASE}"]
    for i in range(8):
        out += [f"vmovdqu {16 * i}(%{IDX}), %xmm{i}",
                f"vinserti128 $1, {16 * i}(%{T0}), %ymm{i}, %ymm{i}",
                f"vpshufb %ymm15, %ymm{i}, %ymm{i}",
                f"vpaddq {32 * i}(%{BASE}), %ymm{i}, %ymm8",
                f"vmovdqa %ymm8, {WK + 32 * i}(%rsp)"]
    out += [f"mov {STATE}(%rsp), %{T0}"]
    out += [f"mov {8 * i}(%{T0}), %{r}" for i, r in enumerate([A, B, C, D, E, F, G, H])]
    out += [f"mov %{B}, %{T3}", f"xor %{C}, %{T3}", f"mov %{F}, %{T4}",
            # The index runs from -1024 up to 0 over the four passes; the
            # constants of pass p's pairs at base + index + 256 with base
            # 1024 bytes into the table.
            f"mov $-1024, %{IDX}",
            f"lea .Lsha512_avx2_k+1024(%rip), %{BASE}"]

    # Rounds 0..63 of the first block with the words 16..79 of both.
    # Each loop 16 or 32 bytes into a 64-byte line, after padding alone
    # (the section is 64-byte aligned, so this holds wherever it links): on
    # Zen 3 the kernel ran 8% slower with other layouts, a loop at the start
    # of a line or after other code in it.
    out += [".p2align 6", ".nops 16", ".Lsha512_avx2_schedule:"]
    out += rounds16(lambda r: f"{WK + 1024 + wk_offset(r)}(%rsp,%{IDX})", schedule_step)
    out += [f"add $256, %{IDX}", "jnz .Lsha512_avx2_schedule"]

    # The first block's last sixteen rounds from the stored words: base at
    # the end of the first block's words (1280), index from -256.
    out += [f"lea {WK + 1280}(%rsp), %{BASE}", f"mov $-256, %{IDX}"]
    out += [".p2align 6", ".nops 32", ".Lsha512_avx2_rounds:"]
    out += rounds16(lambda r: f"{wk_offset(r)}(%{BASE},%{IDX})")
    out += [f"add $256, %{IDX}", "jnz .Lsha512_avx2_rounds"]

    # The block's sum into the state; the registers keep it for the next.
    out += [f"mov {STATE}(%rsp), %{T0}"]
    for i, r in enumerate([A, B, C, D, E, F, G, H]):
        out += [f"add {8 * i}(%{T0}), %{r}", f"mov %{r}, {8 * i}(%{T0})"]
    out += [f"lea {WK + 1280}(%rsp), %{T2}",
            f"cmp %{T2}, %{BASE}",
            "jne .Lsha512_avx2_second_done",
            # The first block done: the second one unless it was the last.
            f"cmpq $1, {COUNT}(%rsp)",
            "je .Lsha512_avx2_done",
            f"mov %{B}, %{T3}", f"xor %{C}, %{T3}", f"mov %{F}, %{T4}",
            f"lea {WK + 1280 + 16}(%rsp), %{BASE}",
            f"mov $-1280, %{IDX}",
            "jmp .Lsha512_avx2_rounds",
            ".Lsha512_avx2_second_done:",
            f"addq $256, {INPUT}(%rsp)",
            f"subq $2, {COUNT}(%rsp)",
            "jnz .Lsha512_avx2_pair",
            ".Lsha512_avx2_done:",
            # The stored words cleared, then every vector register.
            "vpxor %xmm0, %xmm0, %xmm0"]
    out += [f"vmovdqa %ymm0, {WK + 32 * i}(%rsp)" for i in range(40)]
    out += ["vzeroall",
            f"mov {CALLER}(%rsp), %rsp"]
    out += [f"pop %{r}" for r in reversed(SAVED)]
    out += [".Lsha512_avx2_none:", "ret", f".size {NAME}, .-{NAME}"]

    # Constants: byte shuffles, then K[t] duplicated for both lanes, pair by
    # pair: K[2i], K[2i + 1], K[2i], K[2i + 1].
    k = round_constants()
    out += [".section .rodata", ".p2align 6", ".Lsha512_avx2_bswap:"]
    out += [".byte " + ", ".join(str(b) for b in [7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8] * 2)]
    out += [".Lsha512_avx2_rot8:"]
    out += [".byte " + ", ".join(str(b) for b in [1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8] * 2)]
    out += [".Lsha512_avx2_k:"]
    for i in range(40):
        pair = [k[2 * i], k[2 * i + 1]] * 2
        out += [".quad " + ", ".join(f"0x{v:016x}" for v in pair)]
    out += [".text"]
    return out


def main():
    print_asm_source(
        [
            "Generated by crypto/hash/gen_sha512_avx2.py; do not edit.",
            "sha512_compress_avx2: the SHA-512 block function for AVX2 and BMI2, two",
            "blocks' message schedule in ymm registers and rolled loops of sixteen",
            "rounds (the generator's docstring tells the layout).",
        ],
        "crypto/hash/internal.h",
        "sha512_avx2_code",
        kernel(),
    )


if __name__ == "__main__":
    main()
