// Opens arbitrary bytes as a GGUF file and reads everything the directory names. Nothing may
// crash, read out of bounds or allocate more than the file could describe.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "gguf/gguf.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader maps a file: hand it an anonymous in-memory one.
    const int fd = memfd_create("gguf_fuzz", MFD_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, data + written, size - written);
        if (n <= 0) {
            break;
        }
        written += static_cast<size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    auto file = corvanta_inference::GgufFile::open(path);
    close(fd);
    if (!file) {
        return 0;
    }
    const auto& f = **file;
    for (const auto& [key, value] : f.metadata()) {
        (void)f.get_uint(key);
        (void)f.get_int(key);
        (void)f.get_float(key);
        (void)f.get_bool(key);
        (void)f.get_string(key);
        (void)f.get_string_array(key);
        (void)f.get_float_array(key);
        (void)f.get_int_array(key);
    }
    volatile uint8_t sink = 0;
    for (const auto& info : f.tensors()) {
        const auto bytes = f.tensor_data(info);
        if (!bytes.empty()) {
            sink = static_cast<uint8_t>(sink ^ bytes.front() ^ bytes.back());
        }
        (void)f.find_tensor(info.name);
    }
    return 0;
}
