// The process-wide generator behind one lock.
#include "crypto/rng/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/process.h"

#include <errno.h>

rng_context rng_global;
bool rng_global_initialised;
// Statically initialised and never destroyed, so a static destructor that
// draws after the exit wipe still finds a working lock.
pthread_mutex_t rng_global_lock = PTHREAD_MUTEX_INITIALIZER;

namespace {

void lock_for_fork() { pthread_mutex_lock(&rng_global_lock); }
void unlock_in_parent() { pthread_mutex_unlock(&rng_global_lock); }

// A child may get its parent's id back once the parent is gone; forgetting
// the recorded id makes the child seed afresh whatever its id.
void forget_pid_in_child()
{
    rng_global.pid[0] = rng_global.pid[1] = 0;
    pthread_mutex_unlock(&rng_global_lock);
}

void first_use()
{
    rng_global.pid[0] = rng_global.pid[1] = 0;
    rng_global.fork_check_off = 0;
    rng_global_initialised = true;
    pthread_atfork(lock_for_fork, unlock_in_parent, forget_pid_in_child);
}

int seed_global()
{
    return rng_ctx_seed(&rng_global, process_sources_get()->pid());
}

int bring_up()
{
    if (!rng_global_initialised) {
        first_use();
        return seed_global();
    }
    if (rng_global.pid[0] == 0)
        return seed_global();
    if (rng_global.fork_check_off == 0)
        return rng_check_fork();
    return 1;
}

struct exit_wipe {
    ~exit_wipe() { rng_global_wipe_at_exit(); }
} wipe_at_exit;

}  // namespace

int rng_global_acquire() noexcept
{
    pthread_mutex_lock(&rng_global_lock);
    if (bring_up())
        return 1;
    pthread_mutex_unlock(&rng_global_lock);
    errno = EIO;
    return 0;
}

void rng_global_release() noexcept
{
    pthread_mutex_unlock(&rng_global_lock);
}

int rng_check_fork() noexcept
{
    uint32_t p = process_sources_get()->pid();
    if (p == rng_global.pid[0] && rng_global.pid[1] == 0)
        return 1;
    return rng_ctx_seed_from(&rng_global, rng_global.cipher, p);
}

int rng_ctx_init(rng_context* ctx) noexcept
{
    return rng_with_global(0, [ctx](rng_context* g) {
        return rng_ctx_seed_from(ctx, g->cipher, uint64_t(g->pid[0]) | uint64_t(g->pid[1]) << 32);
    });
}

int rng_bytes(uint8_t* out, uint32_t len) noexcept
{
    return rng_with_global(0, [&](rng_context* g) {
        rng_ctx_bytes(g, out, len);
        return 1;
    });
}

int rng_bytes_with_input(uint8_t* out, uint32_t len, const byte_span* parts,
                         uint32_t count) noexcept
{
    return rng_with_global(0, [&](rng_context* g) {
        rng_ctx_bytes_with_input(g, out, len, parts, count);
        return 1;
    });
}

int rng_bytes_with_data(uint8_t* out, uint32_t len, const void* data, uint32_t data_len) noexcept
{
    byte_span part = {data, data_len};
    return rng_bytes_with_input(out, len, &part, 1);
}

uint32_t rng_system_bytes_with_input(uint8_t* out, uint32_t len, const byte_span* parts,
                                     uint32_t count) noexcept
{
    return rng_with_global(0u, [&](rng_context* g) {
        return rng_ctx_system_bytes_with_input(g, out, len, parts, count);
    });
}

uint32_t rng_system_bytes_with_data(uint8_t* out, uint32_t len, const void* data,
                                    uint32_t data_len) noexcept
{
    byte_span part = {data, data_len};
    return rng_system_bytes_with_input(out, len, &part, 1);
}

void rng_reseed() noexcept
{
    pthread_mutex_lock(&rng_global_lock);
    if (!rng_global_initialised)
        first_use();
    rng_global.pid[0] = rng_global.pid[1] = 0;
    pthread_mutex_unlock(&rng_global_lock);
}

void rng_global_wipe_at_exit() noexcept
{
    // A process that never drew has nothing to wipe; a draw after the wipe
    // seeds afresh either way (first use, or the cleared pid).
    pthread_mutex_lock(&rng_global_lock);
    if (rng_global_initialised)
        mem_wipe(&rng_global, sizeof rng_global);
    pthread_mutex_unlock(&rng_global_lock);
}
