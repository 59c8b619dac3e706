/*
 * Drives the drop delegates with hand-built drag data and checks which payload kind wins, what is
 * highlighted and which callbacks run. The helper offering() builds the drag, and a Recorder or a
 * local list notes the calls as text in the order they come. Highlights change during the delegate
 * call itself, but payloads arrive through the event loop, so a test runs dropSettle() between
 * performDrop and its look at the payload calls. The other slots check the JSON form of the
 * transfers and the choice of kind and placement without any drag.
 */
#include <QCoreApplication>
#include <QTest>
#include <cmath>
#include <limits>

#include "activities/drop_engine.hpp"
#include "models/uuid_text.hpp"
#include "records/message_drag_payload.hpp"

using namespace corvanta::desktop;

namespace {

const QString kDropActivity = QStringLiteral("com.corvanta.activity");
const QString kDropGroup = QStringLiteral("com.corvanta.activity-group");
const QString kMessage = QStringLiteral("com.corvanta.message");
const QString kText = QStringLiteral("text/plain;charset=utf-8");

// The number is written in decimal digits at the end of the id, so dropUid(33) ends in 33 and can
// be recognised in the recorded calls.
QUuid dropUid(int n) {
    return QUuid(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(n, 12, 10, QLatin1Char('0')));
}

QByteArray messagesText(const QStringList& ids) {
    return SidebarMessageDragPayload{SidebarMessageDragPayload::Kind::messages, ids}.textForm();
}

// Every drop and highlight of a delegate, written down in call order.
class Recorder final : public SidebarZoneDrops, public DropZoneHighlight {
  public:
    // Delegates made by sidebar() and row() on one recorder write into this same list, so calls of
    // several delegates can be compared in one sequence.
    QStringList calls;

    // A combined zone over the recorder, taking groups and activities as told.
    SidebarActivityTargetDropDelegate sidebar(bool groups, bool activities, double midpoint = 16) {
        // The answers are kept in the recorder and read back through takesGroups() and
        // takesActivities(), so a second call to sidebar() changes them for a delegate made
        // earlier as well.
        groups_ = groups;
        activities_ = activities;
        // The recorder is passed twice because it plays both parts, receiver of drops and of
        // highlights. The delegate refers back to it, so it has to stay alive until the queued
        // payloads have arrived.
        return {midpoint, *this, *this};
    }

    ActivityDropDelegate row(bool activities) {
        ActivityDropDelegate d;
        // Leaving the callback unset is what makes the row delegate refuse activities; there is no
        // separate flag.
        if (activities) {
            d.onDropActivity = [this](const QUuid& id) { dropActivity(id); };
        }
        d.onDropThreads = [this](const QStringList& ids) { dropThreads(ids); };
        d.onDropMessageIds = [this](const QList<QUuid>& ids) { dropMessageIds(ids); };
        // Cuts the line to 24 characters, exactly the length of "Failed to load Message: ", so the
        // comparison does not depend on the error text that follows.
        d.log = [this](const QString& line) { calls << QStringLiteral("log ") + line.left(24); };
        return d;
    }

    [[nodiscard]] bool takesGroups() const override { return groups_; }
    [[nodiscard]] bool takesActivities() const override { return activities_; }
    void dropGroup(const QUuid& id, ReorderDropPlacement p) override {
        // Writes the first character and the last two of the id, so the group id ending in 22 is
        // recorded as "022".
        calls << QStringLiteral("group %1 %2")
                     .arg(uuidUpper(id).left(1) + uuidUpper(id).right(2))
                     .arg(p == ReorderDropPlacement::before ? "before" : "after");
    }
    void dropActivity(const QUuid& id) override {
        calls << QStringLiteral("activity ") + uuidUpper(id).right(2);
    }
    void dropThreads(const QStringList& ids) override {
        calls << QStringLiteral("threads ") + ids.join(QLatin1Char(','));
    }
    void dropMessageIds(const QList<QUuid>& ids) override {
        QStringList texts;
        for (const QUuid& id : ids) {
            texts << uuidUpper(id).right(2);
        }
        calls << QStringLiteral("messages ") + texts.join(QLatin1Char(','));
    }
    void showGroupLine(std::optional<ReorderDropPlacement> p) override {
        calls << (p ? (*p == ReorderDropPlacement::before ? QStringLiteral("line before")
                                                          : QStringLiteral("line after"))
                    : QStringLiteral("line off"));
    }
    void showContentTarget(bool on) override {
        calls << (on ? QStringLiteral("content on") : QStringLiteral("content off"));
    }

