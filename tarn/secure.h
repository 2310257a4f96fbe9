// The allocator of the secure string types: every buffer it hands back to the
// heap is zeroed first.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

namespace tarn {

namespace tarn_private {

// Wipes and frees a block from secure_allocate.
void secure_release(void* p, std::size_t n) noexcept;

// Called, when set, with every block secure_release has wiped, just before it
// goes back to the heap. A test hook: the library never sets it.
extern void (*secure_release_observer)(const void* p, std::size_t n) noexcept;

}  // namespace tarn_private

// secure_allocator: a stateless allocator over the ordinary heap. deallocate
// zeroes the whole block (for a string: capacity plus the terminator slot)
// before releasing it. No page locking, no guard bytes.
template <class T>
struct secure_allocator {
    using value_type = T;
    using is_always_equal = std::true_type;

    secure_allocator() noexcept = default;
    template <class U>
    secure_allocator(const secure_allocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }

    void deallocate(T* p, std::size_t n) noexcept { tarn_private::secure_release(p, n * sizeof(T)); }

    template <class U>
    friend bool operator==(const secure_allocator&, const secure_allocator<U>&) noexcept
    {
        return true;
    }
};

}  // namespace tarn
