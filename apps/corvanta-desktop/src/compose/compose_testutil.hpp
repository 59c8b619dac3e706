#pragma once

// Fakes of what a compose window's state reaches: its host's endings, Save Draft's stores and
// the application's toast.

#include <QFuture>
#include <QList>
#include <QPromise>
#include <QString>
#include <QUuid>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "compose/compose_controller.hpp"

namespace corvanta::desktop::testing {

// Every send lands in `sent` and is answered `sendResult`, or by `onSend` when set (a test that
// acts while the send is under way); discards and closes are counted.
class RecordingComposeHost final : public ComposeHost {
  public:
    QList<MessageDraft> sent;
    std::expected<QUuid, QString> sendResult = QUuid::createUuid();
    std::function<std::expected<QUuid, QString>(const MessageDraft&)> onSend;
    int discards = 0;
    int closes = 0;

    std::expected<QUuid, QString> send(const ComposeContext&, const MessageDraft& draft) override {
        sent.append(draft);
        return onSend ? onSend(draft) : sendResult;
    }
    void discard(const ComposeContext&) override { ++discards; }
    void close(const ComposeContext&) override { ++closes; }
};

// The local save answers `localWrites`. A queued draft action answers `queueAnswer` at once
// when it is set, or else waits for `answerQueued`.
class FakeComposeDraftStore final : public ComposeDraftStore {
  public:
    QList<MessageDraft> savedLocally;
    QList<MessageDraft> queued;
    bool localWrites = true;
    std::optional<bool> queueAnswer;

    QFuture<bool> saveLocalDraft(const MessageDraft& draft, const QString&, const QUuid&) override {
        savedLocally.append(draft);
        return QtFuture::makeReadyFuture(localWrites);
    }
    QFuture<bool> queueDraftAction(const MessageDraft& draft) override {
        queued.append(draft);
        if (queueAnswer) {
            return QtFuture::makeReadyFuture(*queueAnswer);
        }
        held_ = std::make_shared<QPromise<bool>>();
        held_->start();
        return held_->future();
    }

    // Answers the latest queued action.
    void answerQueued(bool stored) {
        held_->addResult(stored);
        held_->finish();
    }

  private:
    std::shared_ptr<QPromise<bool>> held_;
};

// The toast shown, as the application model holds it.
class HeldComposeToast final : public ComposeToast {
  public:
    std::optional<QString> shown;

    std::optional<QString> toast() override { return shown; }
    void setToast(std::optional<QString> toast) override { shown = std::move(toast); }
};

}  // namespace corvanta::desktop::testing
