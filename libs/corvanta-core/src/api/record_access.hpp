#pragma once

// The record-access pattern of the storage handle, written once for every table: each plain
// method of the handle is one call of these on the table's repository, which does the SQL,
// the locking and the observer refreshes; these map the result and the error.
//
// A repository fits when it has
//   list(const Filter&) -> DatabaseResult<std::vector<Record>>
//   get(std::string_view) -> DatabaseResult<Record>          (not found: "<table> <id>")
//   upsert(const Record&) -> DatabaseResult<>
//   upsert_many(const std::vector<Record>&) -> DatabaseResult<>   (only for batch tables)
//   remove(std::string_view) -> DatabaseResult<>
//   observe(Filter, std::shared_ptr<Observer>) -> DatabaseResult<db::Subscription>
//   refresh() -> DatabaseResult<>
// as the repositories built on db::ObservableTable (or store::IdTableRepository) have.

#include "corvanta/storage_error.hpp"
#include "corvanta/subscription.hpp"
#include "db/database.hpp"
#include "db/observable.hpp"

#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvanta_core::api {

// Events of the storage handle are logged under this target.
inline constexpr std::string_view kLogTarget = "corvanta_core::bridge::storage";

// The one mapping: a file that cannot be opened is OpenFailed with the whole display text; not
// found is NotFound with the inner text only (so "not found: " appears once); everything else is
// Other with the whole display text.
[[nodiscard]] CoreStorageError to_core_error(const db::DatabaseError& error);

template <class T>
[[nodiscard]] StorageResult<T> lift(db::DatabaseResult<T>&& result) {
    if (!result) {
        return std::unexpected(to_core_error(result.error()));
    }
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

// The public subscription owning an internal one.
[[nodiscard]] Subscription to_public(db::Subscription subscription);

namespace access {

template <class Repo, class Filter>
[[nodiscard]] auto list(const Repo& repo, const Filter& filter) {
    return lift(repo.list(filter));
}

template <class Repo>
[[nodiscard]] auto get(const Repo& repo, std::string_view id) {
    return lift(repo.get(id));
}

template <class Repo, class Record>
[[nodiscard]] StorageResult<> upsert(const Repo& repo, const Record& record) {
    return lift(repo.upsert(record));
}

// One transaction, one refresh; an empty list does nothing.
template <class Repo, class Record>
[[nodiscard]] StorageResult<> upsert_many(const Repo& repo, const std::vector<Record>& records) {
    return lift(repo.upsert_many(records));
}

template <class Repo>
[[nodiscard]] StorageResult<> remove(const Repo& repo, std::string_view id) {
    return lift(repo.remove(id));
}

template <class Repo, class Filter, class Observer>
[[nodiscard]] StorageResult<Subscription> observe(const Repo& repo, Filter filter,
                                                  std::shared_ptr<Observer> observer) {
    auto subscribed = repo.observe(std::move(filter), std::move(observer));
    if (!subscribed) {
        return std::unexpected(to_core_error(subscribed.error()));
    }
    return to_public(std::move(*subscribed));
}

// After a compound write has committed and released the writer: refreshes each repository's
// observers in the order given; the first failure ends it (the later ones are skipped).
template <class... Repos>
[[nodiscard]] StorageResult<> refresh_in_order(const Repos&... repos) {
    db::DatabaseResult<> result;
    (void)((result = repos.refresh(), result.has_value()) && ...);
    return lift(std::move(result));
}

}  // namespace access

}  // namespace corvanta_core::api
