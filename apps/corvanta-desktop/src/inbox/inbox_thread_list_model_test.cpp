// The inbox list's models: keyed diffs checked by QAbstractItemModelTester and by the rows'
// persistent indexes, the split sections, the drag text, the models bound to a controller, and
// a later visit of the inbox starting from the rows the last one holds.

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <utility>

#include "data/change_names.hpp"
#include "inbox/inbox_controller.hpp"
#include "inbox/inbox_navigation_testutil.hpp"
#include "inbox/inbox_screens.hpp"
#include "inbox/inbox_thread_list_model.hpp"
#include "live/change_center.hpp"
#include "live/scheduler.hpp"
#include "records/message_drag_payload.hpp"

using namespace corvanta::desktop;

namespace {

// Every conversation's timestamp and each clock passed to a model or controller derives from this
// one instant. A model built without a clock reads the system time, so the tests that do so
// compare no time text.
constexpr Instant kNow{1'800'000'000.0};
using Tester = QAbstractItemModelTester;

// A conversation of one message; `tag` picks its stored row: "r" needs a reply, "p" is high
// priority, "rp" both, empty none.
MessageThread conv(const QString& key, const QString& tag = {}, const QString& title = {}) {
    MessageThread t;
    t.id = key;
    Message m;
    // A version 5 UUID depends only on its inputs, so the same key gives the same message id in
    // every call. Two lists built from the same keys therefore compare equal, which the tests
    // expecting no change signals rely on.
    m.id = QUuid::createUuidV5(QUuid(), key);
    m.title = title.isEmpty() ? QStringLiteral("Subject ") + key : title;
    m.sender = QStringLiteral("Sender ") + key;
    m.timestamp = Instant{kNow.secondsSince1970 - 120};
    t.messages = {m};
    // Without a tag `threadRow` stays unset, which is how a conversation with no stored row looks
    // to the sections.
    if (!tag.isEmpty()) {
        Thread row;
        row.id = QUuid::createUuidV5(QUuid(), QStringLiteral("row ") + key);
        row.subject = m.title;
        // The letters are looked up independently, so "rp" sets both the obligation and the high
        // priority.
        row.obligationStatus =
            tag.contains('r') ? ObligationStatus::needsReply : ObligationStatus::none;
        row.priority = tag.contains('p') ? Message::Priority::high : Message::Priority::normal;
        t.threadRow = row;
    }
    return t;
}

// An empty string gives an empty list, because empty parts are skipped. Repeated keys are kept:
// "a,b,a,c" gives four conversations, and dropping the second "a" is left to the model.
QList<MessageThread> threads(const QString& keys) {
    QList<MessageThread> out;
    for (const QString& key : keys.split(',', Qt::SkipEmptyParts)) {
        out << conv(key);
    }
    return out;
}

// Reads through `data()` rather than `threads()`, so one helper serves both the plain and the
// sections model. Keys must not contain a comma, since the result is compared as joined text.
QString keysOf(const QAbstractItemModel& model) {
    QStringList keys;
    for (int row = 0; row < model.rowCount(); ++row) {
        keys << model.data(model.index(row, 0), InboxThreadListModel::KeyRole).toString();
    }
    return keys.join(',');
}

// QVariant's text form is what the tests compare: a bool role reads "true" or "false", an integer
// role its decimal digits.
QString column(const QAbstractItemModel& model, int role) {
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row) {
        values << model.data(model.index(row, 0), role).toString();
    }
    return values.join(',');
}

// Counts the change signals of one diff.
struct Changes {
    // A spy counts from its construction, so build this after the model's first fill to see only
    // the diff under test.
    QSignalSpy inserted, removed, moved, changed, reset;
    explicit Changes(QAbstractItemModel* m)
        : inserted(m, &QAbstractItemModel::rowsInserted),
          removed(m, &QAbstractItemModel::rowsRemoved),
          moved(m, &QAbstractItemModel::rowsMoved),
          changed(m, &QAbstractItemModel::dataChanged),
          reset(m, &QAbstractItemModel::modelReset) {}

