/*
 * Turns SQLite key values and per-row clock state into compact byte strings and back. Both
 * directions share the varint helpers: writers append to a string, while readers consume a
 * string_view from the front and return false or an error when bytes run out. Keys go from pack_pk
 * through append_pk_value, and unpack_pk reverses this, then re-encodes its result with
 * append_value to prove the input was canonical. Clock rows go through encode_entries and
 * decode_entries, which must visit fields in the same order because nothing in the bytes names
 * them.
 */
#include "codec.hpp"

#include <bit>
#include <cstring>

namespace crsqlite {

namespace {

// Emits seven bits at a time, low group first, with the high bit set on each byte but the last.
// 300 becomes 0xAC 0x02; zero still produces one byte.
void put_varint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

// Consumes its bytes from the view even when it fails, so callers give up instead of retrying. A
// tenth byte that still has its continuation bit set ends the loop with false. Padded forms such
// as 0x80 0x00 for zero are accepted here; unpack_pk rejects them later by comparing bytes.
bool get_varint(std::string_view& in, std::uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (in.empty()) {
            return false;
        }
        const auto b = static_cast<unsigned char>(in.front());
        in.remove_prefix(1);
        v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
        if ((b & 0x80) == 0) {
            return true;
        }
    }
    return false;
}

// Interleaves signs so that small negatives stay short: 0, -1, 1, -2 become 0, 1, 2, 3. The shift
// is done on the unsigned copy so that no signed overflow can occur.
void put_zigzag(std::string& out, std::int64_t v) {
    const auto u = static_cast<std::uint64_t>(v);
    put_varint(out, (u << 1) ^ (v < 0 ? ~std::uint64_t{0} : 0));
}

bool get_zigzag(std::string_view& in, std::int64_t& v) {
    std::uint64_t u = 0;
    if (!get_varint(in, u)) {
        return false;
    }
    // The term ~(u & 1) + 1 is zero for even u and all ones for odd u, so odd codes get every bit
    // flipped. For u = 3, 1 with all bits flipped is -2.
    v = static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1));
    return true;
}

void put_be(std::string& out, std::uint64_t v, int n) {
    for (int k = n - 1; k >= 0; --k) {
        out.push_back(static_cast<char>((v >> (8 * k)) & 0xff));
    }
}

// Finds the fewest two's complement bytes that keep the sign: 127 and -128 need one, 128 and -129
// need two. The loop stops before testing eight bytes, since that bound would not fit in the
// signed shift; eight is simply the fallback.
int int_width(std::int64_t v) {
    int n = 1;
    while (n < 8) {
        const std::int64_t lo = -(std::int64_t{1} << (8 * n - 1));
        const std::int64_t hi = (std::int64_t{1} << (8 * n - 1)) - 1;
        if (v >= lo && v <= hi) {
            break;
        }
        ++n;
    }
    return n;
}

void append_bytes(std::string& out, char tag, const void* p, std::size_t n) {
    out.push_back(tag);
    put_varint(out, n);
    // An empty blob may come with a null pointer from SQLite, so the pointer is used only when
    // there are bytes to copy.
    if (n > 0) {
        out.append(static_cast<const char*>(p), n);
    }
}

// Must write exactly the same bytes as append_pk_value for the same value, because unpack_pk
// compares its output with keys packed there. Change the two together.
void append_value(std::string& out, const Value& v) {
    switch (v.type) {
        case SQLITE_INTEGER: {
            const int n = int_width(v.i);
            out.push_back('\x01');
            out.push_back(static_cast<char>(n));
            put_be(out, static_cast<std::uint64_t>(v.i), n);
            break;
        }
        case SQLITE_FLOAT:
            out.push_back('\x02');
            put_be(out, std::bit_cast<std::uint64_t>(v.d), 8);
            break;
        case SQLITE_TEXT:
            append_bytes(out, '\x03', v.bytes.data(), v.bytes.size());
            break;
        case SQLITE_BLOB:
            append_bytes(out, '\x04', v.bytes.data(), v.bytes.size());
            break;
        default:
            out.push_back('\x00');
            break;
    }
}

}  // namespace

