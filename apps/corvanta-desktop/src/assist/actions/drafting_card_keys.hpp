#pragma once

#include <QObject>
#include <QSet>
#include <QString>

namespace corvanta::desktop {

// The cards whose drafting job (a greeting, a reply, a task breakdown) is in flight: one job
// per card at a time, and the tiles show a busy state for them. GUI thread only.
class DraftingCardKeys : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    [[nodiscard]] bool contains(const QString& key) const { return keys_.contains(key); }
    // False when a job for the card runs already.
    bool begin(const QString& key) {
        if (keys_.contains(key)) {
            return false;
        }
        keys_.insert(key);
        emit changed();
        return true;
    }
    void end(const QString& key) {
        if (keys_.remove(key)) {
            emit changed();
        }
    }

  signals:
    void changed();

  private:
    QSet<QString> keys_;
};

}  // namespace corvanta::desktop
