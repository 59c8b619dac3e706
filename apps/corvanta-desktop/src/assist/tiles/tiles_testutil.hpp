#pragma once

#include <QSettings>
#include <QTemporaryDir>
#include <memory>

#include "assist/assist_card_action_service.hpp"
#include "assist/assist_deck_model.hpp"
#include "assist/assist_testutil.hpp"

namespace corvanta::desktop::testing {

// The deck and its action service over the fake data source and a manual clock; `deal`
// publishes cards as the deck's.
struct DeckFixture {
    QTemporaryDir dir;
    std::shared_ptr<FakeAssistData> data = std::make_shared<FakeAssistData>();
    ManualClock clock;
    std::unique_ptr<AssistDeckModel> deck;
    std::unique_ptr<AssistCardActionService> actions;

    DeckFixture() {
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

    void deal(const QList<corvanta_core::AssistCard>& cards) {
        data->coreCards = cards;
        deck->scheduleRefresh();
        clock.advance(5.0);
    }
};

}  // namespace corvanta::desktop::testing
