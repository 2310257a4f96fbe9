#include "crypto/runtime/entropy.h"
#include "crypto/runtime/internal.h"
#include "tests/support/cpu.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <deque>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

using tarn_test::fake_cpu;

namespace {

// Scripted RDRAND: each step pops one answer (success flag and value) from
// the queue of its width; an empty queue fails the step.
struct answer {
    int ok;
    uint32_t value;
};
std::deque<answer> script32, script16;
int steps32, steps16;

int fake_step32(uint32_t* v) noexcept
{
    steps32++;
    if (script32.empty())
        return 0;
    answer a = script32.front();
    script32.pop_front();
    *v = a.value;
    return a.ok;
}

int fake_step16(uint16_t* v) noexcept
{
    steps16++;
    if (script16.empty())
        return 0;
    answer a = script16.front();
    script16.pop_front();
    *v = uint16_t(a.value);
    return a.ok;
}

const rdrand_steps fake_steps = {fake_step32, fake_step16};

struct scripted_fill {
    size_t produced;
    std::vector<uint8_t> buf;
};

scripted_fill run(std::vector<answer> s32, std::vector<answer> s16, size_t len)
{
    script32.assign(s32.begin(), s32.end());
    script16.assign(s16.begin(), s16.end());
    steps32 = steps16 = 0;
    scripted_fill r{0, std::vector<uint8_t>(len, 0xEE)};
    r.produced = entropy_rdrand_fill_with(&fake_steps, r.buf.data(), len);
    return r;
}

std::vector<uint8_t> le32(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; i++)
            out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

std::vector<uint8_t> prefix(const scripted_fill& r) { return {r.buf.begin(), r.buf.begin() + long(r.produced)}; }

}  // namespace

TEST(EntropyOs, FillsEveryByte)
{
    // Two large fills (past getrandom's 256-byte atomic limit) that differ
    // and leave no long run of zeros.
    std::vector<uint8_t> a(100000, 0), b(100000, 0);
    errno = 0;
    ASSERT_EQ(entropy_os_fill(a.data(), a.size()), a.size());
    ASSERT_EQ(entropy_os_fill(b.data(), b.size()), b.size());
    EXPECT_EQ(errno, 0);
    EXPECT_NE(a, b);
    for (size_t i = 0; i + 64 <= a.size(); i += 64)
        ASSERT_NE(std::vector<uint8_t>(a.begin() + long(i), a.begin() + long(i) + 64), std::vector<uint8_t>(64, 0));
    uint8_t one[1];
    EXPECT_EQ(entropy_os_fill(one, 1), 1u);
    EXPECT_EQ(entropy_os_fill(one, 0), 0u);
}

namespace {

volatile sig_atomic_t alarms;
extern "C" void count_alarm(int) { alarms = alarms + 1; }

}  // namespace

TEST(EntropyOs, SignalsDoNotShortenTheFill)
{
    // A timer firing every 50 us, its handler installed without SA_RESTART:
    // getrandom returns short counts or EINTR, and the fill asks again.
    struct sigaction sa {}, old_sa {};
    sa.sa_handler = count_alarm;
    ASSERT_EQ(sigaction(SIGALRM, &sa, &old_sa), 0);
    itimerval tick{{0, 50}, {0, 50}}, off{}, old_timer{};
    alarms = 0;
    ASSERT_EQ(setitimer(ITIMER_REAL, &tick, &old_timer), 0);
    std::vector<uint8_t> buf(8 << 20);
    bool all = true;
    errno = 0;
    for (int i = 0; i < 4 && all; i++) {
        buf.assign(buf.size(), 0);
        all = entropy_os_fill(buf.data(), buf.size()) == buf.size();
        // The tail is filled too: no 4 KiB run of zeros at the end.
        all = all && std::vector<uint8_t>(buf.end() - 4096, buf.end()) != std::vector<uint8_t>(4096, 0);
    }
    int err = errno;
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old_sa, nullptr);
    EXPECT_TRUE(all);
    EXPECT_EQ(err, 0);
    EXPECT_GT(alarms, 0);
}

TEST(EntropyRdrand, EightBytesAreTwoWords)
{
    scripted_fill r = run({{1, 0x11223344}, {1, 0x55667788}}, {}, 8);
    EXPECT_EQ(r.produced, 8u);
    EXPECT_EQ(prefix(r), le32({0x11223344, 0x55667788}));
    EXPECT_EQ(steps32, 2);
    EXPECT_EQ(steps16, 0);
}

TEST(EntropyRdrand, SixBytesAreAHalfWordPairAndTwoBytes)
{
    scripted_fill r = run({{1, 0xA1B2C3D4}}, {{1, 0x1111}, {1, 0x2222}}, 6);
    EXPECT_EQ(r.produced, 6u);
    std::vector<uint8_t> want = {0x11, 0x11, 0x22, 0x22, 0xD4, 0xC3};
    EXPECT_EQ(prefix(r), want);
    EXPECT_EQ(steps16, 2);
    EXPECT_EQ(steps32, 1);
}

