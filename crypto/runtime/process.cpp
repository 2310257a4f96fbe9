// The Linux process facts behind process_sources.
#include "crypto/runtime/process.h"
#include "crypto/runtime/entropy.h"

#include <atomic>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

// Supplies clock readings, the process id, entropy calls and process-state bytes through
// system_sources, a constant table of function pointers. The item functions runtime, memory,
// network and times push what they read into the caller's absorb callback together with its opaque
// state, and keep nothing themselves. The shared mutable state is the atomic pointer installed:
// process_sources_set swaps it and process_sources_get reads it.
extern char** environ;

namespace {

size_t os_fill(void* buf, size_t len) noexcept { return entropy_os_fill(buf, len); }
size_t cpu_fill(void* buf, size_t len) noexcept { return entropy_cpu_fill(buf, len); }
uint32_t pid() noexcept { return uint32_t(getpid()); }
uint64_t address(const void* p) noexcept { return uint64_t(uintptr_t(p)); }

bool clock_ns(clockid_t id, uint64_t* ns)
{
    timespec ts;
    // On failure *ns stays unwritten. A reading of 3 s and 5 ns gives 3000000005.
    if (clock_gettime(id, &ts) != 0)
        return false;
    *ns = uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
    return true;
}
bool realtime(uint64_t* ns) noexcept { return clock_ns(CLOCK_REALTIME, ns); }
bool monotonic(uint64_t* ns) noexcept { return clock_ns(CLOCK_MONOTONIC, ns); }

void absorb_u64(process_absorb_fn* absorb, void* state, uint64_t v)
{
    absorb(state, &v, 8);
}

// Feeds the four bytes stored at code, not the pointer's value, so code must be readable for four
// bytes; memcpy lets it be unaligned.
void absorb_code(process_absorb_fn* absorb, void* state, const void* code)
{
    uint8_t b[4];
    memcpy(b, code, 4);
    absorb(state, b, 4);
}

void runtime(process_absorb_fn* absorb, void* state, const void* own_code) noexcept
{
    absorb_code(absorb, state, own_code);
    int e = errno;
    absorb(state, &e, 4);
    absorb_code(absorb, state, reinterpret_cast<const void*>(&malloc));
    absorb_code(absorb, state, reinterpret_cast<const void*>(&strlen));
    absorb_code(absorb, state, reinterpret_cast<const void*>(&puts));
    absorb_u64(absorb, state, uint64_t(uintptr_t(environ)));
}

// Reads a small /proc file into buf (NUL-terminated); false when unreadable.
bool read_proc(const char* path, char* buf, size_t size)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // One successful read is enough, so longer content is cut at size - 1 bytes, which leaves room
    // for the NUL. Only an interrupted read is repeated.
    ssize_t n;
    do
        n = read(fd, buf, size - 1);
    while (n < 0 && errno == EINTR);
    close(fd);
    if (n <= 0)
        return false;
    buf[n] = 0;
    return true;
}

void memory(process_absorb_fn* absorb, void* state) noexcept
{
    // The calls below may change errno, which the runtime item feeds to absorb as data, so it is
    // put back at the end.
    int saved = errno;
    char text[256];
    if (read_proc("/proc/self/statm", text, sizeof text)) {
        uint64_t v[7] = {};
        char* p = text;
        // strtoull skips the blank and moves p past each number; when no number is left it yields
        // 0 and p stays, so short text gives zeros.
        for (int i = 0; i < 7; i++)
            v[i] = strtoull(p, &p, 10);
        absorb(state, v, sizeof v);
    }
    rusage ru;
    if (getrusage(RUSAGE_SELF, &ru) == 0) {
        uint64_t v[5] = {uint64_t(ru.ru_maxrss), uint64_t(ru.ru_minflt), uint64_t(ru.ru_majflt),
                         uint64_t(ru.ru_nvcsw), uint64_t(ru.ru_nivcsw)};
        absorb(state, v, sizeof v);
    }
    absorb_u64(absorb, state, uint64_t(uintptr_t(&getrusage)));
    errno = saved;
}

size_t sockaddr_size(const sockaddr* a)
{
    switch (a->sa_family) {
    case AF_INET: return sizeof(sockaddr_in);
    case AF_INET6: return sizeof(sockaddr_in6);
    case AF_PACKET: return sizeof(sockaddr_ll);
    default: return sizeof(sockaddr);
    }
}

void network(process_absorb_fn* absorb, void* state) noexcept
{
    int saved = errno;
    ifaddrs* list;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i; i = i->ifa_next) {
            if (i->ifa_name)
                absorb(state, i->ifa_name, strlen(i->ifa_name));
            uint32_t flags = i->ifa_flags;
            absorb(state, &flags, 4);
            // An interface may have no address; its name and flags still count.
            if (i->ifa_addr)
                absorb(state, i->ifa_addr, sockaddr_size(i->ifa_addr));
        }
        freeifaddrs(list);
    }
    absorb_u64(absorb, state, uint64_t(uintptr_t(&getifaddrs)));
    errno = saved;
}

void times(process_absorb_fn* absorb, void* state) noexcept
{
    int saved = errno;
    char text[1024];
    // Field 22 of /proc/self/stat; the command name (field 2) may hold spaces,
    // so count from its closing parenthesis.
    if (read_proc("/proc/self/stat", text, sizeof text)) {
        const char* p = strrchr(text, ')');
        // Each step moves p to the blank before the next field: the first, from field 2, lands
        // before field 3, and the twentieth before field 22. Text that runs out makes p null,
        // which ends the loop and skips the item.
        for (int field = 2; p && field < 22; field++) {
            p = strchr(p + 1, ' ');
        }
        if (p)
            absorb_u64(absorb, state, strtoull(p + 1, nullptr, 10));
    }
    rusage ru;
    if (getrusage(RUSAGE_SELF, &ru) == 0) {
        absorb_u64(absorb, state, uint64_t(ru.ru_stime.tv_sec) * 1000000u + uint64_t(ru.ru_stime.tv_usec));
        absorb_u64(absorb, state, uint64_t(ru.ru_utime.tv_sec) * 1000000u + uint64_t(ru.ru_utime.tv_usec));
    }
    errno = saved;
}

// Filled by position, so the order must match process_sources; realtime and monotonic, for one,
// share a type and would swap without a compile error.
constexpr process_sources system_sources = {
    os_fill, cpu_fill, pid, address, realtime, monotonic, runtime, memory, network, times,
};

std::atomic<const process_sources*> installed{&system_sources};

}  // namespace

const process_sources* process_sources_get() noexcept
{
    return installed.load(std::memory_order_acquire);
}

void process_sources_set(const process_sources* t) noexcept
{
    // The release store pairs with the acquire load in process_sources_get, so a reader that sees
    // t also sees the contents written before it was installed.
    installed.store(t ? t : &system_sources, std::memory_order_release);
}

const process_sources* process_sources_system() noexcept
{
    return &system_sources;
}
