// The attachments of the conversation screen offscreen: the shipped QML over the real
// controller and a real attachment cache whose provider engine is a table. A mail's white card
// and a chat message's card with their lists, the chat text as inline markdown, the preview
// window over an image, a PDF and a text file (its keys its own), and a launcher refused by
// "Open in Default App"; pictures light and dark.

// Qt's PDF image reader leaks what it renders; only fully unwound stacks reach its frames, which
// the leak suppressions name.
#define CORVANTA_TEST_ASAN_OPTIONS ":fast_unwind_on_malloc=0"

#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "commands/keyboard_shortcuts_manager.hpp"
#include "models/uuid_text.hpp"
#include "sync/transfer/attachment_cache.hpp"
#include "sync/transfer/transfer_testutil.hpp"
#include "thread/detail/attachment_list.hpp"
#include "thread/detail/attachment_preview.hpp"
#include "thread/detail/thread_detail_controller.hpp"
#include "thread/detail/thread_detail_testutil.hpp"
#include "thread/mail_web_views.hpp"
#include "thread/thread_qml.hpp"
#include "thread/webengine_testutil.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

// The two messages of the conversation. The tests ask the controller for a card's attachment list
// by these ids, so they are fixed; each literal has to parse, since the result is dereferenced
// unchecked.
const QUuid kMail = *parseUuid(QStringLiteral("7c8d9e0f-1a2b-4c3d-8e4f-5a6b7c8d9e0f"));
const QUuid kChat = *parseUuid(QStringLiteral("8d9e0f1a-2b3c-4d4e-9f5a-6b7c8d9e0f1a"));

// Converts to the byte vector held by the fake engine's table. The length comes from the
// QByteArray, so the zero bytes inside a PNG survive.
std::vector<std::uint8_t> bytesOf(const QByteArray& b) {
    return {b.begin(), b.end()};
}

// Draws the picture in memory, so the test needs no image file beside it. Drawing text needs
// fonts, so this can run only once the application object exists.
QByteArray pngPicture() {
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor(0x2a, 0x9d, 0x8f));
    QPainter p(&image);
    p.fillRect(40, 40, 240, 120, QColor(0xe9, 0xc4, 0x6a));
    p.setPen(Qt::black);
    p.drawText(QRect(40, 40, 240, 120), Qt::AlignCenter, QStringLiteral("Trail shoes"));
    // The painter is ended before the image is encoded; otherwise it would still be active on the
    // image while that is read.
    p.end();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// A one-page PDF with a line of text, its cross-reference table computed.
QByteArray onePagePdf() {
    // The position in this list decides the object number: entry i becomes object i + 1, and
    // references such as "2 0 R" rely on that order. The empty fourth entry is object 4, the
    // page's content stream, which the loop writes itself because it needs a length.
    const QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 240] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    const QByteArray stream =
        "BT /F1 22 Tf 40 150 Td (Invoice 1042) Tj 0 -40 Td "
        "/F1 14 Tf (Trail shoes, 1 pair) Tj ET";
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object's header is written, as the cross-reference table
        // points at the first byte of "1 0 obj". The file header is 9 bytes, so object 1 starts at
        // 9; it takes 49 bytes in all, so object 2 starts at 58.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n";
        if (i == 3) {
            // The length counts the stream's own bytes, not the line breaks that set it off from
            // the keywords around it.
            pdf += "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream +
                   "\nendstream";
        } else {
            pdf += objects.at(i);
        }
        pdf += "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The table also has an entry for object 0, the head of the free list, hence one more than the
    // objects written: five objects give "0 6".
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype o : offsets) {
        // A reader finds entries by multiplication, so each must be exactly 20 bytes: ten digits,
        // a space, five digits, a space, "n", a space and the line feed. Offset 9 becomes
        // "0000000009 00000 n ". Dropping the space at the end would shift the entries after it.
        pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// Leaves the content id and the inline flag at their defaults, so a picture made here is not one
// that the mail body refers to.
MessageFileAttachment attachment(const QString& id, const QString& filename,
                                 const QString& mimeType, qint64 size) {
    MessageFileAttachment a;
    a.id = id;
    a.filename = filename;
    a.mimeType = mimeType;
    a.size = size;
    return a;
}

const QByteArray kSceneQml = R"(
import QtQuick
import Corvanta.Ui
import Corvanta.Thread

Window {
    property var threadController
    width: 900; height: 1240
    color: Theme.appBackground
    ThreadDetailView {
        anchors.fill: parent
        controller: threadController
    }
}
)";

}  // namespace