void append_pk_value(std::string& out, sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER: {
            const std::int64_t i = sqlite3_value_int64(v);
            const int n = int_width(i);
            out.push_back('\x01');
            out.push_back(static_cast<char>(n));
            put_be(out, static_cast<std::uint64_t>(i), n);
            break;
        }
        case SQLITE_FLOAT:
            out.push_back('\x02');
            put_be(out, std::bit_cast<std::uint64_t>(sqlite3_value_double(v)), 8);
            break;
        case SQLITE_TEXT: {
            // The text is fetched before its size: this call may convert the value to UTF-8, and
            // the byte count has to describe the converted form.
            const auto* p = sqlite3_value_text(v);
            append_bytes(out, '\x03', p, static_cast<std::size_t>(sqlite3_value_bytes(v)));
            break;
        }
        case SQLITE_BLOB: {
            const void* p = sqlite3_value_blob(v);
            append_bytes(out, '\x04', p, static_cast<std::size_t>(sqlite3_value_bytes(v)));
            break;
        }
        default:
            out.push_back('\x00');
            break;
    }
}

// The count is stored in a single byte, so callers must pass at most 255 values, in primary-key
// order. The reserve is only an estimate; longer text or blobs make the string grow.
std::string pack_pk(sqlite3_value** values, int count) {
    std::string out;
    out.reserve(2 + 24 * static_cast<std::size_t>(count));
    out.push_back(static_cast<char>(count));
    for (int k = 0; k < count; ++k) {
        append_pk_value(out, values[k]);
    }
    return out;
}

Result<std::vector<Value>> unpack_pk(std::string_view packed, std::size_t expected_columns) {
    auto bad = [] { return std::unexpected(invalid("malformed packed primary key")); };
    std::string_view in = packed;
    if (in.empty()) {
        return bad();
    }
    const auto count = static_cast<unsigned char>(in.front());
    in.remove_prefix(1);
    if (count != expected_columns) {
        return std::unexpected(invalid("packed primary key has " + std::to_string(count) +
                                       " columns, the table has " +
                                       std::to_string(expected_columns)));
    }
    std::vector<Value> values(count);
    for (auto& v : values) {
        if (in.empty()) {
            return bad();
        }
        const auto tag = static_cast<unsigned char>(in.front());
        in.remove_prefix(1);
        switch (tag) {
            case 0x00:
                v.type = SQLITE_NULL;
                break;
            case 0x01: {
                if (in.empty()) {
                    return bad();
                }
                const auto n = static_cast<unsigned char>(in.front());
                in.remove_prefix(1);
                // The length is checked before the loop indexes into the view, which does no
                // bounds checking of its own.
                if (n < 1 || n > 8 || in.size() < n) {
                    return bad();
                }
                std::uint64_t u = 0;
                for (unsigned k = 0; k < n; ++k) {
                    u = (u << 8) | static_cast<unsigned char>(in[k]);
                }
                in.remove_prefix(n);
                // Widens a negative number to 64 bits. A single byte 0xFF gives u = 255 with its
                // top bit set, so the upper 56 bits are filled and the result is -1. Eight-byte
                // values are already complete, and shifting by 64 would be undefined.
                if (n < 8 && (u >> (8 * n - 1)) != 0) {
                    u |= ~std::uint64_t{0} << (8 * n);  // sign
                }
                v.type = SQLITE_INTEGER;
                v.i = static_cast<std::int64_t>(u);
                break;
            }
            case 0x02: {
                if (in.size() < 8) {
                    return bad();
                }
                std::uint64_t u = 0;
                for (int k = 0; k < 8; ++k) {
                    u = (u << 8) | static_cast<unsigned char>(in[k]);
                }
                in.remove_prefix(8);
                v.type = SQLITE_FLOAT;
                v.d = std::bit_cast<double>(u);
                if (v.d != v.d) {
                    return bad();  // NaN is no key value
                }
                break;
            }
            case 0x03:
            case 0x04: {
                std::uint64_t n = 0;
                // The comparison is made in 64 bits before any cast to size_t, so a huge declared
                // length cannot be truncated into a plausible one.
                if (!get_varint(in, n) || n > in.size()) {
                    return bad();
                }
                v.type = tag == 0x03 ? SQLITE_TEXT : SQLITE_BLOB;
                v.bytes.assign(in.data(), static_cast<std::size_t>(n));
                in.remove_prefix(static_cast<std::size_t>(n));
                break;
            }
            default:
                return bad();
        }
    }
    if (!in.empty()) {
        return bad();
    }
    // One key, one packed form: anything but the canonical bytes is refused.
    std::string again;
    again.push_back(static_cast<char>(count));
    for (const auto& v : values) {
        append_value(again, v);
    }
    // Catches encodings that decode properly but are longer than necessary. The integer 5 sent as
    // 01 02 00 05 decodes to 5, re-packs as 01 01 05, and is refused.
    if (again != packed) {
        return bad();
    }
    return values;
}

