// The mail body view's logic without a web engine: the document addresses and the request
// rule, the navigation lock, the pool's states, and the load and measurement timing of one
// body view on a hand-driven clock.

#include <QRegularExpression>
#include <QTest>
#include <limits>

#include "live/scheduler.hpp"
#include "mailrender/email_display_content.hpp"
#include "mailrender/email_document_template.hpp"
#include "thread/core/html_web_view_coordinator.hpp"
#include "thread/core/mail_documents.hpp"
#include "thread/core/web_view_pool.hpp"

using namespace corvanta::desktop;
using namespace std::chrono_literals;

// Lets a test data table hold the enum as a column, read back with QFETCH. The macro belongs
// outside any namespace.
Q_DECLARE_METATYPE(MailNavigationKind)

namespace {

// A web view that does nothing but record what it is told. No load finishes by itself: a test
// reports the end of a load and chooses the width and the measurement results.
struct FakeSurface final : MailWebSurface {
    QList<QUrl> loads;
    bool shown = false;
    double w = 700;
    int scrolls = 0;
    // Callbacks of started measurements, oldest first. Its size also tells a test how many were
    // started and not yet answered, and answer() needs at least one.
    QList<std::function<void(const QVariant&)>> pending;

    void loadUrl(const QUrl& url) override { loads << url; }
    void setShown(bool s) override { shown = s; }
    double width() const override { return w; }
    void measure(std::function<void(const QVariant&)> done) override { pending << std::move(done); }
    void scrollToTop() override { ++scrolls; }

    // Answers the oldest pending measurement.
    void answer(const QVariant& result) { pending.takeFirst()(result); }
};

// Plain storage for what the coordinator writes, starting at the default size of 400 by 720.
struct FakeBindings final : HtmlWebViewBindings {
    double height = 400;
    double width = 720;
    bool loaded = false;
    // Counts writes of height, width and loaded flag, also those that store the same value. Writes
    // of the clipped flag and the hovered link are not counted.
    int writes = 0;
    double contentHeight() const override { return height; }
    void setContentHeight(double h) override { height = h, ++writes; }
    double preferredWidth() const override { return width; }
    void setPreferredWidth(double v) override { width = v, ++writes; }
    bool isLoaded() const override { return loaded; }
    void setLoaded(bool l) override { loaded = l, ++writes; }
    bool clipped = false;
    void setContentClipped(bool c) override { clipped = c; }
    QString hovered;
    void setHoveredLink(const QString& target) override { hovered = target; }
};

// A measurement result as the script delivers it: the content's width first, then its height.
QVariant pair(double a, double b) {
    return QVariantList{a, b};
}

// One body view with everything around it, on a clock that moves only when a test moves it.
struct BodyFixture {
    ManualScheduler clock;
    MailDocumentRegistry documents;
    EmailRenderMetricsCache metrics;
    FakeSurface surface;
    FakeBindings bindings;
    QList<QUrl> opened;
    QStringList asked;
    // Declared last on purpose: it is given pointers to the clock, documents and metrics and a
    // reference to the bindings, so it has to be built after them and destroyed before them.
    HtmlWebViewCoordinator coordinator{
        {&clock, &documents, &metrics, [this](const QUrl& u) { opened << u; },
         [this](const QUrl&, const QString& host) { asked << host; }},
        bindings};

    // The first load has already been started when a test gets the fixture, so surface.loads holds
    // one address from the beginning.
    explicit BodyFixture(const HtmlWebViewInputs& inputs = {QStringLiteral("<p>Hi</p>"), false,
                                                            false}) {
        coordinator.makeView(surface, inputs);
    }
    // Reports the newest load as finished, which is the one the coordinator accepts; an older
    // address would be ignored.
    void finish() { coordinator.loadFinished(surface.loads.last(), true); }
    // Moves by a distance from now. Moving by 0 ms is how the tests below let work put off to the
    // next turn run without reaching a later timer.
    void advance(std::chrono::milliseconds by) { clock.advanceTo(clock.now() + by); }
};

// Logs each call with its own number, so a test can check which view was called and in what order.
// The log is held by reference and has to outlive the view.
class CountingView final : public PooledWebView {
  public:
    explicit CountingView(QStringList& log, int n) : log_(log), n_(n) {}
    void stopLoading() override { log_ << QStringLiteral("stop %1").arg(n_); }
    void setDelegate(HtmlWebViewDelegate* d) override {
        log_ << QStringLiteral("delegate %1 %2").arg(n_).arg(d ? "set" : "none");
    }
    void setShown(bool s) override { log_ << QStringLiteral("shown %1 %2").arg(n_).arg(s); }
    void detachFromHost() override { log_ << QStringLiteral("detach %1").arg(n_); }
    void blank() override { log_ << QStringLiteral("blank %1").arg(n_); }

  private:
    QStringList& log_;
    int n_;
};

}  // namespace

// Every private slot is a test of its own; a slot ending in "_data" fills the table whose rows the
// slot of the same name runs through, one call per row.
class ThreadLogicTest : public QObject {
    Q_OBJECT

