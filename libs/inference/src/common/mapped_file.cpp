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

// Reads the `size` bytes of `fd` into a private anonymous mapping of whole huge pages, made
// read-only afterwards. Returns the mapping, or nullptr with errno set.
void* read_into_huge_pages(int fd, size_t size, size_t& mapped_bytes) {
    mapped_bytes = (size + kHugePage - 1) / kHugePage * kHugePage;
    // A huge page needs a 2 MiB-aligned start: map one page more and trim both ends.
    const size_t reserve = mapped_bytes + kHugePage;
    void* raw =
        ::mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        return nullptr;
    }
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start) {
        ::munmap(raw, aligned - start);
    }
    if (const uintptr_t end = start + reserve; end > aligned + mapped_bytes) {
        ::munmap(reinterpret_cast<void*>(aligned + mapped_bytes), end - aligned - mapped_bytes);
    }
    auto* p = reinterpret_cast<uint8_t*>(aligned);
    // Only a hint: without transparent huge pages the copy keeps 4 KiB pages.
    (void)::madvise(p, mapped_bytes, MADV_HUGEPAGE);
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, p + done, size - done, static_cast<off_t>(done));
        if (got <= 0) {
            const int err = got == 0 ? EIO : errno;
            if (got < 0 && err == EINTR) {
                continue;
            }
            ::munmap(p, mapped_bytes);
            errno = err;
            return nullptr;
        }
        done += static_cast<size_t>(got);
    }
    if (::mprotect(p, mapped_bytes, PROT_READ) != 0) {
        const int err = errno;
        ::munmap(p, mapped_bytes);
        errno = err;
        return nullptr;
    }
    return p;
}

}  // namespace

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_bytes_(std::exchange(other.mapped_bytes_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        if (data_ != nullptr) {
            ::munmap(const_cast<uint8_t*>(data_), mapped_bytes_);
        }
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_bytes_ = std::exchange(other.mapped_bytes_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() {
    if (data_ != nullptr) {
        ::munmap(const_cast<uint8_t*>(data_), mapped_bytes_);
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
        size_t mapped_bytes = 0;
        void* p = read_into_huge_pages(fd, size, mapped_bytes);
        const int err = errno;
        ::close(fd);
        if (p == nullptr) {
            return std::unexpected(model_error(
                ModelError::Kind::Io, "read " + path.string() + ": " + std::strerror(err)));
        }
        file.data_ = static_cast<const uint8_t*>(p);
        file.size_ = size;
        file.mapped_bytes_ = mapped_bytes;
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
    file.mapped_bytes_ = size;
    return file;
}

}  // namespace corvanta_inference
