#pragma once

// The merge sheet's content for one pair: who is kept and who is removed, the conflicting
// fields with the chosen winner of each (the primary unless the user picks the secondary), and
// the merged contact's result rows, recomputed on every choice.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

#include "contacts/contact_merge.hpp"

namespace corvanta::desktop {

class ContactMergeSheetModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ContactMergeSheetModel)
    QML_UNCREATABLE("the contacts screen makes it")
    Q_PROPERTY(QString primaryId READ primaryId CONSTANT)
    Q_PROPERTY(QString secondaryId READ secondaryId CONSTANT)
    Q_PROPERTY(QString keepingName READ keepingName CONSTANT)
    Q_PROPERTY(QString removingName READ removingName CONSTANT)
    Q_PROPERTY(QVariantList conflicts READ conflictRows NOTIFY changed)
    Q_PROPERTY(QVariantList resultRows READ resultRows NOTIFY changed)
    Q_PROPERTY(QString previewError READ previewError NOTIFY changed)

  public:
    ContactMergeSheetModel(Contact primary, Contact secondary, std::function<Instant()> clock,
                           QObject* parent = nullptr);

    [[nodiscard]] const Contact& primary() const { return primary_; }
    [[nodiscard]] const Contact& secondary() const { return secondary_; }
    [[nodiscard]] const ContactMerge::Resolutions& resolutions() const { return resolutions_; }

    [[nodiscard]] QString primaryId() const;
    [[nodiscard]] QString secondaryId() const;
    [[nodiscard]] QString keepingName() const { return primary_.displayName(); }
    [[nodiscard]] QString removingName() const { return secondary_.displayName(); }
    [[nodiscard]] QVariantList conflictRows() const;
    [[nodiscard]] QVariantList resultRows() const;
    [[nodiscard]] QString previewError() const { return previewError_; }

    // "primary" or "secondary" for a conflict key; anything else is ignored.
    Q_INVOKABLE void setResolution(const QString& key, const QString& side);
    // Every conflict key with "primary" or "secondary".
    Q_INVOKABLE QVariantMap resolutionTexts() const;

    // The result rows (label, value) of a merged contact, in the sheet's order, blank ones left
    // out.
    [[nodiscard]] static QList<std::pair<QString, QString>> resultFields(const Contact& merged);

  signals:
    void changed();

  private:
    void recompute();

    Contact primary_;
    Contact secondary_;
    std::function<Instant()> clock_;
    ContactMerge::Resolutions resolutions_;
    QList<ContactMerge::Conflict> conflicts_;
    QList<std::pair<QString, QString>> result_;
    QString previewError_;
};

// The resolutions of a QML map (key -> "primary" / "secondary"); other values are dropped.
[[nodiscard]] ContactMerge::Resolutions resolutionsFromTexts(const QVariantMap& texts);

}  // namespace corvanta::desktop
