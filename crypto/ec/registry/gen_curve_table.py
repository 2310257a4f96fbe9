#!/usr/bin/env python3
"""Generates the named-curve registry from curve_params.txt.

curve_params.txt holds one line per curve, in registry order (the index of a
curve's context-cache slot): "name field L h methods context nist key p a b
gx gy n", every value L bytes of big-endian hex (binary curves: the
reduction polynomial in place of p). The OID id of a curve is the row of its
name in the OID registry. methods names the table ec_methods_<methods> that a
curve folder's registry_row.cpp defines; context is "cache" or "static/W", a
static context of W words whose constants this script computes; nist is the
NIST name ("P-256") and key the key layer's pkey_curve enumerator, "-" for
none. Rows with byte-identical parameters share one array where SHARED says
so. Run from the repository root, once per output:
  python3 crypto/ec/registry/gen_curve_table.py ec_curve_table.cpp > crypto/ec/registry/ec_curve_table.cpp
  python3 crypto/ec/registry/gen_curve_table.py ec_static_values.cpp > crypto/ec/registry/ec_static_values.cpp
  python3 crypto/ec/registry/gen_curve_table.py registry_sizes.h > crypto/ec/registry/registry_sizes.h
  python3 crypto/ec/registry/gen_curve_table.py named_curves_internal.h > crypto/pkey/ec/named_curves_internal.h
"""
import collections
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OID_REGISTRY = os.path.join(HERE, '..', '..', 'asn1', 'oid_registry.txt')
OUTPUTS = ('ec_curve_table.cpp', 'ec_static_values.cpp', 'registry_sizes.h',
           'named_curves_internal.h')

# WTLS rows that share the parameter bytes of a SEC or X9.62 curve; every
# other row has bytes of its own, even when equal (wtls12 and secp224r1).
SHARED = {'wap-wsg-idm-ecid-wtls3': 'sect163k1', 'wap-wsg-idm-ecid-wtls4': 'sect113r1',
          'wap-wsg-idm-ecid-wtls5': 'c2pnb163v1', 'wap-wsg-idm-ecid-wtls6': 'secp112r1',
          'wap-wsg-idm-ecid-wtls7': 'secp160r2', 'wap-wsg-idm-ecid-wtls10': 'sect233k1',
          'wap-wsg-idm-ecid-wtls11': 'sect233r1'}


def limbs(v, n):
    assert 0 <= v < 1 << (32 * n)
    return ', '.join('0x%08x' % ((v >> (32 * i)) & 0xFFFFFFFF) for i in range(n))


# A row of curve_params.txt: oid is the name's OID id, words the static
# context's word count (None: cached), nist and key None for "-", vals the
# six hex values.
Row = collections.namedtuple('Row', 'name oid field L h methods words nist key vals')


def read_rows():
    """The rows of curve_params.txt, in order."""
    ids = {}
    with open(OID_REGISTRY) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3:
                assert parts[1] not in ids, parts[1]
                ids[parts[1]] = int(parts[0])
    rows = []
    with open(os.path.join(HERE, 'curve_params.txt')) as f:
        for line in f:
            if not line.strip() or line.startswith('#'):
                continue
            name, field, L, h, methods, context, nist, key, *vals = line.split()
            L = int(L)
            assert len(vals) == 6 and all(len(v) == 2 * L for v in vals), name
            assert name in ids, name + ': not in crypto/asn1/oid_registry.txt'
            assert field in ('0', '1') and methods.isidentifier(), name
            assert nist == '-' or re.fullmatch(r'[PKB]-[0-9]+', nist), name
            assert key == '-' or re.fullmatch(r'PKEY_CURVE_[A-Z0-9_]+', key), name
            if context == 'cache':
                words = None
            else:
                assert context.startswith('static/') and field == '0', name
                words = int(context[len('static/'):])
                assert 0 < words <= 18, name  # the arrays of ec_static_values
            rows.append(Row(name, ids[name], int(field), L, int(h), methods, words,
                            None if nist == '-' else nist, None if key == '-' else key, vals))
    for column in ('oid', 'nist', 'key'):
        values = [getattr(r, column) for r in rows if getattr(r, column) is not None]
        assert len(set(values)) == len(values), column
    return rows


def a_kind(p, a):
    return 'ECP_A_ZERO' if a == 0 else 'ECP_A_MINUS3' if a == p - 3 else 'ECP_A_GENERAL'


def curve_table(gen, rows, first, last):
    out = [gen,
           '// The named-curve registry: SEC 2, ANSI X9.62, WAP WTLS, RFC 5639 and',
           '// GB/T 32918.5 domain parameters, and the two id maps.',
           '#include "crypto/ec/registry/registry.h"', '',
           'namespace {', '']
    blobs = {}
    params = {r.name: r.vals for r in rows}
    for r in rows:
        if r.name in SHARED:
            assert params[SHARED[r.name]] == r.vals, r.name
            blobs[r.name] = blobs[SHARED[r.name]]
            continue
        ident = 'params_' + r.name.replace('-', '_')
        blobs[r.name] = ident
        data = bytes.fromhex(''.join(r.vals))
        out.append('const uint8_t %s[%d] = {' % (ident, len(data)))
        for i in range(0, len(data), 12):
            out.append('    ' + ', '.join('0x%02x' % b for b in data[i:i + 12]) + ',')
        out.append('};')
    out += ['', '}  // namespace', '',
            'const ec_curve_record ec_curve_table[EC_CURVE_COUNT] = {']
    for r in rows:
        out.append('    {%d, %d, %d, %d, %s},  // %s' % (r.oid, r.field, r.L, r.h, blobs[r.name],
                                                        r.name))
    out.append('};')
    out.append('')
    # Static curves keep no method table here: the cache never builds them.
    by_oid = ['nullptr'] * (last - first + 1)
    methods = ['nullptr'] * (last - first + 1)
    for i, r in enumerate(rows):
        by_oid[r.oid - first] = '&ec_curve_table[%d]' % i
        if r.words is None:
            methods[r.oid - first] = '&ec_methods_' + r.methods
    for ident, arr, typ in (('ec_curve_by_oid', by_oid, 'ec_curve_record'),
                            ('ec_methods_by_oid', methods, 'ec_method_table')):
        out.append('const %s* const %s[EC_OID_SPAN] = {' % (typ, ident))
        for i in range(0, len(arr), 4):
            out.append('    ' + ', '.join(arr[i:i + 4]) + ',')
        out.append('};')
        out.append('')
    return out


