#pragma once

// The rows of the contact list: the sorted contacts, the search over them, and each shown row's
// texts and selection mark for QML. A new list or search changes the rows by contact: rows
// that left are removed, new ones inserted, moved ones moved, and the rest keep their place
// (and their items in the view) with their texts brought up to date.

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QCollator>
#include <QSet>
#include <QUuid>

#include "contacts/contact_list.hpp"
#include "models/contact.hpp"

namespace corvanta::desktop {

class ContactRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the contacts controller makes it")
    Q_PROPERTY(int count READ rowCountProperty NOTIFY countChanged)

  public:
    enum Role {
        ContactIdRole = Qt::UserRole + 1,
        DisplayNameRole,
        InitialsRole,
        IsFavoriteRole,
        RelationshipRole,  // null when absent, possibly empty
        CompanyRole,       // null when absent, possibly empty
        SelectedRole,
    };

    explicit ContactRowsModel(QObject* parent = nullptr);

    // A fresh list from the store, in the store's order.
    void setContacts(const QList<Contact>& contacts);
    void setSearch(const QString& search);
    void setSelection(const QSet<QUuid>& selection);

    [[nodiscard]] const QList<Contact>& sorted() const { return sorted_; }
    [[nodiscard]] QList<Contact> shown() const;
    [[nodiscard]] std::optional<QUuid> idAt(int row) const;
    [[nodiscard]] int rowOf(const QUuid& id) const;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

  signals:
    void countChanged();

  private:
    [[nodiscard]] int rowCountProperty() const { return rowCount(); }
    void refilter();
    void showRows(const QList<Contact>& next);

    QCollator collator_;
    QList<Contact> sorted_;
    QList<ContactSearchKey> keys_;
    // The shown rows, in order.
    QList<Contact> rows_;
    QString search_;
    QSet<QUuid> selection_;
};

}  // namespace corvanta::desktop
