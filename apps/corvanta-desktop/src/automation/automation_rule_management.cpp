/*
 * Creates, switches, deletes and reverts automation rules, and pauses them all, for the account
 * whose storage is current. Each operation takes a weak reference to the storage, hands the
 * database work to onStorage as a block that owns copies of its inputs, and after the await checks
 * that the service still exists before touching a member. Saving, pausing and reverting also
 * compare `generation_` with the value noted at the start, so a result for an earlier account is
 * dropped. Successful changes then refresh or publish the state, and new, enabled or resumed rules
 * start a pass.
 */
#include <qcoro/qcorofuture.h>
#include <QPointer>
#include <utility>

#include "automation/automation_rule_document.hpp"
#include "automation/automation_service.hpp"
#include "corvanta/automation_rules.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {

namespace core = corvanta_core;

namespace {

const QString kStorageNotReady = QStringLiteral("Local storage is not ready yet.");
const QString kAccountChanged = QStringLiteral("The active account changed.");
const QString kAccountChangedWhileSaving =
    QStringLiteral("The active account changed before the rule finished saving.");

// Builds the text through AutomationRuleDocument, so values with quotes or backslashes are escaped
// and the result decodes again with the same code.
QString oneConditionDocument(const QString& field, const QString& value) {
    AutomationRuleDocument document;
    AutomationRuleDocument::Condition condition;
    condition.field = field;
    condition.operatorName = QStringLiteral("equals");
    condition.value = value;
    document.all.append(condition);
    return document.jsonString();
}

}  // namespace

// Touches no member of the service, which lets saveAndRefresh call it from a storage block that
// does not capture `this`. Without a rule id it makes a new lower-case UUID; with one it passes
// that id on. The answer's bool becomes "created" or "already exists" in createTail.
core::StorageResult<bool> AutomationService::saveRule(
    const core::StorageHandle& storage, std::optional<QString> ruleId, const QString& name,
    const QString& conditions, const QString& action, const QString& actionParams,
    const QString& source, double now, bool enabled) {
    core::AutomationRuleDraft draft;
    draft.id = (ruleId ? *ruleId : uuidLower(QUuid::createUuid())).toStdString();
    draft.name = name.toStdString();
    draft.conditions = conditions.toStdString();
    draft.action = action.toStdString();
    draft.action_params = actionParams.toStdString();
    draft.enabled = enabled;
    draft.source = source.toStdString();
    draft.created_at = now;
    return core::save_automation_rule(storage, draft, now);
}

core::StorageResult<qint64> AutomationService::matchCount(const core::StorageHandle& storage,
                                                          const QString& conditions, double now) {
    auto count = core::automation_match_count(storage, conditions.toStdString(), now);
    if (!count) {
        return std::unexpected(count.error());
    }
    return static_cast<qint64>(*count);
}

// Disabled rules are skipped here because senderRuleAddress does not look at the switch. The
// addresses are trimmed and lower-cased, so a lookup must use the same form.
QSet<QString> AutomationService::archiveRuleSenderEmails() const {
    QSet<QString> out;
    for (const auto& rule : rules_) {
        if (!rule.enabled) {
            continue;
        }
        if (const auto address = senderRuleAddress(rule)) {
            out.insert(*address);
        }
    }
    return out;
}

// Only the name gets the "@" of a domain; the stored condition value goes without it. Scope
// "domain", action "archive" and pattern "example.com" give "Archive messages from @example.com".
QString AutomationService::suggestedRuleName(const AutomationSuggestedRule& suggestion,
                                             const QString& pattern) {
    const QString who =
        suggestion.scope == QLatin1String("domain") ? QStringLiteral("@") + pattern : pattern;
    if (suggestion.action == QLatin1String("archive")) {
        return QStringLiteral("Archive messages from ") + who;
    }
    if (suggestion.action == QLatin1String("mark_read")) {
        return QStringLiteral("Mark messages from ") + who + QStringLiteral(" as read");
    }
    if (suggestion.action == QLatin1String("snooze")) {
        return QStringLiteral("Snooze messages from ") + who + QStringLiteral(" to the weekend");
    }
    return QStringLiteral("Handle messages from ") + who;
}

// Checks the suggestion completely before anything is stored, and each refusal carries its own
// message. " Example.COM " with scope "domain" becomes a "sender_domain" condition with the value
// "example.com".
QCoro::Task<AutomationRuleCreationResult> AutomationService::createRuleFromSuggestion(
    AutomationSuggestedRule suggestion, Storage expected) {
    const QString pattern = suggestion.pattern.trimmed().toLower();
    if (pattern.isEmpty()) {
        co_return AutomationRuleCreationResult::failed(
            QStringLiteral("The learned pattern is missing."));
    }
    QString field;
    if (suggestion.scope == QLatin1String("sender")) {
        field = QStringLiteral("sender_email");
    } else if (suggestion.scope == QLatin1String("domain")) {
        field = QStringLiteral("sender_domain");
    } else {
        co_return AutomationRuleCreationResult::failed(
            QStringLiteral("This version of Corvanta cannot create that rule scope."));
    }
    // A narrower set than automationActions offers: "trash" can be picked in the editor but is
    // refused from a suggestion.
    if (suggestion.action != QLatin1String("archive") &&
        suggestion.action != QLatin1String("mark_read") &&
        suggestion.action != QLatin1String("snooze")) {
        co_return AutomationRuleCreationResult::failed(
            QStringLiteral("This version of Corvanta cannot create that rule action."));
    }
    co_return co_await createTail(suggestedRuleName(suggestion, pattern),
                                  oneConditionDocument(field, pattern), suggestion.action,
                                  suggestion.actionParams, QStringLiteral("behavior_suggestion"),
                                  std::move(expected));
}

