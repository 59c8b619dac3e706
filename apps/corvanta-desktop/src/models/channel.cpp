#include "models/channel.hpp"

#include <QDateTime>
#include <cmath>

namespace corvanta::desktop {

JsonResult<AnyMap> readAnyMap(const QJsonValue& v) {
    if (!v.isObject()) {
        return std::unexpected(JsonError{QStringLiteral("expected an object")});
    }
    AnyMap out;
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        out.insert(it.key(), AnyCodable(it.value()));
    }
    return out;
}

QJsonObject writeAnyMap(const AnyMap& map) {
    QJsonObject out;
    for (auto it = map.begin(); it != map.end(); ++it) {
        out.insert(it.key(), it.value().toJson());
    }
    return out;
}

QString toText(StrategyStatus s) {
    switch (s) {
        case StrategyStatus::pending:
            return QStringLiteral("pending");
        case StrategyStatus::inProgress:
            return QStringLiteral("in_progress");
        case StrategyStatus::completed:
            return QStringLiteral("completed");
        case StrategyStatus::failed:
            return QStringLiteral("failed");
    }
    return {};
}

std::optional<StrategyStatus> strategyStatusFromText(const QString& text) {
    for (StrategyStatus s : {StrategyStatus::pending, StrategyStatus::inProgress,
                             StrategyStatus::completed, StrategyStatus::failed}) {
        if (toText(s) == text) {
            return s;
        }
    }
    return std::nullopt;
}

namespace {

// A strategy's time: the core's RFC 3339 text as it is; a number (the coder's date form, which
// earlier builds wrote) as that instant in the core's form.
JsonResult<QString> readStrategyTime(const QJsonValue& v, const JsonCoder& coder) {
    if (v.isString()) {
        return v.toString();
    }
    auto at = readInstant(v, coder);
    if (!at) {
        return std::unexpected(at.error());
    }
    const auto seconds = static_cast<qint64>(std::floor(at->secondsSince1970));
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)
               .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           QStringLiteral("+00:00");
}

}  // namespace

JsonResult<StrategyState> readStrategyState(const QJsonValue& v, const JsonCoder& coder) {
    auto r = JsonReader::open(v, coder);
    if (!r) {
        return std::unexpected(r.error());
    }
    StrategyState s;
    s.status = r->required(
        QStringLiteral("status"), [](const QJsonValue& x) -> JsonResult<StrategyStatus> {
            auto text = readText(x);
            if (!text) {
                return std::unexpected(text.error());
            }
            if (auto st = strategyStatusFromText(*text)) {
                return *st;
            }
            return std::unexpected(JsonError{QStringLiteral("unknown status ") + *text});
        });
    const auto time = [&coder](const QJsonValue& x) { return readStrategyTime(x, coder); };
    s.startedAt = r->optional(QStringLiteral("startedAt"), time);
    s.completedAt = r->optional(QStringLiteral("completedAt"), time);
    s.error = r->optText(QStringLiteral("error"));
    s.state = r->optional(QStringLiteral("state"), readAnyMap);
    return r->finish(std::move(s));
}

QJsonObject writeStrategyState(const StrategyState& s, const JsonCoder& coder) {
    JsonWriter w(coder);
    w.put(QStringLiteral("status"), toText(s.status));
    w.put(QStringLiteral("startedAt"), s.startedAt);
    w.put(QStringLiteral("completedAt"), s.completedAt);
    w.put(QStringLiteral("error"), s.error);
    if (s.state) {
        w.put(QStringLiteral("state"), writeAnyMap(*s.state));
    }
    return w.take();
}

JsonResult<SyncState> readSyncState(const QJsonValue& v, const JsonCoder& coder) {
    auto r = JsonReader::open(v, coder);
    if (!r) {
        return std::unexpected(r.error());
    }
    SyncState s;
    s.strategies = r->optional(
        QStringLiteral("strategies"),
        [&coder](const QJsonValue& x) -> JsonResult<QMap<QString, StrategyState>> {
            if (!x.isObject()) {
                return std::unexpected(JsonError{QStringLiteral("expected an object")});
            }
            QMap<QString, StrategyState> out;
            const QJsonObject o = x.toObject();
            for (auto it = o.begin(); it != o.end(); ++it) {
                auto one = readStrategyState(it.value(), coder);
                if (!one) {
                    return std::unexpected(
                        JsonError{QStringLiteral("\"%1\": %2").arg(it.key(), one.error().message)});
                }
                out.insert(it.key(), std::move(*one));
            }
            return out;
        });
    s.provider = r->optional(QStringLiteral("provider"), readAnyMap);
    s.current = r->optText(QStringLiteral("current"));
    return r->finish(std::move(s));
}

