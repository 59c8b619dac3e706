#pragma once

#include <QFuture>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "assist/assist_data_source.hpp"
#include "corvanta/storage_handle.hpp"

namespace corvanta::desktop {

// Runs `block` on the data manager's database queue; the future finishes when it has run. A
// block must not throw.
using DatabaseBlockRunner = std::function<QFuture<void>(std::function<void()> block)>;

// The open account as the background scans see it: the signed-in user and the open account
// database, both read afresh on every call (the handle compared by identity).
struct ScanAccount {
    std::function<std::optional<QUuid>()> currentUserId;
    std::function<std::shared_ptr<corvanta_core::StorageHandle>()> core;
};

}  // namespace corvanta::desktop
