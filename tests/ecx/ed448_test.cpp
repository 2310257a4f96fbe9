// Ed448 signatures: RFC 8032 vectors (typed in and read from the vector
// file), Wycheproof, refusals, cofactored acceptance, the half-size
// evaluation against a direct one, the checks, expanded keys, generation,
// the raw-key descriptor, and OpenSSL's EVP Ed448 as a differential oracle.
#include "tests/ecx/ed448_util.h"
#include "tests/rng/support.h"
#include "tests/support/oracle.h"
#include "tests/support/wycheproof.h"

#include "crypto/hash/sha3.h"
#include "crypto/pkey/pkey.h"
#include "crypto/mp/mp.h"

#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string.h>

using ed448_test::hex57;
using tarn_test::bytes;
using tarn_test::hex;
using tarn_test::unhex;

namespace {

struct ed448_rfc_case {
    // These are lowercase hex without spaces, since pub and sig are compared as text with the
    // output of hex().
    std::string secret, pub, msg, sig;
};

// RFC 8032 section 7.4, the cases without a context ("-----Blank" and "1 octet").
const ed448_rfc_case typed_cases[] = {
    {"6c82a562cb808d10d632be89c8513ebf6c929f34ddfa8c9f63c9960ef6e348a3528c8a3fcc2f044e39a3fc5b94492f8f032e7549a20098f95b",
     "5fd7449b59b461fd2ce787ec616ad46a1da1342485a70e1f8a0ea75d80e96778edf124769b46c7061bd6783df1e50f6cd1fa1abeafe8256180",
     "",
     "533a37f6bbe457251f023c0d88f976ae2dfb504a843e34d2074fd823d41a591f2b233f034f628281f2fd7a22ddd47d7828c59bd0a21bfd3980ff0d2028d4b18a9df63e006c5d1c2d345b925d8dc00b4104852db99ac5c7cdda8530a113a0f4dbb61149f05a7363268c71d95808ff2e652600"},
    {"c4eab05d357007c632f3dbb48489924d552b08fe0c353a0d4a1f00acda2c463afbea67c5e8d2877c5e3bc397a659949ef8021e954e0a12274e",
     "43ba28f430cdff456ae531545f7ecd0ac834a55d9358c0372bfa0c6c6798c0866aea01eb00742802b8438ea4cb82169c235160627b4c3a9480",
     "03",
     "26b8f91727bd62897af15e41eb43c377efb9c610d48f2335cb0bd0087810f4352541b143c4b981b7e18f62de8ccdf633fc1bf037ab7cd779805e0dbcc0aae1cbcee1afb2e027df36bc04dcecbf154336c19f0af7e0a6472905e799f1953d2a0ff3348ab21aa4adafd1d234441cf807c03a00"},
};

// The NIST-style RFC 8032 file: COUNT, SECRET, PUBLIC, MESSAGE, optional
// CONTEXT, SIGNATURE. Cases with a context are returned with has_context.
struct file_case {
    ed448_rfc_case c;
    bool has_context = false;
};

// A record is stored when the next COUNT appears or the input ends, so the last one needs the push
// after the loop. For "SECRET = 6c82" the split at '=' leaves "SECRET " and " 6c82", and the
// trimming removes the inner spaces.
std::vector<file_case> read_rfc8032(const std::string& path)
{
    std::ifstream in = tarn_test::open_vector_file(path);
    std::vector<file_case> out;
    std::string line;
    file_case cur;
    bool open = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            throw std::runtime_error("bad line: " + line);
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        while (!value.empty() && value.front() == ' ')
            value.erase(value.begin());
        if (key == "COUNT") {
            if (open)
                out.push_back(cur);
            // Resetting the whole record keeps has_context from carrying over, which would make
            // the caller skip the following cases too.
            cur = file_case();
            open = true;
        } else if (key == "SECRET") {
            cur.c.secret = value;
        } else if (key == "PUBLIC") {
            cur.c.pub = value;
        } else if (key == "MESSAGE") {
            cur.c.msg = value;
        } else if (key == "CONTEXT") {
            cur.has_context = true;
        } else if (key == "SIGNATURE") {
            cur.c.sig = value;
        } else {
            // An unknown field stops the run instead of being dropped, so a changed file format
            // cannot quietly weaken the cases.
            throw std::runtime_error("unknown field " + key);
        }
    }
    if (open)
        out.push_back(cur);
    return out;
}

