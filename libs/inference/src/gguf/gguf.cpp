/*
 * Turns a GGUF file into lookup tables over a memory mapping. GgufFile::open() maps the file, and
 * parse() walks it front to back with one Cursor: fixed header, metadata pairs, then tensor
 * directory, with the data section following at the next aligned position. Reads report trouble
 * through the cursor's sticky error, so parse() checks failed() after each group of reads and
 * before it relies on the values. Metadata is copied into kv_, while tensor bytes stay in the
 * mapping and are handed out as spans. The lookups and typed getters run on the finished tables
 * and count on the checks made during parsing.
 */
#include "gguf/gguf.hpp"

#include <cstring>
#include <limits>
#include <utility>

#include "common/checked_math.hpp"

namespace corvanta_inference {

namespace {

constexpr uint32_t kMagic = 0x46554747;  // "GGUF" read as a little-endian u32
// Bounds the recursion of read_array(), since each nested array level in the file costs a stack
// frame. The outermost array has depth 0, so three levels are accepted and a fourth is refused.
constexpr int kMaxArrayDepth = 3;
// Equals the number of slots in GgufTensorInfo::ne. Raising it without widening that array would
// let parse() write past its end.
constexpr uint32_t kMaxDims = 4;
// 65536, small enough that the narrowing to the 32-bit alignment_ in parse() loses nothing.
constexpr uint32_t kMaxAlignment = 1U << 16;

ModelError format_error(std::string message) {
    return model_error(ModelError::Kind::Format, "gguf: " + std::move(message));
}

// Bounds-checked little-endian reader. The first failure sticks; reads after it give zeros.
class Cursor {
  public:
    explicit Cursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    [[nodiscard]] bool failed() const { return failed_; }
    [[nodiscard]] const std::string& error() const { return error_; }
    [[nodiscard]] size_t position() const { return pos_; }
    [[nodiscard]] size_t remaining() const { return bytes_.size() - pos_; }

    // Keeps the first message. Errors that follow from the zeros returned after a failure would
    // otherwise hide the real cause.
    void fail(std::string message) {
        if (!failed_) {
            failed_ = true;
            error_ = std::move(message);
        }
    }

