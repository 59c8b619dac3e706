#pragma once

// Shared by the inline reply's tests: the account and the messages a panel reaches, set and
// recorded by the test.

#include <QColor>
#include <QFuture>
#include <QList>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QUuid>
#include <expected>
#include <memory>
#include <optional>

#include "compose/inline/inline_reply_controller.hpp"

namespace corvanta::desktop::testing {

// The channels, addresses and name as set; every tint `tint`, each lookup counted.
class FakeReplyAccount final : public ReplyAccount {
  public:
    QList<Channel> channelList;
    QSet<QString> ownAddresses;
    std::optional<QString> name;
    QColor tint = QColor(Qt::transparent);
    int tintLookups = 0;

    QList<Channel> channels() override { return channelList; }
    QSet<QString> ownEmailAddresses() override { return ownAddresses; }
    std::optional<QString> ownName() override { return name; }
    QColor tintColor(const QUuid& /*channelId*/) override {
        ++tintLookups;
        return tint;
    }
};

// A message completed to `stored` when set; the signature and the quote (of a reply) appended
// as "\n-- sig" and "\n> quoted" when asked for; each draft sent recorded, and answered with
// `queuedId` or `sendFails`.
class FakeReplyMessages final : public ReplyMessages {
  public:
    std::optional<Message> stored;
    bool signs = false;
    bool quotes = false;
    QList<MessageDraft> sent;
    std::optional<MessageServiceError> sendFails;
    QUuid queuedId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000077"));

    // `stored` at once, or when `heldBody` is finished (the database queue busy).
    QFuture<Message> completeMessage(const Message& message) override {
        return heldBody ? heldBody->future() : QtFuture::makeReadyFuture(stored.value_or(message));
    }
    std::shared_ptr<QPromise<Message>> heldBody;
    MessageDraft applySignature(const MessageDraft& draft) override {
        MessageDraft signed_ = draft;
        if (signs) {
            signed_.body += QStringLiteral("\n-- sig");
        }
        return signed_;
    }
    // At once, or when `heldQuote` is finished (the quoted body still being read).
    QFuture<MessageDraft> appendQuotedMessage(const MessageDraft& draft) override {
        if (heldQuote) {
            return heldQuote->future();
        }
        MessageDraft quoted = draft;
        if (quotes && quoted.quoting) {
            quoted.body += QStringLiteral("\n> quoted");
        }
        return QtFuture::makeReadyFuture(quoted);
    }
    std::shared_ptr<QPromise<MessageDraft>> heldQuote;
    QFuture<std::expected<QUuid, MessageServiceError>> send(const MessageDraft& draft) override {
        sent << draft;
        using R = std::expected<QUuid, MessageServiceError>;
        return QtFuture::makeReadyFuture(sendFails ? R(std::unexpected(*sendFails)) : R(queuedId));
    }
};

}  // namespace corvanta::desktop::testing
