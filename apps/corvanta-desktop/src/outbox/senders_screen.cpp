/*
 * Turns asynchronous answers about senders, rules and sweeps into the state a screen reads through
 * properties. A sweep passes through three steps: `requestSweep` counts and stores a confirmation,
 * `confirmSweep` takes it and executes, and `setLastSweep` shows the undo banner and starts its
 * expiry. Completed sweeps, successful undos, rule creation and message changes all lead back to
 * `load`. One signal, `changed`, covers every property, so each change of state has to emit it.
 */
#include "outbox/senders_screen.hpp"

#include <QPointer>
#include <QTimer>
#include <QVariantMap>

#include "data/change_names.hpp"
#include "data/data_manager.hpp"

namespace corvanta::desktop {

// The callbacks hold `data` by reference, so it must outlive the returned services and any screen
// using them. `showToast`, `after` and `changes` are left unset for the caller; without them the
// screen shows no toasts, uses a QTimer and observes the shared centre.
SendersScreenServices SendersScreenServices::overDataManager(DataManager& data) {
    SendersScreenServices s;
    s.loadStats = [&data] { return data.querySenderStats(); };
    s.loadRules = [&data] { return data.querySenderRules(); };
    s.countSweep = [&data](const SenderSweepIntent& intent) {
        return data.countSenderSweep(intent);
    };
    s.executeSweep = [&data](const SenderSweepIntent& intent, qint64 count) {
        return data.executeSenderSweep(intent, count);
    };
    s.undoSweep = [&data](const QString& id) { return data.undoSenderSweep(id); };
    s.createRule = [&data](const QString& value, bool isDomain, const QString& action) {
        return data.createSenderRule(value, isDomain, action);
    };
    return s;
}

// Only subscribes: the first load is up to the caller, and `isLoading` stays true until one has
// finished.
SendersScreen::SendersScreen(SendersScreenServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    changes_ = services_.changes != nullptr ? services_.changes : &ChangeCenter::shared();
    QPointer<SendersScreen> self(this);
    // Each notification starts its own load; nothing is coalesced.
    token_ = changes_->observe(changes::messagesUpdated, [self](const ChangeNotification&) {
        // Queued, so the load starts from this object's event loop and not inside the `post` call
        // that brought the notification.
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self) {
                    self->load();
                }
            },
            Qt::QueuedConnection);
    });
}

SendersScreen::~SendersScreen() {
    changes_->remove(token_);
}

QVariantList SendersScreen::senders() const {
    QVariantList out;
    for (const corvanta_core::SenderStat& s : senders_) {
        const QString email = QString::fromStdString(s.email);
        const qsizetype at = email.lastIndexOf(u'@');
        out.append(
            QVariantMap{{QStringLiteral("email"), email},
                        {QStringLiteral("name"), QString::fromStdString(s.name)},
                        {QStringLiteral("total"), static_cast<int>(s.total)},
                        {QStringLiteral("unread"), static_cast<int>(s.unread)},
                        {QStringLiteral("hasRule"), rules_.contains(email)},
                        {QStringLiteral("domain"), at >= 0 ? email.mid(at + 1) : QString()}});
    }
    return out;
}

// A missing query yields a ready empty list, so the chain still completes and `isLoading` still
// clears.
void SendersScreen::load() {
    // Both queries start before either answer is awaited.
    QFuture<QList<corvanta_core::SenderStat>> stats =
        services_.loadStats ? services_.loadStats()
                            : QtFuture::makeReadyFuture(QList<corvanta_core::SenderStat>());
    QFuture<QList<corvanta_core::SenderRule>> rules =
        services_.loadRules ? services_.loadRules()
                            : QtFuture::makeReadyFuture(QList<corvanta_core::SenderRule>());
    QPointer<SendersScreen> self(this);
    // The rules are applied after the statistics, even when their answer came first. `changed`
    // therefore fires twice per load: first with the new senders against the previous rules, then
    // with both new. `mutable` is needed because `then` is not const on the captured future.
    stats.then(this, [this, self, rules](const QList<corvanta_core::SenderStat>& loaded) mutable {
        senders_ = loaded;
        emit changed();
        rules.then(this, [this](const QList<corvanta_core::SenderRule>& ruleRows) {
            rules_.clear();
            for (const corvanta_core::SenderRule& r : ruleRows) {
                rules_.insert(QString::fromStdString(r.sender_email));
            }
            isLoading_ = false;
            emit changed();
        });
    });
}

