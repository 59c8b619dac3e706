/*
 * Turns the service's rules and runs into plain value rows for QML and passes the page's commands
 * back to the service. The rows are rebuilt on each read, and `changed` tells QML to read them
 * again, whether the service's state or the separately loaded sender rules moved. Commands do not
 * touch the rows themselves, so their outcome shows only through the service's `stateChanged`. The
 * object also owns the one open rule editor, which it replaces or closes as a whole.
 */
#include "automation/ui/automation_settings.hpp"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QPointer>
#include <QVariantMap>
#include <cmath>
#include <memory>

#include "data/change_names.hpp"
#include "live/queued_observer.hpp"
#include "ui/date_formats.hpp"

namespace corvanta::desktop {

namespace core = corvanta_core;

namespace {

// In seconds: 30 days of 86,400 s.
constexpr double kRevertWindow = 2'592'000.0;

QString spaced(QString text) {
    return text.replace(u'_', u' ');
}

// The named, wide relative text of ICU ("yesterday", "5 minutes ago", "in 2 hours").
QString namedRelative(double seconds) {
    UErrorCode status = U_ZERO_ERROR;
    // Building a formatter is costly, so each thread keeps its own. The default locale is read
    // when it is built, so a later locale change does not reach it.
    static thread_local std::unique_ptr<icu::RelativeDateTimeFormatter> formatter;
    if (!formatter) {
        formatter = std::make_unique<icu::RelativeDateTimeFormatter>(
            icu::Locale::getDefault(), nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE,
            status);
        if (U_FAILURE(status)) {
            // Leaves the pointer null so that the next call tries again instead of using a
            // half-built formatter.
            formatter.reset();
            return {};
        }
    }
    // The unit is chosen by size alone; the sign stays in `amount`, negative for the past.
    // Example: -93,600 s (26 hours) is at least 86,400 in size, so the unit is day and the amount
    // about -1.08.
    const double magnitude = std::fabs(seconds);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    double amount = seconds;
    if (magnitude >= 365 * 86400.0) {
        unit = UDAT_REL_UNIT_YEAR;
        amount = seconds / (365 * 86400.0);
    } else if (magnitude >= 30 * 86400.0) {
        unit = UDAT_REL_UNIT_MONTH;
        amount = seconds / (30 * 86400.0);
    } else if (magnitude >= 7 * 86400.0) {
        unit = UDAT_REL_UNIT_WEEK;
        amount = seconds / (7 * 86400.0);
    } else if (magnitude >= 86400.0) {
        unit = UDAT_REL_UNIT_DAY;
        amount = seconds / 86400.0;
    } else if (magnitude >= 3600.0) {
        unit = UDAT_REL_UNIT_HOUR;
        amount = seconds / 3600.0;
    } else if (magnitude >= 60.0) {
        unit = UDAT_REL_UNIT_MINUTE;
        amount = seconds / 60.0;
    }
    icu::UnicodeString out;
    // Cut toward zero to count only completed units: -1.08 days becomes -1, which ICU can name
    // "yesterday". A fraction would not match a named form.
    formatter->format(std::trunc(amount), unit, out, status);
    if (U_FAILURE(status)) {
        return {};
    }
    // The ICU buffer need not end in a null, so the length is passed; QString copies the text
    // before `out` goes away.
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

}  // namespace

// Only the field and the action lose their underscores; the value is shown exactly as stored.
// Field "has_word", value "a_b" and action "mark_read" give "has word a_b → mark read".
QString automationRuleSummary(const core::AutomationRule& rule) {
    const auto document = AutomationRuleDocument::decode(QString::fromStdString(rule.conditions));
    if (!document) {
        return QStringLiteral("Needs an app update to understand this rule");
    }
    QStringList parts;
    for (const auto& c : document->all) {
        parts << spaced(c.field) + u' ' + c.value;
    }
    return parts.join(QStringLiteral(" and ")) + QStringLiteral(" → ") +
           spaced(QString::fromStdString(rule.action));
}

QString automationLastRunText(std::optional<double> lastRunAt, Instant now) {
    if (!lastRunAt) {
        return QStringLiteral("never run");
    }
    return QStringLiteral("last ran ") + namedRelative(*lastRunAt - now.secondsSince1970);
}

// Runs of another kind, such as "scheduler", and runs already reversed do not qualify at any age.
// A rule run 2,592,000 s old still does, one 2,592,001 s old does not.
bool automationRunRevertible(const core::AutomationRun& run, Instant now) {
    return run.kind == "rule" && !run.reversed_at &&
           now.secondsSince1970 - run.ran_at <= kRevertWindow;
}

AutomationSettings::AutomationSettings(std::shared_ptr<AutomationService> service, Sources sources,
                                       QObject* parent)
    : QObject(parent), service_(std::move(service)), sources_(std::move(sources)) {
    connect(service_.get(), &AutomationService::stateChanged, this, &AutomationSettings::changed);
    if (sources_.changes != nullptr) {
        queueChanges_ = observeQueued(*sources_.changes, changes::actionQueueChanged, this,
                                      [this](const ChangeNotification&) { loadSenderReceipts(); });
    }
}

AutomationSettings::~AutomationSettings() {
    // The observer's callback captures `this`, so it must be removed before the object goes. The
    // change centre is not owned here and has to outlive this object.
    if (queueChanges_ && sources_.changes != nullptr) {
        sources_.changes->remove(*queueChanges_);
    }
}

// Empty both for a rule that has no sender address and for an address without a matching receipt.
// The search stops at the first match.
std::optional<double> AutomationSettings::unsubscribedDate(const core::AutomationRule& rule) const {
    const auto address = senderRuleAddress(rule);
    if (!address) {
        return std::nullopt;
    }
    const std::string wanted = address->toStdString();
    for (const auto& receipt : senderReceipts_) {
        if (receipt.sender_email == wanted) {
            return receipt.unsubscribed_at;
        }
    }
    return std::nullopt;
}

void AutomationSettings::setSenderReceipts(QList<core::SenderRule> receipts) {
    senderReceipts_ = std::move(receipts);
    // Receipts are not part of the service's state, so the rows that show their dates need this
    // signal of their own.
    emit changed();
}

QVariantList AutomationSettings::ruleRows() const {
    QVariantList out;
    const auto& rules = service_->rules();
    // Read once so that all rows measure their age from the same moment.
    const Instant now = service_->now();
    for (const auto& rule : rules) {
        const QString id = QString::fromStdString(rule.id);
        const bool needsUpdate = service_->needsAppUpdateRuleIds().contains(id);
        // An undecodable rule takes precedence, so a row carries one notice at most.
        const bool needsFix = !needsUpdate && service_->invalidSnoozeRuleIds().contains(id);
        QString name = QString::fromStdString(rule.name);
        if (name.isEmpty()) {
            name = QStringLiteral("Automation rule");
        }
        QString notice;
        if (needsUpdate) {
            notice = QStringLiteral("Needs an app update to understand this rule");
        } else if (needsFix) {
            notice = QStringLiteral("Choose a snooze time in Edit to run this rule");
        }
        QString unsubscribed;
        if (const auto date = unsubscribedDate(rule)) {
            unsubscribed =
                QStringLiteral("Unsubscribed ") + formatDate(DateText::mediumDate, Instant{*date});
        }
        out << QVariantMap{
            {QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("enabled"), rule.enabled},
            {QStringLiteral("needsUpdate"), needsUpdate},
            {QStringLiteral("notice"), notice},
            {QStringLiteral("summary"), automationRuleSummary(rule)},
            {QStringLiteral("handled"), QStringLiteral("Handled %1 · %2")
                                            .arg(rule.hit_count)
                                            .arg(automationLastRunText(rule.last_run_at, now))},
            {QStringLiteral("unsubscribed"), unsubscribed},
            {QStringLiteral("isLast"), rule.id == rules.back().id},
        };
    }
    return out;
}

QVariantList AutomationSettings::runRows() const {
    QVariantList out;
    const auto& runs = service_->runs();
    const Instant now = service_->now();
    for (const auto& run : runs) {
        QString trailing;
        QString reverted;
        // A reversal is checked first, so a reversed run shows its date whatever its age. A run
        // that is neither reversed nor revertible leaves both texts empty.
        if (run.reversed_at) {
            trailing = QStringLiteral("reverted");
            reverted = QStringLiteral("Reverted ") +
                       formatDate(DateText::mediumDate, Instant{*run.reversed_at});
        } else if (automationRunRevertible(run, now)) {
            trailing = QStringLiteral("revert");
        }
        out << QVariantMap{
            {QStringLiteral("id"), QString::fromStdString(run.id)},
            {QStringLiteral("icon"), run.kind == "scheduler"
                                         ? QStringLiteral("calendar.badge.clock")
                                         : QStringLiteral("bolt.fill")},
            {QStringLiteral("detail"), QString::fromStdString(run.detail)},
            {QStringLiteral("time"),
             formatDate(DateText::mediumDateShortTime, Instant{run.ran_at})},
            {QStringLiteral("trailing"), trailing},
            {QStringLiteral("reverted"), reverted},
            {QStringLiteral("isLast"), run.id == runs.back().id},
        };
    }
    return out;
}

void AutomationSettings::shown() {
    (void)service_->refresh(nullptr);
    loadSenderReceipts();
}

void AutomationSettings::loadSenderReceipts() {
    if (!sources_.senderRules) {
        return;
    }
    auto* watcher = new QFutureWatcher<QList<core::SenderRule>>(this);
    // Connected before `setFuture`, since a future that is already finished could otherwise report
    // before anyone listens.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        // A cancelled or failed load has no result to take; the receipts from the previous load
        // then stay in place.
        if (watcher->future().isValid() && watcher->future().resultCount() > 0) {
            setSenderReceipts(watcher->future().result());
        }
    });
    watcher->setFuture(sources_.senderRules());
}

