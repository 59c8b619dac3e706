/*
 * Keeps the senders list and runs sweeps over it through asynchronous store calls. Construction
 * loads nothing; reload() does, called directly or by way of scheduleReload(), which bundles
 * message changes. A sweep goes from prepareSweep(), which counts, through confirmation_ to
 * confirmSweep() and performSweep(), whose result becomes lastSweep_ and opens the undo window.
 * undoLastSweep() or the end of that window takes the offer away. New rows are announced by
 * sendersChanged, the other state by changed.
 */
#include "outbox/senders_controller.hpp"

#include <QDateTime>
#include <QGuiApplication>
#include <QPointer>
#include <QVariantMap>

#include "data/change_names.hpp"
#include "data/deliver_when_done.hpp"
#include "data/sender_rows.hpp"
#include "live/queued_observer.hpp"
#include "ui/date_formats.hpp"

namespace corvanta::desktop {

// rows_ is held by reference and must outlive this store; its futures are passed on as they come.
QFuture<QList<corvanta_core::SenderStat>> SendersStoreOver::loadStats() {
    return rows_.querySenderStats();
}

QFuture<QList<corvanta_core::SenderRule>> SendersStoreOver::loadRules() {
    return rows_.querySenderRules();
}

QFuture<qint64> SendersStoreOver::countSweep(const SenderSweepIntent& intent) {
    return rows_.countSenderSweep(intent);
}

QFuture<SenderSweepExecution> SendersStoreOver::executeSweep(const SenderSweepIntent& intent,
                                                             qint64 confirmedCount) {
    return rows_.executeSenderSweep(intent, confirmedCount);
}

QFuture<bool> SendersStoreOver::undoSweep(const QString& sweepId) {
    return rows_.undoSenderSweep(sweepId);
}

QFuture<SenderRuleCreationOutcome> SendersStoreOver::createRule(const QString& value, bool isDomain,
                                                                const QString& action) {
    return rows_.createSenderRule(value, isDomain, action);
}

std::optional<QString> senderDomain(const QString& email) {
    const QStringList pieces = email.split(u'@', Qt::SkipEmptyParts);
    if (pieces.isEmpty()) {
        return std::nullopt;
    }
    return pieces.last();
}

SendersController::SendersController(SendersServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    // The centre and a scheduler handed in are borrowed. The destructor still uses both, so they
    // must outlive the controller.
    changes_ = services_.changes != nullptr ? services_.changes : &ChangeCenter::shared();
    if (services_.scheduler != nullptr) {
        scheduler_ = services_.scheduler;
    } else {
        // ownScheduler_ is declared before undoWindow_, so the window is destroyed first, while
        // the scheduler it was built on still exists. Keep that member order.
        ownScheduler_ = std::make_unique<EventLoopScheduler>();
        scheduler_ = ownScheduler_.get();
    }
    undoWindow_ = std::make_unique<SweepUndoWindow>(*scheduler_, services_.bootClock, [this] {
        // Only the current sweep's window ends the offer.
        lastSweep_.reset();
        emit changed();
    });
    // Back from sleep or another window: an offer whose time ran out meanwhile ends now.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The cast gives null when the application is not a GUI one or none exists; then only the
        // timer and direct calls of recheckUndoWindow() end an offer.
        connect(gui, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive) {
                        recheckUndoWindow();
                    }
                });
    }
    token_ = observeQueued(*changes_, changes::messagesUpdated, this,
                           [this](const ChangeNotification&) { scheduleReload(); });
}

SendersController::~SendersController() {
    changes_->remove(token_);
    // The pending callback captures this, and a borrowed scheduler can outlive the controller, so
    // it must not stay queued.
    scheduler_->cancel(reloadTask_);
}

void SendersController::scheduleReload() {
    // A burst of message changes gives one load at the end of the first 250 ms.
    if (reloadTask_ != 0) {
        return;
    }
    // Later changes do not push the timer back: with changes at 0, 100 and 240 ms the load runs at
    // 250 ms, and a change at 260 ms starts a new wait.
    reloadTask_ = scheduler_->after(kReloadCoalescing, [this] {
        // Cleared before the load starts, so a change arriving while it runs schedules another one
        // instead of being swallowed.
        reloadTask_ = 0;
        reload();
    });
}

