#include "contacts/editor/add_contact_sheet.hpp"

#include <QPointer>
#include <chrono>
#include <cmath>
#include <limits>

#include "contacts/editor/contact_values.hpp"
#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "live/queued_observer.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {

namespace {

const QStringList& textKeys() {
    static const QStringList keys{QStringLiteral("firstName"),   QStringLiteral("lastName"),
                                  QStringLiteral("middleName"),  QStringLiteral("nickname"),
                                  QStringLiteral("namePrefix"),  QStringLiteral("company"),
                                  QStringLiteral("department"),  QStringLiteral("jobTitle"),
                                  QStringLiteral("email"),       QStringLiteral("emailSecondary"),
                                  QStringLiteral("phoneMobile"), QStringLiteral("phoneWork"),
                                  QStringLiteral("phoneHome"),   QStringLiteral("phone"),
                                  QStringLiteral("fax"),         QStringLiteral("addressStreet"),
                                  QStringLiteral("addressCity"), QStringLiteral("addressState"),
                                  QStringLiteral("addressZip"),  QStringLiteral("addressCountry"),
                                  QStringLiteral("website"),     QStringLiteral("linkedIn"),
                                  QStringLiteral("twitter"),     QStringLiteral("facebook"),
                                  QStringLiteral("instagram"),   QStringLiteral("relationship"),
                                  QStringLiteral("tags"),        QStringLiteral("groups"),
                                  QStringLiteral("notes")};
    return keys;
}

const QStringList& phoneKeys() {
    static const QStringList keys{QStringLiteral("phoneMobile"), QStringLiteral("phoneWork"),
                                  QStringLiteral("phoneHome"), QStringLiteral("phone"),
                                  QStringLiteral("fax")};
    return keys;
}

}  // namespace

AddContactSheetModel::AddContactSheetModel(DataManager& dataManager, OnSave onSave,
                                           std::function<Instant()> clock, QObject* parent)
    : QObject(parent), dm_(dataManager), onSave_(std::move(onSave)), clock_(std::move(clock)) {
    for (const QString& name : {changes::channelsUpdated, changes::connectionsUpdated}) {
        observers_.push_back(
            observeQueued(ChangeCenter::shared(), name, this,
                          [this](const ChangeNotification&) { emit destinationChanged(); }));
    }
    reset();
}

AddContactSheetModel::~AddContactSheetModel() {
    for (const ChangeCenter::Token token : observers_) {
        ChangeCenter::shared().remove(token);
    }
}

Instant AddContactSheetModel::now() const {
    if (clock_) {
        return clock_();
    }
    return Instant{
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count()};
}

void AddContactSheetModel::changed() {
    ++revision_;
    emit formChanged();
}

void AddContactSheetModel::reset() {
    texts_.clear();
    birthday_.reset();
    anniversary_.reset();
    const QList<Channel> channels = dm_.contactSyncChannels();
    destinationChannelId_ =
        channels.isEmpty() ? std::nullopt : std::optional<QUuid>(channels.front().id);
    isCorvantaOnly_ = false;
    changed();
    emit destinationChanged();
}

QString AddContactSheetModel::text(const QString& key) const {
    return texts_.value(key);
}

void AddContactSheetModel::setText(const QString& key, const QString& value) {
    if (!textKeys().contains(key) || texts_.value(key) == value) {
        return;
    }
    texts_.insert(key, value);
    changed();
}

bool AddContactSheetModel::hasDate(const QString& key) const {
    return key == u"birthday" ? birthday_.has_value()
                              : key == u"anniversary" && anniversary_.has_value();
}

QString AddContactSheetModel::dateText(const QString& key) const {
    const std::optional<Instant>& d = key == u"birthday" ? birthday_ : anniversary_;
    return d ? utcDay(*d).toString(Qt::ISODate) : QString();
}

void AddContactSheetModel::addDate(const QString& key) {
    if (key == u"birthday") {
        birthday_ = todayAsDate(now());
    } else if (key == u"anniversary") {
        anniversary_ = todayAsDate(now());
    } else {
        return;
    }
    changed();
}

void AddContactSheetModel::setDate(const QString& key, int year, int month, int day) {
    const QDate picked(year, month, day);
    if (!picked.isValid()) {
        return;
    }
    if (key == u"birthday") {
        birthday_ = noonUtc(picked);
    } else if (key == u"anniversary") {
        anniversary_ = noonUtc(picked);
    } else {
        return;
    }
    changed();
}

double AddContactSheetModel::dateSeconds(const QString& key) const {
    const std::optional<Instant>& d = key == u"birthday" ? birthday_ : anniversary_;
    return d && (key == u"birthday" || key == u"anniversary")
               ? d->secondsSince1970
               : std::numeric_limits<double>::quiet_NaN();
}

void AddContactSheetModel::setDateSeconds(const QString& key, double seconds) {
    if (std::isnan(seconds)) {
        clearDate(key);
        return;
    }
    if (!std::isfinite(seconds)) {
        return;
    }
    if (key == u"birthday") {
        birthday_ = Instant{seconds};
    } else if (key == u"anniversary") {
        anniversary_ = Instant{seconds};
    } else {
        return;
    }
    changed();
}

