/*
 * Holds searchable items built from activities in memory and answers term searches from them. A
 * change notification or switching the setting on leads to scheduleReindex, whose timer starts
 * reindex; that queries the source and passes the resulting items to replaceItems. There the
 * items, their folded titles and their positions are swapped together before itemsChanged goes
 * out. Queries finish later than they start, so generation_ decides whether a result may still be
 * used.
 */
#include "system/search/desktop_index.hpp"

#include <QPointer>
#include <QSettings>
#include <algorithm>
#include <exception>

#include "data/change_names.hpp"
#include "data/deliver_when_done.hpp"
#include "live/queued_observer.hpp"
#include "log/app_log.hpp"
#include "models/uuid_text.hpp"
#include "records/activity_item.hpp"

namespace corvanta::desktop {

QSet<QString> titleKeywords(const QString& title) {
    QSet<QString> out;
    // Works on code points, since a letter outside the basic plane would otherwise split into two
    // surrogates, neither of which counts as a letter.
    const QList<uint> points = title.toLower().toUcs4();
    QList<uint> word;
    const auto flush = [&] {
        if (word.size() >= 3) {
            out.insert(QString::fromUcs4(reinterpret_cast<const char32_t*>(word.constData()),
                                         word.size()));
        }
        word.clear();
    };
    for (const uint c : points) {
        if (QChar::isLetterOrNumber(char32_t(c))) {
            word.append(c);
        } else {
            flush();
        }
    }
    // The last word has no separator after it; without this call the title "Plan" would give no
    // keyword.
    flush();
    return out;
}

std::optional<DesktopIndexItem> desktopIndexItem(const Activity& activity) {
    // Completed activities pass, so finished tasks stay findable.
    if (activity.title.trimmed().isEmpty() || activity.status == Activity::Status::cancelled ||
        activity.status == Activity::Status::deleted) {
        return std::nullopt;
    }
    QString kind;
    switch (activity.type) {
        case Activity::ActivityType::event:
            kind = QStringLiteral("Event");
            break;
        case Activity::ActivityType::task:
            kind = QStringLiteral("Task");
            break;
        case Activity::ActivityType::reminder:
            kind = QStringLiteral("Reminder");
            break;
    }
    QStringList keywords = titleKeywords(activity.title).values();
    // A set has no fixed order; sorting lets two items of the same activity compare equal.
    std::ranges::sort(keywords);
    return DesktopIndexItem{uuidUpper(activity.id), QString::fromLatin1(DesktopIndexItem::kDomain),
                            activity.title, kind, std::move(keywords)};
}

QString desktopSearchFolded(const QString& text) {
    // ASCII has no marks to drop and folds to lower case.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; })) {
        return text.toLower();
    }
    return foldedStepKey(text);
}

DesktopIndexService::DesktopIndexService(Scheduler& scheduler, ChangeCenter& changes,
                                         QObject* parent)
    : QObject(parent), scheduler_(scheduler), changes_(changes) {}

DesktopIndexService::~DesktopIndexService() {
    // Also cancels a waiting rebuild. Both calls use the references taken in the constructor, so
    // the scheduler and the change center must outlive this object.
    stopObserving();
}

bool DesktopIndexService::isEnabled() {
    return QSettings().value(QLatin1String(kEnabledKey), false).toBool();
}

void DesktopIndexService::setEnabled(bool enabled) {
    QSettings().setValue(QLatin1String(kEnabledKey), enabled);
    if (enabled) {
        startObserving();
        scheduleReindex();
    } else {
        stopObserving();
        // The clear is queued: items() still returns the old items when setEnabled returns, and
        // itemsChanged comes later from the event loop.
        QMetaObject::invokeMethod(this, &DesktopIndexService::clearIndex, Qt::QueuedConnection);
    }
}

void DesktopIndexService::setActivitySource(ActivitySource source) {
    source_ = std::move(source);
    // Affects a running query only; items already in the index stay until clearIndex or the next
    // rebuild.
    ++generation_;
}

void DesktopIndexService::startObserving() {
    // A second registration would overwrite the token of the first, which could then no longer be
    // removed.
    if (observer_) {
        return;
    }
    // The observer is removed before this object goes.
    observer_ = observeQueued(changes_, changes::activitiesUpdated, this,
                              [this](const ChangeNotification&) { scheduleReindex(); });
}

