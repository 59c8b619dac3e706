#pragma once

// Shared by the main window's tests: the scratch account whose one connection must be signed
// in again, and its data manager started.

#include <QFuture>
#include <QTest>
#include <functional>

#include "data/data_testutil.hpp"

namespace corvanta::desktop::testing {

// Seeds the usual account with its connection marked "needs_reconnection", then `more`, and
// starts the data manager over it.
inline void startAccountNeedingReconnection(
    Account& data, const std::function<void(const core::StorageHandle&)>& more = {}) {
    data.seed([&more](const core::StorageHandle& db) {
        seedAccount(db);
        auto connection = db.get_connection(coreId(kConnection));
        QVERIFY(connection.has_value());
        connection->status = "needs_reconnection";
        QVERIFY(db.upsert_connection(*connection).has_value());
        if (more) {
            more(db);
        }
    });
    const QFuture<void> started = data.dm->startup();
    QTRY_VERIFY(started.isFinished());
    settle(*data.dm);
}

}  // namespace corvanta::desktop::testing
