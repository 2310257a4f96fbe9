// TeletexString decoding: one loop over ISO 2022 designations, shifts and
// diacritic prefixes, instantiated once per output sink.
#include "crypto/asn1/t61.h"

#include "crypto/asn1/t61_internal.h"

#include <errno.h>
#include <stdint.h>

const t61_charset t61_set_ascii = {t61_map_ascii, 96, T61_KIND_94};
const t61_charset t61_set_primary = {t61_map_primary, 96, T61_KIND_94};
const t61_charset t61_set_supplementary = {t61_map_supplementary, 96, T61_KIND_94_DIACRITIC};
const t61_charset t61_set_greek_primary = {t61_map_greek_primary, 96, T61_KIND_94};
const t61_charset t61_set_greek = {t61_map_greek, 96, T61_KIND_96};
const t61_charset t61_set_cyrillic = {t61_map_cyrillic, 96, T61_KIND_96};
const t61_charset t61_set_cyrillic_basic = {t61_map_cyrillic_basic, 96, T61_KIND_96};
const t61_charset t61_set_6937_supplementary = {t61_map_6937_supplementary, 96,
                                                T61_KIND_96_DIACRITIC};
const t61_charset t61_set_hebrew = {t61_map_hebrew, 96, T61_KIND_96};
const t61_charset t61_set_gb2312 = {t61_map_gb2312, 8178, T61_KIND_94X94};
// The 1990 edition adds two characters at the end of row 84.
const t61_charset t61_set_jis0208_1983 = {t61_map_jis0208, 7806, T61_KIND_94X94};
const t61_charset t61_set_jis0208_1990 = {t61_map_jis0208, 7808, T61_KIND_94X94};
const t61_charset t61_set_isoir165 = {t61_map_isoir165, 8836, T61_KIND_94X94};

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t NO_SLOT = 4;  // the always-empty fifth slot

struct t61_decoder {
    const uint8_t* cur;
    const uint8_t* end;
    const t61_charset* g[5];
    uint8_t gl;
    uint8_t gr;
    uint16_t code_point;
};

void t61_decoder_init(t61_decoder* d, const uint8_t* data, uint32_t len) noexcept
{
    d->cur = data;
    d->end = data + len;
    d->g[0] = &t61_set_primary;
    d->g[1] = d->g[2] = d->g[3] = d->g[4] = nullptr;
    d->gl = 0;
    d->gr = NO_SLOT;
    d->code_point = 0;
}

bool is_intermediate(uint8_t b) noexcept
{
    return b >= 0x20 && b <= 0x2F;
}

bool is_final(uint8_t b) noexcept
{
    return b >= 0x40 && b <= 0x7E;
}

bool has_prefixes(const t61_charset* s) noexcept
{
    return s->kind == T61_KIND_94_DIACRITIC || s->kind == T61_KIND_96_DIACRITIC;
}

bool is_prefix(const t61_charset* s, uint8_t b) noexcept
{
    return has_prefixes(s) && (b & 0x70) == 0x40;
}

uint8_t slot_of(const t61_decoder* d, uint8_t b) noexcept
{
    return b >= 0x80 ? d->gr : d->gl;
}

// A single-byte position of set s: the set's character or error 11.
t61_error lookup_single(t61_decoder* d, const t61_charset* s, uint8_t b) noexcept
{
    uint16_t v = s->map[(b & 0x7F) - 0x20];
    if (v == 0)
        return T61_ERR_NO_CHARACTER;
    d->code_point = v;
    d->cur++;
    return T61_OK;
}

// The character of set s at cur, which is neither a prefix nor one of the
// bytes graphic_prelude settles.
t61_error plain_char(t61_decoder* d, const t61_charset* s) noexcept
{
    uint8_t b = d->cur[0];
    if (s->kind != T61_KIND_94X94)
        return lookup_single(d, s, b);
    if (d->end - d->cur < 2)
        return T61_ERR_TRUNCATED;
    uint8_t c = d->cur[1];
    uint8_t c7 = c & 0x7F;
    if (((b ^ c) & 0x80) != 0 || c7 < 0x21 || c7 > 0x7E)
        return T61_ERR_BAD_PAIR;
    uint32_t index = uint32_t((b & 0x7F) - 0x21) * 94 + (c7 - 0x21);
    if (index >= s->count || s->map[index] == 0)
        return T61_ERR_NO_CHARACTER;
    d->code_point = s->map[index];
    d->cur += 2;
    return T61_OK;
}

