#include "contacts/contact_rows.hpp"

#include "contacts/contact_list.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {

namespace {

QVariant optionalText(const std::optional<QString>& text) {
    return text ? QVariant(*text) : QVariant();
}

}  // namespace

ContactRowsModel::ContactRowsModel(QObject* parent)
    : QAbstractListModel(parent), collator_(contactListCollator()) {}

void ContactRowsModel::setContacts(const QList<Contact>& contacts) {
    sorted_ = sortedContacts(contacts, collator_);
    keys_.clear();
    keys_.reserve(sorted_.size());
    for (const Contact& contact : sorted_) {
        keys_.push_back(contactSearchKey(contact));
    }
    refilter();
}

void ContactRowsModel::setSearch(const QString& search) {
    if (search == search_) {
        return;
    }
    search_ = search;
    refilter();
}

void ContactRowsModel::refilter() {
    const int before = rowCount();
    beginResetModel();
    shown_ = shownPositions(keys_, search_);
    endResetModel();
    if (before != rowCount()) {
        emit countChanged();
    }
}

void ContactRowsModel::setSelection(const QSet<QUuid>& selection) {
    if (selection == selection_) {
        return;
    }
    const QSet<QUuid> changed = (selection_ - selection) + (selection - selection_);
    selection_ = selection;
    for (int row = 0; row < rowCount(); ++row) {
        if (changed.contains(sorted_[shown_[row]].id)) {
            const QModelIndex at = index(row);
            emit dataChanged(at, at, {SelectedRole});
        }
    }
}

QList<Contact> ContactRowsModel::shown() const {
    QList<Contact> contacts;
    for (const qsizetype i : shown_) {
        contacts.push_back(sorted_[i]);
    }
    return contacts;
}

std::optional<QUuid> ContactRowsModel::idAt(int row) const {
    if (row < 0 || row >= rowCount()) {
        return std::nullopt;
    }
    return sorted_[shown_[row]].id;
}

int ContactRowsModel::rowOf(const QUuid& id) const {
    for (int row = 0; row < rowCount(); ++row) {
        if (sorted_[shown_[row]].id == id) {
            return row;
        }
    }
    return -1;
}

int ContactRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

QVariant ContactRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Contact& contact = sorted_[shown_[index.row()]];
    switch (role) {
        case ContactIdRole:
            return uuidLower(contact.id);
        case DisplayNameRole:
            return contact.displayName();
        case InitialsRole:
            return contact.initials();
        case IsFavoriteRole:
            return contact.isFavorite;
        case RelationshipRole:
            return optionalText(contact.relationship);
        case CompanyRole:
            return optionalText(contact.company);
        case SelectedRole:
            return selection_.contains(contact.id);
        default:
            return {};
    }
}

QHash<int, QByteArray> ContactRowsModel::roleNames() const {
    return {{ContactIdRole, "contactId"},       {DisplayNameRole, "displayName"},
            {InitialsRole, "initials"},         {IsFavoriteRole, "isFavorite"},
            {RelationshipRole, "relationship"}, {CompanyRole, "company"},
            {SelectedRole, "selected"}};
}

}  // namespace corvanta::desktop
