// Byte formats of the extension: packed primary keys (travel between devices) and the clock
// entries of one row (stored locally only).
#pragma once

#include "common.hpp"

#include <optional>
#include <span>

namespace crsqlite {

// Packed primary key, identical on every device for the same key values:
//   byte 0          number of key columns (1..255)
//   per key column, in primary-key order, a type tag then its payload:
//     0x00 NULL     no payload
//     0x01 INTEGER  one length byte n (1..8), then n bytes big-endian two's complement, the
//                   shortest n that holds the value
//     0x02 REAL     8 bytes IEEE-754 binary64, big-endian
//     0x03 TEXT     varint byte length, then the UTF-8 bytes
//     0x04 BLOB     varint byte length, then the bytes
//   varint: unsigned LEB128 (7 bits per byte, low group first), shortest form.
// A packed key read from outside must be in exactly this form: unpack_pk re-packs the values
// and refuses anything that is not byte-identical (so one key has one packed form).
void append_pk_value(std::string& out, sqlite3_value* v);
[[nodiscard]] std::string pack_pk(sqlite3_value** values, int count);
[[nodiscard]] Result<std::vector<Value>> unpack_pk(std::string_view packed,
                                                   std::size_t expected_columns);

// One clock entry: the version of a column (or of the row marker), the database version and
// site (local ordinal, see sites) that wrote it, and its sequence within that version.
struct Entry {
    std::int64_t cv = 0;
    std::int64_t dv = 0;
    std::int64_t site = 0;  // ordinal in __crsql_sites; 0 = this database, -1 = unknown (empty id)
    std::int64_t seq = 0;
};

// The clock state of one row: causal length (odd = alive, even = deleted), the row marker and
// the column entries of the current causal length (a deleted row has none).
struct ClockRow {
    bool exists = false;
    std::int64_t cl = 0;
    Entry marker;
    std::vector<std::pair<std::string, Entry>> cols;

    [[nodiscard]] Entry* find(std::string_view cid);
    [[nodiscard]] const Entry* find(std::string_view cid) const;
    Entry& upsert(std::string_view cid);
    // Highest db_version among entries of the given site, and among all entries.
    [[nodiscard]] std::optional<std::int64_t> max_dv_of_site(std::int64_t site) const;
    [[nodiscard]] std::int64_t max_dv() const;
};

// Entries blob: format byte 1, the marker's cv, dv, site, seq, the number of column entries,
// then per entry: name length, name bytes, cv, dv, site, seq. Integers are zigzag varints.
[[nodiscard]] std::string encode_entries(const ClockRow& row);
[[nodiscard]] Status decode_entries(std::string_view blob, ClockRow& row);

}  // namespace crsqlite