// The slots run in the order they are declared, over one scene and one conversation built by
// initTestCase. State carries over between them: the scroll position, the refused launcher's error
// line and the files already in the cache. A new slot has to leave the preview closed, because
// shownPreview looks through all windows of the application.
class ThreadAttachmentsSceneTest : public QObject {
    Q_OBJECT

    QTemporaryDir cacheDir_;
    std::shared_ptr<FakeAttachmentEngine> engine_ = std::make_shared<FakeAttachmentEngine>();
    // Declared before the controller, which gets a plain pointer to it, and so destroyed after it.
    AttachmentPreview preview_;
    // Declared before the rig, which keeps a reference to it.
    QList<QUrl> opened_;
    // The desktop's opener of cached attachment files.
    struct Rig final : testing::ThreadDetailRig {
        explicit Rig(QList<QUrl>& openedList) : opened(openedList) {}
        QList<QUrl>& opened;
        // Records the file and reports success, so an attachment that got past the launcher check
        // would show up in the list instead of as an error.
        bool openFile(const QUrl& url) override {
            opened << url;
            return true;
        }
    };
    Rig rig_{opened_};
    std::unique_ptr<ThreadDetailController> controller_;
    std::unique_ptr<UiScene> scene_;

    // Visibility here is the effective one: an item inside a hidden parent does not count, which
    // keeps the contents of hidden parts out. The order is that of the walk through the item tree,
    // and listsUnderTheCards compares names in that order.
    QList<QQuickItem*> visibleNamed(const QString& name) const {
        QList<QQuickItem*> out;
        for (QQuickItem* item : UiScene::allItemsIn(scene_->root())) {
            if (item->objectName() == name && item->isVisible()) {
                out << item;
            }
        }
        return out;
    }
    // The preview is a top-level window of its own, so a search below the scene's root would not
    // find it. A window that exists but is hidden gives null as well, which is how the tests see
    // it close.
    QQuickWindow* shownPreview() const {
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            if (w->objectName() == QLatin1String("attachment.previewWindow") && w->isVisible()) {
                return qobject_cast<QQuickWindow*>(w);
            }
        }
        return nullptr;
    }
    static QQuickItem* inWindow(QQuickWindow* window, const QString& name) {
        return UiScene::itemIn(window->contentItem(), name);
    }

  private slots:
    void initTestCase() {
        QVERIFY(cacheDir_.isValid());
        // The table is keyed by attachment id, not by file name, so these keys have to match the
        // ids given to the attachments below. The voice memo has no entry, as no test fetches it.
        engine_->files["pdf"] = bytesOf(onePagePdf());
        engine_->files["png"] = bytesOf(pngPicture());
        engine_->files["map"] = bytesOf(pngPicture());
        // The tag in this text is there to be shown literally; previewWindow looks for it
        // unchanged.
        engine_->files["txt"] = bytesOf("Packing list\n  1 × trail shoes\n  <b>not bold</b>\n");
        engine_->files["launcher"] =
            bytesOf("[Desktop Entry]\nType=Application\nExec=sh -c 'echo owned'\n");
        AttachmentCache::Options options;
        // The provider holds its own share of the engine, so the cache can ask for it
        // independently of the member.
        options.engine = [engine = engine_]() -> std::shared_ptr<AttachmentEngine> {
            return engine;
        };
        options.inlineContent = mailInlineImageContent();
        options.cacheDirectory = cacheDir_.path();
        ThreadDetailController::Services s = rig_.services(Rig::desktop);
        // The rig's services come first and these two replace what it set, so that the real cache
        // and the preview above are in use.
        s.attachments = AttachmentCache::create(options);
        s.preview = &preview_;
        controller_ = std::make_unique<ThreadDetailController>(s);

        // Instants are in seconds, the clock gives milliseconds. The chat message is set an hour
        // back and the mail ten minutes back.
        const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        Message chat;
        chat.id = kChat;
        chat.type = Message::MessageType::message;
        chat.sender = QStringLiteral("Ann Lee <ann@example.com>");
        // Mixes markup the converter should render (bold, code, a link) with a heading sign and a
        // raw tag that must come out as text.
        chat.preview = QStringLiteral(
            "Photos are **attached**, see `order-1042` and the [tracking "
            "page](https://nw.example/t)."
            "\n# not a heading <b>not bold</b>");
        chat.timestamp = Instant{now - 3600};
        // The first file claims to be a PDF by its type and by the middle of its name; its last
        // suffix and its bytes say launcher.
        chat.attachments = QList<MessageFileAttachment>{
            attachment(QStringLiteral("launcher"), QStringLiteral("invoice.pdf.desktop"),
                       QStringLiteral("application/pdf"), 61),
            attachment(QStringLiteral("audio"), QStringLiteral("voice memo.m4a"),
                       QStringLiteral("audio/mp4"), 48'000)};
        Message mail;
        mail.id = kMail;
        mail.type = Message::MessageType::email;
        mail.sender = QStringLiteral("Northwind Outfitters <ship@nw.example>");
        mail.preview = QStringLiteral("Your invoice");
        mail.data = QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("html"),
                                       QStringLiteral("<p>Your invoice and packing list are "
                                                      "attached.</p>")}})
                .toJson(QJsonDocument::Compact));
        mail.timestamp = Instant{now - 600};
        mail.attachments = QList<MessageFileAttachment>{
            attachment(QStringLiteral("png"), QStringLiteral("shoes.png"),
                       QStringLiteral("image/png"), 2'400),
            // Too large to embed: it stays in the list.
            attachment(QStringLiteral("map"), QStringLiteral("trail map.png"),
                       QStringLiteral("image/png"), 12'000'000),
            attachment(QStringLiteral("pdf"), QStringLiteral("Invoice 1042.pdf"),
                       QStringLiteral("application/pdf"), 1'250'000),
            attachment(QStringLiteral("txt"), QStringLiteral("packing <list>.txt"),
                       QStringLiteral("text/plain"), 120)};
        MessageThread t;
        t.id = QStringLiteral("conv");
        t.conversationExternalId = QStringLiteral("conv");
        t.loadState = MessageThread::LoadState::complete;
        // Oldest first, so the chat message is row 0 and the mail row 1; displayedMessage(1) below
        // relies on it.
        t.messages = {chat, mail};
        controller_->setThread(t);
        // Toggles the older card open, so that both cards show their attachments.
        controller_->toggleExpanded(kChat.toString(QUuid::WithoutBraces));

        scene_ = std::make_unique<UiScene>();
        // Both installs go to the scene's engine before the load, which resolves the imports of
        // the scene text and creates the view.
        installThreadQml(scene_->engine());
        MailWebViews::install(scene_->engine());
        scene_->setRootProperty(QStringLiteral("threadController"), controller_.get());
        QVERIFY(scene_->load(kSceneQml));
    }
    void cleanupTestCase() {
        // The preview is closed and the pending events run while everything still exists. Then the
        // scene goes before the controller, because its QML holds a plain pointer to it.
        preview_.close();
        QCoreApplication::processEvents();
        scene_.reset();
        controller_.reset();
    }

    void listsUnderTheCards() {
        // The mail's small image went into the body; the large one stays listed.
        QTRY_VERIFY_WITH_TIMEOUT(!controller_->isResolvingBodyImages(kMail), 10000);
        // One list for each card. The lists are built by the QML engine, so this is polled and not
        // checked once.
        QTRY_COMPARE(visibleNamed(QStringLiteral("message.attachments")).size(), 2);
        QStringList names;
        for (QQuickItem* n : visibleNamed(QStringLiteral("message.attachmentName"))) {
            names << n->property("text").toString();
            QCOMPARE(n->property("textFormat").toInt(), int(Qt::PlainText));
        }
        QCOMPARE(names, (QStringList{
                            QStringLiteral("invoice.pdf.desktop"), QStringLiteral("voice memo.m4a"),
                            QStringLiteral("trail map.png"), QStringLiteral("Invoice 1042.pdf"),
                            QStringLiteral("packing <list>.txt")}));
        // Tooltips repeat names from mail: plain text too.
        QStringList tips;
        // A tooltip is not found by the name search, so it is reached through the "tip" property
        // of one of the button's children.
        for (QQuickItem* button : visibleNamed(QStringLiteral("message.attachmentButton"))) {
            QObject* tip = nullptr;
            for (QObject* child : button->children()) {
                if (child->property("tip").value<QObject*>() != nullptr) {
                    tip = child->property("tip").value<QObject*>();
                }
            }
            QVERIFY(tip);
            auto* content = tip->property("contentItem").value<QQuickItem*>();
            QVERIFY(content);
            QCOMPARE(content->property("textFormat").toInt(), int(Qt::PlainText));
            tips << content->property("text").toString();
        }
        QVERIFY(tips.contains(QStringLiteral("Quick Look packing <list>.txt")));
        // Row 1 is the mail: its small picture now stands in the body as a data URI, which is why
        // "shoes.png" is missing from the names above.
        QVERIFY(controller_->displayedMessage(1).data->contains(QStringLiteral("data:image/png")));
        // The chat text: markup only from the converter.
        auto* markdown = visibleNamed(QStringLiteral("message.markdownBody")).value(0);
        QVERIFY(markdown);
        const QString shown = markdown->property("text").toString();
        // The raw tag from the message has to arrive escaped, and no real one may be left. The
        // converter writes bold as "strong", so a "<b>" here could only come from the message
        // itself.
        QVERIFY(shown.contains(QStringLiteral("&lt;b&gt;not bold&lt;/b&gt;")));
        QVERIFY(!shown.contains(QStringLiteral("<b>")));
        QVERIFY2(scene_->itemsOutsideTheirParents().isEmpty(),
                 qPrintable(scene_->itemsOutsideTheirParents().join(QLatin1Char('\n'))));
        // A fixed pause for late painting before the picture is taken; the checks above do not
        // depend on it.
        QTest::qWait(800);
        QVERIFY(scene_->shoot(QStringLiteral("thread-attachments")));
    }

    void launcherIsNotOpened() {
        MessageAttachmentList* list = controller_->attachmentList(kChat);
        QVERIFY(list);
        // The engine does serve this file, so the error comes after the fetch, from the check on
        // the file. The fetch is asynchronous, hence the polling.
        list->openInDefaultApp(QStringLiteral("launcher"));
        QTRY_VERIFY(!list->errorMessage().isEmpty());
        QVERIFY(opened_.isEmpty());
        QTRY_COMPARE(visibleNamed(QStringLiteral("message.attachmentError")).size(), 1);
        QVERIFY(scene_->shoot(QStringLiteral("thread-attachments-refused")));
    }

    void previewWindow_data() {
        // The expected kind is the preview's own state; the last column names the item that must
        // be visible in the window for it.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("shown");
        QTest::newRow("image") << "trail map.png"
                               << "image"
                               << "attachment.image";
        QTest::newRow("pdf") << "Invoice 1042.pdf"
                             << "pdf"
                             << "attachment.pdfPages";
        QTest::newRow("text") << "packing <list>.txt"
                              << "text"
                              << "attachment.text";
    }
    // Goes the whole way of a user's click: from the row in the card through the list to the
    // preview's state, and from there to the window.
    void previewWindow() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, shown);
        QQuickItem* row = nullptr;
        for (QQuickItem* n : visibleNamed(QStringLiteral("message.attachmentName"))) {
            if (n->property("text").toString() == name) {
                row = n;
            }
        }
        QVERIFY(row);
        // Scrolled into view first.
        QQuickItem* list = scene_->item(QStringLiteral("thread.messages"));
        // Measured against the list's content item, so the value does not depend on how far the
        // list is scrolled. The row is put 200 pixels below the top edge, but the list is never
        // scrolled above its start: a row at 900 gives 700, one at 150 gives 0.
        const double top =
            row->mapToItem(list->property("contentItem").value<QQuickItem*>(), QPointF(0, 0)).y();
        list->setProperty("contentY", std::max(0.0, top - 200));
        QCoreApplication::processEvents();
        // The click point is worked out after the scroll has been applied; taken earlier it would
        // hit whatever stood there before.
        QTest::mouseClick(scene_->window(), Qt::LeftButton, {},
                          row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
        QTRY_VERIFY(shownPreview() != nullptr);
        // The window may show while the kind is still "loading", so the final kind is waited for,
        // and after it the item that displays it.
        QTRY_COMPARE(preview_.kind(), kind);
        QQuickWindow* window = shownPreview();
        QCOMPARE(inWindow(window, QStringLiteral("attachment.title"))->property("text").toString(),
                 name);
        QTRY_VERIFY(inWindow(window, shown) != nullptr && inWindow(window, shown)->isVisible());
        if (kind == QLatin1String("text")) {
            auto* text = inWindow(window, shown);
            QCOMPARE(text->property("textFormat").toInt(), int(Qt::PlainText));
            QVERIFY(text->property("text").toString().contains(QStringLiteral("<b>not bold</b>")));
        }
        QTest::qWait(1000);
        QVERIFY(scene_->shoot(QStringLiteral("attachment-preview-") + kind, window));
        // The window closes with the state.
        preview_.close();
        QTRY_VERIFY(shownPreview() == nullptr);
    }

    // Keys pressed in the preview window are its own: the application's key monitor runs no
    // shortcut of the main window for them ("e" would archive the conversation behind it,
    // Escape close it), and Escape closes the preview.
    void previewWindowKeepsItsKeys() {
        // Settings live in a temporary file, so the run neither reads nor changes the user's own
        // shortcuts.
        QTemporaryDir settingsDir;
        QSettings settings(settingsDir.filePath(QStringLiteral("settings.ini")),
                           QSettings::IniFormat);
        KeyboardShortcutsManager shortcuts(settings);
        QList<ShortcutAction> fired;
        shortcuts.setOnAction([&fired](ShortcutAction a) { fired << a; });
        // With the triage context reported as active, an empty list below cannot be explained by
        // shortcuts being switched off.
        shortcuts.setIsTriageContextActive([] { return true; });
        shortcuts.startMonitoring();

        MessageAttachmentList* list = controller_->attachmentList(kMail);
        QVERIFY(list);
        list->quickLook(QStringLiteral("txt"));
        QTRY_VERIFY(shownPreview() != nullptr);
        QQuickWindow* window = shownPreview();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_E);
        QTest::keyClick(window, Qt::Key_NumberSign, Qt::ShiftModifier);
        QTest::keyClick(window, Qt::Key_Escape);
        // Events are run before the comparison. Polling would be no use here: the list starts
        // empty, so a polled check would pass at once, before a late shortcut could arrive.
        QCoreApplication::processEvents();
        QCOMPARE(fired, QList<ShortcutAction>{});
        QTRY_VERIFY(shownPreview() == nullptr);
        QVERIFY(!preview_.isVisible());

        // The main window's keys still run its shortcuts.
        scene_->window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(scene_->window()));
        QTest::keyClick(scene_->window(), Qt::Key_Escape);
        QTRY_COMPARE(fired, QList<ShortcutAction>{ShortcutAction::clearSelection});
    }
};

int main(int argc, char** argv) {
    // Takes the place of the usual test macro, as Qt WebEngine has to be initialised before the
    // application object is created.
    return corvanta::desktop::testing::runWebEngineTests<ThreadAttachmentsSceneTest>(argc, argv);
}

#include "thread_attachments_scene_test.moc"
