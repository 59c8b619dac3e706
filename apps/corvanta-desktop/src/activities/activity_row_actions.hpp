#pragma once

// What an activity row (`ActivityRow`) asks of the list it stands in, as its `section`.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace corvanta::desktop {

// A row's calls: a click, its check circle, the data of its drag and the source of its
// activity as { name, slug, logo } for its logo (empty without one). `zone` is the row's zone
// kind, `row` its place in the zone; a list of one zone ignores `zone`. (Its derived classes name
// it in full: QML's type information finds a base class only by its full name.)
class ActivityRowActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("an activity list hands its rows its own")

  public:
    using QObject::QObject;

    Q_INVOKABLE virtual void tapRow(int zone, int row) = 0;
    Q_INVOKABLE virtual void toggleCompletion(int zone, int row) = 0;
    Q_INVOKABLE [[nodiscard]] virtual QString dragText(int row) const = 0;
    Q_INVOKABLE [[nodiscard]] virtual QVariantMap sourceOf(int zone, int row) const = 0;
};

}  // namespace corvanta::desktop
