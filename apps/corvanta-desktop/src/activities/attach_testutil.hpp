#pragma once

// Fakes of what the "Add Messages" sheet works through: the account's rows and the sheet's host,
// both writing what they were asked into one log, so a test sees their order.

#include <QFuture>
#include <QList>
#include <QPromise>
#include <QStringList>
#include <QTimer>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "activities/activity_list_attach.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop::testing {

template <class T>
QFuture<T> readyAttachFuture(T value) {
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

// Serves `messages` and `stored` (none: the activity cannot be read). Logs "create <title>
// <count>", "add <count> to <group id>", "save group <group id>", "delete <group id>" (ids as
// uuidUpper). A new group with `newGroupId` set answers on a later turn of the event loop;
// without one it waits in `pendingGroups` for the test. An add fails with `addError` when set.
class ScriptedAttachStore final : public AttachMessageStore {
  public:
    explicit ScriptedAttachStore(QStringList& log) : log_(log) {}

    QList<Message> messages;
    std::optional<Activity> stored;
    std::optional<QUuid> newGroupId;
    std::optional<QString> addError;
    std::vector<std::shared_ptr<QPromise<std::expected<MessageGroup, QString>>>> pendingGroups;

    QFuture<QList<Message>> newestMessages() override { return readyAttachFuture(messages); }
    QFuture<std::expected<void, QString>> addMessages(const QList<QUuid>& ids,
                                                      const QUuid& groupId) override {
        log_ << QStringLiteral("add %1 to %2").arg(ids.size()).arg(uuidUpper(groupId));
        return readyAttachFuture(addError ? std::expected<void, QString>(std::unexpected(*addError))
                                          : std::expected<void, QString>());
    }
    QFuture<std::expected<MessageGroup, QString>> createGroup(
        const QString& title, const QList<Message>& picked) override {
        log_ << QStringLiteral("create %1 %2").arg(title).arg(picked.size());
        auto promise = std::make_shared<QPromise<std::expected<MessageGroup, QString>>>();
        promise->start();
        if (newGroupId) {
            QTimer::singleShot(0, [promise, id = *newGroupId] {
                MessageGroup group;
                group.id = id;
                promise->addResult(group);
                promise->finish();
            });
        } else {
            pendingGroups.push_back(promise);
        }
        return promise->future();
    }
    QFuture<std::optional<Activity>> activity(const QUuid&) override {
        return readyAttachFuture(stored);
    }
    void saveActivity(const Activity& activity) override {
        log_ << QStringLiteral("save group ") +
                    (activity.messageGroupId ? uuidUpper(*activity.messageGroupId) : QString());
    }
    void deleteMessageGroup(const QUuid& id) override {
        log_ << QStringLiteral("delete ") + uuidUpper(id);
    }

  private:
    QStringList& log_;
};

// Logs "toast <text>" and "dismiss".
class RecordingAttachHost final : public AttachSheetHost {
  public:
    explicit RecordingAttachHost(QStringList& log) : log_(log) {}

    void showToast(const QString& text) override { log_ << QStringLiteral("toast ") + text; }
    void dismiss() override { log_ << QStringLiteral("dismiss"); }

  private:
    QStringList& log_;
};

}  // namespace corvanta::desktop::testing
