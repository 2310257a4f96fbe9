#!/usr/bin/python3
"""Writes consts_internal.h: the constants of the brainpool curves of 256,
384 and 512 bits (r1 and t1), as little-endian 32-bit words, from the curve
parameters of RFC 5639. Run from the repository root:
  python3 crypto/ec/brainpool/gen_consts.py > crypto/ec/brainpool/consts_internal.h"""

CURVES = {
    256: dict(
        p=0xa9fb57dba1eea9bc3e660a909d838d726e3bf623d52620282013481d1f6e5377,
        a=0x7d5a0975fc2c3057eef67530417affe7fb8055c126dc5c6ce94a4b44f330b5d9,
        b=0x26dc5c6ce94a4b44f330b5d9bbd77cbf958416295cf7e1ce6bccdc18ff8c07b6,
        gx=0x8bd2aeb9cb7e57cb2c4b482ffc81b7afb9de27e1e3bd23c23a4453bd9ace3262,
        gy=0x547ef835c3dac4fd97f8461a14611dc9c27745132ded8e545c1d54c72f046997,
        n=0xa9fb57dba1eea9bc3e660a909d838d718c397aa3b561a6f7901e0e82974856a7,
        bt=0x662c61c430d84ea4fe66a7733d0b76b7bf93ebc4af2f49256ae58101fee92b04,
        gxt=0xa3e8eb3cc1cfe7b7732213b23a656149afa142c47aafbc2b79a191562e1305f4,
        gyt=0x2d996c823439c56d7f7b22e14644417e69bcb6de39d027001dabe8f35b25c9be),
    384: dict(
        p=0x8cb91e82a3386d280f5d6f7e50e641df152f7109ed5456b412b1da197fb71123acd3a729901d1a71874700133107ec53,
        a=0x7bc382c63d8c150c3c72080ace05afa0c2bea28e4fb22787139165efba91f90f8aa5814a503ad4eb04a8c7dd22ce2826,
        b=0x04a8c7dd22ce28268b39b55416f0447c2fb77de107dcd2a62e880ea53eeb62d57cb4390295dbc9943ab78696fa504c11,
        gx=0x1d1c64f068cf45ffa2a63a81b7c13f6b8847a3e77ef14fe3db7fcafe0cbd10e8e826e03436d646aaef87b2e247d4af1e,
        gy=0x8abe1d7520f9c2a45cb1eb8e95cfd55262b70b29feec5864e19c054ff99129280e4646217791811142820341263c5315,
        n=0x8cb91e82a3386d280f5d6f7e50e641df152f7109ed5456b31f166e6cac0425a7cf3ab6af6b7fc3103b883202e9046565,
        bt=0x7f519eada7bda81bd826dba647910f8c4b9346ed8ccdc64e4b1abd11756dce1d2074aa263b88805ced70355a33b471ee,
        gxt=0x18de98b02db9a306f2afcd7235f72a819b80ab12ebd653172476fecd462aabffc4ff191b946a5f54d8d0aa2f418808cc,
        gyt=0x25ab056962d30651a114afd2755ad336747f93475b7a1fca3b88f2b6a208ccfe469408584dc2b2912675bf5b9e582928),
    512: dict(
        p=0xaadd9db8dbe9c48b3fd4e6ae33c9fc07cb308db3b3c9d20ed6639cca703308717d4d9b009bc66842aecda12ae6a380e62881ff2f2d82c68528aa6056583a48f3,
        a=0x7830a3318b603b89e2327145ac234cc594cbdd8d3df91610a83441caea9863bc2ded5d5aa8253aa10a2ef1c98b9ac8b57f1117a72bf2c7b9e7c1ac4d77fc94ca,
        b=0x3df91610a83441caea9863bc2ded5d5aa8253aa10a2ef1c98b9ac8b57f1117a72bf2c7b9e7c1ac4d77fc94cadc083e67984050b75ebae5dd2809bd638016f723,
        gx=0x81aee4bdd82ed9645a21322e9c4c6a9385ed9f70b5d916c1b43b62eef4d0098eff3b1f78e2d0d48d50d1687b93b97d5f7c6d5047406a5e688b352209bcb9f822,
        gy=0x7dde385d566332ecc0eabfa9cf7822fdf209f70024a57b1aa000c55b881f8111b2dcde494a5f485e5bca4bd88a2763aed1ca2b2fa8f0540678cd1e0f3ad80892,
        n=0xaadd9db8dbe9c48b3fd4e6ae33c9fc07cb308db3b3c9d20ed6639cca70330870553e5c414ca92619418661197fac10471db1d381085ddaddb58796829ca90069,
        bt=0x7cbbbcf9441cfab76e1890e46884eae321f70c0bcb4981527897504bec3e36a62bcdfa2304976540f6450085f2dae145c22553b465763689180ea2571867423e,
        gxt=0x640ece5c12788717b9c1ba06cbc2a6feba85842458c56dde9db1758d39c0313d82ba51735cdb3ea499aa77a7d6943a64f7a3f25fe26f06b51baa2696fa9035da,
        gyt=0x5b534bd595f5af0fa2c892376c84ace1bb4e3019b71634c01131159cae03cee9d9932184beef216bd71df2dadf86a627306ecff96dbb8bace198b61e00f8b332),
}