// The value is normalised before both the name and the condition are made, so the same sender in
// other capitals gives the same texts.
QCoro::Task<AutomationRuleCreationResult> AutomationService::createArchiveRule(QString sender,
                                                                               QString source,
                                                                               Storage expected) {
    const QString value = sender.trimmed().toLower();
    if (value.isEmpty()) {
        co_return AutomationRuleCreationResult::failed(QStringLiteral("Sender is missing."));
    }
    co_return co_await createTail(
        QStringLiteral("Archive messages from ") + value,
        oneConditionDocument(QStringLiteral("sender_email"), value), QStringLiteral("archive"),
        QStringLiteral(R"({"retroactive":true})"), source, std::move(expected));
}

// Saves, then refreshes, and answers with the bool of the save or a message. `expected` is the
// storage the caller started from; null means whichever is current. An error after the write step
// does not mean that nothing was stored, since the account can change once the rule is already
// written.
QCoro::Task<std::expected<bool, QString>> AutomationService::saveAndRefresh(
    AutomationSaveRequest request, Storage expected) {
    std::weak_ptr<core::StorageHandle> weak;
    {
        const Storage s = currentStorage();
        // Empties the parameter, which would otherwise keep the storage alive in the coroutine
        // frame across the awaits. The block's end drops both strong references, and only `weak`
        // goes on.
        const Storage wanted = std::exchange(expected, nullptr);
        if (s == nullptr) {
            co_return std::unexpected(kStorageNotReady);
        }
        if (wanted != nullptr && s != wanted) {
            co_return std::unexpected(kAccountChanged);
        }
        adoptStorage(s);
        weak = s;
    }
    // Read after adoptStorage, so that a change of the counter made there is not mistaken for an
    // account change later.
    const std::uint64_t g = generation_;
    const double n = now().secondsSince1970;
    // Becomes null when the service is destroyed during an await; it has to be tested before any
    // member is read on resuming.
    const QPointer<AutomationService> self(this);
    auto saving = onStorage(weak, [request = std::move(request), n](const core::StorageHandle& h) {
        // An edit keeps the stored rule's switch; a new rule starts on.
        bool enabled = true;
        // The switch is read in the same storage block as the save, so it comes from the stored
        // rule and not from the list held in memory.
        if (request.ruleId) {
            if (const auto stored = h.get_automation_rule(request.ruleId->toStdString());
                stored && *stored) {
                enabled = (*stored)->enabled;
            }
        }
        return saveRule(h, request.ruleId, request.name, request.conditions, request.action,
                        request.actionParams, request.source, n, enabled);
    });
    const auto saved = co_await saving;
    // Dropped by a reset, or the database closed before the block ran.
    if (!self || !saved || !*saved) {
        co_return std::unexpected(kAccountChangedWhileSaving);
    }
    // Three layers are unwrapped in turn: the two tested above say whether the block ran, this one
    // whether the save succeeded, and `***saved` is its answer.
    if (!**saved) {
        const QString text = QString::fromStdString((**saved).error().display());
        log(QStringLiteral("[AutomationService] rule creation failed: ") + text);
        co_return std::unexpected(text);
    }
    // Both tests are needed for "still the same account": the counter and the identity of the
    // storage. It reads members through `this`, so `self` must be tested first, as the check after
    // the refresh does.
    const auto fenced = [this, g, weak] {
        return generation_ == g && sameStorage(weak, currentStorage());
    };
    if (!fenced()) {
        co_return std::unexpected(kAccountChangedWhileSaving);
    }
    const bool written = ***saved;
    {
        // The handle's temporary ends before the await.
        QCoro::Task<> step = refreshState(weak.lock());
        co_await step;
    }
    if (!self || !fenced()) {
        co_return std::unexpected(kAccountChangedWhileSaving);
    }
    co_return written;
}

// The shared end of both ways to create a rule: save, then run a pass, then report. There is no
// rule id, so each call asks for a new rule.
QCoro::Task<AutomationRuleCreationResult> AutomationService::createTail(
    QString name, QString conditions, QString action, QString actionParams, QString source,
    Storage expected) {
    QCoro::Task<std::expected<bool, QString>> saving = saveAndRefresh(
        {std::nullopt, name, conditions, action, actionParams, source}, std::move(expected));
    // A value here also means the service was still alive at the end of saveAndRefresh, so the
    // members used below may be read without another check.
    const auto saved = co_await saving;
    if (!saved) {
        co_return AutomationRuleCreationResult::failed(saved.error());
    }
    // No pass runs for a rule that was there before, as nothing new was added.
    if (!*saved) {
        co_return AutomationRuleCreationResult::alreadyExists();
    }
    {
        // The pass is awaited, so "created" is reported only once it has finished; its count is
        // not used.
        QCoro::Task<int> pass = runPassTask(true, currentStorage());
        co_await pass;
    }
    co_return AutomationRuleCreationResult::created();
}

