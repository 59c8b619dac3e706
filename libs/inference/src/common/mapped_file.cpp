#include "common/mapped_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace corvanta_inference {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

// Linux 5.14 and 6.1; older C libraries do not name them.
#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif
#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif

// Maps the `size` bytes of `fd` read-only at a 2 MiB-aligned address, so that the page cache's
// huge pages of the file (where the file system and the kernel make them) can be mapped whole,
// and asks for them to be read in. Returns the mapping, or nullptr with errno set.
void* map_huge_aligned(int fd, size_t size) {
    // A huge page needs a 2 MiB-aligned start: reserve one page more, map the file over the
    // aligned part and trim both ends.
    const size_t reserve = size + kHugePage;
    void* raw = ::mmap(nullptr, reserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        return nullptr;
    }
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    void* p =
        ::mmap(reinterpret_cast<void*>(aligned), size, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0);
    if (p == MAP_FAILED) {
        const int err = errno;
        ::munmap(raw, reserve);
        errno = err;
        return nullptr;
    }
    if (aligned > start) {
        ::munmap(raw, aligned - start);
    }
    const uintptr_t end = start + reserve;
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t used = (aligned + size + page - 1) / page * page;
    if (end > used) {
        ::munmap(reinterpret_cast<void*>(used), end - used);
    }
    // Only hints: without huge pages for files the mapping keeps 4 KiB pages. The pages are read
    // in (as 2 MiB folios where the file system makes them) before the part already cached in
    // small pages is gathered into huge ones: gathering while the read-ahead still runs leaves
    // most of the file in small pages.
    (void)::madvise(p, size, MADV_HUGEPAGE);
    (void)::madvise(p, size, MADV_POPULATE_READ);
    (void)::madvise(p, size, MADV_COLLAPSE);
    return p;
}

}  // namespace

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        if (data_ != nullptr) {
            ::munmap(const_cast<uint8_t*>(data_), size_);
        }
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() {
    if (data_ != nullptr) {
        ::munmap(const_cast<uint8_t*>(data_), size_);
    }
}

std::expected<MappedFile, ModelError> MappedFile::open(const std::filesystem::path& path,
                                                       Backing backing) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(model_error(ModelError::Kind::Io,
                                           "open " + path.string() + ": " + std::strerror(errno)));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return std::unexpected(
            model_error(ModelError::Kind::Io, "stat " + path.string() + ": " + std::strerror(err)));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(
            model_error(ModelError::Kind::Io, "not a regular file: " + path.string()));
    }
    MappedFile file;
    if (st.st_size == 0) {
        ::close(fd);
        return file;
    }
    const auto size = static_cast<size_t>(st.st_size);
    if (backing == Backing::HugePages && size >= kHugePage) {
        void* p = map_huge_aligned(fd, size);
        const int err = errno;
        ::close(fd);
        if (p == nullptr) {
            return std::unexpected(model_error(ModelError::Kind::Io,
                                               "map " + path.string() + ": " + std::strerror(err)));
        }
        file.data_ = static_cast<const uint8_t*>(p);
        file.size_ = size;
        return file;
    }
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    const int err = errno;
    ::close(fd);
    if (p == MAP_FAILED) {
        return std::unexpected(
            model_error(ModelError::Kind::Io, "map " + path.string() + ": " + std::strerror(err)));
    }
    file.data_ = static_cast<const uint8_t*>(p);
    file.size_ = size;
    return file;
}

}  // namespace corvanta_inference
