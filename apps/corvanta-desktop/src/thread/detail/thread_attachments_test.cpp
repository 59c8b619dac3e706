// Attachments of the open conversation: which files are never handed to the desktop, the
// attachment list's actions and error line, the preview's load order and sessions, and a row's
// attachment list repaired and its images embedded over a real attachment cache.

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QTemporaryDir>
#include <QTest>
#include <map>

#include "models/uuid_text.hpp"
#include "sync/transfer/attachment_cache.hpp"
#include "sync/transfer/transfer_testutil.hpp"
#include "thread/detail/attachment_list.hpp"
#include "thread/detail/attachment_preview.hpp"
#include "thread/detail/thread_detail_controller.hpp"
#include "ui/url_opener.hpp"

using namespace corvanta::desktop;
using corvanta::desktop::testing::FakeAttachmentEngine;

namespace {

// The message that the lists, the loader and the controller tests below belong to; the literal has
// to parse, since the result is dereferenced unchecked.
const QUuid kMessage = *parseUuid(QStringLiteral("5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d"));

// The size can be left unknown by passing nullopt, which quickLookErrors uses to check that such a
// row shows no size text.
MessageFileAttachment attachment(const QString& id, const QString& filename,
                                 const QString& mimeType, std::optional<qint64> size = 1200) {
    MessageFileAttachment a;
    a.id = id;
    a.filename = filename;
    a.mimeType = mimeType;
    a.size = size;
    return a;
}

// File fetches the test answers one by one.
class PendingFiles {
  public:
    // The returned function keeps a pointer to this object, so the object has to outlive the lists
    // and previews that use it; the tests declare it first. The message id is ignored.
    std::function<QFuture<AttachmentFileResult>(const MessageFileAttachment&, const QUuid&)>
    fileOf() {
        return [this](const MessageFileAttachment& a, const QUuid&) {
            auto promise = std::make_shared<QPromise<AttachmentFileResult>>();
            // A started promise gives a running future, which is what a fetch in progress looks
            // like to the caller. It stays that way until answer() is called.
            promise->start();
            asked << a.id;
            // Held in a shared pointer because a QPromise cannot be copied. Asking again for an id
            // that is still pending replaces the earlier promise; if nothing else holds that one,
            // its future is cancelled.
            pending[a.id] = promise;
            return promise->future();
        };
    }
    // Finishes one fetch with a file or an error. Answering an id that nobody asked for throws
    // from at(), so the order of the calls in a test also checks that the load had been started by
    // then.
    void answer(const QString& id, const AttachmentFileResult& result) {
        auto promise = pending.at(id);
        // Taken out before the promise is finished: a continuation may ask for the same id again,
        // and erasing afterwards would drop that new request.
        pending.erase(id);
        promise->addResult(result);
        promise->finish();
        // Lets continuations that are queued to the event loop run, so the caller can check the
        // outcome on the next line.
        QCoreApplication::processEvents();
    }
    // The ids in the order they were asked for, answered or not. Tests compare the whole list, so
    // a fetch too many shows up as well.
    QStringList asked;
    std::map<QString, std::shared_ptr<QPromise<AttachmentFileResult>>> pending;
};

// Stops the whole run when the file cannot be written completely, so a caller never checks against
// a missing or shortened file. Returns the full path.
QString writeFile(const QString& folder, const QString& name, const QByteArray& bytes) {
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
    return path;
}

const QByteArray kPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg"
    "==");

// Wraps the body the way a mail stores it, as a JSON object with an "html" key: "<p>Hi</p>"
// becomes {"html":"<p>Hi</p>"}. Quotes inside the HTML come out escaped, so a search in the result
// should avoid spanning them.
QString bodyData(const QString& html) {
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("html"), html}}).toJson(QJsonDocument::Compact));
}

}  // namespace

// Each slot builds its own lists, preview or controller, so the order of the slots does not
// matter. The URL opener is the exception, being shared by the process; the slot that changes it
// puts it back.
class ThreadAttachmentsTest : public QObject {
    Q_OBJECT

