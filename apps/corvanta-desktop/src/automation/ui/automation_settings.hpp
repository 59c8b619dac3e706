#pragma once

// What the automations settings page and its activity history draw: the rule rows and the
// ledger rows, derived from the automation service's published state on every change, and the
// page's operations, each handed to the service. GUI thread.

#include <QtQml/qqmlregistration.h>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QVariantList>
#include <functional>
#include <memory>

#include "automation/automation_service.hpp"
#include "automation/ui/automation_rule_editor.hpp"
#include "corvanta/sender_rule_records.hpp"

namespace corvanta::desktop {

// "field value and field value → action", underscores as spaces; "Needs an app update to
// understand this rule" for conditions that do not decode.
QString automationRuleSummary(const corvanta_core::AutomationRule& rule);
// "never run", or "last ran " and the relative time ("5 minutes ago", "yesterday").
QString automationLastRunText(std::optional<double> lastRunAt, Instant now);
// A rule run at most 2,592,000 s old (inclusive; a run in the future counts as inside).
bool automationRunRevertible(const corvanta_core::AutomationRun& run, Instant now);

class AutomationSettings final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AutomationSettings)
    QML_UNCREATABLE("the settings area makes it")
    Q_PROPERTY(QVariantList rules READ ruleRows NOTIFY changed)
    Q_PROPERTY(QVariantList runs READ runRows NOTIFY changed)
    Q_PROPERTY(bool automationsEnabled READ automationsEnabled NOTIFY changed)
    Q_PROPERTY(corvanta::desktop::AutomationRuleEditor* editor READ editor NOTIFY editorChanged)

  public:
    struct Sources {
        // The account's sender rules; empty when they cannot be read.
        std::function<QFuture<QList<corvanta_core::SenderRule>>()> senderRules;
        AutomationEditorSources editor;
        // "ActionQueueChanged" reloads the sender rules; none without a centre.
        ChangeCenter* changes = nullptr;
    };

    AutomationSettings(std::shared_ptr<AutomationService> service, Sources sources,
                       QObject* parent = nullptr);
    ~AutomationSettings() override;

    [[nodiscard]] QVariantList ruleRows() const;
    [[nodiscard]] QVariantList runRows() const;
    [[nodiscard]] bool automationsEnabled() const { return !service_->isGloballyPaused(); }
    // The open editor sheet's state, or null.
    [[nodiscard]] AutomationRuleEditor* editor() const { return editor_; }

    // Each time the page is shown: the service's refresh and the sender rules.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void setAutomationsEnabled(bool on);
    Q_INVOKABLE void setRuleEnabled(const QString& id, bool on);
    Q_INVOKABLE void deleteRule(const QString& id);
    Q_INVOKABLE void revert(const QString& runId);
    // Raises the editor for a new rule (empty id) or the rule of `id`.
    Q_INVOKABLE void openEditor(const QString& id);

    // The unsubscribe date of a sender rule: the first sender rule whose address equals the
    // rule's trimmed lower-case address.
    [[nodiscard]] std::optional<double> unsubscribedDate(
        const corvanta_core::AutomationRule& rule) const;
    void setSenderReceipts(QList<corvanta_core::SenderRule> receipts);

  signals:
    void changed();
    void editorChanged();

  private:
    void loadSenderReceipts();
    void closeEditor(bool refresh);

    std::shared_ptr<AutomationService> service_;
    Sources sources_;
    QList<corvanta_core::SenderRule> senderReceipts_;
    AutomationRuleEditor* editor_ = nullptr;
    std::optional<ChangeCenter::Token> queueChanges_;
};

}  // namespace corvanta::desktop