  private slots:
    // Each refused row differs from the accepted address in one point, so a failing row names the
    // check that was lost.
    void documentAddresses_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ours") << QStringLiteral("corvanta-mail://v3-g17/") << true;
        QTest::newRow("path") << QStringLiteral("corvanta-mail://v3-g17/x") << false;
        QTest::newRow("query") << QStringLiteral("corvanta-mail://v3-g17/?a") << false;
        QTest::newRow("fragment") << QStringLiteral("corvanta-mail://v3-g17/#a") << false;
        QTest::newRow("port") << QStringLiteral("corvanta-mail://v3-g17:80/") << false;
        QTest::newRow("user") << QStringLiteral("corvanta-mail://u@v3-g17/") << false;
        QTest::newRow("host form") << QStringLiteral("corvanta-mail://v3g17/") << false;
        // The first "-g" comes after "v-3", which leaves "-3" as the view number; a minus is no
        // digit.
        QTest::newRow("sign") << QStringLiteral("corvanta-mail://v-3-g17/") << false;
        QTest::newRow("scheme") << QStringLiteral("https://v3-g17/") << false;
    }
    void documentAddresses() {
        QFETCH(QString, url);
        QFETCH(bool, valid);
        QCOMPARE(parseMailDocumentUrl(QUrl(url)).has_value(), valid);
        // Only an accepted address has a value to read. Building the address again from the parsed
        // numbers must give the same one.
        if (valid) {
            QCOMPARE(mailDocumentUrl(*parseMailDocumentUrl(QUrl(url))), QUrl(url));
        }
    }

    void registryServesCurrentOnly() {
        MailDocumentRegistry documents;
        const quint64 v = documents.newView();
        const QUrl first = documents.publish({v, 1}, "one", true);
        QCOMPARE(documents.document(first), std::optional<QByteArray>("one"));
        const QUrl second = documents.publish({v, 2}, "two", false);
        QCOMPARE(documents.document(first), std::nullopt);
        // This generation was published with remote content allowed, so the refusal comes from its
        // being replaced, not from its own flag.
        QVERIFY(!documents.allowsRemoteContent(first));
        QCOMPARE(documents.document(second), std::optional<QByteArray>("two"));
        documents.withdraw(v);
        QCOMPARE(documents.document(second), std::nullopt);
    }

    void requestRule_data() {
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>(
            "firstParty");  // 0 blocked doc, 1 allowed doc, 2 stale allowed doc, 3 foreign
        QTest::addColumn<bool>("allowed");
        // Ten requests for each of four first parties. Only the two web requests depend on the
        // first party; the other eight have the same answer in all four cases.
        for (int fp : {0, 1, 2, 3}) {
            const QByteArray tag = QByteArray::number(fp);
            QTest::newRow("document " + tag)
                << QStringLiteral("corvanta-mail://v1-g2/") << fp << true;
            QTest::newRow("data " + tag)
                << QStringLiteral("data:image/png;base64,AAAA") << fp << true;
            QTest::newRow("about " + tag) << QStringLiteral("about:blank") << fp << true;
            QTest::newRow("blob " + tag)
                << QStringLiteral("blob:corvanta-mail://v1-g2/x") << fp << true;
            QTest::newRow("http " + tag)
                << QStringLiteral("http://127.0.0.1:1/x") << fp << (fp == 1);
            // Written in capitals to show that the case of the scheme does not matter.
            QTest::newRow("https " + tag)
                << QStringLiteral("HTTPS://example.org/x") << fp << (fp == 1);
            QTest::newRow("file " + tag) << QStringLiteral("file:///etc/passwd") << fp << false;
            QTest::newRow("ws " + tag) << QStringLiteral("ws://127.0.0.1:1/") << fp << false;
            QTest::newRow("ftp " + tag) << QStringLiteral("ftp://127.0.0.1/") << fp << false;
            QTest::newRow("unknown " + tag) << QStringLiteral("x-thing:1") << fp << false;
        }
    }
    void requestRule() {
        QFETCH(QString, request);
        QFETCH(int, firstParty);
        MailDocumentRegistry documents;
        const QUrl blocked = documents.publish({documents.newView(), 1}, "b", false);
        // One view published twice: the second call makes the first address stale although both
        // allow remote content. The stale one has to be published first, or the two would change
        // roles.
        const quint64 allowView = documents.newView();
        const QUrl stale = documents.publish({allowView, 1}, "s", true);
        const QUrl allowed = documents.publish({allowView, 2}, "a", true);
        // The order matches the firstParty numbers of the table: 0 blocked, 1 allowed, 2 stale, 3
        // a page that is no mail document.
        const QUrl parties[] = {blocked, allowed, stale,
                                QUrl(QStringLiteral("https://example.org/"))};
        QTEST(mailRequestAllowed(QUrl(request), parties[firstParty], documents), "allowed");
    }

    void navigationLock_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<MailNavigationKind>("kind");
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("openOutside");
        const QString doc = QStringLiteral("corvanta-mail://v1-g1/");
        using K = MailNavigationKind;
        // The only row accepted in the main frame. The rows after it change the address, the kind
        // or both, and each change alone is enough for a refusal.
        QTest::newRow("own load") << doc << K::typed << true << true << false;
        QTest::newRow("other document typed")
            << QStringLiteral("corvanta-mail://v1-g9/") << K::typed << true << false << false;
        QTest::newRow("reload") << doc << K::reload << true << false << false;
        // The right address but not the application's own load: a page that refreshes itself is
        // refused as well.
        QTest::newRow("meta refresh to self") << doc << K::other << true << false << false;
        QTest::newRow("meta refresh away")
            << QStringLiteral("http://127.0.0.1/") << K::other << true << false << false;
        QTest::newRow("redirect") << QStringLiteral("http://127.0.0.1/") << K::redirect << true
                                  << false << false;
        QTest::newRow("history") << doc << K::backForward << true << false << false;
        QTest::newRow("form post") << QStringLiteral("https://evil.example/login")
                                   << K::formSubmitted << true << false << false;
        QTest::newRow("link") << QStringLiteral("https://example.org/") << K::linkClicked << true
                              << false << true;
        // A click in an inner frame is treated like one in the main frame, and a target that is no
        // web address is handed on too.
        QTest::newRow("link in frame")
            << QStringLiteral("mailto:a@b.c") << K::linkClicked << false << false << true;
        QTest::newRow("frame about")
            << QStringLiteral("about:srcdoc") << K::other << false << true << false;
        QTest::newRow("frame remote")
            << QStringLiteral("http://127.0.0.1/") << K::other << false << false << false;
        // An "about:" address is not enough for a frame when the navigation is a form post.
        QTest::newRow("frame form")
            << QStringLiteral("about:blank") << K::formSubmitted << false << false << false;
        QTest::newRow("frame data")
            << QStringLiteral("data:text/html,x") << K::other << false << false << false;
    }
    void navigationLock() {
        QFETCH(QString, url);
        QFETCH(MailNavigationKind, kind);
        QFETCH(bool, mainFrame);
        const MailNavigationDecision d = decideMailNavigation(
            QUrl(url), kind, mainFrame, QUrl(QStringLiteral("corvanta-mail://v1-g1/")));
        QTEST(d.accept, "accept");
        QTEST(d.openOutside.has_value(), "openOutside");
        // Runs the same row again with no expected document: the main frame must then accept
        // nothing, while inner frames do not depend on it.
        QVERIFY(!decideMailNavigation(QUrl(url), kind, mainFrame, std::nullopt).accept ||
                !mainFrame);
    }

    // One link of a document built by the application, then a click on `clicked`.
    void linkConfirmation_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<bool>("ask");
        const QString bank = QStringLiteral("https://bank.example.invalid/login");
        QTest::newRow("text names another host")
            << QStringLiteral("<a href=\"%1\">https://www.trusted-bank.example.org/account</a>")
                   .arg(bank)
            << bank << true;
        QTest::newRow("bare host in the text")
            << QStringLiteral("<a href=\"%1\">trusted-bank.example.org</a>").arg(bank) << bank
            << true;
        QTest::newRow("www word inside the text")
            << QStringLiteral(
                   "<a href=\"%1\">Sign in at <b>www.trusted-bank.example.org</b> "
                   "today</a>")
                   .arg(bank)
            << bank << true;
        QTest::newRow("same host")
            << QStringLiteral("<a href=\"https://www.example.org/a\">https://www.example.org/</a>")
            << QStringLiteral("https://www.example.org/a") << false;
        QTest::newRow("same host without www, other case")
            << QStringLiteral("<a href=\"https://www.Example.org/a\">EXAMPLE.org/a</a>")
            << QStringLiteral("https://www.example.org/a") << false;
        QTest::newRow("text is no address")
            << QStringLiteral("<a href=\"%1\">Check your account</a>").arg(bank) << bank << false;
        QTest::newRow("file name is no host")
            << QStringLiteral("<a href=\"%1\">Download the report.pdf here</a>").arg(bank) << bank
            << false;
        // The target has a Cyrillic letter in place of an "a". Its ASCII form starts with "xn--"
        // and so differs from the host in the text, though both look alike on screen.
        QTest::newRow("lookalike host in the target")
            << QStringLiteral(
                   "<a href=\"https://www.trusted-b\u0430nk.example.org/\">"
                   "www.trusted-bank.example.org</a>")
            << QStringLiteral("https://www.xn--trusted-bnk-6ij.example.org/") << true;
        // Here the text has the same Cyrillic letter as the target, so both give one ASCII form
        // and there is no mismatch to ask about.
        QTest::newRow("lookalike host named by its own text")
            << QStringLiteral(
                   "<a href=\"https://xn--trusted-bnk-6ij.example.org/\">"
                   "trusted-b\u0430nk.example.org</a>")
            << QStringLiteral("https://xn--trusted-bnk-6ij.example.org/") << false;
        // The text names the true host, so the question comes only from the credentials in the
        // target.
        QTest::newRow("credentials before the host")
            << QStringLiteral("<a href=\"https://trusted.example@evil.test/\">evil.test</a>")
            << QStringLiteral("https://trusted.example@evil.test/") << true;
        // Text with an "@" before the host gives an empty name, which counts as another host even
        // though the link does lead to evil.test.
        QTest::newRow("credentials shown in the text")
            << QStringLiteral(
                   "<a href=\"https://evil.test/\">https://trusted.example@evil.test/</a>")
            << QStringLiteral("https://evil.test/") << true;
        // U+200B shows nothing and is removed before the text is split, so the host is read as a
        // person sees it.
        QTest::newRow("hidden characters split the host")
            << QStringLiteral("<a href=\"%1\">www.trusted-bank\u200b.example.org</a>").arg(bank)
            << bank << true;
        QTest::newRow("entities in the text")
            << QStringLiteral("<a href=\"%1\">https&#58;//www.trusted-bank.example.org</a>")
                   .arg(bank)
            << bank << true;
        // Two links to one host, the first of them honest. The entry of the host stays set
        // whichever comes first.
        QTest::newRow("honest twin does not clear the host")
            << QStringLiteral(
                   "<a href=\"%1\">bank.example.invalid</a> <a href=\"%1\">"
                   "www.trusted-bank.example.org</a>")
                   .arg(bank)
            << bank << true;
        // The title holds what looks like an honest link, but a quoted value is skipped as a
        // whole, so the real text is what gets judged.
        QTest::newRow("quoted markup is no link")
            << QStringLiteral(
                   "<a title='<a href=\"%1\">bank.example.invalid</a>' href=\"%1\">"
                   "www.trusted-bank.example.org</a>")
                   .arg(bank)
            << bank << true;
        // Nothing in a comment is recorded, so the host is unknown to the map and the click asks.
        QTest::newRow("commented link is no link")
            << QStringLiteral("<!-- <a href=\"%1\">bank.example.invalid</a> -->").arg(bank) << bank
            << true;
        QTest::newRow("no link of the document goes there")
            << QStringLiteral("<a href=\"https://example.org/\">Home</a>") << bank << true;
        // The text names another host, yet only web targets are ever asked about.
        QTest::newRow("mail address")
            << QStringLiteral("<a href=\"mailto:a@evil.test\">www.trusted.example</a>")
            << QStringLiteral("mailto:a@evil.test") << false;
    }
    void linkConfirmation() {
        QFETCH(QString, html);
        QFETCH(QString, clicked);
        const QString document =
            QStringLiteral("<!DOCTYPE html><html><body>%1</body></html>").arg(html);
        QTEST(mailLinkNeedsConfirmation(QUrl(clicked), mailLinkTexts(document)), "ask");
        // The registry answers from the document it serves; a withdrawn one always asks.
        MailDocumentRegistry documents;
        const QUrl url = documents.publish({1, 1}, document.toUtf8(), false);
        QTEST(documents.linkNeedsConfirmation(url, QUrl(clicked)), "ask");
        documents.withdraw(1);
        // After the withdrawal the expected answer depends on the scheme alone: web links ask, the
        // mail address does not.
        QCOMPARE(documents.linkNeedsConfirmation(url, QUrl(clicked)),
                 QUrl(clicked).scheme().startsWith(QLatin1String("http")));
    }

    void linkHoverText() {
        QCOMPARE(HtmlWebViewCoordinator::hoverText(QUrl()), QString());
        QCOMPARE(HtmlWebViewCoordinator::hoverText(
                     QUrl(QStringLiteral("https://www.trusted-b\u0430nk.example.org/a b"))),
                 QStringLiteral("https://www.xn--trusted-bnk-6ij.example.org/a%20b"));
        // Longer than is shown: 18 characters of scheme, host and slash plus 1000 are cut to 300
        // in all.
        const QString longPath(1000, QLatin1Char('x'));
        QCOMPARE(
            HtmlWebViewCoordinator::hoverText(QUrl(QStringLiteral("https://a.example/") + longPath))
                .size(),
            300);
    }

    void poolStates() {
        QStringList log;
        int made = 0;
        ManualScheduler clock;
        QStringList lines;
        WebViewPool pool([&] { return std::make_shared<CountingView>(log, ++made); }, clock,
                         [&lines](const QString& l) { lines << l; });
        // Acquire on an empty pool makes one; reuse is not counted.
        const auto first = pool.acquire();
        QCOMPARE(pool.createdWebViewCount(), 1);
        QCOMPARE(pool.reuseCount(), 0);
        // The prewarm 3 s later counts the one in use.
        clock.advanceTo(2999ms);
        // One millisecond before the prewarm there is still only the view in use. The prewarm then
        // fills up to three in total, so two are added to the one handed out.
        QCOMPARE(pool.availableCount(), 0);
        clock.advanceTo(3000ms);
        QCOMPARE(pool.availableCount(), 2);
        QCOMPARE(lines,
                 QStringList{QStringLiteral("WebViewPool: Ready with 2 available, 1 in use")});
        // Acquire after a release returns the same one.
        log.clear();
        pool.release(first);
        // The order is part of what is checked: loading stops and the delegate goes before the
        // view is hidden and taken from its host.
        QCOMPARE(log, (QStringList{QStringLiteral("stop 1"), QStringLiteral("delegate 1 none"),
                                   QStringLiteral("shown 1 0"), QStringLiteral("detach 1")}));
        QCOMPARE(pool.availableCount(), 3);
        QCOMPARE(pool.acquire(), first);
        QCOMPARE(pool.reuseCount(), 1);
        // Released twice, or never handed out: nothing happens.
        pool.release(first);
        // Cleared only now, since the first release is a proper one and logs its four calls; the
        // two after it must log nothing.
        log.clear();
        pool.release(first);
        pool.release(std::make_shared<CountingView>(log, 99));
        QVERIFY(log.isEmpty());
        QCOMPARE(pool.availableCount(), 3);

        // Four in use released into a pool of three idle ones: the fourth is stripped, not kept.
        QList<std::shared_ptr<PooledWebView>> taken;
        // Three come from the idle ones and the fourth is newly made.
        for (int i = 0; i < 4; ++i) {
            taken << pool.acquire();
        }
        QCOMPARE(pool.availableCount(), 0);
        QCOMPARE(pool.inUseCount(), 4);
        for (const auto& v : taken) {
            pool.release(v);
        }
        QCOMPARE(pool.availableCount(), 3);
        QCOMPARE(pool.inUseCount(), 0);
        // Released last, when three were already idle, so it is the one the pool let go.
        QVERIFY(!pool.isAvailable(taken.last().get()));

        // The purge blanks idle and in-use ones and changes no state.
        const auto held = pool.acquire();
        log.clear();
        pool.blankAll();
        // One line for the view in use and one for each of the two idle ones.
        QCOMPARE(log.size(), 3);
        QVERIFY(std::all_of(log.cbegin(), log.cend(),
                            [](const QString& l) { return l.startsWith(QLatin1String("blank")); }));
        QCOMPARE(pool.availableCount(), 2);
        QCOMPARE(pool.inUseCount(), 1);
    }

    void poolDestroyedBeforePrewarm() {
        ManualScheduler clock;
        QStringList log;
        {
            WebViewPool pool([&] { return std::make_shared<CountingView>(log, 1); }, clock, {});
        }
        clock.advanceTo(5000ms);
        QVERIFY(log.isEmpty());
    }

    void startsAtCachedSize() {
        EmailRenderMetricsCache cache;
        const HtmlWebViewInputs inputs{QStringLiteral("<p>x</p>"), false, true};
        QCOMPARE(HtmlWebViewCoordinator::initialMetrics(cache, inputs),
                 (EmailRenderMetrics{400, 720}));
        // Stored as height and width under a key that includes both flags, so it is found only for
        // the same HTML with quoted content hidden.
        cache.store({321, 800}, EmailRenderMetricsCache::Key::of(inputs.html, false, true));
        QCOMPARE(HtmlWebViewCoordinator::initialMetrics(cache, inputs),
                 (EmailRenderMetrics{321, 800}));
    }

    void loadPublishesDocument() {
        BodyFixture f({QStringLiteral("<p>Hi</p>"), false, true});
        QCOMPARE(f.surface.loads.size(), 1);
        const QUrl url = f.surface.loads.first();
        QCOMPARE(f.documents.document(url),
                 std::optional(
                     EmailDocumentTemplate::document(QStringLiteral("<p>Hi</p>"), true).toUtf8()));
        QVERIFY(!f.documents.allowsRemoteContent(url));
        // Taking the view and starting the load writes no binding, and the surface stays hidden
        // until the load has finished.
        QCOMPARE(f.bindings.writes, 0);
        QVERIFY(!f.surface.shown);
        // Allowing remote content is a new generation whose document allows it.
        f.coordinator.update({QStringLiteral("<p>Hi</p>"), true, true});
        QCOMPARE(f.surface.loads.size(), 2);
        QVERIFY(f.documents.allowsRemoteContent(f.surface.loads.last()));
        QVERIFY(!f.documents.document(url));
        f.coordinator.dismantle();
        QVERIFY(!f.documents.document(f.surface.loads.last()));
    }

    void finishMeasuresOnSchedule() {
        BodyFixture f;
        f.finish();
        QVERIFY(f.surface.shown);
        QVERIFY(f.bindings.loaded);
        QCOMPARE(f.surface.pending.size(), 1);
        // Each pair is a time and the number of measurements started by then. None is answered in
        // the loop, so the pending list only grows: one at once, then one each at 150, 400 and 900
        // ms, and no more after that.
        const std::pair<std::chrono::milliseconds, int> schedule[] = {
            {149ms, 1}, {150ms, 2}, {399ms, 2}, {400ms, 3}, {900ms, 4}, {5000ms, 4}};
        for (const auto& [at, count] : schedule) {
            f.clock.advanceTo(at);
            QCOMPARE(f.surface.pending.size(), count);
        }
        // Only the latest measurement applies, on the next turn.
        f.surface.answer(pair(700, 500));
        f.surface.answer(pair(700, 510));
        f.surface.answer(pair(700, 520));
        f.surface.answer(pair(700, 530));
        // All four are answered, yet nothing is written before the next turn.
        QCOMPARE(f.bindings.height, 400.0);
        f.advance(0ms);
        QCOMPARE(f.bindings.height, 530.0);
        // The applied size is cached under the inputs of the load. The width stays 720 because
        // content 700 wide fits the view of 700.
        QCOMPARE(f.metrics.metrics(
                     EmailRenderMetricsCache::Key::of(QStringLiteral("<p>Hi</p>"), false, false)),
                 std::optional(EmailRenderMetrics{530, 720}));
    }

    void heightAndWidth_data() {
        QTest::addColumn<double>("viewWidth");
        QTest::addColumn<double>("contentWidth");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("expectedHeight");
        QTest::addColumn<double>("expectedWidth");
        QTest::newRow("short body") << 700.0 << 700.0 << 80.0 << 100.0 << 720.0;
        QTest::newRow("wide content") << 700.0 << 900.0 << 300.0 << 300.0 << 900.0;
        // The content is wider than the view, 650 against 600, but still below the preferred width
        // of 720, which is not reduced.
        QTest::newRow("slightly wide") << 600.0 << 650.0 << 300.0 << 300.0 << 720.0;
        QTest::newRow("within a point") << 700.0 << 701.0 << 300.0 << 300.0 << 720.0;
        // A frame as tall as a huge body would be is more than the renderer survives.
        QTest::newRow("taller than the cap") << 700.0 << 700.0 << 3.0e6 << 50000.0 << 720.0;
    }
    void heightAndWidth() {
        QFETCH(double, viewWidth);
        QFETCH(double, contentWidth);
        QFETCH(double, height);
        BodyFixture f;
        f.bindings.width = 720;
        // Set before the load finishes, because finishing starts the first measurement.
        f.surface.w = viewWidth;
        f.finish();
        f.surface.answer(pair(contentWidth, height));
        f.advance(0ms);
        QTEST(f.bindings.height, "expectedHeight");
        QTEST(f.bindings.width, "expectedWidth");
        QCOMPARE(f.bindings.clipped, height > HtmlWebViewCoordinator::kMaximumHeight);
        // A later measurement of the same load keeps the width, even after a resize.
        f.surface.w = 300;
        f.advance(150ms);
        // Answers the measurement made 150 ms after the end of the load. Its content width of 2000
        // would call for widening, but the width of this load is already decided.
        f.surface.answer(pair(2000, height));
        f.advance(0ms);
        QTEST(f.bindings.width, "expectedWidth");
    }

    // A 3 MB plain-text body is served in parts of bounded size, every character in exactly
    // one part, lines kept whole, each part in the same pre-wrapped frame as the whole text.
    void longBodyIsShownInParts() {
        QString text;
        for (int i = 0; text.size() < 3'000'000; ++i) {
            text += QStringLiteral("line %1 <tag> & more text to fill the row\n").arg(i);
        }
        const auto content = EmailDisplayContent::create(text, std::nullopt);
        QVERIFY(content);
        BodyFixture f({content->fullHTML, false, false});
        const std::optional<QByteArray> first = f.documents.document(f.surface.loads.last());
        QVERIFY(first);
        // The text is ASCII, one byte per character, so a part of at most 100000 characters leaves
        // ample room for the document around it.
        QVERIFY2(first->size() < 400'000, QByteArray::number(first->size()));
        QVERIFY(first->contains("white-space: pre-wrap"));
        QVERIFY(first->contains("line 0 &lt;tag&gt; &amp; more"));

        const MailBodyPart head = HtmlWebViewCoordinator::bodyPart(content->fullHTML, 0);
        QVERIFY(head.count > 1);
        // The opening tag of the pre-wrapped frame, up to its first ">". Each part has to repeat
        // it exactly.
        const QString open = content->fullHTML.left(content->fullHTML.indexOf('>') + 1);
        QString joined;
        for (int i = 0; i < head.count; ++i) {
            const MailBodyPart part = HtmlWebViewCoordinator::bodyPart(content->fullHTML, i);
            QCOMPARE(part.index, i);
            QCOMPARE(part.count, head.count);
            QVERIFY(part.html.startsWith(open) && part.html.endsWith(QStringLiteral("</div>")));
            // Takes off the frame to leave only the part's own text; 6 is the length of "</div>".
            const QString inner = part.html.mid(open.size(), part.html.size() - open.size() - 6);
            QVERIFY(inner.size() <= HtmlWebViewCoordinator::kMaxPartCharacters);
            // This limit is the one reached first here: an escaped line with a five-digit number
            // has 55 characters, so 1500 lines come to 82500, below the limit of 100000
            // characters.
            QVERIFY(inner.count('\n') <= HtmlWebViewCoordinator::kMaxPartLines);
            QVERIFY(i + 1 == head.count || inner.endsWith('\n'));
            joined += inner;
        }
        QCOMPARE(open + joined + QStringLiteral("</div>"), content->fullHTML);
        // Out of range is the nearest part; another part is a new load of that part.
        QCOMPARE(HtmlWebViewCoordinator::bodyPart(content->fullHTML, 10'000).index, head.count - 1);
        // The inputs differ only in the part number, and that alone has to start a new load.
        f.coordinator.update({content->fullHTML, false, false, 1});
        QCOMPARE(f.surface.loads.size(), 2);
        const auto second = f.documents.document(f.surface.loads.last());
        QVERIFY(second && !second->contains("line 0 &lt;tag&gt;"));
    }

    // Cutting a part never splits a character reference, a surrogate pair or a tag, loses or
    // repeats nothing (the parts put together are the body), and no part passes its limits; a
    // body within the limits is one part, unchanged.
    void bodyPartCuts_data() {
        QTest::addColumn<QString>("html");
        const QString frame = QStringLiteral(
            "<div style=\"white-space: pre-wrap; "
            "overflow-wrap: break-word;\">%1</div>");
        // 240000 characters without a blank or a line end, so only the reference rule can place
        // the cut. "a&amp;" has 6 characters, and a cut at exactly 100000 would fall after "a&am",
        // inside a reference.
        QTest::newRow("one word of references")
            << frame.arg(QStringLiteral("a&amp;").repeated(40'000));
        // Each emoji is two UTF-16 units, which makes 240000 units with no blank, line end or tag
        // to cut at.
        QTest::newRow("one word of surrogates")
            << frame.arg(QString::fromUtf8("\xF0\x9F\x98\x80").repeated(120'000));
        // Far below the character limit, so only the limit on lines can cut it: 10000 lines at
        // 1500 each need at least 7 parts.
        QTest::newRow("many short lines") << frame.arg(QStringLiteral("\n").repeated(10'000));
        // No frame, so the larger HTML limit applies: 22 characters 60000 times make 1320000. A
        // cut at exactly 1000000 would fall 12 characters into an opening tag.
        QTest::newRow("large html") << QStringLiteral("<p class=\"x\">hello</p>").repeated(60'000);
    }
    void bodyPartCuts() {
        QFETCH(QString, html);
        const int count = HtmlWebViewCoordinator::bodyPart(html, 0).count;
        QVERIFY(count > 1);
        // Tells the framed rows from the HTML row, which has no frame to take off and a limit of
        // its own.
        const bool plain = html.startsWith(QStringLiteral("<div"));
        const QString open = plain ? html.left(html.indexOf('>') + 1) : QString();
        const QString close = plain ? QStringLiteral("</div>") : QString();
        const qsizetype limit = plain ? HtmlWebViewCoordinator::kMaxPartCharacters
                                      : HtmlWebViewCoordinator::kMaxHtmlPartCharacters;
        QString joined;
        for (int i = 0; i < count; ++i) {
            const MailBodyPart cut = HtmlWebViewCoordinator::bodyPart(html, i);
            QCOMPARE(cut.index, i);
            QCOMPARE(cut.count, count);
            const QString& part = cut.html;
            QVERIFY(part.startsWith(open) && part.endsWith(close));
            const QString inner = part.mid(open.size(), part.size() - open.size() - close.size());
            QVERIFY(!inner.isEmpty());
            QVERIFY2(inner.size() <= limit, qPrintable(QString::number(inner.size())));
            QVERIFY(!inner.front().isLowSurrogate() && !inner.back().isHighSurrogate());
            // A part must not end in a reference that was begun and not closed, such as "&am".
            QVERIFY(!inner.contains(QRegularExpression(QStringLiteral("&[a-z]*$"))));
            QVERIFY(!plain || inner.count('\n') <= HtmlWebViewCoordinator::kMaxPartLines);
            // An HTML part has to begin at a paragraph's opening tag, so no cut falls inside a tag
            // or between a paragraph's text and its end tag.
            QVERIFY(plain || inner.startsWith(QStringLiteral("<p")));
            joined += inner;
        }
        QCOMPARE(joined.size(), html.size() - open.size() - close.size());
        QVERIFY(open + joined + close == html);
        const QString small = QStringLiteral("<p>short</p>\n").repeated(100);
        // Within the limits there is one part, so index 3 becomes 0 and the HTML comes back
        // without a change.
        QCOMPARE(HtmlWebViewCoordinator::bodyPart(small, 3), (MailBodyPart{small, 0, 1}));
    }

    void minimumHeightIsNotRewritten() {
        BodyFixture f;
        f.bindings.height = 100;
        f.finish();
        // Taken after the load has finished, because finishing writes the loaded flag.
        const int before = f.bindings.writes;
        // Only 0.4 above the height already set, too little for a new write; the fixture was put
        // at the minimum of 100 before.
        f.surface.answer(pair(700, 100.4));
        f.advance(0ms);
        QCOMPARE(f.bindings.height, 100.0);
        QCOMPARE(f.bindings.writes, before);
    }

    void frameChangesAreDebounced() {
        BodyFixture f;
        f.finish();
        f.surface.pending.clear();
        f.clock.advanceTo(1000ms);  // the timed measurements are done
        f.surface.pending.clear();
        // Each change comes 20 ms after the one before, within the pause of 50 ms, and so starts
        // the wait again.
        for (const double w : {800.0, 820.0, 840.0}) {
            f.surface.w = w;
            f.coordinator.frameWidthChanged();
            f.advance(20ms);
        }
        QCOMPARE(f.surface.pending.size(), 0);
        // The last change was 20 ms ago when the loop ended, so this makes 49 ms, and the 1 ms
        // below completes the pause.
        f.advance(29ms);
        QCOMPARE(f.surface.pending.size(), 0);
        f.advance(1ms);
        QCOMPARE(f.surface.pending.size(), 1);
        // Within 2 points of the last measured width: nothing.
        f.surface.w = 842;
        f.coordinator.frameWidthChanged();
        f.advance(100ms);
        QCOMPARE(f.surface.pending.size(), 1);
        // An unusable width is not measured.
        f.surface.w = 1;
        f.coordinator.frameWidthChanged();
        f.advance(100ms);
        QCOMPARE(f.surface.pending.size(), 1);
    }

    void staleResultsAreDropped() {
        BodyFixture f;
        f.finish();
        // A newer measurement started: the older result is dropped.
        f.advance(150ms);
        f.surface.answer(pair(700, 999));
        f.advance(0ms);
        QCOMPARE(f.bindings.height, 400.0);
        // A reload: the pending result of the old load is dropped, and so is the old finish.
        const QUrl old = f.surface.loads.last();
        f.coordinator.update({QStringLiteral("<p>Other</p>"), false, false});
        // Answers the second measurement, the newest of its load, so it can be dropped only
        // because the load itself was replaced.
        f.surface.answer(pair(700, 888));
        f.advance(0ms);
        QCOMPARE(f.bindings.height, 400.0);
        f.surface.pending.clear();
        f.coordinator.loadFinished(old, true);
        QVERIFY(f.surface.pending.isEmpty());
        // Timed measurements of the old load never run.
        f.advance(2000ms);
        QVERIFY(f.surface.pending.isEmpty());
    }

    void badResultsAreIgnored() {
        // No value, no list, too few and too many entries, a number given as text, and numbers
        // that are not finite. Each has to leave the size as it was.
        const QVariant results[] = {QVariant(),
                                    QVariant(5),
                                    QVariant(QVariantList{1}),
                                    QVariant(QVariantList{1, 2, 3}),
                                    QVariant(QVariantList{QStringLiteral("700"), 300}),
                                    pair(std::numeric_limits<double>::quiet_NaN(), 300),
                                    pair(700, std::numeric_limits<double>::infinity())};
        for (const QVariant& r : results) {
            // A new fixture for each result, so that nothing left from one can hide what the next
            // one does.
            BodyFixture f;
            f.finish();
            const int before = f.bindings.writes;
            f.surface.answer(r);
            f.advance(0ms);
            QCOMPARE(f.bindings.writes, before);
            // A bad result must not reach the cache either, or the next view of the same body
            // would start at that size.
            QCOMPARE(f.metrics.count(), 0);
        }
    }

    void unchangedUpdateDoesNothing() {
        BodyFixture f;
        f.finish();
        const int writes = f.bindings.writes;
        // Equal in value to the fixture's inputs but built anew: the comparison is by content.
        f.coordinator.update({QStringLiteral("<p>Hi</p>"), false, false});
        f.advance(0ms);
        QCOMPARE(f.surface.loads.size(), 1);
        QCOMPARE(f.surface.scrolls, 0);
        QCOMPARE(f.bindings.writes, writes);
    }

    void toggleReloadsWithCachedSize() {
        BodyFixture f;
        f.finish();
        f.surface.pending.clear();
        // Stored under the key with quoted content hidden, the state the update below switches to,
        // so its size is known before the reload is measured.
        f.metrics.store({640, 760},
                        EmailRenderMetricsCache::Key::of(QStringLiteral("<p>Hi</p>"), false, true));
        f.coordinator.update({QStringLiteral("<p>Hi</p>"), false, true});
        QCOMPARE(f.surface.loads.size(), 2);
        QCOMPARE(f.surface.scrolls, 1);
        // The writes wait for the next turn.
        QVERIFY(f.bindings.loaded);
        QCOMPARE(f.bindings.height, 400.0);
        f.advance(0ms);
        // The reload takes the loaded flag back; it is set again only when the new document has
        // finished.
        QVERIFY(!f.bindings.loaded);
        QCOMPARE(f.bindings.height, 640.0);
        QCOMPARE(f.bindings.width, 760.0);
        f.finish();
        QVERIFY(f.bindings.loaded);
    }

    void failureShowsAndMarksLoaded() {
        BodyFixture f;
        // A success for an address that is not the current document is ignored as a whole.
        f.coordinator.loadFinished(QUrl(QStringLiteral("corvanta-mail://v99-g1/")), true);
        QVERIFY(!f.surface.shown);
        QVERIFY(!f.bindings.loaded);
        // A failed load of the current document is still shown and marked loaded, so the view does
        // not wait for ever, but there is nothing to measure.
        f.coordinator.loadFinished(f.surface.loads.last(), false);
        QVERIFY(f.surface.shown);
        QVERIFY(f.bindings.loaded);
        QVERIFY(f.surface.pending.isEmpty());
    }

    void dismantleStopsPendingWork() {
        BodyFixture f;
        f.finish();
        f.surface.w = 900;
        // Leaves a debounced measurement waiting next to the timed ones, so dismantling has both
        // kinds to stop.
        f.coordinator.frameWidthChanged();
        f.coordinator.dismantle();
        // Removes the measurement that was started when the load finished; anything found later
        // would have been started after the dismantling.
        f.surface.pending.clear();
        f.advance(2000ms);
        QVERIFY(f.surface.pending.isEmpty());
        // A late click is still handled: with no document to vouch for its text, it asks.
        f.coordinator.openLink(QUrl(QStringLiteral("https://example.org/")));
        QCOMPARE(f.opened.size(), 0);
        QCOMPARE(f.asked, QStringList{QStringLiteral("example.org")});
    }

    // The coordinator opens a link its document vouches for, asks about the others.
    void clickedLinksAskWhenTheirTextMisleads() {
        // One honest link and one whose text names the host of the other; the target decides which
        // entry of the map is used.
        BodyFixture f({QStringLiteral("<a href=\"https://example.org/a\">example.org</a>"
                                      "<a href=\"https://evil.test/\">www.example.org</a>"),
                       false, false});
        f.coordinator.openLink(QUrl(QStringLiteral("https://example.org/a")));
        f.coordinator.openLink(QUrl(QStringLiteral("https://evil.test/")));
        // No link of the document goes to this address, but a mail address is opened without a
        // question.
        f.coordinator.openLink(QUrl(QStringLiteral("mailto:a@example.org")));
        QCOMPARE(f.opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.org/a")),
                                        QUrl(QStringLiteral("mailto:a@example.org"))}));
        // The question is given the host the link really goes to, not the one its text shows.
        QCOMPARE(f.asked, QStringList{QStringLiteral("evil.test")});
        f.coordinator.linkHovered(QUrl(QStringLiteral("https://evil.test/")));
        QCOMPARE(f.bindings.hovered, QStringLiteral("https://evil.test/"));
        f.coordinator.linkHovered(QUrl());
        QCOMPARE(f.bindings.hovered, QString());
    }
};

// Supplies a main function with a QCoreApplication only, so the tests run without a display. The
// include after it is needed because the class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(ThreadLogicTest)
#include "thread_logic_test.moc"