def words(v, w):
    out = ["0x%08x" % ((v >> (32 * i)) & 0xffffffff) for i in range(w)]
    lines = []
    for i in range(0, w, 4):
        lines.append(", ".join(out[i:i + 4]))
    return "{" + (",\n        ").join(lines) + "}"


def emit(bits, c):
    w = bits // 32
    p, n = c["p"], c["n"]
    r = 1 << (32 * w)
    mont = lambda v: v * r % p
    # psi(x, y) = (x Z^2, y Z^3) maps the r1 generator to the t1 generator.
    z = c["gyt"] * c["gx"] * pow(c["gy"] * c["gxt"], -1, p) % p
    assert c["gx"] * z * z % p == c["gxt"] and c["gy"] * pow(z, 3, p) % p == c["gyt"]
    assert c["a"] * pow(z, 4, p) % p == p - 3 and c["b"] * pow(z, 6, p) % p == c["bt"]
    print("struct brainpool%d_consts {" % bits)
    print("    static constexpr uint32_t W = %d;" % w)
    print("    static constexpr uint32_t BITS = %d;" % bits)
    print("    static constexpr mp_limb M0INV = 0x%08x;" % ((-pow(p, -1, 1 << 32)) % (1 << 32)))
    print("    static constexpr uint64_t M0INV64 = 0x%016x;" % ((-pow(p, -1, 1 << 64)) % (1 << 64)))
    for name, v in [("P", p), ("R2", r * r % p), ("N", n), ("ONE", 1),
                    ("A_R1", mont(c["a"])), ("B_R1", mont(c["b"])),
                    ("A_T1", mont(p - 3)), ("B_T1", mont(c["bt"])),
                    ("G_R1", None), ("G_T1", None), ("ISO_Z", None)]:
        if name == "G_R1":
            v = c["gx"] | c["gy"] << (32 * w)
            print("    static constexpr mp_limb %s[2 * W] = %s;" % (name, words(v, 2 * w)))
        elif name == "G_T1":
            v = c["gxt"] | c["gyt"] << (32 * w)
            print("    static constexpr mp_limb %s[2 * W] = %s;" % (name, words(v, 2 * w)))
        elif name == "ISO_Z":
            v = mont(z) | mont(z * z) << (32 * w) | mont(pow(z, 3, p)) << (64 * w)
            print("    // Z, Z^2 and Z^3 of the r1-to-t1 map, Montgomery form.")
            print("    static constexpr mp_limb %s[3 * W] = %s;" % (name, words(v, 3 * w)))
        else:
            print("    static constexpr mp_limb %s[W] = %s;" % (name, words(v, w)))
    print("};")
    print()


if __name__ == "__main__":
    print("// Generated by crypto/ec/brainpool/gen_consts.py; do not edit.")
    print("#pragma once")
    print()
    print('#include "crypto/mp/mp.h"')
    print()
    print("#include <stdint.h>")
    print()
    for bits in (256, 384, 512):
        emit(bits, CURVES[bits])
