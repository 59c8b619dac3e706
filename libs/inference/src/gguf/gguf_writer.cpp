/*
 * Serialises metadata and tensors into a GGUF image. The setters encode each key and value into
 * kv_ at once, while add_tensor keeps a description and a Fill callback that supplies the bytes at
 * output time. Both to_bytes() and write() start from header(), which computes the directory
 * offsets from tensor sizes alone, so both must pad the data exactly as header() advances its
 * offsets.
 */
#include "gguf/gguf_writer.hpp"

#include <cstdio>
#include <cstring>
#include <memory>

namespace corvanta_inference {

namespace {

void put_raw(std::vector<uint8_t>& out, const void* p, size_t n) {
    const size_t at = out.size();
    out.resize(at + n);
    // An empty vector's data() may be null, as when header() appends kv_ with no metadata set, so
    // memcpy is skipped.
    if (n != 0) {
        std::memcpy(out.data() + at, p, n);
    }
}

// sizeof(T) sets the field width in the output, so callers name T where the argument's own type
// may differ, as with size_t counts.
template <typename T>
void put(std::vector<uint8_t>& out, T v) {
    put_raw(out, &v, sizeof(T));
}

void put_str(std::vector<uint8_t>& out, const std::string& s) {
    put<uint64_t>(out, s.size());
    put_raw(out, s.data(), s.size());
}

// ne[0] is the row length and the other dimensions multiply into a row count: {256, 10, 2} gives
// 20 rows of 256 elements.
size_t tensor_bytes(TensorType type, const std::vector<uint64_t>& ne) {
    uint64_t rows = 1;
    for (size_t i = 1; i < ne.size(); ++i) {
        rows *= ne[i];
    }
    return row_size(type, ne.empty() ? 0 : ne[0]).value_or(0) * rows;
}

// Works for any nonzero a, not only powers of two: v = 70, a = 32 gives 101 / 32 * 32 = 96.
size_t align_up(size_t v, size_t a) {
    return (v + a - 1) / a * a;
}

}  // namespace

GgufWriter::GgufWriter(uint32_t alignment) : alignment_(alignment) {
    if (alignment != GgufFile::kDefaultAlignment) {
        set_u32("general.alignment", alignment);
    }
}

// Starts an entry; the caller must append one value of this type next, or the following key is
// misread. A repeated key is appended and counted again, not replaced.
void GgufWriter::put_key(const std::string& key, GgufValueType type) {
    ++kv_count_;
    put_str(kv_, key);
    put<uint32_t>(kv_, static_cast<uint32_t>(type));
}

void GgufWriter::set_u32(const std::string& key, uint32_t v) {
    put_key(key, GgufValueType::U32);
    put(kv_, v);
}
void GgufWriter::set_u64(const std::string& key, uint64_t v) {
    put_key(key, GgufValueType::U64);
    put(kv_, v);
}
void GgufWriter::set_i32(const std::string& key, int32_t v) {
    put_key(key, GgufValueType::I32);
    put(kv_, v);
}
void GgufWriter::set_f32(const std::string& key, float v) {
    put_key(key, GgufValueType::F32);
    put(kv_, v);
}
void GgufWriter::set_bool(const std::string& key, bool v) {
    put_key(key, GgufValueType::BOOL);
    put<uint8_t>(kv_, v ? 1 : 0);
}
void GgufWriter::set_string(const std::string& key, const std::string& v) {
    put_key(key, GgufValueType::STRING);
    put_str(kv_, v);
}
void GgufWriter::set_string_array(const std::string& key, const std::vector<std::string>& v) {
    put_key(key, GgufValueType::ARRAY);
    put<uint32_t>(kv_, static_cast<uint32_t>(GgufValueType::STRING));
    put<uint64_t>(kv_, v.size());
    for (const auto& s : v) {
        put_str(kv_, s);
    }
}
void GgufWriter::set_f32_array(const std::string& key, const std::vector<float>& v) {
    put_key(key, GgufValueType::ARRAY);
    put<uint32_t>(kv_, static_cast<uint32_t>(GgufValueType::F32));
    put<uint64_t>(kv_, v.size());
    for (float f : v) {
        put(kv_, f);
    }
}
void GgufWriter::set_i32_array(const std::string& key, const std::vector<int32_t>& v) {
    put_key(key, GgufValueType::ARRAY);
    put<uint32_t>(kv_, static_cast<uint32_t>(GgufValueType::I32));
    put<uint64_t>(kv_, v.size());
    for (int32_t i : v) {
        put(kv_, i);
    }
}

void GgufWriter::add_tensor(const std::string& name, TensorType type, std::vector<uint64_t> ne,
                            std::vector<uint8_t> data) {
    // std::function needs a copyable callable; the shared pointer lets its copies use one buffer,
    // which stays available for repeated output.
    auto shared = std::make_shared<std::vector<uint8_t>>(std::move(data));
    add_tensor(name, type, std::move(ne), [shared](uint8_t* dst, size_t nbytes) {
        std::memcpy(dst, shared->data(), std::min(nbytes, shared->size()));
    });
}

void GgufWriter::add_tensor(const std::string& name, TensorType type, std::vector<uint64_t> ne,
                            Fill fill) {
    const size_t nbytes = tensor_bytes(type, ne);
    tensors_.push_back(Tensor{name, type, std::move(ne), nbytes, std::move(fill)});
}

std::vector<uint8_t> GgufWriter::header() const {
    std::vector<uint8_t> out;
    put_raw(out, "GGUF", 4);
    put<uint32_t>(out, 3);
    put<uint64_t>(out, tensors_.size());
    put<uint64_t>(out, kv_count_);
    put_raw(out, kv_.data(), kv_.size());
    // Offsets count from the start of the data section. With alignment 32, tensors of 70 and 10
    // bytes get offsets 0 and 96, and a third gets 128.
    size_t offset = 0;
    for (const auto& t : tensors_) {
        put_str(out, t.name);
        put<uint32_t>(out, static_cast<uint32_t>(t.ne.size()));
        for (uint64_t d : t.ne) {
            put<uint64_t>(out, d);
        }
        put<uint32_t>(out, static_cast<uint32_t>(t.type));
        put<uint64_t>(out, offset);
        offset = align_up(offset + t.nbytes, alignment_);
    }
    out.resize(align_up(out.size(), alignment_), 0);
    return out;
}

std::vector<uint8_t> GgufWriter::to_bytes() const {
    std::vector<uint8_t> out = header();
    for (const auto& t : tensors_) {
        const size_t at = out.size();
        out.resize(at + t.nbytes);
        t.fill(out.data() + at, t.nbytes);
        out.resize(align_up(out.size(), alignment_), 0);
    }
    return out;
}

std::expected<void, ModelError> GgufWriter::write(const std::filesystem::path& path) const {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!f) {
        return std::unexpected(model_error(ModelError::Kind::Io, "cannot create " + path.string()));
    }
    const std::vector<uint8_t> head = header();
    bool ok = std::fwrite(head.data(), 1, head.size(), f.get()) == head.size();
    std::vector<uint8_t> buf;
    for (const auto& t : tensors_) {
        if (!ok) {
            break;
        }
        // Only one tensor's data is buffered at a time. assign zeroes the reused buffer, so
        // padding never carries the previous tensor's bytes.
        buf.assign(align_up(t.nbytes, alignment_), 0);
        t.fill(buf.data(), t.nbytes);
        ok = std::fwrite(buf.data(), 1, buf.size(), f.get()) == buf.size();
    }
    // Flushing here reports errors in data still buffered by stdio; the result of the later fclose
    // is discarded by the unique_ptr.
    if (!ok || std::fflush(f.get()) != 0) {
        return std::unexpected(model_error(ModelError::Kind::Io, "cannot write " + path.string()));
    }
    return {};
}

}  // namespace corvanta_inference