    // Sums rows rather than signals, because one signal covers a whole run. Its arguments are
    // parent, first and last, with last included: removing rows 1 to 3 gives 3 - 1 + 1 = 3.
    int rowsIn(QSignalSpy& spy) const {
        int n = 0;
        for (const QList<QVariant>& args : spy) {
            n += args.at(2).toInt() - args.at(1).toInt() + 1;
        }
        return n;
    }
};

// Unless pages are held, each query is answered before the call returns, and the requested scope
// is ignored. A test must therefore put its conversations in `threads` before anything queries.
struct FakeData final : InboxDataSource {
    QList<MessageThread> threads;
    // While set, the thread pages wait in `held` (a busy database queue).
    bool holdPages = false;
    QList<std::function<void()>> held;
    void queryInboxThreads(const ThreadsQueryScope&,
                           std::function<void(QList<MessageThread>)> done) override {
        if (holdPages) {
            // The page is copied when the query is made, so a held answer delivers the list as it
            // was then, even if `threads` is replaced before it is released.
            held << [done = std::move(done), page = threads] { done(page); };
            return;
        }
        done(threads);
    }
    void answerHeldPages() {
        // The flag is cleared first so that a query made from inside one of these answers is
        // served directly instead of being held again.
        holdPages = false;
        // The waiting answers are moved out of `held` before any runs, so the loop never walks a
        // list that a callback could change.
        for (const auto& answer : std::exchange(held, {})) {
            answer();
        }
    }
    void queryMessages(const MessagesQueryScope&,
                       std::function<void(QList<Message>)> done) override {
        done({});
    }
    void queryInboxHeaderCounts(std::function<void(InboxThreadCounts)> done) override { done({}); }
    void channels(std::function<void(QList<Channel>)> done) override { done({}); }
    void connections(std::function<void(QList<Connection>)> done) override { done({}); }
};

// The member order matters: members are destroyed in reverse, so the model goes before the
// controller, and the controller before the center and scheduler it was given by raw pointer.
struct Bound {
    ChangeCenter center;
    ManualScheduler clock;
    std::shared_ptr<FakeData> data = std::make_shared<FakeData>();
    std::shared_ptr<testing::RecordingInboxNavigation> navigation =
        std::make_shared<testing::RecordingInboxNavigation>();
    // A reference into the navigation object, so `navigation` has to be declared, and thus
    // initialised, before it.
    QList<QString>& opened = navigation->opened;
    std::unique_ptr<InboxController> inbox;
    std::unique_ptr<InboxThreadListModel> model;

    explicit Bound(const QString& keys) {
        // Must come before `show()`, since the source answers with whatever it holds at the moment
        // of the query.
        data->threads = threads(keys);
        InboxController::Options options;
        options.data = data;
        options.now = [] { return kNow; };
        options.queryOptions = {&center, &clock};
        options.navigation = navigation;
        inbox = std::make_unique<InboxController>(std::move(options), MessageFilter{});
        inbox->show();
        // Advancing to the scheduler's own present gives it a turn without letting any time pass.
        clock.advanceTo(clock.now());
        // Built after the controller has been shown, so the model has to pick up rows that already
        // exist and not only later results.
        model = std::make_unique<InboxThreadListModel>(inbox.get(), [] { return kNow; });
    }

    // A new thread result, read at once as after a change the user made.
    void reload(const QString& keys) {
        // The new list is in place before the change is posted, because the post carries no
        // conversations and only causes the source to be asked again.
        data->threads = threads(keys);
        center.post(
            {changes::messagesUpdated, {{QStringLiteral("origin"), QStringLiteral("user")}}, {}});
        // Events run before the scheduler gets its turn, so that whatever the post left in the
        // event queue has been handled by then.
        QCoreApplication::processEvents();
        clock.advanceTo(clock.now());
    }
};

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in `_data` is not a test itself: it
// fills the table with which its namesake runs once per row, and QFETCH finds a column by the name
// and type given there.
class InboxThreadListModelTest : public QObject {
    Q_OBJECT

