#pragma once

#include <functional>
#include <utility>

// Fakes of what the card actions work through: the account's rows as lists, the writes, the
// deck and the window recorded, and a count of held messages.

#include <QFuture>
#include <QList>
#include <QPair>
#include <QSet>
#include <QStringList>
#include <expected>
#include <optional>

#include "assist/actions/card_action_targets.hpp"
#include "assist/actions/meeting_prep_actions.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop::testing {

// The rows as lists (the activity items: `items`; the live contacts `contacts`, those read
// afresh `storedContacts`). Each inbox read's scope lands in `scopes`, each conversation asked
// for in `conversationAsks`; with `anyActivityTitle` set, an id not in `activities` is found as
// an activity of that title.
class ListCardReads final : public CardActionReads {
  public:
    QList<Activity> activities;
    std::optional<QString> anyActivityTitle;
    QList<ActivityItem> items;
    QList<MessageThread> inbox;
    std::optional<MessageThread> conversationThread;
    QList<ThreadsQueryScope> scopes;
    QList<QPair<QString, std::optional<QUuid>>> conversationAsks;
    QList<Contact> contacts;
    QList<Contact> storedContacts;

    std::optional<Activity> activity(const QUuid& id) override {
        for (const Activity& a : activities) {
            if (a.id == id) {
                return a;
            }
        }
        if (anyActivityTitle) {
            Activity a;
            a.id = id;
            a.title = *anyActivityTitle;
            return a;
        }
        return std::nullopt;
    }
    QFuture<QList<ActivityItem>> activityItems(QUuid) override {
        return QtFuture::makeReadyFuture(items);
    }
    QFuture<QList<MessageThread>> inboxThreads(ThreadsQueryScope scope) override {
        scopes << scope;
        return QtFuture::makeReadyFuture(inbox);
    }
    QFuture<std::optional<MessageThread>> conversation(QString id,
                                                       std::optional<QUuid> channel) override {
        conversationAsks << qMakePair(id, channel);
        return QtFuture::makeReadyFuture(conversationThread);
    }
    QList<Contact> liveContacts() override { return contacts; }
    QFuture<QList<Contact>> queryContacts() override {
        return QtFuture::makeReadyFuture(storedContacts);
    }
};

// Stores into `saved` (true unless `stores` is false); each calendar creation lands in
// `created` and answers `creation`; the items written land in `written`.
class RecordingCardWrites final : public CardActionWrites {
  public:
    QList<Activity> saved;
    bool stores = true;
    QList<QPair<Activity, QUuid>> created;
    std::expected<void, QString> creation;
    QList<ActivityItem> written;

    // Saves answer only when answerLaterSaves is called, as a busy database does.
    bool answersLater = false;
    QList<std::function<void()>> laterSaves;

    void saveActivity(const Activity& activity, std::function<void(bool)> stored) override {
        saved << activity;
        if (answersLater) {
            laterSaves << [this, stored = std::move(stored)] { stored(stores); };
            return;
        }
        stored(stores);
    }
    void answerLaterSaves() {
        for (const auto& answer : std::exchange(laterSaves, {})) {
            answer();
        }
    }
    QCoro::Task<std::expected<void, QString>> createInCalendar(Activity event,
                                                               QUuid calendarId) override {
        created.append({event, calendarId});
        co_return creation;
    }
    void upsertActivityItems(QList<ActivityItem> items) override { written += items; }
};

// The number of cards marked handled and of refreshes asked for.
class RecordingCardDeck final : public CardActionDeck {
  public:
    int handled = 0;
    int refreshes = 0;

    void markHandled(const AssistCardItem&) override { ++handled; }
    void refreshDeck() override { ++refreshes; }
};

// Records each place it led to in `opened` ("thread:<id>", "activity:<title>",
// "contact:<id>", "url:<url>", "inbox"), each greeting composed in `greetings` and each toast in
// `toasts`. A link whose scheme is in
// `refusedSchemes` does not open.
class RecordingCardWindow final : public CardActionWindow {
  public:
    QStringList opened;
    QList<GreetingDraft> greetings;
    QStringList toasts;
    QSet<QString> refusedSchemes;

    bool openUrl(const QUrl& url) override {
        if (refusedSchemes.contains(url.scheme())) {
            return false;
        }
        opened << QStringLiteral("url:") + url.toString();
        return true;
    }
    void openThread(const MessageThread& t) override { opened << QStringLiteral("thread:") + t.id; }
    void openActivity(const Activity& a) override {
        opened << QStringLiteral("activity:") + a.title;
    }
    void selectContact(const QUuid& id) override {
        opened << QStringLiteral("contact:") + uuidLower(id);
    }
    void showInbox() override { opened << QStringLiteral("inbox"); }
    void composeGreeting(const GreetingDraft& draft) override { greetings << draft; }
    void toast(const QString& text) override { toasts << text; }
};

// `held` messages held back; a reset sets it to none and counts in `resets`.
class CountedHeldArrivals final : public HeldArrivals {
  public:
    qint64 held = 0;
    int resets = 0;

    qint64 heldArrivals() override { return held; }
    void resetHeldArrivals() override {
        ++resets;
        held = 0;
    }
};

}  // namespace corvanta::desktop::testing
