/*
 * Describes the editable contact fields as data, so that generic code can read, write, label and
 * look up a field without a branch for each one. The text fields and the two lists live in a
 * single table whose position is the enumerator's value. The three dates are handled apart, by
 * small switches that map an enumerator to its name, contact member and provider key. Name lookups
 * turn a string back into an enumerator and then a member pointer gives access to the value, so
 * the table, the enum and the names have to change together.
 */
#include "contacts/editor/contact_fields.hpp"

namespace corvanta::desktop {

namespace {

// Builds the entry of a text field: the list pointer stays null, which is how a reader of the
// table tells the two kinds apart. The name and provider key go through Latin-1 and so must be
// plain ASCII, while the label may hold any UTF-8 text.
ContactFieldInfo text(ContactField f, const char* name, const char* label,
                      std::optional<QString> Contact::*member, const char* providerKey) {
    return ContactFieldInfo{
        f,       QString::fromLatin1(name),       QString::fromUtf8(label), member,
        nullptr, QString::fromLatin1(providerKey)};
}

// The counterpart for fields holding several strings: the text pointer is null and the provider
// key is empty, so a caller has to test which pointer is set before using it.
ContactFieldInfo list(ContactField f, const char* name, const char* label,
                      QList<QString> Contact::*member) {
    return ContactFieldInfo{
        f, QString::fromLatin1(name), QString::fromUtf8(label), nullptr, member, QString()};
}

}  // namespace

const std::array<ContactFieldInfo, kContactFieldCount>& contactFields() {
    using F = ContactField;
    // Built on the first call and shared afterwards, so references to entries stay valid until the
    // program ends. Rows must follow the enum exactly: with title at value 4, index 4 has to be
    // its row. Too many rows fail to compile, but too few would leave default entries at the end.
    static const std::array<ContactFieldInfo, kContactFieldCount> table{
        text(F::firstName, "firstName", "First name", &Contact::firstName, "first_name"),
        text(F::lastName, "lastName", "Last name", &Contact::lastName, "last_name"),
        text(F::middleName, "middleName", "Middle name", &Contact::middleName, "middle_name"),
        text(F::nickname, "nickname", "Nickname", &Contact::nickname, "nickname"),
        text(F::title, "title", "Title", &Contact::title, "title"),
        text(F::company, "company", "Company", &Contact::company, "company"),
        text(F::department, "department", "Department", &Contact::department, "department"),
        text(F::jobTitle, "jobTitle", "Job title", &Contact::jobTitle, "job_title"),
        text(F::email, "email", "Email", &Contact::email, "email"),
        text(F::emailSecondary, "emailSecondary", "Secondary email", &Contact::emailSecondary,
             "email_secondary"),
        text(F::phoneMobile, "phoneMobile", "Mobile", &Contact::phoneMobile, "phone_mobile"),
        text(F::phoneWork, "phoneWork", "Work phone", &Contact::phoneWork, "phone_work"),
        text(F::phoneHome, "phoneHome", "Home phone", &Contact::phoneHome, "phone_home"),
        text(F::phone, "phone", "Phone", &Contact::phone, "phone"),
        text(F::addressStreet, "addressStreet", "Street", &Contact::addressStreet,
             "address_street"),
        text(F::addressCity, "addressCity", "City", &Contact::addressCity, "address_city"),
        text(F::addressState, "addressState", "State", &Contact::addressState, "address_state"),
        text(F::addressZip, "addressZip", "ZIP", &Contact::addressZip, "address_zip"),
        text(F::addressCountry, "addressCountry", "Country", &Contact::addressCountry,
             "address_country"),
        text(F::fax, "fax", "Fax", &Contact::fax, "fax"),
        text(F::website, "website", "Website", &Contact::website, "website"),
        text(F::linkedIn, "linkedIn", "LinkedIn", &Contact::linkedIn, "linked_in"),
        text(F::twitter, "twitter", "Twitter", &Contact::twitter, "twitter"),
        text(F::facebook, "facebook", "Facebook", &Contact::facebook, "facebook"),
        text(F::instagram, "instagram", "Instagram", &Contact::instagram, "instagram"),
        text(F::relationship, "relationship", "Relationship", &Contact::relationship, ""),
        text(F::contactFrequency, "contactFrequency", "Contact frequency",
             &Contact::contactFrequency, ""),
        text(F::referredBy, "referredBy", "Referred by", &Contact::referredBy, ""),
        list(F::tags, "tags", "Tags", &Contact::tags),
        list(F::groups, "groups", "Groups", &Contact::groups),
        text(F::notes, "notes", "", &Contact::notes, "notes"),
    };
    return table;
}

// Indexes without a bounds check, so the argument must be a declared enumerator.
const ContactFieldInfo& fieldInfo(ContactField field) {
    return contactFields()[static_cast<std::size_t>(field)];
}

// The match is exact and case-sensitive: "jobTitle" is found, "jobtitle" gives nothing.
std::optional<ContactField> contactFieldNamed(QStringView name) {
    for (const ContactFieldInfo& info : contactFields()) {
        if (info.name == name) {
            return info.field;
        }
    }
    return std::nullopt;
}

QString dateFieldName(ContactDateField field) {
    switch (field) {
        case ContactDateField::birthday:
            return QStringLiteral("birthday");
        case ContactDateField::anniversary:
            return QStringLiteral("anniversary");
        case ContactDateField::nextFollowUp:
            return QStringLiteral("nextFollowUp");
    }
    // Reached only by a value outside the enumerators, for which the name is empty.
    return {};
}

// Inverts dateFieldName by trying each date in turn, so the spellings exist in one place. A new
// enumerator must also be added to this list, or its name will not be found.
std::optional<ContactDateField> contactDateFieldNamed(QStringView name) {
    for (const ContactDateField f : {ContactDateField::birthday, ContactDateField::anniversary,
                                     ContactDateField::nextFollowUp}) {
        if (dateFieldName(f) == name) {
            return f;
        }
    }
    return std::nullopt;
}

std::optional<Instant> Contact::*dateMember(ContactDateField field) {
    switch (field) {
        case ContactDateField::birthday:
            return &Contact::birthday;
        case ContactDateField::anniversary:
            return &Contact::anniversary;
        case ContactDateField::nextFollowUp:
            return &Contact::nextFollowUp;
    }
    // Keeps the result a usable member pointer even for a value outside the enumerators, as
    // callers get no null to test for.
    return &Contact::birthday;
}

QString dateProviderKey(ContactDateField field) {
    return field == ContactDateField::birthday ? QStringLiteral("birthday") : QString();
}

}  // namespace corvanta::desktop