bytes public_of(const bytes& seed)
{
    bytes pub(57);
    ed448_public_from_private(pub.data(), seed.data());
    return pub;
}

bytes sign_with_seed(const bytes& seed, const bytes& msg)
{
    // A signature is the 57-octet encoding of R followed by S, also in 57 octets.
    bytes sig(114);
    bytes pub = public_of(seed);
    ed448_sign(sig.data(), seed.data(), pub.data(), msg.data(), (uint32_t)msg.size());
    return sig;
}

int verify(const bytes& sig, const bytes& pub, const bytes& msg)
{
    return ed448_verify(sig.data(), pub.data(), msg.data(), (uint32_t)msg.size());
}

void check_rfc_case(const ed448_rfc_case& c, const char* row)
{
    bytes seed = unhex(c.secret), msg = unhex(c.msg), want = unhex(c.sig);
    EXPECT_EQ(hex(public_of(seed)), c.pub) << row;
    EXPECT_EQ(hex(sign_with_seed(seed, msg)), c.sig) << row;
    bytes nopub(114);
    // The three signing entry points differ in where the public key comes from, but the signature
    // must be the same for all of them.
    ed448_sign_nopub(nopub.data(), seed.data(), msg.data(), (uint32_t)msg.size());
    EXPECT_EQ(hex(nopub), c.sig) << row;
    bytes pub = unhex(c.pub);
    ed448_sign_with_public(nopub.data(), seed.data(), pub.data(), msg.data(), (uint32_t)msg.size());
    EXPECT_EQ(hex(nopub), c.sig) << row;
    EXPECT_EQ(verify(want, pub, msg), 1) << row;
    EXPECT_EQ(ed448_pair_check(seed.data(), pub.data()), 1) << row;
    EXPECT_EQ(ed448_public_check(pub.data()), 1) << row;
    // The fixed-base encoding of the clamped scalar is the public key.
    uint8_t h[114], out[57];
    // The digest splits into 57 octets for the scalar and 57 for the nonce prefix. Clamping clears
    // the low two bits, making the scalar a multiple of 4, and sets bit 447. Octet 56 needs no
    // clearing here because the encoder takes a 56-octet scalar.
    shake256_digest(h, 114, seed.data(), 57);
    h[0] &= 0xfc;
    h[55] |= 0x80;
    ed448_work w;
    int32_t index[75];
    uint32_t sgn[75];
    ed448_base_mul_encode(out, h, &w, index, sgn);
    EXPECT_EQ(hex57(out), c.pub) << row;
}

TARN_TEST_EACH_TIER(Ed448, Rfc8032TypedVectors, ed448_test::all_rows(), r)
{
    ed448_test::row_override force(curve448_backend_slot, r.row);
    for (const auto& c : typed_cases)
        check_rfc_case(c, r.name);
}

TARN_TEST_EACH_TIER(Ed448, Rfc8032VectorFile, ed448_test::all_rows(), r)
{
    const std::string dir = tarn_test::vectors_path("rfc/ed448");
    auto cases = read_rfc8032(dir + "/rfc8032.txt");
    std::vector<size_t> lengths;
    for (const auto& fc : cases) {
        if (fc.has_context)
            continue;  // contexts are outside pure Ed448 with an empty context
        // msg is still hex text, two digits to an octet.
        lengths.push_back(fc.c.msg.size() / 2);
        ed448_test::row_override force(curve448_backend_slot, r.row);
        check_rfc_case(fc.c, r.name);
    }
    // Pinning the lengths in order makes the test fail if the reader loses or reorders cases,
    // which a loop over fewer vectors would not reveal.
    EXPECT_EQ(lengths, (std::vector<size_t>{0, 1, 11, 12, 13, 64, 256, 1023}));
}

