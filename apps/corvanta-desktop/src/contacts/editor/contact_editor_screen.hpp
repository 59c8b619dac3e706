#pragma once

// What the contacts screen offers the editor's pane and the duplicate review sheet (QML type
// "ContactEditorScreen" of "Corvanta.ContactEditor"): the pane tells it of the editor and hands
// Delete to it; the review reads the duplicate groups and asks it to order, merge and close.
// The contacts screen's controller is the one the application gives.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace corvanta::desktop {

class ContactEditorScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the contacts screen's controller is one")
    // A merge or another bulk action is being written.
    Q_PROPERTY(bool isMerging READ isMerging NOTIFY bulkActionChanged)
    Q_PROPERTY(bool isScanningDuplicates READ isScanningDuplicates NOTIFY duplicatesChanged)
    Q_PROPERTY(QVariantList duplicateGroups READ duplicateGroups NOTIFY duplicatesChanged)

  public:
    using QObject::QObject;

    [[nodiscard]] virtual bool isMerging() const = 0;
    [[nodiscard]] virtual bool isScanningDuplicates() const = 0;
    [[nodiscard]] virtual QVariantList duplicateGroups() const = 0;

    // The detail editor (null once the pane goes), asked to commit before a selection change.
    Q_INVOKABLE virtual void attachEditor(QObject* editor) = 0;
    Q_INVOKABLE virtual void requestDeleteConfirmation() = 0;
    // [primaryId, secondaryId] for two listed contacts; empty when either is missing.
    Q_INVOKABLE virtual QStringList orderForMerge(const QString& idA, const QString& idB) const = 0;
    Q_INVOKABLE virtual void mergeFromDuplicateReview(const QString& primaryId,
                                                      const QString& secondaryId,
                                                      const QVariantMap& resolutions) = 0;
    Q_INVOKABLE virtual void closeDuplicateReview() = 0;

  signals:
    void bulkActionChanged();
    void duplicatesChanged();
};

}  // namespace corvanta::desktop
