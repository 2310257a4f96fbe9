// System entropy sources: getrandom and RDRAND.
#include "crypto/runtime/entropy.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/internal.h"

#include <errno.h>
#include <immintrin.h>
#include <string.h>
#include <sys/random.h>

size_t entropy_os_fill(void* buf, size_t len) noexcept
{
    int saved = errno;
    uint8_t* p = static_cast<uint8_t*>(buf);
    size_t done = 0;
    // getrandom may return fewer bytes than asked (above 256 bytes, or when
    // a signal arrives); keep asking until all are there.
    while (done < len) {
        ssize_t n = getrandom(p + done, len - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            errno = saved;
            return 0;
        }
        done += static_cast<size_t>(n);
    }
    errno = saved;
    return len;
}

// --- RDRAND -------------------------------------------------------------------

namespace {

TARN_TARGET("rdrnd") int hw_step32(uint32_t* v) noexcept
{
    unsigned int x;
    int ok = _rdrand32_step(&x);
    *v = x;
    return ok;
}

TARN_TARGET("rdrnd") int hw_step16(uint16_t* v) noexcept
{
    unsigned short x;
    int ok = _rdrand16_step(&x);
    *v = x;
    return ok;
}

constexpr rdrand_steps hw_steps = {hw_step32, hw_step16};

// A draw retries the instruction up to 10 times before it fails.
constexpr int DRAW_TRIES = 10;

template <class T>
bool draw(int (*step)(T*) noexcept, T* v) noexcept
{
    for (int i = 0; i < DRAW_TRIES; i++)
        if (step(v))
            return true;
    return false;
}

}  // namespace

size_t entropy_rdrand_fill_with(const rdrand_steps* steps, void* buf, size_t len) noexcept
{
    uint8_t* p = static_cast<uint8_t*>(buf);
    size_t done = 0;
    // Two equal consecutive draws are taken as a failing source: neither is
    // stored and the fill ends.
    while (len - done >= 8) {
        uint32_t a, b;
        if (!draw(steps->step32, &a))
            break;
        if (!draw(steps->step32, &b)) {
            memcpy(p + done, &a, 4);
            done += 4;
            break;
        }
        if (a == b)
            return done;
        memcpy(p + done, &a, 4);
        memcpy(p + done + 4, &b, 4);
        done += 8;
    }
    while (len - done >= 4) {
        uint16_t x, y;
        if (!draw(steps->step16, &x))
            break;
        if (!draw(steps->step16, &y)) {
            memcpy(p + done, &x, 2);
            done += 2;
            break;
        }
        if (x == y)
            return done;
        uint32_t pair = static_cast<uint32_t>(x) | (static_cast<uint32_t>(y) << 16);
        memcpy(p + done, &pair, 4);
        done += 4;
    }
    size_t rest = len - done;
    if (rest > 0) {
        uint32_t v;
        if (!draw(steps->step32, &v))
            return done;
        memcpy(p + done, &v, rest % 4);
        done += rest % 4;
        // The bytes of v not handed out are generator output too.
        mem_wipe(&v, sizeof v);
    }
    return done;
}

size_t entropy_cpu_fill_rdrand(void* buf, size_t len) noexcept
{
    return entropy_rdrand_fill_with(&hw_steps, buf, len);
}

size_t entropy_cpu_fill_none(void*, size_t) noexcept { return 0; }

entropy_cpu_fill_fn* entropy_cpu_fill_choose(const cpu_info& ci) noexcept
{
    return cpu_has(ci, CPU_RDRAND) ? entropy_cpu_fill_rdrand : entropy_cpu_fill_none;
}

dispatch_slot<entropy_cpu_fill_fn> entropy_cpu_fill_slot{entropy_cpu_fill_resolve};

size_t entropy_cpu_fill_resolve(void* buf, size_t len) noexcept
{
    return entropy_cpu_fill_slot.choose_now(entropy_cpu_fill_choose)(buf, len);
}

size_t entropy_cpu_fill(void* buf, size_t len) noexcept
{
    return entropy_cpu_fill_slot.get()(buf, len);
}
