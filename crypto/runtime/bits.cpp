// Bit scans: portable multiply-and-lookup forms, the resolver of the six
// dispatched scans, and the 64-bit scans.
#include "crypto/runtime/bits.h"
#include "crypto/runtime/internal.h"

namespace {

// A multiply by a de Bruijn-like constant maps each isolated bit (ctz) or
// each smeared value 2^(k+1) - 1 (clz) to a distinct top-bits index; the
// tables invert that map. Built from the rule at compile time.
template <class T, int N>
struct scan_table {
    uint8_t at[N];
};

// Puts each bit position k through the same multiply and shift as the lookup and stores the answer
// at the index it lands on. With 29, shift 5 and leading set, k = 2 gives v = 7, 7 * 29 = 203,
// index 6, so at[6] = 5.
template <class T, int N>
constexpr scan_table<T, N> make_table(T mul, int shift, bool leading)
{
    scan_table<T, N> t{};
    for (int k = 0; k < N; k++) {
        T v = leading ? static_cast<T>((T(1) << k) | ((T(1) << k) - 1)) : static_cast<T>(T(1) << k);
        // The inner cast cuts the product to the width of T; narrow types are multiplied as int,
        // and the extra high bits would push idx past the table.
        T idx = static_cast<T>(static_cast<T>(v * mul) >> shift);
        t.at[idx] = static_cast<uint8_t>(leading ? N - 1 - k : k);
    }
    return t;
}

// Multipliers and shifts must match those in the scans below, where 29, 3885 and 0x07C4ACDD are
// written out again. The shift leaves log2(N) bits: 64 - 58 = 6 for 64 entries.
constexpr uint64_t MUL64 = 0x03F08A4C6ACB9DBDull;
constexpr auto clz8_table = make_table<uint8_t, 8>(29, 5, true);
constexpr auto ctz8_table = make_table<uint8_t, 8>(29, 5, false);
constexpr auto ctz16_table = make_table<uint16_t, 16>(3885, 12, false);
constexpr auto ctz32_table = make_table<uint32_t, 32>(0x07C4ACDDu, 27, false);
constexpr auto clz64_table = make_table<uint64_t, 64>(MUL64, 58, true);
constexpr auto ctz64_table = make_table<uint64_t, 64>(MUL64, 58, false);

static_assert(clz8_table.at[0] == 7 && clz8_table.at[1] == 2 && clz8_table.at[7] == 0);
static_assert(ctz8_table.at[2] == 6 && ctz8_table.at[7] == 3);
static_assert(ctz16_table.at[4] == 14 && ctz16_table.at[15] == 4);
static_assert(ctz32_table.at[8] == 30 && ctz32_table.at[31] == 5);
static_assert(clz64_table.at[0] == 63 && ctz64_table.at[0] == 0);

}  // namespace

// Copies the highest set bit into every lower place, so a non-zero v becomes 2^(k+1) - 1. Zero
// lands on entry 0 and returns 63, as 1 does.
uint32_t bits_clz64(uint64_t v) noexcept
{
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    v |= v >> 32;
    return clz64_table.at[(v * MUL64) >> 58];
}

uint32_t bits_ctz64(uint64_t v) noexcept
{
    // v & (0 - v) keeps only the lowest set bit. Zero returns 0, the same as 1.
    return ctz64_table.at[((v & (0 - v)) * MUL64) >> 58];
}

// Expects v below 256, since higher bits would smear down into the byte. 0x10 becomes 0x1F, 31 *
// 29 = 899, low byte 131, index 4, result 3.
uint32_t bits_clz8_generic(uint32_t v) noexcept
{
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    return clz8_table.at[((v * 29) & 0xFF) >> 5];
}

uint32_t bits_clz16_generic(uint32_t v) noexcept
{
    // Seen as 64 bits, a 16-bit value has 48 more leading zeros: 0x0100 gives 55 - 48 = 7, and
    // zero gives 15.
    return bits_clz64(v & 0xFFFF) - 48;
}

uint32_t bits_clz32_generic(uint32_t v) noexcept
{
    return bits_clz64(v) - 32;
}