void DesktopIndexService::stopObserving() {
    if (pendingReindex_) {
        scheduler_.cancel(*pendingReindex_);
        pendingReindex_.reset();
    }
    if (observer_) {
        changes_.remove(*observer_);
        observer_.reset();
    }
}

void DesktopIndexService::scheduleReindex() {
    if (!isEnabled()) {
        return;
    }
    // Each call restarts the wait: calls at 0 ms and 500 ms give one rebuild at 1300 ms.
    if (pendingReindex_) {
        scheduler_.cancel(*pendingReindex_);
    }
    const QPointer<DesktopIndexService> self(this);
    pendingReindex_ = scheduler_.after(kDebounce, [self] {
        if (self) {
            self->pendingReindex_.reset();
            (void)self->reindex();
        }
    });
}

QFuture<void> DesktopIndexService::reindex() {
    if (!isEnabled() || !source_) {
        return QtFuture::makeReadyFuture();
    }
    // The rebuild remembers its own number. If it takes 5 and another one then takes 6, the first
    // result finds 6 and is dropped, whichever query finishes first.
    const quint64 generation = ++generation_;
    const QPointer<DesktopIndexService> self(this);
    return thenOn(this, source_(), [self, generation](QFuture<QList<Activity>> query) {
        QList<Activity> activities;
        try {
            // result() rethrows what the query threw. The handlers log it and return, which leaves
            // the previous items in place.
            activities = query.result();
        } catch (const std::exception& e) {
            appLog("[Spotlight] reindex failed: " + QString::fromUtf8(e.what()));
            return;
        } catch (...) {
            appLog(QStringLiteral("[Spotlight] reindex failed: unknown error"));
            return;
        }
        // Switched off, signed out or overtaken by a later rebuild while the query ran.
        if (!self || !isEnabled() || self->generation_ != generation) {
            return;
        }
        QList<DesktopIndexItem> items;
        items.reserve(activities.size());
        for (const Activity& activity : activities) {
            if (auto item = desktopIndexItem(activity)) {
                items.append(std::move(*item));
            }
        }
        self->replaceItems(std::move(items));
    });
}

void DesktopIndexService::clearIndex() {
    // Without the bump, a query still running could refill the index just emptied.
    ++generation_;
    replaceItems({});
}

void DesktopIndexService::replaceItems(QList<DesktopIndexItem> items) {
    // Empty staying empty sends no signal; any other replacement does, even by equal items.
    if (items.isEmpty() && items_.isEmpty()) {
        return;
    }
    items_ = std::move(items);
    folded_.clear();
    folded_.reserve(items_.size());
    positions_.clear();
    positions_.reserve(items_.size());
    // Index i must mean the same item in all three containers. Should an identifier occur twice,
    // positions_ keeps the later place.
    for (qsizetype i = 0; i < items_.size(); ++i) {
        folded_.append(desktopSearchFolded(items_.at(i).title));
        positions_.insert(items_.at(i).uniqueIdentifier, i);
    }
    emit itemsChanged();
}

QStringList DesktopIndexService::search(const QStringList& terms, const QStringList* among) const {
    QStringList needles;
    for (const QString& term : terms) {
        if (const QString t = term.trimmed(); !t.isEmpty()) {
            needles.append(desktopSearchFolded(t));
        }
    }
    QStringList out;
    // all_of is true for an empty list, so without this return a blank search would match every
    // item.
    if (needles.isEmpty()) {
        return out;
    }
    const auto matches = [&](qsizetype i) {
        const QString& title = folded_.at(i);
        // A term may match inside a word: "plan" finds "PLANE ticket".
        return std::ranges::all_of(needles, [&](const QString& n) { return title.contains(n); });
    };
    // Here the result follows the order of the given identifiers, not that of the index; unknown
    // ones are skipped.
    if (among != nullptr) {
        for (const QString& id : *among) {
            const auto found = positions_.constFind(id);
            if (found != positions_.cend() && matches(*found)) {
                out.append(id);
            }
        }
        return out;
    }
    for (qsizetype i = 0; i < items_.size(); ++i) {
        if (matches(i)) {
            out.append(items_.at(i).uniqueIdentifier);
        }
    }
    return out;
}

const DesktopIndexItem* DesktopIndexService::item(const QString& uniqueIdentifier) const {
    const auto found = positions_.constFind(uniqueIdentifier);
    // The pointer leads into items_ and is good until the next replaceItems.
    return found == positions_.cend() ? nullptr : &items_.at(*found);
}

}  // namespace corvanta::desktop

#include "moc_desktop_index.cpp"
