#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace corvanta_inference {

// An allocator whose blocks of at least one huge page are private mappings of whole 2 MiB pages,
// offered to the system as transparent huge pages; smaller blocks come from operator new. A buffer
// that is streamed again and again (a key-value cache) then costs one TLB entry per 2 MiB instead
// of one per 4 KiB page, and the hardware prefetchers do not stop at every 4 KiB.
template <typename T>
struct HugePageAllocator {
    using value_type = T;
    static constexpr size_t kHugePage = size_t{2} << 20;

    HugePageAllocator() = default;
    template <typename U>
    explicit HugePageAllocator(const HugePageAllocator<U>& /*other*/) {}

    [[nodiscard]] T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        const size_t bytes = n * sizeof(T);
        if (bytes < kHugePage) {
            return static_cast<T*>(::operator new(bytes, std::align_val_t{alignof(T)}));
        }
        const size_t mapped = round_up(bytes);
        // A huge page needs a 2 MiB-aligned start: map one page more and trim both ends.
        void* raw = ::mmap(nullptr, mapped + kHugePage, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) {
            throw std::bad_alloc();
        }
        const auto start = reinterpret_cast<uintptr_t>(raw);
        const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
        if (aligned > start) {
            ::munmap(raw, aligned - start);
        }
        if (const uintptr_t end = start + mapped + kHugePage; end > aligned + mapped) {
            ::munmap(reinterpret_cast<void*>(aligned + mapped), end - aligned - mapped);
        }
        // Only a hint: without transparent huge pages the buffer keeps 4 KiB pages.
        (void)::madvise(reinterpret_cast<void*>(aligned), mapped, MADV_HUGEPAGE);
        return reinterpret_cast<T*>(aligned);
    }

    void deallocate(T* p, size_t n) noexcept {
        const size_t bytes = n * sizeof(T);
        if (bytes < kHugePage) {
            ::operator delete(p, std::align_val_t{alignof(T)});
        } else {
            ::munmap(p, round_up(bytes));
        }
    }

    template <typename U>
    bool operator==(const HugePageAllocator<U>& /*other*/) const {
        return true;
    }

  private:
    static size_t round_up(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }
};

}  // namespace corvanta_inference
