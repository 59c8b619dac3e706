// The sender command centre's reads and the unsubscribe receipt.

#include <QDateTime>
#include <QTimeZone>

#include "corvanta/assist_deck.hpp"
#include "corvanta/sender_stats.hpp"
#include "store/local_data_service.hpp"
#include "store/local_data_service_log.hpp"

namespace corvanta::desktop {

// No open core and a failed read both answer the empty list, so a caller cannot tell either from a
// store without senders; only the failed read leaves a log line.
QList<corvanta_core::SenderStat> LocalDataService::fetchSenderStats() {
    if (!core_) {
        return {};
    }
    auto stats = corvanta_core::list_sender_stats(*core_);
    if (!stats) {
        logServiceFailure("fetchSenderStats", stats.error());
        return {};
    }
    return QList<corvanta_core::SenderStat>(stats->begin(), stats->end());
}

QList<corvanta_core::SenderRule> LocalDataService::listSenderRules() {
    if (!core_) {
        return {};
    }
    auto rules = core_->list_sender_rules();
    if (!rules) {
        logServiceFailure("listSenderRules", rules.error());
        return {};
    }
    return QList<corvanta_core::SenderRule>(rules->begin(), rules->end());
}

std::optional<corvanta_core::SenderUnsubscribeTarget> LocalDataService::senderUnsubscribeTarget(
    const QString& senderEmail) {
    if (!core_) {
        return std::nullopt;
    }
    // The answer is std::nullopt both without an open core and after a failed lookup, so only the
    // log shows that the lookup itself went wrong.
    auto target = corvanta_core::sender_unsubscribe_target(*core_, senderEmail.toStdString());
    if (!target) {
        logServiceFailure("senderUnsubscribeTarget", target.error());
        return std::nullopt;
    }
    return *target;
}

void LocalDataService::recordSenderUnsubscribed(const QString& senderEmail) {
    if (!core_) {
        return;
    }
    // The write is stamped with the service's own now(). The caller gets no result: a failure ends
    // in the log, and without an open core nothing is written or logged.
    if (auto done = core_->record_sender_unsubscribed(senderEmail.toStdString(), now()); !done) {
        logServiceFailure("recordSenderUnsubscribed", done.error());
    }
}

// ---- assist deck and synced preferences

QList<corvanta_core::AssistCard> LocalDataService::fetchAssistCards(
    const QList<QString>& dismissedKeys) {
    if (!core_) {
        return {};
    }
    // The core takes std::string keys, so the list is converted first. An empty list of dismissed
    // keys still runs the read.
    std::vector<std::string> keys;
    keys.reserve(static_cast<std::size_t>(dismissedKeys.size()));
    for (const QString& key : dismissedKeys) {
        keys.push_back(key.toStdString());
    }
    auto cards = corvanta_core::assist_cards(*core_, keys, corvanta_core::default_assist_config());
    if (!cards) {
        logServiceFailure("fetchAssistCards", cards.error());
        return {};
    }
    return QList<corvanta_core::AssistCard>(cards->begin(), cards->end());
}

void LocalDataService::deleteSyncedPreference(const QString& nameSpace, const QString& key) {
    if (!core_) {
        return;
    }
    if (auto done = core_->delete_synced_pref(nameSpace.toStdString(), key.toStdString(), now());
        !done) {
        logServiceFailure("deleteSyncedPreference", done.error());
    }
}

// Lists the suggestions one status at a time and scans each list for the id, stopping at the first
// match. An id found under "done" costs two listings, one that is in none of them costs three.
std::optional<QString> LocalDataService::assistSuggestionSourceKey(const QString& id) {
    if (!core_) {
        return std::nullopt;
    }
    const std::string wanted = id.toStdString();
    for (const char* status : {"open", "done", "dismissed"}) {
        auto suggestions = core_->list_assist_suggestions(status);
        // A failed listing ends the search instead of moving on to the next status, so
        // std::nullopt can mean "not known" as well as "not there".
        if (!suggestions) {
            logServiceFailure("assistSuggestionSourceKey", suggestions.error());
            return std::nullopt;
        }
        for (const auto& suggestion : *suggestions) {
            if (suggestion.id == wanted) {
                return QString::fromStdString(suggestion.source_key);
            }
        }
    }
    return std::nullopt;
}

}  // namespace corvanta::desktop
