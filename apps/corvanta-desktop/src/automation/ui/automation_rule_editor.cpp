/*
 * Holds the state of one rule being created or edited and turns it into the JSON the automation
 * service stores. Edits to conditions go through `conditionsEdited`, which tells the view and
 * restarts a delayed count of matching messages. `save` validates, writes through the service and
 * then runs a pass, reporting back through `saveError_` or the closing signals. The count, label
 * loading and saving are coroutines that can outlast the editor, so they hold a `QPointer` to it
 * and check that after waiting.
 */
#include "automation/ui/automation_rule_editor.hpp"

#include <qcoro/qcorofuture.h>
#include <QCollator>
#include <QMap>
#include <QMetaObject>
#include <QPointer>
#include <QVariantMap>
#include <algorithm>

#include "data/change_names.hpp"
#include "live/queued_observer.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {

namespace core = corvanta_core;

namespace {

// The keys "title" and "value" are what the view looks up, so they have to match the names used
// there.
QVariantList choicesOf(const QList<AutomationChoice>& choices) {
    QVariantList out;
    for (const auto& c : choices) {
        out << QVariantMap{{QStringLiteral("title"), c.title}, {QStringLiteral("value"), c.value}};
    }
    return out;
}

}  // namespace

QString automationApplyLabel(qint64 count, bool loading) {
    if (loading) {
        return QStringLiteral("Checking existing messages…");
    }
    // Equality is enough because the count is capped at 10000: 9999 is shown as "9999", and 10000
    // as "10,000+", since more may match.
    const QString shown = count == 10000 ? QStringLiteral("10,000+") : QString::number(count);
    return QStringLiteral("Apply to ") + shown + QStringLiteral(" existing messages too");
}

AutomationRuleEditor::AutomationRuleEditor(std::shared_ptr<AutomationService> service,
                                           AutomationEditorSources sources,
                                           std::optional<core::AutomationRule> rule,
                                           QObject* parent)
    : QObject(parent),
      service_(std::move(service)),
      sources_(std::move(sources)),
      rule_(std::move(rule)) {
    if (rule_) {
        name_ = QString::fromStdString(rule_->name);
        const auto document =
            AutomationRuleDocument::decode(QString::fromStdString(rule_->conditions));
        // Stored conditions that can't be decoded are replaced by one default row, so the editor
        // opens with something to edit; saving then writes that row over the old text.
        conditions_ =
            document ? document->all : QList<AutomationRuleDocument::Condition>{defaultCondition()};
        action_ = QString::fromStdString(rule_->action);
        const auto params = readEditorActionParams(QString::fromStdString(rule_->action_params));
        snoozePreset_ = params.snoozePreset;
        retroactive_ = params.retroactive;
    } else {
        conditions_ = {defaultCondition()};
    }
    if (sources_.changes != nullptr) {
        // No channel list is cached: `changed` alone makes the view ask for the accounts and the
        // validation again, and both read the channels afresh.
        channelChanges_ = observeQueued(*sources_.changes, changes::channelsUpdated, this,
                                        [this](const ChangeNotification&) { emit changed(); });
    }
}

// Takes back the observer and the waiting timer. Counts, label reads and saves already under way
// aren't stopped here; they notice the loss through their `QPointer`.
AutomationRuleEditor::~AutomationRuleEditor() {
    if (channelChanges_ && sources_.changes != nullptr) {
        sources_.changes->remove(*channelChanges_);
    }
    if (previewWait_ && sources_.scheduler != nullptr) {
        sources_.scheduler->cancel(*previewWait_);
    }
}

QString AutomationRuleEditor::title() const {
    return rule_ ? QStringLiteral("Edit automation") : QStringLiteral("New automation");
}

void AutomationRuleEditor::setName(const QString& name) {
    // Setting an equal value emits nothing, which keeps a two-way binding from echoing back and
    // forth. The other setters do the same.
    if (name_ != name) {
        name_ = name;
        emit changed();
    }
}

