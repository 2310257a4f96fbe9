// P-224: field members against the Python model, the window width, [k]P,
// and [k]G and [u1]G + [u2]Q over a 6-bit table built here from [k]P (the
// engine's table builder is tested with the engine).
#include "crypto/ec/p224/p224_internal.h"
#include "tests/ec/fixed_curve_util.h"

#include "tests/support/vectors.h"

#include <fstream>
#include <random>

namespace {

using namespace fixed_test;

constexpr uint32_t W = 7;

const fixed_curve_ops* const members[] = {&p224_ops_generic, &p224_ops_sse2, &p224_ops_adx};

bool member_runs(int m)
{
    return m == 0 || (m == 1 && tarn_test::machine_has(CPU_SSE2)) ||
           (m == 2 && tarn_test::machine_has(CPU_BMI2) && tarn_test::machine_has(CPU_ADX));
}

std::string affine(const mp_limb* pt)
{
    limbs a(2 * W), scratch(p224_scratch_words());
    return point_text(p224_point_to_affine(a.data(), pt, scratch.data()), a.data(), W);
}

TEST(P224, WindowWidthFollowsTheOrderSize)
{
    EXPECT_EQ(p224_fixed_window_bits(320), 6u);
    EXPECT_EQ(p224_fixed_window_bits(321), 7u);
    EXPECT_EQ(p224_fixed_window_bits(224), 6u);
}

TEST(P224, FieldMembersAgreeWithModel)
{
    std::mt19937_64 rng(224);
    batch model_batch;
    mp_limb field_scratch[128];
    for (int t = 0; t < 40; t++) {
        limbs a(W), b(W);
        for (auto& v : a)
            v = (mp_limb)rng();
        for (auto& v : b)
            v = t % 5 == 0 ? 0xFFFFFFFFu : (mp_limb)rng();
        std::vector<std::string> got;
        for (int m = 0; m < 3; m++) {
            if (!member_runs(m))
                continue;
            ecp_field_ctx ctx{&p224_descriptor, members[m]->field_mul, members[m]->field_sqr, field_scratch};
            limbs r(W), s(W), s2(W);
            members[m]->field_mul(r.data(), a.data(), b.data(), &ctx);
            members[m]->field_sqr(s.data(), a.data(), &ctx);
            members[m]->field_mul(s2.data(), a.data(), a.data(), &ctx);
            EXPECT_EQ(hex(s), hex(s2));
            got.push_back(hex(r));
        }
        for (size_t i = 1; i < got.size(); i++)
            EXPECT_EQ(got[i], got[0]);
        model_batch.add("mont p224 " + hex(a) + " " + hex(b), got[0], "mul");
    }
    model_batch.check();
}

TEST(P224, ScalarMultiplicationsAgreeWithModelInEveryMember)
{
    const limbs& tab = table224();
    const limbs n(p224_consts::N, p224_consts::N + W), gxy = g224();
    auto sub_n = [&](uint32_t v) {
        limbs r(W), b(W, 0);
        b[0] = v;
        mp_sub(r.data(), n.data(), b.data(), W);
        return r;
    };
    std::vector<limbs> ks = {limbs(W, 0), sub_n(1), sub_n(2), sub_n(2 * (n[0] & 63)), sub_n(2 * (n[0] & 31))};
    limbs one(W, 0), two(W, 0);
    one[0] = 1;
    two[0] = 2;
    ks.push_back(one);
    ks.push_back(two);
    std::mt19937_64 rng(5);
    for (int i = 0; i < 5; i++) {
        limbs a(W), k(W);
        for (auto& v : a)
            v = (mp_limb)rng();
        mp_mod(k.data(), a.data(), W, n.data(), W);
        ks.push_back(k);
    }
    const std::string g_text = hex(gxy.data(), W) + " " + hex(gxy.data() + W, W);
    batch model_batch;
    for (const limbs& k : ks) {
        std::vector<std::string> words;
        for (int m = 0; m < 3; m++) {
            if (!member_runs(m))
                continue;
            tarn_test::slot_override<const fixed_curve_ops> force(p224_ops_slot, members[m]);
            limbs scratch(p224_scratch_words()), a(3 * W), b(3 * W), c(3 * W);
            p224_mul_fixed(a.data(), k.data(), tab.data(), scratch.data());
            p224_mul_var(b.data(), k.data(), gxy.data(), nullptr, scratch.data());
            p224_muladd(c.data(), k.data(), tab.data(), two.data(), gxy.data());
            words.push_back(hex(a) + "/" + hex(b) + "/" + hex(c));
            EXPECT_EQ(affine(a.data()), affine(b.data()));
        }
        for (size_t i = 1; i < words.size(); i++)
            EXPECT_EQ(words[i], words[0]);
        limbs scratch(p224_scratch_words()), a(3 * W), c(3 * W);
        p224_mul_fixed(a.data(), k.data(), tab.data(), scratch.data());
        model_batch.add("mulg p224 " + hex(k), affine(a.data()), "[k]G");
        p224_muladd(c.data(), k.data(), tab.data(), two.data(), gxy.data());
        model_batch.add("muladd p224 " + hex(k) + " 2 " + g_text, affine(c.data()), "muladd");
    }
    model_batch.check();
}

TEST(P224, CavpKeyPairs)
{
    const std::string dir = tarn_test::vectors_path("cavp/ecdsa");
    std::ifstream in(dir + "/KeyPair.rsp");
    ASSERT_TRUE(in) << dir;
    const limbs& tab = table224();
    std::string line, section;
    limbs d, qx;
    int checked = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("[P-", 0) == 0)
            section = line;
        if (section != "[P-224]")
            continue;
        if (line.rfind("d = ", 0) == 0)
            d = ec_test::words_of(line.substr(4), W);
        else if (line.rfind("Qx = ", 0) == 0)
            qx = ec_test::words_of(line.substr(5), W);
        else if (line.rfind("Qy = ", 0) == 0) {
            for (int m = 0; m < 3; m++) {
                if (!member_runs(m))
                    continue;
                tarn_test::slot_override<const fixed_curve_ops> force(p224_ops_slot, members[m]);
                limbs out(3 * W), a(2 * W), scratch(p224_scratch_words());
                p224_mul_fixed(out.data(), d.data(), tab.data(), scratch.data());
                ASSERT_TRUE(p224_point_to_affine(a.data(), out.data(), scratch.data()));
                EXPECT_EQ(hex(a.data(), W), hex(qx)) << line;
                EXPECT_EQ(hex(a.data() + W, W), hex(ec_test::words_of(line.substr(5), W))) << line;
            }
            checked++;
        }
    }
    EXPECT_EQ(checked, 10);
}

}  // namespace
