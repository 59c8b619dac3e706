#include "db/row.hpp"

#include "base/text.hpp"

#include <limits>

namespace corvanta_core::db {

std::string_view storage_class_display(int type) noexcept {
    switch (type) {
        case SQLITE_INTEGER:
            return "Integer";
        case SQLITE_FLOAT:
            return "Real";
        case SQLITE_TEXT:
            return "Text";
        case SQLITE_BLOB:
            return "Blob";
        default:
            return "Null";
    }
}

DatabaseError invalid_column_type(int type, int index, std::string_view name) {
    std::string text = "Invalid column type ";
    text.append(storage_class_display(type))
        .append(" at index: ")
        .append(std::to_string(index))
        .append(", name: ")
        .append(name);
    return DatabaseError::from_sqlite(sqlite::SqliteError::column(std::move(text)));
}

DatabaseError integer_out_of_range(std::int64_t value, int index) {
    return DatabaseError::from_sqlite(sqlite::SqliteError::column(
        "Integer " + std::to_string(value) + " out of range at index " + std::to_string(index)));
}

DatabaseError invalid_column_index(int index) {
    return DatabaseError::from_sqlite(
        sqlite::SqliteError::column("Invalid column index: " + std::to_string(index)));
}

DatabaseError no_rows() {
    sqlite::SqliteError error = sqlite::SqliteError::no_row();
    error.message = "Query returned no rows";
    return DatabaseError::from_sqlite(std::move(error));
}

DatabaseError wrong_parameter_count(int given, int needed) {
    return DatabaseError::from_sqlite(
        sqlite::SqliteError::bind("Wrong number of parameters passed to query. Got " +
                                  std::to_string(given) + ", needed " + std::to_string(needed)));
}

namespace detail {

DatabaseResult<bool> step_row(sqlite::Statement& statement) {
    auto step = statement.step();
    if (!step) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(step.error())));
    }
    return *step == sqlite::Step::Row;
}

}  // namespace detail

// ---- Row ----

DatabaseResult<int> Row::type_of(int index) const {
    if (index < 0 || index >= statement_.column_count()) {
        return std::unexpected(invalid_column_index(index));
    }
    return statement_.column_type(index);
}

DatabaseError Row::wrong_type(int type, int index) const {
    return invalid_column_type(type, index, statement_.column_name(index));
}

namespace {

// Copies a column the statement already holds in the expected storage class.
template <class T>
DatabaseResult<T> copy_column(const sqlite::Statement& statement, int index) {
    auto value = statement.column<T>(index);
    if (!value) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(value.error())));
    }
    return std::move(*value);
}

}  // namespace

DatabaseResult<std::string> Row::text(int index) const {
    auto type = type_of(index);
    if (!type) {
        return std::unexpected(std::move(type.error()));
    }
    if (*type != SQLITE_TEXT) {
        return std::unexpected(wrong_type(*type, index));
    }
    auto value = copy_column<std::string>(statement_, index);
    if (value && !corvanta_base::text::is_valid_utf8(*value)) {
        return std::unexpected(DatabaseError::from_sqlite(sqlite::SqliteError::column(
            "Conversion error from type Text at index: " + std::to_string(index) +
            ", invalid utf-8 sequence at byte " +
            std::to_string(corvanta_base::text::first_invalid_utf8_offset(*value)))));
    }
    return value;
}

DatabaseResult<std::optional<std::string>> Row::optional_text(int index) const {
    auto type = type_of(index);
    if (!type) {
        return std::unexpected(std::move(type.error()));
    }
    if (*type == SQLITE_NULL) {
        return std::optional<std::string>{};
    }
    auto value = text(index);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    return std::optional<std::string>{std::move(*value)};
}

DatabaseResult<std::int64_t> Row::integer(int index) const {
    auto type = type_of(index);
    if (!type) {
        return std::unexpected(std::move(type.error()));
    }
    if (*type != SQLITE_INTEGER) {
        return std::unexpected(wrong_type(*type, index));
    }
    return copy_column<std::int64_t>(statement_, index);
}

DatabaseResult<std::optional<std::int64_t>> Row::optional_integer(int index) const {
    auto type = type_of(index);
    if (!type) {
        return std::unexpected(std::move(type.error()));
    }
    if (*type == SQLITE_NULL) {
        return std::optional<std::int64_t>{};
    }
    auto value = integer(index);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    return std::optional<std::int64_t>{*value};
}

DatabaseResult<std::int32_t> Row::int32(int index) const {
    auto value = integer(index);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    if (!std::in_range<std::int32_t>(*value)) {
        return std::unexpected(integer_out_of_range(*value, index));
    }
    return static_cast<std::int32_t>(*value);
}

DatabaseResult<double> Row::real(int index) const {
    auto type = type_of(index);
    if (!type) {
        return std::unexpected(std::move(type.error()));
    }
    if (*type != SQLITE_FLOAT && *type != SQLITE_INTEGER) {
        return std::unexpected(wrong_type(*type, index));
    }
    // The wrapper widens an INTEGER to the nearest double.
    return copy_column<double>(statement_, index);
}

DatabaseResult<std::optional<double>> Row::optional_real(int index) const {
    auto type = type_of(index);
    if (!type) {
        return std::unexpected(std::move(type.error()));
    }
    if (*type == SQLITE_NULL) {
        return std::optional<double>{};
    }
    auto value = real(index);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    return std::optional<double>{*value};
}

DatabaseResult<bool> Row::boolean(int index) const {
    auto value = integer(index);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    return *value != 0;
}

DatabaseResult<sqlite::Blob> Row::bytes(int index) const {
    auto type = type_of(index);
    if (!type) {
        return std::unexpected(std::move(type.error()));
    }
    if (*type != SQLITE_BLOB) {
        return std::unexpected(wrong_type(*type, index));
    }
    return copy_column<sqlite::Blob>(statement_, index);
}

DatabaseResult<std::optional<sqlite::Blob>> Row::optional_bytes(int index) const {
    auto type = type_of(index);
    if (!type) {
        return std::unexpected(std::move(type.error()));
    }
    if (*type == SQLITE_NULL) {
        return std::optional<sqlite::Blob>{};
    }
    auto value = bytes(index);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    return std::optional<sqlite::Blob>{std::move(*value)};
}

}  // namespace corvanta_core::db
