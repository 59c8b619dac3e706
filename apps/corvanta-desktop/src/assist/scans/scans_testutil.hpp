#pragma once

// The background scans' tests: a real account database in memory, a database runner on one
// worker thread, a hold that keeps an awaited answer back until the test releases it, and the
// account's lists and the on-device model as the test sets them.

#include <qcoro/qcorofuture.h>
#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <QTest>
#include <QThreadPool>
#include <QtConcurrent>
#include <expected>
#include <functional>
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

inline std::string scanIdOf(int n) {
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar(u'0')).toStdString();
}

// One mail channel of the user "me@corp.example".
inline void seedChannel(const corvanta_core::StorageHandle& db) {
    corvanta_core::Source source;
    source.id = scanIdOf(1);
    source.name = "Mail";
    source.slug = "google";
    QVERIFY(db.upsert_source(source).has_value());
    corvanta_core::Connection connection;
    connection.id = scanIdOf(2);
    connection.user_id = "user";
    connection.source_id = source.id;
    connection.name = "Work";
    QVERIFY(db.upsert_connection(connection).has_value());
    corvanta_core::Channel channel;
    channel.id = scanIdOf(3);
    channel.connection_id = connection.id;
    channel.source_id = source.id;
    channel.capability = "email";
    channel.name = "me@corp.example";
    channel.external_id = channel.name;
    channel.enabled = true;
    channel.created_at = 1;
    channel.updated_at = 1;
    QVERIFY(db.upsert_channel(channel).has_value());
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

// The account's lists as the test sets them; every read of the sources counted (one a match
// pass).
class FakeScanCatalogue final : public ScanCatalogue {
  public:
    QStringList own{QStringLiteral("me@corp.example")};
    QList<Source> sourceList;
    QList<Connection> connectionList;
    mutable int sourceReads = 0;

    [[nodiscard]] QStringList ownEmailAddresses() const override { return own; }
    [[nodiscard]] QList<Source> sources() const override {
        ++sourceReads;
        return sourceList;
    }
    [[nodiscard]] QList<Connection> connections() const override { return connectionList; }
};

// The on-device model, resident while `resident`: each text and context written down, then
// answered through `answer` or `lede`, after `hold` when one is set; `duringModel` runs while it
// works (an account change, say).
class FakeScanModel final : public ScanModel {
  public:
    using Extraction = std::expected<QStringList, QString>;

    bool resident = true;
    QStringList texts;
    QStringList contexts;
    std::function<Extraction(const QString&)> answer = [](const QString& text) {
        return Extraction(QStringList{QStringLiteral("Reply about ") + text});
    };
    std::function<std::expected<QString, QString>(const QString&)> lede = [](const QString&) {
        return std::expected<QString, QString>(QStringLiteral("A steady week."));
    };
    std::function<void()> duringModel;
    std::shared_ptr<Hold> hold;

    [[nodiscard]] bool isResident() const override { return resident; }
    QCoro::Task<Extraction> extractCommitments(QString text) override {
        texts.append(text);
        if (const auto h = hold) {
            const QFuture<void> released = h->future();
            co_await released;
        }
        co_return answer(text);
    }
    QCoro::Task<std::expected<QString, QString>> weeklyReviewLede(QString context) override {
        contexts.append(context);
        if (duringModel) {
            duringModel();
        }
        co_return lede(context);
    }
};

}  // namespace corvanta::desktop::testing
