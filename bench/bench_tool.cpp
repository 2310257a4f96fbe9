// The whole tarn-jwt process signing an HS256 token, against a static C++
// "hello world" built in the same run (the floor of any process) and the
// same token from equivalent signers run as processes: the Go `jwt` command
// (Debian package jwt, installed by ./setup bench), Python's jwt and Node's
// jose (found in out/bench-node, installed there with
// `npm install --prefix out/bench-node jose`). Also the tool signing about
// 1 MiB of claims (eight 128 KiB claims: one argument may not exceed that),
// RS256 from an RSA-2048 key file against the Go command and Python's jwt,
// and EdDSA from an Ed25519 key file against the Go command.
// Each benchmark is one process start to exit, timed twice: wall clock, and
// the child's own CPU time (user + system from wait4), which the virtual
// machine's wake-up latency does not blur. Process start-up cost drifts over
// seconds here, so the HS256 runs are also measured in interleaved rounds
// (each round runs every command once) and compared round by round.
#include "bench/bench_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

const char* const python_code =
    "import jwt,time;t=int(time.time());"
    "print(jwt.encode({'sub':'alice','iat':t,'exp':t+120},'secret',algorithm='HS256'))";

std::string node_code()
{
    return "const {createRequire}=require('module');"
           "const jose=createRequire('" TARN_SOURCE_DIR "/out/bench-node/')('jose');"
           "new jose.SignJWT({sub:'alice'}).setProtectedHeader({alg:'HS256',typ:'JWT'})"
           ".setIssuedAt().setExpirationTime('120s')"
           ".sign(new TextEncoder().encode('secret')).then(console.log);";
}

// The Go command reads its HMAC key from a file.
std::string go_key_file()
{
    static const std::string path = [] {
        char name[] = "/tmp/tarn-bench-key-XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) {
            if (write(fd, "secret", 6) != 6)
                name[0] = 0;
            close(fd);
        }
        return std::string(name);
    }();
    return path;
}

// Runs args to exit; cpu (if given) receives the child's CPU seconds.
bool run_process(const std::vector<std::string>& args, double* cpu = nullptr)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    if (cpu)
        *cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
               1e-6 * double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One process per iteration, timed by the wall clock or by the child's CPU.
void process(benchmark::State& state, std::vector<std::string> args, bool child_cpu)
{
    if (access(args[0].c_str(), X_OK) != 0 || !run_process(args)) {
        state.SkipWithError("peer not available");
        return;
    }
    for (auto _ : state) {
        double cpu = 0;
        if (!tarn_bench::peer_ok(state, run_process(args, &cpu), args[0].c_str()))
            break;
        if (child_cpu)
            state.SetIterationTime(cpu);
    }
}

std::vector<std::string> tarn_args()
{
    return {TARN_JWT_PATH, "--key-hmac", "secret", "--hash", "sha256", "--sub", "alice"};
}

std::vector<std::string> go_args()
{
    return {"/usr/bin/jwt", "-key", go_key_file(), "-alg", "HS256", "-sign", "+", "-claim", "sub=alice"};
}

std::vector<std::string> tarn_large_args()
{
    std::vector<std::string> args = tarn_args();
    for (char c = 'a'; c < 'a' + 8; c++) {
        args.push_back("--claim");
        args.push_back(std::string(1, c) + "=" + std::string(128 * 1024 - 3, c));
    }
    return args;
}

// RS256 from an RSA-2048 key made by openssl (made once, kept in /tmp).
const std::string rsa_key = "/tmp/tarn-bench-rsa2048.pem";

// EdDSA from an Ed25519 key made by openssl (made once, kept in /tmp).
const std::string ed25519_key = "/tmp/tarn-bench-ed25519.pem";

const std::string python_rs256_code =
    "import jwt,time;t=int(time.time());"
    "print(jwt.encode({'sub':'alice','iat':t,'exp':t+120},open('" + rsa_key +
    "').read(),algorithm='RS256'))";

struct sample {
    std::vector<double> wall, cpu;
};

double quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[size_t(q * double(v.size() - 1))];
}

void print_interleaved_ratio(const char* ours, const sample& a, const char* peer, const sample& b,
                             double target)
{
    const struct {
        const char* what;
        const std::vector<double>&x, &y;
    } rows[] = {{"wall", a.wall, b.wall}, {"child CPU", a.cpu, b.cpu}};
    for (const auto& r : rows) {
        if (r.x.empty() || r.y.empty())
            continue;
        double lo = quantile(r.x, 0) / quantile(r.y, 0), mid = quantile(r.x, 0.5) / quantile(r.y, 0.5);
        std::printf("interleaved %s/%s (%s): min %.2f median %.2f (target <= %.2f%s)\n", ours, peer, r.what, lo,
                    mid, target, lo > target ? ", MISSED" : "");
    }
}

