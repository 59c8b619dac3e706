#include "assist/scans/connect_suggestion_wire.hpp"

#include <QByteArray>
#include <QJsonArray>
#include <QMetaType>
#include <QVariant>
#include <cmath>
#include <limits>

#include "cloud/cloud_json.hpp"

namespace corvanta::desktop {

namespace {

const JsonCoder kCoder{};

JsonResult<QList<SuggestedIntegrationResponse>> readIntegrations(const QJsonValue& v) {
    return readArray<SuggestedIntegrationResponse>(v, readSuggestedIntegration);
}

bool isIntegral(const QJsonValue& v) {
    return v.toVariant().typeId() == QMetaType::LongLong;
}

std::optional<std::uint32_t> readCount(const QJsonValue& v) {
    if (!v.isDouble()) {
        return std::nullopt;
    }
    constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
    if (isIntegral(v)) {
        const qint64 n = v.toInteger();
        return static_cast<std::uint32_t>(std::clamp<qint64>(n, 0, static_cast<qint64>(kMax)));
    }
    const double d = std::trunc(v.toDouble());
    if (std::isnan(d)) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(std::clamp(d, 0.0, kMax));
}

}  // namespace

QJsonObject writeConnectMatchBatch(const ConnectMatchBatch& batch) {
    QJsonArray matches;
    for (const ConnectMatchEvent& e : batch.matches) {
        QJsonObject o;
        o.insert(QStringLiteral("source_slug"), e.sourceSlug);
        o.insert(QStringLiteral("rule_index"), e.ruleIndex);
        o.insert(QStringLiteral("confidence"), e.confidence);
        o.insert(QStringLiteral("occurred_at"), cloud::writeCloudDate(e.occurredAt));
        o.insert(QStringLiteral("dedup_key"), e.dedupKey);
        matches.append(o);
    }
    return QJsonObject{{QStringLiteral("matches"), matches}};
}

JsonResult<ConnectMatchResponse> readConnectMatchResponse(const QJsonValue& v) {
    auto r = JsonReader::open(v, kCoder);
    if (!r) {
        return std::unexpected(r.error());
    }
    ConnectMatchResponse out;
    out.recorded = r->integer(QStringLiteral("recorded"));
    out.skipped = r->integer(QStringLiteral("skipped"));
    return r->finish(std::move(out));
}

JsonResult<SuggestedIntegrationResponse> readSuggestedIntegration(const QJsonValue& v) {
    auto r = JsonReader::open(v, kCoder);
    if (!r) {
        return std::unexpected(r.error());
    }
    SuggestedIntegrationResponse out;
    out.sourceSlug = r->text(QStringLiteral("source_slug"));
    out.sourceName = r->text(QStringLiteral("source_name"));
    out.matchCount = r->integer(QStringLiteral("match_count"));
    out.score = r->number(QStringLiteral("score"));
    out.lastSeenAt = r->required(QStringLiteral("last_seen_at"), cloud::readCloudDate);
    return r->finish(std::move(out));
}

JsonResult<QList<SuggestedIntegrationResponse>> readSuggestedIntegrationList(const QJsonValue& v) {
    auto r = JsonReader::open(v, kCoder);
    if (!r) {
        return std::unexpected(r.error());
    }
    QList<SuggestedIntegrationResponse> items =
        r->required(QStringLiteral("items"), readIntegrations);
    (void)r->integer(QStringLiteral("total"));
    (void)r->integer(QStringLiteral("limit"));
    (void)r->integer(QStringLiteral("offset"));
    return r->finish(std::move(items));
}

QJsonObject writeSuggestionDismissRequest(const SuggestionDismissRequest& request) {
    QJsonObject o{{QStringLiteral("level"), request.level}};
    if (request.snoozeUntil) {
        o.insert(QStringLiteral("snooze_until"), cloud::writeCloudDate(*request.snoozeUntil));
    }
    return o;
}

JsonResult<SuggestionDismissResponse> readSuggestionDismissResponse(const QJsonValue& v) {
    auto r = JsonReader::open(v, kCoder);
    if (!r) {
        return std::unexpected(r.error());
    }
    SuggestionDismissResponse out;
    out.sourceSlug = r->text(QStringLiteral("source_slug"));
    out.level = r->text(QStringLiteral("level"));
    out.snoozeUntil = r->optional(QStringLiteral("snooze_until"), cloud::readCloudDate);
    return r->finish(std::move(out));
}

namespace {

bool suggestionPathKeeps(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return QByteArrayView("!$&'()*+,-.:=@_~").contains(c);
}

}  // namespace

QString suggestionDismissPath(const QString& id) {
    const QByteArray utf8 = id.toUtf8();
    QString segment;
    if (utf8 == "." || utf8 == "..") {
        segment = utf8 == "." ? QStringLiteral("%2E") : QStringLiteral("%2E%2E");
    } else {
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (const char c : utf8) {
            if (suggestionPathKeeps(c)) {
                segment += QLatin1Char(c);
            } else {
                const auto b = static_cast<unsigned char>(c);
                segment += QLatin1Char('%');
                segment += QLatin1Char(kHex[b >> 4]);
                segment += QLatin1Char(kHex[b & 0xF]);
            }
        }
    }
    return QStringLiteral("/suggestions/") + segment + QStringLiteral("/dismiss");
}

DeliveredRules deliveredDetectionRules(const Source& source) {
    DeliveredRules out;
    if (!source.detectionPatterns) {
        return out;
    }
    const std::string slug = source.slug.toStdString();
    for (qsizetype j = 0; j < source.detectionPatterns->size(); ++j) {
        const QJsonValue element = source.detectionPatterns->at(j).value();
        const QJsonObject o = element.toObject();
        const QJsonValue type = o.value(QStringLiteral("type"));
        const QJsonValue value = o.value(QStringLiteral("value"));
        if (!element.isObject() || !type.isString() || !value.isString()) {
            ++out.malformed;
            continue;
        }
        corvanta_core::DetectionRuleInput rule;
        rule.source_slug = slug;
        rule.rule_index = static_cast<std::uint32_t>(j);
        rule.rule_type = type.toString().toStdString();
        rule.value = value.toString().toStdString();
        if (const QJsonValue header = o.value(QStringLiteral("header")); header.isString()) {
            rule.header = header.toString().toStdString();
        }
        if (const QJsonValue c = o.value(QStringLiteral("confidence"));
            c.isDouble() && !isIntegral(c)) {
            rule.confidence = c.toDouble();
        }
        rule.match_count_min = readCount(o.value(QStringLiteral("match_count_min")));
        out.rules.push_back(std::move(rule));
    }
    return out;
}

}  // namespace corvanta::desktop
