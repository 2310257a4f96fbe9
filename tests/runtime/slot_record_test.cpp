// The record of what each test reads (tests/support/slot_record.h), from this
// program run again with TARN_SLOT_RECORD set over the probes below: a slot
// resolved by a call is read, one only forced is not, a forced slot that was
// already resolved is, and so are a slot that starts at a kernel, a kernel
// table and the feature view.
#include "crypto/cipher/aes/aes.h"
#include "crypto/cipher/chacha20.h"
#include "crypto/runtime/bits.h"
#include "crypto/runtime/internal.h"
#include "tests/support/cpu.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

void xor_once()
{
    uint8_t a[40] = {1}, b[40] = {2}, out[40];
    mem_xor(out, a, b, sizeof out);
    EXPECT_EQ(out[0], 3);
}

// The probes pass wherever they run; what they read is the point.
TEST(SlotRecordProbe, Nothing) { EXPECT_EQ(1 + 1, 2); }
TEST(SlotRecordProbe, Called) { xor_once(); }
TEST(SlotRecordProbe, Forced)
{
    tarn_test::slot_override<mem_xor_fn> force(mem_xor_slot, mem_xor_generic);
    xor_once();
}
TEST(SlotRecordProbe, CalledThenForced)
{
    xor_once();
    tarn_test::slot_override<mem_xor_fn> force(mem_xor_slot, mem_xor_generic);
    xor_once();
}
TEST(SlotRecordProbe, StartsAtAKernel)
{
    aes_key_schedule ks;
    std::memset(&ks, 1, sizeof ks);
    aes_wipe_key(&ks);
    EXPECT_EQ(ks.round_keys[0], 0);
}
TEST(SlotRecordProbe, Table)
{
    const uint8_t key[32] = {}, nonce[12] = {}, in[64] = {};
    uint8_t out[64];
    chacha20_context ctx;
    chacha20_256_96_set_key(&ctx, key, nonce);
    chacha20_xor(&ctx, in, out, sizeof out);
}
TEST(SlotRecordProbe, Features)
{
    (void)tarn_test::machine_has(CPU_SSE2);
    (void)tarn_test::run_record();
}

TEST(SlotRecord, NamesWhatEachTestReads)
{
    tarn_test::temp_dir dir("slot-record");
    // The probes as the native run would run them: not as a class, all of them.
    std::vector<std::string> env{"TARN_SLOT_RECORD=" + dir.path()};
    for (char** e = environ; *e; e++)
        if (std::strncmp(*e, "TARN_", 5) != 0 && std::strncmp(*e, "GTEST_", 6) != 0)
            env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::string filter = "--gtest_filter=SlotRecordProbe.*";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid;
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), &quiet, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&quiet);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the probes failed";

    std::map<std::string, std::string> reads;
    for (const auto& f : std::filesystem::directory_iterator(dir.path())) {
        std::ifstream in(f.path());
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string program, test, words;
            std::getline(fields, program, '\t');
            std::getline(fields, test, '\t');
            std::getline(fields, words);
            reads[test] = " " + words + " ";
        }
    }
    const struct {
        const char* test;
        const char* has;    // a word the record holds, or null
        const char* lacks;  // a word it does not
    } rows[] = {
        {"SlotRecordProbe.Nothing", nullptr, "mem_xor_slot"},
        {"SlotRecordProbe.Called", "mem_xor_slot", "feature:"},
        {"SlotRecordProbe.Forced", nullptr, "mem_xor_slot"},
        {"SlotRecordProbe.CalledThenForced", "mem_xor_slot", nullptr},
        {"SlotRecordProbe.StartsAtAKernel", "aes_wipe_key_slot", "aes_encrypt_block_slot"},
        {"SlotRecordProbe.Table", "chacha20_table_slot", "aes_wipe_key_slot"},
        {"SlotRecordProbe.Features", "feature:SSE2", "feature:AVX2"},
        {"SlotRecordProbe.Features", "record", "_slot"},
    };
    for (const auto& r : rows) {
        ASSERT_EQ(reads.count(r.test), 1u) << r.test << " has no record";
        const std::string& w = reads[r.test];
        if (r.has) {
            EXPECT_NE(w.find(std::string(" ") + r.has + " "), std::string::npos) << r.test << ":" << w;
        }
        if (r.lacks) {
            EXPECT_EQ(w.find(r.lacks), std::string::npos) << r.test << ":" << w;
        }
    }
    EXPECT_EQ(reads["SlotRecordProbe.Nothing"], "  ");
}

}  // namespace