// Unrecognised text falls back without an error: any other verb means archive, any other scope
// means sender.
void SendersScreen::requestSweep(const QString& scope, const QString& value, const QString& verb) {
    const SenderSweepIntent::Verb v = verb == u"trash"      ? SenderSweepIntent::Verb::trash
                                      : verb == u"markRead" ? SenderSweepIntent::Verb::markRead
                                                            : SenderSweepIntent::Verb::archive;
    SenderSweepIntent intent(scope == u"domain" ? SenderSweepIntent::Scope::domain(value)
                                                : SenderSweepIntent::Scope::sender(value),
                             v);
    if (!services_.countSweep) {
        return;
    }
    services_.countSweep(intent).then(this, [this, intent](qint64 count) {
        // Nothing is stored for an empty match, so a confirmation already waiting stays as it was.
        if (count < 1) {
            if (services_.showToast) {
                services_.showToast(QStringLiteral("No matching messages to update."));
            }
            return;
        }
        confirmation_ = Confirmation{intent, count};
        emit changed();
    });
}

QString SendersScreen::confirmationVerb() const {
    return confirmation_ ? toText(confirmation_->intent.verb) : QString();
}

QString SendersScreen::confirmationTitle() const {
    if (!confirmation_) {
        return {};
    }
    return toText(confirmation_->intent.verb) + u' ' + QString::number(confirmation_->count) +
           QStringLiteral(" messages?");
}

QString SendersScreen::confirmationMessage() const {
    if (!confirmation_) {
        return {};
    }
    const SenderSweepIntent::Scope& scope = confirmation_->intent.scope;
    const QString target = scope.kind == SenderSweepIntent::Scope::Kind::domain
                               ? QStringLiteral("@") + scope.value
                               : scope.value;
    return QStringLiteral("From ") + target + QStringLiteral(". You can undo for 30 seconds.");
}

bool SendersScreen::confirmationIsDestructive() const {
    return confirmation_ && confirmation_->intent.verb == SenderSweepIntent::Verb::trash;
}

void SendersScreen::dismissConfirmation() {
    confirmation_.reset();
    emit changed();
}

void SendersScreen::confirmSweep() {
    if (!confirmation_) {
        return;
    }
    // Copied and cleared before the execution starts, so a second call finds nothing waiting and
    // cannot run the same sweep twice. The count passed on is the one the user confirmed.
    const Confirmation confirmed = *confirmation_;
    confirmation_.reset();
    emit changed();
    if (!services_.executeSweep) {
        return;
    }
    services_.executeSweep(confirmed.intent, confirmed.count)
        .then(this, [this](const SenderSweepExecution& done) {
            // An error leaves `lastSweep_` untouched, so an earlier sweep's banner stays, and
            // nothing is reloaded.
            if (done.error) {
                if (services_.showToast) {
                    services_.showToast(*done.error);
                }
                return;
            }
            setLastSweep(done);
            load();
        });
}

void SendersScreen::setLastSweep(std::optional<SenderSweepExecution> sweep) {
    lastSweep_ = std::move(sweep);
    emit changed();
    // A sweep without an id cannot be undone: it is stored, but shows no banner and needs no
    // expiry.
    if (!lastSweep_ || !lastSweep_->sweepId) {
        return;
    }
    const QString id = *lastSweep_->sweepId;
    // Earlier timers are not cancelled, so each checks that its own sweep is still the last. With
    // sweeps at 0 s and 10 s, the timer at 30 s finds the second id and does nothing; the one at
    // 40 s clears the banner.
    const auto clear = [this, id] {
        if (lastSweep_ && lastSweep_->sweepId == id) {
            lastSweep_.reset();
            emit changed();
        }
    };
    if (services_.after) {
        services_.after(30'000, this, clear);
    } else {
        QTimer::singleShot(30'000, this, clear);
    }
}

QString SendersScreen::undoText() const {
    return lastSweep_ ? QStringLiteral("Updated %1 messages").arg(lastSweep_->affected) : QString();
}

void SendersScreen::undoLastSweep() {
    // `showsUndoBanner` also guarantees the id that is dereferenced below. If the undo reports
    // false, the banner stays for another try.
    if (!showsUndoBanner() || !services_.undoSweep) {
        return;
    }
    services_.undoSweep(*lastSweep_->sweepId).then(this, [this](bool undone) {
        if (undone) {
            lastSweep_.reset();
            emit changed();
            load();
        }
    });
}

void SendersScreen::createRule(const QString& scope, const QString& value, const QString& action) {
    if (!services_.createRule) {
        return;
    }
    // The outcome is not looked at: the list is reloaded whether or not a rule was created.
    services_.createRule(value, scope == u"domain", action)
        .then(this, [this](const SenderRuleCreationOutcome&) { load(); });
}

}  // namespace corvanta::desktop