void AddContactSheetModel::clearDate(const QString& key) {
    if (key == u"birthday") {
        birthday_.reset();
    } else if (key == u"anniversary") {
        anniversary_.reset();
    } else {
        return;
    }
    changed();
}

QMap<QString, QString> AddContactSheetModel::validationErrors() const {
    QMap<QString, QString> phones;
    for (const QString& key : phoneKeys()) {
        phones.insert(key, texts_.value(key));
    }
    return ContactValidation::fieldErrors(texts_.value(QStringLiteral("email")),
                                          texts_.value(QStringLiteral("emailSecondary")), phones);
}

QVariantMap AddContactSheetModel::validationErrorsForQml() const {
    QVariantMap out;
    const QMap<QString, QString> errors = validationErrors();
    for (auto it = errors.cbegin(); it != errors.cend(); ++it) {
        out.insert(it.key(), it.value());
    }
    return out;
}

bool AddContactSheetModel::canSave() const {
    for (const char* key : {"firstName", "lastName", "email"}) {
        if (trimmedOrNil(texts_.value(QString::fromLatin1(key)))) {
            return validationErrors().isEmpty();
        }
    }
    return false;
}

std::optional<ContactCreateTarget> AddContactSheetModel::createTarget() const {
    if (dm_.contactSyncChannels().size() < 2) {
        return std::nullopt;
    }
    if (isCorvantaOnly_) {
        return ContactCreateTarget::corvantaLocal();
    }
    if (destinationChannelId_) {
        return ContactCreateTarget::channel(*destinationChannelId_);
    }
    return std::nullopt;
}

void AddContactSheetModel::pickDestination(const QString& id) {
    if (id.isEmpty()) {
        isCorvantaOnly_ = true;
    } else if (const auto uuid = parseUuid(id)) {
        destinationChannelId_ = *uuid;
        isCorvantaOnly_ = false;
    } else {
        return;
    }
    emit destinationChanged();
}

QString AddContactSheetModel::destinationMode() const {
    const qsizetype n = dm_.contactSyncChannels().size();
    return n == 0   ? QStringLiteral("local")
           : n == 1 ? QStringLiteral("none")
                    : QStringLiteral("picker");
}

QVariantList AddContactSheetModel::destinationOptions() const {
    QVariantList out;
    for (const Channel& channel : dm_.contactSyncChannels()) {
        out.push_back(
            QVariantMap{{QStringLiteral("id"), uuidUpper(channel.id)},
                        {QStringLiteral("label"), dm_.contactChannelDisplayName(channel)}});
    }
    out.push_back(QVariantMap{{QStringLiteral("id"), QString()},
                              {QStringLiteral("label"), QStringLiteral("Corvanta only")}});
    return out;
}

QString AddContactSheetModel::selectedDestination() const {
    if (isCorvantaOnly_ || !destinationChannelId_) {
        return QString();
    }
    return uuidUpper(*destinationChannelId_);
}

Contact AddContactSheetModel::buildContact() const {
    const auto t = [this](const char* key) {
        return trimmedOrNil(texts_.value(QString::fromLatin1(key)));
    };
    Contact c;
    c.id = QUuid::createUuid();
    c.firstName = t("firstName");
    c.lastName = t("lastName");
    c.middleName = t("middleName");
    c.nickname = t("nickname");
    c.title = t("namePrefix");
    c.company = t("company");
    c.department = t("department");
    c.jobTitle = t("jobTitle");
    c.email = t("email");
    c.emailSecondary = t("emailSecondary");
    c.phone = t("phone");
    c.phoneMobile = t("phoneMobile");
    c.phoneWork = t("phoneWork");
    c.phoneHome = t("phoneHome");
    c.fax = t("fax");
    c.addressStreet = t("addressStreet");
    c.addressCity = t("addressCity");
    c.addressState = t("addressState");
    c.addressZip = t("addressZip");
    c.addressCountry = t("addressCountry");
    c.website = t("website");
    c.linkedIn = t("linkedIn");
    c.twitter = t("twitter");
    c.facebook = t("facebook");
    c.instagram = t("instagram");
    c.birthday = birthday_;
    c.anniversary = anniversary_;
    c.relationship = t("relationship");
    c.tags = commaSeparatedList(texts_.value(QStringLiteral("tags")));
    c.groups = commaSeparatedList(texts_.value(QStringLiteral("groups")));
    c.notes = t("notes");
    c.createdAt = now();
    c.updatedAt = c.createdAt;
    c.status = QStringLiteral("active");
    return c;
}

void AddContactSheetModel::save() {
    // A keyboard path must not get around the disabled button.
    if (!canSave()) {
        return;
    }
    const Contact contact = buildContact();
    const std::optional<ContactCreateTarget> target = createTarget();
    if (onSave_) {
        onSave_(contact, target);
    } else {
        dm_.createContact(contact, target);
    }
    emit closed();
}

}  // namespace corvanta::desktop

#include "moc_add_contact_sheet.cpp"
