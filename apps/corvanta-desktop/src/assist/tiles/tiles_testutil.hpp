/*
 * Sets up the deck model and its card action service over a fake data source and a clock that
 * moves when told to, and gives tests simple versions of the interfaces the card actions call. A
 * test deals cards through the fixture, runs an action, then compares what was recorded as plain
 * strings or looks at the deck. The recorder and the deck adapter hold references, so the list and
 * the deck they are given must outlive them.
 */
#pragma once

#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "assist/actions/card_action_targets.hpp"
#include "assist/assist_card_action_service.hpp"
#include "assist/assist_deck_model.hpp"
#include "assist/assist_testutil.hpp"
#include "assist/tiles/assist_tile_controller.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop::testing {

// The deck and its action service over the fake data source and a manual clock; `deal`
// publishes cards as the deck's.
struct DeckFixture {
    // Declared first, so it is destroyed last: the settings file inside it keeps its directory
    // while the deck and the service go.
    QTemporaryDir dir;
    std::shared_ptr<FakeAssistData> data = std::make_shared<FakeAssistData>();
    ManualClock clock;
    // Declared before `actions`, which keeps a raw pointer to it; reverse destruction order ends
    // the service first.
    std::unique_ptr<AssistDeckModel> deck;
    std::unique_ptr<AssistCardActionService> actions;

    DeckFixture() {
        // Set before the deck is built, so any time read during construction is already this fixed
        // instant.
        clock.now = Instant{1'766'000'000.0};
        deck = std::make_unique<AssistDeckModel>(AssistDeckModel::Environment{
            .data = data,
            .schedule = clock.scheduler(),
            .now = clock.clock(),
            .settings = std::make_shared<QSettings>(dir.filePath("s.ini"), QSettings::IniFormat),
            .log = [](const QString&) {}});
        actions = std::make_unique<AssistCardActionService>(AssistCardActionService::Environment{
            .data = data, .deck = deck.get(), .now = clock.clock(), .log = [](const QString&) {}});
    }

    // Replaces the source's cards, so a second deal does not add to the first. The refresh is only
    // scheduled; advancing the clock is what lets it run. Each deal therefore also moves the time
    // on by 5.0, which tests of due times must count in.
    void deal(const QList<corvanta_core::AssistCard>& cards) {
        data->coreCards = cards;
        deck->scheduleRefresh();
        clock.advance(5.0);
    }
};

// A screen's operations that record each call in `calls` as "name:key" (the sender-keyed ones
// as "name:sender:key", a moved conflict as "move:key:event", the connection snooze as
// "snoozeConnect:sender:label"). Only the kinds that offer a task get a create-task handler
// ("createTask:key").
class RecordingTodayOperations final : public TodayCardOperations {
  public:
    explicit RecordingTodayOperations(QStringList& sink) : calls(sink) {}

    QStringList& calls;

    void openCard(const AssistCardItem& card) override { record("openCard", card); }
    void rescheduleCard(const AssistCardItem& card) override { record("rescheduleCard", card); }
    void rescheduleConflict(const AssistCardItem& card, const QUuid& eventId) override {
        calls << QStringLiteral("move:") + card.key + u':' + uuidLower(eventId);
    }
    std::function<void()> createTaskAction(const AssistCardItem& card) override {
        using Kind = AssistCardItem::Kind;
        if (card.kind != Kind::commitment && card.kind != Kind::birthday &&
            card.kind != Kind::anniversary) {
            // An empty function tests as false, which tells the caller that the card offers no
            // task.
            return {};
        }
        // The key is copied, so the handler does not need the card any more, but it still writes
        // through this object and must not outlive it.
        return [this, key = card.key] { calls << QStringLiteral("createTask:") + key; };
    }
    void autoArchiveSender(const AssistCardItem& card) override { record("autoArchive", card); }
    void createSnoozeMacro(const AssistCardItem& card) override { record("createMacro", card); }
    void approveSuggestedRule(const AssistCardItem& card) override { record("approve", card); }
    void draftReply(const AssistCardItem& card) override { record("draftReply", card); }
    void unsubscribeSender(const QString& sender, const AssistCardItem& card) override {
        record("unsubscribe", sender, card);
    }
    void startConnection(const QString& source, const AssistCardItem& card) override {
        record("connect", source, card);
    }
    // The instant and the card are left out of the entry, so a test on `calls` sees just the
    // source and the label.
    void snoozeConnectSuggestion(const QString& source, Instant, const AssistCardItem&,
                                 const QString& label) override {
        calls << QStringLiteral("snoozeConnect:") + source + u':' + label;
    }
    void dismissConnectSuggestion(const QString& source, const AssistCardItem& card) override {
        record("dismissConnect", source, card);
    }

  private:
    void record(const char* name, const AssistCardItem& card) {
        calls << QLatin1String(name) + u':' + card.key;
    }
    void record(const char* name, const QString& sender, const AssistCardItem& card) {
        calls << QLatin1String(name) + u':' + sender + u':' + card.key;
    }
};

// The card actions' deck over the fixture's deck model: a card marked handled leaves it.
class ModelCardDeck final : public CardActionDeck {
  public:
    explicit ModelCardDeck(AssistDeckModel& deck) : deck_(deck) {}

    void markHandled(const AssistCardItem& card) override { deck_.markHandled(card); }
    // Does nothing: cards leave through markHandled, and new ones come when the test deals them.
    void refreshDeck() override {}

  private:
    AssistDeckModel& deck_;
};

// The same conflict choices for every conflict card.
class FixedConflictOptions final : public ConflictOptionsSource {
  public:
    // Filled by the test; while it is empty a conflict card gets no choices either.
    QList<ConflictOption> options;

    QList<ConflictOption> conflictOptions(const AssistCardItem& card) const override {
        return card.kind == AssistCardItem::Kind::conflict ? options : QList<ConflictOption>{};
    }
};

}  // namespace corvanta::desktop::testing
