/*
 * Turns a JSON document of action rows into typed fixtures and matches them against messages to
 * find one https link per row. Decoding runs from loadFixtures through decodeFixtures to decodeRow
 * and decodeMatch, and the first failure travels back up as text naming the field and its place.
 * Matching starts in actions, which sorts the messages newest first, collects each message's links
 * once, and then lets every row walk that shared list until a message passes its tests. No state
 * is kept between calls except the compiled link patterns and the bundled rows, which are built on
 * first use.
 */
#include "messages/message_actions.hpp"

#include <re2/re2.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <corvanta/html_text.hpp>
#include <corvanta/message_links.hpp>
#include <corvanta/text_keys.hpp>
#include <memory>
#include <string>

#include "log/app_log.hpp"
#include "messages/reply_parts.hpp"

namespace corvanta::desktop {

namespace {

const QString kDefaultIcon = QStringLiteral("arrow.up.right.square");

// ---- decoding

// "url_path_regex" -> "urlPathRegex"; a key without "_" unchanged; outer underscores kept.
QString fixtureFieldName(const QString& key) {
    if (!key.contains(u'_')) {
        return key;
    }
    qsizetype start = 0;
    while (start < key.size() && key.at(start) == u'_') {
        ++start;
    }
    qsizetype end = key.size();
    while (end > start && key.at(end - 1) == u'_') {
        --end;
    }
    QString out = key.left(start);
    const QStringList words = key.mid(start, end - start).split(u'_', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString lower = words.at(i).toLower();
        out += i == 0 ? lower : lower.left(1).toUpper() + lower.mid(1);
    }
    return out + key.mid(end);
}

// Internal failure text; decodeFixtures wraps it in a MessageActionFixtureError of kind decoding.
struct FixtureFailure {
    QString message;
};

// An object's members under their field names.
class FixtureFields {
  public:
    // Two keys that convert to the same field name, such as "url_path_regex" and "urlPathRegex",
    // share one entry, and the one met later in the iteration replaces the other. `where` is the
    // place that failure texts name.
    FixtureFields(const QJsonObject& object, QString where) : where_(std::move(where)) {
        for (auto it = object.begin(); it != object.end(); ++it) {
            fields_.insert(fixtureFieldName(it.key()), it.value());
        }
    }

    [[nodiscard]] QJsonValue value(const QString& field) const {
        return fields_.value(field, QJsonValue(QJsonValue::Undefined));
    }
    // An explicit null counts as not given, so "icon": null leaves the optional unset and a null
    // in a required field is reported as missing.
    [[nodiscard]] bool absent(const QString& field) const {
        const QJsonValue v = value(field);
        return v.isUndefined() || v.isNull();
    }
    [[nodiscard]] std::expected<QString, FixtureFailure> text(const QString& field) const {
        const QJsonValue v = value(field);
        if (absent(field)) {
            return std::unexpected(missing(field));
        }
        if (!v.isString()) {
            return std::unexpected(mistyped(field, QStringLiteral("a string")));
        }
        return v.toString();
    }
    [[nodiscard]] std::expected<std::optional<QString>, FixtureFailure> optionalText(
        const QString& field) const {
        if (absent(field)) {
            return std::nullopt;
        }
        // The field is present here, so a failure from text() can only be a wrong type; the result
        // converts to the optional form.
        return text(field);
    }
    [[nodiscard]] std::expected<std::optional<QStringList>, FixtureFailure> optionalTexts(
        const QString& field) const {
        if (absent(field)) {
            return std::nullopt;
        }
        const QJsonValue v = value(field);
        if (!v.isArray()) {
            return std::unexpected(mistyped(field, QStringLiteral("an array of strings")));
        }
        QStringList out;
        for (const QJsonValue& e : v.toArray()) {
            // One element that is not a string fails the whole field; nothing is skipped. An empty
            // array succeeds and gives an empty list, which stays distinct from an unset optional
            // in the decoded row.
            if (!e.isString()) {
                return std::unexpected(mistyped(field, QStringLiteral("an array of strings")));
            }
            out.push_back(e.toString());
        }
        return out;
    }
    [[nodiscard]] const QString& where() const { return where_; }
    [[nodiscard]] FixtureFailure missing(const QString& field) const {
        return {QStringLiteral("missing \"") + field + QStringLiteral("\" at ") + where_};
    }
    [[nodiscard]] FixtureFailure mistyped(const QString& field, const QString& expected) const {
        return {QStringLiteral("\"") + field + QStringLiteral("\" at ") + where_ +
                QStringLiteral(" is not ") + expected};
    }