  private:
    bool groups_ = false;
    bool activities_ = false;
};

// Puts every requested type on one single item, each with its own id: 11 for the activity, 22 for
// the group, 33 for the message text and 44 for the whole message. The digits in a recorded call
// therefore tell which payload was used. The flag internal says whether the drag comes from this
// process, and y is the pointer height that decides before or after.
DropInfo offering(const QStringList& types, bool internal = true, double y = 0) {
    DropInfo::Item item;
    for (const QString& t : types) {
        if (t == kDropActivity) {
            item.insert(t, R"({"activityId":"00000000-0000-4000-8000-000000000011"})");
        } else if (t == kDropGroup) {
            item.insert(t, R"({"groupId":"00000000-0000-4000-8000-000000000022"})");
        } else if (t == kText) {
            item.insert(t, messagesText({uuidUpper(dropUid(33))}));
        } else if (t == kMessage) {
            Message m;
            m.id = dropUid(44);
            item.insert(t, messageDragBytes(m));
        } else {
            // A type not listed above carries just "x". Plain "text/plain" without the charset
            // ends up here too, since it differs from kText.
            item.insert(t, "x");
        }
    }
    return DropInfo::single(item, QPointF(0, y), internal);
}

// Runs the queued payload callbacks. Without it a test would look at the calls before any payload
// has arrived.
void dropSettle() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

}  // namespace

class ActivityDropEngineTest : public QObject {
    Q_OBJECT

