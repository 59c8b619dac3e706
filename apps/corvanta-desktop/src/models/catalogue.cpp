#include "models/catalogue.hpp"

#include <QJsonArray>

#include "models/raw_values.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {
namespace {

using raw::with;
using raw::writeList;

}  // namespace

JsonResult<Category> readCategory(const QJsonValue& v, const JsonCoder& coder) {
    auto r = JsonReader::open(v, coder);
    if (!r) {
        return std::unexpected(r.error());
    }
    Category c;
    c.id = r->uuid(QStringLiteral("id"));
    c.name = r->text(QStringLiteral("name"));
    c.slug = r->text(QStringLiteral("slug"));
    c.description = r->optText(QStringLiteral("description"));
    c.createdAt = r->instant(QStringLiteral("createdAt"));
    return r->finish(std::move(c));
}

QJsonObject writeCategory(const Category& c, const JsonCoder& coder) {
    JsonWriter w(coder);
    w.put(QStringLiteral("id"), c.id);
    w.put(QStringLiteral("name"), c.name);
    w.put(QStringLiteral("slug"), c.slug);
    w.put(QStringLiteral("description"), c.description);
    w.put(QStringLiteral("createdAt"), c.createdAt);
    return w.take();
}

JsonResult<SourceLogo> readSourceLogo(const QJsonValue& v, const JsonCoder& coder) {
    auto r = JsonReader::open(v, coder);
    if (!r) {
        return std::unexpected(r.error());
    }
    SourceLogo l;
    l.format = r->text(QStringLiteral("format"));
    l.content = r->text(QStringLiteral("content"));
    return r->finish(std::move(l));
}

QJsonObject writeSourceLogo(const SourceLogo& l, const JsonCoder& coder) {
    JsonWriter w(coder);
    w.put(QStringLiteral("format"), l.format);
    w.put(QStringLiteral("content"), l.content);
    return w.take();
}

JsonResult<PublicOAuthConfig> readPublicOAuthConfig(const QJsonValue& v, const JsonCoder& coder) {
    auto r = JsonReader::open(v, coder);
    if (!r) {
        return std::unexpected(r.error());
    }
    PublicOAuthConfig o;
    o.authType = r->text(QStringLiteral("authType"));
    o.tokenUrl = r->optText(QStringLiteral("tokenUrl"));
    o.clientId = r->optText(QStringLiteral("clientId"));
    return r->finish(std::move(o));
}

QJsonObject writePublicOAuthConfig(const PublicOAuthConfig& o, const JsonCoder& coder) {
    JsonWriter w(coder);
    w.put(QStringLiteral("authType"), o.authType);
    w.put(QStringLiteral("tokenUrl"), o.tokenUrl);
    w.put(QStringLiteral("clientId"), o.clientId);
    return w.take();
}

JsonResult<SourceErrorPattern> readSourceErrorPattern(const QJsonValue& v, const JsonCoder& coder) {
    auto r = JsonReader::open(v, coder);
    if (!r) {
        return std::unexpected(r.error());
    }
    SourceErrorPattern p;
    p.match_string = r->text(QStringLiteral("match"));
    p.action = r->text(QStringLiteral("action"));
    return r->finish(std::move(p));
}

QJsonObject writeSourceErrorPattern(const SourceErrorPattern& p, const JsonCoder& coder) {
    JsonWriter w(coder);
    w.put(QStringLiteral("match"), p.match_string);
    w.put(QStringLiteral("action"), p.action);
    return w.take();
}

JsonResult<Source> readSource(const QJsonValue& v, const JsonCoder& coder) {
    auto r = JsonReader::open(v, coder);
    if (!r) {
        return std::unexpected(r.error());
    }
    Source s;
    s.id = r->uuid(QStringLiteral("id"));
    s.name = r->text(QStringLiteral("name"));
    s.slug = r->text(QStringLiteral("slug"));
    s.description = r->optText(QStringLiteral("description"));
    const auto list = [&coder](auto readOne) {
        return [&coder, readOne](const QJsonValue& x) {
            using T = typename decltype(readOne(x, coder))::value_type;
            return readArray<T>(
                x, [&coder, readOne](const QJsonValue& e) { return readOne(e, coder); });
        };
    };
    s.capabilities = r->optional(QStringLiteral("capabilities"), list(readCapability))
                         .value_or(QList<Capability>{});
    s.categories =
        r->optional(QStringLiteral("categories"), list(readCategory)).value_or(QList<Category>{});
    s.errorPatterns = r->optional(QStringLiteral("errorPatterns"), list(readSourceErrorPattern))
                          .value_or(QList<SourceErrorPattern>{});
    s.logo = r->optional(QStringLiteral("logo"), with(coder, readSourceLogo));
    s.oauthConfig = r->optional(QStringLiteral("oauthConfig"), with(coder, readPublicOAuthConfig));
    s.priority = r->optInteger(QStringLiteral("priority"));
    s.detectionPatterns = r->optional(QStringLiteral("detectionPatterns"), [](const QJsonValue& x) {
        return readArray<AnyCodable>(
            x, [](const QJsonValue& e) -> JsonResult<AnyCodable> { return AnyCodable(e); });
    });
    return r->finish(std::move(s));
}