// The letter or SPACE base combined with diacritic nibble n.
t61_error combine(t61_decoder* d, uint8_t n) noexcept
{
    uint16_t base = d->code_point, v = 0;
    if (base >= 'A' && base <= 'Z')
        v = t61_compose_upper[base - 'A'][n];
    else if (base >= 'a' && base <= 'z')
        v = t61_compose_lower[base - 'a'][n];
    else if (base == ' ')
        v = t61_spacing_diacritic[n];
    if (v == 0)
        return T61_ERR_BAD_PAIR;
    d->code_point = v;
    return T61_OK;
}

// The part of decoding a graphic byte through slot i that comes before the
// character step: the empty slot, DEL and SPACE in GL, 0xA0 and 0xFF in GR.
// *step tells whether the byte at cur still goes to the character step.
t61_error graphic_prelude(t61_decoder* d, uint8_t i, bool* step) noexcept
{
    uint8_t b = d->cur[0];
    const t61_charset* s = d->g[i];
    *step = false;
    if (s == nullptr)
        return T61_ERR_EMPTY_SLOT;
    if (b == 0x7F)
        return T61_ERR_FORBIDDEN_CONTROL;
    if (b == 0x20) {
        d->code_point = 0x20;
        d->cur++;
        return T61_OK;
    }
    if (b == 0xA0 || b == 0xFF) {
        if (s->kind != T61_KIND_96 && s->kind != T61_KIND_96_DIACRITIC)
            return T61_ERR_NO_CHARACTER;
        return lookup_single(d, s, b);
    }
    *step = true;
    return T61_OK;
}

// A diacritic prefix of slot i at cur with its base. Prefixes chain (the base
// may be a prefix of its own slot's set); a chain of two or more can only
// fail, with the first error met on the way down or 12 once the innermost base
// decodes, so it is walked in a loop rather than by recursion.
t61_error diacritic(t61_decoder* d, uint8_t i) noexcept
{
    uint8_t n = d->cur[0] & 0x0F;
    bool nested = false;
    for (;;) {
        if (d->end - d->cur < 2)
            return T61_ERR_TRUNCATED;
        uint8_t c = d->cur[1];
        if ((c & 0x60) == 0)
            return T61_ERR_BAD_PAIR;
        uint8_t j = slot_of(d, c);
        if (j == i)
            return T61_ERR_BAD_PAIR;
        d->cur++;
        bool step;
        t61_error e = graphic_prelude(d, j, &step);
        if (e == T61_OK && step) {
            if (is_prefix(d->g[j], c)) {
                nested = true;
                i = j;
                continue;
            }
            e = plain_char(d, d->g[j]);
        }
        if (e != T61_OK)
            return e;
        return nested ? T61_ERR_BAD_PAIR : combine(d, n);
    }
}

// One graphic character of slot i at cur.
t61_error t61_char_step(t61_decoder* d, uint8_t i) noexcept
{
    const t61_charset* s = d->g[i];
    if (is_prefix(s, d->cur[0]))
        return diacritic(d, i);
    return plain_char(d, s);
}

// A graphic byte at cur through the slot that GL or GR invokes.
t61_error graphic(t61_decoder* d) noexcept
{
    uint8_t i = slot_of(d, d->cur[0]);
    bool step;
    t61_error e = graphic_prelude(d, i, &step);
    if (e != T61_OK || !step)
        return e;
    return t61_char_step(d, i);
}

// Single shift into slot i; cur is after the shift byte.
t61_error single_shift(t61_decoder* d, uint8_t i) noexcept
{
    if (d->cur == d->end || d->cur[0] < 0x21 || d->cur[0] > 0x7E)
        return T61_ERR_SINGLE_SHIFT;
    if (d->g[i] == nullptr)
        return T61_ERR_EMPTY_SLOT;
    return t61_char_step(d, i);
}

// Whether an escape sequence lies whole in the input from p (after its ESC):
// bytes 0x30-0x3F, intermediates, then one final.
bool escape_shape(const uint8_t* p, const uint8_t* end) noexcept
{
    while (p < end && *p >= 0x30 && *p <= 0x3F)
        p++;
    while (p < end && is_intermediate(*p))
        p++;
    return p < end && is_final(*p);
}

