// Calling the test oracles (OpenSSL, libsodium, Python, the openssl command)
// so that they cannot lie: a failed call throws, which fails the test,
// instead of leaving a zero or empty result to be taken as the expected value.
// The tests' one runner of shell commands lives here too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tarn_test {

// The data pointer to hand an oracle for b: a dummy byte when b is empty.
// Some oracles read a null pointer as "no call" rather than "no data"
// (OpenSSL's CCM then leaves the tag out and fails to return it).
inline const uint8_t* oracle_in(const std::vector<uint8_t>& b)
{
    static const uint8_t dummy = 0;
    return b.empty() ? &dummy : b.data();
}
inline uint8_t* oracle_out(std::vector<uint8_t>& b)
{
    static thread_local uint8_t dummy;
    return b.empty() ? &dummy : b.data();
}

// owner<T, Free>: a unique_ptr to T released by the function Free (an
// oracle's or the library's own release function).
template <auto Free>
struct release_with {
    template <class T>
    void operator()(T* p) const
    {
        Free(p);
    }
};
template <class T, auto Free>
using owner = std::unique_ptr<T, release_with<Free>>;

// oracle_require: throws std::runtime_error naming `what` unless ok.
inline void oracle_require(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("oracle call failed: ") + what);
}

// oracle_nonnull: p, or a throw naming `what` when p is null.
template <class T>
T* oracle_nonnull(T* p, const char* what)
{
    oracle_require(p != nullptr, what);
    return p;
}

// An OpenSSL-style call that returns 1 on success.
#define TARN_ORACLE_OK(call) ::tarn_test::oracle_require((call) == 1, #call)
// A call that returns a pointer, null on failure; yields the pointer.
#define TARN_ORACLE_PTR(call) ::tarn_test::oracle_nonnull((call), #call)

// One shell command's standard output and exit status (-1 when it did not
// exit normally).
struct command_result {
    std::string out;
    int status;
};

// run_command_status: runs cmd through the shell; throws only when no
// shell could be started. For commands whose exit status is itself the
// answer (a verifier's yes or no): the caller checks status and out.
inline command_result run_command_status(const std::string& cmd)
{
    FILE* p = popen(cmd.c_str(), "r");
    oracle_require(p != nullptr, ("popen: " + cmd).c_str());
    command_result r{{}, -1};
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int st = pclose(p);
    r.status = st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// run_command: the standard output of cmd. Without `status` it throws (the
// test fails) unless cmd exits with 0; with it, *status gets the exit status
// for the caller to check.
inline std::string run_command(const std::string& cmd, int* status = nullptr);

// have_command: whether the shell finds the program `name`; asked of the
// shell once a process.
inline bool have_command(const std::string& name)
{
    static std::map<std::string, bool> found;
    const auto known = found.find(name);
    if (known != found.end())
        return known->second;
    const bool has = run_command_status("command -v '" + name + "' >/dev/null 2>&1").status == 0;
    found.emplace(name, has);
    return has;
}

// run_oracle: the standard output of cmd; throws unless it exits with 0.
inline std::string run_oracle(const std::string& cmd)
{
    command_result r = run_command_status(cmd);
    if (r.status != 0)
        throw std::runtime_error("oracle command exited with " + std::to_string(r.status) + ": " +
                                 cmd + "\n" + r.out.substr(0, 2000));
    return r.out;
}

inline std::string run_command(const std::string& cmd, int* status)
{
    if (!status)
        return run_oracle(cmd);
    command_result r = run_command_status(cmd);
    *status = r.status;
    return r.out;
}

// oracle_lines: text cut at each newline; throws when it ends mid-line
// (the oracle stopped while writing).
inline std::vector<std::string> oracle_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    oracle_require(start == text.size(), "the oracle's output ends mid-line");
    return lines;
}

// run_oracle_lines: the output lines of cmd run with `input` (one line per
// element) on its standard input, one answer per input line; throws unless
// it exits with 0 and gives as many lines as it was given.
inline std::vector<std::string> run_oracle_lines(const std::string& cmd,
                                                 const std::vector<std::string>& input)
{
    char path[] = "/tmp/tarn_oracle_XXXXXX";
    const int fd = mkstemp(path);
    oracle_require(fd >= 0, "mkstemp");
    std::string text;
    for (const auto& l : input)
        text += l + "\n";
    const bool wrote = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    if (!wrote) {
        unlink(path);
        oracle_require(false, "writing the oracle's input");
    }
    command_result r = run_command_status(cmd + " < " + path);
    unlink(path);
    if (r.status != 0)
        throw std::runtime_error("oracle command exited with " + std::to_string(r.status) + ": " +
                                 cmd);
    std::vector<std::string> lines = oracle_lines(r.out);
    if (lines.size() != input.size())
        throw std::runtime_error("oracle command answered " + std::to_string(lines.size()) +
                                 " lines to " + std::to_string(input.size()) + ": " + cmd);
    return lines;
}

}  // namespace tarn_test