QJsonObject writeSource(const Source& s, const JsonCoder& coder) {
    JsonWriter w(coder);
    w.put(QStringLiteral("id"), s.id);
    w.put(QStringLiteral("name"), s.name);
    w.put(QStringLiteral("slug"), s.slug);
    w.put(QStringLiteral("description"), s.description);
    w.put(QStringLiteral("capabilities"), writeList(s.capabilities, coder, writeCapability));
    w.put(QStringLiteral("categories"), writeList(s.categories, coder, writeCategory));
    w.put(QStringLiteral("errorPatterns"),
          writeList(s.errorPatterns, coder, writeSourceErrorPattern));
    if (s.logo) {
        w.put(QStringLiteral("logo"), writeSourceLogo(*s.logo, coder));
    }
    if (s.oauthConfig) {
        w.put(QStringLiteral("oauthConfig"), writePublicOAuthConfig(*s.oauthConfig, coder));
    }
    w.put(QStringLiteral("priority"), s.priority);
    if (s.detectionPatterns) {
        QJsonArray patterns;
        for (const AnyCodable& p : *s.detectionPatterns) {
            patterns.append(p.toJson());
        }
        w.put(QStringLiteral("detectionPatterns"), patterns);
    }
    return w.take();
}

std::optional<QString> Source::errorAction(const QString& message) const {
    const QString lower = message.toLower();
    for (const SourceErrorPattern& p : errorPatterns) {
        if (lower.contains(p.match_string.toLower())) {
            return p.action;
        }
    }
    return std::nullopt;
}

std::optional<Capability> Source::capability(const QString& wanted) const {
    for (const Capability& c : capabilities) {
        if (c.slug == wanted) {
            return c;
        }
    }
    return std::nullopt;
}

bool Source::hasAuthenticationCapability() const {
    return capability(QStringLiteral("authentication")).has_value();
}

const QSet<QString>& Source::excludedSlugs() {
    static const QSet<QString> slugs{QStringLiteral("microsoft")};
    return slugs;
}

JsonResult<Connection> readConnection(const QJsonValue& v, const JsonCoder& coder) {
    auto r = JsonReader::open(v, coder);
    if (!r) {
        return std::unexpected(r.error());
    }
    Connection c;
    c.id = r->uuid(QStringLiteral("id"));
    c.userId = r->uuid(QStringLiteral("userId"));
    c.name = r->text(QStringLiteral("name"));
    c.tokens = r->optText(QStringLiteral("tokens"));
    c.status = r->optText(QStringLiteral("status"));
    c.lastSyncAt = r->optInstant(QStringLiteral("lastSyncAt"));
    c.createdAt = r->instant(QStringLiteral("createdAt"));
    c.updatedAt = r->instant(QStringLiteral("updatedAt"));
    c.source = r->required(QStringLiteral("source"), with(coder, readSource));
    return r->finish(std::move(c));
}

QJsonObject writeConnection(const Connection& c, const JsonCoder& coder) {
    JsonWriter w(coder);
    w.put(QStringLiteral("id"), c.id);
    w.put(QStringLiteral("userId"), c.userId);
    w.put(QStringLiteral("name"), c.name);
    w.put(QStringLiteral("tokens"), c.tokens);
    w.put(QStringLiteral("status"), c.status);
    w.put(QStringLiteral("lastSyncAt"), c.lastSyncAt);
    w.put(QStringLiteral("createdAt"), c.createdAt);
    w.put(QStringLiteral("updatedAt"), c.updatedAt);
    w.put(QStringLiteral("source"), writeSource(c.source, coder));
    return w.take();
}

QString describe(const Connection& c) {
    return QStringLiteral("Connection(id: %1, name: %2, source: %3, tokens: %4)")
        .arg(uuidLower(c.id), c.name, c.source.name,
             c.tokens ? QStringLiteral("present") : QStringLiteral("absent"));
}

QDebug operator<<(QDebug out, const Connection& c) {
    const QDebugStateSaver saver(out);
    out.noquote() << describe(c);
    return out;
}

}  // namespace corvanta::desktop