// Reads one designation at cur (an intermediate, its sequence checked for
// shape) with revision byte r (0 for none).
t61_error t61_escape(t61_decoder* d, uint8_t r) noexcept
{
    const uint8_t* p = d->cur;
    uint8_t first = *p++;
    const t61_charset* set = nullptr;
    uint8_t slot = 0;
    switch (first) {
    case '!':
    case '"':
        // Control-set designations: C0 and C1 of T.61 only, never revised.
        if (*p++ != (first == '!' ? 'E' : 'H') || r != 0)
            return T61_ERR_CONTROL_SET;
        d->cur = p;
        return T61_OK;
    case '(':
    case ')':
    case '*':
    case '+':
        slot = uint8_t(first - '(');
        switch (*p++) {
        case 'B': set = &t61_set_ascii; break;
        case 'u': set = &t61_set_primary; break;
        case 'v': set = &t61_set_supplementary; break;
        case '!':
            if (*p++ != 0x40)
                return T61_ERR_DESIGNATION;
            set = &t61_set_greek_primary;
            break;
        default: return T61_ERR_DESIGNATION;
        }
        break;
    case '-':
    case '.':
    case '/':
        slot = uint8_t(first - ',');
        switch (*p++) {
        case 'F': set = &t61_set_greek; break;
        case 'L': set = &t61_set_cyrillic; break;
        case 'O': set = &t61_set_cyrillic_basic; break;
        case 'R': set = &t61_set_6937_supplementary; break;
        case 'S': set = &t61_set_hebrew; break;
        default: return T61_ERR_DESIGNATION;
        }
        break;
    case '$': {
        uint8_t f = *p++;
        if (is_intermediate(f)) {
            if (f < '(' || f > '+')
                return T61_ERR_DESIGNATION;
            slot = uint8_t(f - '(');
            f = *p++;
        }
        switch (f) {
        case 'A': set = &t61_set_gb2312; break;
        case 'E': set = &t61_set_isoir165; break;
        case 'B':
            if (r == 0)
                set = &t61_set_jis0208_1983;
            else if (r == 0x40)
                set = &t61_set_jis0208_1990;
            else
                return T61_ERR_DESIGNATION;
            r = 0;
            break;
        default: return T61_ERR_DESIGNATION;
        }
        break;
    }
    case '&': {
        uint8_t f = *p++;
        if (!is_final(f))
            return T61_ERR_DESIGNATION;
        if (p == d->end || *p != ESC)
            return T61_ERR_REVISION_NO_ESC;
        p++;
        if (!escape_shape(p, d->end))
            return T61_ERR_ESCAPE_SHAPE;
        if (!is_intermediate(*p))
            return T61_ERR_REVISION_FORM;
        if (*p == '&')
            return T61_ERR_REVISION_NESTED;
        d->cur = p;
        return t61_escape(d, f);
    }
    default:
        return T61_ERR_ESCAPE;
    }
    if (r != 0)
        return T61_ERR_DESIGNATION;
    d->g[slot] = set;
    d->cur = p;
    return T61_OK;
}

// The escape sequence after an ESC at cur - 1.
t61_error escape(t61_decoder* d) noexcept
{
    if (!escape_shape(d->cur, d->end))
        return T61_ERR_ESCAPE_SHAPE;
    uint8_t b = d->cur[0];
    if (is_intermediate(b))
        return t61_escape(d, 0);
    switch (b) {
    case 'n': d->gl = 2; break;
    case 'o': d->gl = 3; break;
    case '~': d->gr = 1; break;
    case '}': d->gr = 2; break;
    case '|': d->gr = 3; break;
    default: return T61_ERR_ESCAPE;
    }
    d->cur++;
    return T61_OK;
}

// The decoding loop, generic over the sink: sink.put(code point) per character.
template <class Sink>
t61_error t61_decode(const uint8_t* data, uint32_t len, Sink& sink) noexcept
{
    t61_decoder d;
    t61_decoder_init(&d, data, len);
    while (d.cur < d.end) {
        uint8_t b = d.cur[0];
        t61_error e;
        if ((b & 0x60) == 0) {
            d.cur++;
            switch (b) {
            case 0x0A:
            case 0x0C:
            case 0x0D:
                d.code_point = b;
                e = T61_OK;
                break;
            case 0x0E: d.gl = 1; continue;
            case 0x0F: d.gl = 0; continue;
            case 0x19: e = single_shift(&d, 2); break;
            case 0x1D: e = single_shift(&d, 3); break;
            case ESC:
                e = escape(&d);
                if (e != T61_OK)
                    return e;
                continue;
            case 0x08:
            case 0x1A:
            case 0x8B:
            case 0x8C:
            case 0x9B: return T61_ERR_FORBIDDEN_CONTROL;
            default: return T61_ERR_CONTROL;
            }
        } else {
            e = graphic(&d);
        }
        if (e != T61_OK)
            return e;
        sink.put(d.code_point);
    }
    return T61_OK;
}

