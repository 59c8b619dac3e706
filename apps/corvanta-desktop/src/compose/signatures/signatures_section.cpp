/*
 * Turns the email channels and their stored signature and tint choices into the rows shown by the
 * signatures card. load fills the cached list, settings and manual tints, and rebuildRows makes
 * the rows from them and signals the view. Edits arrive as texts, are checked against the listed
 * ids, and then change the cache and the store together. Typing is the exception to the rebuild:
 * setCustomText patches the rows silently. The constructor loads nothing, so edits are ignored
 * until the list has been filled.
 */
#include "compose/signatures/signatures_section.hpp"

#include <QCollator>
#include <algorithm>

#include "models/uuid_text.hpp"

namespace corvanta::desktop {

namespace {

QString modeDescription(SignatureMode mode) {
    switch (mode) {
        case SignatureMode::standard:
            return QStringLiteral("Sent via Corvanta (linked)");
        case SignatureMode::custom:
            return QStringLiteral("Your own sign-off");
        case SignatureMode::none:
            return QStringLiteral("Replies go out unsigned");
    }
    return {};
}

// Keeps the order of the list, so comparing two results reveals a changed order as well as added
// or removed channels.
QList<QUuid> idsOf(const QList<Channel>& channels) {
    QList<QUuid> ids;
    for (const Channel& c : channels) {
        ids.append(c.id);
    }
    return ids;
}

}  // namespace

SignaturesSectionController::SignaturesSectionController(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

QList<Channel> SignaturesSectionController::emailChannels(const QList<Channel>& all) {
    QList<Channel> out;
    for (const Channel& c : all) {
        if (c.capability == u"email") {
            out.append(c);
        }
    }
    // Compares names by the rules of the locale and without regard to case. The stable sort leaves
    // names that compare equal, such as "Ann" and "ann", in the order they came in.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(out.begin(), out.end(), [&](const Channel& a, const Channel& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return out;
}

void SignaturesSectionController::load() {
    // Either service may be missing: without a channel source the list is empty, and without
    // settings the rows show defaults and edits are ignored.
    listed_ = emailChannels(services_.channels ? services_.channels() : QList<Channel>{});
    listedIds_ = idsOf(listed_);
    // Emptied first so that channels no longer listed leave no entries behind.
    settings_.clear();
    tints_.clear();
    if (services_.settings != nullptr) {
        const auto stored = storedSignatureSettings(*services_.settings);
        for (const Channel& c : listed_) {
            // A channel with nothing stored gets a default-constructed setting.
            settings_.insert(c.id, stored.value(uuidLower(c.id)));
            // The cache holds manual choices only; rebuildRows asks for the effective tint
            // separately.
            if (const auto t = manualAccountTint(c.id, *services_.settings)) {
                tints_.insert(c.id, *t);
            }
        }
    }
    rebuildRows();
}

void SignaturesSectionController::channelsUpdated() {
    const QList<Channel> next =
        emailChannels(services_.channels ? services_.channels() : QList<Channel>{});
    // A rename that moves a channel to another place in the sorted list also changes this order
    // and so causes a full load.
    if (idsOf(next) != listedIds_) {
        load();
        return;
    }
    // Same ids in the same order: names may have changed, the stored maps are not re-read.
    listed_ = next;
    rebuildRows();
}

void SignaturesSectionController::setMode(const QString& channelId, const QString& mode) {
    // Malformed text parses to the null id, which the list check below turns away like any other
    // unlisted id.
    const QUuid id(channelId);
    const auto m = signatureModeFromName(mode);
    if (!m || !listedIds_.contains(id) || services_.settings == nullptr) {
        return;
    }
    // Starts from the cached setting, so the custom text survives a change of mode.
    SignatureSetting s = settings_.value(id);
    s.mode = *m;
    settings_.insert(id, s);
    saveSignatureSetting(s, id, *services_.settings);
    rebuildRows();
}

void SignaturesSectionController::setCustomText(const QString& channelId, const QString& text) {
    const QUuid id(channelId);
    if (!listedIds_.contains(id) || services_.settings == nullptr) {
        return;
    }
    SignatureSetting s = settings_.value(id);
    // Unchanged text ends here and costs no write to the store.
    if (s.customText == text) {
        return;
    }
    s.customText = text;
    settings_.insert(id, s);
    saveSignatureSetting(s, id, *services_.settings);
    // The editor already shows the text: the rows are updated in place, without a signal that
    // would make the view rebuild the row (and lose the editor's focus) at every keystroke.
    for (QVariant& row : rows_) {
        // toMap gives a copy, so the changed map has to be put back into the row. Without this,
        // rows_ would keep the old text until the next rebuild.
        QVariantMap map = row.toMap();
        if (map.value(QStringLiteral("channelId")).toString() == uuidLower(id)) {
            map.insert(QStringLiteral("customText"), text);
            row = map;
        }
    }
}

void SignaturesSectionController::chooseTint(const QString& channelId, const QString& tint) {
    const QUuid id(channelId);
    if (!listedIds_.contains(id) || services_.settings == nullptr) {
        return;
    }
    const auto t = accountTintFromName(tint);
    // An empty name is the request to clear the manual tint; an unknown one such as "mauve" is
    // ignored rather than taken as a clear.
    if (!t && !tint.isEmpty()) {
        return;
    }
    if (t) {
        tints_.insert(id, *t);
    } else {
        tints_.remove(id);
    }
    // Must come before the rebuild, which reads the effective tint from the store: after a clear
    // it finds the automatic one there.
    setAccountTint(t, id, *services_.settings);
    rebuildRows();
}

QVariantList SignaturesSectionController::tintChoices() {
    QVariantList out;
    for (const AccountTint t : kAccountTints) {
        out.append(QVariantMap{{QStringLiteral("name"), accountTintName(t)},
                               {QStringLiteral("color"), accountTintColor(t)}});
    }
    return out;
}

void SignaturesSectionController::rebuildRows() {
    QVariantList rows;
    for (qsizetype i = 0; i < listed_.size(); ++i) {
        const Channel& c = listed_[i];
        const SignatureSetting s = settings_.value(c.id);
        // The dot shows the effective tint; the first lookup stores an automatic one.
        const AccountTint effective = services_.settings != nullptr
                                          ? accountTint(c.id, *services_.settings)
                                          : AccountTint::blue;
        // An empty manualTint tells the view that the colour shown was not chosen by hand.
        const auto manual = tints_.constFind(c.id);
        rows.append(QVariantMap{
            {QStringLiteral("channelId"), uuidLower(c.id)},
            {QStringLiteral("name"), c.name},
            {QStringLiteral("mode"), signatureModeName(s.mode)},
            {QStringLiteral("modeDescription"), modeDescription(s.mode)},
            {QStringLiteral("customText"), s.customText},
            {QStringLiteral("tintColor"), accountTintColor(effective)},
            {QStringLiteral("manualTint"),
             manual == tints_.cend() ? QString() : accountTintName(*manual)},
            {QStringLiteral("isLast"), i == listed_.size() - 1},
        });
    }
    // The new rows must be in place before the signal, because a view reads them in response to
    // it.
    rows_ = rows;
    emit rowsChanged();
}

}  // namespace corvanta::desktop
