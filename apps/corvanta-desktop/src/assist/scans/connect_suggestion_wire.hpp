#pragma once

// What the match scan exchanges with the cloud: the match evidence it posts, the suggestions it
// fetches, the dismissals it records, and the detection patterns delivered with the catalogue.
// Keys are snake case; dates are RFC 3339 text.

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

#include "corvanta/connect_records.hpp"
#include "models/catalogue.hpp"
#include "models/instant.hpp"
#include "models/json_fields.hpp"

namespace corvanta::desktop {

// One piece of evidence that a detection rule matched a message; never its content.
struct ConnectMatchEvent {
    QString sourceSlug;
    qint64 ruleIndex = 0;
    double confidence = 0;
    Instant occurredAt;
    QString dedupKey;

    friend bool operator==(const ConnectMatchEvent&, const ConnectMatchEvent&) = default;
};

// The body of one match post: 1 to 400 events.
struct ConnectMatchBatch {
    QList<ConnectMatchEvent> matches;
};
[[nodiscard]] QJsonObject writeConnectMatchBatch(const ConnectMatchBatch& batch);

struct ConnectMatchResponse {
    qint64 recorded = 0;
    qint64 skipped = 0;
};
[[nodiscard]] JsonResult<ConnectMatchResponse> readConnectMatchResponse(const QJsonValue& v);

// One integration the cloud suggests connecting; every key required.
struct SuggestedIntegrationResponse {
    QString sourceSlug;
    QString sourceName;
    qint64 matchCount = 0;
    double score = 0;
    Instant lastSeenAt;

    friend bool operator==(const SuggestedIntegrationResponse&,
                           const SuggestedIntegrationResponse&) = default;
};
[[nodiscard]] JsonResult<SuggestedIntegrationResponse> readSuggestedIntegration(
    const QJsonValue& v);
// The list envelope {"items", "total", "limit", "offset"}; one bad element fails the whole.
[[nodiscard]] JsonResult<QList<SuggestedIntegrationResponse>> readSuggestedIntegrationList(
    const QJsonValue& v);

// "forever" without a date, "snooze" with one.
struct SuggestionDismissRequest {
    QString level;
    std::optional<Instant> snoozeUntil;
};
[[nodiscard]] QJsonObject writeSuggestionDismissRequest(const SuggestionDismissRequest& request);

struct SuggestionDismissResponse {
    QString sourceSlug;
    QString level;
    std::optional<Instant> snoozeUntil;
};
[[nodiscard]] JsonResult<SuggestionDismissResponse> readSuggestionDismissResponse(
    const QJsonValue& v);

// The path one connection suggestion is dismissed or restored on, relative to the API's base:
// "/suggestions/", the id (the suggested integration's source slug) as one path segment, then
// "/dismiss". ASCII letters and digits and ! $ & ' ( ) * + , - . : = @ _ ~ stay; every other
// byte of the UTF-8 form is "%" and two upper-case hex digits, and "." and ".." are encoded
// whole, so the path always keeps its three segments.
[[nodiscard]] QString suggestionDismissPath(const QString& id);

// The detection rules of one source's delivered patterns, each with its position in the list;
// a malformed element yields no rule but keeps its position.
struct DeliveredRules {
    std::vector<corvanta_core::DetectionRuleInput> rules;
    int malformed = 0;
};
[[nodiscard]] DeliveredRules deliveredDetectionRules(const Source& source);

}  // namespace corvanta::desktop