QVariantList SendersController::senders() const {
    // Read once, so that all rows measure their relative dates from the same moment. The list is
    // rebuilt at each read; the texts do not advance between reads.
    const Instant now =
        services_.now ? services_.now()
                      : Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
    QVariantList out;
    out.reserve(senders_.size());
    for (const SenderStatItem& s : senders_) {
        out.append(QVariantMap{
            {QStringLiteral("email"), s.email},
            {QStringLiteral("name"), s.name},
            {QStringLiteral("total"), s.total},
            {QStringLiteral("unread"), s.unread},
            {QStringLiteral("unreadPercent"), s.unreadPercent()},
            {QStringLiteral("statsLine"),
             QStringLiteral("%1 messages \u00B7 %2% unread").arg(s.total).arg(s.unreadPercent())},
            {QStringLiteral("repliedText"),
             s.replied ? QStringLiteral("Replied") : QStringLiteral("Never replied")},
            {QStringLiteral("lastAtText"), relativeNamedTimeString(s.lastAt, now)},
            {QStringLiteral("hasUnsubscribe"), s.hasUnsubscribe},
            // Exact comparison: a rule for another letter case is another address.
            {QStringLiteral("hasRule"), rules_.contains(s.email)},
            {QStringLiteral("domain"), senderDomain(s.email).value_or(QString())}});
    }
    return out;
}

void SendersController::reload() {
    // Numbers the load so that its answers can be told from those of a later call. The statistics
    // are applied first and the rules after them, each only while this number is still the newest.
    const quint64 generation = ++loadGeneration_;
    // Both queries start before either answer is awaited.
    QFuture<QList<corvanta_core::SenderStat>> stats = services_.store.loadStats();
    QFuture<QList<corvanta_core::SenderRule>> rules = services_.store.loadRules();
    // The callback holds a copy of the rules future, which shares its result, so rules that arrive
    // before the statistics are kept until they can be applied.
    thenOn(this, stats,
           [this, generation, rules](const QList<corvanta_core::SenderStat>& loaded) mutable {
               // An older load that answers late is dropped: the newest answer stays.
               if (generation != loadGeneration_) {
                   return;
               }
               QList<SenderStatItem> items = senderStatItems(loaded);
               // Compared before the move below overwrites the old rows.
               bool rowsChanged = items != senders_;
               senders_ = std::move(items);
               if (rowsChanged) {
                   emit sendersChanged();
               }
               thenOn(this, rules,
                      [this, generation](const QList<corvanta_core::SenderRule>& ruleRows) {
                          // Checked a second time because another reload may have begun between
                          // the two answers.
                          if (generation != loadGeneration_) {
                              return;
                          }
                          QSet<QString> ruleSet;
                          for (const corvanta_core::SenderRule& r : ruleRows) {
                              ruleSet.insert(QString::fromStdString(r.sender_email));
                          }
                          if (ruleSet != rules_) {
                              rules_ = std::move(ruleSet);
                              // hasRule is part of each row, so a changed rule set alters the
                              // senders property even when the statistics are the same.
                              emit sendersChanged();
                          }
                          // Starts true and is cleared once, after both answers of a current load.
                          // Later reloads leave it false, so the rows stay up without a return to
                          // the loading state.
                          if (isLoading_) {
                              isLoading_ = false;
                              emit changed();
                          }
                      });
           });
}

void SendersController::prepareSweep(const QString& scope, const QString& value,
                                     const QString& verb) {
    // A verb other than "trash" and "markRead" counts as archive, and below a scope other than
    // "domain" counts as a single sender.
    const SenderSweepIntent::Verb v = verb == u"trash"      ? SenderSweepIntent::Verb::trash
                                      : verb == u"markRead" ? SenderSweepIntent::Verb::markRead
                                                            : SenderSweepIntent::Verb::archive;
    SenderSweepIntent intent(scope == u"domain" ? SenderSweepIntent::Scope::domain(value)
                                                : SenderSweepIntent::Scope::sender(value),
                             v);
    // The intent is captured by value and stored with its count, so what is confirmed later is
    // exactly what was counted.
    thenOn(this, services_.store.countSweep(intent), [this, intent](qint64 count) {
        if (count < 1) {
            // Returning here leaves an earlier confirmation waiting, untouched.
            toast(QStringLiteral("No matching messages to update."));
            return;
        }
        // A later pick replaces a confirmation still waiting.
        confirmation_ = Confirmation{intent, count};
        emit changed();
    });
}

