/*
 * Holds one pair of contacts with the side chosen for each conflicting field, and turns them into
 * rows for QML. The conflicts and default sides are worked out once at construction; each accepted
 * setResolution() then runs recompute(), which merges again and emits changed(). The contacts
 * themselves stay as they were given, so every preview starts from the same two.
 */
#include "contacts/contact_merge_sheet.hpp"

#include "models/uuid_text.hpp"

namespace corvanta::desktop {

ContactMergeSheetModel::ContactMergeSheetModel(Contact primary, Contact secondary,
                                               std::function<Instant()> clock, QObject* parent)
    : QObject(parent),
      primary_(std::move(primary)),
      secondary_(std::move(secondary)),
      clock_(std::move(clock)) {
    // The sides must be seeded before recompute() reads them. Seeding also puts every conflict key
    // into `resolutions_`, which setResolution() relies on to recognise a valid key.
    conflicts_ = ContactMerge::conflicts(primary_, secondary_);
    resolutions_ = ContactMerge::seededResolutions(primary_, secondary_, {});
    recompute();
}

QString ContactMergeSheetModel::primaryId() const {
    return uuidLower(primary_.id);
}

QString ContactMergeSheetModel::secondaryId() const {
    return uuidLower(secondary_.id);
}

QVariantList ContactMergeSheetModel::conflictRows() const {
    QVariantList rows;
    for (const ContactMerge::Conflict& c : conflicts_) {
        rows.push_back(QVariantMap{
            {QStringLiteral("key"), c.key},
            {QStringLiteral("label"), c.label},
            {QStringLiteral("primaryValue"), c.primaryValue},
            {QStringLiteral("secondaryValue"), c.secondaryValue},
            {QStringLiteral("side"),
             ContactMerge::sideText(resolutions_.value(c.key, ContactMerge::Side::primary))},
        });
    }
    return rows;
}

QVariantList ContactMergeSheetModel::resultRows() const {
    QVariantList rows;
    for (const auto& [label, value] : result_) {
        rows.push_back(
            QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}});
    }
    return rows;
}

void ContactMergeSheetModel::setResolution(const QString& key, const QString& side) {
    const auto parsed = ContactMerge::sideFromText(side);
    // An unknown side, a key that is no conflict and the side already chosen all end here, so they
    // cause no new merge and no changed() signal.
    if (!parsed || !resolutions_.contains(key) || resolutions_.value(key) == *parsed) {
        return;
    }
    resolutions_.insert(key, *parsed);
    recompute();
}

QVariantMap ContactMergeSheetModel::resolutionTexts() const {
    QVariantMap texts;
    for (auto it = resolutions_.cbegin(); it != resolutions_.cend(); ++it) {
        texts.insert(it.key(), ContactMerge::sideText(it.value()));
    }
    return texts;
}

// Leaves either result rows and an empty error, or no rows and the error text, never a mix of
// both. An empty `clock_` stamps the preview with a default Instant.
void ContactMergeSheetModel::recompute() {
    const Instant now = clock_ ? clock_() : Instant{};
    auto merged = ContactMerge::mergedContact(primary_, secondary_, resolutions_, now);
    if (merged) {
        result_ = resultFields(*merged);
        previewError_.clear();
    } else {
        result_.clear();
        previewError_ = merged.error();
    }
    emit changed();
}

QList<std::pair<QString, QString>> ContactMergeSheetModel::resultFields(const Contact& merged) {
    QList<std::pair<QString, QString>> rows;
    const auto add = [&rows](const char* label, const std::optional<QString>& value) {
        // Trimming only decides whether the row appears: "  " is left out, while " Acme " is shown
        // with its spaces.
        if (value && !value->trimmed().isEmpty()) {
            rows.push_back({QString::fromUtf8(label), *value});
        }
    };
    add("Name", merged.displayName());
    add("Company", merged.company);
    add("Job title", merged.jobTitle);
    add("Email", merged.email);
    add("Secondary email", merged.emailSecondary);
    add("Mobile", merged.phoneMobile);
    add("Work phone", merged.phoneWork);
    add("Home phone", merged.phoneHome);
    add("Address", merged.formattedAddress());
    add("Website", merged.website);
    add("LinkedIn", merged.linkedIn);
    // An empty list becomes nullopt, so that `add` leaves out its row; "a" and "b" become "a, b".
    const auto joined = [](const QList<QString>& list) -> std::optional<QString> {
        return list.isEmpty() ? std::nullopt : std::optional(list.join(QStringLiteral(", ")));
    };
    add("Tags", joined(merged.tags));
    add("Groups", joined(merged.groups));
    add("Notes", merged.notes);
    return rows;
}

// Goes through sideFromText(), so only the two exact texts count: {"email": "secondary", "phone":
// "Primary"} keeps just the email entry.
ContactMerge::Resolutions resolutionsFromTexts(const QVariantMap& texts) {
    ContactMerge::Resolutions resolutions;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        if (const auto side = ContactMerge::sideFromText(it.value().toString())) {
            resolutions.insert(it.key(), *side);
        }
    }
    return resolutions;
}

}  // namespace corvanta::desktop

#include "moc_contact_merge_sheet.cpp"
