// tarn::secure_string, its allocator's release path and the secure stream.
#include "tarn/string.h"

#include "crypto/runtime/buffer.h"

#include <climits>

namespace tarn {

#if TARN_STRING_EXPLICIT_INSTANCES
template class string_base<char, std::char_traits<char>, secure_allocator<char>>;
#endif

namespace tarn_private {

void (*secure_release_observer)(const void* p, std::size_t n) noexcept = nullptr;

void secure_release(void* p, std::size_t n) noexcept
{
    if (!p)
        return;
    // The wipe has to come before the delete, after which the block may no longer be touched.
    mem_wipe(p, n);
    if (secure_release_observer)
        secure_release_observer(p, n);
#if __cpp_sized_deallocation
    ::operator delete(p, n);
#else
    ::operator delete(p);
#endif
}

}  // namespace tarn_private

secure_stringbuf::secure_stringbuf()
{
    // The put area is the whole storage; the text is [pbase, pptr).
    buf_.resize(buf_.capacity());
    setp(buf_.data(), buf_.data() + buf_.size());
}

secure_string secure_stringbuf::str() const { return secure_string(pbase(), std::size_t(pptr() - pbase())); }

void secure_stringbuf::advance(std::size_t n)
{
    // pbump takes an int, so a longer move is made in steps of INT_MAX.
    for (; n > std::size_t(INT_MAX); n -= std::size_t(INT_MAX))
        pbump(INT_MAX);
    pbump(int(n));
}

secure_stringbuf::int_type secure_stringbuf::overflow(int_type c)
{
    // An eof argument carries no character to store; a result other than eof reports success.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    if (pptr() < epptr()) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }
    const std::size_t capacity = buf_.capacity();
    const std::size_t max = buf_.max_size();
    if (capacity >= max)
        return traits_type::eof();
    const std::size_t used = std::size_t(pptr() - pbase());
    secure_string grown;
    // A capacity of 15 grows to max(30, 512) = 512, one of 600 to 1200, as long as max allows it.
    grown.reserve(std::min(std::max(2 * capacity, std::size_t(512)), max));
    grown.append(pbase(), used);
    grown.push_back(traits_type::to_char_type(c));
    grown.resize(grown.capacity());
    // The old storage leaves with `grown`, which wipes itself.
    buf_.swap(grown);
    // The pointers are taken after the swap because they must refer to buf_'s new storage. setp
    // puts the write position back at the start, so advance then moves it past the old text and c.
    setp(buf_.data(), buf_.data() + buf_.size());
    advance(used + 1);
    return c;
}

}  // namespace tarn