// Every verdict on every row; signatures of another length than 114 bytes
// cannot reach ed448_verify and are refused by the key layer, which runs
// every case once through the key of publicKeyDer.
TARN_TEST_EACH_TIER(Ed448, Wycheproof, ed448_test::all_rows(), r)
{
    const std::string dir = tarn_test::vectors_path("wycheproof");
    auto j = tarn_test::read_json(dir + "/ed448_test.json");
    int count = 0, wrong_length = 0;
    for (const auto& g : j["testGroups"]) {
        bytes pub = unhex(g["publicKey"]["pk"].get<std::string>());
        ASSERT_EQ(pub.size(), 57u);
        bytes spki = unhex(g["publicKeyDer"].get<std::string>());
        std::unique_ptr<pkey, decltype(&pkey_public_release)> key(
            pkey_public_from_memory(spki.data(), uint32_t(spki.size()), false), pkey_public_release);
        ASSERT_NE(key, nullptr);
        ASSERT_EQ(pkey_type_of(key.get()), PKEY_ED448);
        for (const auto& tc : g["tests"]) {
            tarn_test::expect_fields(tc, {"msg", "sig"});
            bytes msg = unhex(tc["msg"].get<std::string>());
            bytes sig = unhex(tc["sig"].get<std::string>());
            // A result other than "valid" counts as a refusal.
            const bool want = tc["result"] == "valid";
            int id = tc["tcId"];
            count++;
            // This call comes before the row override, so the key layer runs on the process's own
            // backend; the direct call further down covers the row under test.
            EXPECT_EQ(pkey_verify(key.get(), -1, msg.data(), uint32_t(msg.size()), sig.data(),
                                  uint32_t(sig.size()), 0),
                      want)
                << id;
            // ed448_verify takes no signature length, so a shorter buffer would be read past its
            // end.
            if (sig.size() != 114) {
                EXPECT_FALSE(want) << id;
                wrong_length++;
                continue;
            }
            ed448_test::row_override force(curve448_backend_slot, r.row);
            EXPECT_EQ(verify(sig, pub, msg), want ? 1 : 0) << r.name << " tcId " << id;
        }
    }
    // With 12 of the 87 cases stopped by their length, 75 reach ed448_verify. The fixed totals
    // catch a vector file that has changed or was read in part.
    EXPECT_EQ(count, 87);
    EXPECT_EQ(wrong_length, 12);
}

// One valid signature to mutate.
struct ed448_fixture_sig {
    bytes seed = unhex(typed_cases[1].secret);
    bytes pub = unhex(typed_cases[1].pub);
    bytes msg = unhex("03deadbeef");
    bytes sig = sign_with_seed(seed, msg);
};

void put_scalar(uint8_t out[57], const uint32_t w[14])
{
    // Fourteen words fill 56 octets, and the 57th has to come out as zero: a nonzero last octet of
    // S is refused.
    mp_to_bytes_le(out, 57, w, 14);
}

TEST(Ed448, RefusesLargeAndMalleableS)
{
    ed448_fixture_sig f;
    ASSERT_EQ(verify(f.sig, f.pub, f.msg), 1);
    uint32_t s[14], sl[14];
    (void)mp_from_bytes_le(s, 14, f.sig.data() + 57, 57);
    // S + L encodes the same scalar mod L (and fits in 57 octets).
    memcpy(sl, s, sizeof s);
    (void)mp_add_inplace(sl, ed448_order, 14);
    // S is below L and L is below 2^446, so S + L stays below 2^447 and the addition cannot carry
    // out of the 14 words. The altered S would satisfy the equation, so its refusal has to come
    // from the range check.
    bytes bad = f.sig;
    put_scalar(bad.data() + 57, sl);
    EXPECT_EQ(verify(bad, f.pub, f.msg), 0) << "S + L";
    put_scalar(bad.data() + 57, ed448_order);
    EXPECT_EQ(verify(bad, f.pub, f.msg), 0) << "S = L";
    bad = f.sig;
    for (int v = 1; v < 256; v++) {
        // Octet 113 is the top octet of S, so v adds v * 2^448, far above L.
        bad[113] = (uint8_t)v;
        EXPECT_EQ(verify(bad, f.pub, f.msg), 0) << "last octet " << v;
    }
    // S = L - 1 is in range (and wrong).
    memcpy(sl, ed448_order, sizeof sl);
    // L is odd, so its low word is not zero and the decrement needs no borrow. This S passes the
    // range check and must fail in the equation itself.
    sl[0]--;
    bad = f.sig;
    put_scalar(bad.data() + 57, sl);
    EXPECT_EQ(verify(bad, f.pub, f.msg), 0);
}

TEST(Ed448, AnyFlippedBitFails)
{
    ed448_fixture_sig f;
    // The 912 signature bits include the sign bit of R and the spare bits of both last octets, so
    // the encoding checks and the equation are both exercised.
    for (size_t bit = 0; bit < 8 * 114; bit++) {
        bytes bad = f.sig;
        bad[bit / 8] ^= (uint8_t)(1 << (bit % 8));
        ASSERT_EQ(verify(bad, f.pub, f.msg), 0) << "sig bit " << bit;
    }
    for (size_t bit = 0; bit < 8 * 57; bit++) {
        bytes bad = f.pub;
        bad[bit / 8] ^= (uint8_t)(1 << (bit % 8));
        ASSERT_EQ(verify(f.sig, bad, f.msg), 0) << "pub bit " << bit;
    }
    bytes other = f.msg;
    other[0] ^= 1;
    EXPECT_EQ(verify(f.sig, f.pub, other), 0);
}

