#pragma once

// The one shape of the local data service's reads, shared by its query files. Internal to the
// store area.

#include <QList>
#include <QString>
#include <expected>
#include <memory>
#include <utility>

#include "corvanta/storage_handle.hpp"
#include "store/store_log.hpp"

namespace corvanta::desktop::detail {

// Lists rows through `list(handle)`, converts each with `convert` (rows giving nothing are left
// out) and keeps the core's order; a failed listing answers its error's description, unlogged.
template <class T, class List, class Convert>
std::expected<QList<T>, QString> tryReadConverted(const corvanta_core::StorageHandle& core,
                                                  List&& list, Convert&& convert) {
    auto rows = std::forward<List>(list)(core);
    if (!rows) {
        return std::unexpected(QString::fromStdString(rows.error().display()));
    }
    QList<T> out;
    out.reserve(static_cast<qsizetype>(rows->size()));
    for (const auto& row : *rows) {
        if (auto converted = convert(row)) {
            out.push_back(std::move(*converted));
        }
    }
    return out;
}

// The same read answering the empty list for a failure: no open handle gives it without a line;
// a failed listing logs `failure` followed by the error's description.
template <class T, class List, class Convert>
QList<T> readConverted(const std::shared_ptr<corvanta_core::StorageHandle>& core,
                       const QString& failure, List&& list, Convert&& convert) {
    if (!core) {
        return {};
    }
    auto read =
        tryReadConverted<T>(*core, std::forward<List>(list), std::forward<Convert>(convert));
    if (!read) {
        storeWarning(failure + read.error());
        return {};
    }
    return std::move(*read);
}

}  // namespace corvanta::desktop::detail
