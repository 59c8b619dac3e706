#include "assist/duplicate_contacts_card.hpp"

#include <QCryptographicHash>
#include <QFuture>
#include <QPointer>
#include <QtConcurrent>
#include <algorithm>
#include <memory>
#include <utility>

#include "data/deliver_when_done.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {

namespace {

constexpr qsizetype kMaxCardsForDuplicates = 7;

}  // namespace

QString duplicateContactsCardKey(const QList<QUuid>& contactIds) {
    QStringList ids;
    ids.reserve(contactIds.size());
    for (const QUuid& id : contactIds) {
        ids.append(uuidLower(id));
    }
    std::sort(ids.begin(), ids.end());
    const QByteArray digest =
        QCryptographicHash::hash(ids.join(u':').toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("dupes:") + QString::fromLatin1(digest.left(8).toHex());
}

std::optional<AssistCardItem> duplicateContactsCard(const QList<QList<Contact>>& groups) {
    if (groups.isEmpty()) {
        return std::nullopt;
    }
    QList<QUuid> ids;
    std::optional<Instant> latest;
    for (const auto& group : groups) {
        for (const Contact& contact : group) {
            ids.append(contact.id);
            if (!latest || contact.updatedAt > *latest) {
                latest = contact.updatedAt;
            }
        }
    }
    AssistCardItem card;
    card.key = duplicateContactsCardKey(ids);
    card.kind = AssistCardItem::Kind::duplicateContacts;
    card.title = QStringLiteral("Possible duplicate contacts");
    card.detail = groups.size() == 1 ? QStringLiteral("1 group looks like the same person.")
                                     : QString::number(groups.size()) +
                                           QStringLiteral(" groups look like the same person.");
    // The distant past when the groups hold no contact.
    card.occurredAt = latest.value_or(Instant{-62'135'769'600.0});
    card.why = QStringLiteral(
        "Matching contact details suggest these records may describe the same "
        "people.");
    return card;
}

AssistDeckModel::CardAppender duplicateContactsAppender(DuplicateContactsSource source) {
    auto shared = std::make_shared<DuplicateContactsSource>(std::move(source));
    return [shared](QList<AssistCardItem> cards, std::function<void(QList<AssistCardItem>)> done) {
        if (cards.size() > kMaxCardsForDuplicates) {
            done(std::move(cards));
            return;
        }
        shared->queryContacts([shared, cards = std::move(cards),
                               done = std::move(done)](QList<Contact> contacts) mutable {
            // The grouping runs on the pool; its answer comes back on the GUI thread.
            auto* context = new QObject();
            thenOn(context, QtConcurrent::run([shared, contacts = std::move(contacts)] {
                       return shared->group(contacts);
                   }),
                   [context, cards = std::move(cards),
                    done = std::move(done)](QList<QList<Contact>> groups) mutable {
                       context->deleteLater();
                       if (auto card = duplicateContactsCard(groups)) {
                           cards.append(std::move(*card));
                       }
                       done(std::move(cards));
                   });
        });
    };
}

}  // namespace corvanta::desktop