    // Takes the value in the host's byte order, which matches the file only on a little-endian
    // machine. A failed read returns zero and leaves the position alone, so a caller must look at
    // failed() before it trusts a zero.
    template <typename T>
    T read(const char* what) {
        T v{};
        if (failed_) {
            return v;
        }
        // The subtraction in remaining() cannot wrap, because pos_ advances only after a check
        // like this one and so stays at or below the size.
        if (remaining() < sizeof(T)) {
            fail(std::string("truncated file while reading ") + what);
            return v;
        }
        // Fields follow strings of any length and may sit at odd addresses, so the bytes are
        // copied rather than read through a cast pointer.
        std::memcpy(&v, bytes_.data() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return v;
    }

    std::string read_string(const char* what) {
        const uint64_t len = read<uint64_t>(what);
        if (failed_) {
            return {};
        }
        // Compares against what is left instead of adding len to pos_, a sum that could wrap for a
        // length near 2^64. It also has to come before the string is built, so that a false length
        // cannot trigger a huge allocation.
        if (len > remaining()) {
            fail(std::string("length of ") + what + " runs past the end of the file");
            return {};
        }
        std::string s(reinterpret_cast<const char*>(bytes_.data() + pos_),
                      static_cast<size_t>(len));
        pos_ += static_cast<size_t>(len);
        return s;
    }

  private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
    bool failed_ = false;
    std::string error_;
};

// Smallest encoded size of one value of the type, used to reject counts the file cannot hold.
uint64_t min_encoded_size(GgufValueType t) {
    switch (t) {
        case GgufValueType::U8:
        case GgufValueType::I8:
        case GgufValueType::BOOL:
            return 1;
        case GgufValueType::U16:
        case GgufValueType::I16:
            return 2;
        case GgufValueType::U32:
        case GgufValueType::I32:
        case GgufValueType::F32:
            return 4;
        case GgufValueType::U64:
        case GgufValueType::I64:
        case GgufValueType::F64:
        // An empty string still costs its 8-byte length prefix.
        case GgufValueType::STRING:
            return 8;
        // A nested array has at least a 4-byte element type and an 8-byte count, even with no
        // elements.
        case GgufValueType::ARRAY:
            return 12;
    }
    // Reached only for a number outside the enumerators. It is nonzero so that a count multiplied
    // by it stays bounded by the file size.
    return 1;
}

// The enumerators run from 0 to 12 without a gap, so one upper bound is enough. Raw numbers from
// the file go through this before they are cast to GgufValueType.
bool valid_value_type(uint32_t t) {
    return t <= static_cast<uint32_t>(GgufValueType::F64);
}

// Widens each scalar into the field of its kind, so later code deals with one unsigned, one signed
// and one floating type. On a failed read the field holds zero and the error is in the cursor,
// which the caller has to check.
void read_scalar(Cursor& c, GgufValueType t, GgufValue& v) {
    v.type = t;
    switch (t) {
        case GgufValueType::U8:
            v.uint_value = c.read<uint8_t>("value");
            break;
        case GgufValueType::I8:
            v.int_value = c.read<int8_t>("value");
            break;
        case GgufValueType::U16:
            v.uint_value = c.read<uint16_t>("value");
            break;
        case GgufValueType::I16:
            v.int_value = c.read<int16_t>("value");
            break;
        case GgufValueType::U32:
            v.uint_value = c.read<uint32_t>("value");
            break;
        case GgufValueType::I32:
            v.int_value = c.read<int32_t>("value");
            break;
        case GgufValueType::U64:
            v.uint_value = c.read<uint64_t>("value");
            break;
        case GgufValueType::I64:
            v.int_value = c.read<int64_t>("value");
            break;
        case GgufValueType::F32:
            v.float_value = c.read<float>("value");
            break;
        case GgufValueType::F64:
            v.float_value = c.read<double>("value");
            break;
        case GgufValueType::BOOL: {
            // Read as a byte and tested, because copying a value other than 0 or 1 straight into a
            // bool would be undefined behaviour.
            const uint8_t b = c.read<uint8_t>("value");
            if (b > 1) {
                c.fail("boolean value is neither 0 nor 1");
            }
            v.bool_value = b == 1;
            break;
        }
        case GgufValueType::STRING:
            v.string_value = c.read_string("string value");
            break;
        // Both callers route arrays to read_array() first, so this only catches a future caller
        // that does not.
        case GgufValueType::ARRAY:
            c.fail("internal: array read as scalar");
            break;
    }
}

void read_value(Cursor& c, GgufValueType t, GgufValue& v, int depth);

// Reads the element type, the count and then the elements, into the vector that fits the element
// kind. Failures are left in the cursor, and v may then be partly filled, which is harmless
// because parse() discards the whole file.
void read_array(Cursor& c, GgufValue& v, int depth) {
    v.type = GgufValueType::ARRAY;
    if (depth >= kMaxArrayDepth) {
        c.fail("arrays nested too deeply");
        return;
    }
    const uint32_t et = c.read<uint32_t>("array element type");
    const uint64_t count = c.read<uint64_t>("array length");
    if (c.failed()) {
        return;
    }
    if (!valid_value_type(et)) {
        c.fail("unknown array element type " + std::to_string(et));
        return;
    }
    const auto elem = static_cast<GgufValueType>(et);
    v.element_type = elem;
    // Rejects a count the rest of the file cannot hold before anything is reserved for it. For
    // example, 2^61 strings at 8 bytes each make 2^64, which overflows and leaves need empty,
    // while 10 strings need at least 80 remaining bytes.
    const auto need = checked_mul(count, min_encoded_size(elem));
    if (!need || *need > c.remaining()) {
        c.fail("array of " + std::to_string(count) + " elements runs past the end of the file");
        return;
    }
    // The cast keeps the value: each element takes at least one byte, so count is no larger than
    // remaining(), itself a size_t.
    const auto n = static_cast<size_t>(count);
    switch (elem) {
        case GgufValueType::STRING:
            v.strings.reserve(n);
            // The check above counted only length prefixes, so the strings' contents can still run
            // out of file. Stopping at the first failure avoids filling the vector with empty
            // strings.
            for (size_t i = 0; i < n && !c.failed(); ++i) {
                v.strings.push_back(c.read_string("array string"));
            }
            break;
        case GgufValueType::ARRAY:
            v.arrays.reserve(n);
            for (size_t i = 0; i < n && !c.failed(); ++i) {
                // The element is created first and filled in place, which spares copying a nested
                // value with all its vectors.
                v.arrays.emplace_back();
                read_array(c, v.arrays.back(), depth + 1);
            }
            break;
        case GgufValueType::F32:
        case GgufValueType::F64:
            v.floats.reserve(n);
            for (size_t i = 0; i < n && !c.failed(); ++i) {
                // F32 elements are widened to double here, so both float types share one vector.
                GgufValue s;
                read_scalar(c, elem, s);
                v.floats.push_back(s.float_value);
            }
            break;
        case GgufValueType::U8:
        case GgufValueType::U16:
        case GgufValueType::U32:
        case GgufValueType::U64:
            v.uints.reserve(n);
            for (size_t i = 0; i < n && !c.failed(); ++i) {
                GgufValue s;
                read_scalar(c, elem, s);
                v.uints.push_back(s.uint_value);
            }
            break;
        // Takes the signed integers and BOOL. Booleans are stored as 0 or 1, which lets
        // get_int_array() return them without a conversion.
        default:
            v.ints.reserve(n);
            for (size_t i = 0; i < n && !c.failed(); ++i) {
                GgufValue s;
                read_scalar(c, elem, s);
                v.ints.push_back(elem == GgufValueType::BOOL ? (s.bool_value ? 1 : 0)
                                                             : s.int_value);
            }
            break;
    }
}

void read_value(Cursor& c, GgufValueType t, GgufValue& v, int depth) {
    if (t == GgufValueType::ARRAY) {
        read_array(c, v, depth);
    } else {
        read_scalar(c, t, v);
    }
}

bool is_unsigned(GgufValueType t) {
    return t == GgufValueType::U8 || t == GgufValueType::U16 || t == GgufValueType::U32 ||
           t == GgufValueType::U64;
}

// BOOL belongs neither here nor in is_unsigned(), so the scalar integer getters refuse booleans.
bool is_signed(GgufValueType t) {
    return t == GgufValueType::I8 || t == GgufValueType::I16 || t == GgufValueType::I32 ||
           t == GgufValueType::I64;
}

ModelError missing_key(std::string_view key) {
    return format_error("metadata key \"" + std::string(key) + "\" is missing");
}

ModelError wrong_type(std::string_view key, const char* expected) {
    return format_error("metadata key \"" + std::string(key) + "\" is not " + expected);
}

}  // namespace

std::expected<std::shared_ptr<const GgufFile>, ModelError> GgufFile::open(
    const std::filesystem::path& path, MappedFile::Backing backing) {
    auto mapped = MappedFile::open(path, backing);
    // A mapping error is passed on with its own kind, so callers can tell an unreadable file from
    // a malformed one.
    if (!mapped) {
        return std::unexpected(mapped.error());
    }
    return parse(std::move(*mapped));
}

// The order of the stages matters: the alignment is a metadata value, the tensor offsets are
// checked against it, and the data section begins only where the directory ends. Any error return
// drops the half-built file together with its mapping.
std::expected<std::shared_ptr<const GgufFile>, ModelError> GgufFile::parse(MappedFile mapped) {
    auto file = std::make_shared<GgufFile>();
    // The mapping moves into the object before the span is taken, so the cursor reads from the
    // mapping that the result will own.
    file->mapped_ = std::move(mapped);
    const auto bytes = file->mapped_.bytes();
    Cursor c(bytes);

    const uint32_t magic = c.read<uint32_t>("magic");
    if (c.failed()) {
        return std::unexpected(format_error(c.error()));
    }
    // Tested before the version is read, so a file of another format is reported as such and not
    // as an unsupported version.
    if (magic != kMagic) {
        return std::unexpected(format_error("not a GGUF file (bad magic)"));
    }
    file->version_ = c.read<uint32_t>("version");
    if (c.failed()) {
        return std::unexpected(format_error(c.error()));
    }
    if (file->version_ != 2 && file->version_ != 3) {
        return std::unexpected(
            model_error(ModelError::Kind::Unsupported,
                        "gguf: unsupported version " + std::to_string(file->version_)));
    }
    const uint64_t tensor_count = c.read<uint64_t>("tensor count");
    const uint64_t kv_count = c.read<uint64_t>("metadata count");
    if (c.failed()) {
        return std::unexpected(format_error(c.error()));
    }
    // Each key-value pair takes at least 12 bytes, each tensor entry at least 24.
    if (kv_count > c.remaining() / 12) {
        return std::unexpected(format_error("metadata count exceeds the file"));
    }
    // Dividing the remaining size cannot wrap as multiplying the count could. The bytes left still
    // include the metadata, so this is a loose bound whose use is to limit the reserve() for the
    // directory; the reads there find a real shortage.
    if (tensor_count > c.remaining() / 24) {
        return std::unexpected(format_error("tensor count exceeds the file"));
    }

    file->kv_.reserve(static_cast<size_t>(kv_count));
    for (uint64_t i = 0; i < kv_count && !c.failed(); ++i) {
        std::string key = c.read_string("metadata key");
        const uint32_t t = c.read<uint32_t>("metadata value type");
        // Leaves the loop for the shared error return after it. Without this, the zero type of a
        // failed read would be taken for U8.
        if (c.failed()) {
            break;
        }
        if (!valid_value_type(t)) {
            return std::unexpected(format_error("unknown value type " + std::to_string(t) +
                                                " of metadata key \"" + key + "\""));
        }
        GgufValue value;
        read_value(c, static_cast<GgufValueType>(t), value, 0);
        if (c.failed()) {
            break;
        }
        // The index gets its own copy of the key and the position the pair is about to take, so
        // this must run before the key is moved into kv_. A repeated key makes emplace() report
        // false, and the file is refused instead of one value silently winning.
        if (!file->kv_index_.emplace(key, file->kv_.size()).second) {
            return std::unexpected(format_error("duplicate metadata key \"" + key + "\""));
        }
        file->kv_.emplace_back(std::move(key), std::move(value));
    }
    if (c.failed()) {
        return std::unexpected(format_error(c.error()));
    }

    // find() needs the complete index, so this follows the metadata loop, and it precedes the
    // directory because every offset is tested against the result. Without the key, the default of
    // 32 stays.
    if (const GgufValue* a = file->find("general.alignment")) {
        // Stays 0 for a value that is not an integer or not positive, so the range test below
        // rejects those cases too. The bit test catches the rest: for 24, 24 & 23 is 16, not zero,
        // while a power of two gives zero.
        uint64_t align = 0;
        if (is_unsigned(a->type)) {
            align = a->uint_value;
        } else if (is_signed(a->type) && a->int_value > 0) {
            align = static_cast<uint64_t>(a->int_value);
        }
        // At least 8 keeps every tensor's data aligned for its element loads.
        if (align < 8 || align > kMaxAlignment || (align & (align - 1)) != 0) {
            return std::unexpected(
                format_error("general.alignment is not a power of two from 8 to " +
                             std::to_string(kMaxAlignment)));
        }
        file->alignment_ = static_cast<uint32_t>(align);
    }

    file->tensors_.reserve(static_cast<size_t>(tensor_count));
    for (uint64_t i = 0; i < tensor_count; ++i) {
        GgufTensorInfo info;
        info.name = c.read_string("tensor name");
        info.n_dims = c.read<uint32_t>("tensor dimension count");
        if (c.failed()) {
            return std::unexpected(format_error(c.error()));
        }
        // Has to come before the loop below, which uses n_dims as its bound for writing into ne.
        if (info.n_dims == 0 || info.n_dims > kMaxDims) {
            return std::unexpected(format_error("tensor \"" + info.name + "\" has " +
                                                std::to_string(info.n_dims) + " dimensions"));
        }
        // Running product of the dimensions. Capping it at 2^48, with zero dimensions refused,
        // also means that element_count() and rows() cannot overflow later. Unused dimensions keep
        // their default of 1.
        uint64_t count = 1;
        for (uint32_t d = 0; d < info.n_dims; ++d) {
            info.ne[d] = c.read<uint64_t>("tensor dimension");
            const auto next = checked_mul(count, info.ne[d]);
            // Checked ahead of the zero test, because a failed read also yields 0 and would be
            // reported as an invalid dimension instead of a truncated file.
            if (c.failed()) {
                return std::unexpected(format_error(c.error()));
            }
            if (info.ne[d] == 0 || !next || *next > (1ULL << 48)) {
                return std::unexpected(
                    format_error("tensor \"" + info.name + "\" has invalid dimensions"));
            }
            count = *next;
        }
        const uint32_t type = c.read<uint32_t>("tensor type");
        info.offset = c.read<uint64_t>("tensor offset");
        if (c.failed()) {
            return std::unexpected(format_error(c.error()));
        }
        // Looks the raw number up before it is cast, so TensorType holds only types with known
        // traits.
        if (!tensor_type_traits(type)) {
            return std::unexpected(format_error("tensor \"" + info.name + "\" has unknown type " +
                                                std::to_string(type)));
        }
        info.type = static_cast<TensorType>(type);
        const auto row = row_size(info.type, info.ne[0]);
        if (!row) {
            return std::unexpected(format_error("tensor \"" + info.name +
                                                "\" has a row length that is not a whole number "
                                                "of blocks"));
        }
        // The division is exact and gives the number of rows, and ne[0] was shown to be nonzero
        // above. A 3 by 2 F32 tensor has 12-byte rows and 6 / 3 = 2 of them, so 24 bytes.
        const auto nbytes = checked_mul(*row, count / info.ne[0]);
        if (!nbytes) {
            return std::unexpected(format_error("tensor \"" + info.name + "\" size overflows"));
        }
        info.nbytes = *nbytes;
        if (info.offset % file->alignment_ != 0) {
            return std::unexpected(
                format_error("tensor \"" + info.name + "\" offset is not aligned"));
        }
        // Copies the name into the index before info is moved away. The stored position is the one
        // push_back() is about to fill.
        if (!file->tensor_index_.emplace(info.name, file->tensors_.size()).second) {
            return std::unexpected(format_error("duplicate tensor \"" + info.name + "\""));
        }
        file->tensors_.push_back(std::move(info));
    }

    // The data section starts at the first multiple of the alignment at or after the end of the
    // directory. With a header end of 110 and an alignment of 32, (110 + 31) / 32 is 4, so the
    // data starts at 128.
    const uint64_t header_end = c.position();
    const uint64_t data_start =
        (header_end + file->alignment_ - 1) / file->alignment_ * file->alignment_;
    file->data_start_ = data_start;
    // A second pass is needed because data_start is known only once the whole directory has been
    // read. tensor_data() does no check of its own and depends on this one.
    for (const auto& t : file->tensors_) {
        const auto begin = checked_add(data_start, t.offset);
        // Offsets can lie close to 2^64, so both sums are checked. An overflow in the first
        // carries over as an empty end, and one test then covers both. Data that ends exactly at
        // the end of the file is accepted.
        const auto end = begin ? checked_add(*begin, t.nbytes) : std::nullopt;
        if (!end || *end > bytes.size()) {
            return std::unexpected(
                format_error("data of tensor \"" + t.name + "\" lies beyond the end of the file"));
        }
    }
    // From here on the file is const, so pointers into its vectors and spans into its mapping hold
    // for as long as the file lives.
    return std::shared_ptr<const GgufFile>(std::move(file));
}

// Returns null for an unknown key. The pointer refers into kv_, so it must not outlive the file.
const GgufValue* GgufFile::find(std::string_view key) const {
    const auto it = kv_index_.find(key);
    return it == kv_index_.end() ? nullptr : &kv_[it->second].second;
}

const GgufTensorInfo* GgufFile::find_tensor(std::string_view name) const {
    const auto it = tensor_index_.find(name);
    return it == tensor_index_.end() ? nullptr : &tensors_[it->second];
}

// The info must come from this same file, since its offset and size were checked against this
// mapping only. The span is a view, so the caller has to keep the GgufFile alive while using it.
std::span<const uint8_t> GgufFile::tensor_data(const GgufTensorInfo& info) const {
    return mapped_.bytes().subspan(static_cast<size_t>(data_start_ + info.offset),
                                   static_cast<size_t>(info.nbytes));
}

// Accepts an integer of any width or signedness as long as the value fits. An I32 holding 7 gives
// 7, while one holding -3 is reported as the wrong type.
std::expected<uint64_t, ModelError> GgufFile::get_uint(std::string_view key) const {
    const GgufValue* v = find(key);
    if (v == nullptr) {
        return std::unexpected(missing_key(key));
    }
    if (is_unsigned(v->type)) {
        return v->uint_value;
    }
    if (is_signed(v->type) && v->int_value >= 0) {
        return static_cast<uint64_t>(v->int_value);
    }
    return std::unexpected(wrong_type(key, "a non-negative integer"));
}

std::expected<int64_t, ModelError> GgufFile::get_int(std::string_view key) const {
    const GgufValue* v = find(key);
    if (v == nullptr) {
        return std::unexpected(missing_key(key));
    }
    if (is_signed(v->type)) {
        return v->int_value;
    }
    // An unsigned value above 2^63 - 1 has no int64_t equivalent and is treated as a wrong type
    // instead of turning negative.
    if (is_unsigned(v->type) &&
        v->uint_value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return static_cast<int64_t>(v->uint_value);
    }
    return std::unexpected(wrong_type(key, "an integer"));
}

// Integers are not converted, so a key written as an integer is an error here.
std::expected<double, ModelError> GgufFile::get_float(std::string_view key) const {
    const GgufValue* v = find(key);
    if (v == nullptr) {
        return std::unexpected(missing_key(key));
    }
    if (v->type == GgufValueType::F32 || v->type == GgufValueType::F64) {
        return v->float_value;
    }
    return std::unexpected(wrong_type(key, "a float"));
}

std::expected<bool, ModelError> GgufFile::get_bool(std::string_view key) const {
    const GgufValue* v = find(key);
    if (v == nullptr) {
        return std::unexpected(missing_key(key));
    }
    if (v->type != GgufValueType::BOOL) {
        return std::unexpected(wrong_type(key, "a boolean"));
    }
    return v->bool_value;
}

std::expected<std::string, ModelError> GgufFile::get_string(std::string_view key) const {
    const GgufValue* v = find(key);
    if (v == nullptr) {
        return std::unexpected(missing_key(key));
    }
    if (v->type != GgufValueType::STRING) {
        return std::unexpected(wrong_type(key, "a string"));
    }
    return v->string_value;
}

std::expected<std::vector<std::string>, ModelError> GgufFile::get_string_array(
    std::string_view key) const {
    const GgufValue* v = find(key);
    if (v == nullptr) {
        return std::unexpected(missing_key(key));
    }
    // The element type is recorded even for an array of length zero, so an empty string array
    // gives an empty vector while an empty array of another type is an error.
    if (v->type != GgufValueType::ARRAY || v->element_type != GgufValueType::STRING) {
        return std::unexpected(wrong_type(key, "an array of strings"));
    }
    return v->strings;
}

std::expected<std::vector<float>, ModelError> GgufFile::get_float_array(
    std::string_view key) const {
    const GgufValue* v = find(key);
    if (v == nullptr) {
        return std::unexpected(missing_key(key));
    }
    if (v->type != GgufValueType::ARRAY ||
        (v->element_type != GgufValueType::F32 && v->element_type != GgufValueType::F64)) {
        return std::unexpected(wrong_type(key, "an array of floats"));
    }
    // Narrows each element from double. F32 values come back exactly as stored, but F64 values may
    // lose precision.
    return std::vector<float>(v->floats.begin(), v->floats.end());
}

std::expected<std::vector<int64_t>, ModelError> GgufFile::get_int_array(
    std::string_view key) const {
    const GgufValue* v = find(key);
    if (v == nullptr) {
        return std::unexpected(missing_key(key));
    }
    // This must precede the element type tests. A scalar leaves element_type at its U8 default,
    // which would pass for an unsigned array and return an empty vector.
    if (v->type != GgufValueType::ARRAY) {
        return std::unexpected(wrong_type(key, "an array of integers"));
    }
    // Booleans count as integers here, unlike in get_int().
    if (is_signed(v->element_type) || v->element_type == GgufValueType::BOOL) {
        return v->ints;
    }
    if (is_unsigned(v->element_type)) {
        std::vector<int64_t> out;
        out.reserve(v->uints.size());
        for (uint64_t u : v->uints) {
            // One element that does not fit fails the whole call, so a caller gets no partial
            // array.
            if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
                return std::unexpected(wrong_type(key, "an array of integers in range"));
            }
            out.push_back(static_cast<int64_t>(u));
        }
        return out;
    }
    return std::unexpected(wrong_type(key, "an array of integers"));
}

}  // namespace corvanta_inference