// Rounds of tarn-jwt, the static hello world and the Go command, one after
// another, so every command sees the same drift.
void interleaved_rounds(int rounds)
{
    const std::vector<std::string> cmds[] = {
        tarn_args(),
        {TARN_HELLO_PATH},
        go_args(),
    };
    sample s[3];
    bool present[3];
    for (int c = 0; c < 3; c++)
        present[c] = access(cmds[c][0].c_str(), X_OK) == 0 && run_process(cmds[c]);
    for (int i = 0; i < rounds; i++)
        for (int c = 0; c < 3; c++) {
            if (!present[c])
                continue;
            double cpu = 0;
            auto t0 = std::chrono::steady_clock::now();
            if (!run_process(cmds[c], &cpu)) {
                // A failed run times nothing: the command's rounds are dropped.
                std::printf("%s failed in round %d: no interleaved figures for it\n", cmds[c][0].c_str(), i);
                present[c] = false;
                s[c] = sample{};
                continue;
            }
            s[c].wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            s[c].cpu.push_back(cpu);
        }
    std::printf("\n%d interleaved rounds: tarn-jwt wall median %.2f ms, child CPU median %.2f ms\n", rounds,
                1e3 * quantile(s[0].wall, 0.5), 1e3 * quantile(s[0].cpu, 0.5));
    print_interleaved_ratio("tarn_jwt", s[0], "hello_static", s[1], 1.2);
    print_interleaved_ratio("tarn_jwt", s[0], "go_jwt", s[2], 0.3);
}

}  // namespace

int main(int argc, char** argv)
{
    if (std::system(("test -s " + rsa_key + " || openssl genrsa -out " + rsa_key +
                     " 2048 2>/dev/null").c_str()) != 0)
        std::printf("no RSA key: the RS256 runs will be skipped\n");
    if (std::system(("test -s " + ed25519_key + " || openssl genpkey -algorithm ed25519 -out " +
                     ed25519_key + " 2>/dev/null").c_str()) != 0)
        std::printf("no Ed25519 key: the EdDSA runs will be skipped\n");
    const struct {
        const char* name;
        std::vector<std::string> args;
    } runs[] = {
        {"process/tarn_jwt", tarn_args()},
        {"process/hello_static", {TARN_HELLO_PATH}},
        {"process/go_jwt", go_args()},
        {"process/python_jwt", {"/usr/bin/python3", "-c", python_code}},
        {"process/node_jose", {"/usr/bin/node", "-e", node_code()}},
        {"process/tarn_jwt_1MiB_claims", tarn_large_args()},
        {"process/tarn_jwt_rs256", {TARN_JWT_PATH, "--key-file", rsa_key, "--rsa-mode", "pkcs1", "--hash",
                                    "sha256", "--sub", "alice"}},
        {"process/go_jwt_rs256", {"/usr/bin/jwt", "-key", rsa_key, "-alg", "RS256", "-sign", "+", "-claim",
                                  "sub=alice"}},
        {"process/python_jwt_rs256", {"/usr/bin/python3", "-c", python_rs256_code}},
        {"process/tarn_jwt_eddsa", {TARN_JWT_PATH, "--key-file", ed25519_key, "--sub", "alice"}},
        {"process/go_jwt_eddsa", {"/usr/bin/jwt", "-key", ed25519_key, "-alg", "EdDSA", "-sign", "+",
                                  "-claim", "sub=alice"}},
    };
    for (const auto& r : runs) {
        benchmark::RegisterBenchmark(r.name, process, r.args, false)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(r.name, process, r.args, true)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    }
    int rc = tarn_bench::run_benchmarks(argc, argv, [](const tarn_bench::ratio_reporter& r) {
        const std::string ours = "process/tarn_jwt/real_time";
        r.print_ratio(ours, "process/hello_static/real_time", "(whole process, HS256)", 1.2);
        r.print_ratio(ours, "process/go_jwt/real_time", "(whole process, HS256)", 0.3);
        const std::string ours_cpu = "process/tarn_jwt/manual_time";
        r.print_ratio(ours_cpu, "process/hello_static/manual_time", "(child CPU time, HS256)", 1.2);
        r.print_ratio(ours_cpu, "process/go_jwt/manual_time", "(child CPU time, HS256)", 0.3);
        r.print_ratio("process/tarn_jwt_1MiB_claims/manual_time", ours_cpu,
                      "(child CPU time, 1 MiB of claims over a small token)");
        r.print_ratio(ours, "process/python_jwt/real_time", "(whole process, HS256)");
        r.print_ratio(ours, "process/node_jose/real_time", "(whole process, HS256)");
        r.print_ratio("process/tarn_jwt_1MiB_claims/real_time", ours, "(1 MiB of claims over a small token)");
        const std::string rs = "process/tarn_jwt_rs256/real_time";
        r.print_ratio(rs, "process/go_jwt_rs256/real_time", "(whole process, RS256)", 0.5);
        r.print_ratio(rs, "process/python_jwt_rs256/real_time", "(whole process, RS256)");
        r.print_ratio("process/tarn_jwt_eddsa/real_time", "process/go_jwt_eddsa/real_time",
                      "(whole process, EdDSA)", 0.5);
    });
    interleaved_rounds(200);
    unlink(go_key_file().c_str());
    return rc;
}
