// The shape of the portable Keccak-f[1600] (the AVX-512VL tier follows its
// names): the 25 lanes as locals named by row (b, g, k, m, s: y = 0..4) and
// column (a, e, i, o, u: x = 0..4), and one round over them. The caller
// supplies chi as a macro CHI(E, row, rc) writing the five lanes of a row of
// E from the row temporaries Ba..Bu (rc is 0 on every row but b).
#pragma once

#include "crypto/runtime/bytes.h"

#include <stdint.h>

// Declares the lanes A.. loaded from s[25], the lanes E.. and the round's
// temporaries.
#define KECCAK_LOCALS(s)                                                                          \
    uint64_t Aba = s[0], Abe = s[1], Abi = s[2], Abo = s[3], Abu = s[4];                          \
    uint64_t Aga = s[5], Age = s[6], Agi = s[7], Ago = s[8], Agu = s[9];                          \
    uint64_t Aka = s[10], Ake = s[11], Aki = s[12], Ako = s[13], Aku = s[14];                     \
    uint64_t Ama = s[15], Ame = s[16], Ami = s[17], Amo = s[18], Amu = s[19];                     \
    uint64_t Asa = s[20], Ase = s[21], Asi = s[22], Aso = s[23], Asu = s[24];                     \
    uint64_t Eba, Ebe, Ebi, Ebo, Ebu, Ega, Ege, Egi, Ego, Egu, Eka, Eke, Eki, Eko, Eku;           \
    uint64_t Ema, Eme, Emi, Emo, Emu, Esa, Ese, Esi, Eso, Esu;                                    \
    uint64_t Ca, Ce, Ci, Co, Cu, Da, De, Di, Do, Du, Ba, Be, Bi, Bo, Bu

// Stores the lanes A.. into s[25].
#define KECCAK_STORE(s)                                                                           \
    s[0] = Aba, s[1] = Abe, s[2] = Abi, s[3] = Abo, s[4] = Abu;                                   \
    s[5] = Aga, s[6] = Age, s[7] = Agi, s[8] = Ago, s[9] = Agu;                                   \
    s[10] = Aka, s[11] = Ake, s[12] = Aki, s[13] = Ako, s[14] = Aku;                              \
    s[15] = Ama, s[16] = Ame, s[17] = Ami, s[18] = Amo, s[19] = Amu;                              \
    s[20] = Asa, s[21] = Ase, s[22] = Asi, s[23] = Aso, s[24] = Asu

// One round from the lanes A.. into E..: theta, rho and pi into the row
// temporaries B., chi row by row, iota on lane (0, 0).
#define KECCAK_ROUND(A, E, rc, CHI)                                                               \
    Ca = A##ba ^ A##ga ^ A##ka ^ A##ma ^ A##sa;                                                   \
    Ce = A##be ^ A##ge ^ A##ke ^ A##me ^ A##se;                                                   \
    Ci = A##bi ^ A##gi ^ A##ki ^ A##mi ^ A##si;                                                   \
    Co = A##bo ^ A##go ^ A##ko ^ A##mo ^ A##so;                                                   \
    Cu = A##bu ^ A##gu ^ A##ku ^ A##mu ^ A##su;                                                   \
    Da = Cu ^ rotl64(Ce, 1);                                                                      \
    De = Ca ^ rotl64(Ci, 1);                                                                      \
    Di = Ce ^ rotl64(Co, 1);                                                                      \
    Do = Ci ^ rotl64(Cu, 1);                                                                      \
    Du = Co ^ rotl64(Ca, 1);                                                                      \
    Ba = A##ba ^ Da;                                                                              \
    Be = rotl64(A##ge ^ De, 44);                                                                  \
    Bi = rotl64(A##ki ^ Di, 43);                                                                  \
    Bo = rotl64(A##mo ^ Do, 21);                                                                  \
    Bu = rotl64(A##su ^ Du, 14);                                                                  \
    CHI(E, b, rc)                                                                                 \
    Ba = rotl64(A##bo ^ Do, 28);                                                                  \
    Be = rotl64(A##gu ^ Du, 20);                                                                  \
    Bi = rotl64(A##ka ^ Da, 3);                                                                   \
    Bo = rotl64(A##me ^ De, 45);                                                                  \
    Bu = rotl64(A##si ^ Di, 61);                                                                  \
    CHI(E, g, 0)                                                                                  \
    Ba = rotl64(A##be ^ De, 1);                                                                   \
    Be = rotl64(A##gi ^ Di, 6);                                                                   \
    Bi = rotl64(A##ko ^ Do, 25);                                                                  \
    Bo = rotl64(A##mu ^ Du, 8);                                                                   \
    Bu = rotl64(A##sa ^ Da, 18);                                                                  \
    CHI(E, k, 0)                                                                                  \
    Ba = rotl64(A##bu ^ Du, 27);                                                                  \
    Be = rotl64(A##ga ^ Da, 36);                                                                  \
    Bi = rotl64(A##ke ^ De, 10);                                                                  \
    Bo = rotl64(A##mi ^ Di, 15);                                                                  \
    Bu = rotl64(A##so ^ Do, 56);                                                                  \
    CHI(E, m, 0)                                                                                  \
    Ba = rotl64(A##bi ^ Di, 62);                                                                  \
    Be = rotl64(A##go ^ Do, 55);                                                                  \
    Bi = rotl64(A##ku ^ Du, 39);                                                                  \
    Bo = rotl64(A##ma ^ Da, 41);                                                                  \
    Bu = rotl64(A##se ^ De, 2);                                                                   \
    CHI(E, s, 0)

// The 24 rounds, two per loop pass, leaving the result in A...
#define KECCAK_ROUNDS(CHI)                                                                        \
    for (int k = 0; k < 24; k += 2) {                                                             \
        KECCAK_ROUND(A, E, keccak_round_constants[k], CHI)                                        \
        KECCAK_ROUND(E, A, keccak_round_constants[k + 1], CHI)                                    \
    }