  private slots:
    void keyedDiffs_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // The units differ: `inserted` and `removed` count rows, however they are grouped into
        // signals, while `moved` counts move signals.
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("moved");
        QTest::newRow("first page") << ""
                                    << "a,b,c" << 3 << 0 << 0;
        QTest::newRow("same list") << "a,b,c"
                                   << "a,b,c" << 0 << 0 << 0;
        QTest::newRow("next page appended") << "a,b"
                                            << "a,b,c,d" << 2 << 0 << 0;
        QTest::newRow("new mail on top") << "a,b,c"
                                         << "x,a,b,c" << 1 << 0 << 0;
        QTest::newRow("hidden middle rows") << "a,b,c,d,e"
                                            << "a,e" << 0 << 3 << 0;
        QTest::newRow("everything gone") << "a,b,c"
                                         << "" << 0 << 3 << 0;
        // Only "c" moves, from row 2 to row 0. Rows "a" and "b" shift down as a result and must
        // not be reported as moves of their own.
        QTest::newRow("a reply moves a row up") << "a,b,c,d"
                                                << "c,a,b,d" << 0 << 0 << 1;
        // Three moves are enough for four rows: a,b,c,d becomes d,a,b,c, then d,c,a,b, then
        // d,c,b,a, which leaves "a" in place.
        QTest::newRow("reversed") << "a,b,c,d"
                                  << "d,c,b,a" << 0 << 0 << 3;
        // "c" and "d" leave and x, y and z arrive. The rows that stay go from a,b,e to e,a,b and
        // then e,b,a, which makes the two moves.
        QTest::newRow("mixed") << "a,b,c,d,e"
                               << "e,x,b,y,z,a" << 3 << 2 << 2;
        QTest::newRow("repeated key keeps its first place") << ""
                                                            << "a,b,a,c" << 3 << 0 << 0;
    }