bytes encode_affine(const fe448& x, const fe448& y)
{
    fe448 cx, cy, s;
    // The sign is the parity of x, which has a meaning only in reduced form: x = 1 gives 80 and x
    // = -1 gives 00, because p - 1 is even.
    fe448_to_canonical(&cx, &x, &s);
    fe448_to_canonical(&cy, &y, &s);
    bytes out(57);
    fe448_to_bytes(out.data(), &cy);
    out[56] = (uint8_t)((cx.v[0] & 1) << 7);
    return out;
}

// A signature whose R is [r]B + T for a point T of order 2 or 4, with k and
// S computed over that R as usual.
bytes sign_with_torsion(const bytes& seed, const bytes& msg, int torsion, std::mt19937& rng)
{
    uint8_t h[114];
    shake256_digest(h, 114, seed.data(), 57);
    h[0] &= 0xfc;
    h[55] |= 0x80;
    h[56] = 0;
    bytes pub = public_of(seed);
    // The nonce is random here rather than hashed, which a verifier cannot tell. It is a multiple
    // of 4, as the encoder requires, and below 2^446.
    uint8_t rb[56];
    for (auto& b : rb)
        b = (uint8_t)rng();
    rb[0] &= 0xfc;
    rb[55] &= 0x3f;
    uint8_t r0[57];
    ed448_work w;
    int32_t index[75];
    uint32_t sgn[75];
    ed448_base_mul_encode(r0, rb, &w, index, sgn);
    ed448_decode_work dw;
    ed448_point image;
    // The decoding is done for the affine x and y it leaves in dw; the image point itself is not
    // used.
    EXPECT_TRUE(curve448_backend_generic.point_decode(&image, r0, &dw));
    bytes renc;
    fe448 nx, ny;
    fe448_neg(&nx, &dw.x);
    fe448_neg(&ny, &dw.y);
    // For these two points the product of coordinates is 0, so the denominators of the addition
    // law are 1. (x, y) + (0, -1) is (-x, -y), and (x, y) + (1, 0) is (y, -x).
    if (torsion == 2)
        renc = encode_affine(nx, ny);    // + (0, -1)
    else if (torsion == 4)
        renc = encode_affine(dw.y, nx);  // + (1, 0)
    else
        renc.assign(r0, r0 + 57);
    keccak_context ctx;
    keccak_init(&ctx);
    // The prefix is the string "SigEd448", then 0 for the pure variant and 0 for the length of an
    // empty context.
    static const uint8_t dom4[10] = {'S', 'i', 'g', 'E', 'd', '4', '4', '8', 0, 0};
    uint8_t kd[114];
    shake256_update(&ctx, dom4, 10);
    // The hash has to cover the shifted R, since a verifier derives k from the R it receives. With
    // the unshifted one the signature would be invalid for a reason that has nothing to do with
    // torsion.
    shake256_update(&ctx, renc.data(), 57);
    shake256_update(&ctx, pub.data(), 57);
    shake256_update(&ctx, msg.data(), (uint32_t)msg.size());
    shake256_final(kd, 114, &ctx);
    // 114 octets are 28.5 words, so the wide value needs 29.
    uint32_t wide[29], k[14], s[14], r[14], t[28], out[14];
    (void)mp_from_bytes_le(wide, 29, kd, 114);
    mp_mod(k, wide, 29, ed448_order, 14);
    (void)mp_from_bytes_le(s, 14, h, 56);
    (void)mp_from_bytes_le(r, 14, rb, 56);
    // S = k s + r takes no account of the torsion point, so [S]B - R - [k]A equals -T. That
    // vanishes once it is multiplied by 4, which makes the signature valid under the cofactored
    // equation.
    ed448_scalar_muladd(out, k, s, r, t);
    bytes sig(114);
    memcpy(sig.data(), renc.data(), 57);
    put_scalar(sig.data() + 57, out);
    return sig;
}