  private slots:
    void iconNames_data() {
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QString>("icon");
        QTest::newRow("pdf") << "application/pdf"
                             << "doc.richtext";
        // The type is compared as written: capitals or a parameter after it lead to the plain
        // document icon. These rows pin that down, so a change to a looser comparison would show
        // here.
        QTest::newRow("pdf in capitals") << "Application/PDF"
                                         << "doc";
        QTest::newRow("pdf with parameters") << "application/pdf; name=a.pdf"
                                             << "doc";
        QTest::newRow("image") << "image/png"
                               << "photo";
        QTest::newRow("image in capitals") << "IMAGE/PNG"
                                           << "doc";
        QTest::newRow("audio") << "audio/mpeg"
                               << "waveform";
        QTest::newRow("video") << "video/mp4"
                               << "film";
        QTest::newRow("other") << "application/zip"
                               << "doc";
    }
    void iconNames() {
        // The function sees nothing but the MIME type; the file name has no say in the icon.
        QFETCH(QString, mimeType);
        QFETCH(QString, icon);
        QCOMPARE(attachmentIconName(mimeType), icon);
    }

    // What "Open in Default App" never hands to the desktop, told by name, type or bytes.
    void filesThatRunCode_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("runs");
        // Harmless bytes. In the rows that use them and still expect true, the name or the type
        // must have given the file away.
        const QByteArray text = "Quarterly numbers\n";
        // The first three rows are the counterpart: name, type and bytes all agree on a document,
        // and the check must let them through.
        QTest::newRow("pdf") << "report.pdf"
                             << "application/pdf" << QByteArray("%PDF-1.4\n") << false;
        QTest::newRow("png") << "photo.png"
                             << "image/png" << kPng << false;
        QTest::newRow("text") << "notes.txt"
                              << "text/plain" << text << false;
        QTest::newRow("launcher") << "invoice.desktop"
                                  << "application/octet-stream" << text << true;
        // The last suffix decides. Neither the ".pdf" before it nor the claimed type makes the
        // file a document.
        QTest::newRow("launcher behind a document name") << "invoice.pdf.desktop"
                                                         << "application/pdf" << text << true;
        QTest::newRow("launcher in capitals") << "INVOICE.DESKTOP"
                                              << "text/plain" << text << true;
        // Neither name nor type says anything here, so the bytes must. The group header stands on
        // the second line, after a comment, so looking at the start of the file alone would miss
        // it.
        QTest::newRow("launcher without a suffix")
            << "invoice"
            << "text/plain"
            << QByteArray("# made by hand\n[Desktop Entry]\nType=Application\nExec=sh -c x\n")
            << true;
        QTest::newRow("shell script") << "setup.sh"
                                      << "text/plain" << text << true;
        // Told by the "#!" at the very start, against both the suffix and the type.
        QTest::newRow("script by its first line")
            << "readme.txt"
            << "text/plain" << QByteArray("#!/bin/sh\nrm -rf ~\n") << true;
        QTest::newRow("python") << "tool.py"
                                << "text/plain" << text << true;
        // The reverse case: an ordinary name and ordinary bytes, with the type alone naming a
        // script.
        QTest::newRow("script by its type") << "data.csv"
                                            << "application/x-shellscript" << text << true;
        QTest::newRow("AppImage") << "Viewer.AppImage"
                                  << "application/octet-stream" << text << true;
        // The literal is split after the first byte because a hex escape takes in as many hex
        // digits as follow, and the "E" of "ELF" is one. The length is passed along so that it
        // does not depend on a terminating zero.
        QTest::newRow("ELF behind an image name") << "photo.png"
                                                  << "image/png"
                                                  << QByteArray(
                                                         "\x7f"
                                                         "ELF\x02\x01\x01",
                                                         7)
                                                  << true;
        // These opening bytes are the same for any ZIP file, so they cannot tell an archive of
        // documents from a program; here the suffix does, and in the next row the type.
        QTest::newRow("Java archive") << "plugin.jar"
                                      << "application/zip" << QByteArray("PK\x03\x04", 4) << true;
        QTest::newRow("Java archive by its type")
            << "plugin.zip"
            << "application/java-archive" << QByteArray("PK\x03\x04", 4) << true;
        // The length is needed here: the last byte is zero, and without it the array would end
        // after three bytes.
        QTest::newRow("Windows program")
            << "setup.exe"
            << "application/octet-stream" << QByteArray("MZ\x90\x00", 4) << true;
    }
    void filesThatRunCode() {
        QFETCH(QString, name);
        QFETCH(QString, mimeType);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, runs);
        QTemporaryDir dir;
        // The file is really written, under its own name, because the check takes a path and looks
        // at the suffix as well as the contents. The directory is new for each row, so equal names
        // do not meet.
        QCOMPARE(attachmentMayRunCode(writeFile(dir.path(), name, bytes), mimeType), runs);
    }

    void openInDefaultApp() {
        QTemporaryDir dir;
        const QString pdf = writeFile(dir.path(), QStringLiteral("report.pdf"), "%PDF-1.4\n");
        const QString launcher =
            writeFile(dir.path(), QStringLiteral("invoice.desktop"), "[Desktop Entry]\n");
        PendingFiles files;
        QList<QUrl> opened;
        // Captured by reference below, so a later step can make the opener fail without building a
        // new list.
        bool openWorks = true;
        AttachmentActions actions;
        actions.fileOf = files.fileOf();
        actions.openFile = [&](const QUrl& url) {
            opened << url;
            return openWorks;
        };
        // Both attachments claim to be PDFs; they differ in their names and in the bytes that the
        // fetch delivers.
        MessageAttachmentList list(
            actions, kMessage,
            {attachment(QStringLiteral("a1"), QStringLiteral("report.pdf"),
                        QStringLiteral("application/pdf")),
             attachment(QStringLiteral("a2"), QStringLiteral("invoice.desktop"),
                        QStringLiteral("application/pdf"))});

        // A running fetch shows on its row only, and a second press does nothing.
        list.openInDefaultApp(QStringLiteral("a1"));
        // Nothing has been answered yet, so the fetch is certain to be still running at this point
        // and the state can be checked without waiting.
        QVERIFY(list.isDownloading(QStringLiteral("a1")));
        QVERIFY(!list.isDownloading(QStringLiteral("a2")));
        QCOMPARE(list.data(list.index(0), MessageAttachmentList::DownloadingRole).toBool(), true);
        list.openInDefaultApp(QStringLiteral("a1"));
        // The second press has not reached the loader: one request, not two. A second one would
        // also have replaced the pending promise.
        QCOMPARE(files.asked, QStringList{QStringLiteral("a1")});
        // The answer runs the continuation, which checks the file, passes it to the opener and
        // frees the row.
        files.answer(QStringLiteral("a1"), QUrl::fromLocalFile(pdf));
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(pdf)});
        QVERIFY(!list.isDownloading(QStringLiteral("a1")));
        QCOMPARE(list.errorMessage(), QString());

        // A launcher is never opened, whatever type the mail claims for it.
        list.openInDefaultApp(QStringLiteral("a2"));
        files.answer(QStringLiteral("a2"), QUrl::fromLocalFile(launcher));
        // Still the one PDF from before, so the launcher was fetched but never passed on.
        QCOMPARE(opened.size(), 1);
        QVERIFY(list.errorMessage().contains(QStringLiteral("invoice.desktop")));
        QVERIFY(list.errorMessage().contains(QStringLiteral("could run a program")));

        // The next action clears the line; a failed fetch shows the cache's text.
        list.openInDefaultApp(QStringLiteral("a1"));
        // Cleared by the press itself: the fetch is still unanswered here, so the old text does
        // not stand beside a running download.
        QCOMPARE(list.errorMessage(), QString());
        files.answer(QStringLiteral("a1"),
                     std::unexpected(QStringLiteral(
                         "Attachment downloads are unavailable while sync is stopped.")));
        QCOMPARE(list.errorMessage(),
                 QStringLiteral("Attachment downloads are unavailable while sync is stopped."));

        // The desktop could not open it.
        openWorks = false;
        // The fetch works this time and the opener returns false. The text is then the list's own,
        // and the row has to be free again after this failure too.
        list.openInDefaultApp(QStringLiteral("a1"));
        files.answer(QStringLiteral("a1"), QUrl::fromLocalFile(pdf));
        QCOMPARE(list.errorMessage(), QStringLiteral("The file couldn’t be opened."));
        QVERIFY(!list.isDownloading(QStringLiteral("a1")));
    }

    // The columns are the stored name, the name as shown, the tooltip and the error line, since
    // each is derived from the stored name in its own way.
    void quickLookErrors_data() {
        QTest::addColumn<QString>("filename");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<QString>("error");
        QTest::newRow("named") << "plan.pdf"
                               << "plan.pdf"
                               << "Quick Look plan.pdf"
                               << "Couldn't open plan.pdf";
        // "report<RLO>lmth.txt" would draw as "reporttxt.html": shown as stored instead.
        QTest::newRow("bidi override") << QStringLiteral("report\u202Elmth.txt") << "reportlmth.txt"
                                       << "Quick Look reportlmth.txt"
                                       << "Couldn't open reportlmth.txt";
        // An empty name gives three different results: the row falls back to "Attachment", the
        // tooltip has nothing after its space, and the error line uses the word in lower case.
        QTest::newRow("no name") << ""
                                 << "Attachment"
                                 << "Quick Look "
                                 << "Couldn't open attachment";
    }
    void quickLookErrors() {
        QFETCH(QString, filename);
        QFETCH(QString, shown);
        QFETCH(QString, toolTip);
        QFETCH(QString, error);
        PendingFiles files;
        AttachmentPreview preview;
        AttachmentActions actions;
        actions.fileOf = files.fileOf();
        actions.preview = &preview;
        MessageAttachmentList list(actions, kMessage,
                                   {attachment(QStringLiteral("a1"), filename,
                                               QStringLiteral("application/pdf"), std::nullopt)});
        // The name, the tooltip and the size are read through the model's roles, as the view would
        // do. The size is unknown here and gives empty text, not a zero.
        QCOMPARE(list.data(list.index(0), MessageAttachmentList::FileNameRole).toString(), shown);
        QCOMPARE(list.data(list.index(0), MessageAttachmentList::ToolTipRole).toString(), toolTip);
        QCOMPARE(list.data(list.index(0), MessageAttachmentList::SizeTextRole).toString(),
                 QString());
        list.quickLook(QStringLiteral("a1"));
        // The window opens as soon as Quick Look is pressed, before there is a file; the title is
        // already known from the attachment.
        QVERIFY(preview.isVisible());
        QCOMPARE(preview.title(), shown);
        QVERIFY(list.isDownloading(QStringLiteral("a1")));
        files.answer(QStringLiteral("a1"), std::unexpected(QStringLiteral("provider said no")));
        // The error line names the file and leaves out the provider's text, unlike "Open in
        // Default App", where a failed fetch shows the text it was given. The window reports the
        // same failure through its kind.
        QCOMPARE(list.errorMessage(), error);
        QVERIFY(!list.isDownloading(QStringLiteral("a1")));
        QCOMPARE(preview.kind(), QStringLiteral("failed"));
    }

    // The one clicked loads first, the others after it in list order; each shows as its kind.
    void previewLoadsInOrder() {
        QTemporaryDir dir;
        const QString png = writeFile(dir.path(), QStringLiteral("p.png"), kPng);
        const QString pdf = writeFile(dir.path(), QStringLiteral("r.pdf"), "%PDF-1.4\n");
        const QString txt = writeFile(dir.path(), QStringLiteral("n.txt"), "line <b>one</b>\n");
        const QString zip = writeFile(dir.path(), QStringLiteral("a.zip"), "PK\x03\x04");
        PendingFiles files;
        AttachmentPreview preview;
        // The text file's type carries a parameter, which must not keep it from being shown as
        // text. The ZIP file loads like the others but has no preview.
        const QList<MessageFileAttachment> list{
            attachment(QStringLiteral("png"), QStringLiteral("p.png"), QStringLiteral("image/png")),
            attachment(QStringLiteral("pdf"), QStringLiteral("r.pdf"),
                       QStringLiteral("application/pdf")),
            attachment(QStringLiteral("txt"), QStringLiteral("n.txt"),
                       QStringLiteral("text/plain; charset=utf-8")),
            attachment(QStringLiteral("zip"), QStringLiteral("a.zip"),
                       QStringLiteral("application/zip"))};
        int completions = 0;
        // The preview's loader takes the attachment alone, so this binds the message id that the
        // two-argument fetch wants. The captured copy still refers to the files object above.
        const auto loader = [fileOf = files.fileOf()](const MessageFileAttachment& a) {
            return fileOf(a, kMessage);
        };
        // Starting at index 2, the order is 2, 0, 1, 3: the text file, then the picture, the PDF
        // and the ZIP file.
        preview.present(list, 2, loader, [&](const AttachmentFileResult&) { ++completions; });
        QCOMPARE(preview.currentIndex(), 2);
        QCOMPARE(preview.kind(), QStringLiteral("loading"));
        files.answer(QStringLiteral("txt"), QUrl::fromLocalFile(txt));
        // The completion belongs to the attachment that was clicked and runs when that one has
        // loaded, while three others are still outstanding.
        QCOMPARE(completions, 1);
        QCOMPARE(preview.kind(), QStringLiteral("text"));
        QCOMPARE(preview.text(), QStringLiteral("line <b>one</b>\n"));
        // Each load starts after the one before it has finished, so these answers work in this
        // order alone; answering the PDF first would throw, as it has not been asked for yet.
        files.answer(QStringLiteral("png"), QUrl::fromLocalFile(png));
        files.answer(QStringLiteral("pdf"), QUrl::fromLocalFile(pdf));
        files.answer(QStringLiteral("zip"), QUrl::fromLocalFile(zip));
        QCOMPARE(files.asked, (QStringList{QStringLiteral("txt"), QStringLiteral("png"),
                                           QStringLiteral("pdf"), QStringLiteral("zip")}));
        // The later loads have not called the completion again.
        QCOMPARE(completions, 1);
        // The loads fill in their own entries without moving the selection: index 2 is still the
        // current one here.
        QCOMPARE(preview.kindAt(0), QStringLiteral("image"));
        QCOMPARE(preview.kindAt(1), QStringLiteral("pdf"));
        QCOMPARE(preview.kindAt(3), QStringLiteral("none"));
        preview.showNext();
        QCOMPARE(preview.title(), QStringLiteral("a.zip"));
        // At the last entry the next step stays put; there is no wrapping round to the first.
        preview.showNext();
        QCOMPARE(preview.currentIndex(), 3);

        // An index past the end is clamped; an empty list shows nothing.
        preview.close();
        // The window was closed just before, so that "not visible" means this call did nothing and
        // not that an old window was left alone.
        preview.present({}, 0, loader, [&](const AttachmentFileResult&) { ++completions; });
        QVERIFY(!preview.isVisible());
        // One attachment and index 7, which becomes 0. The completion is an empty function here, a
        // case that present() has to accept.
        preview.present(list.mid(0, 1), 7, loader, {});
        QCOMPARE(preview.currentIndex(), 0);
    }

    // A second presentation takes the window over: the first one's loads write nothing and
    // stop, but the list that opened it still hears about its attachment (its row would
    // otherwise stay disabled).
    void newerPresentationWins() {
        QTemporaryDir dir;
        const QString png = writeFile(dir.path(), QStringLiteral("p.png"), kPng);
        PendingFiles files;
        AttachmentPreview preview;
        AttachmentActions actions;
        actions.fileOf = files.fileOf();
        actions.preview = &preview;
        // Both lists share one preview, as the cards of a conversation do. The first has two
        // attachments, so that there is a second load which must not start.
        MessageAttachmentList first(actions, kMessage,
                                    {attachment(QStringLiteral("a1"), QStringLiteral("one.png"),
                                                QStringLiteral("image/png")),
                                     attachment(QStringLiteral("a2"), QStringLiteral("two.png"),
                                                QStringLiteral("image/png"))});
        MessageAttachmentList second(actions, kMessage,
                                     {attachment(QStringLiteral("b1"), QStringLiteral("three.png"),
                                                 QStringLiteral("image/png"))});
        first.quickLook(QStringLiteral("a1"));
        // Takes over while "a1" is still unanswered, so from here on that load belongs to an
        // earlier session.
        second.quickLook(QStringLiteral("b1"));
        QCOMPARE(preview.title(), QStringLiteral("three.png"));
        // The late answer reaches the first list through its completion and frees its row.
        files.answer(QStringLiteral("a1"), QUrl::fromLocalFile(png));
        QVERIFY(!first.isDownloading(QStringLiteral("a1")));
        // The kind is that of "three.png", which is still on its way; the picture that has just
        // arrived must not be written into it.
        QCOMPARE(preview.kind(), QStringLiteral("loading"));
        // "a2" is missing from the list: the replaced session stopped after the load it had in
        // progress.
        QCOMPARE(files.asked, (QStringList{QStringLiteral("a1"), QStringLiteral("b1")}));
        files.answer(QStringLiteral("b1"), QUrl::fromLocalFile(png));
        QCOMPARE(preview.kind(), QStringLiteral("image"));
        QVERIFY(!second.isDownloading(QStringLiteral("b1")));
    }

    // A row's attachments over a real cache: the list repaired when missing, the images left
    // out while they load, the ones the body could not show given back, and the list made
    // afresh when the card comes back.
    void rowAttachmentsAndBodyImages_data() {
        // The first two columns set the scene: whether the message comes with its attachments, and
        // whether there is an engine to ask. The others are what the card lists at first, whether
        // it reports images being resolved, what it lists in the end, and whether the body holds
        // the images.
        QTest::addColumn<bool>("listStored");
        QTest::addColumn<bool>("syncRunning");
        QTest::addColumn<QStringList>("whileLoading");
        QTest::addColumn<bool>("progressLine");
        QTest::addColumn<QStringList>("afterwards");
        QTest::addColumn<bool>("embedded");
        const QStringList all{QStringLiteral("pdf"), QStringLiteral("cid"), QStringLiteral("loose"),
                              QStringLiteral("missing")};
        // "cid" is named in the body and served; "loose" is served and appended; "missing" is
        // an image the provider cannot serve, so it comes back to the list.
        QTest::newRow("stored list")
            << true << true << QStringList{QStringLiteral("pdf")} << true
            << QStringList{QStringLiteral("pdf"), QStringLiteral("missing")} << true;
        // Without a stored list nothing can be shown or embedded at first. Once the engine's
        // metadata has been read, the result is the same as for a stored list.
        QTest::newRow("repaired list")
            << false << true << QStringList() << false
            << QStringList{QStringLiteral("pdf"), QStringLiteral("missing")} << true;
        // Without an engine nothing is embedded, so the two ordinary pictures return to the list.
        // "cid" does not: it is marked inline and the body names it.
        QTest::newRow("sync stopped, list stored")
            << true << false << QStringList{QStringLiteral("pdf")} << true
            << QStringList{QStringLiteral("pdf"), QStringLiteral("loose"),
                           QStringLiteral("missing")}
            << false;
        // Neither a stored list nor an engine to ask for one, so the card stays without
        // attachments and the body keeps its reference.
        QTest::newRow("sync stopped, nothing to repair")
            << false << false << QStringList() << false << QStringList() << false;
    }
    void rowAttachmentsAndBodyImages() {
        QFETCH(bool, listStored);
        QFETCH(bool, syncRunning);
        QFETCH(QStringList, whileLoading);
        QFETCH(bool, progressLine);
        QFETCH(QStringList, afterwards);
        QFETCH(bool, embedded);

        // A new directory for each row, so the rows without an engine cannot find files cached by
        // an earlier one.
        QTemporaryDir cacheDir;
        auto engine = std::make_shared<FakeAttachmentEngine>();
        engine->files["cid"] = std::vector<std::uint8_t>(kPng.begin(), kPng.end());
        engine->files["loose"] = std::vector<std::uint8_t>(kPng.begin(), kPng.end());
        engine->files["pdf"] = {'%', 'P', 'D', 'F'};
        MessageFileAttachment cid = attachment(QStringLiteral("cid"), QStringLiteral("logo.png"),
                                               QStringLiteral("image/png"));
        // The content id is what ties this attachment to the "cid:logo@x" in the body below.
        cid.contentId = QStringLiteral("logo@x");
        cid.isInline = true;
        const QList<MessageFileAttachment> attachments{
            attachment(QStringLiteral("pdf"), QStringLiteral("plan.pdf"),
                       QStringLiteral("application/pdf")),
            cid,
            attachment(QStringLiteral("loose"), QStringLiteral("photo.png"),
                       QStringLiteral("image/png")),
            attachment(QStringLiteral("missing"), QStringLiteral("gone.png"),
                       QStringLiteral("image/png"))};
        // The same four attachments as the provider would describe them, used when the message has
        // no stored list. Ids, types and content ids have to agree with the list above, as both
        // ways are expected to end in the same result.
        engine->metadata = QJsonDocument::fromJson(R"([
            {"id":"pdf","filename":"plan.pdf","mime_type":"application/pdf","size":1200,"inline":false},
            {"id":"cid","filename":"logo.png","mime_type":"image/png","size":1200,"content_id":"logo@x","inline":true},
            {"id":"loose","filename":"photo.png","mime_type":"image/png","size":1200,"inline":false},
            {"id":"missing","filename":"gone.png","mime_type":"image/png","size":1200,"inline":false}
        ])")
                               .toJson(QJsonDocument::Compact)
                               .toStdString();

        AttachmentCache::Options options;
        options.engine = [engine, syncRunning]() -> std::shared_ptr<AttachmentEngine> {
            // A null engine is how the cache learns that sync is stopped. It is asked for through
            // this function, not handed over once.
            return syncRunning ? engine : nullptr;
        };
        options.inlineContent = mailInlineImageContent();
        options.cacheDirectory = cacheDir.path();
        AttachmentPreview preview;
        ThreadDetailController::Services services;
        services.attachments = AttachmentCache::create(options);
        services.preview = &preview;
        // A fixed clock, in seconds, keeps the rows independent of the day they run; the message
        // below is 1000 seconds older.
        services.now = [] { return Instant{1'800'000'000.0}; };
        ThreadDetailController controller(services);

        Message m;
        m.id = kMessage;
        m.type = Message::MessageType::email;
        m.timestamp = Instant{1'799'999'000.0};
        m.data = bodyData(QStringLiteral("<p>Hi</p><img src=\"cid:logo@x\">"));
        if (listStored) {
            m.attachments = attachments;
        }
        MessageThread thread;
        thread.id = QStringLiteral("conv");
        thread.messages = {m};
        thread.loadState = MessageThread::LoadState::complete;
        controller.setThread(thread);

        // Reads the card's attachments in two ways and checks that they agree: there must be a
        // list object exactly when there are ids, and with the same count. If not, an extra entry
        // is added that no expected list contains, so whichever comparison is running fails and
        // shows it.
        const auto listedIds = [&] {
            QStringList ids;
            for (const MessageFileAttachment& a : controller.visibleAttachments(0)) {
                ids << a.id;
            }
            MessageAttachmentList* list = controller.attachmentList(kMessage);
            if ((list != nullptr) != !ids.isEmpty() ||
                (list != nullptr && list->count() != ids.size())) {
                ids << QStringLiteral("<list out of step>");
            }
            return ids;
        };
        // Checked directly after the thread is set, before the event loop has run, so this is the
        // state a card first appears in.
        QCOMPARE(listedIds(), whileLoading);
        QCOMPARE(controller.isResolvingBodyImages(kMessage), progressLine);
        // Both are needed: a row without a stored list first reports no images in progress, simply
        // because it has not read its attachments yet.
        QTRY_VERIFY(controller.isHydrated(kMessage) && !controller.isResolvingBodyImages(kMessage));
        // The pool answers on its own thread: let every continuation land.
        QTRY_COMPARE(listedIds(), afterwards);
        const QString body = controller.displayedMessage(0).data.value_or(QString());
        // The two checks are opposites: an embedded image replaces the reference in the body, and
        // without one the reference stays as it was.
        QCOMPARE(body.contains(QStringLiteral("data:image/png;base64,")), embedded);
        QCOMPARE(body.contains(QStringLiteral("cid:logo@x")), !embedded);
        // The same stored message handed again (any refresh of the conversation) keeps the
        // prepared row: no second read, no second embedding.
        controller.setThread(thread);
        QVERIFY(controller.isHydrated(kMessage));
        QVERIFY(!controller.isResolvingBodyImages(kMessage));
        QCOMPARE(controller.displayedMessage(0).data.value_or(QString()), body);

        // The row without attachments has no list object, so there is nothing for the rest to act
        // on.
        if (afterwards.isEmpty()) {
            return;
        }
        // The card's list keeps its state while shown; collapsed and expanded again it is new.
        MessageAttachmentList* list = controller.attachmentList(kMessage);
        // This one fails in each remaining row, as the engine has no bytes for it or there is no
        // engine. The error line then serves as a mark of the list's state.
        list->openInDefaultApp(QStringLiteral("missing"));
        QTRY_VERIFY(!list->errorMessage().isEmpty());
        Message older = m;
        older.id = *parseUuid(QStringLiteral("6b7c8d9e-0f1a-4b2c-9d3e-4f5a6b7c8d9e"));
        older.timestamp = Instant{1'799'990'000.0};
        // The older message goes in front, so the known one moves from row 0 to row 1, in the
        // prepared form the controller gave out.
        thread.messages = {older, controller.displayedMessage(0)};
        controller.setThread(thread);
        // The same object as before, error line included: the list goes with the message's id and
        // not with its row.
        QCOMPARE(controller.attachmentList(kMessage), list);
        QVERIFY(!list->errorMessage().isEmpty());
        // Opened, the older card gets a list, after a wait because its attachments may have to be
        // read first. Collapsed again, it loses the list at once, so this last check does not
        // poll.
        controller.toggleExpanded(older.id.toString(QUuid::WithoutBraces));
        QTRY_VERIFY(controller.attachmentList(older.id) != nullptr);
        controller.toggleExpanded(older.id.toString(QUuid::WithoutBraces));
        QCOMPARE(controller.attachmentList(older.id), nullptr);
    }

    // A chat message's preview is inline markdown; a mail's is not.
    void markdownRole() {
        // Default services are enough here: converting the text needs neither a cache nor a
        // preview.
        ThreadDetailController controller(ThreadDetailController::Services{});
        Message chat;
        chat.id = kMessage;
        chat.type = Message::MessageType::message;
        chat.preview = QStringLiteral("**ship** it <b>now</b>");
        MessageThread thread;
        thread.id = QStringLiteral("conv");
        thread.messages = {chat};
        controller.setThread(thread);
        auto* rows = qobject_cast<ThreadMessageRows*>(controller.rows());
        const QString html =
            rows->data(rows->index(0), ThreadMessageRows::MarkdownHtmlRole).toString();
        // The markdown becomes a tag and the tag typed in the message becomes text, in the same
        // line. The rows model does the conversion, so the view gets finished HTML.
        QVERIFY(html.contains(QStringLiteral("<strong>ship</strong> it &lt;b&gt;now&lt;/b&gt;")));
    }

    // A link clicked in that text leaves only for http, https and mailto.
    void markdownLinksGoOutThroughTheOpener() {
        QList<QUrl> opened;
        // The opener is shared by the whole process. The function refers to the local list, so it
        // is taken out again below before that list goes away.
        UrlOpener::shared().setBackend([&](const QUrl& url) {
            opened << url;
            return true;
        });
        ThreadDetailController controller(ThreadDetailController::Services{});
        QVERIFY(controller.openLink(QStringLiteral("https://nw.example/t")));
        QVERIFY(controller.openLink(QStringLiteral("mailto:ann@example.com")));
        // A refused link returns false; the comparison at the end also shows that it never reached
        // the backend.
        QVERIFY(!controller.openLink(QStringLiteral("file:///etc/passwd")));
        QVERIFY(!controller.openLink(QStringLiteral("javascript:alert(1)")));
        UrlOpener::shared().setBackend({});
        QCOMPARE(opened, (QList<QUrl>{QUrl(QStringLiteral("https://nw.example/t")),
                                      QUrl(QStringLiteral("mailto:ann@example.com"))}));
    }
};

// No windows or fonts are needed: the preview and the lists are tested as state alone, without the
// QML that shows them.
QTEST_GUILESS_MAIN(ThreadAttachmentsTest)
#include "thread_attachments_test.moc"