    // Rows that stay keep their identity: no reset, the fewest inserts and removes, and each
    // kept row's persistent index follows it to its new place.
    void keyedDiffs() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, inserted);
        QFETCH(int, removed);
        QFETCH(int, moved);
        InboxThreadListModel model(nullptr);
        // The tester checks the model's consistency on every signal and fails the running test on
        // a violation. It is attached before the first fill so that this is checked as well.
        Tester tester(&model, Tester::FailureReportingMode::QtTest);
        model.setThreads(threads(before));
        QList<QPersistentModelIndex> kept;
        for (int row = 0; row < model.rowCount(); ++row) {
            // Qt updates a persistent index from the model's announced moves, inserts and removes,
            // and invalidates it when its row is removed. Entry i of `kept` belongs to entry i of
            // `keysBefore`.
            kept << QPersistentModelIndex(model.index(row));
        }
        const QStringList keysBefore = keysOf(model).split(',', Qt::SkipEmptyParts);
        Changes changes(&model);
        QSignalSpy count(&model, &InboxThreadListModel::countChanged);

        model.setThreads(threads(after));

        // The reference result is worked out separately from the model: the first occurrence of
        // each key in input order, so "a,b,a,c" becomes a,b,c.
        QStringList expected;
        for (const QString& key : after.split(',', Qt::SkipEmptyParts)) {
            if (!expected.contains(key)) {
                expected << key;
            }
        }
        QCOMPARE(keysOf(model), expected.join(','));
        QCOMPARE(changes.reset.size(), 0);
        QCOMPARE(changes.rowsIn(changes.inserted), inserted);
        QCOMPARE(changes.rowsIn(changes.removed), removed);
        QCOMPARE(changes.moved.size(), moved);
        // The count is reported at most once per list and only when the total differs. "mixed"
        // goes from 5 rows to 6 through removes and inserts, yet expects a single signal.
        QCOMPARE(count.size(), keysBefore.size() == expected.size() ? 0 : 1);
        for (int i = 0; i < kept.size(); ++i) {
            if (expected.contains(keysBefore.at(i))) {
                QVERIFY(kept.at(i).isValid());
                // Reading the key through the index checks both halves: the index moved to the
                // right row, and the row there holds the right conversation.
                QCOMPARE(kept.at(i).data(InboxThreadListModel::KeyRole).toString(),
                         keysBefore.at(i));
            } else {
                QVERIFY(!kept.at(i).isValid());
            }
        }
        // Every row knows its offset in the list.
        QStringList positions;
        for (int i = 0; i < expected.size(); ++i) {
            positions << QString::number(i);
        }
        QCOMPARE(column(model, InboxThreadListModel::PositionRole), positions.join(','));
    }

    // A changed conversation reports its own row and nothing else; selection and focus report
    // only the rows they change.
    void changesReportOnlyTheirRows() {
        InboxThreadListModel model(nullptr, [] { return kNow; });
        Tester tester(&model, Tester::FailureReportingMode::QtTest);
        model.setThreads(threads("a,b,c"));
        Changes changes(&model);
        QList<MessageThread> next = threads("a,b,c");
        // Same key but another title, so the row counts as kept with a changed value, not as a
        // remove and an insert.
        next[1] = conv("b", {}, QStringLiteral("<b>Re: plans</b>"));
        model.setThreads(next);
        // "a" and "c" are freshly built objects too, but equal to the ones held, so they cause no
        // signal.
        QCOMPARE(changes.changed.size(), 1);
        QCOMPARE(changes.changed.at(0).at(0).toModelIndex().row(), 1);
        QCOMPARE(changes.inserted.size() + changes.removed.size() + changes.moved.size(), 0);
        // Remote text is handed over as it came.
        QCOMPARE(model.data(model.index(1), InboxThreadListModel::SubjectRole).toString(),
                 QStringLiteral("<b>Re: plans</b>"));
        QVERIFY(
            !model.data(model.index(1), InboxThreadListModel::TimeTextRole).toString().isEmpty());

        changes.changed.clear();
        // "gone" is selected without being listed. It has no row to report, so the two signals
        // come from "a" and "c".
        model.setSelectedKeys({"a", "c", "gone"});
        QCOMPARE(changes.changed.size(), 2);
        model.setSelectedKeys({"a"});
        // The spy is not cleared in between: 2 from before plus 1 for "c" losing its selection.
        // "a" stays selected and is not reported again.
        QCOMPARE(changes.changed.size(), 3);
        QCOMPARE(column(model, InboxThreadListModel::SelectedRole),
                 QStringLiteral("true,false,false"));
        model.setFocusedKey(QStringLiteral("b"));
        model.setFocusedKey(QStringLiteral("c"));
        // Three selection changes so far, one for "b" gaining the focus, then two as the focus
        // goes from "b" to "c", since both the old and the new row are redrawn.
        QCOMPARE(changes.changed.size(), 3 + 1 + 2);
        QCOMPARE(column(model, InboxThreadListModel::FocusedRole),
                 QStringLiteral("false,false,true"));
    }

    // A view that fills the gap of a removed row reads the row below before its new content
    // is in place; the change reported next for that row shows the new content.
    void changedRowReadDuringARemovalShowsItsNewCells() {
        InboxThreadListModel model(nullptr, [] { return kNow; });
        model.setThreads(threads("a,b"));
        // When "a" has been removed, "b" sits at row 0 with its old title. This read makes the
        // model keep those old cells for row 0 and key "b", the same row and key that the change
        // is then reported for.
        connect(&model, &QAbstractItemModel::rowsRemoved, &model,
                [&] { (void)model.data(model.index(0), InboxThreadListModel::TitleRole); });
        QStringList shown;
        connect(&model, &QAbstractItemModel::dataChanged, &model,
                [&](const QModelIndex& at, const QModelIndex&, const QList<int>& roles) {
                    // An empty role list is Qt's way of saying that anything in the row may have
                    // changed. Signals naming particular roles are left out, so `shown` gets one
                    // entry per full row change.
                    if (roles.isEmpty()) {
                        shown << model.data(at, InboxThreadListModel::TitleRole).toString();
                    }
                });
        model.setThreads({conv("b", {}, QStringLiteral("Re: new plans"))});
        QCOMPARE(shown, QStringList{QStringLiteral("Re: new plans")});
    }

    void sections_data() {
        QTest::addColumn<QList<MessageThread>>("visible");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("sections");
        QTest::addColumn<QString>("positions");
        QTest::newRow("no stored rows: one section") << threads("a,b") << "a,b"
                                                     << "everything,everything"
                                                     << "0,1";
        // "b" has both marks but appears once, because needing a reply is decided before priority.
        // Groups are b,d then c then a, and each keeps its place in the visible list: 1,3,2,0.
        QTest::newRow("reply and priority under needs reply only")
            << QList<MessageThread>{conv("a"), conv("b", "rp"), conv("c", "p"), conv("d", "r")}
            << "b,d,c,a"
            << "needs-reply,needs-reply,priority,everything"
            << "1,3,2,0";
        // Groups without rows leave no trace: both rows fall under priority and keep their source
        // order.
        QTest::newRow("only high priority")
            << QList<MessageThread>{conv("a", "p"), conv("b", "p")} << "a,b"
            << "priority,priority"
            << "0,1";
        QTest::newRow("empty") << QList<MessageThread>{} << ""
                               << ""
                               << "";
    }

    // The split order, each row with its section and its place in the visible list.
    void sections() {
        QFETCH(QList<MessageThread>, visible);
        QFETCH(QString, keys);
        QFETCH(QString, sections);
        QFETCH(QString, positions);
        InboxThreadListModel model(nullptr);
        // Attached while the source is still empty, so the rows arrive through the source's
        // signals and not from the constructor.
        InboxThreadSectionsModel split(&model);
        Tester tester(&split, Tester::FailureReportingMode::QtTest);
        model.setThreads(visible);
        QCOMPARE(keysOf(split), keys);
        QCOMPARE(column(split, InboxThreadListModel::SectionIdRole), sections);
        QCOMPARE(column(split, InboxThreadListModel::PositionRole), positions);
    }

    // The split rows follow the source by key too: a conversation that now needs a reply moves
    // across sections, new and gone rows are single inserts and removes.
    void sectionsFollowBySource() {
        InboxThreadListModel model(nullptr);
        InboxThreadSectionsModel split(&model);
        Tester tester(&split, Tester::FailureReportingMode::QtTest);
        model.setThreads({conv("a"), conv("b", "p"), conv("c")});
        QCOMPARE(keysOf(split), QStringLiteral("b,a,c"));
        // Row 2 holds "c", the conversation that changes section next.
        QPersistentModelIndex c(split.index(2));
        Changes changes(&split);

        model.setThreads({conv("a"), conv("b", "p"), conv("c", "r"), conv("d")});
        QCOMPARE(keysOf(split), QStringLiteral("c,b,a,d"));
        QCOMPARE(column(split, InboxThreadListModel::SectionTitleRole),
                 QStringLiteral("Needs reply,Priority,Everything else,Everything else"));
        QCOMPARE(changes.reset.size(), 0);
        // "d" is the one new row. "c" has to arrive by a move: had it been removed and inserted
        // again, this would be 2 and its persistent index would be invalid.
        QCOMPARE(changes.rowsIn(changes.inserted), 1);
        QCOMPARE(changes.removed.size(), 0);
        QVERIFY(c.isValid());
        QCOMPARE(c.row(), 0);
        // Split row 0 shows "c", which is still third in the source: reordering the sections does
        // not touch the source's own order.
        QCOMPARE(split.sourceRow(0), 2);

        model.setSelectedKeys({"a"});
        // Selection is set on the source only. "a" is source row 0 but split row 2, so the change
        // has to be translated on the way.
        QCOMPARE(column(split, InboxThreadListModel::SelectedRole),
                 QStringLiteral("false,false,true,false"));
        model.setThreads({conv("d")});
        QCOMPARE(keysOf(split), QStringLiteral("d"));
        // "d" was at source row 3 and is now at 0. Its key and section are unchanged, so this
        // catches a position left over from the previous list.
        QCOMPARE(split.data(split.index(0), InboxThreadListModel::PositionRole).toInt(), 0);
    }

    void dragText_data() {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("ids");
        QTest::newRow("unselected row alone") << "c,a"
                                              << "b"
                                              << "b";
        QTest::newRow("selected row takes the selection, sorted, unlisted too")
            << "c,zz-unlisted,a"
            << "c"
            << "a,c,zz-unlisted";
        QTest::newRow("nothing selected") << ""
                                          << "a"
                                          << "a";
        QTest::newRow("empty key carries nothing") << ""
                                                   << ""
                                                   << "";
    }

    // What a dragged row carries, read back with the application's strict reader.
    void dragText() {
        QFETCH(QString, selected);
        QFETCH(QString, dragged);
        QFETCH(QString, ids);
        InboxThreadListModel model(nullptr);
        model.setThreads(threads("a,b,c"));
        const QStringList keys = selected.split(',', Qt::SkipEmptyParts);
        // A set has no order of its own, so the ascending ids expected from the drag text cannot
        // come from the order of selection.
        model.setSelectedKeys({keys.begin(), keys.end()});
        const QString text = model.dragText(dragged);
        // An empty key has to give an empty text, not a payload with an empty id list, so there is
        // nothing to decode.
        if (ids.isEmpty()) {
            QVERIFY(text.isEmpty());
            return;
        }
        const SidebarMessageDragResult read = decodeSidebarMessageDrag(text.toLatin1());
        QVERIFY(read.has_value());
        QCOMPARE(read->kind, SidebarMessageDragPayload::Kind::threads);
        QCOMPARE(read->ids.join(','), ids);
        // The count includes selected keys that are not listed: dragging "c" in the second case
        // gives 3, although only two of those rows are visible.
        QCOMPARE(model.dragCount(dragged), read->ids.size());
    }

    // Bound to the controller: the visible threads, their selection and trash state, the
    // rows' clicks and quick-action hooks.
    void followsTheController() {
        Bound b("a,b,c,d");
        Tester tester(b.model.get(), Tester::FailureReportingMode::QtTest);
        QCOMPARE(keysOf(*b.model), QStringLiteral("a,b,c,d"));
        QPersistentModelIndex d(b.model->index(3));

        b.reload("x,a,c,d");
        QCOMPARE(keysOf(*b.model), QStringLiteral("x,a,c,d"));
        // One row is inserted above "d" and one removed, so its index ends on 3 again, now by
        // following the row and not by standing still.
        QCOMPARE(d.row(), 3);

        // The Control click selects "a" and the Shift click extends from there to "d", taking in
        // "c" between them but not "x" above.
        b.model->clickRow(QStringLiteral("a"), Qt::ControlModifier);
        b.model->clickRow(QStringLiteral("d"), Qt::ShiftModifier);
        QCOMPARE(column(*b.model, InboxThreadListModel::SelectedRole),
                 QStringLiteral("false,true,true,true"));
        b.model->toggleRow(QStringLiteral("c"), Qt::NoModifier);
        QCOMPARE(column(*b.model, InboxThreadListModel::SelectedRole),
                 QStringLiteral("false,true,false,true"));
        // A click without modifiers opens the conversation and also clears the selection.
        b.model->clickRow(QStringLiteral("x"), Qt::NoModifier);
        QCOMPARE(b.opened, QList<QString>{"x"});
        QCOMPARE(column(*b.model, InboxThreadListModel::SelectedRole),
                 QStringLiteral("false,false,false,false"));

        b.model->rowActionWillRemove(QStringLiteral("c"));
        QCOMPARE(keysOf(*b.model), QStringLiteral("x,a,d"));
        b.model->rowActionFailed(QStringLiteral("c"));
        // A failed action puts the row back in its old place between "a" and "d", not at an end of
        // the list.
        QCOMPARE(keysOf(*b.model), QStringLiteral("x,a,c,d"));

        QSignalSpy trash(b.model.get(), &InboxThreadListModel::isTrashChanged);
        b.inbox->applyFilter(MessageFilter{MessageFilter::Trash{}});
        b.clock.advanceTo(b.clock.now());
        QVERIFY(b.model->isTrash());
        // The flag is reported once for the switch, and not again when the result for the new
        // filter arrives.
        QCOMPARE(trash.size(), 1);
        QCOMPARE(keysOf(*b.model), QString());
    }

    // The list scrolls to each new cursor row, except for the first cursor, a cleared one and
    // the one move a hide suppressed.
    void followCursor() {
        Bound b("a,b,c,d");
        b.inbox->setCursor({QStringLiteral("a"), 0});
        // The model is rebuilt after the cursor is set, so that "a" is the cursor it starts with.
        // The spy can only be attached afterwards; the next check shows that moving on from that
        // first cursor does scroll.
        b.model = std::make_unique<InboxThreadListModel>(b.inbox.get(), [] { return kNow; });
        QSignalSpy follow(b.model.get(), &InboxThreadListModel::followCursor);
        QCOMPARE(column(*b.model, InboxThreadListModel::FocusedRole),
                 QStringLiteral("true,false,false,false"));

        b.inbox->setCursor({QStringLiteral("c"), 2});
        QCOMPARE(follow.size(), 1);
        QCOMPARE(follow.at(0).at(0).toString(), QStringLiteral("c"));

        // The focused row is hidden: the cursor moves to its neighbour without a scroll.
        b.inbox->hideThreads({QStringLiteral("c")});
        QCOMPARE(keysOf(*b.model), QStringLiteral("a,b,d"));
        // "c" was at offset 2, and "d", which moves up into that offset, takes the cursor.
        QCOMPARE(*b.inbox->cursor().focusedId, QStringLiteral("d"));
        QCOMPARE(follow.size(), 1);
        // The suppression is used up by that one move. Left set, it would also swallow the scroll
        // to "b" below.
        QVERIFY(!b.inbox->suppressNextCursorScroll());
        QCOMPARE(column(*b.model, InboxThreadListModel::FocusedRole),
                 QStringLiteral("false,false,true"));

        b.inbox->setCursor({QStringLiteral("b"), 1});
        QCOMPARE(follow.size(), 2);
        b.inbox->setCursor({});
        QCOMPARE(follow.size(), 2);
    }

    // Appearing rows ask for the next page near the end, with the visible count.
    void rowsAppearingLoadMore() {
        QStringList keys;
        // One hundred rows fill the first page exactly, matching the initial limit checked below.
        for (int i = 0; i < 100; ++i) {
            keys << QStringLiteral("t%1").arg(i);
        }
        Bound b(keys.join(','));
        QCOMPARE(b.inbox->pageLimit(), 100);
        b.model->rowAppeared(50);
        QCOMPARE(b.inbox->pageLimit(), 100);
        // Row 95 of 100 is near enough to the end to raise the limit by another page, from 100 to
        // 200, while row 50 was not.
        b.model->rowAppeared(95);
        QCOMPARE(b.inbox->pageLimit(), 200);
    }

    // The inbox left (a conversation opened) and shown again: the new visit's list starts from
    // the rows the last visit's list holds by then, which followed the changes made meanwhile,
    // and never shows no rows on the way to its own page. A visit of another scope, or of an
    // inbox emptied meanwhile, waits for its page in the loading state.
    void aLaterVisitStartsFromTheKeptRows_data() {
        // `away` is the source's list while no inbox is shown. The `first` columns describe the
        // new visit while its own page is still held back, the `page` columns what it shows once
        // that page is answered.
        QTest::addColumn<QString>("away");
        QTest::addColumn<bool>("otherChannel");
        QTest::addColumn<QString>("firstKeys");
        QTest::addColumn<QString>("firstState");
        QTest::addColumn<QString>("pageKeys");
        QTest::addColumn<QString>("pageState");
        QTest::newRow("changed while away") << "x,a,c" << false << "x,a,c"
                                            << "list"
                                            << "x,c"
                                            << "list";
        QTest::newRow("another scope") << "x,a,c" << true << ""
                                       << "loading"
                                       << "x,c"
                                       << "list";
        // No rows are left to start from, so the visit first reports "loading". It may say "empty"
        // only after its own page has confirmed it.
        QTest::newRow("emptied while away") << "" << false << ""
                                            << "loading"
                                            << ""
                                            << "empty";
    }
    void aLaterVisitStartsFromTheKeptRows() {
        QFETCH(QString, away);
        QFETCH(bool, otherChannel);
        QFETCH(QString, firstKeys);
        QFETCH(QString, firstState);
        QFETCH(QString, pageKeys);
        QFETCH(QString, pageState);
        ChangeCenter center;
        ManualScheduler clock;
        auto data = std::make_shared<FakeData>();
        data->threads = threads(QStringLiteral("a,b,c"));
        MessageFilter filter;
        InboxScreens screens(
            [&] {
                InboxController::Options options;
                options.data = data;
                options.now = [] { return kNow; };
                options.queryOptions = {&center, &clock};
                return options;
            },
            [&filter] { return filter; });
        const auto visit = [&] {
            auto* parts = static_cast<InboxScreenParts*>(screens.makeInbox());
            parts->inbox()->appear();
            return parts;
        };
        const auto settle = [&] {
            // Events run on both sides of the clock step: first to let queued work reach the
            // scheduler, then to deliver what the scheduled work queued. The full second outlasts
            // shorter delays.
            QCoreApplication::processEvents();
            clock.advanceTo(clock.now() + std::chrono::seconds(1));
            QCoreApplication::processEvents();
        };
        const auto change = [&](const QString& keys) {
            data->threads = threads(keys);
            center.post({changes::messagesUpdated,
                         {{QStringLiteral("origin"), QStringLiteral("user")}},
                         {}});
            settle();
        };

        InboxScreenParts* first = visit();
        settle();
        QCOMPARE(keysOf(*static_cast<InboxThreadListModel*>(first->threadModel())),
                 QStringLiteral("a,b,c"));
        screens.releaseInbox();
        // Plain `processEvents()` calls leave `deleteLater()` requests pending when no event loop
        // is running, so they are carried out here. `first` must not be used after this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        change(away);

        // The page the new visit asks for differs from what it starts from, and takes a while.
        data->threads = threads(pageKeys);
        if (otherChannel) {
            Channel channel;
            channel.id = QUuid::createUuidV5(QUuid(), QStringLiteral("channel"));
            filter = MessageFilter{MessageFilter::OfChannel{channel}};
            for (MessageThread& thread : data->threads) {
                // The messages are put in the channel so that the conversations belong to the
                // scope that the new filter asks for.
                thread.messages.first().channelId = channel.id;
            }
        }
        // Has to be set before the visit: appearing starts the query, which would otherwise be
        // answered at once and hide the starting state.
        data->holdPages = true;
        InboxScreenParts* second = visit();
        auto* model = static_cast<InboxThreadListModel*>(second->threadModel());
        QStringList counts;
        // Records the count at each change, so that a moment without rows is caught even if the
        // list is filled again before the next check.
        connect(model, &InboxThreadListModel::countChanged, model,
                [&counts, model] { counts << QString::number(model->count()); });
        settle();
        QCOMPARE(keysOf(*model), firstKeys);
        QCOMPARE(second->inbox()->listState(), firstState);
        data->answerHeldPages();
        settle();
        QCOMPARE(keysOf(*model), pageKeys);
        QCOMPARE(second->inbox()->listState(), pageState);
        // Only a visit that started with rows must never pass through zero; the others begin with
        // none.
        if (!firstKeys.isEmpty()) {
            QVERIFY2(!counts.contains(QStringLiteral("0")),
                     qPrintable(QStringLiteral("counts shown: ") + counts.join(',')));
        }
    }
};

QTEST_GUILESS_MAIN(InboxThreadListModelTest)
#include "inbox_thread_list_model_test.moc"
