/*
 * Keeps the full sorted list and a smaller list of shown rows, and tells the view how one set of
 * shown rows becomes the next. setContacts() and setSearch() both end in refilter(), which picks
 * the matching positions and passes the contacts to showRows(). The search keys run parallel to
 * the sorted list, so both are rebuilt together. Selection is kept apart as a set of ids and
 * changes only the selected role.
 */
#include "contacts/contact_rows.hpp"

#include "contacts/contact_list.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {

namespace {

// An absent text becomes an invalid QVariant, so that QML can tell it from an empty one.
QVariant optionalText(const std::optional<QString>& text) {
    return text ? QVariant(*text) : QVariant();
}

}  // namespace

ContactRowsModel::ContactRowsModel(QObject* parent)
    : QAbstractListModel(parent), collator_(contactListCollator()) {}

// `keys_[i]` belongs to `sorted_[i]`. refilter() uses positions found in the keys as indexes into
// the contacts, so neither list may change without the other.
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
    // Taken before the rows change: a search that swaps three rows for three others emits no
    // countChanged().
    const int before = rowCount();
    QList<Contact> next;
    for (const qsizetype i : shownPositions(keys_, search_)) {
        next.push_back(sorted_[i]);
    }
    showRows(next);
    if (before != rowCount()) {
        emit countChanged();
    }
}

void ContactRowsModel::showRows(const QList<Contact>& next) {
    // From nothing or to nothing there is no row to keep.
    if (rows_.isEmpty() || next.isEmpty()) {
        beginResetModel();
        rows_ = next;
        endResetModel();
        return;
    }
    QSet<QUuid> wanted;
    for (const Contact& contact : next) {
        wanted.insert(contact.id);
    }
    // Rows that left, a run of neighbours at a time, from the end.
    for (auto end = rows_.size(); end > 0;) {
        // Shown A B C D, next A D: D is kept, C and B form one run, and rows 1 to 2 go in a single
        // removal.
        if (wanted.contains(rows_[end - 1].id)) {
            --end;
            continue;
        }
        auto first = end - 1;
        while (first > 0 && !wanted.contains(rows_[first - 1].id)) {
            --first;
        }
        beginRemoveRows({}, static_cast<int>(first), static_cast<int>(end) - 1);
        rows_.remove(first, end - first);
        endRemoveRows();
        end = first;
    }
    // The ids that survived the removal. Those inserted below are not added, as the set answers
    // only whether an old row can be reused.
    QSet<QUuid> present;
    for (const Contact& contact : rows_) {
        present.insert(contact.id);
    }
    // Every row before `target` is in its place.
    for (qsizetype target = 0; target < next.size();) {
        // Shown A D, next A B C D: at target 1 the run B C is inserted as rows 1 to 2, and the
        // loop goes on at D.
        if (!present.contains(next[target].id)) {
            auto end = target + 1;
            while (end < next.size() && !present.contains(next[end].id)) {
                ++end;
            }
            beginInsertRows({}, static_cast<int>(target), static_cast<int>(end) - 1);
            // Blank rows make the room in one step; they are filled before endInsertRows(), when
            // the view may read them.
            rows_.insert(target, end - target, Contact{});
            for (auto i = target; i < end; ++i) {
                rows_[i] = next[i];
            }
            endInsertRows();
            target = end;
            continue;
        }
        // Searches from `target` on, because earlier rows are already placed. The row found is at
        // or after `target`, so a move always goes towards the front.
        auto at = target;
        while (at < rows_.size() && rows_[at].id != next[target].id) {
            ++at;
        }
        if (at == rows_.size()) {
            // The same contact listed twice: its second row is a row of its own.
            beginInsertRows({}, static_cast<int>(target), static_cast<int>(target));
            rows_.insert(target, next[target]);
            endInsertRows();
            ++target;
            continue;
        }
        if (at != target) {
            beginMoveRows({}, static_cast<int>(at), static_cast<int>(at), {},
                          static_cast<int>(target));
            rows_.move(at, target);
            endMoveRows();
        }
        // A reused row still holds the old contact, so it takes the new values here; the signal
        // after the loop reports them.
        rows_[target] = next[target];
        ++target;
    }
    if (!rows_.isEmpty()) {
        // One signal covers all rows without comparing contacts. ContactIdRole is left out,
        // because rows are matched by id and a reused row keeps its own.
        emit dataChanged(index(0), index(rowCount() - 1),
                         {DisplayNameRole, InitialsRole, IsFavoriteRole, RelationshipRole,
                          CompanyRole, SelectedRole});
    }
}

void ContactRowsModel::setSelection(const QSet<QUuid>& selection) {
    if (selection == selection_) {
        return;
    }
    // The ids in exactly one of the two sets: from {A, B} to {B, C} only the rows of A and C are
    // reported. Selected ids without a shown row stay in the set and are marked when their row
    // appears.
    const QSet<QUuid> changed = (selection_ - selection) + (selection - selection_);
    selection_ = selection;
    for (int row = 0; row < rowCount(); ++row) {
        if (changed.contains(rows_[row].id)) {
            const QModelIndex at = index(row);
            emit dataChanged(at, at, {SelectedRole});
        }
    }
}

QList<Contact> ContactRowsModel::shown() const {
    return rows_;
}

std::optional<QUuid> ContactRowsModel::idAt(int row) const {
    if (row < 0 || row >= rowCount()) {
        return std::nullopt;
    }
    return rows_[row].id;
}

// The row among the shown ones, or -1 when the search hides the contact or the list lacks it.
int ContactRowsModel::rowOf(const QUuid& id) const {
    for (int row = 0; row < rowCount(); ++row) {
        if (rows_[row].id == id) {
            return row;
        }
    }
    return -1;
}

int ContactRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ContactRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Contact& contact = rows_[index.row()];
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

#include "moc_contact_rows.cpp"
