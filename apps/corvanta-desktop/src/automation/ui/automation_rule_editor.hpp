#pragma once

// The rule editor sheet's state: name, condition rows, action with its snooze time, the opt-in
// for existing messages with its live count, validation as the user types, and the save
// through the automation service. GUI thread.

#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "automation/automation_rule_conditions.hpp"
#include "automation/automation_service.hpp"
#include "models/channel.hpp"
#include "models/message_filter.hpp"

namespace corvanta::desktop {

// Where the editor's choices come from.
struct AutomationEditorSources {
    // The channels, read afresh at every use.
    std::function<QList<Channel>()> channels;
    // The labels of one channel; empty when the catalogue cannot be read.
    std::function<QFuture<QList<MessageLabel>>(const QUuid& channelId)> labels;
    // The count's 300 ms wait.
    Scheduler* scheduler = nullptr;
    // "data.channels.updated" re-reads the channels; none without a centre.
    ChangeCenter* changes = nullptr;
};

// "Apply to N existing messages too" ("10,000+" at the core's cap of 10000), or "Checking
// existing messages…" while a count is pending.
QString automationApplyLabel(qint64 count, bool loading);

class AutomationRuleEditor final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AutomationRuleEditor)
    QML_UNCREATABLE("the automation settings make it")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QVariantList conditions READ conditionRows NOTIFY conditionRowsChanged)
    Q_PROPERTY(QString action READ action WRITE setAction NOTIFY changed)
    Q_PROPERTY(QString snoozePreset READ snoozePreset WRITE setSnoozePreset NOTIFY changed)
    Q_PROPERTY(bool appliesRetroactively READ appliesRetroactively WRITE setAppliesRetroactively
                   NOTIFY changed)
    Q_PROPERTY(QString applyLabel READ applyLabel NOTIFY changed)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY changed)
    Q_PROPERTY(QString saveError READ saveError NOTIFY changed)
    Q_PROPERTY(QString validationError READ validationErrorText NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(QVariantList fieldChoices READ fieldChoices CONSTANT)
    Q_PROPERTY(QVariantList actionChoices READ actionChoices CONSTANT)
    Q_PROPERTY(QVariantList snoozeChoices READ snoozeChoices CONSTANT)
    Q_PROPERTY(QVariantList accountChoices READ accountChoices NOTIFY changed)
    Q_PROPERTY(QVariantList labelChoices READ labelChoices NOTIFY changed)

  public:
    // `rule` absent: a new rule.
    AutomationRuleEditor(std::shared_ptr<AutomationService> service,
                         AutomationEditorSources sources,
                         std::optional<corvanta_core::AutomationRule> rule,
                         QObject* parent = nullptr);
    ~AutomationRuleEditor() override;

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString name() const { return name_; }
    void setName(const QString& name);
    [[nodiscard]] const QList<AutomationRuleDocument::Condition>& conditionList() const {
        return conditions_;
    }
    [[nodiscard]] QVariantList conditionRows() const;
    [[nodiscard]] QString action() const { return action_; }
    void setAction(const QString& action);
    [[nodiscard]] QString snoozePreset() const { return snoozePreset_; }
    void setSnoozePreset(const QString& preset);
    [[nodiscard]] bool appliesRetroactively() const { return retroactive_; }
    void setAppliesRetroactively(bool on);
    [[nodiscard]] qint64 matchCount() const { return matchCount_; }
    [[nodiscard]] bool isPreviewLoading() const { return previewLoading_; }
    [[nodiscard]] QString applyLabel() const {
        return automationApplyLabel(matchCount_, previewLoading_);
    }
    [[nodiscard]] bool isSaving() const { return saving_; }
    [[nodiscard]] QString saveError() const { return saveError_.value_or(QString()); }
    [[nodiscard]] std::optional<QString> validationError() const;
    [[nodiscard]] QString validationErrorText() const {
        return validationError().value_or(QString());
    }
    [[nodiscard]] bool canSave() const { return !saving_ && !validationError(); }
    [[nodiscard]] QVariantList fieldChoices() const;
    [[nodiscard]] QVariantList actionChoices() const;
    [[nodiscard]] QVariantList snoozeChoices() const;
    [[nodiscard]] QVariantList accountChoices() const;
    [[nodiscard]] QVariantList labelChoices() const;
    [[nodiscard]] QString conditionsJson() const;
    [[nodiscard]] QString actionParamsJson() const;
    [[nodiscard]] QList<Channel> mailChannels() const;

    // When the sheet is shown: the first count and the label catalogue.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void setConditionField(int row, const QString& field);
    Q_INVOKABLE void setConditionValue(int row, const QString& value);
    Q_INVOKABLE void addCondition();
    Q_INVOKABLE void removeCondition(int row);
    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel();

  signals:
    void changed();
    // The list of condition rows changed shape (a row added or removed, a field changed): not
    // on a value typed into a row, so that the row being typed into is kept as it is.
    void conditionRowsChanged();
    // After a successful save, before `dismissed`.
    void saved();
    void dismissed();

  private:
    void conditionsEdited(bool reshaped);
    void schedulePreview();
    void loadLabelCatalog();
    QCoro::Task<> runSave();
    QCoro::Task<> runCount(quint64 ticket, QString conditions);
    QCoro::Task<> runCatalog(quint64 ticket, QList<QUuid> channels);

    std::shared_ptr<AutomationService> service_;
    AutomationEditorSources sources_;
    std::optional<corvanta_core::AutomationRule> rule_;
    QString name_;
    QList<AutomationRuleDocument::Condition> conditions_;
    QString action_ = QStringLiteral("archive");
    QString snoozePreset_ = QStringLiteral("tomorrow");
    bool retroactive_ = false;
    qint64 matchCount_ = 0;
    bool saving_ = false;
    bool previewLoading_ = false;
    std::optional<QString> saveError_;
    QList<MessageLabel> labels_;
    std::optional<Scheduler::Handle> previewWait_;
    quint64 previewTicket_ = 0;
    quint64 catalogTicket_ = 0;
    std::optional<ChangeCenter::Token> channelChanges_;
};

}  // namespace corvanta::desktop
