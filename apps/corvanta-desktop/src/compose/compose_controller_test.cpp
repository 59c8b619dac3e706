/*
 * Drives a compose controller through sending, saving a draft, attaching files and closing, with
 * in-memory fakes in place of the window's host, the draft stores and the toast. A test builds a
 * Host, hands its services() to a controller, sets fields directly, calls an action, then reads
 * back what the fakes recorded. Time never passes by itself: work the controller wants done later
 * is kept in a list, and the test runs it by hand. Nothing is shared between tests, since each
 * makes its own Host, and that Host has to outlive the controller and the stored work.
 */
#include <QFile>
#include <QPromise>
#include <QTemporaryDir>
#include <QTest>

#include "compose/compose_controller.hpp"
#include "compose/compose_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

// The number becomes the first field of the id, so channels 1 and 2 differ and keep the same id on
// every run. Zero would give the null UUID.
Channel sendingChannel(int n, const char* name, const char* capability = "email") {
    Channel c;
    c.id = QUuid(static_cast<uint>(n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    c.name = QString::fromUtf8(name);
    c.capability = QString::fromUtf8(capability);
    c.enabled = true;
    return c;
}

// Records what the window asked of its host and the app; the toast's clears wait in `timers`.
struct Host {
    RecordingComposeHost window;
    FakeComposeDraftStore drafts;
    HeldComposeToast toasts;
    // Entries are appended in order and never removed here, so the last one belongs to the latest
    // toast, and running one leaves it in the list.
    QList<std::function<void()>> timers;
    // Consulted at the moment the controller asks, so a test can change it between two sends on
    // the same controller.
    QStringList unreadable;

    // The lambdas capture this Host by pointer, so it must neither move nor go away while a
    // controller or a stored timer can still call them.
    ComposeServices services() {
        return {window,
                drafts,
                toasts,
                [this](const MessageDraft&) { return unreadable; },
                [this](int ms, std::function<void()> work) {
                    // A mismatch marks the test failed but returns from this lambda only: the work
                    // is then not stored, and the test body carries on.
                    QCOMPARE(ms, 4000);
                    timers.append(std::move(work));
                },
                [](Instant) { return QStringLiteral("<date>"); }};
    }
};

const QString kWarn = QStringLiteral("\u26A0\uFE0F ");

}  // namespace

class ComposeControllerTest : public QObject {
    Q_OBJECT

  private slots:
    // Addresses holding a pasted line break or another control character fail the check;
    // the entries are shown as typed and nothing is sent. The subject's CR and LF become blanks.
    void controlCharactersInAddressesAndSubject() {
        Host host;
        ComposeContext ctx;
        ctx.channel = sendingChannel(1, "me@work.example.com");
        ComposeController c(ctx, {*ctx.channel}, host.services());
        // The comma separates two entries, while the CR and LF stay inside the second. The first
        // entry is valid and so must be missing from the toast.
        c.recipients = QStringLiteral("ok@example.com, evil@example.com\r\nBcc: x@evil.org");
        c.ccRecipients = QStringLiteral("Ann <ann@example.com\n>");
        c.bccRecipients = QStringLiteral("tab\t@example.com;fine@example.com\n");
        QVERIFY(!c.send(std::nullopt));
        // A single toast lists the bad entries of all three fields in the order To, Cc, Bcc.
        QCOMPARE(host.toasts.shown,
                 std::optional(kWarn + QStringLiteral("Invalid email address: evil@example.com\r\n"
                                                      "Bcc: x@evil.org, Ann <ann@example.com\n>, "
                                                      "tab\t@example.com")));
        QVERIFY(host.window.sent.isEmpty());
        QCOMPARE(host.window.closes, 0);

        c.recipients = QStringLiteral("ok@example.com");
        c.ccRecipients.clear();
        c.bccRecipients.clear();
        c.subject = QStringLiteral("Hi\r\nBcc: x@evil.org\n");
        QVERIFY(c.send(std::nullopt));
        QCOMPARE(host.window.sent.size(), 1);
        // CR and LF are replaced one for one, so "\r\n" leaves two blanks after "Hi" and the final
        // "\n" leaves one at the end.
        QCOMPARE(host.window.sent.front().subject, QStringLiteral("Hi  Bcc: x@evil.org "));
        QCOMPARE(host.window.closes, 1);
    }

    // Unreadable attachments and a failed send keep the window open with the fields as typed;
    // a scheduled success posts its toast, which clears only while unchanged.
    void sendFailuresKeepTheFields() {
        Host host;
        ComposeContext ctx;
        ctx.channel = sendingChannel(1, "me@work.example.com");
        ComposeController c(ctx, {*ctx.channel}, host.services());
        c.recipients = QStringLiteral("a@example.com");
        c.bodyText = QStringLiteral("body");
        host.unreadable = {QStringLiteral("a.pdf")};
        QVERIFY(!c.send(std::nullopt));
        QCOMPARE(host.toasts.shown,
                 std::optional(
                     kWarn + QStringLiteral("Couldn't read attachment: a.pdf. Message not sent.")));
        // Two names switch the wording to the plural "attachments".
        host.unreadable = {QStringLiteral("a.pdf"), QStringLiteral("b.png")};
        QVERIFY(!c.send(std::nullopt));
        QCOMPARE(host.toasts.shown,
                 std::optional(
                     kWarn +
                     QStringLiteral("Couldn't read attachments: a.pdf, b.png. Message not sent.")));
        // The fake host records a draft before answering, so an empty list proves that the
        // attachment check stopped both sends before the host was reached.
        QVERIFY(host.window.sent.isEmpty());

        host.unreadable.clear();
        // From here the host itself refuses. Its error text is shown as it is, after the warning
        // sign.
        host.window.sendResult = std::unexpected(QStringLiteral("No connection found"));
        QVERIFY(!c.send(std::nullopt));
        QCOMPARE(host.toasts.shown, std::optional(kWarn + QStringLiteral("No connection found")));
        QCOMPARE(host.window.closes, 0);
        QCOMPARE(c.recipients, QStringLiteral("a@example.com"));
        QCOMPARE(c.bodyText, QStringLiteral("body"));

        host.window.sendResult = QUuid::createUuid();
        QVERIFY(c.send(Instant{1'800'000'000}));
        // The refused send was recorded as well, so the scheduled draft is the last entry, not the
        // only one.
        QCOMPARE(host.window.sent.last().scheduledFor, std::optional(Instant{1'800'000'000}));
        QCOMPARE(host.toasts.shown, std::optional(QStringLiteral("Scheduled for <date>")));
        // Stands for a newer toast from elsewhere in the application: none of the clears held so
        // far may remove it.
        host.toasts.shown = QStringLiteral("another");
        for (const auto& t : host.timers) {
            t();
        }
        QCOMPARE(host.toasts.shown, std::optional(QStringLiteral("another")));
        c.showToast(QStringLiteral("x"), false);
        // The latest clear belongs to "x", which is still showing, so this one does take effect.
        host.timers.last()();
        QCOMPARE(host.toasts.shown, std::nullopt);
    }

    // A toast's clear reaches only the application's toast: it runs after its window has gone.
    void aToastClearsAfterItsWindowHasGone() {
        // Declared outside the inner block so that the toast and the stored timer survive the
        // controller, which is destroyed at the block's end.
        Host host;
        {
            ComposeContext ctx;
            ctx.channel = sendingChannel(1, "me@work.example.com");
            ComposeController c(ctx, {*ctx.channel}, host.services());
            c.showToast(QStringLiteral("x"), false);
        }
        QCOMPARE(host.toasts.shown, std::optional(QStringLiteral("x")));
        QCOMPARE(host.timers.size(), 1);
        // The controller no longer exists here, so the stored work may not touch it.
        host.timers.first()();
        QCOMPARE(host.toasts.shown, std::nullopt);
    }

    // Save Draft closes with "Draft saved" once either the local row or the queued action was
    // stored; when both fail the error shows and the window stays.
    void saveDraftOutcomes() {
        ComposeContext ctx;
        ctx.channel = sendingChannel(1, "me@work.example.com");
        {
            Host host;
            ComposeController c(ctx, {*ctx.channel}, host.services());
            bool closed = false;
            // No answer is set for the queued action, so it stays pending. The callback has still
            // run by the next line, which shows that a successful local write is enough.
            c.saveDraft([&](bool done) { closed = done; });
            QVERIFY(closed);
            QCOMPARE(host.drafts.queued.size(), 1);  // the provider draft is queued as well
            QCOMPARE(host.toasts.shown, std::optional(QStringLiteral("Draft saved")));
            QCOMPARE(host.window.closes, 1);
        }
        for (const bool queuedStores : {true, false}) {
            Host host;
            // With the local write failing, the outcome rests on the queued action alone.
            host.drafts.localWrites = false;
            ComposeController c(ctx, {*ctx.channel}, host.services());
            c.subject = QStringLiteral("keep me");
            // Optional, to tell "not called yet" from "called with false".
            std::optional<bool> closed;
            c.saveDraft([&](bool done) { closed = done; });
            QVERIFY(!closed.has_value());  // waits for the queued action
            // Must come after saveDraft: the promise answered here is created when the action is
            // queued.
            host.drafts.answerQueued(queuedStores);
            // The answer may arrive through the event loop, so events are processed for up to two
            // seconds until the callback has run.
            QVERIFY(QTest::qWaitFor([&] { return closed.has_value(); }, 2000));
            QCOMPARE(*closed, queuedStores);
            QCOMPARE(host.window.closes, queuedStores ? 1 : 0);
            QCOMPARE(host.toasts.shown,
                     std::optional(queuedStores ? QStringLiteral("Draft saved")
                                                : kWarn + QStringLiteral("Couldn't save draft.")));
            QCOMPARE(c.subject, QStringLiteral("keep me"));
            // The window itself says so: the app's toast is under the compose sheet.
            QCOMPARE(c.errorNotice(),
                     queuedStores ? QString() : QStringLiteral("Couldn't save draft."));
        }
        // Without a channel nothing is stored and no toast appears, even though saveDraft is
        // called without a callback.
        Host none;
        ComposeController noChannel(ComposeContext{}, {}, none.services());
        noChannel.saveDraft();
        QVERIFY(none.drafts.savedLocally.isEmpty());
        QCOMPARE(none.toasts.shown, std::nullopt);
    }

    // The draft's threading: a cross-account reply drops the thread id; an edited scheduled
    // HTML message keeps its stored body only while the text is unchanged.
    void draftBuilding() {
        Host host;
        Message answered;
        answered.id = QUuid::createUuid();
        answered.threadId = QStringLiteral("T1");
        answered.sender = QStringLiteral("bob@other.example.org");
        ComposeContext ctx;
        ctx.channel = sendingChannel(1, "me@work.example.com");
        ctx.mode = ComposeMode::reply;
        ctx.replyTo = answered;
        const Channel other = sendingChannel(2, "me@home.example.net");
        ComposeController c(ctx, {*ctx.channel, other}, host.services());
        QVERIFY(c.buildDraft(std::nullopt, false).quoting.has_value());
        // Switching to the second account turns the reply into a cross-account one, although the
        // context still holds the first channel.
        c.selectedChannelId = other.id;
        QVERIFY(c.isCrossAccountReply());
        QVERIFY(!c.buildDraft(std::nullopt, false).metadata.contains(QStringLiteral("threadId")));
        QCOMPARE(
            c.threadingWarning(),
            std::optional(QStringLiteral("This thread arrived on @work.example.com; sending "
                                         "from @home.example.net won't keep it threaded there.")));

        ComposeContext edit;
        edit.channel = sendingChannel(1, "me@work.example.com");
        edit.editingScheduledSendId = QStringLiteral("e1");
        edit.prefilledIsHtml = true;
        // The editor holds this plain text, while the HTML it stands for is kept apart in
        // scheduledOriginalBody.
        edit.prefilledBody = QStringLiteral("Hello");
        edit.scheduledOriginalBody = QStringLiteral("<p>Hello</p>");
        ComposeController e(edit, {*edit.channel}, host.services());
        // The text still equals the prefilled "Hello", so the stored HTML goes out instead of it.
        QCOMPARE(e.buildDraft(std::nullopt, false).body, QStringLiteral("<p>Hello</p>"));
        QVERIFY(!e.buildDraft(std::nullopt, true).isHtml);
        // One added character is enough to drop the stored HTML: the draft carries the typed text
        // and is no longer HTML.
        e.bodyText = QStringLiteral("Hello!");
        QCOMPARE(e.buildDraft(std::nullopt, false).body, QStringLiteral("Hello!"));
        QVERIFY(!e.buildDraft(std::nullopt, false).isHtml);
    }

    // Files become references in panel order (the same file twice is two attachments); a file
    // that cannot be read is skipped; an unknown type is octet-stream; removal keeps the order.
    void attachments() {
        QTemporaryDir dir;
        // Returns the URL even when the file could not be opened; the comparisons below would then
        // fail.
        const auto write = [&](const QString& name, const QByteArray& bytes) {
            QFile f(dir.filePath(name));
            if (f.open(QIODevice::WriteOnly)) {
                f.write(bytes);
            }
            return QUrl::fromLocalFile(dir.filePath(name));
        };
        const QUrl pdf = write(QStringLiteral("report.pdf"), "%PDF-1.4\n");
        const QUrl unknown = write(QStringLiteral("blob.zzq"), QByteArray("\x01\x02\x03", 3));
        Host host;
        ComposeController c(ComposeContext{}, {}, host.services());
        // Four URLs give three attachments, because gone.txt was never written.
        c.attachFiles(
            {pdf, QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.txt"))), unknown, pdf});
        QCOMPARE(c.attachments.size(), 3);
        QCOMPARE(c.attachments[0].filename, QStringLiteral("report.pdf"));
        QCOMPARE(c.attachments[0].mimeType, QStringLiteral("application/pdf"));
        // Eight characters and the newline make nine bytes.
        QCOMPARE(c.attachments[0].size, qint64(9));
        QCOMPARE(c.attachments[1].mimeType, QStringLiteral("application/octet-stream"));
        // Separate ids let one copy of the same file be removed without the other.
        QVERIFY(c.attachments[0].id != c.attachments[2].id);
        c.removeAttachment(c.attachments[0].id);
        QCOMPARE(c.attachments.size(), 2);
        QCOMPARE(c.attachments[0].filename, QStringLiteral("blob.zzq"));
        // Removing an attachment drops the reference only; the file on disk stays.
        QVERIFY(QFile::exists(pdf.toLocalFile()));

        // The match is case-sensitive, so "Image/PNG" gets the plain "doc" symbol where
        // "image/png" gets "photo".
        const std::pair<const char*, const char*> symbols[] = {
            {"image/png", "photo"},
            {"video/mp4", "film"},
            {"audio/mpeg", "waveform"},
            {"application/pdf", "doc.richtext"},
            {"application/zip", "doc.zipper"},
            {"application/x-archive", "doc.zipper"},
            {"Image/PNG", "doc"},
            {"application/octet-stream", "doc"},
        };
        for (const auto& [mime, symbol] : symbols) {
            QCOMPARE(attachmentSymbolName(QLatin1String(mime)), QLatin1String(symbol));
        }
    }

    // A Cc address alone does not count as content, so the first close discards at once. A body of
    // a single blank does count, unlike in the inline reply, which trims its body first: the
    // second close raises the alert and the discard count stays at one.
    void closeAsksOnlyWithContent() {
        Host host;
        ComposeController c(ComposeContext{}, {}, host.services());
        c.ccRecipients = QStringLiteral("cc@example.com");
        c.requestClose();
        QCOMPARE(host.window.discards, 1);
        c.bodyText = QStringLiteral(" ");
        c.requestClose();
        QVERIFY(c.showDiscardAlert);
        QCOMPARE(host.window.discards, 1);
    }
};

// Runs the tests without a GUI, on a core application that still provides the event loop qWaitFor
// needs.
QTEST_GUILESS_MAIN(ComposeControllerTest)
#include "compose_controller_test.moc"
