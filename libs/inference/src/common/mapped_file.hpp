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
        // The file's pages mapped at a 2 MiB-aligned address, asked to be read in and gathered
        // into 2 MiB pages of the page cache (transparent huge pages for files, where the kernel
        // has them). A decode step streams every weight once per token: from 4 KiB pages each
        // page costs a TLB miss and a page walk, and the hardware prefetchers stop at every
        // page's end. Unlike a private copy, the pages stay the file's: the system can drop them
        // under memory pressure and read them again, and every process that maps the file shares
        // them. A file smaller than one huge page is mapped as with FileMapping.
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
};

}  // namespace corvanta_inference
