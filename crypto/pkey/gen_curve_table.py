#!/usr/bin/env python3
"""Generates ec_curve_table.cpp from curve_params.txt.

curve_params.txt holds one line per curve, "name field L h p a b gx gy n",
every value L bytes of big-endian hex (binary curves: the reduction
polynomial in place of p). ROWS below fixes the registry order (the index of
a curve's context-cache slot), the OID ids and the method table of each
curve. Rows with byte-identical parameters share one array. The script also
writes the static contexts' constants of P-256, P-384 and P-521 and checks
each name against the OID registry. Run it from any directory; it writes
beside itself.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OID_REGISTRY = os.path.join(HERE, '..', 'asn1', 'oid_registry.txt')

# (name, oid id, method table; None for the curves with static contexts)
ROWS = [
    ('secp112r1', 114, 'prime'), ('secp112r2', 111, 'prime'),
    ('secp128r1', 84, 'prime'), ('secp128r2', 87, 'prime'),
    ('secp160k1', 92, 'prime'), ('secp160r1', 81, 'prime'),
    ('secp160r2', 117, 'prime'), ('secp192k1', 108, 'prime'),
    ('secp224k1', 76, 'prime'), ('secp224r1', 98, 'p224'),
    ('secp256k1', 112, None), ('secp384r1', 124, None), ('secp521r1', 99, None),
    ('prime192v1', 180, 'prime'), ('prime192v2', 208, 'prime'),
    ('prime192v3', 226, 'prime'), ('prime239v1', 184, 'prime'),
    ('prime239v2', 176, 'prime'), ('prime239v3', 207, 'prime'),
    ('prime256v1', 227, None),
    ('sect113r1', 79, 'binary'), ('sect113r2', 90, 'binary'),
    ('sect131r1', 116, 'binary'), ('sect131r2', 105, 'binary'),
    ('sect163k1', 91, 'binary'), ('sect163r1', 115, 'binary'),
    ('sect163r2', 109, 'binary'), ('sect193r1', 83, 'binary'),
    ('sect193r2', 88, 'binary'), ('sect233k1', 118, 'k233'),
    ('sect233r1', 106, 'b233'), ('sect239k1', 110, 'binary'),
    ('sect283k1', 86, 'binary'), ('sect283r1', 89, 'binary'),
    ('sect409k1', 77, 'binary'), ('sect409r1', 97, 'binary'),
    ('sect571k1', 120, 'binary'), ('sect571r1', 102, 'binary'),
    ('c2pnb163v1', 170, 'binary'), ('c2pnb163v2', 214, 'binary'),
    ('c2pnb163v3', 222, 'binary'), ('c2pnb176w1', 188, 'binary'),
    ('c2tnb191v1', 169, 'binary'), ('c2tnb191v2', 212, 'binary'),
    ('c2tnb191v3', 223, 'binary'), ('c2pnb208w1', 209, 'binary'),
    ('c2tnb239v1', 219, 'binary'), ('c2tnb239v2', 190, 'binary'),
    ('c2tnb239v3', 174, 'binary'), ('c2pnb272w1', 185, 'binary'),
    ('c2pnb304w1', 175, 'binary'), ('c2tnb359v1', 205, 'binary'),
    ('c2pnb368w1', 229, 'binary'), ('c2tnb431r1', 183, 'binary'),
    ('wap-wsg-idm-ecid-wtls1', 103, 'binary'), ('wap-wsg-idm-ecid-wtls3', 95, 'binary'),
    ('wap-wsg-idm-ecid-wtls4', 125, 'binary'), ('wap-wsg-idm-ecid-wtls5', 104, 'binary'),
    ('wap-wsg-idm-ecid-wtls6', 74, 'prime'), ('wap-wsg-idm-ecid-wtls7', 94, 'prime'),
    ('wap-wsg-idm-ecid-wtls8', 121, 'prime'), ('wap-wsg-idm-ecid-wtls9', 101, 'prime'),
    ('wap-wsg-idm-ecid-wtls10', 78, 'k233'), ('wap-wsg-idm-ecid-wtls11', 96, 'b233'),
    ('wap-wsg-idm-ecid-wtls12', 123, 'prime'),
    ('brainpoolP160r1', 327, 'prime'), ('brainpoolP160t1', 263, 'prime'),
    ('brainpoolP192r1', 242, 'prime'), ('brainpoolP192t1', 286, 'prime'),
    ('brainpoolP224r1', 325, 'prime'), ('brainpoolP224t1', 261, 'prime'),
    ('brainpoolP256r1', 244, 'bp256r1'), ('brainpoolP256t1', 281, 'bp256t1'),
    ('brainpoolP320r1', 319, 'prime'), ('brainpoolP320t1', 269, 'prime'),
    ('brainpoolP384r1', 250, 'bp384r1'), ('brainpoolP384t1', 278, 'bp384t1'),
    ('brainpoolP512r1', 323, 'bp512r1'), ('brainpoolP512t1', 271, 'bp512t1'),
    ('SM2', 200, 'sm2'),
]
FIRST_ID, LAST_ID = 74, 327
# WTLS rows that share the parameter bytes of a SEC or X9.62 curve; every
# other row has bytes of its own, even when equal (wtls12 and secp224r1).
SHARED = {'wap-wsg-idm-ecid-wtls3': 'sect163k1', 'wap-wsg-idm-ecid-wtls4': 'sect113r1',
          'wap-wsg-idm-ecid-wtls5': 'c2pnb163v1', 'wap-wsg-idm-ecid-wtls6': 'secp112r1',
          'wap-wsg-idm-ecid-wtls7': 'secp160r2', 'wap-wsg-idm-ecid-wtls10': 'sect233k1',
          'wap-wsg-idm-ecid-wtls11': 'sect233r1'}

# Static contexts: (name, W, NW, a-kind)
STATIC = [('secp256k1', 8, 8, 'ECP_A_ZERO'), ('prime256v1', 8, 8, 'ECP_A_MINUS3'),
          ('secp384r1', 12, 12, 'ECP_A_MINUS3'), ('secp521r1', 18, 18, 'ECP_A_MINUS3')]


def limbs(v, n):
    assert 0 <= v < 1 << (32 * n)
    return ', '.join('0x%08x' % ((v >> (32 * i)) & 0xFFFFFFFF) for i in range(n))


def main():
    params = {}
    with open(os.path.join(HERE, 'curve_params.txt')) as f:
        for line in f:
            if not line.strip() or line.startswith('#'):
                continue
            name, field, L, h, *vals = line.split()
            L = int(L)
            assert len(vals) == 6 and all(len(v) == 2 * L for v in vals), name
            params[name] = (int(field), L, int(h), vals)
    names = {}
    with open(OID_REGISTRY) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3:
                names[int(parts[0])] = parts[1]
    assert len(ROWS) == 80 and len({r[1] for r in ROWS}) == 80
    for name, oid, _ in ROWS:
        assert names[oid] == name, (name, oid)
        assert FIRST_ID <= oid <= LAST_ID

    out = ['// Generated by gen_curve_table.py from curve_params.txt; do not edit.',
           '// The named-curve registry: SEC 2, ANSI X9.62, WAP WTLS, RFC 5639 and',
           '// GB/T 32918.5 domain parameters, and the two id maps.',
           '#include "crypto/pkey/ec_internal.h"', '', 'namespace {', '']
    blobs = {}
    for name, oid, _ in ROWS:
        field, L, h, vals = params[name]
        if name in SHARED:
            assert params[SHARED[name]] == params[name], name
            blobs[name] = blobs[SHARED[name]]
            continue
        ident = 'params_' + name.replace('-', '_')
        blobs[name] = ident
        data = bytes.fromhex(''.join(vals))
        out.append('const uint8_t %s[%d] = {' % (ident, len(data)))
        for i in range(0, len(data), 12):
            out.append('    ' + ', '.join('0x%02x' % b for b in data[i:i + 12]) + ',')
        out.append('};')
    out += ['', '}  // namespace', '',
            'const ec_curve_record ec_curve_table[EC_CURVE_COUNT] = {']
    for name, oid, _ in ROWS:
        field, L, h, vals = params[name]
        out.append('    {%d, %d, %d, %d, %s},  // %s' % (
            oid, field, L, h, blobs[name], name))
    out.append('};')
    out.append('')
    by_oid = ['nullptr'] * (LAST_ID - FIRST_ID + 1)
    methods = ['nullptr'] * (LAST_ID - FIRST_ID + 1)
    for i, (name, oid, table) in enumerate(ROWS):
        by_oid[oid - FIRST_ID] = '&ec_curve_table[%d]' % i
        if table:
            methods[oid - FIRST_ID] = '&ec_methods_' + table
    for ident, arr, typ in (('ec_curve_by_oid', by_oid, 'ec_curve_record'),
                            ('ec_methods_by_oid', methods, 'ec_method_table')):
        out.append('const %s* const %s[EC_OID_SPAN] = {' % (typ, ident))
        for i in range(0, len(arr), 4):
            out.append('    ' + ', '.join(arr[i:i + 4]) + ',')
        out.append('};')
        out.append('')
    with open(os.path.join(HERE, 'ec_curve_table.cpp'), 'w') as f:
        f.write('\n'.join(out).rstrip() + '\n')

    # Static contexts: every value the prime constructor computes.
    st = ['// Generated by gen_curve_table.py from curve_params.txt; do not edit.',
          '// Constants of the static curve contexts: the values the prime constructor',
          '// computes from the published parameters at these word counts.',
          '#include "crypto/pkey/ec_internal.h"', '']
    for name, W, NW, akind in STATIC:
        field, L, h, vals = params[name]
        p, a, b, gx, gy, n = (int(v, 16) for v in vals)
        ident = name
        R = 1 << (32 * W)
        RN = 1 << (32 * NW)
        st.append('// %s' % name)
        st.append('extern const ec_static_values ec_static_%s = {' % ident)
        for label, v, cnt in (('p', p, W), ('r2p', R * R % p, W), ('a', a * R % p, W),
                              ('b', b * R % p, W), ('n', n, NW), ('r2n', RN * RN % n, NW),
                              ('gx', gx, W), ('gy', gy, W), ('bound', p - 1, W)):
            st.append('    {%s},  // %s' % (limbs(v, cnt), label))
        st.append('    0x%08x, 0x%08x, %d, %d, %d, %d, %s,' % (
            (-pow(p, -1, 1 << 32)) % (1 << 32), (-pow(n, -1, 1 << 32)) % (1 << 32),
            W, NW, p.bit_length(), n.bit_length(), akind))
        st.append('};')
        st.append('')
    with open(os.path.join(HERE, 'ec_static_values.cpp'), 'w') as f:
        f.write('\n'.join(st).rstrip() + '\n')


if __name__ == '__main__':
    main()
