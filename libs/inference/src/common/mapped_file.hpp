#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "common/model_error.hpp"

namespace corvanta_inference {

// A whole file mapped read-only into memory. The descriptor is closed once the mapping exists.
class MappedFile {
  public:
    enum class Backing {
        // The file's pages themselves, read in as they are first touched.
        FileMapping,
        // The file read whole into private memory that the system may back with 2 MiB pages
        // (transparent huge pages). A decode step streams every weight once per token: from a
        // file mapping's 4 KiB pages each page costs a TLB miss and a page walk, and the
        // hardware prefetchers stop at every page's end. A file smaller than one huge page is
        // mapped as with FileMapping.
        HugePages,
    };

    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    ~MappedFile();

    [[nodiscard]] static std::expected<MappedFile, ModelError> open(
        const std::filesystem::path& path, Backing backing = Backing::FileMapping);

    [[nodiscard]] std::span<const uint8_t> bytes() const { return {data_, size_}; }
    [[nodiscard]] size_t size() const { return size_; }

  private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t mapped_bytes_ = 0;  // the length of the mapping at data_ (a HugePages copy rounds up)
};

}  // namespace corvanta_inference