TARN_TEST_EACH_TIER(Ed448, CofactoredAcceptance, ed448_test::all_rows(), r)
{
    std::mt19937 rng(11);
    ed448_fixture_sig f;
    // Torsion 0 is the control case. The longer message afterwards shows that a small-order part
    // in R does not make other messages pass.
    for (int torsion : {0, 2, 4}) {
        ed448_test::row_override force(curve448_backend_slot, r.row);
        bytes sig = sign_with_torsion(f.seed, f.msg, torsion, rng);
        EXPECT_EQ(verify(sig, f.pub, f.msg), 1) << r.name << " torsion " << torsion;
        bytes other = f.msg;
        other.push_back(0);
        EXPECT_EQ(verify(sig, f.pub, other), 0) << r.name << " torsion " << torsion;
    }
}

TEST(Ed448, RefusesNeutralAndOrderTwoPoints)
{
    ed448_fixture_sig f;
    bytes neutral(57, 0), minus_one(57, 0);
    neutral[0] = 1;
    fe448 pm1 = fe448_prime;
    pm1.v[0]--;
    fe448_to_bytes(minus_one.data(), &pm1);
    // Both points vanish when multiplied by 4, so with S = 0 and R and A taken from them the
    // cofactored equation holds. The refusal has to come from decoding, which rejects x = 0.
    for (const bytes* bad : {&neutral, &minus_one}) {
        // As R, with S = 0 (which would satisfy [0]B = R + [k]O-ish equations).
        bytes sig(114, 0);
        memcpy(sig.data(), bad->data(), 57);
        EXPECT_EQ(verify(sig, f.pub, f.msg), 0);
        // As A, with R = the neutral point and S = 0: [0]B = R + [k]A holds
        // up to the cofactor, and is refused all the same.
        EXPECT_EQ(verify(sig, *bad, f.msg), 0);
        // As A with a valid-looking signature.
        EXPECT_EQ(verify(f.sig, *bad, f.msg), 0);
        EXPECT_EQ(ed448_public_check(bad->data()), 0);
    }
}

// [4]([S]B - R - [k]A) = 0, evaluated directly: phi(A), phi(R) and
// B' = phi(B) by double-and-add with the portable kernels, no recoding and
// no lattice reduction.
bool direct_verify(const bytes& sig, const bytes& pub, const bytes& msg)
{
    uint32_t s[14];
    // The top octet is checked separately because the remaining 56 fill the 14 words exactly.
    if (sig[113] != 0 || !mp_from_bytes_le(s, 14, sig.data() + 57, 56))
        return false;
    uint32_t l_minus_s[14];
    // What matters here is the borrow; the difference is not used. No borrow means S is at least
    // L.
    if (mp_sub(l_minus_s, s, ed448_order, 14) == 0)
        return false;  // S >= L
    ed448_decode_work dw;
    ed448_point a, r;
    const auto& row = curve448_backend_x64;
    if (!row.point_decode(&a, pub.data(), &dw) || !row.point_decode(&r, sig.data(), &dw))
        return false;
    // The base point's image is decoded once, on the first call, and reused for the thousands of
    // evaluations that follow.
    static const ed448_point b = [] {
        bytes enc_b = unhex("14fa30f25b790898adc8d74e2c13bdfdc4397ce61cffd33ad7c2a0051e9c78874098a36c7373ea4b62c7c9563720768824bcb66e71463f6900");
        ed448_decode_work d;
        ed448_point p;
        EXPECT_TRUE(curve448_backend_x64.point_decode(&p, enc_b.data(), &d));
        return p;
    }();
    keccak_context ctx;
    keccak_init(&ctx);
    static const uint8_t dom4[10] = {'S', 'i', 'g', 'E', 'd', '4', '4', '8', 0, 0};
    uint8_t kd[114];
    shake256_update(&ctx, dom4, 10);
    shake256_update(&ctx, sig.data(), 57);
    shake256_update(&ctx, pub.data(), 57);
    shake256_update(&ctx, msg.data(), (uint32_t)msg.size());
    shake256_final(kd, 114, &ctx);
    uint32_t wide[29], k[14];
    (void)mp_from_bytes_le(wide, 29, kd, 114);
    mp_mod(k, wide, 29, ed448_order, 14);
    // [S]B' + [k](-A') + (-R'), bit by bit from the top.
    ed448_work w;
    ed448_cached cb, cna, cnr;
    row.to_cached(&cb, &b, false, &w);
    // A and R are cached as their inverses, so the loop consists of additions alone and ends at
    // zero for a valid signature.
    row.to_cached(&cna, &a, true, &w);
    row.to_cached(&cnr, &r, true, &w);
    ed448_point acc;
    ed448_point_neutral(&acc);
    ed448_work_load(&w, &acc);
    // S was checked against L and k was reduced by it, so both are below 2^446 and bit 445 is the
    // highest that can be set. The two scalars share the doublings.
    for (int i = 445; i >= 0; i--) {
        ed448_dbl_x64(&w);
        if ((s[i / 32] >> (i % 32)) & 1) {
            memcpy(&w.w[4], &cb, sizeof cb);
            ed448_add_cached_x64(&w);
        }
        if ((k[i / 32] >> (i % 32)) & 1) {
            memcpy(&w.w[4], &cna, sizeof cna);
            ed448_add_cached_x64(&w);
        }
    }
    // R has coefficient 1, so it is added after the last doubling; inside the loop it would be
    // doubled along with the rest.
    memcpy(&w.w[4], &cnr, sizeof cnr);
    ed448_add_cached_x64(&w);
    ed448_work_store(&acc, &w);
    // No multiplication by 4 is needed: the isogeny already sends the small-order points to the
    // neutral point, so comparing images is the cofactored test.
    return ed448_point_is_neutral(&acc);
}