QString SendersController::confirmationVerb() const {
    return confirmation_ ? toText(confirmation_->intent.verb) : QString();
}

QString SendersController::confirmationTitle() const {
    if (!confirmation_) {
        return {};
    }
    return toText(confirmation_->intent.verb) + u' ' + QString::number(confirmation_->count) +
           QStringLiteral(" messages?");
}

QString SendersController::confirmationMessage() const {
    if (!confirmation_) {
        return {};
    }
    const SenderSweepIntent::Scope& scope = confirmation_->intent.scope;
    const QString target = scope.kind == SenderSweepIntent::Scope::Kind::domain
                               ? QStringLiteral("@") + scope.value
                               : scope.value;
    return QStringLiteral("From ") + target + QStringLiteral(". You can undo for 30 seconds.");
}

bool SendersController::confirmationIsDestructive() const {
    return confirmation_ && confirmation_->intent.verb == SenderSweepIntent::Verb::trash;
}

void SendersController::dismissConfirmation() {
    // confirmSweep() has already cleared the confirmation, so a dismissal that follows it as the
    // alert closes changes nothing and emits nothing.
    if (!confirmation_) {
        return;
    }
    confirmation_.reset();
    emit changed();
}

void SendersController::confirmSweep() {
    if (!confirmation_) {
        return;
    }
    // Copied because the reset destroys the original. Clearing it before the sweep starts means a
    // second confirmation finds nothing, and the same sweep is not run twice.
    const Confirmation confirmed = *confirmation_;
    confirmation_.reset();
    emit changed();
    performSweep(confirmed.intent, confirmed.count);
}

void SendersController::performSweep(const SenderSweepIntent& intent, qint64 confirmedCount) {
    thenOn(this, services_.store.executeSweep(intent, confirmedCount),
           [this](const SenderSweepExecution& done) {
               if (done.error) {
                   // A refused sweep changed nothing; an older banner stays as it was.
                   toast(*done.error);
                   return;
               }
               // Replaces any earlier offer, so only the latest sweep can be undone from here. A
               // result without a sweep id is still kept, but showsUndoBanner() then stays false.
               lastSweep_ = done;
               undoWindow_->start(done.sweepId);
               emit changed();
               // Coalesced with the reload the sweep's own "messages updated" asks for.
               scheduleReload();
           });
}

QString SendersController::undoText() const {
    // The number is the one the execution reported as affected, not the count that was confirmed.
    return lastSweep_ ? QStringLiteral("Updated %1 messages").arg(lastSweep_->affected) : QString();
}

void SendersController::undoLastSweep() {
    // Also guards the two dereferences below: past this point lastSweep_ and its id both exist.
    if (!showsUndoBanner()) {
        return;
    }
    // Copied, since lastSweep_ may belong to another sweep by the time the store answers.
    const std::optional<QString> id = lastSweep_->sweepId;
    thenOn(this, services_.store.undoSweep(*id), [this, id](bool undone) {
        if (!undone) {
            // Already undone or unknown: the banner stays until its window ends.
            return;
        }
        // If "sweep-2" ran while the undo of "sweep-1" was under way, the ids differ: the newer
        // banner and its window stay, and only the reload below follows.
        if (lastSweep_ && lastSweep_->sweepId == id) {
            undoWindow_->closeIfCurrent(id);
            lastSweep_.reset();
            emit changed();
        }
        scheduleReload();
    });
}

void SendersController::recheckUndoWindow() {
    undoWindow_->recheck();
}

void SendersController::createRule(const QString& scope, const QString& value,
                                   const QString& action) {
    thenOn(this, services_.store.createRule(value, scope == u"domain", action),
           [this](const SenderRuleCreationOutcome& outcome) {
               switch (outcome.kind) {
                   case SenderRuleCreationOutcome::Kind::created:
                       toast(QStringLiteral("Rule created."));
                       break;
                   case SenderRuleCreationOutcome::Kind::alreadyExists:
                       toast(QStringLiteral("That rule already exists."));
                       break;
                   case SenderRuleCreationOutcome::Kind::failed:
                       toast(outcome.message);
                       break;
               }
               // Runs after every outcome, failure included, and without the 250 ms wait. An
               // "already exists" answer can mean that rules_ is behind the store, which this load
               // catches up.
               reload();
           });
}

void SendersController::toast(const QString& text) {
    services_.model.showToast(text);
}

}  // namespace corvanta::desktop

#include "moc_senders_controller.cpp"
