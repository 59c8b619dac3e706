#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QVariantMap>

namespace corvanta::desktop {

// A list model of rows given as maps (role name -> value), each keyed by its "key" member. A new
// list is applied as a keyed diff: rows that left are removed, new ones inserted, rows that
// moved are moved and rows whose values changed report only that, so the views keep their
// delegates (and what they show) for rows that stayed.
class KeyedRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)

  public:
    // `roles`: the role names every row carries ("key" among them).
    explicit KeyedRowsModel(QList<QByteArray> roles, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return static_cast<int>(rows_.size()); }
    [[nodiscard]] const QList<QVariantMap>& rows() const { return rows_; }

    void setRows(const QList<QVariantMap>& rows);

  signals:
    void countChanged();

  private:
    [[nodiscard]] int indexOfKey(const QVariant& key, int from) const;

    QList<QByteArray> roles_;
    QList<QVariantMap> rows_;
};

}  // namespace corvanta::desktop