TEST(Ed448, HalfSizeEqualsDirectEvaluation)
{
    std::mt19937 rng(12);
    std::vector<bytes> seeds, pubs;
    for (int i = 0; i < 40; i++) {
        bytes seed(57);
        for (auto& b : seed)
            b = (uint8_t)rng();
        seeds.push_back(seed);
        pubs.push_back(public_of(seed));
    }
    int accepted = 0, total = 0;
    for (int i = 0; i < 10000; i++) {
        size_t key = rng() % seeds.size();
        bytes msg(rng() % 40);
        for (auto& b : msg)
            b = (uint8_t)rng();
        bytes sig, pub = pubs[key];
        int kind = i % 8;
        if (kind < 3) {
            // Kinds 0, 1 and 2 map to torsion 0, 2 and 4. Kind 3 is an ordinary signature left
            // unchanged, and the later kinds damage one.
            sig = sign_with_torsion(seeds[key], msg, kind == 0 ? 0 : 2 * kind, rng);
        } else {
            sig = sign_with_seed(seeds[key], msg);
        }
        switch (kind) {
        case 4:
            // The message changes after signing, so the signature belongs to the shorter one.
            msg.push_back(1);  // wrong message
            break;
        case 5: {
            uint32_t s[14];
            (void)mp_from_bytes_le(s, 14, sig.data() + 57, 57);
            s[rng() % 13] ^= 1u << (rng() % 32);  // another S below 2^416
            put_scalar(sig.data() + 57, s);
            break;
        }
        case 6:
            pub = pubs[(key + 1) % pubs.size()];  // another key
            break;
        // Octet 56 keeps its value from the real signature, where the low seven bits are clear.
        // Random bits there would have nearly every such R refused before its y was looked at.
        case 7: {
            // Random R and S below L: almost always invalid.
            for (int j = 0; j < 56; j++)
                sig[j] = (uint8_t)rng();
            uint32_t s[14];
            for (auto& x : s)
                x = rng();
            s[13] &= 0x3fffffff;
            uint32_t t[28], zero[14] = {}, one[14] = {1};
            // Masking leaves a value below 2^446, which can still exceed L. Multiplying by 1 and
            // adding 0 reduces it, so that the range check does not decide the case.
            ed448_scalar_muladd(s, s, one, zero, t);
            put_scalar(sig.data() + 57, s);
            break;
        }
        default:
            break;
        }
        int half = verify(sig, pub, msg);
        bool direct = direct_verify(sig, pub, msg);
        // Stopping at the first mismatch names the case and kind, and the fixed seed makes it
        // repeatable.
        ASSERT_EQ(half, direct ? 1 : 0) << "case " << i << " kind " << kind;
        accepted += half;
        total++;
    }
    // Kinds 0..3 are valid (with or without a small-order part in R).
    EXPECT_EQ(accepted, 5000);
    EXPECT_EQ(total, 10000);
}