// Without a storage it ends quietly, and a failed update is only logged; in both cases no refresh
// follows.
QCoro::Task<> AutomationService::setRuleEnabled(QString id, bool enabled) {
    const std::weak_ptr<core::StorageHandle> weak = currentStorage();
    if (weak.expired()) {
        co_return;
    }
    const QPointer<AutomationService> self(this);
    const double n = now().secondsSince1970;
    auto toggling =
        onStorage(weak, [id = id.toStdString(), enabled, n](const core::StorageHandle& h) {
            return core::update_automation_rule_enabled(h, id, enabled, n);
        });
    const auto done = co_await toggling;
    if (!self || !done || !*done) {
        co_return;
    }
    if (!**done) {
        log(QStringLiteral("[AutomationService] rule toggle failed: ") +
            QString::fromStdString((**done).error().display()));
        co_return;
    }
    co_await refreshState();
    // The refresh is an await too, so `self` is tested again. Switching a rule off needs no pass.
    if (self && enabled) {
        co_await runPassTask(true);
    }
}

QCoro::Task<> AutomationService::deleteRule(QString id) {
    const std::weak_ptr<core::StorageHandle> weak = currentStorage();
    if (weak.expired()) {
        co_return;
    }
    const QPointer<AutomationService> self(this);
    auto deleting = onStorage(weak, [id = id.toStdString()](const core::StorageHandle& h) {
        return h.delete_automation_rule(id);
    });
    const auto done = co_await deleting;
    if (!self || !done || !*done) {
        co_return;
    }
    if (!**done) {
        log(QStringLiteral("[AutomationService] rule delete failed: ") +
            QString::fromStdString((**done).error().display()));
        co_return;
    }
    co_await refreshState();
}

// The database is written first and `paused_` follows only on success, so a failed write leaves
// the shown state as it was.
QCoro::Task<> AutomationService::setGloballyPaused(bool paused) {
    const std::weak_ptr<core::StorageHandle> weak = currentStorage();
    if (weak.expired()) {
        co_return;
    }
    const QPointer<AutomationService> self(this);
    const std::uint64_t g = generation_;
    auto writing = onStorage(weak, [paused](const core::StorageHandle& h) {
        return h.set_automation_state("global_paused", paused ? "true" : "false");
    });
    const auto done = co_await writing;
    if (!self || !done || !*done) {
        co_return;
    }
    if (!**done) {
        log(QStringLiteral("[AutomationService] global pause update failed: ") +
            QString::fromStdString((**done).error().display()));
        co_return;
    }
    // The write went to the storage noted at the start; if the account has changed since, its
    // switch must not overwrite `paused_` of the new one.
    if (generation_ != g) {
        co_return;
    }
    paused_ = paused;
    publish();
    // Resuming starts a pass at once; pausing only publishes.
    if (!paused) {
        co_await runPassTask(true);
    }
}

// Undoes one run in the database, then lets the rest follow in order: the action queue, the snooze
// wakes, the shown state. Each later step is reached only while the service and the generation are
// unchanged.
QCoro::Task<> AutomationService::revert(QString runId) {
    std::weak_ptr<core::StorageHandle> weak;
    {
        const Storage s = currentStorage();
        if (s == nullptr) {
            co_return;
        }
        adoptStorage(s);
        weak = s;
    }
    const std::uint64_t g = generation_;
    // Copied on this side, because the storage block must not read members of the service.
    const std::string k = sessionToken_.toStdString();
    const QPointer<AutomationService> self(this);
    const double n = now().secondsSince1970;
    auto reverting =
        onStorage(weak, [id = runId.toStdString(), n, k](const core::StorageHandle& h) {
            return h.revert_automation_run(id, n, k);
        });
    const auto receipt = co_await reverting;
    if (!self || !receipt || !*receipt) {
        co_return;
    }
    if (!**receipt) {
        log(QStringLiteral("[AutomationService] revert failed: ") +
            QString::fromStdString((**receipt).error().display()));
        co_return;
    }
    if (generation_ != g) {
        co_return;
    }
    // The queue is woken only when the receipt names provider actions and there are targets to
    // wake; otherwise the revert goes straight on to the snooze wakes.
    if (!(**receipt)->provider_action_ids.empty() && options_.targets) {
        auto woken = options_.targets->wakeActionQueue(now());
        co_await woken;
        if (!self || generation_ != g) {
            co_return;
        }
    }
    // Runs after every successful revert, with the noted storage and generation, and before the
    // refresh so that the state is read last.
    co_await repairSnoozeWakes(weak, g);
    if (self && generation_ == g) {
        co_await refreshState();
    }
}

}  // namespace corvanta::desktop
