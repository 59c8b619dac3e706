/*
 * Applies each new list of maps to the shown rows as removals, insertions, moves and value
 * changes, and hands single values to the view by role. setRows() matches old and new rows by
 * their "key" value, with indexOfKey() finding the old one. data() and roleNames() share one
 * numbering, the position in `roles_` counted from Qt::UserRole, so the two must change together.
 */
#include "connections/screen/keyed_rows_model.hpp"

#include <QSet>

namespace corvanta::desktop {

namespace {

const QString kKey = QStringLiteral("key");

}  // namespace

KeyedRowsModel::KeyedRowsModel(QList<QByteArray> roles, QObject* parent)
    : QAbstractListModel(parent), roles_(std::move(roles)) {}

int KeyedRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

// Qt::UserRole + 2 reads the third name in `roles_`. A role outside that range, such as
// Qt::DisplayRole, gives an empty QVariant.
QVariant KeyedRowsModel::data(const QModelIndex& index, int role) const {
    const int column = role - Qt::UserRole;
    if (!index.isValid() || index.row() >= count() || column < 0 || column >= roles_.size()) {
        return {};
    }
    return rows_.at(index.row()).value(QString::fromLatin1(roles_.at(column)));
}

QHash<int, QByteArray> KeyedRowsModel::roleNames() const {
    QHash<int, QByteArray> names;
    for (qsizetype i = 0; i < roles_.size(); ++i) {
        names.insert(Qt::UserRole + static_cast<int>(i), roles_.at(i));
    }
    return names;
}

int KeyedRowsModel::indexOfKey(const QVariant& key, int from) const {
    for (int i = from; i < count(); ++i) {
        if (rows_.at(i).value(kKey) == key) {
            return i;
        }
    }
    return -1;
}

void KeyedRowsModel::setRows(const QList<QVariantMap>& rows) {
    const int before = count();
    QSet<QString> keep;
    for (const QVariantMap& row : rows) {
        keep.insert(row.value(kKey).toString());
    }
    // From the end, so that a removal does not shift rows still to be checked.
    for (int i = count() - 1; i >= 0; --i) {
        if (!keep.contains(rows_.at(i).value(kKey).toString())) {
            beginRemoveRows({}, i, i);
            rows_.removeAt(i);
            endRemoveRows();
        }
    }
    for (int target = 0; target < rows.size(); ++target) {
        const QVariantMap& row = rows.at(target);
        // Rows before `target` are final, so the search starts there. Old A B C against new C A: B
        // is removed, C moves from 1 to 0, A already stands at 1.
        const int at = indexOfKey(row.value(kKey), target);
        if (at < 0) {
            beginInsertRows({}, target, target);
            rows_.insert(target, row);
            endInsertRows();
            continue;
        }
        if (at != target) {
            // Rows move only towards the front, where the destination given to beginMoveRows()
            // equals the final index.
            beginMoveRows({}, at, at, {}, target);
            rows_.move(at, target);
            endMoveRows();
        }
        if (rows_.at(target) != row) {
            rows_[target] = row;
            emit dataChanged(index(target), index(target));
        }
    }
    if (count() != before) {
        emit countChanged();
    }
}

}  // namespace corvanta::desktop

#include "moc_keyed_rows_model.cpp"