TEST(Ed448, HalfSizeSmallScalars)
{
    // k = 0: v = (0, 1) is chosen; k below 2^223: (k, 1) or a smaller candidate.
    ed448_lattice_vec c;
    uint32_t k[14] = {};
    ed448_halfsize_choose(&c, k);
    uint32_t one[14] = {1}, zero[14] = {};
    EXPECT_EQ(memcmp(c.first, zero, sizeof zero), 0);
    EXPECT_EQ(memcmp(c.second, one, sizeof one), 0);
    k[0] = 12345;
    // Setting word 6 to 7fffffff keeps k below 2^(6 * 32 + 31) = 2^223, short enough to be its own
    // half with 1 as the other.
    k[6] = 0x7fffffff;
    ed448_halfsize_choose(&c, k);
    EXPECT_EQ(memcmp(c.first, k, sizeof k), 0);
    EXPECT_EQ(memcmp(c.second, one, sizeof one), 0);
    // Random k: c0 = c1 k mod L, both halves below 2^228.
    std::mt19937 rng(13);
    for (int i = 0; i < 200; i++) {
        for (auto& x : k)
            x = rng();
        k[13] &= 0x3fffffff;
        uint32_t t[28], kk[14];
        // The masked k may still be above L, so it is reduced before the split.
        ed448_scalar_muladd(kk, k, one, zero, t);
        ed448_halfsize_choose(&c, kk);
        uint32_t c1[14], prod[14];
        memcpy(c1, c.second, sizeof c1);
        // second is a signed two's complement number while first is not negative. The test works
        // with the magnitude and puts the sign back after the multiplication.
        bool neg = c1[13] >> 31;
        if (neg)
            (void)mp_sub_reverse_inplace(c1, zero, 14);
        // Words 7 to 13 being zero puts the magnitude below 2^224, about half the length of k.
        EXPECT_EQ(c1[7] | c1[8] | c1[9] | c1[10] | c1[11] | c1[12] | c1[13], 0u);
        EXPECT_EQ(c.first[7] | c.first[8] | c.first[9] | c.first[10] | c.first[11] | c.first[12] |
                      c.first[13],
                  0u);
        ed448_scalar_muladd(prod, c1, kk, zero, t);
        if (neg)
            (void)mp_sub(prod, ed448_order, prod, 14);
        uint32_t c0[14];
        ed448_scalar_muladd(c0, c.first, one, zero, t);
        // Negating a product of 0 gives L - 0 = L, which is congruent to 0 but not equal to it as
        // words, so it is mapped back before the comparison.
        if (neg && memcmp(prod, ed448_order, sizeof prod) == 0)
            memset(prod, 0, sizeof prod);
        EXPECT_EQ(memcmp(prod, c0, sizeof prod), 0) << i;
    }
}

TEST(Ed448, PublicCheck)
{
    std::mt19937 rng(14);
    for (int i = 0; i < 5; i++) {
        bytes seed(57);
        for (auto& b : seed)
            b = (uint8_t)rng();
        EXPECT_EQ(ed448_public_check(public_of(seed).data()), 1);
    }
    // This encoding fails twice over: y is above p, and the low seven bits of the last octet are
    // set.
    bytes bad(57, 0xff);
    EXPECT_EQ(ed448_public_check(bad.data()), 0);
}

// The pair check of each changed octet is in raw_key_test.cpp.
TEST(Ed448, SignIgnoresForeignPublicKey)
{
    ed448_fixture_sig f;
    EXPECT_EQ(ed448_pair_check(f.seed.data(), f.pub.data()), 1);
    // A public key that does not belong to the seed does not enter the
    // signature: the result is the one of the right key.
    bytes other = public_of(unhex(typed_cases[0].secret)), sig(114);
    // The nonce depends on the seed and message, not on the public key. Hashing a foreign key into
    // k would give a second S for the same R, and the secret scalar could be solved from the two.
    ed448_sign(sig.data(), f.seed.data(), other.data(), f.msg.data(), (uint32_t)f.msg.size());
    EXPECT_EQ(hex(sig), hex(f.sig));
}

