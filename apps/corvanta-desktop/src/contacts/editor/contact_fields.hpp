#pragma once

// The editable fields of the contact editor: one entry per text field, in the order the
// fields are declared, with the name QML and the accessibility identifiers use, the label
// (also the placeholder) and the contact member it edits.

#include <QList>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>

#include "models/contact.hpp"

namespace corvanta::desktop {

enum class ContactField {
    firstName,
    lastName,
    middleName,
    nickname,
    title,
    company,
    department,
    jobTitle,
    email,
    emailSecondary,
    phoneMobile,
    phoneWork,
    phoneHome,
    phone,
    addressStreet,
    addressCity,
    addressState,
    addressZip,
    addressCountry,
    fax,
    website,
    linkedIn,
    twitter,
    facebook,
    instagram,
    relationship,
    contactFrequency,
    referredBy,
    tags,
    groups,
    notes,
};
inline constexpr int kContactFieldCount = 31;

struct ContactFieldInfo {
    ContactField field;
    // The case name: "emailSecondary"; "contact.detail." + name is the field's identifier.
    QString name;
    QString label;
    // The text member, or null for the two list fields (tags, groups).
    std::optional<QString> Contact::*text = nullptr;
    QList<QString> Contact::*list = nullptr;
    // The key of the field in the provider's write-back entity, empty when it has none.
    QString providerKey;
};

// In declaration order; `contactFields()[int(f)]` is the entry of `f`.
const std::array<ContactFieldInfo, kContactFieldCount>& contactFields();
const ContactFieldInfo& fieldInfo(ContactField field);
std::optional<ContactField> contactFieldNamed(QStringView name);

// The three date rows; they take no part in the focus.
enum class ContactDateField { birthday, anniversary, nextFollowUp };
inline constexpr int kContactDateFieldCount = 3;
QString dateFieldName(ContactDateField field);
std::optional<ContactDateField> contactDateFieldNamed(QStringView name);
std::optional<Instant> Contact::*dateMember(ContactDateField field);
// "birthday" for the birthday, empty for the two the provider does not take.
QString dateProviderKey(ContactDateField field);

}  // namespace corvanta::desktop