uint32_t bits_ctz8_generic(uint32_t v) noexcept
{
    return ctz8_table.at[(((v & (0 - v)) * 29) & 0xFF) >> 5];
}

uint32_t bits_ctz16_generic(uint32_t v) noexcept
{
    return ctz16_table.at[(((v & (0 - v)) * 3885) & 0xFFFF) >> 12];
}

uint32_t bits_ctz32_generic(uint32_t v) noexcept
{
    // The 32-bit product wraps by itself, so it needs no mask like the 8-bit and 16-bit forms.
    return ctz32_table.at[((v & (0 - v)) * 0x07C4ACDDu) >> 27];
}

bits_scan_choice bits_scan_choose(const cpu_info& ci) noexcept
{
    // TZCNT is taken on the LZCNT bit too: where TZCNT is missing it runs as
    // BSF, which agrees for every non-zero argument.
    if (cpu_has(ci, CPU_LZCNT))
        return {bits_clz8_lzcnt, bits_clz16_lzcnt, bits_clz32_lzcnt,
                bits_ctz8_tzcnt, bits_ctz16_tzcnt, bits_ctz32_tzcnt};
    return {bits_clz8_generic, bits_clz16_generic, bits_clz32_generic,
            bits_ctz8_generic, bits_ctz16_generic, bits_ctz32_generic};
}

dispatch_slot<bits_scan_fn> bits_clz8_slot{bits_clz8_resolve};
dispatch_slot<bits_scan_fn> bits_clz16_slot{bits_clz16_resolve};
dispatch_slot<bits_scan_fn> bits_clz32_slot{bits_clz32_resolve};
dispatch_slot<bits_scan_fn> bits_ctz8_slot{bits_ctz8_resolve};
dispatch_slot<bits_scan_fn> bits_ctz16_slot{bits_ctz16_resolve};
dispatch_slot<bits_scan_fn> bits_ctz32_slot{bits_ctz32_resolve};

namespace {

// Whichever scan runs first fills all six slots.
bits_scan_choice bits_scan_resolve_all() noexcept
{
    bits_scan_choice c = bits_scan_choose(*cpu_info_get());
    bits_clz8_slot.set(c.clz8);
    bits_clz16_slot.set(c.clz16);
    bits_clz32_slot.set(c.clz32);
    bits_ctz8_slot.set(c.ctz8);
    bits_ctz16_slot.set(c.ctz16);
    bits_ctz32_slot.set(c.ctz32);
    return c;
}

}  // namespace

// The resolvers are the first targets of the slots: each fills all six, then answers the pending
// call with the scan just chosen.
uint32_t bits_clz8_resolve(uint32_t v) noexcept { return bits_scan_resolve_all().clz8(v); }
uint32_t bits_clz16_resolve(uint32_t v) noexcept { return bits_scan_resolve_all().clz16(v); }
uint32_t bits_clz32_resolve(uint32_t v) noexcept { return bits_scan_resolve_all().clz32(v); }
uint32_t bits_ctz8_resolve(uint32_t v) noexcept { return bits_scan_resolve_all().ctz8(v); }
uint32_t bits_ctz16_resolve(uint32_t v) noexcept { return bits_scan_resolve_all().ctz16(v); }
uint32_t bits_ctz32_resolve(uint32_t v) noexcept { return bits_scan_resolve_all().ctz32(v); }

// The narrow parameter types keep the range that the generic 8-bit clz relies on.
uint32_t bits_clz8(uint8_t v) noexcept { return bits_clz8_slot.get()(v); }
uint32_t bits_clz16(uint16_t v) noexcept { return bits_clz16_slot.get()(v); }
uint32_t bits_clz32(uint32_t v) noexcept { return bits_clz32_slot.get()(v); }
uint32_t bits_ctz8(uint8_t v) noexcept { return bits_ctz8_slot.get()(v); }
uint32_t bits_ctz16(uint16_t v) noexcept { return bits_ctz16_slot.get()(v); }
uint32_t bits_ctz32(uint32_t v) noexcept { return bits_ctz32_slot.get()(v); }
