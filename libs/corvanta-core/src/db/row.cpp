#include "db/row.hpp"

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

DatabaseError Row::refusal(const sqlite::ReadFailure& failure) const {
    using Kind = sqlite::ReadFailure::Kind;
    switch (failure.kind) {
        case Kind::NoRow:
        case Kind::NoColumn:
            return invalid_column_index(failure.index);
        case Kind::WrongType:
            return invalid_column_type(failure.found, failure.index,
                                       statement_.column_name(failure.index));
        case Kind::OutOfRange:
            return integer_out_of_range(failure.value, failure.index);
        case Kind::InvalidUtf8:
            return DatabaseError::from_sqlite(sqlite::SqliteError::column(
                "Conversion error from type Text at index: " + std::to_string(failure.index) +
                ", invalid utf-8 sequence at byte " + std::to_string(failure.offset)));
        case Kind::Sqlite:
            break;
    }
    return DatabaseError::from_sqlite(sqlite::SqliteError::from_code(failure.code));
}

template <ColumnKind T>
DatabaseResult<T> Row::get(int index) const {
    auto value = statement_.read_column<T>(index, sqlite::TextCheck::Utf8);
    if (!value) {
        return std::unexpected(refusal(value.error()));
    }
    return std::move(*value);
}

template <ColumnKind T>
T Row::cell(int index, std::optional<DatabaseError>& failure) const {
    if (failure) {
        return T{};
    }
    auto value = get<T>(index);
    if (!value) {
        failure = std::move(value.error());
        return T{};
    }
    return std::move(*value);
}

// The readers of every column kind.
template DatabaseResult<std::string> Row::get(int) const;
template DatabaseResult<std::optional<std::string>> Row::get(int) const;
template DatabaseResult<std::int64_t> Row::get(int) const;
template DatabaseResult<std::optional<std::int64_t>> Row::get(int) const;
template DatabaseResult<std::int32_t> Row::get(int) const;
template DatabaseResult<double> Row::get(int) const;
template DatabaseResult<std::optional<double>> Row::get(int) const;
template DatabaseResult<bool> Row::get(int) const;
template DatabaseResult<sqlite::Blob> Row::get(int) const;
template DatabaseResult<std::optional<sqlite::Blob>> Row::get(int) const;
template std::string Row::cell(int, std::optional<DatabaseError>&) const;
template std::optional<std::string> Row::cell(int, std::optional<DatabaseError>&) const;
template std::int64_t Row::cell(int, std::optional<DatabaseError>&) const;
template std::optional<std::int64_t> Row::cell(int, std::optional<DatabaseError>&) const;
template std::int32_t Row::cell(int, std::optional<DatabaseError>&) const;
template double Row::cell(int, std::optional<DatabaseError>&) const;
template std::optional<double> Row::cell(int, std::optional<DatabaseError>&) const;
template bool Row::cell(int, std::optional<DatabaseError>&) const;
template sqlite::Blob Row::cell(int, std::optional<DatabaseError>&) const;
template std::optional<sqlite::Blob> Row::cell(int, std::optional<DatabaseError>&) const;

DatabaseResult<std::string> Row::text(int index) const {
    return get<std::string>(index);
}

DatabaseResult<std::optional<std::string>> Row::optional_text(int index) const {
    return get<std::optional<std::string>>(index);
}

DatabaseResult<std::int64_t> Row::integer(int index) const {
    return get<std::int64_t>(index);
}

DatabaseResult<std::optional<std::int64_t>> Row::optional_integer(int index) const {
    return get<std::optional<std::int64_t>>(index);
}

DatabaseResult<std::int32_t> Row::int32(int index) const {
    return get<std::int32_t>(index);
}

DatabaseResult<double> Row::real(int index) const {
    return get<double>(index);
}

DatabaseResult<bool> Row::boolean(int index) const {
    return get<bool>(index);
}

DatabaseResult<sqlite::Blob> Row::bytes(int index) const {
    return get<sqlite::Blob>(index);
}

}  // namespace corvanta_core::db