TEST(Ed448, ExpandedKeys)
{
    uint8_t secret[136], expanded[170], pub[57], pub2[57];
    for (int i = 0; i < 136; i++)
        secret[i] = (uint8_t)(3 * i + 1);
    ed448_expanded_from_bytes(expanded, pub, secret);
    ed448_expanded_public(pub2, expanded);
    EXPECT_EQ(hex57(pub), hex57(pub2));
    EXPECT_EQ(ed448_public_check(pub), 1);
    // The scalar and prefix are the clamped SHAKE256 digest of all 136 octets.
    uint8_t h[114];
    shake256_digest(h, 114, secret, 136);
    h[0] &= 0xfc;
    h[55] |= 0x80;
    EXPECT_EQ(hex(expanded, 56), hex(h, 56));
    // The expanded key stores 56 scalar octets, so the prefix starts at 56 there but at 57 in the
    // digest; octet 56 is cleared by clamping and is not kept.
    EXPECT_EQ(hex(expanded + 56, 57), hex(h + 57, 57));
    bytes msg = unhex("0102030405"), sig(114);
    ed448_sign_expanded(sig.data(), expanded, msg.data(), (uint32_t)msg.size());
    EXPECT_EQ(verify(sig, bytes(pub, pub + 57), msg), 1);
    // This overwrites both expanded and pub. The new key is random, so it is checked by signing
    // and verifying rather than against fixed values.
    EXPECT_EQ(ed448_expanded_generate(expanded, pub, nullptr, 0, 0), 1);
    ed448_sign_expanded(sig.data(), expanded, msg.data(), (uint32_t)msg.size());
    EXPECT_EQ(verify(sig, bytes(pub, pub + 57), msg), 1);
}

// The seed's shortfall is in raw_key_test.cpp; the expanded key's here.
TEST(Ed448, ExpandedGenerateSystemEntropyShortfall)
{
    rng_test::scoped_sources src;
    uint8_t priv[57], pub[57], expanded[170];
    // A successful generation with the same last argument comes first, so the later return of 0
    // can be put down to the forced failure.
    ASSERT_EQ(ed448_generate(priv, pub, nullptr, 0, 1), 1);
    rng_test::fake.os_calls = 0;
    rng_test::fake.os_fail_after = 3;
    // The aa fill distinguishes an output cleared on failure from one left untouched: 170 zero
    // octets print as 340 zeros.
    memset(expanded, 0xaa, sizeof expanded);
    EXPECT_EQ(ed448_expanded_generate(expanded, pub, nullptr, 0, 1), 0);
    EXPECT_EQ(hex(expanded, 170), std::string(340, '0'));
    rng_test::fake.os_fail_after = -1;
    EXPECT_EQ(ed448_generate(priv, pub, nullptr, 0, 0), 1);
    EXPECT_EQ(ed448_pair_check(priv, pub), 1);
}

// OpenSSL's EVP Ed448: the same public keys and (deterministic) signatures,
// and each side verifies the other's.
TEST(Ed448, OpenSslDifferential)
{
    std::mt19937 rng(15);
    for (int i = 0; i < 40; i++) {
        // The first five messages have lengths 0 to 4, which includes the empty one; the rest are
        // random lengths below 2000.
        bytes seed(57), msg(i < 5 ? i : rng() % 2000);
        for (auto& b : seed)
            b = (uint8_t)rng();
        for (auto& b : msg)
            b = (uint8_t)rng();
        EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED448, nullptr, seed.data(), 57);
        ASSERT_NE(key, nullptr);
        bytes theirs_pub(57);
        // n goes in as the buffer size and comes back as the number of octets written, which is
        // why it is checked after the call. siglen below works the same way.
        size_t n = 57;
        ASSERT_EQ(EVP_PKEY_get_raw_public_key(key, theirs_pub.data(), &n), 1);
        ASSERT_EQ(n, 57u);
        EXPECT_EQ(hex(public_of(seed)), hex(theirs_pub)) << i;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        ASSERT_NE(ctx, nullptr);
        bytes theirs(114);
        size_t siglen = 114;
        // The digest argument stays null because Ed448 does its own hashing, and the message goes
        // in through the one-shot call instead of updates.
        ASSERT_EQ(EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key), 1);
        ASSERT_EQ(EVP_DigestSign(ctx, theirs.data(), &siglen, tarn_test::oracle_in(msg), msg.size()), 1);
        ASSERT_EQ(siglen, 114u);
        bytes ours = sign_with_seed(seed, msg);
        EXPECT_EQ(hex(ours), hex(theirs)) << i;
        EXPECT_EQ(verify(theirs, theirs_pub, msg), 1) << i;
        // The context still holds the signing operation, so it is reset before being set up for
        // verification with the same key.
        ASSERT_EQ(EVP_MD_CTX_reset(ctx), 1);
        ASSERT_EQ(EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key), 1);
        EXPECT_EQ(EVP_DigestVerify(ctx, ours.data(), ours.size(), tarn_test::oracle_in(msg), msg.size()), 1)
            << i;
        EVP_MD_CTX_free(ctx);
        EVP_PKEY_free(key);
    }
}

}  // namespace