void AutomationRuleEditor::setAction(const QString& action) {
    if (action_ != action) {
        action_ = action;
        emit changed();
    }
}

void AutomationRuleEditor::setSnoozePreset(const QString& preset) {
    if (snoozePreset_ != preset) {
        snoozePreset_ = preset;
        emit changed();
    }
}

void AutomationRuleEditor::setAppliesRetroactively(bool on) {
    if (retroactive_ != on) {
        retroactive_ = on;
        emit changed();
    }
}

// Only enabled channels with the "email" capability count. Both the account choices and the
// validation use this list, so a disabled account is neither offered nor passed on as known.
QList<Channel> AutomationRuleEditor::mailChannels() const {
    QList<Channel> out;
    if (sources_.channels) {
        for (const Channel& c : sources_.channels()) {
            if (c.capability == QLatin1String("email") && c.enabled) {
                out << c;
            }
        }
    }
    return out;
}

// Worked out anew at each call from the current fields. The label ids come from `labels_`, which
// is empty until the catalogue has loaded, so the answer can change when `runCatalog` finishes,
// and that emits `changed`.
std::optional<QString> AutomationRuleEditor::validationError() const {
    AutomationValidationInput input;
    input.conditions = conditions_;
    input.action = action_;
    input.snoozePreset = snoozePreset_;
    for (const Channel& c : mailChannels()) {
        input.mailChannelIds << c.id;
    }
    for (const MessageLabel& l : labels_) {
        input.labelExternalIds << l.externalId;
    }
    return automationValidationError(input);
}

QVariantList AutomationRuleEditor::conditionRows() const {
    QVariantList out;
    const auto& fields = automationConditionFields();
    for (const auto& c : conditions_) {
        // Stays -1 for a field that isn't among the choices, so the row is still listed but has no
        // selected entry.
        int fieldIndex = -1;
        for (int i = 0; i < fields.size(); ++i) {
            if (fields.at(i).value == c.field) {
                fieldIndex = i;
            }
        }
        out << QVariantMap{{QStringLiteral("id"), c.id.toString(QUuid::WithoutBraces)},
                           {QStringLiteral("field"), c.field},
                           {QStringLiteral("fieldIndex"), fieldIndex},
                           {QStringLiteral("op"), c.operatorName},
                           {QStringLiteral("value"), c.value},
                           {QStringLiteral("placeholder"), automationPlaceholder(c.field)}};
    }
    return out;
}

QVariantList AutomationRuleEditor::fieldChoices() const {
    return choicesOf(automationConditionFields());
}
QVariantList AutomationRuleEditor::actionChoices() const {
    return choicesOf(automationActions());
}
QVariantList AutomationRuleEditor::snoozeChoices() const {
    return choicesOf(automationSnoozeTimes());
}

QVariantList AutomationRuleEditor::accountChoices() const {
    // The first entry has an empty value and stands for no choice made.
    QList<AutomationChoice> choices{{QStringLiteral("Choose an account"), QString()}};
    for (const Channel& c : mailChannels()) {
        choices.append({c.name, uuidLower(c.id)});
    }
    return choicesOf(choices);
}

QVariantList AutomationRuleEditor::labelChoices() const {
    QList<AutomationChoice> choices{{QStringLiteral("Choose a label"), QString()}};
    for (const MessageLabel& l : labels_) {
        choices.append({l.name, l.externalId});
    }
    return choicesOf(choices);
}

QString AutomationRuleEditor::conditionsJson() const {
    AutomationRuleDocument document;
    document.all = conditions_;
    return document.jsonString();
}

QString AutomationRuleEditor::actionParamsJson() const {
    return editorActionParamsJson(retroactive_, action_, snoozePreset_);
}

void AutomationRuleEditor::shown() {
    schedulePreview();
    loadLabelCatalog();
}

