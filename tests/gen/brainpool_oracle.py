#!/usr/bin/python3
"""Expected values for the brainpool tests, from Python integers and the
curve parameters of RFC 5639.

One case per line on stdin; one line out: hexadecimal results separated by
spaces, "-" for the point at infinity. S is a size (256, 384, 512), C a curve
(256r1, 256t1, ...); points are given as scalars of the curve's generator.

  consts S            m0inv, R^2 mod p, then Z, Z^2, Z^3 (Montgomery form)
  mont S x y          Montgomery product T or T - p (R = 2^(32W))
  mulg C k            [k]G                  mul C k j     [k]([j]G)
  add C i j           [i]G + [j]G           dbl C i       [2]([i]G)
  muladd C u1 u2 j    [u1]G + [u2]([j]G)
  entry S w i         table entry i of window w on t1, Montgomery form
"""
import sys

from weierstrass import add, mont, mul

P = {
    256: 0xa9fb57dba1eea9bc3e660a909d838d726e3bf623d52620282013481d1f6e5377,
    384: 0x8cb91e82a3386d280f5d6f7e50e641df152f7109ed5456b412b1da197fb71123acd3a729901d1a71874700133107ec53,
    512: 0xaadd9db8dbe9c48b3fd4e6ae33c9fc07cb308db3b3c9d20ed6639cca703308717d4d9b009bc66842aecda12ae6a380e62881ff2f2d82c68528aa6056583a48f3,
}
# a, b, Gx, Gy per curve; n per size.
CURVES = {
    "256r1": (0x7d5a0975fc2c3057eef67530417affe7fb8055c126dc5c6ce94a4b44f330b5d9,
              0x26dc5c6ce94a4b44f330b5d9bbd77cbf958416295cf7e1ce6bccdc18ff8c07b6,
              0x8bd2aeb9cb7e57cb2c4b482ffc81b7afb9de27e1e3bd23c23a4453bd9ace3262,
              0x547ef835c3dac4fd97f8461a14611dc9c27745132ded8e545c1d54c72f046997),
    "256t1": (P[256] - 3,
              0x662c61c430d84ea4fe66a7733d0b76b7bf93ebc4af2f49256ae58101fee92b04,
              0xa3e8eb3cc1cfe7b7732213b23a656149afa142c47aafbc2b79a191562e1305f4,
              0x2d996c823439c56d7f7b22e14644417e69bcb6de39d027001dabe8f35b25c9be),
    "384r1": (0x7bc382c63d8c150c3c72080ace05afa0c2bea28e4fb22787139165efba91f90f8aa5814a503ad4eb04a8c7dd22ce2826,
              0x04a8c7dd22ce28268b39b55416f0447c2fb77de107dcd2a62e880ea53eeb62d57cb4390295dbc9943ab78696fa504c11,
              0x1d1c64f068cf45ffa2a63a81b7c13f6b8847a3e77ef14fe3db7fcafe0cbd10e8e826e03436d646aaef87b2e247d4af1e,
              0x8abe1d7520f9c2a45cb1eb8e95cfd55262b70b29feec5864e19c054ff99129280e4646217791811142820341263c5315),
    "384t1": (P[384] - 3,
              0x7f519eada7bda81bd826dba647910f8c4b9346ed8ccdc64e4b1abd11756dce1d2074aa263b88805ced70355a33b471ee,
              0x18de98b02db9a306f2afcd7235f72a819b80ab12ebd653172476fecd462aabffc4ff191b946a5f54d8d0aa2f418808cc,
              0x25ab056962d30651a114afd2755ad336747f93475b7a1fca3b88f2b6a208ccfe469408584dc2b2912675bf5b9e582928),
    "512r1": (0x7830a3318b603b89e2327145ac234cc594cbdd8d3df91610a83441caea9863bc2ded5d5aa8253aa10a2ef1c98b9ac8b57f1117a72bf2c7b9e7c1ac4d77fc94ca,
              0x3df91610a83441caea9863bc2ded5d5aa8253aa10a2ef1c98b9ac8b57f1117a72bf2c7b9e7c1ac4d77fc94cadc083e67984050b75ebae5dd2809bd638016f723,
              0x81aee4bdd82ed9645a21322e9c4c6a9385ed9f70b5d916c1b43b62eef4d0098eff3b1f78e2d0d48d50d1687b93b97d5f7c6d5047406a5e688b352209bcb9f822,
              0x7dde385d566332ecc0eabfa9cf7822fdf209f70024a57b1aa000c55b881f8111b2dcde494a5f485e5bca4bd88a2763aed1ca2b2fa8f0540678cd1e0f3ad80892),
    "512t1": (P[512] - 3,
              0x7cbbbcf9441cfab76e1890e46884eae321f70c0bcb4981527897504bec3e36a62bcdfa2304976540f6450085f2dae145c22553b465763689180ea2571867423e,
              0x640ece5c12788717b9c1ba06cbc2a6feba85842458c56dde9db1758d39c0313d82ba51735cdb3ea499aa77a7d6943a64f7a3f25fe26f06b51baa2696fa9035da,
              0x5b534bd595f5af0fa2c892376c84ace1bb4e3019b71634c01131159cae03cee9d9932184beef216bd71df2dadf86a627306ecff96dbb8bace198b61e00f8b332),
}


def text(pt):
    return "-" if pt is None else "%x %x" % pt


def evaluate(op, name, x):
    size = int(name[:3])
    p = P[size]
    r = 1 << size
    if op == "consts":
        a, b, gx, gy = CURVES[name + "r1"]
        _, _, tx, ty = CURVES[name + "t1"]
        z = ty * gx * pow(gy * tx, -1, p) % p
        return " ".join("%x" % v for v in [(-pow(p, -1, 1 << 32)) % (1 << 32), r * r % p,
                                           z * r % p, z * z * r % p, pow(z, 3, p) * r % p])
    if op == "mont":
        return "%x" % mont(x[0], x[1], p, size // 32)
    if op == "fadd":
        return "%x" % ((x[0] + x[1]) % p)
    if op == "fsub":
        return "%x" % ((x[0] - x[1]) % p)
    a, b, gx, gy = CURVES[name if len(name) > 3 else name + "t1"]
    g = (gx, gy)
    if op == "mulg":
        return text(mul(p, a, x[0], g))
    if op == "mul":
        return text(mul(p, a, x[0], mul(p, a, x[1], g)))
    if op == "add":
        return text(add(p, a, mul(p, a, x[0], g), mul(p, a, x[1], g)))
    if op == "dbl":
        q = mul(p, a, x[0], g)
        return text(add(p, a, q, q))
    if op == "muladd":
        return text(add(p, a, mul(p, a, x[0], g), mul(p, a, x[1], mul(p, a, x[2], g))))
    if op == "entry":
        pt = mul(p, a, (x[1] + 1) << (7 * x[0]), g)
        return "%x %x" % (pt[0] * r % p, pt[1] * r % p)
    raise ValueError(op)


for line in sys.stdin:
    parts = line.split()
    if parts:
        print(evaluate(parts[0], parts[1], [int(v, 16) for v in parts[2:]]))