// Scans linearly and points into cols, so the result must not be kept across an upsert that adds a
// column, which may reallocate the vector.
Entry* ClockRow::find(std::string_view cid) {
    for (auto& [name, e] : cols) {
        if (name == cid) {
            return &e;
        }
    }
    return nullptr;
}

const Entry* ClockRow::find(std::string_view cid) const {
    for (const auto& [name, e] : cols) {
        if (name == cid) {
            return &e;
        }
    }
    return nullptr;
}

// A new column starts with an all-zero entry that the caller fills in. The reference lasts only
// until cols next grows.
Entry& ClockRow::upsert(std::string_view cid) {
    if (Entry* e = find(cid)) {
        return *e;
    }
    cols.emplace_back(std::string(cid), Entry{});
    return cols.back().second;
}

// Returns an empty optional when neither the marker nor a column belongs to the site, which keeps
// "no entry" distinct from version 0. The exists flag is not consulted: a default row has a marker
// for site 0 and therefore yields 0 for that site.
std::optional<std::int64_t> ClockRow::max_dv_of_site(std::int64_t site) const {
    std::optional<std::int64_t> out;
    if (marker.site == site) {
        out = marker.dv;
    }
    for (const auto& [name, e] : cols) {
        if (e.site == site && (!out || e.dv > *out)) {
            out = e.dv;
        }
    }
    return out;
}

std::int64_t ClockRow::max_dv() const {
    std::int64_t out = marker.dv;
    for (const auto& [name, e] : cols) {
        if (e.dv > out) {
            out = e.dv;
        }
    }
    return out;
}

// Stores neither exists nor cl, so the caller has to keep those separately.
std::string encode_entries(const ClockRow& row) {
    std::string out;
    out.reserve(16 + row.cols.size() * 24);
    out.push_back('\x01');
    auto put_entry = [&out](const Entry& e) {
        put_zigzag(out, e.cv);
        put_zigzag(out, e.dv);
        put_zigzag(out, e.site);
        put_zigzag(out, e.seq);
    };
    put_entry(row.marker);
    put_varint(out, row.cols.size());
    for (const auto& [name, e] : row.cols) {
        put_varint(out, name.size());
        out.append(name);
        put_entry(e);
    }
    return out;
}

// Fills row in place and leaves exists and cl untouched. After an error the marker or some columns
// may already be overwritten, so the row should not be used.
Status decode_entries(std::string_view blob, ClockRow& row) {
    auto bad = [] { return std::unexpected(internal("corrupt clock entries")); };
    if (blob.empty() || blob.front() != '\x01') {
        return bad();
    }
    blob.remove_prefix(1);
    auto get_entry = [&blob](Entry& e) {
        // The && chain fixes the read order as cv, dv, site, seq, matching put_entry, and stops at
        // the first field that fails.
        return get_zigzag(blob, e.cv) && get_zigzag(blob, e.dv) && get_zigzag(blob, e.site) &&
               get_zigzag(blob, e.seq);
    };
    if (!get_entry(row.marker)) {
        return bad();
    }
    std::uint64_t n = 0;
    // Each entry takes at least five bytes, so a count above the remaining size cannot be genuine.
    // Checking it first also keeps a corrupt count from driving an enormous reserve.
    if (!get_varint(blob, n) || n > blob.size()) {
        return bad();
    }
    row.cols.clear();
    row.cols.reserve(static_cast<std::size_t>(n));
    for (std::uint64_t k = 0; k < n; ++k) {
        std::uint64_t len = 0;
        if (!get_varint(blob, len) || len > blob.size()) {
            return bad();
        }
        std::string name(blob.substr(0, static_cast<std::size_t>(len)));
        blob.remove_prefix(static_cast<std::size_t>(len));
        Entry e;
        if (!get_entry(e)) {
            return bad();
        }
        row.cols.emplace_back(std::move(name), e);
    }
    // Leftover bytes mean the count and the contents disagree, so the blob is treated as corrupt.
    if (!blob.empty()) {
        return bad();
    }
    return {};
}

}  // namespace crsqlite
