#pragma once

// The one shape of the local data service's reads, shared by its query files. Internal to the
// store area.

#include <QList>
#include <QString>
#include <memory>
#include <utility>

#include "corvanta/storage_handle.hpp"
#include "store/store_log.hpp"

namespace corvanta::desktop::detail {

// Lists rows through `list(handle)`, converts each with `convert` (rows giving nothing are left
// out) and keeps the core's order. No open handle gives the empty list without a line; a failed
// listing logs `failure` followed by the error's description and gives the empty list.
template <class T, class List, class Convert>
QList<T> readConverted(const std::shared_ptr<corvanta_core::StorageHandle>& core,
                       const QString& failure, List&& list, Convert&& convert) {
    if (!core) {
        return {};
    }
    auto rows = std::forward<List>(list)(*core);
    if (!rows) {
        storeWarning(failure + QString::fromStdString(rows.error().display()));
        return {};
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

}  // namespace corvanta::desktop::detail
