#pragma once

// A fake of what the connection service keeps across runs.

#include <QHash>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <mutex>

#include "connections/connection_service.hpp"

namespace corvanta::desktop::testing {

// The pending uploads and the initiated authorisations in memory, from any thread.
class FakeConnectionServiceMemory final : public ConnectionServiceMemory {
  public:
    // Runs after each save of the pending uploads, on the saving thread, outside the lock; set
    // before the service starts.
    std::function<void(const QStringList&)> onSavePending;

    QStringList pendingUploads() override {
        std::lock_guard lock(mutex_);
        return pending_;
    }
    void setPendingUploads(const QStringList& ids) override {
        {
            std::lock_guard lock(mutex_);
            pending_ = ids;
        }
        if (onSavePending) {
            onSavePending(ids);
        }
    }
    QHash<QUuid, double> initiated() override {
        std::lock_guard lock(mutex_);
        return initiated_;
    }
    void setInitiated(const QHash<QUuid, double>& initiated) override {
        std::lock_guard lock(mutex_);
        initiated_ = initiated;
    }

  private:
    std::mutex mutex_;
    QStringList pending_;
    QHash<QUuid, double> initiated_;
};

}  // namespace corvanta::desktop::testing
