/*
 * Reads a safetensors container from a mapped file or an owned buffer and gives access to its
 * tensors. Both entry points set up a byte view and pass the half-built object to one parser,
 * which checks the header, every tensor entry and the layout of the data section before returning
 * it. Lookup, raw access and float conversion do no range checks of their own; they rely on those
 * made while parsing. Views and pointers they hand out refer to storage held by the object.
 */
#include "safetensors/safetensors.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/checked_math.hpp"
#include "common/json_text.hpp"
#include "tensor/half.hpp"

namespace corvanta_inference {

namespace {

// Shapes with more dimensions are rejected; exactly eight still pass.
constexpr size_t kMaxTensorDims = 8;

ModelError safetensors_format_error(std::string message) {
    return model_error(ModelError::Kind::Format, "safetensors: " + std::move(message));
}

struct DtypeEntry {
    std::string_view name;
    SafeDtype dtype;
    size_t size;
};

// Serves both directions: parsing looks up the header's text to get the enum and the element size
// in bytes, and safe_dtype_name goes from enum to text. A dtype without a row here is refused as
// unknown when a file is parsed.
constexpr DtypeEntry kDtypes[] = {
    {"BOOL", SafeDtype::BOOL, 1},       {"U8", SafeDtype::U8, 1},
    {"I8", SafeDtype::I8, 1},           {"F8_E4M3", SafeDtype::F8_E4M3, 1},
    {"F8_E5M2", SafeDtype::F8_E5M2, 1}, {"I16", SafeDtype::I16, 2},
    {"U16", SafeDtype::U16, 2},         {"F16", SafeDtype::F16, 2},
    {"BF16", SafeDtype::BF16, 2},       {"I32", SafeDtype::I32, 4},
    {"U32", SafeDtype::U32, 4},         {"F32", SafeDtype::F32, 4},
    {"F64", SafeDtype::F64, 8},         {"I64", SafeDtype::I64, 8},
    {"U64", SafeDtype::U64, 8},
};

}  // namespace

std::string_view safe_dtype_name(SafeDtype dtype) {
    for (const auto& e : kDtypes) {
        if (e.dtype == dtype) {
            return e.name;
        }
    }
    return "?";
}

uint64_t SafeTensorInfo::element_count() const {
    // Starting at 1 makes an empty shape a scalar with one element, while a zero dimension gives
    // 0. The factors are multiplied in the same order as in the parser, so no intermediate product
    // can overflow for a shape it accepted.
    uint64_t n = 1;
    for (uint64_t d : shape) {
        n *= d;  // checked at parse time
    }
    return n;
}

std::expected<SafeTensors, ModelError> SafeTensors::open(const std::filesystem::path& path) {
    auto mapped = MappedFile::open(path);
    if (!mapped) {
        return std::unexpected(mapped.error());
    }
    SafeTensors st;
    // The mapping must be stored before its bytes are taken, since bytes_ is a view and mapped_ is
    // what keeps the memory alive.
    st.mapped_ = std::move(*mapped);
    st.bytes_ = st.mapped_.bytes();
    return parse_view(std::move(st));
}

std::expected<SafeTensors, ModelError> SafeTensors::parse(std::vector<uint8_t> bytes) {
    SafeTensors st;
    st.owned_ = std::move(bytes);
    // bytes_ views the vector after it has reached its member. Moving a vector hands over its
    // buffer, so the view still fits when st is moved on.
    st.bytes_ = st.owned_;
    return parse_view(std::move(st));
}

// Takes the object by value and returns it once everything has passed; on an error the partly
// filled object is dropped along with its storage.
std::expected<SafeTensors, ModelError> SafeTensors::parse_view(SafeTensors st) {
    const std::span<const uint8_t> bytes = st.bytes_;
    // This must come first: the length field below reads eight bytes, and bytes.size() - 8 would
    // wrap around for a shorter input.
    if (bytes.size() < 8) {
        return std::unexpected(safetensors_format_error("file shorter than the header length"));
    }
    uint64_t header_len = 0;
    // The length is little-endian, so the loop starts at the most significant byte and works on
    // any host. Bytes 10 01 followed by six zeros, in hex, give 0x0110 = 272.
    for (int i = 7; i >= 0; --i) {
        header_len = (header_len << 8) | bytes[static_cast<size_t>(i)];
    }
    if (header_len > kMaxHeaderBytes) {
        return std::unexpected(safetensors_format_error(
            "header length " + std::to_string(header_len) + " exceeds the limit"));
    }
    // Comparing against the remaining size avoids the sum 8 + header_len and keeps the subtraction
    // for data_size below from wrapping.
    if (header_len > bytes.size() - 8) {
        return std::unexpected(safetensors_format_error("header runs past the end of the file"));
    }
    const std::string_view header_text(reinterpret_cast<const char*>(bytes.data() + 8),
                                       static_cast<size_t>(header_len));
    auto parsed = detail::parse_model_json(header_text);
    if (!parsed) {
        return std::unexpected(
            safetensors_format_error("invalid header JSON: " + parsed.error().message));
    }
    const corvanta_base::json::Object* header = parsed->if_object();
    if (header == nullptr) {
        return std::unexpected(safetensors_format_error("header is not a JSON object"));
    }
    // Tensor offsets count from here, not from the start of the file. With a 100-byte header,
    // offset 0 is file byte 108.
    st.data_start_ = 8 + header_len;
    const uint64_t data_size = bytes.size() - st.data_start_;

    for (const corvanta_base::json::Member* member : detail::sorted_members(*header)) {
        const std::string& name = member->first;
        // This reserved key holds string pairs rather than a tensor, so it is stored separately
        // and skips the tensor checks. It may be absent.
        if (name == "__metadata__") {
            const corvanta_base::json::Object* metadata = member->second.if_object();
            if (metadata == nullptr) {
                return std::unexpected(safetensors_format_error("__metadata__ is not an object"));
            }
            for (const corvanta_base::json::Member* m : detail::sorted_members(*metadata)) {
                const std::string* text = m->second.if_string();
                if (text == nullptr) {
                    return std::unexpected(safetensors_format_error(
                        "metadata value of \"" + m->first + "\" is not a string"));
                }
                st.metadata_[m->first] = *text;
            }
            continue;
        }
        const corvanta_base::json::Object* entry = member->second.if_object();
        // Three members plus the three required names leave no room for extra keys. The lookups
        // below dereference their results on the strength of this check.
        if (entry == nullptr || entry->size() != 3 || !entry->contains("dtype") ||
            !entry->contains("shape") || !entry->contains("data_offsets")) {
            return std::unexpected(safetensors_format_error(
                "tensor \"" + name + "\" must have exactly dtype, shape and data_offsets"));
        }
        SafeTensorInfo info;
        info.name = name;
        const std::string* dtype = entry->find("dtype")->if_string();
        if (dtype == nullptr) {
            return std::unexpected(
                safetensors_format_error("dtype of \"" + name + "\" is not a string"));
        }
        const std::string& dtype_text = *dtype;
        const auto it = std::find_if(std::begin(kDtypes), std::end(kDtypes),
                                     [&](const DtypeEntry& e) { return e.name == dtype_text; });
        if (it == std::end(kDtypes)) {
            return std::unexpected(safetensors_format_error("unknown dtype \"" + dtype_text +
                                                            "\" of \"" + name + "\""));
        }
        info.dtype = it->dtype;
        const corvanta_base::json::Array* shape = entry->find("shape")->if_array();
        if (shape == nullptr || shape->size() > kMaxTensorDims) {
            return std::unexpected(safetensors_format_error("invalid shape of \"" + name + "\""));
        }
        // An empty shape keeps the count at 1, a scalar. Zero dimensions are accepted and lead to
        // an empty byte range.
        uint64_t count = 1;
        for (const corvanta_base::json::Value& d : *shape) {
            const auto non_negative = detail::non_negative_integer(d);
            if (!non_negative) {
                return std::unexpected(safetensors_format_error(
                    "shape of \"" + name + "\" holds a non-integer or negative"));
            }
            const uint64_t dim = *non_negative;
            const auto next = checked_mul(count, dim);
            if (!next) {
                return std::unexpected(
                    safetensors_format_error("shape of \"" + name + "\" overflows"));
            }
            count = *next;
            info.shape.push_back(dim);
        }
        const corvanta_base::json::Array* offsets = entry->find("data_offsets")->if_array();
        // The size test guards the indexing, and a missing array, a wrong length and a bad number
        // all end as an empty optional, so one check below covers them.
        const auto begin = offsets != nullptr && offsets->size() == 2
                               ? detail::non_negative_integer((*offsets)[0])
                               : std::nullopt;
        const auto end = offsets != nullptr && offsets->size() == 2
                             ? detail::non_negative_integer((*offsets)[1])
                             : std::nullopt;
        if (!begin || !end) {
            return std::unexpected(
                safetensors_format_error("invalid data_offsets of \"" + name + "\""));
        }
        info.begin = *begin;
        info.end = *end;
        // Ordering begin and end first lets the length be computed without wrapping, and the bound
        // on end keeps later views inside the data section.
        if (info.begin > info.end || info.end > data_size) {
            return std::unexpected(
                safetensors_format_error("data of \"" + name + "\" lies outside the file"));
        }
        // The range must match exactly: an F16 tensor of shape [2, 3] needs 6 * 2 = 12 bytes, so
        // offsets [100, 112] fit and [100, 116] do not.
        const auto nbytes = checked_mul(count, it->size);
        if (!nbytes || *nbytes != info.end - info.begin) {
            return std::unexpected(safetensors_format_error(
                "byte range of \"" + name + "\" does not match its shape and dtype"));
        }
        st.tensors_.push_back(std::move(info));
    }

    // Indices are sorted instead of the tensors, so tensors_ keeps the order in which the header
    // members were visited.
    std::vector<size_t> order(st.tensors_.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const auto& ta = st.tensors_[a];
        const auto& tb = st.tensors_[b];
        // The tie on begin matters for empty tensors: [16, 16] must come before [16, 32]. The
        // other way round, the empty one would start below the previous end of 32 and be reported
        // as an overlap.
        return ta.begin != tb.begin ? ta.begin < tb.begin : ta.end < tb.end;
    });
    // The tensors tile the data section: each starts where the previous one ends, and the last
    // ends with the file.
    uint64_t previous_end = 0;
    for (size_t i : order) {
        const auto& t = st.tensors_[i];
        if (t.begin < previous_end) {
            return std::unexpected(
                safetensors_format_error("data of \"" + t.name + "\" overlaps another tensor"));
        }
        // A gap is an error too: after [0, 16], a tensor at [20, 24] leaves 4 bytes without an
        // owner.
        if (t.begin > previous_end) {
            return std::unexpected(safetensors_format_error(std::to_string(t.begin - previous_end) +
                                                            " bytes of the data section before \"" +
                                                            t.name + "\" belong to no tensor"));
        }
        previous_end = t.end;
    }
    // No end exceeds data_size, so the difference in the message cannot wrap. A file without
    // tensors passes only if its data section is empty.
    if (previous_end != data_size) {
        return std::unexpected(
            safetensors_format_error("the last " + std::to_string(data_size - previous_end) +
                                     " bytes of the data section belong to no tensor"));
    }
    // The index is built once tensors_ is complete and stores positions, which stay valid when the
    // object is moved.
    for (size_t i = 0; i < st.tensors_.size(); ++i) {
        st.index_.emplace(st.tensors_[i].name, i);
    }
    return st;
}