TEST(EntropyRdrand, ThreeBytesFromOneWord)
{
    scripted_fill r = run({{1, 0x00C0FFEE}}, {}, 3);
    EXPECT_EQ(r.produced, 3u);
    EXPECT_EQ(prefix(r), (std::vector<uint8_t>{0xEE, 0xFF, 0xC0}));
    EXPECT_EQ(steps32, 1);
}

TEST(EntropyRdrand, EqualPairStopsTheFill)
{
    scripted_fill r = run({{1, 1}, {1, 2}, {1, 7}, {1, 7}, {1, 9}, {1, 10}}, {}, 32);
    EXPECT_EQ(r.produced, 8u);
    EXPECT_EQ(prefix(r), le32({1, 2}));
    EXPECT_EQ(r.buf[8], 0xEE);  // neither equal draw is stored
    EXPECT_EQ(script32.size(), 2u);

    scripted_fill h = run({}, {{1, 0x4444}, {1, 0x4444}}, 4);
    EXPECT_EQ(h.produced, 0u);
}

TEST(EntropyRdrand, DrawRetriesTenTimes)
{
    // Nine failures, then success: the draw succeeds.
    std::vector<answer> s32(9, answer{0, 0});
    s32.push_back({1, 0xAAAAAAAA});
    s32.push_back({1, 0xBBBBBBBB});
    scripted_fill r = run(s32, {}, 8);
    EXPECT_EQ(r.produced, 8u);
    EXPECT_EQ(prefix(r), le32({0xAAAAAAAA, 0xBBBBBBBB}));
    EXPECT_EQ(steps32, 11);

    // Ten failures fail the draw: the 32-bit phase ends, 16-bit draws follow.
    std::vector<answer> dead(10, answer{0, 0});
    dead.push_back({1, 0x12345678});  // not drawn: the word phase is over
    scripted_fill t = run(dead, {{1, 0x0102}, {1, 0x0304}, {1, 0x0506}, {1, 0x0708}}, 8);
    EXPECT_EQ(t.produced, 8u);
    EXPECT_EQ(prefix(t), (std::vector<uint8_t>{0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07}));
    EXPECT_EQ(steps32, 10);
}

TEST(EntropyRdrand, FailedSecondDrawKeepsTheFirst)
{
    // a drawn, b fails: a is stored, then the 16-bit phase covers 4 more.
    std::vector<answer> s32 = {{1, 0xDEADBEEF}};
    s32.insert(s32.end(), 10, answer{0, 0});
    scripted_fill r = run(s32, {{1, 0x0A0B}, {1, 0x0C0D}}, 8);
    EXPECT_EQ(r.produced, 8u);
    EXPECT_EQ(prefix(r), (std::vector<uint8_t>{0xEF, 0xBE, 0xAD, 0xDE, 0x0B, 0x0A, 0x0D, 0x0C}));

    // Nothing works at all: nothing produced, buffer untouched.
    scripted_fill none = run({}, {}, 13);
    EXPECT_EQ(none.produced, 0u);
    EXPECT_EQ(none.buf, std::vector<uint8_t>(13, 0xEE));
}

TEST(EntropyCpu, ChoiceAndFills)
{
    cpu_info with = fake_cpu({CPU_RDRAND});
    cpu_info without = fake_cpu({CPU_SSE2, CPU_AVX2});
    EXPECT_EQ(entropy_cpu_fill_choose(with), entropy_cpu_fill_rdrand);
    EXPECT_EQ(entropy_cpu_fill_choose(without), entropy_cpu_fill_none);

    uint8_t buf[16];
    memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(entropy_cpu_fill_none(buf, sizeof buf), 0u);
    EXPECT_EQ(buf[0], 0xEE);

    tarn_test::slot_override<entropy_cpu_fill_fn> none(entropy_cpu_fill_slot, entropy_cpu_fill_none);
    EXPECT_EQ(entropy_cpu_fill(buf, sizeof buf), 0u);
}

TEST(EntropyCpu, RealRdrand)
{
    if (!tarn_test::machine_has(CPU_RDRAND))
        GTEST_SKIP() << "no RDRAND on this processor";
    uint8_t a[64] = {}, b[64] = {};
    // A healthy source fills everything (an equal pair is ~2^-32 per draw).
    EXPECT_EQ(entropy_cpu_fill_rdrand(a, sizeof a), sizeof a);
    EXPECT_EQ(entropy_cpu_fill(b, 61), 61u);
    EXPECT_NE(memcmp(a, b, 61), 0);
}

TEST(DynamicLibrary, FindsLibcAndRejectsTheAbsent)
{
    void* libc = dl_open("libc.so.6");
    ASSERT_NE(libc, nullptr);
    void* sym = dl_symbol(libc, "getpid");
    ASSERT_NE(sym, nullptr);
    auto fn = reinterpret_cast<pid_t (*)()>(sym);
    EXPECT_EQ(fn(), getpid());
    EXPECT_EQ(dl_symbol(libc, "tarn_no_such_function"), nullptr);
    EXPECT_EQ(dl_symbol(nullptr, "getpid"), nullptr);
    EXPECT_EQ(dl_close(libc), 1);
    EXPECT_EQ(dl_open("libtarn-no-such-library.so"), nullptr);
    EXPECT_EQ(dl_close(nullptr), 0);
}