QJsonObject writeSyncState(const SyncState& s, const JsonCoder& coder) {
    JsonWriter w(coder);
    if (s.strategies) {
        QJsonObject o;
        for (auto it = s.strategies->begin(); it != s.strategies->end(); ++it) {
            o.insert(it.key(), writeStrategyState(it.value(), coder));
        }
        w.put(QStringLiteral("strategies"), o);
    }
    if (s.provider) {
        w.put(QStringLiteral("provider"), writeAnyMap(*s.provider));
    }
    w.put(QStringLiteral("current"), s.current);
    return w.take();
}

JsonResult<ChannelState> readChannelState(const QJsonValue& v, const JsonCoder& coder) {
    auto r = JsonReader::open(v, coder);
    if (!r) {
        return std::unexpected(r.error());
    }
    ChannelState s;
    s.sync = r->optional(QStringLiteral("sync"),
                         [&coder](const QJsonValue& x) { return readSyncState(x, coder); });
    s.lastError = r->optText(QStringLiteral("lastError"));
    s.lastSuccessAt = r->optNumber(QStringLiteral("lastSuccessAt"));
    s.lastCursorRecoveryAt = r->optNumber(QStringLiteral("lastCursorRecoveryAt"));
    return r->finish(std::move(s));
}

QJsonObject writeChannelState(const ChannelState& s, const JsonCoder& coder) {
    JsonWriter w(coder);
    if (s.sync) {
        w.put(QStringLiteral("sync"), writeSyncState(*s.sync, coder));
    }
    w.put(QStringLiteral("lastError"), s.lastError);
    w.put(QStringLiteral("lastSuccessAt"), s.lastSuccessAt);
    w.put(QStringLiteral("lastCursorRecoveryAt"), s.lastCursorRecoveryAt);
    return w.take();
}

JsonResult<Channel> readChannel(const QJsonValue& v, const JsonCoder& coder) {
    auto r = JsonReader::open(v, coder);
    if (!r) {
        return std::unexpected(r.error());
    }
    Channel c;
    c.id = r->uuid(QStringLiteral("id"));
    c.connectionId = r->uuid(QStringLiteral("connectionId"));
    c.sourceId = r->optUuid(QStringLiteral("sourceId"));
    c.capability = r->text(QStringLiteral("capability"));
    c.name = r->text(QStringLiteral("name"));
    c.externalId = r->text(QStringLiteral("externalId"));
    c.enabled = r->boolean(QStringLiteral("enabled"));
    c.metadata = r->optional(QStringLiteral("metadata"), readAnyMap);
    c.state = r->optional(QStringLiteral("state"),
                          [&coder](const QJsonValue& x) { return readChannelState(x, coder); });
    c.lastSyncAt = r->optInstant(QStringLiteral("lastSyncAt"));
    c.nextSyncAt = r->optInstant(QStringLiteral("nextSyncAt"));
    c.createdAt = r->instant(QStringLiteral("createdAt"));
    c.updatedAt = r->instant(QStringLiteral("updatedAt"));
    return r->finish(std::move(c));
}

QJsonObject writeChannel(const Channel& c, const JsonCoder& coder) {
    JsonWriter w(coder);
    w.put(QStringLiteral("id"), c.id);
    w.put(QStringLiteral("connectionId"), c.connectionId);
    w.put(QStringLiteral("sourceId"), c.sourceId);
    w.put(QStringLiteral("capability"), c.capability);
    w.put(QStringLiteral("name"), c.name);
    w.put(QStringLiteral("externalId"), c.externalId);
    w.put(QStringLiteral("enabled"), c.enabled);
    if (c.metadata) {
        w.put(QStringLiteral("metadata"), writeAnyMap(*c.metadata));
    }
    if (c.state) {
        w.put(QStringLiteral("state"), writeChannelState(*c.state, coder));
    }
    w.put(QStringLiteral("lastSyncAt"), c.lastSyncAt);
    w.put(QStringLiteral("nextSyncAt"), c.nextSyncAt);
    w.put(QStringLiteral("createdAt"), c.createdAt);
    w.put(QStringLiteral("updatedAt"), c.updatedAt);
    return w.take();
}

QString Channel::capabilityDisplayName() const {
    const QString lower = capability.toLower();
    if (lower == u"calendar") {
        return QStringLiteral("Calendar");
    }
    if (lower == u"email") {
        return QStringLiteral("Email");
    }
    if (lower == u"contacts") {
        return QStringLiteral("Contacts");
    }
    QString out;
    bool wordStart = true;
    for (char32_t cp : capability.toUcs4()) {
        const QString one = QString::fromUcs4(&cp, 1);
        if (QChar::isSpace(cp)) {
            out += one;
            wordStart = true;
            continue;
        }
        out += wordStart ? one.toUpper() : one.toLower();
        wordStart = false;
    }
    return out;
}

}  // namespace corvanta::desktop
