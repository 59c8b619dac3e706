#pragma once

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "assist/assist_data_source.hpp"
#include "corvanta/storage_handle.hpp"
#include "models/catalogue.hpp"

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

// The account's channels and connections as the scans read them; GUI thread.
class ScanCatalogue {
  public:
    virtual ~ScanCatalogue() = default;
    // The bare own e-mail addresses of the account's mail channels.
    [[nodiscard]] virtual QStringList ownEmailAddresses() const = 0;
    [[nodiscard]] virtual QList<Source> sources() const = 0;
    [[nodiscard]] virtual QList<Connection> connections() const = 0;
};

// The on-device model as the scans ask it; GUI thread.
class ScanModel {
  public:
    virtual ~ScanModel() = default;
    [[nodiscard]] virtual bool isResident() const = 0;
    // The promises in the text, or the failure's description.
    virtual QCoro::Task<std::expected<QStringList, QString>> extractCommitments(QString text) = 0;
    // The weekly review's opening sentence for the context, trimmed, or the failure's
    // description.
    virtual QCoro::Task<std::expected<QString, QString>> weeklyReviewLede(QString context) = 0;
};

}  // namespace corvanta::desktop
