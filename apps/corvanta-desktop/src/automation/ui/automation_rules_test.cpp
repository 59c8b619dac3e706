// The rule documents against the core's acceptance, the editor's vocabulary and validation, the
// editor's state and save over a real scratch account, and the settings rows.

#include <QtTest>

#include "automation/automation_rule_conditions.hpp"
#include "automation/automation_rule_document.hpp"
#include "automation/automation_testutil.hpp"
#include "automation/ui/automation_rule_editor.hpp"
#include "automation/ui/automation_settings.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

using Condition = AutomationRuleDocument::Condition;

// The reset has to come first: it chooses the operator that goes with the field and replaces the
// value, so a value set before it would be lost. For example, cond("unread", "false") first
// becomes equals "true" and then takes "false".
Condition cond(const char* field, const char* value) {
    Condition c;
    resetCondition(c, QString::fromLatin1(field));
    c.value = QString::fromUtf8(value);
    return c;
}

// The one account validation() offers as available. An account condition whose id ends in 3
// therefore passes, while the same id ending in 4 is refused.
const QUuid kMailChannel = automationId(3);

// Unwraps two layers, the result of the query and the rule that may be absent in it, without
// checking either. Call it only for an id whose save has already been confirmed.
core::AutomationRule storedRule(const core::StorageHandle& db, int id) {
    return **db.get_automation_rule(automationCoreId(id));
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot with a matching _data slot once per row of
// its table. Tests that need storage build their own AutomationAccount, so ids such as 50 can be
// used again from test to test. The wait helpers sit in a plain private section so that they are
// not taken for tests.
class AutomationRulesTest : public QObject {
    Q_OBJECT

  private slots:
    // The conditions column is compared only for rows that decode. In refused rows its 0 merely
    // fills the column and says nothing about the document.
    void decode_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<int>("conditions");
        QTest::newRow("written form")
            << R"({"v":1,"all":[{"field":"subject","op":"contains","value":"invoice"},{"field":"unread","op":"equals","value":"true"}]})"
            << true << 2;
        // The version is not pinned to 1. It has to be a whole JSON number, though, as the rows
        // with 1.5 and with "1" in quotes show.
        QTest::newRow("version 2 decodes")
            << R"({"v":2,"all":[{"field":"subject","op":"contains","value":"x"}]})" << true << 1;
        QTest::newRow("unknown keys ignored")
            << R"({"v":1,"x":0,"all":[{"field":"subject","op":"contains","value":"x","y":[]}]})"
            << true << 1;
        // Decoding succeeds with no conditions. An empty list is turned down elsewhere: by the
        // core in coreAcceptance() and by the editor's validation with its own message.
        QTest::newRow("empty list") << R"({"v":1,"all":[]})" << true << 0;
        // Values have to be JSON strings, even for fields that read as a flag or a number: "true"
        // in quotes decodes, a bare true does not. One bad condition refuses the whole document
        // instead of being dropped from the list.
        QTest::newRow("boolean value")
            << R"({"v":1,"all":[{"field":"unread","op":"equals","value":true}]})" << false << 0;
        QTest::newRow("number value")
            << R"({"v":1,"all":[{"field":"age_days","op":"equals","value":3}]})" << false << 0;
        QTest::newRow("null value")
            << R"({"v":1,"all":[{"field":"subject","op":"contains","value":null}]})" << false << 0;
        QTest::newRow("missing op")
            << R"({"v":1,"all":[{"field":"subject","value":"x"}]})" << false << 0;
        QTest::newRow("column default") << "{}" << false << 0;
        QTest::newRow("fractional version") << R"({"v":1.5,"all":[]})" << false << 0;
        QTest::newRow("version as text") << R"({"v":"1","all":[]})" << false << 0;
        QTest::newRow("not an object") << R"([1])" << false << 0;
        QTest::newRow("not JSON") << "v=1" << false << 0;
    }
    void decode() {
        QFETCH(QString, text);
        QFETCH(bool, decodes);
        QFETCH(int, conditions);
        const auto document = AutomationRuleDocument::decode(text);
        // A mismatch here leaves the function at once, so the size check below runs only for a
        // document that was expected to decode.
        QCOMPARE(document.has_value(), decodes);
        if (document) {
            QCOMPARE(document->all.size(), conditions);
        }
    }

    // Written compactly with exactly the three keys, empty texts as empty strings; every decode
    // gives fresh identities.
    void encodeAndIdentities() {
        AutomationRuleDocument document;
        // No operator is given here. The "contains" and "equals" in the expected text come from
        // the reset inside cond(), so this also pins the default operator of both fields.
        document.all = {cond("subject", "invoice"), cond("sender_email", "")};
        const QString text = document.jsonString();
        // The comparison is on the exact text, so spacing and key order count as well: "all"
        // stands before "v", and "field", "op" and "value" follow in that order.
        QCOMPARE(
            text,
            QStringLiteral(
                R"({"all":[{"field":"subject","op":"contains","value":"invoice"},{"field":"sender_email","op":"equals","value":""}],"v":1})"));
        const auto a = AutomationRuleDocument::decode(text);
        const auto b = AutomationRuleDocument::decode(text);
        QVERIFY(a && b);
        // sameContent() has to leave the id out of account. Both documents come from the same
        // text, yet the next line demands different ids for their first conditions.
        QVERIFY(a->all.front().sameContent(b->all.front()));
        QVERIFY(a->all.front().id != b->all.front().id);
    }

    // The app's decoder and the core disagree on purpose about non-string values; "{}" is
    // refused by both.
    void coreAcceptance_data() {
        QTest::addColumn<QString>("conditions");
        QTest::addColumn<bool>("coreAccepts");
        QTest::addColumn<QString>("summary");
        // The core stores this rule, but the app's decoder refuses the bare true, as decode_data()
        // shows. The summary then falls back to the update notice instead of describing half a
        // rule.
        QTest::newRow("boolean unread")
            << R"({"v":1,"all":[{"field":"unread","op":"equals","value":true}]})" << true
            << "Needs an app update to understand this rule";
        QTest::newRow("strings")
            << R"({"v":1,"all":[{"field":"sender_email","op":"equals","value":"a@b.example"}]})"
            << true << "sender email a@b.example → mark read";
        QTest::newRow("column default") << "{}" << false << "";
        // The app's decoder takes an empty list and the core does not, so successful decoding
        // alone does not mean that a rule can be saved.
        QTest::newRow("empty list") << R"({"v":1,"all":[]})" << false << "";
    }
    // Saves straight through the service's static function, past the editor and its validation, so
    // what is tested is the answer of the core itself.
    void coreAcceptance() {
        QFETCH(QString, conditions);
        QFETCH(bool, coreAccepts);
        QFETCH(QString, summary);
        AutomationAccount a;
        const auto saved = AutomationService::saveRule(
            *a.db, QString::fromStdString(automationCoreId(50)), QStringLiteral("r"), conditions,
            QStringLiteral("mark_read"), QStringLiteral("{}"), QStringLiteral("manual"), 1);
        QCOMPARE(saved.has_value(), coreAccepts);
        // Refused rows must stop here. Nothing was stored under id 50, and storedRule() below
        // would unwrap a rule that does not exist.
        if (!coreAccepts) {
            QVERIFY(QString::fromStdString(saved.error().display())
                        .contains(QStringLiteral(
                            "automation rule uses an unsupported condition or action")));
            return;
        }
        QCOMPARE(automationRuleSummary(storedRule(*a.db, 50)), summary);
    }

    void snoozeParams_data() {
        QTest::addColumn<QString>("params");
        QTest::addColumn<int>("preset");  // -1: none
        // The preset column carries the enum as an int so that -1 can stand for a missing preset
        // in the same column.
        QTest::newRow("later today")
            << R"({"preset":"later_today"})" << int(SnoozePreset::laterToday);
        // Other keys beside the preset do not disturb reading it, which matters because the editor
        // writes "retroactive" into the same object.
        QTest::newRow("tomorrow") << R"({"preset":"tomorrow","retroactive":true})"
                                  << int(SnoozePreset::tomorrow);
        QTest::newRow("this weekend")
            << R"({"preset":"this_weekend"})" << int(SnoozePreset::thisWeekend);
        QTest::newRow("next week") << R"({"preset":"next_week"})" << int(SnoozePreset::nextWeek);
        // Preset names are matched with their case: "tomorrow" is known and "Tomorrow" is not.
        // Nothing is guessed from a near match; the result is simply no preset.
        QTest::newRow("capitalised") << R"({"preset":"Tomorrow"})" << -1;
        QTest::newRow("custom") << R"({"preset":"custom"})" << -1;
        QTest::newRow("not a string") << R"({"preset":1})" << -1;
        QTest::newRow("null") << R"({"preset":null})" << -1;
        QTest::newRow("empty") << "{}" << -1;
        QTest::newRow("not an object") << R"(["tomorrow"])" << -1;
    }
    void snoozeParams() {
        QFETCH(QString, params);
        QFETCH(int, preset);
        // An empty optional becomes -1 here to match the table. This works as long as no
        // SnoozePreset enumerator has that value itself.
        const auto got = AutomationSnoozeParams(params).preset();
        QCOMPARE(got ? int(*got) : -1, preset);
    }

    // The editor reads parameters more leniently than AutomationSnoozeParams. A preset of the
    // wrong type becomes "tomorrow" here, where the other reader reports none, and a "retroactive"
    // that is not a JSON boolean counts as off.
    void editorParams() {
        const auto read =
            readEditorActionParams(QStringLiteral(R"({"preset":7,"retroactive":"yes"})"));
        QCOMPARE(read.snoozePreset, QStringLiteral("tomorrow"));
        QVERIFY(!read.retroactive);
        const auto kept =
            readEditorActionParams(QStringLiteral(R"({"preset":"next_week","retroactive":true})"));
        QCOMPARE(kept.snoozePreset, QStringLiteral("next_week"));
        QVERIFY(kept.retroactive);
        QCOMPARE(editorActionParamsJson(true, QStringLiteral("snooze"), QStringLiteral("tomorrow")),
                 QStringLiteral(R"({"preset":"tomorrow","retroactive":true})"));
        // The preset is passed in but left out of the result, because it is written for the snooze
        // action only. The retroactive flag is written either way, also when it is false.
        QCOMPARE(
            editorActionParamsJson(false, QStringLiteral("archive"), QStringLiteral("tomorrow")),
            QStringLiteral(R"({"retroactive":false})"));
    }

    void strictDecimal_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        // Accepted are digits, optionally followed by a point and more digits. Leading zeros do no
        // harm, so "007" passes.
        for (const char* ok : {"0", "1.5", "14", "007"}) {
            QTest::newRow(ok) << QString::fromLatin1(ok) << true;
        }
        // The refused forms are those a general number parser might let through: signs, exponents,
        // hexadecimal, infinity and NaN, a point without digits on one side, a comma as separator,
        // and a leading space. The text must therefore be trimmed before it gets here, which is
        // why " 3 " can still pass as an age in validation_data().
        for (const char* bad : {"-1", "a", "1a", "inf", "nan", "1e400", "1e3", "0x10", "1.", ".5",
                                " 1", "+1", "1,5", ""}) {
            QTest::newRow(bad) << QString::fromLatin1(bad) << false;
        }
    }
    void strictDecimal() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(parseStrictDecimal(text).has_value(), accepted);
    }

    void validation_data() {
        QTest::addColumn<QList<Condition>>("conditions");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("message");
        // Stands for "no error". validation() turns an absent message into an empty text, so
        // accepted and refused rows can share one message column.
        const QString ok;
        const QString domain = QStringLiteral("Enter a domain such as example.com.");
        const auto row = [](const char* name, QList<Condition> c, const char* action,
                            const char* preset, QString message) {
            QTest::newRow(name) << c << QString::fromLatin1(action) << QString::fromLatin1(preset)
                                << message;
        };
        row("no conditions", {}, "archive", "tomorrow",
            QStringLiteral("Add at least one condition."));
        // Three spaces count as empty, so the value is trimmed before it is checked for being
        // filled in. For the same reason the padded address in "sender ok" passes.
        row("spaces only", {cond("sender_email", "   ")}, "archive", "tomorrow",
            QStringLiteral("Complete every condition."));
        // Both conditions are faulty, but the message belongs to the empty subject. Alone, the
        // unknown field gives the message about a newer version, as the row "unknown field" shows,
        // so this pins that conditions are checked from the top.
        row("first failing row decides", {cond("subject", ""), cond("mystery", "x")}, "archive",
            "tomorrow", QStringLiteral("Complete every condition."));
        row("sender ok", {cond("sender_email", " a@b.example ")}, "archive", "", ok);
        // Nothing is required in front of the @. The address check asks for a single @ and a dot,
        // as the next two rows show by breaking one of these at a time.
        row("sender with nothing before @", {cond("sender_email", "@b.example")}, "archive", "",
            ok);
        row("sender with two @", {cond("sender_email", "a@b@c.example")}, "archive", "",
            QStringLiteral("Enter a complete sender address."));
        row("sender without dot", {cond("sender_email", "a@localhost")}, "archive", "",
            QStringLiteral("Enter a complete sender address."));
        row("domain ok", {cond("sender_domain", "news.example")}, "archive", "", ok);
        row("domain with @", {cond("sender_domain", "@news.example")}, "archive", "", domain);
        row("domain without dot", {cond("sender_domain", "localhost")}, "archive", "", domain);
        // Fractions of a day are allowed, and zero is the lowest age. The padded " 3 " passes
        // because the value is trimmed before the strict parser sees it.
        for (const char* days : {"0", "1.5", "14", " 3 "}) {
            QTest::newRow(qPrintable(QStringLiteral("age %1").arg(QString::fromLatin1(days))))
                << QList<Condition>{cond("age_days", days)} << QStringLiteral("archive")
                << QString() << ok;
        }
        // A malformed number and a negative one get the same message, since both fail the same
        // strict parse.
        for (const char* days : {"-1", "a", "3d", "inf", "1e400", "nan", "0x1A"}) {
            QTest::newRow(qPrintable(QStringLiteral("age %1").arg(QString::fromLatin1(days))))
                << QList<Condition>{cond("age_days", days)} << QStringLiteral("archive")
                << QString() << QStringLiteral("Age must be zero or more days.");
        }
        row("account in upper case", {cond("account", "00000000-0000-4000-8000-000000000003")},
            "archive", "", ok);
        row("account unknown", {cond("account", "00000000-0000-4000-8000-000000000004")}, "archive",
            "", QStringLiteral("Choose an available message account."));
        // validation() offers only "Label_7", and labels are compared with their case, so
        // "label_7" in the next row counts as unavailable.
        row("label exact", {cond("label", "Label_7")}, "archive", "", ok);
        row("label in another case", {cond("label", "label_7")}, "archive", "",
            QStringLiteral("Choose an available label."));
        row("subject and unread", {cond("subject", "x"), cond("unread", "false")}, "archive", "",
            ok);
        row("unknown field", {cond("mystery", "x")}, "archive", "",
            QStringLiteral("This condition needs a newer version of Corvanta."));
        row("snooze with a time", {cond("subject", "x")}, "snooze", "tomorrow", ok);
        // "tomorrow" is a preset the snooze action accepts. "custom" in the next row is not, which
        // agrees with snoozeParams(), where it yields no preset.
        row("snooze without", {cond("subject", "x")}, "snooze", "custom",
            QStringLiteral("Choose a snooze time."));
        // Both the condition and the snooze time are wrong here, and the condition's message wins:
        // the action is looked at only after the conditions have passed.
        row("condition before snooze", {cond("subject", "")}, "snooze", "custom",
            QStringLiteral("Complete every condition."));
        // The same "custom" that blocks a snooze rule is harmless for "trash", so a leftover
        // preset cannot keep a rule with another action from being saved.
        row("preset ignored elsewhere", {cond("subject", "x")}, "trash", "custom", ok);
    }
    void validation() {
        QFETCH(QList<Condition>, conditions);
        QFETCH(QString, action);
        QFETCH(QString, preset);
        QFETCH(QString, message);
        // The members are filled by position: conditions, action, preset, available accounts,
        // available labels. The first three come from the row, and the last two are the same for
        // every row.
        AutomationValidationInput input{
            conditions, action, preset, {kMailChannel}, {QStringLiteral("Label_7")}};
        QCOMPARE(automationValidationError(input).value_or(QString()), message);
    }

    void fieldReset() {
        Condition c = cond("sender_email", "a@b.example");
        // Changing the field discards the old address, which would make no sense as an unread
        // value. An unread condition starts at "true" and is complete at once, whereas a subject
        // starts empty and has to be filled in.
        resetCondition(c, QStringLiteral("unread"));
        QCOMPARE(c.operatorName, QStringLiteral("equals"));
        QCOMPARE(c.value, QStringLiteral("true"));
        resetCondition(c, QStringLiteral("subject"));
        QCOMPARE(c.operatorName, QStringLiteral("contains"));
        QCOMPARE(c.value, QString());
        QCOMPARE(automationPlaceholder(QStringLiteral("mystery")), QStringLiteral("Value"));
    }

    void applyLabel_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<QString>("label");
        QTest::newRow("9999") << qint64(9999) << false << "Apply to 9999 existing messages too";
        // From 10,000 on, the label no longer claims an exact count. One less is still printed
        // exactly, and without a thousands separator.
        QTest::newRow("10000") << qint64(10000) << false
                               << "Apply to 10,000+ existing messages too";
        QTest::newRow("0") << qint64(0) << false << "Apply to 0 existing messages too";
        // Loading takes precedence over the number, so a count left from an earlier query is not
        // shown as if it were current.
        QTest::newRow("loading") << qint64(9999) << true << "Checking existing messages…";
    }
    void applyLabel() {
        QFETCH(qint64, count);
        QFETCH(bool, loading);
        QFETCH(QString, label);
        QCOMPARE(automationApplyLabel(count, loading), label);
    }

    // A new rule opens with one empty "Sender" row and cannot be saved; rows add and remove;
    // the count lands 300 ms after the last edit.
    void newRuleEditor() {
        AutomationAccount a;
        const double now = AutomationAccount::realNow();
        // Two messages from the same sender, so the condition typed below has to give a count of
        // exactly 2.
        QVERIFY(a.db->upsert_messages({automationMessage(10, "Ann <ann@news.example>", now, 60),
                                       automationMessage(11, "Ann <ann@news.example>", now, 90)})
                    .has_value());
        // The rule argument is empty, which opens the editor for a new rule. Passing the account's
        // scheduler puts the delay of the count under the test's control, so it can be stepped to
        // the millisecond.
        AutomationRuleEditor editor(a.service, {{}, {}, &a.scheduler, nullptr}, std::nullopt);
        QCOMPARE(editor.title(), QStringLiteral("New automation"));
        QCOMPARE(editor.conditionList().size(), 1);
        QCOMPARE(editor.conditionList().front().field, QStringLiteral("sender_email"));
        QCOMPARE(editor.action(), QStringLiteral("archive"));
        QVERIFY(!editor.appliesRetroactively());
        QCOMPARE(editor.validationError(),
                 std::optional<QString>(QStringLiteral("Complete every condition.")));
        QVERIFY(!editor.canSave());
        // The preview already reports loading once the editor is shown, before any value has been
        // entered.
        editor.shown();
        QVERIFY(editor.isPreviewLoading());
        editor.setConditionValue(0, QStringLiteral("ann@news.example"));
        // The times are absolute on the test's scheduler. The edit happened at 0, so at 299 the
        // count must still be pending and at 300 it falls due.
        a.scheduler.advanceTo(std::chrono::milliseconds(299));
        QVERIFY(editor.isPreviewLoading());
        a.scheduler.advanceTo(std::chrono::milliseconds(300));
        // Reaching 300 ms only starts the query. Its result arrives through the event loop, so the
        // test has to keep trying instead of checking once.
        QTRY_VERIFY(!editor.isPreviewLoading());
        QCOMPARE(editor.matchCount(), 2);
        QCOMPARE(editor.applyLabel(), QStringLiteral("Apply to 2 existing messages too"));
        editor.addCondition();
        QCOMPARE(editor.conditionList().size(), 2);
        QCOMPARE(editor.conditionList().at(1).field, QStringLiteral("subject"));
        // The upper index goes first. That leaves a single row at index 0, and the second call
        // then has to do nothing.
        editor.removeCondition(1);
        editor.removeCondition(0);  // the last row stays
        QCOMPARE(editor.conditionList().size(), 1);
        // Leaving "Snooze" drops the preset from the parameters; the chosen time stays.
        editor.setAction(QStringLiteral("snooze"));
        editor.setSnoozePreset(QStringLiteral("next_week"));
        QCOMPARE(editor.actionParamsJson(),
                 QStringLiteral(R"({"preset":"next_week","retroactive":false})"));
        editor.setAction(QStringLiteral("archive"));
        QCOMPARE(editor.actionParamsJson(), QStringLiteral(R"({"retroactive":false})"));
        QCOMPARE(editor.snoozePreset(), QStringLiteral("next_week"));
    }

    // Editing keeps the stored switch: a disabled retroactive rule stays disabled after a
    // rename, and no message is touched. A new identical rule is refused; new rules start on.
    void savesKeepTheStoredSwitch() {
        AutomationAccount a;
        const double now = AutomationAccount::realNow();
        QVERIFY(a.db->upsert_messages({automationMessage(10, "Ann <ann@news.example>", now, 60)})
                    .has_value());
        // The rule matches message 10 and is retroactive, so an application to existing mail would
        // show in that message's status. It is disabled before it is created, and that is the
        // state the save must carry over.
        auto draft = automationDraft(50, senderConditions("ann@news.example"), "archive",
                                     R"({"retroactive":true})", now - 600);
        draft.enabled = false;
        QVERIFY(createRule(*a.db, draft));
        // The rule was written directly to the database. The service's list has to be refreshed
        // before front() can find it.
        wait(a.service->refreshState());
        {
            AutomationRuleEditor editor(a.service, {}, a.service->rules().front());
            QCOMPARE(editor.title(), QStringLiteral("Edit automation"));
            QVERIFY(editor.appliesRetroactively());
            editor.setName(QStringLiteral("Renamed"));
            // The spy must exist before save() is called, or a signal sent early would be missed.
            QSignalSpy saved(&editor, &AutomationRuleEditor::saved);
            editor.save();
            QTRY_COMPARE(saved.count(), 1);
            QCOMPARE(editor.saveError(), QString());
        }
        // Lets any work that the save set off finish first. Without it the check for "pending"
        // could pass merely because nothing had run yet.
        a.settle();
        const auto rule = storedRule(*a.db, 50);
        QCOMPARE(rule.name, std::string("Renamed"));
        QVERIFY(!rule.enabled);
        QCOMPARE(a.db->get_message(automationCoreId(10))->status, std::string("pending"));

        AutomationRuleEditor duplicate(a.service, {}, std::nullopt);
        // Gives the new rule the condition, action and retroactive setting of the stored one. The
        // stored rule has been renamed and is switched off, so neither of those is enough to make
        // two rules different.
        duplicate.setConditionValue(0, QStringLiteral("ann@news.example"));
        duplicate.setAppliesRetroactively(true);
        QSignalSpy changed(&duplicate, &AutomationRuleEditor::changed);
        duplicate.save();
        // Waits for the end of the save itself, since the expected outcome is an error message and
        // not a dismissed editor.
        QTRY_VERIFY(!duplicate.isSaving());
        QCOMPARE(duplicate.saveError(), QStringLiteral("An identical automation already exists."));

        AutomationRuleEditor fresh(a.service, {}, std::nullopt);
        fresh.setConditionValue(0, QStringLiteral("bob@news.example"));
        QSignalSpy dismissed(&fresh, &AutomationRuleEditor::dismissed);
        fresh.save();
        QTRY_COMPARE(dismissed.count(), 1);
        const auto rules = *a.db->list_automation_rules();
        QCOMPARE(rules.size(), std::size_t{2});
        for (const auto& r : rules) {
            // Works out the expected switch for each rule: off for id 50, which was stored
            // disabled, and on for the rule just created.
            QCOMPARE(r.enabled, r.id != automationCoreId(50));
        }
    }

    // A stored rule whose conditions do not decode opens with the default row and keeps its
    // name, action and parameters.
    void undecodableRuleOpensWithDefaults() {
        // The rule is handed to the editor without being stored, so the editor has to work from
        // the object it receives.
        core::AutomationRule rule;
        rule.id = automationCoreId(50);
        rule.name = "Kept";
        // A bare true is accepted by the core but refused by the app's decoder, so such a rule can
        // really be in storage when the editor opens.
        rule.conditions = R"({"v":1,"all":[{"field":"unread","op":"equals","value":true}]})";
        rule.action = "snooze";
        rule.action_params = R"({"preset":"this_weekend","retroactive":true})";
        AutomationAccount a;
        AutomationRuleEditor editor(a.service, {}, rule);
        QCOMPARE(editor.name(), QStringLiteral("Kept"));
        QCOMPARE(editor.conditionList().size(), 1);
        QCOMPARE(editor.conditionList().front().field, QStringLiteral("sender_email"));
        QCOMPARE(editor.action(), QStringLiteral("snooze"));
        QCOMPARE(editor.snoozePreset(), QStringLiteral("this_weekend"));
        QVERIFY(editor.appliesRetroactively());
    }

    void revertWindow_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("age");
        QTest::addColumn<bool>("reversed");
        QTest::addColumn<bool>("revertible");
        // 30 days are 30 × 86,400 = 2,592,000 seconds, and the limit itself still counts as
        // inside. The next row exceeds it by a thousandth of a second and is refused.
        QTest::newRow("exactly 30 days") << "rule" << 2'592'000.0 << false << true;
        QTest::newRow("a moment older") << "rule" << 2'592'000.001 << false << false;
        // The age is negative, so the run lies 60 seconds after now. Only an upper limit applies,
        // and a clock that was set back does not take the choice to revert away.
        QTest::newRow("in the future") << "rule" << -60.0 << false << true;
        QTest::newRow("scheduler") << "scheduler" << 60.0 << false << false;
        QTest::newRow("preview") << "preview" << 60.0 << false << false;
        QTest::newRow("reversed") << "rule" << 60.0 << true << false;
    }
    void revertWindow() {
        QFETCH(QString, kind);
        QFETCH(double, age);
        QFETCH(bool, reversed);
        QFETCH(bool, revertible);
        // A fixed time keeps the limit exact. At this size a double still resolves far less than a
        // millisecond, so the 0.001 in the table survives the subtraction.
        const double now = 1'700'000'000;
        core::AutomationRun run;
        run.kind = kind.toStdString();
        run.ran_at = now - age;
        // The time of the reversal plays no part in the table; that one is set at all is what ends
        // the choice to revert.
        if (reversed) {
            run.reversed_at = now;
        }
        QCOMPARE(automationRunRevertible(run, Instant{now}), revertible);
    }

    // The rule rows: names, summaries, counts and the unsubscribe line of sender rules only.
    void settingsRows() {
        AutomationAccount a;
        // QVERIFY inside the lambda returns from the lambda only. A failed save is recorded as a
        // failure, but the test carries on with the remaining rules.
        const auto save = [&a](int id, const char* name, const char* conditions,
                               const char* action) {
            QVERIFY(AutomationService::saveRule(*a.db, QString::fromStdString(automationCoreId(id)),
                                                QString::fromLatin1(name),
                                                QString::fromLatin1(conditions),
                                                QString::fromLatin1(action), QStringLiteral("{}"),
                                                QStringLiteral("manual"), 100 + id)
                        .value_or(false));
        };
        save(
            50, "",
            R"({"v":1,"all":[{"field":"sender_email","op":"equals","value":" Ann@News.Example "}]})",
            "archive");
        // Bob has a receipt too, but the second condition narrows the rule to part of his mail, so
        // its row must not show the unsubscribe line.
        save(
            51, "Two",
            R"({"v":1,"all":[{"field":"sender_email","op":"equals","value":"bob@news.example"},{"field":"unread","op":"equals","value":"true"}]})",
            "archive");
        save(52, "Domain",
             R"({"v":1,"all":[{"field":"sender_domain","op":"equals","value":"news.example"}]})",
             "archive");
        wait(a.service->refreshState());
        AutomationSettings settings(a.service, {});
        core::SenderRule ann;
        ann.sender_email = "ann@news.example";
        ann.unsubscribed_at = 1'700'000'000;
        core::SenderRule bob;
        bob.sender_email = "bob@news.example";
        bob.unsubscribed_at = 1'700'000'000;
        settings.setSenderReceipts({ann, bob});
        // Keyed by rule id, so the checks on single rows do not depend on the order in which the
        // settings list them.
        QHash<QString, QVariantMap> rows;
        for (const QVariant& v : settings.ruleRows()) {
            rows.insert(v.toMap().value(QStringLiteral("id")).toString(), v.toMap());
        }
        const auto row = [&rows](int id) {
            return rows.value(QString::fromStdString(automationCoreId(id)));
        };
        QCOMPARE(row(50).value(QStringLiteral("name")).toString(),
                 QStringLiteral("Automation rule"));
        QCOMPARE(row(50).value(QStringLiteral("handled")).toString(),
                 QStringLiteral("Handled 0 · never run"));
        QVERIFY(row(50)
                    .value(QStringLiteral("unsubscribed"))
                    .toString()
                    .startsWith(QStringLiteral("Unsubscribed ")));
        QCOMPARE(row(51).value(QStringLiteral("unsubscribed")).toString(), QString());
        QCOMPARE(row(52).value(QStringLiteral("unsubscribed")).toString(), QString());
        QCOMPARE(row(51).value(QStringLiteral("summary")).toString(),
                 QStringLiteral("sender email bob@news.example and unread true → archive"));
        QCOMPARE(settings.ruleRows().size(), 3);
        // Exactly the final row carries isLast; the first of the three must not.
        QVERIFY(settings.ruleRows().back().toMap().value(QStringLiteral("isLast")).toBool());
        QVERIFY(!settings.ruleRows().front().toMap().value(QStringLiteral("isLast")).toBool());
        // A list entry in upper case is never found.
        core::SenderRule upper;
        upper.sender_email = "ANN@NEWS.EXAMPLE";
        upper.unsubscribed_at = 1;
        // Replaces the earlier receipts instead of adding to them. If Ann's first receipt were
        // still there, the lookup below would find a date.
        settings.setSenderReceipts({upper});
        QCOMPARE(settings.unsubscribedDate(storedRule(*a.db, 50)), std::nullopt);
        QCOMPARE(automationLastRunText(std::nullopt, Instant{0}), QStringLiteral("never run"));
        // 400 − 100 = 300 seconds, which is 5 minutes.
        QVERIFY(automationLastRunText(100.0, Instant{400})
                    .startsWith(QStringLiteral("last ran 5 minutes ago")));
    }

  private:
    // Runs the event loop until the task is done and hands back its result, so a test can call a
    // coroutine as if it were an ordinary function. The overload below serves tasks without a
    // result.
    template <class T>
    static T wait(QCoro::Task<T> task) {
        return QCoro::waitFor(task);
    }
    static void wait(QCoro::Task<> task) { QCoro::waitFor(task); }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so its generated moc
// code has to be included below for the test to link.
QTEST_MAIN(AutomationRulesTest)
#include "automation_rules_test.moc"
