// links: tarn_runtime
// The whole tarn-jwt process signing an HS256 token, against equivalent
// one-line signers run as processes: Python's jwt and Node's jose (found in
// out/bench-node, installed there with `npm install --prefix out/bench-node jose`).
// The same for RS256 from an RSA-2048 key file, against the Go `jwt` command
// (/usr/bin/jwt, skipped when absent) and Python's jwt.
// Each benchmark is one process start to exit; the ratio is of medians.
#include "bench/bench_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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

bool run_process(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void process(benchmark::State& state, std::vector<std::string> args)
{
    if (access(args[0].c_str(), X_OK) != 0 || !run_process(args)) {
        state.SkipWithError("peer not available");
        return;
    }
    for (auto _ : state)
        run_process(args);
}

BENCHMARK_CAPTURE(process, tarn_jwt,
                  std::vector<std::string>{TARN_JWT_PATH, "--key-hmac", "secret", "--hash", "sha256",
                                           "--sub", "alice"})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(process, python_jwt, std::vector<std::string>{"/usr/bin/python3", "-c", python_code})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(process, node_jose, std::vector<std::string>{"/usr/bin/node", "-e", node_code()})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();

// RS256 from an RSA-2048 key made by openssl (made once, kept in /tmp).
const std::string rsa_key = "/tmp/tarn-bench-rsa2048.pem";

const std::string python_rs256_code =
    "import jwt,time;t=int(time.time());"
    "print(jwt.encode({'sub':'alice','iat':t,'exp':t+120},open('" + rsa_key +
    "').read(),algorithm='RS256'))";

BENCHMARK_CAPTURE(process, tarn_jwt_rs256,
                  std::vector<std::string>{TARN_JWT_PATH, "--key-file", rsa_key, "--rsa-mode",
                                           "pkcs1", "--hash", "sha256", "--sub", "alice"})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(process, go_jwt_rs256,
                  std::vector<std::string>{"/usr/bin/jwt", "-key", rsa_key, "-alg", "RS256",
                                           "-sign", "+", "-claim", "sub=alice"})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(process, python_jwt_rs256,
                  std::vector<std::string>{"/usr/bin/python3", "-c", python_rs256_code})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv)
{
    if (std::system(("test -s " + rsa_key + " || openssl genrsa -out " + rsa_key +
                     " 2048 2>/dev/null").c_str()) != 0)
        std::printf("no RSA key: the RS256 runs will be skipped\n");
    return tarn_bench::run_benchmarks(argc, argv, [](const tarn_bench::ratio_reporter& r) {
        for (const char* peer : {"process/python_jwt/repeats:5/real_time", "process/node_jose/repeats:5/real_time"})
            r.print_ratio("process/tarn_jwt/repeats:5/real_time", peer, "(whole process, HS256)");
        for (const char* peer : {"process/go_jwt_rs256/repeats:5/real_time",
                                 "process/python_jwt_rs256/repeats:5/real_time"})
            r.print_ratio("process/tarn_jwt_rs256/repeats:5/real_time", peer,
                          "(whole process, RS256, target <= 0.5 against Go)");
    });
}
