#pragma once

// Shared by the tests: what the local data service tells the account services and the person,
// recorded.

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QThread>

#include "store/local_data_service.hpp"

namespace corvanta::desktop::testing {

// Each event by name ("opened", "closed", "scope closed", "action queued"), in order, with the
// thread it ran on.
class RecordingAccountStorageEvents final : public AccountStorageEvents {
  public:
    void storageOpened() override { record(QStringLiteral("opened")); }
    void storageClosed() override { record(QStringLiteral("closed")); }
    void accountScopeClosed() override { record(QStringLiteral("scope closed")); }
    void providerActionQueued() override { record(QStringLiteral("action queued")); }

    [[nodiscard]] QStringList seen() const {
        QMutexLocker lock(&mutex_);
        return events_;
    }
    [[nodiscard]] QList<QThread*> threads() const {
        QMutexLocker lock(&mutex_);
        return threads_;
    }
    void clear() {
        QMutexLocker lock(&mutex_);
        events_.clear();
        threads_.clear();
    }

  private:
    void record(const QString& name) {
        QMutexLocker lock(&mutex_);
        events_.push_back(name);
        threads_.push_back(QThread::currentThread());
    }
    mutable QMutex mutex_;
    QStringList events_;
    QList<QThread*> threads_;
};

// The damage and the unusable files told, in order.
class RecordingDatabaseProblemNotices final : public DatabaseProblemNotices {
  public:
    QList<DatabaseDamage> damages;
    QStringList problems;

    void databaseDamaged(const DatabaseDamage& damage) override { damages << damage; }
    void databaseUnusable(const QString& problem) override { problems << problem; }
};

}  // namespace corvanta::desktop::testing