uint32_t utf8_size(uint16_t cp) noexcept
{
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
}

uint32_t utf8_encode(uint8_t* out, uint16_t cp) noexcept
{
    if (cp < 0x80) {
        out[0] = uint8_t(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = uint8_t(0xC0 | cp >> 6);
        out[1] = uint8_t(0x80 | (cp & 0x3F));
        return 2;
    }
    out[0] = uint8_t(0xE0 | cp >> 12);
    out[1] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
    out[2] = uint8_t(0x80 | (cp & 0x3F));
    return 3;
}

struct t61_sink_validate {
    void put(uint16_t) noexcept {}
};

// Counts in 64 bits: three UTF-8 bytes per input byte can pass 32 bits.
struct t61_sink_count {
    uint64_t n = 0;
    void put(uint16_t) noexcept { n++; }
};

struct t61_sink_utf8_length {
    uint64_t n = 0;
    void put(uint16_t cp) noexcept { n += utf8_size(cp); }
};

// The writers keep the output a prefix: once a character does not fit, no
// later one is written either.
struct t61_sink_utf16 {
    uint16_t* out;
    uint32_t room;
    bool full = false;
    void put(uint16_t cp) noexcept
    {
        if (full || room == 0) {
            full = true;
            return;
        }
        *out++ = cp;
        room--;
    }
};

struct t61_sink_utf16be {
    uint8_t* out;
    uint32_t room;
    bool full = false;
    void put(uint16_t cp) noexcept
    {
        if (full || room < 2) {
            full = true;
            return;
        }
        out[0] = uint8_t(cp >> 8);
        out[1] = uint8_t(cp);
        out += 2;
        room -= 2;
    }
};

struct t61_sink_utf8 {
    uint8_t* out;
    uint32_t room;
    bool full = false;
    void put(uint16_t cp) noexcept
    {
        if (full || room < utf8_size(cp)) {
            full = true;
            return;
        }
        uint32_t k = utf8_encode(out, cp);
        out += k;
        room -= k;
    }
};

struct t61_sink_callback {
    t61_callback callback;
    void* user;
    void put(uint16_t cp) noexcept
    {
        uint8_t bytes[3];
        uint32_t k = utf8_encode(bytes, cp);
        (void)callback(user, bytes, k);
    }
};

uint32_t count_result(t61_error e, uint64_t n) noexcept
{
    if (e != T61_OK)
        return 0;
    if (n > UINT32_MAX) {
        errno = EOVERFLOW;
        return 0;
    }
    return uint32_t(n);
}

template <class Sink>
t61_error write_result(const uint8_t* data, uint32_t len, Sink& sink) noexcept
{
    t61_error e = t61_decode(data, len, sink);
    if (e == T61_OK && sink.full)
        return T61_ERR_OUTPUT_SPACE;
    return e;
}

}  // namespace

t61_error t61_validate(const uint8_t* data, uint32_t len) noexcept
{
    t61_sink_validate sink;
    return t61_decode(data, len, sink);
}

uint32_t t61_char_count(const uint8_t* data, uint32_t len) noexcept
{
    t61_sink_count sink;
    t61_error e = t61_decode(data, len, sink);
    return count_result(e, sink.n);
}

uint32_t t61_utf8_length(const uint8_t* data, uint32_t len) noexcept
{
    t61_sink_utf8_length sink;
    t61_error e = t61_decode(data, len, sink);
    return count_result(e, sink.n);
}

t61_error t61_to_utf16(const uint8_t* data, uint32_t len, uint16_t* out, uint32_t capacity) noexcept
{
    t61_sink_utf16 sink{out, capacity};
    return write_result(data, len, sink);
}

t61_error t61_to_utf16be(const uint8_t* data, uint32_t len, uint8_t* out,
                         uint32_t capacity) noexcept
{
    t61_sink_utf16be sink{out, capacity};
    return write_result(data, len, sink);
}

t61_error t61_to_utf8(const uint8_t* data, uint32_t len, uint8_t* out, uint32_t capacity) noexcept
{
    t61_sink_utf8 sink{out, capacity};
    return write_result(data, len, sink);
}

t61_error t61_decode_cb(const uint8_t* data, uint32_t len, t61_callback callback,
                        void* user) noexcept
{
    t61_sink_callback sink{callback, user};
    return t61_decode(data, len, sink);
}