  private slots:
    void transferReading_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("reads");
        QTest::newRow("upper") << QByteArray(
                                      R"({"activityId":"0A0B0C0D-0000-4000-8000-00000000000E"})")
                               << true;
        QTest::newRow("lower") << QByteArray(
                                      R"({"activityId":"0a0b0c0d-0000-4000-8000-00000000000e"})")
                               << true;
        QTest::newRow("extra member")
            << QByteArray(R"({"x":1,"activityId":"0A0B0C0D-0000-4000-8000-00000000000E"})") << true;
        // The last part has only 11 digits, one short of a full id.
        QTest::newRow("35 characters")
            << QByteArray(R"({"activityId":"0A0B0C0D-0000-4000-8000-00000000000"})") << false;
        // QUuid itself reads an id in braces, so this row shows that the decoder is stricter than
        // the type it fills.
        QTest::newRow("braces") << QByteArray(
                                       R"({"activityId":"{0A0B0C0D-0000-4000-8000-00000000000E}"})")
                                << false;
        QTest::newRow("not JSON") << QByteArray("0A0B0C0D-0000-4000-8000-00000000000E") << false;
        QTest::newRow("no member")
            << QByteArray(R"({"groupId":"0A0B0C0D-0000-4000-8000-00000000000E"})") << false;
        QTest::newRow("not text") << QByteArray(R"({"activityId":7})") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void transferReading() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, reads);
        const auto t = decodeActivityTransfer(bytes);
        QCOMPARE(t.has_value(), reads);
        if (t) {
            // The upper and lower case rows must give the same id, as letter case does not count
            // once the text is a QUuid.
            QCOMPARE(t->activityId,
                     QUuid(QStringLiteral("{0a0b0c0d-0000-4000-8000-00000000000e}")));
        }
    }

    void transfersWriteExactlyOneUpperCaseMember() {
        const QUuid id(QStringLiteral("{0a0b0c0d-0000-4000-8000-00000000000e}"));
        // Compares whole byte arrays, so a change of spacing, letter case or member name in the
        // written form fails here.
        QCOMPARE(transferBytes(ActivityTransfer{id}),
                 QByteArray(R"({"activityId":"0A0B0C0D-0000-4000-8000-00000000000E"})"));
        QCOMPARE(transferBytes(ActivityGroupTransfer{id}),
                 QByteArray(R"({"groupId":"0A0B0C0D-0000-4000-8000-00000000000E"})"));
        QCOMPARE(decodeActivityGroupTransfer(transferBytes(ActivityGroupTransfer{id}))->groupId,
                 id);
        // Bytes that read well by default give nothing once "gone" is passed as the second
        // argument.
        QVERIFY(!decodeActivityTransfer(transferBytes(ActivityTransfer{id}), u"gone"_qs));
    }

    // Group, then activity, then text; a kind counts only where its callback is given, and the
    // custom types only from drags of this process.
    void kindPriority_data() {
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<bool>("internal");
        QTest::addColumn<bool>("groups");
        QTest::addColumn<bool>("activities");
        QTest::addColumn<QString>("hover");
        // The activity is offered first and still loses to the group. The highlight that does not
        // apply is switched off before the other comes on, which is why "content off" precedes
        // "line after".
        QTest::newRow("group and activity on a header")
            << QStringList{kDropActivity, kDropGroup} << true << true << true
            << "content off,line after";
        // With groups not taken, the choice falls through to the activity in the same drag instead
        // of refusing it.
        QTest::newRow("group and activity on the placeholder")
            << QStringList{kDropActivity, kDropGroup} << true << false << true
            << "line off,content on";
        QTest::newRow("group alone on the placeholder")
            << QStringList{kDropGroup} << true << false << true << "line off,content off";
        QTest::newRow("group and text on the placeholder")
            << QStringList{kDropGroup, kText} << true << false << true << "line off,content on";
        QTest::newRow("activity without its callback")
            << QStringList{kDropActivity} << true << true << false << "line off,content off";
        // Text counts even from another process and with both callbacks off, unlike the two custom
        // types in the rows below.
        QTest::newRow("foreign text")
            << QStringList{u"text/plain"_qs} << false << false << false << "line off,content on";
        QTest::newRow("group from another process")
            << QStringList{kDropGroup} << false << true << true << "line off,content off";
        QTest::newRow("activity from another process")
            << QStringList{kDropActivity} << false << true << true << "line off,content off";
    }
    void kindPriority() {
        QFETCH(QStringList, offered);
        QFETCH(bool, internal);
        QFETCH(bool, groups);
        QFETCH(bool, activities);
        QFETCH(QString, hover);
        Recorder r;
        const auto d = r.sidebar(groups, activities);
        // Hovers at 20, below the default midpoint of 16, so a group shows its line after. The
        // highlight is reported at once and needs no dropSettle().
        d.dropEntered(offering(offered, internal, 20));
        QCOMPARE(r.calls.join(QLatin1Char(',')), hover);
    }

    void resolvingKinds() {
        using K = ActivityDropPayloadKind;
        QCOMPARE(resolveDropPayloadKind({K::activity, K::legacyMessage},
                                        {K::activity, K::legacyMessage}),
                 std::optional(K::activity));
        QCOMPARE(resolveDropPayloadKind({K::sidebarMessage, K::legacyMessage},
                                        {K::sidebarMessage, K::legacyMessage}),
                 std::optional(K::sidebarMessage));
        // Two lists without a kind in common resolve to nothing.
        QCOMPARE(resolveDropPayloadKind({K::activity}, {K::sidebarMessage}), std::nullopt);
    }

    // The header splits at 16: 15.9 before, 16 after, NaN after.
    void placementAtTheMidpoint() {
        QCOMPARE(dropPlacement(15.9, 16), ReorderDropPlacement::before);
        QCOMPARE(dropPlacement(16, 16), ReorderDropPlacement::after);
        // NaN is not less than any number, so it cannot fall on the before side.
        QCOMPARE(dropPlacement(std::numeric_limits<double>::quiet_NaN(), 16),
                 ReorderDropPlacement::after);
        Recorder r;
        const auto d = r.sidebar(true, true);
        // Two drops are made before the queue runs, and their payloads must still arrive in the
        // order of the drops, each with the placement of its own height.
        QVERIFY(d.performDrop(offering({kDropGroup}, true, 15.9), this));
        QVERIFY(d.performDrop(offering({kDropGroup}, true, 16), this));
        dropSettle();
        QCOMPARE(r.calls.filter(u"group"_qs),
                 (QStringList{u"group 022 before"_qs, u"group 022 after"_qs}));
    }

    // The indicators clear inside the drop, the drop answers, then the payload arrives.
    void indicatorsClearThenTheDropReturnsThenTheCallbackRuns() {
        Recorder r;
        const auto d = r.sidebar(true, true);
        const bool accepted = d.performDrop(offering({kDropActivity}), this);
        // Writes a marker between the drop and the event loop. An activity entry in front of it
        // would mean that the callback ran inside performDrop.
        r.calls << QStringLiteral("returned %1").arg(accepted);
        dropSettle();
        QCOMPARE(r.calls, (QStringList{u"line off"_qs, u"content off"_qs, u"returned 1"_qs,
                                       u"activity 11"_qs}));
    }

    void twoPayloadsTwoCalls() {
        Recorder r;
        const auto d = r.sidebar(false, true);
        DropInfo info = offering({kDropActivity});
        info.items.push_back(
            {{kDropActivity, R"({"activityId":"00000000-0000-4000-8000-000000000012"})"}});
        // The third item offers the right type but cannot be decoded. The drop is still accepted,
        // the item causes no call, and the two readable ones arrive in item order.
        info.items.push_back({{kDropActivity, "not json"}});
        QVERIFY(d.performDrop(info, this));
        // Nothing may have been delivered yet, since the event loop has not run since the drop.
        QCOMPARE(r.calls.filter(u"activity"_qs).size(), 0);
        dropSettle();
        QCOMPARE(r.calls.filter(u"activity"_qs),
                 (QStringList{u"activity 11"_qs, u"activity 12"_qs}));
    }

    // Text from anywhere is taken (a copy), but text that is no message payload calls nothing;
    // over 64 KiB it is not even decoded.
    void foreignTextIsAcceptedButCallsNothing() {
        Recorder r;
        const auto d = r.sidebar(false, false);
        // The four texts fail in different ways: a plain word, 71680 bytes without the prefix, the
        // prefix followed by 71680 bytes, and a well-formed payload whose id is no UUID. Both
        // sizes lie above the limit of 65536.
        for (const QByteArray& text :
             {QByteArray("hello"), QByteArray(70 * 1024, 'a'),
              SidebarMessageDragPayload::prefix.toString().toUtf8() + QByteArray(70 * 1024, 'A'),
              messagesText({u"not-a-uuid"_qs})}) {
            const DropInfo info = DropInfo::single({{u"text/plain"_qs, text}}, {}, false);
            QVERIFY(d.validateDrop(info));
            QCOMPARE(d.dropUpdated(info), DropProposal::copy);
            QVERIFY(d.performDrop(info, this));
        }
        dropSettle();
        // Filters by kind because the list also holds the highlight calls of the four drops.
        QVERIFY(r.calls.filter(u"threads"_qs).isEmpty());
        QVERIFY(r.calls.filter(u"messages"_qs).isEmpty());
    }

    void messagePayloadsReachTheirCallbacks() {
        Recorder r;
        const auto d = r.sidebar(false, false);
        // The empty id and the repeated t1 must be gone by the time the callback runs, leaving
        // "t1,t2".
        const QByteArray threads = SidebarMessageDragPayload{
            SidebarMessageDragPayload::Kind::threads,
            {u"t1"_qs, u""_qs, u"t2"_qs,
             u"t1"_qs}}.textForm();
        QVERIFY(d.performDrop(DropInfo::single({{kText, threads}}, {}, true), this));
        // Two ids in one text payload make one call with both, whereas two whole messages in the
        // row's test below make one call each.
        QVERIFY(d.performDrop(
            DropInfo::single(
                {{kText, messagesText({uuidUpper(dropUid(33)), uuidUpper(dropUid(34))})}}, {},
                true),
            this));
        dropSettle();
        QCOMPARE(r.calls.filter(QRegularExpression(u"^(threads|messages)"_qs)),
                 (QStringList{u"threads t1,t2"_qs, u"messages 33,34"_qs}));
    }

    void theRowTakesActivitiesThenTextThenWholeMessages() {
        Recorder r;
        const auto withActivities = r.row(true);
        const auto without = r.row(false);
        // The row refuses an activity when its callback is unset and refuses a group as well, so
        // neither is valid here.
        QVERIFY(!without.validateDrop(offering({kDropActivity})));
        QVERIFY(!without.validateDrop(offering({kDropGroup})));
        QCOMPARE(withActivities.payloadKind(offering({kDropActivity, kText, kMessage})),
                 std::optional(ActivityDropPayloadKind::activity));
        QCOMPARE(without.payloadKind(offering({kText, kMessage})),
                 std::optional(ActivityDropPayloadKind::sidebarMessage));
        // A whole message from another process is not offered at all.
        QVERIFY(!without.validateDrop(offering({kMessage}, false)));

        // Two whole messages: two calls, each with its id only; a bad one is logged.
        DropInfo info = offering({kMessage});
        Message second;
        second.id = dropUid(45);
        info.items.push_back({{kMessage, messageDragBytes(second)}});
        // This is valid JSON but not a message, so decoding fails. It is logged after the two good
        // items have been delivered and does not stop them.
        info.items.push_back({{kMessage, "{}"}});
        QVERIFY(without.performDrop(info, this));
        dropSettle();
        QCOMPARE(r.calls, (QStringList{u"messages 44"_qs, u"messages 45"_qs,
                                       u"log Failed to load Message: "_qs}));
    }

    void theTransferZoneReportsHoverAndDrops() {
        QStringList calls;
        ActivityTransferDropDelegate d;
        d.onTargetChange = [&calls](bool on) { calls << (on ? u"on"_qs : u"off"_qs); };
        d.onDrop = [&calls](const QUuid& id) { calls << uuidUpper(id).right(2); };
        d.dropEntered(offering({kDropActivity}));
        d.dropExited(offering({kDropActivity}));
        QVERIFY(!d.validateDrop(offering({kDropActivity}, false)));
        QVERIFY(!d.performDrop(offering({kText}), this));
        QVERIFY(d.performDrop(offering({kDropActivity}), this));
        dropSettle();
        // The first off comes from dropExited, the second from the refused text drop and the third
        // from the accepted one. Even a refused drop clears the hover, while validateDrop reports
        // nothing.
        QCOMPARE(calls, (QStringList{u"on"_qs, u"off"_qs, u"off"_qs, u"off"_qs, u"11"_qs}));

        QStringList groupCalls;
        ActivityGroupTransferDropDelegate g;
        g.midpoint = 10;
        g.onTargetChange = [&groupCalls](std::optional<ReorderDropPlacement> p) {
            groupCalls << (p ? (*p == ReorderDropPlacement::before ? u"before"_qs : u"after"_qs)
                             : u"none"_qs);
        };
        g.onDrop = [&groupCalls](const QUuid&, ReorderDropPlacement p) {
            groupCalls << (p == ReorderDropPlacement::before ? u"drop before"_qs
                                                             : u"drop after"_qs);
        };
        // A height of 3 lies above the midpoint of 10, so the hover reports before. A transfer is
        // proposed as a move, where text in the sidebar zone is a copy. The drop then clears the
        // line and delivers the same placement from the queue.
        QCOMPARE(g.dropUpdated(offering({kDropGroup}, true, 3)), DropProposal::move);
        QVERIFY(g.performDrop(offering({kDropGroup}, true, 3), this));
        dropSettle();
        QCOMPARE(groupCalls, (QStringList{u"before"_qs, u"none"_qs, u"drop before"_qs}));
    }
};

// An application object without a GUI is enough, because the drags are built by hand and only the
// event queue is needed.
QTEST_GUILESS_MAIN(ActivityDropEngineTest)
#include "activity_drop_engine_test.moc"