// The count restarts for either kind of edit, but rows are announced only when `reshaped` is true,
// because rebuilding them would disturb the field being typed into.
void AutomationRuleEditor::conditionsEdited(bool reshaped) {
    if (reshaped) {
        emit conditionRowsChanged();
    }
    emit changed();
    schedulePreview();
}

void AutomationRuleEditor::setConditionField(int row, const QString& field) {
    if (row < 0 || row >= conditions_.size()) {
        return;
    }
    // Resets the condition for the new field rather than only renaming it, so the row must be
    // rebuilt.
    resetCondition(conditions_[row], field);
    conditionsEdited(true);
}

void AutomationRuleEditor::setConditionValue(int row, const QString& value) {
    // An unchanged value returns here too, so it neither shows the loading text nor restarts the
    // count.
    if (row < 0 || row >= conditions_.size() || conditions_.at(row).value == value) {
        return;
    }
    conditions_[row].value = value;
    conditionsEdited(false);
}

void AutomationRuleEditor::addCondition() {
    conditions_.append(newAddedCondition());
    conditionsEdited(true);
}

void AutomationRuleEditor::removeCondition(int row) {
    // The last remaining row can't be removed, so editing never leaves a rule without conditions.
    if (row < 0 || row >= conditions_.size() || conditions_.size() < 2) {
        return;
    }
    // Copied, because a reference into the row would dangle once the row is removed.
    const QUuid id = conditions_.at(row).id;
    conditions_.removeIf([&id](const auto& c) { return c.id == id; });
    conditionsEdited(true);
}

// Each call cancels the wait before it, so quick typing leads to one count: edits at 0 and 200 ms
// start a single count at 500 ms. The label changes to the loading text at once, not when the
// count starts.
void AutomationRuleEditor::schedulePreview() {
    if (previewWait_ && sources_.scheduler != nullptr) {
        sources_.scheduler->cancel(*previewWait_);
    }
    previewWait_.reset();
    const quint64 ticket = ++previewTicket_;
    // Captured now and handed to the timer, so the count uses the conditions of the edit that
    // scheduled it.
    const QString conditions = conditionsJson();
    previewLoading_ = true;
    emit changed();
    if (sources_.scheduler == nullptr) {
        // Without timers the count runs at once.
        QCoro::Task<> task = runCount(ticket, conditions);
        (void)task;
        return;
    }
    const QPointer<AutomationRuleEditor> self(this);
    previewWait_ =
        sources_.scheduler->after(std::chrono::milliseconds(300), [self, ticket, conditions] {
            if (self) {
                // The timer has fired, so its handle is forgotten; otherwise the next edit or the
                // destructor would cancel a wait that is over.
                self->previewWait_.reset();
                QCoro::Task<> task = self->runCount(ticket, conditions);
                (void)task;
            }
        });
}

// `conditions` is taken by value because the coroutine's frame must own it across the wait. The
// matching runs on the storage queue, and the result is written back to the editor afterwards.
QCoro::Task<> AutomationRuleEditor::runCount(quint64 ticket, QString conditions) {
    Q_UNUSED(ticket);
    const QPointer<AutomationRuleEditor> self(this);
    qint64 count = 0;
    const std::weak_ptr<core::StorageHandle> storage = service_->currentStorage();
    // With no open account the count is 0 and there is no wait, yet the loading state still ends
    // below.
    if (!storage.expired()) {
        const double at = service_->now().secondsSince1970;
        auto counting =
            service_->onStorage(storage, [conditions, at](const core::StorageHandle& h) {
                return AutomationService::matchCount(h, conditions, at);
            });
        const auto counted = co_await counting;
        if (!self) {
            co_return;
        }
        // A dropped block or a failed read leaves `count` at 0, so a failure looks the same as no
        // matches.
        if (counted && *counted && **counted) {
            count = ***counted;
        }
    }
    // No second cancellation check: a count that was already running still lands.
    matchCount_ = count;
    previewLoading_ = false;
    emit changed();
}