// Returns null for an unknown name. The pointer leads into tensors_, so it must not outlive this
// object.
const SafeTensorInfo* SafeTensors::find(std::string_view name) const {
    const auto it = index_.find(name);
    return it == index_.end() ? nullptr : &tensors_[it->second];
}

// Returns a view, not a copy. The info must come from this object, because its offsets are applied
// without another check. The start may be unaligned for the element type, since the header can
// have any length.
std::span<const uint8_t> SafeTensors::data(const SafeTensorInfo& info) const {
    return bytes_.subspan(static_cast<size_t>(data_start_ + info.begin),
                          static_cast<size_t>(info.end - info.begin));
}

std::expected<std::vector<float>, ModelError> SafeTensors::to_f32(
    const SafeTensorInfo& info) const {
    const auto raw = data(info);
    const size_t n = static_cast<size_t>(info.element_count());
    std::vector<float> out(n);
    switch (info.dtype) {
        case SafeDtype::F32:
            // n * 4 equals the size of the raw range, as the parser matched it to shape and dtype.
            // Copying bytes rather than casting the pointer copes with unaligned data; the same
            // goes for the BF16 loads below.
            std::memcpy(out.data(), raw.data(), n * 4);
            break;
        case SafeDtype::F16:
            for (size_t i = 0; i < n; ++i) {
                out[i] = load_f16(raw.data() + 2 * i);
            }
            break;
        case SafeDtype::BF16:
            for (size_t i = 0; i < n; ++i) {
                uint16_t h = 0;
                std::memcpy(&h, raw.data() + 2 * i, 2);
                out[i] = bf16_to_f32(h);
            }
            break;
        // Other dtypes are valid in a file but have no conversion here, hence Unsupported rather
        // than Format. Their raw bytes remain available through data().
        default:
            return std::unexpected(model_error(
                ModelError::Kind::Unsupported,
                "safetensors: tensor \"" + info.name + "\" has dtype " +
                    std::string(safe_dtype_name(info.dtype)) + ", expected F32, F16 or BF16"));
    }
    return out;
}

}  // namespace corvanta_inference