  private:
    QMap<QString, QJsonValue> fields_;
    QString where_;
};

// Moves the read value into `target`; the failure when there is one.
template <class T, class U>
std::optional<FixtureFailure> fixtureRead(T& target, std::expected<U, FixtureFailure> read) {
    if (!read) {
        return read.error();
    }
    target = std::move(*read);
    return std::nullopt;
}

// The path pattern is the one required field; the rest may be absent. Patterns are stored as text
// and not compiled here, so a malformed one passes decoding and only silences its row later, in
// actionFor.
std::expected<MessageActionMatchFixture, FixtureFailure> decodeMatch(const QJsonValue& value,
                                                                     const QString& where) {
    if (!value.isObject()) {
        return std::unexpected(FixtureFailure{QStringLiteral("\"match\" at ") + where +
                                              QStringLiteral(" is not an object")});
    }
    // Extends the place for nested failures: with `where` as "actions[0]", a lost pattern reads:
    // missing "urlPathRegex" at actions[0].match.
    const FixtureFields f(value.toObject(), where + QStringLiteral(".match"));
    MessageActionMatchFixture m;
    if (auto e = fixtureRead(m.senderDomains, f.optionalTexts(QStringLiteral("senderDomains")))) {
        return std::unexpected(*e);
    }
    if (auto e = fixtureRead(m.sourceSlugs, f.optionalTexts(QStringLiteral("sourceSlugs")))) {
        return std::unexpected(*e);
    }
    if (auto e = fixtureRead(m.subjectRegex, f.optionalText(QStringLiteral("subjectRegex")))) {
        return std::unexpected(*e);
    }
    if (auto e = fixtureRead(m.urlHosts, f.optionalTexts(QStringLiteral("urlHosts")))) {
        return std::unexpected(*e);
    }
    if (auto e = fixtureRead(m.urlDomains, f.optionalTexts(QStringLiteral("urlDomains")))) {
        return std::unexpected(*e);
    }
    if (auto e = fixtureRead(m.urlPathRegex, f.text(QStringLiteral("urlPathRegex")))) {
        return std::unexpected(*e);
    }
    if (auto e =
            fixtureRead(m.urlMetadataKeys, f.optionalTexts(QStringLiteral("urlMetadataKeys")))) {
        return std::unexpected(*e);
    }
    return m;
}

// Fields are read in a fixed order and the first bad one ends the row, so a failure names one
// field even when several are wrong. Any string is accepted as actionType; actionFor decides
// whether it does anything.
std::expected<MessageActionFixture, FixtureFailure> decodeRow(const QJsonValue& value,
                                                              const QString& where) {
    if (!value.isObject()) {
        return std::unexpected(FixtureFailure{where + QStringLiteral(" is not an object")});
    }
    const FixtureFields f(value.toObject(), where);
    MessageActionFixture row;
    if (auto e = fixtureRead(row.id, f.text(QStringLiteral("id")))) {
        return std::unexpected(*e);
    }
    if (auto e = fixtureRead(row.label, f.text(QStringLiteral("label")))) {
        return std::unexpected(*e);
    }
    if (auto e = fixtureRead(row.icon, f.optionalText(QStringLiteral("icon")))) {
        return std::unexpected(*e);
    }
    if (auto e =
            fixtureRead(row.iconSourceSlug, f.optionalText(QStringLiteral("iconSourceSlug")))) {
        return std::unexpected(*e);
    }
    if (auto e = fixtureRead(row.actionType, f.text(QStringLiteral("actionType")))) {
        return std::unexpected(*e);
    }
    // Checked before decodeMatch, which would otherwise report an absent match as "not an object"
    // instead of missing.
    if (f.absent(QStringLiteral("match"))) {
        return std::unexpected(f.missing(QStringLiteral("match")));
    }
    if (auto e = fixtureRead(row.match, decodeMatch(f.value(QStringLiteral("match")), where))) {
        return std::unexpected(*e);
    }
    return row;
}

// ---- matching

struct PreparedMessage {
    Message message;
    QStringList contentURLs;
};

std::string actionsUtf8(const QString& s) {
    return s.toStdString();
}

// Compiles a case-insensitive pattern, or gives null when RE2 rejects it, so callers must test the
// pointer. RE2's own error logging is off because a bad pattern in a row is handled by dropping
// that row. `dotAll` lets "." match a line break.
std::unique_ptr<RE2> compileSearch(const QString& pattern, bool dotAll) {
    RE2::Options options;
    options.set_case_sensitive(false);
    options.set_dot_nl(dotAll);
    options.set_log_errors(false);
    auto re = std::make_unique<RE2>(actionsUtf8(pattern), options);
    return re->ok() ? std::move(re) : nullptr;
}

// Group 1 holds the href value without its quotes, which is what FindAndConsume hands back in
// prepare. The static is initialised once even with several threads calling, and matching on a
// const RE2 can be shared between them.
const RE2* anchorHrefPattern() {
    static const std::unique_ptr<RE2> re = compileSearch(
        QStringLiteral(R"re(<a\b[^>]*?\bhref\s*=\s*["'](https?://[^"']+)["'])re"), true);
    return re.get();
}

const RE2* bareURLPattern() {
    static const std::unique_ptr<RE2> re =
        compileSearch(QStringLiteral(R"re((https?://[^\s<>"']+))re"), false);
    return re.get();
}

// Searches anywhere in the text; a row that wants the start or the end must say so with ^ or $ in
// its pattern.
bool searchIn(const RE2& re, const QString& text) {
    return RE2::PartialMatch(actionsUtf8(text), re);
}

QString trimmedBareLink(QString link) {
    static const QString kEdge = QStringLiteral(".,;:!?)]}'\"");
    while (!link.isEmpty() && kEdge.contains(link.front())) {
        link.remove(0, 1);
    }
    while (!link.isEmpty() && kEdge.contains(link.back())) {
        link.chop(1);
    }
    return link;
}

void bareLinks(const QString& text, QStringList& out) {
    const RE2* re = bareURLPattern();
    if (re == nullptr || text.isEmpty()) {
        return;
    }
    // `input` and `match` are views into this string, so it has to outlive the loop.
    const std::string utf8 = actionsUtf8(text);
    re2::StringPiece input(utf8);
    re2::StringPiece match;
    // Each hit moves `input` past the matched text, which is what ends the loop. The pattern needs
    // its one capture group to fill `match`.
    while (RE2::FindAndConsume(&input, *re, &match)) {
        out.push_back(trimmedBareLink(QString::fromUtf8(match.data(), qsizetype(match.size()))));
    }
}

// Collects candidates in the order linkURL will try them: extracted links, anchor hrefs, then bare
// links in the text body, the preview and the title. Order matters because the first qualifying
// link wins.
PreparedMessage prepare(const Message& message) {
    PreparedMessage p{message, {}};
    std::optional<QString> text;
    std::optional<QString> html;
    // Data that is absent, is not JSON or is not an object leaves both bodies unset, and only the
    // preview and the title can then supply links.
    if (message.data) {
        const QJsonDocument doc = QJsonDocument::fromJson(message.data->toUtf8());
        if (doc.isObject()) {
            MessageBodies bodies = replyMessageBodies(doc.object());
            text = std::move(bodies.text);
            html = std::move(bodies.html);
        }
    }
    // Named strings rather than temporaries, because the string views below and the href scan
    // point into them.
    const std::string htmlUtf8 = html ? actionsUtf8(*html) : std::string();
    const std::string textUtf8 = text ? actionsUtf8(*text) : std::string();
    for (const corvanta_core::ExtractedMessageLink& link : corvanta_core::extract_message_links(
             html ? std::optional<std::string_view>(htmlUtf8) : std::nullopt,
             text ? std::optional<std::string_view>(textUtf8) : std::nullopt,
             actionsUtf8(message.preview), actionsUtf8(message.title))) {
        p.contentURLs.push_back(QString::fromStdString(link.url));
    }
    if (html) {
        if (const RE2* re = anchorHrefPattern()) {
            re2::StringPiece input(htmlUtf8);
            std::string href;
            while (RE2::FindAndConsume(&input, *re, &href)) {
                // Attribute values carry HTML entities, so "?a=1&amp;b=2" has to become "?a=1&b=2"
                // before it is parsed as a URL.
                p.contentURLs.push_back(
                    QString::fromStdString(corvanta_core::decode_html_entities(href)));
            }
        }
    }
    if (text) {
        bareLinks(*text, p.contentURLs);
    }
    bareLinks(message.preview, p.contentURLs);
    bareLinks(message.title, p.contentURLs);
    return p;
}

// True for the domain itself or a subdomain of it. With entry "github.com", "mail.github.com"
// passes and "evilgithub.com" does not, because the added dot forces a label boundary. `name` must
// already be in lower case; only `entry` is lowered here.
bool endsAtLabel(const QString& name, const QString& entry) {
    const QString e = entry.toLower();
    return name == e || name.endsWith(u'.' + e);
}

// The two lists are alternatives: a hit in either is enough, and a row with neither, or with both
// empty, accepts every message. Once a list has entries, a message lacking both sender and source
// is refused.
bool messageMatches(const Message& message, const MessageActionMatchFixture& match) {
    const QStringList domains = match.senderDomains.value_or(QStringList{});
    const QStringList slugs = match.sourceSlugs.value_or(QStringList{});
    if (domains.isEmpty() && slugs.isEmpty()) {
        return true;
    }
    if (message.sender) {
        const QString address =
            QString::fromStdString(corvanta_core::extract_email(actionsUtf8(*message.sender)));
        // The domain is the part after the last "@"; an address without one is compared whole.
        // Empty parts are dropped, so the list can be empty and must be checked before last().
        const QStringList pieces = address.split(u'@', Qt::SkipEmptyParts);
        if (!pieces.isEmpty()) {
            const QString domain = pieces.last().toLower();
            if (std::any_of(domains.begin(), domains.end(),
                            [&](const QString& d) { return endsAtLabel(domain, d); })) {
                return true;
            }
        }
    }
    if (message.source) {
        const QString slug = message.source->slug.toLower();
        if (std::any_of(slugs.begin(), slugs.end(), [&](const QString& s) {
                return s.compare(slug, Qt::CaseInsensitive) == 0;
            })) {
            return true;
        }
    }
    return false;
}

// urlHosts needs the exact host, while urlDomains also takes subdomains: "pay.stripe.com" passes
// domain "stripe.com" but not host "stripe.com". With both lists absent or empty no host passes,
// so such a row never yields a link.
bool hostMatches(const QString& host, const MessageActionMatchFixture& match) {
    const QString lower = host.toLower();
    for (const QString& h : match.urlHosts.value_or(QStringList{})) {
        if (h.compare(host, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    for (const QString& d : match.urlDomains.value_or(QStringList{})) {
        if (endsAtLabel(lower, d)) {
            return true;
        }
    }
    return false;
}

// Returns the first candidate that passes every test, so the order of the list is the order of
// preference.
std::optional<QUrl> linkURL(const PreparedMessage& p, const MessageActionMatchFixture& match,
                            const RE2& pathPattern) {
    QStringList candidates;
    if (p.message.metadata) {
        // Metadata links go ahead of those found in the content, in the order the row lists its
        // keys. A missing key or a value that is not a string is passed over.
        for (const QString& key : match.urlMetadataKeys.value_or(QStringList{})) {
            const auto it = p.message.metadata->constFind(key);
            if (it != p.message.metadata->cend() && it->value().isString()) {
                candidates.push_back(it->value().toString());
            }
        }
    }
    candidates += p.contentURLs;
    QSet<QString> tried;
    for (const QString& candidate : candidates) {
        // The same address often turns up several times, for instance as an extracted link and as
        // an anchor href. Comparing raw text spares parsing it and running the pattern again.
        if (tried.contains(candidate)) {
            continue;
        }
        tried.insert(candidate);
        const QUrl url(candidate, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().toLower() != u"https" || url.host().isEmpty() ||
            !hostMatches(url.host(), match)) {
            continue;
        }
        if (!searchIn(pathPattern, url.path(QUrl::FullyDecoded))) {
            continue;
        }
        return url;
    }
    return std::nullopt;
}

// Gives the row's action from the first message in `prepared` that passes, so the list must
// already be newest first. An unsupported type or a pattern that does not compile makes this row
// yield nothing and leaves the other rows alone.
std::optional<StandardMessageAction> actionFor(const MessageActionFixture& row,
                                               const QList<PreparedMessage>& prepared) {
    if (row.actionType != u"open_url") {
        return std::nullopt;
    }
    // Both patterns are compiled before the loop, once per row rather than once per message.
    const std::unique_ptr<RE2> path = compileSearch(row.match.urlPathRegex, false);
    if (!path) {
        return std::nullopt;
    }
    std::unique_ptr<RE2> subject;
    if (row.match.subjectRegex) {
        subject = compileSearch(*row.match.subjectRegex, false);
        if (!subject) {
            return std::nullopt;
        }
    }
    for (const PreparedMessage& p : prepared) {
        if (!messageMatches(p.message, row.match)) {
            continue;
        }
        if (subject && !searchIn(*subject, p.message.title)) {
            continue;
        }
        // A message that passes the sender and subject tests but has no qualifying link does not
        // end the search; the next older one is tried.
        if (const std::optional<QUrl> url = linkURL(p, row.match, *path)) {
            return StandardMessageAction{row.id, row.label, row.icon.value_or(kDefaultIcon),
                                         row.iconSourceSlug, *url};
        }
    }
    return std::nullopt;
}

}  // namespace

QString MessageActionFixtureError::description() const {
    if (kind == Kind::unsupportedVersion) {
        return QStringLiteral("Unsupported message-action fixture version ") +
               QString::number(version);
    }
    return message;
}

QString MessageActionFixtureError::debugText() const {
    if (kind == Kind::unsupportedVersion) {
        return QStringLiteral("unsupportedVersion(%1)").arg(version);
    }
    return message;
}

// Checks run from the outside in: JSON syntax, top-level object, version type, actions array, then
// each row. One bad row discards the whole document, so callers never get a partial list.
std::expected<QList<MessageActionFixture>, MessageActionFixtureError> decodeFixtures(
    const QByteArray& bytes) {
    const auto failed = [](const QString& message) {
        return std::unexpected(
            MessageActionFixtureError{MessageActionFixtureError::Kind::decoding, message, 0});
    };
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        return failed(QStringLiteral("not JSON: ") + error.errorString() +
                      QStringLiteral(" at offset ") + QString::number(error.offset));
    }
    if (!doc.isObject()) {
        return failed(QStringLiteral("the document is not an object"));
    }
    const FixtureFields top(doc.object(), QStringLiteral("the document"));
    const QJsonValue version = top.value(QStringLiteral("version"));
    if (top.absent(QStringLiteral("version"))) {
        return failed(top.missing(QStringLiteral("version")).message);
    }
    const double number = version.toDouble();
    if (!version.isDouble() || number != std::floor(number) || std::abs(number) > 9.0e15) {
        return failed(
            top.mistyped(QStringLiteral("version"), QStringLiteral("an integer")).message);
    }
    if (top.absent(QStringLiteral("actions"))) {
        return failed(top.missing(QStringLiteral("actions")).message);
    }
    const QJsonValue actions = top.value(QStringLiteral("actions"));
    if (!actions.isArray()) {
        return failed(top.mistyped(QStringLiteral("actions"), QStringLiteral("an array")).message);
    }
    QList<MessageActionFixture> rows;
    const QJsonArray list = actions.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        auto row = decodeRow(list.at(i), QStringLiteral("actions[%1]").arg(i));
        if (!row) {
            return failed(row.error().message);
        }
        rows.push_back(std::move(*row));
    }
    // The version value is compared only after the rows have decoded, so a version 2 document with
    // a malformed row reports the row and not the version.
    if (static_cast<qint64>(number) != 1) {
        return std::unexpected(MessageActionFixtureError{
            MessageActionFixtureError::Kind::unsupportedVersion, {}, static_cast<qint64>(number)});
    }
    return rows;
}

// An absent file gets its own message; open, read and decode failures share the "fixture failed to
// load" prefix. The caller cannot tell a failure from a document with no actions except through
// the log.
QList<MessageActionFixture> loadFixtures(const QString& path,
                                         const std::function<void(const QString&)>& log) {
    const auto say = [&](const QString& line) {
        if (log) {
            log(line);
        } else {
            appLogText(line);
        }
    };
    QFile file(path);
    if (!file.exists()) {
        say(QStringLiteral("[MessageActions] bundled fixture is missing"));
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("[MessageActions] fixture failed to load: ") + file.errorString());
        return {};
    }
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got and reports no failure itself, so the file's error state has
    // to be asked before the bytes are decoded.
    if (file.error() != QFileDevice::NoError) {
        say(QStringLiteral("[MessageActions] fixture failed to load: ") + file.errorString());
        return {};
    }
    auto rows = decodeFixtures(bytes);
    if (!rows) {
        say(QStringLiteral("[MessageActions] fixture failed to load: ") + rows.error().debugText());
        return {};
    }
    return *rows;
}

namespace MessageActionMatcher {

// A local static keeps the address fixed, so callers may hold the reference. A changed resource or
// an earlier failure is not looked at again.
const QList<MessageActionFixture>& fixtures() {
    static const QList<MessageActionFixture> rows = loadFixtures();
    return rows;
}

// The parameter `fixtures` hides the function of the same name, so the bundled rows are used only
// when the caller passes them in.
QList<StandardMessageAction> actions(const QList<Message>& messages,
                                     const QList<MessageActionFixture>& fixtures) {
    if (messages.isEmpty() || fixtures.isEmpty()) {
        return {};
    }
    QList<Message> newestFirst = messages;
    // A stable sort keeps messages with equal timestamps in input order, which the tie rule
    // depends on; a plain sort could swap them.
    std::stable_sort(newestFirst.begin(), newestFirst.end(),
                     [](const Message& a, const Message& b) { return a.timestamp > b.timestamp; });
    QList<PreparedMessage> prepared;
    prepared.reserve(newestFirst.size());
    // Every message is prepared before any row is tried, because all rows share the result.
    for (const Message& m : newestFirst) {
        prepared.push_back(prepare(m));
    }
    QList<StandardMessageAction> out;
    for (const MessageActionFixture& row : fixtures) {
        // Rows without a qualifying link leave no gap, so positions in the result need not match
        // positions in `fixtures`; the id ties them together.
        if (auto action = actionFor(row, prepared)) {
            out.push_back(std::move(*action));
        }
    }
    return out;
}

}  // namespace MessageActionMatcher

}  // namespace corvanta::desktop
