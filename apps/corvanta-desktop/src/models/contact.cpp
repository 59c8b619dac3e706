#include "models/contact.hpp"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <corvanta/text_keys.hpp>
#include <initializer_list>
#include <utility>

namespace corvanta::desktop {
namespace {

using TextField = std::optional<QString> Contact::*;

// The texts of the provider write-back, in the order they are visited.
constexpr std::pair<const char*, TextField> kPayloadFields[] = {
    {"first_name", &Contact::firstName},
    {"last_name", &Contact::lastName},
    {"middle_name", &Contact::middleName},
    {"nickname", &Contact::nickname},
    {"title", &Contact::title},
    {"company", &Contact::company},
    {"department", &Contact::department},
    {"job_title", &Contact::jobTitle},
    {"email", &Contact::email},
    {"email_secondary", &Contact::emailSecondary},
    {"phone", &Contact::phone},
    {"phone_mobile", &Contact::phoneMobile},
    {"phone_work", &Contact::phoneWork},
    {"phone_home", &Contact::phoneHome},
    {"fax", &Contact::fax},
    {"address_street", &Contact::addressStreet},
    {"address_city", &Contact::addressCity},
    {"address_state", &Contact::addressState},
    {"address_zip", &Contact::addressZip},
    {"address_country", &Contact::addressCountry},
    {"website", &Contact::website},
    {"linked_in", &Contact::linkedIn},
    {"twitter", &Contact::twitter},
    {"facebook", &Contact::facebook},
    {"instagram", &Contact::instagram},
    {"notes", &Contact::notes},
};

bool hasText(const std::optional<QString>& s) {
    return s && !s->isEmpty();
}

// The first user-perceived character, or nothing for an absent or empty text.
QString firstGrapheme(const std::optional<QString>& s) {
    if (!hasText(s)) {
        return {};
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, *s);
    const qsizetype end = finder.toNextBoundary();
    return s->left(end > 0 ? end : s->size());
}

}  // namespace

QString Contact::displayName() const {
    QStringList parts;
    for (const auto* name : {&firstName, &middleName, &lastName}) {
        if (hasText(*name)) {
            parts.push_back(**name);
        }
    }
    if (!parts.isEmpty()) {
        return parts.join(QLatin1Char(' '));
    }
    if (email) {
        return *email;
    }
    if (phone) {
        return *phone;
    }
    return QStringLiteral("Unknown Contact");
}

QString Contact::initials() const {
    const QString letters = firstGrapheme(firstName) + firstGrapheme(lastName);
    if (letters.isEmpty()) {
        return QStringLiteral("?");
    }
    return letters.toUpper();
}

std::optional<QString> Contact::formattedAddress() const {
    QStringList parts;
    for (const auto* part :
         {&addressStreet, &addressCity, &addressState, &addressZip, &addressCountry}) {
        if (hasText(*part)) {
            parts.push_back(**part);
        }
    }
    if (parts.isEmpty()) {
        return std::nullopt;
    }
    return parts.join(QStringLiteral(", "));
}

QList<QString> Contact::canonicalEmails() const {
    QList<QString> keys;
    for (const auto* address : {&email, &emailSecondary}) {
        std::optional<std::string> key;
        if (*address) {
            const QByteArray utf8 = (*address)->toUtf8();
            key = corvanta_core::canonical_email(std::string_view(utf8.constData(), utf8.size()));
        }
        if (!key) {
            continue;
        }
        QString text = QString::fromStdString(*key);
        if (!keys.contains(text)) {
            keys.push_back(std::move(text));
        }
    }
    return keys;
}

QMap<QString, QVariant> Contact::providerPayload(bool includeCleared) const {
    QMap<QString, QVariant> out;
    for (const auto& [key, field] : kPayloadFields) {
        const auto& value = this->*field;
        const QString trimmed = value ? value->trimmed() : QString();
        if (!trimmed.isEmpty()) {
            out.insert(QString::fromLatin1(key), trimmed);
        } else if (includeCleared) {
            out.insert(QString::fromLatin1(key), QStringLiteral(""));
        }
    }
    if (birthday) {
        out.insert(QStringLiteral("birthday"), birthday->secondsSince1970);
    }
    return out;
}

QSet<QString> changedProviderPayloadKeys(const Contact& before, const Contact& after) {
    const QMap<QString, QVariant> was = before.providerPayload(/*includeCleared=*/true);
    const QMap<QString, QVariant> is = after.providerPayload(/*includeCleared=*/true);
    QSet<QString> changed;
    for (auto it = is.cbegin(); it != is.cend(); ++it) {
        if (was.value(it.key()) != it.value()) {
            changed.insert(it.key());
        }
    }
    for (auto it = was.cbegin(); it != was.cend(); ++it) {
        if (!is.contains(it.key())) {
            changed.insert(it.key());
        }
    }
    return changed;
}

}  // namespace corvanta::desktop
