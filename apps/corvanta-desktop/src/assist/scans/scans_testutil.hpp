#pragma once

// The background scans' tests: a real account database in memory, a database runner on one
// worker thread, and a hold that keeps an awaited answer back until the test releases it.

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent>
#include <memory>

#include "assist/scans/scan_environment.hpp"
#include "corvanta/storage_handle.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop::testing {

inline std::shared_ptr<corvanta_core::StorageHandle> scratchStorage() {
    auto opened = corvanta_core::StorageHandle::open_in_memory();
    if (!opened) {
        qFatal("cannot open the scratch account: %s", opened.error().display().c_str());
    }
    return *opened;
}

// The signed-in account the scans see; the test swaps the user or the database.
struct ScratchAccount {
    std::optional<QUuid> user = QUuid::createUuid();
    std::shared_ptr<corvanta_core::StorageHandle> storage = scratchStorage();
    std::shared_ptr<QThreadPool> pool = [] {
        auto p = std::make_shared<QThreadPool>();
        p->setMaxThreadCount(1);
        return p;
    }();
    int blocks = 0;

    ScanAccount account() {
        return {[this] { return user; }, [this] { return storage; }};
    }
    DatabaseBlockRunner database() {
        return [this](std::function<void()> block) {
            ++blocks;
            return QtConcurrent::run(pool.get(), std::move(block));
        };
    }
};

// Runs the database blocks and the GUI-thread resumptions still pending.
inline void settle(ScratchAccount& account) {
    for (int i = 0; i < 50; ++i) {
        account.pool->waitForDone();
        QCoreApplication::processEvents();
    }
}

// An answer the test releases.
class Hold {
  public:
    Hold() { promise_->start(); }
    [[nodiscard]] QFuture<void> future() const { return promise_->future(); }
    void release() {
        if (!released_) {
            released_ = true;
            promise_->finish();
        }
    }

  private:
    std::shared_ptr<QPromise<void>> promise_ = std::make_shared<QPromise<void>>();
    bool released_ = false;
};

}  // namespace corvanta::desktop::testing