void AutomationRuleEditor::loadLabelCatalog() {
    // Raising the ticket makes an older load stop before it reads its next channel.
    const quint64 ticket = ++catalogTicket_;
    QList<QUuid> channels;
    for (const Channel& c : mailChannels()) {
        channels << c.id;
    }
    QCoro::Task<> task = runCatalog(ticket, channels);
    (void)task;
}

QCoro::Task<> AutomationRuleEditor::runCatalog(quint64 ticket, QList<QUuid> channels) {
    const QPointer<AutomationRuleEditor> self(this);
    QList<MessageLabel> gathered;
    for (const QUuid& channel : channels) {
        if (!self || catalogTicket_ != ticket) {
            co_return;
        }
        // Without a label source the loop ends and the empty result is still published, clearing
        // `labels_`.
        if (!sources_.labels) {
            break;
        }
        auto reading = sources_.labels(channel);
        const QList<MessageLabel> labels = co_await reading;
        if (!self) {
            co_return;
        }
        gathered << labels;
    }
    // Merges labels that share an external id, with the last one read winning. The map yields them
    // in id order and the stable sort keeps that order for equal names, so two labels called
    // "Work" with ids a and b stay a, then b.
    QMap<QString, MessageLabel> byExternalId;
    for (const MessageLabel& l : gathered) {
        byExternalId.insert(l.externalId, l);
    }
    QList<MessageLabel> sorted = byExternalId.values();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(sorted.begin(), sorted.end(), [&collator](const auto& a, const auto& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    labels_ = sorted;
    emit changed();
}

void AutomationRuleEditor::cancel() {
    emit dismissed();
}

void AutomationRuleEditor::save() {
    // Checked here as well as in `canSave`, so a direct call can't store an invalid rule; the text
    // goes to `saveError_` and nothing is written.
    if (const auto error = validationError()) {
        saveError_ = *error;
        emit changed();
        return;
    }
    // Set before the coroutine starts, so `canSave` is already false when the view hears
    // `changed`.
    saving_ = true;
    saveError_.reset();
    emit changed();
    // A QCoro task starts at once and keeps running after its `Task` object is gone, so the result
    // needn't be kept.
    QCoro::Task<> task = runSave();
    (void)task;
}

QCoro::Task<> AutomationRuleEditor::runSave() {
    const QPointer<AutomationRuleEditor> self(this);
    // An own reference keeps the service alive if the editor is destroyed during the save.
    const std::shared_ptr<AutomationService> service = service_;
    AutomationSaveRequest request;
    if (rule_) {
        request.ruleId = QString::fromStdString(rule_->id);
    }
    request.name = name_;
    request.conditions = conditionsJson();
    request.action = action_;
    request.actionParams = actionParamsJson();
    // An edited rule keeps its stored source; only a new one is marked "manual".
    request.source = rule_ ? QString::fromStdString(rule_->source) : QStringLiteral("manual");
    // Read before `request` is moved into the save call below.
    const bool editing = request.ruleId.has_value();

    std::optional<QString> outcome;
    QCoro::Task<std::expected<bool, QString>> saving = service->saveAndRefresh(std::move(request));
    const auto written = co_await saving;
    if (!written) {
        outcome = written.error();
    } else if (*written || editing) {
        QCoro::Task<int> pass = service->runPassTask(true, service->currentStorage());
        co_await pass;
    } else {
        outcome = QStringLiteral("An identical automation already exists.");
    }
    // Checked only now, so the pass after a successful write runs even if the sheet was closed
    // meanwhile.
    if (!self) {
        co_return;
    }
    saving_ = false;
    saveError_ = outcome;
    emit changed();
    // On an error the sheet stays open with the message shown, and neither signal is sent.
    if (!outcome) {
        emit saved();
        emit dismissed();
    }
}

}  // namespace corvanta::desktop

#include "moc_automation_rule_editor.cpp"