def static_values(gen, rows):
    """Every value the prime constructor computes, at the static word count."""
    st = [gen,
          '// Constants of the static curve contexts: the values the prime constructor',
          '// computes from the published parameters at these word counts.',
          '#include "crypto/ec/registry/registry.h"', '']
    static = [r for r in rows if r.words is not None]
    for r in static:
        p, a, b, gx, gy, n = (int(v, 16) for v in r.vals)
        W = NW = r.words
        R = 1 << (32 * W)
        RN = 1 << (32 * NW)
        st.append('// %s' % r.name)
        st.append('extern const ec_static_values ec_static_%s = {' % r.name.replace('-', '_'))
        for label, v, cnt in (('p', p, W), ('r2p', R * R % p, W), ('a', a * R % p, W),
                              ('b', b * R % p, W), ('n', n, NW), ('r2n', RN * RN % n, NW),
                              ('gx', gx, W), ('gy', gy, W), ('bound', p - 1, W)):
            st.append('    {%s},  // %s' % (limbs(v, cnt), label))
        st.append('    0x%08x, 0x%08x, %d, %d, %d, %d, %s,' % (
            (-pow(p, -1, 1 << 32)) % (1 << 32), (-pow(n, -1, 1 << 32)) % (1 << 32),
            W, NW, p.bit_length(), n.bit_length(), a_kind(p, a)))
        st.append('};')
        st.append('')
    st.append('const ec_static_row ec_static_rows[EC_STATIC_COUNT] = {')
    for r in static:
        st.append('    {%d, &ec_static_%s, &ec_methods_%s},' % (
            r.oid, r.name.replace('-', '_'), r.methods))
    st.append('};')
    return st


def sizes(gen, rows, first, last):
    """The counts, and a declaration of every method table a row names and
    of every static context's values (for the generated tables and the
    tests)."""
    return [gen,
            '// Sizes of the named-curve registry, and the names of its method tables and',
            '// static values.',
            '#pragma once', '',
            '#include <stdint.h>', '',
            'constexpr uint32_t EC_CURVE_COUNT = %d;' % len(rows),
            'constexpr uint32_t EC_OID_FIRST = %d;' % first,
            'constexpr uint32_t EC_OID_LAST = %d;' % last,
            'constexpr uint32_t EC_STATIC_COUNT = %d;' % sum(r.words is not None for r in rows),
            '',
            '// Defined by the curve folders (registry_row.cpp).',
            'struct ec_method_table;'] + [
            'extern const ec_method_table ec_methods_%s;' % m
            for m in sorted({r.methods for r in rows})] + [
            '', '// Defined by ec_static_values.cpp.', 'struct ec_static_values;'] + [
            'extern const ec_static_values ec_static_%s;' % r.name.replace('-', '_')
            for r in rows if r.words is not None]


def named_curves(gen, rows):
    """The key layer's names of registry curves, by OID id."""
    out = [gen,
           '// The names the key layer gives registry curves: the NIST names and the',
           '// pkey_curve values, by curve OID id.',
           '#pragma once', '',
           '#include "crypto/pkey/pkey.h"', '',
           '#include <stdint.h>', '',
           'struct ec_nist_name {',
           '    uint32_t id;',
           '    const char* name;',
           '};',
           'inline constexpr ec_nist_name ec_nist_names[] = {']
    out += ['    {%d, "%s"},  // %s' % (r.oid, r.nist, r.name) for r in rows if r.nist]
    out += ['};', '',
            'struct ec_key_curve {',
            '    uint32_t id;',
            '    pkey_curve curve;',
            '};',
            'inline constexpr ec_key_curve ec_key_curves[] = {']
    out += ['    {%d, %s},  // %s' % (r.oid, r.key, r.name) for r in rows if r.key]
    out.append('};')
    return out


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in OUTPUTS:
        sys.exit('usage: gen_curve_table.py ' + '|'.join(OUTPUTS))
    gen = '// Generated by crypto/ec/registry/gen_curve_table.py %s; do not edit.' % sys.argv[1]
    rows = read_rows()
    first, last = min(r.oid for r in rows), max(r.oid for r in rows)
    if sys.argv[1] == 'ec_curve_table.cpp':
        out = curve_table(gen, rows, first, last)
    elif sys.argv[1] == 'ec_static_values.cpp':
        out = static_values(gen, rows)
    elif sys.argv[1] == 'registry_sizes.h':
        out = sizes(gen, rows, first, last)
    else:
        out = named_curves(gen, rows)
    sys.stdout.write('\n'.join(out).rstrip() + '\n')


if __name__ == '__main__':
    main()
