/*
 * Collects tensors in memory and serialises them as a length prefix, a space-padded JSON header
 * and the tensor bytes. add_f32 reduces its values to bytes and hands them to add_raw; to_bytes
 * then walks the entries in the same order for the offsets and for the data, which is what makes
 * each offset pair point at its own tensor.
 */
#include "safetensors/safetensors_writer.hpp"

#include <cstring>

#include "base/json.hpp"

namespace corvanta_inference {

void SafeTensorsWriter::add_f32(const std::string& name, std::vector<uint64_t> shape,
                                const std::vector<float>& v) {
    std::vector<uint8_t> bytes(v.size() * 4);
    std::memcpy(bytes.data(), v.data(), bytes.size());
    add_raw(name, SafeDtype::F32, std::move(shape), std::move(bytes));
}

void SafeTensorsWriter::add_raw(const std::string& name, SafeDtype dtype,
                                std::vector<uint64_t> shape, std::vector<uint8_t> bytes) {
    entries_.push_back(Entry{name, dtype, std::move(shape), std::move(bytes)});
}

std::vector<uint8_t> SafeTensorsWriter::to_bytes() const {
    namespace json = corvanta_base::json;
    json::Value header = json::Value::object();
    uint64_t offset = 0;
    for (const auto& e : entries_) {
        json::Array shape(e.shape.begin(), e.shape.end());
        // Offsets count from the start of the data section, so they do not depend on the header's
        // length. Tensors of 16 and 4 bytes get [0, 16] and [16, 20].
        header.set(e.name,
                   json::Value::object({
                       {"dtype", std::string(safe_dtype_name(e.dtype))},
                       {"shape", std::move(shape)},
                       {"data_offsets", json::Value::array({offset, offset + e.bytes.size()})},
                   }));
        offset += e.bytes.size();
    }
    // A name that is not valid UTF-8 cannot be written: value() throws then.
    std::string text = json::write_sorted(header).value();
    // With the 8-byte prefix, a padded header puts the data at a multiple of 8. The spaces count
    // towards the length written below.
    while (text.size() % 8 != 0) {
        text.push_back(' ');
    }
    std::vector<uint8_t> out(8);
    const uint64_t len = text.size();
    for (int i = 0; i < 8; ++i) {
        // Shifting writes the lowest byte first whatever the host's byte order.
        out[static_cast<size_t>(i)] = static_cast<uint8_t>(len >> (8 * i));
    }
    size_t total = out.size() + text.size();
    for (const auto& e : entries_) {
        total += e.bytes.size();
    }
    size_t at = out.size();
    out.resize(total);
    std::memcpy(out.data() + at, text.data(), text.size());
    at += text.size();
    for (const auto& e : entries_) {
        // An empty vector may return a null data(), which memcpy does not accept even for 0 bytes.
        if (!e.bytes.empty()) {
            std::memcpy(out.data() + at, e.bytes.data(), e.bytes.size());
        }
        at += e.bytes.size();
    }
    return out;
}

}  // namespace corvanta_inference