void AutomationSettings::setAutomationsEnabled(bool on) {
    // The page's switch means "on" while the service stores "paused", hence the negation. The
    // coroutine starts at the call and carries on after its task handle is dropped, so nothing
    // here waits for it; the other commands work the same way.
    QCoro::Task<> task = service_->setGloballyPaused(!on);
    (void)task;
}

void AutomationSettings::setRuleEnabled(const QString& id, bool on) {
    QCoro::Task<> task = service_->setRuleEnabled(id, on);
    (void)task;
}

void AutomationSettings::deleteRule(const QString& id) {
    QCoro::Task<> task = service_->deleteRule(id);
    (void)task;
}

void AutomationSettings::revert(const QString& runId) {
    QCoro::Task<> task = service_->revert(runId);
    (void)task;
}

void AutomationSettings::openEditor(const QString& id) {
    std::optional<core::AutomationRule> rule;
    if (!id.isEmpty()) {
        for (const auto& r : service_->rules()) {
            if (QString::fromStdString(r.id) == id) {
                // A copy, so the editor's rule does not depend on the service's list staying
                // unchanged.
                rule = r;
            }
        }
        if (!rule) {
            // An unknown id leaves any editor that is already open untouched, because this returns
            // before the close below.
            return;
        }
    }
    // At most one editor exists at a time. QML first sees `editor` become null, then the new one.
    closeEditor(false);
    editor_ = new AutomationRuleEditor(service_, sources_.editor, std::move(rule), this);
    connect(editor_, &AutomationRuleEditor::saved, this,
            [this] { (void)service_->refresh(nullptr); });
    connect(editor_, &AutomationRuleEditor::dismissed, this, [this] { closeEditor(false); });
    emit editorChanged();
    // Called after `editorChanged`, when a page bound to `editor` has already been told of the new
    // object.
    editor_->shown();
}

void AutomationSettings::closeEditor(bool refresh) {
    if (editor_ == nullptr) {
        return;
    }
    // Deferred because this can run inside the editor's own `dismissed` signal, where deleting it
    // at once would destroy the sender mid-call. The pointer is cleared before `editorChanged` so
    // that listeners read null, not the dying editor.
    editor_->deleteLater();
    editor_ = nullptr;
    emit editorChanged();
    if (refresh) {
        (void)service_->refresh(nullptr);
    }
}

}  // namespace corvanta::desktop

#include "moc_automation_settings.cpp"
