#pragma once

// A test rig of the assist deck: the deck and its card actions over the deck's fake data.

#include <QList>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

#include "assist/assist_card_action_service.hpp"
#include "assist/assist_deck_model.hpp"
#include "assist/assist_testutil.hpp"

namespace corvanta::desktop::testing {

// The shared deck and its card actions over the deck's fake data, on a clock of their own.
struct DeckRig {
    QTemporaryDir dir;
    std::shared_ptr<testing::FakeAssistData> data = std::make_shared<testing::FakeAssistData>();
    testing::ManualClock clock;
    AssistDeckModel deck{
        {.data = data,
         .schedule = clock.scheduler(),
         .now = clock.clock(),
         .settings = std::make_shared<QSettings>(dir.filePath("u.ini"), QSettings::IniFormat)}};
    AssistCardActionService actions{{.data = data, .deck = &deck, .now = clock.clock()}};

    // The deck holds these cards once its first refresh ran.
    void deal(QList<corvanta_core::AssistCard> cards) {
        data->coreCards = std::move(cards);
        deck.scheduleRefresh();
        clock.advance(5.0);
    }
    static QList<corvanta_core::AssistCard> cards(int n) {
        QList<corvanta_core::AssistCard> out;
        for (int i = 0; i < n; ++i) {
            out << testing::coreCard(QStringLiteral("k%1").arg(i));
        }
        return out;
    }
};

}  // namespace corvanta::desktop::testing
