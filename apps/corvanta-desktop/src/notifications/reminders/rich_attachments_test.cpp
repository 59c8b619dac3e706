/*
 * Checks the notification pictures, the conference links and the travel advisories without a
 * desktop or a network. Tables drive the pure functions for names, plans, locations and links. The
 * file tests work in temporary folders and look at modes and folder contents on disk, and the
 * sweep test runs a real delivery against an in-memory notification centre. Times are fixed
 * instants, so results do not depend on when the tests run.
 */
#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "live/scheduler.hpp"
#include "models/uuid_text.hpp"
#include "notifications/notification_delivery.hpp"
#include "notifications/reminders/conference_links.hpp"
#include "notifications/reminders/rich_attachments.hpp"
#include "notifications/reminders/travel_time.hpp"

using namespace corvanta::desktop;

namespace {

using Mark = RichNotificationMark;
using Plan = RichNotificationAttachmentPlan;
using Provider = RichNotificationAttachmentProvider;
using OptText = std::optional<QString>;

// Adds every request as pending until the test removes it; records what it was given.
class AttachmentCenter final : public NotificationCenter {
  public:
    QList<NotificationRequest> pending;
    QList<NotificationRequest> delivered;
    // Runs before the request enters the pending list, which is the moment when only the in-flight
    // set protects its picture.
    std::function<void()> onAdd;

    void add(const NotificationRequest& request, Completion done) override {
        if (onAdd) {
            onAdd();
        }
        pending.append(request);
        // Reports success before add() returns, so a delivery has no answer left to wait for here.
        done(std::nullopt);
    }
    void removePending(const QStringList& ids) override {
        pending.removeIf(
            [&ids](const NotificationRequest& r) { return ids.contains(r.identifier); });
    }
    void removeDelivered(const QStringList& ids) override {
        delivered.removeIf(
            [&ids](const NotificationRequest& r) { return ids.contains(r.identifier); });
    }
    QList<NotificationRequest> pendingRequests() const override { return pending; }
    QList<NotificationRequest> deliveredRequests() const override { return delivered; }
    void setCategories(const QList<NotificationCategory>&) override {}
};

NotificationRequest reminderWith(const QVariantMap& userInfo,
                                 const QString& id = "corvanta.reminder.A.l15") {
    NotificationRequest r;
    r.identifier = id;
    r.title = "Design review";
    r.userInfo = userInfo;
    // The centre above never fires a trigger, so a request stays pending until a test moves or
    // removes it.
    r.trigger = NotificationTrigger{.seconds = 60, .date = std::nullopt};
    return r;
}

QStringList filesIn(const QString& dir) {
    // Sorted by name, so whole lists can be compared whatever order the file system returns.
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

}  // namespace

class RichAttachmentsTest : public QObject {
    Q_OBJECT
  private slots:
    void fileNamesKeepLettersMarksAndNumbers_data() {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("filename");
        QTest::newRow("message") << "corvanta.message.0F8FAD5B-D9CB-469F-A165-70867728950E"
                                 << "corvanta_message_0F8FAD5B-D9CB-469F-A165-70867728950E.png";
        // Covers a precomposed letter, two ideographs, a letter with a separate combining accent
        // and an Arabic-Indic digit. Only the slash and the blank are replaced.
        QTest::newRow("non-Latin letters, marks and digits")
            << QString::fromUtf8("r\u00e9union/\u65e5\u672c e\u0301 \u0663")
            << QString::fromUtf8("r\u00e9union_\u65e5\u672c_e\u0301_\u0663.png");
        // The emoji takes two UTF-16 units; a loop over QChar would give "a__b.png".
        QTest::newRow("a character outside the basic plane is one")
            << QString::fromUtf8("a\U0001F600b") << "a_b.png";
        // The two dots and the slash, twice over, make the six leading underscores.
        QTest::newRow("path characters") << "../../etc/passwd"
                                         << "______etc_passwd.png";
        // The limit covers the name without its ending, so the result has 164 characters.
        QTest::newRow("200 characters") << QString(200, u'x') << QString(160, u'x') + ".png";
    }
    void fileNamesKeepLettersMarksAndNumbers() {
        QFETCH(QString, identifier);
        QFETCH(QString, filename);
        QCOMPARE(Provider::attachmentFilename(identifier), filename);
    }

    void identifiersDifferingAfter160ShareAFile() {
        // Fills the limit exactly, so neither suffix reaches the name. Identifiers must therefore
        // differ within their first 160 characters to get files of their own.
        const QString stem(160, u'a');
        QCOMPARE(Provider::attachmentFilename(stem + "first"),
                 Provider::attachmentFilename(stem + "second"));
    }

    void planTable_data() {
        QTest::addColumn<OptText>("slug");
        QTest::addColumn<OptText>("conference");
        QTest::addColumn<OptText>("location");
        QTest::addColumn<Plan>("plan");
        const OptText none;
        // The slug is searched in lower case for a part, so "GoogleCalendar" matches without being
        // equal to "google".
        QTest::newRow("google slug")
            << OptText("GoogleCalendar") << none << none << Plan::image(Mark::asset("Google"));
        QTest::newRow("microsoft slug")
            << OptText("microsoft-365") << none << none << Plan::image(Mark::asset("Microsoft"));
        // An unknown calendar gives no picture, while an unknown conference provider, as in the
        // next row, gets the general video symbol.
        QTest::newRow("other slug alone") << OptText("icloud") << none << none << Plan::none();
        QTest::newRow("zoom over a microsoft slug")
            << OptText("microsoft") << OptText("zoom") << none
            << Plan::image(Mark::systemSymbol("video.fill"));
        QTest::newRow("meet") << none << OptText("google_meet") << none
                              << Plan::image(Mark::asset("Google"));
        // Blanks and the line break are trimmed from both ends, and the blank inside the name
        // stays.
        QTest::newRow("teams with a room") << none << OptText("ms_teams") << OptText("  Room 4 \n")
                                           << Plan::map("Room 4", Mark::asset("Microsoft"));
        QTest::newRow("blank location") << none << none << OptText(" \t ") << Plan::none();
        // Still a map plan although it has no mark, so without a map image this request gets no
        // picture.
        QTest::newRow("location alone")
            << none << none << OptText("Main St 1") << Plan::map("Main St 1", std::nullopt);
        QTest::newRow("nothing") << none << none << none << Plan::none();
    }
    void planTable() {
        QFETCH(OptText, slug);
        QFETCH(OptText, conference);
        QFETCH(OptText, location);
        QFETCH(Plan, plan);
        // Compares kind, mark and location together, so a right mark in a plan of the wrong kind
        // fails.
        QCOMPARE(Provider::plan(slug, conference, location), plan);
    }

    void mappableLocations_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("mappable");
        QTest::newRow("room") << "Room 4" << true;
        QTest::newRow("street") << "221B Baker Street, London" << true;
        QTest::newRow("zoom in any case") << "ZOOM call" << false;
        // The address is found in the middle of the text, not only at its start.
        QTest::newRow("web address") << "see https://example.com" << false;
        QTest::newRow("www") << "www.example.com" << false;
        // Four characters as written, but two after trimming, which is below the minimum of three.
        QTest::newRow("two letters") << " B2 " << false;
        QTest::newRow("phone call across blanks") << "Phone   Call" << false;
        QTest::newRow("online") << "Online" << false;
    }
    void mappableLocations() {
        QFETCH(QString, location);
        QFETCH(bool, mappable);
        QCOMPARE(Provider::isMappableLocation(location), mappable);
    }

    void marksArePngsOfTheirSize() {
        for (const auto& mark :
             {Mark::asset("Google"), Mark::asset("Microsoft"), Mark::systemSymbol("video.fill")}) {
            const auto data = Provider::markImageData(mark);
            QVERIFY(data);
            const QImage image = QImage::fromData(*data, "PNG");
            QCOMPARE(image.size(), QSize(128, 128));
            int drawn = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    drawn += image.pixelColor(x, y).alpha() > 0 ? 1 : 0;
                }
            }
            // Guards against a blank or nearly blank picture. Of 16384 pixels, the four squares
            // alone cover 4 × 44 × 44 = 7744, so the bound leaves ample room for antialiasing.
            QVERIFY2(drawn > 2000, qPrintable(mark.name));
        }
        // A name counts only together with its kind, and an unknown one gives no data instead of
        // an empty image.
        QVERIFY(!Provider::markImageData(Mark::asset("Nothing")));
        QVERIFY(!Provider::markImageData(Mark::systemSymbol("star")));
    }

    // At most four locations are ever handed to the map service in a run; successes are
    // cached, failures fall back to the mark without another call; the key ignores case and
    // the number of blanks.
    void mapsForAtMostFourLocations() {
        QTemporaryDir dir;
        QStringList asked;
        Provider provider({.directory = dir.path(),
                           .settings = nullptr,
                           .mapSnapshot = [&asked](const QString& location) {
                               // Records each call that reaches the map function; names starting
                               // with "Fail" stand for a failed snapshot. The bytes need not be a
                               // PNG, because imageData() hands them on without decoding.
                               asked << location;
                               return location.startsWith(u"Fail")
                                          ? std::nullopt
                                          : std::optional(QByteArray("MAP"));
                           }});
        const auto fallback = Mark::asset("Google");
        const auto mark = Provider::markImageData(fallback);
        // The first four places use up the four tries, including the one that fails, so "Room 5"
        // is never asked for.
        for (const char* place : {"Room 1", "Fail Street", "Room 3", "Room 4", "Room 5"}) {
            (void)provider.imageData(Plan::map(QString::fromUtf8(place), fallback));
        }
        QCOMPARE(asked, (QStringList{"Room 1", "Fail Street", "Room 3", "Room 4"}));
        QCOMPARE(provider.imageData(Plan::map("Room 5", fallback)), mark);
        // Normalizes to "room 1" and finds the cached map, although no tries are left.
        QCOMPARE(provider.imageData(Plan::map("ROOM   1", fallback)), QByteArray("MAP"));
        // Already tried under the key "fail street", so it goes straight to the mark.
        QCOMPARE(provider.imageData(Plan::map("fail street", fallback)), mark);
        // Contains "zoom" and has no mark to fall back on, so nothing is left to show.
        QCOMPARE(provider.imageData(Plan::map("zoom room", std::nullopt)), std::nullopt);
        // The lookups since the loop made no further calls.
        QCOMPARE(asked.size(), 4);
    }

    // The picture goes to a 0600 file in a 0700 folder and the request carries its path; the
    // setting off or a folder that cannot be made leaves the request as it was.
    void attachWritesAPrivateFile() {
        QTemporaryDir root;
        // The parent "cache" does not exist yet either, so this also covers creating several
        // levels.
        const QString folder = root.filePath("cache/CorvantaNotificationAttachments");
        QSettings settings(root.filePath("s.ini"), QSettings::IniFormat);
        Provider provider({.directory = folder, .settings = &settings, .mapSnapshot = {}});
        const auto request = reminderWith({{"richAttachmentConferenceProvider", "zoom"}},
                                          "corvanta.reminder.join.X");

        const auto attached = provider.attach(request);
        QCOMPARE(attached.filename, OptText("corvanta_reminder_join_X.png"));
        QCOMPARE(attached.request.attachmentPath,
                 OptText(folder + "/corvanta_reminder_join_X.png"));
        // Stays in flight after attach() returns, since only finished() releases it and this test
        // does not call it.
        QVERIFY(provider.inFlightFilenames().contains(*attached.filename));
        struct stat folderStat {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &folderStat), 0);
        // The mask drops the file type bits from st_mode and leaves the permissions.
        QCOMPARE(folderStat.st_mode & 0777, 0700u);
        struct stat fileStat {};
        QCOMPARE(::stat(QFile::encodeName(*attached.request.attachmentPath).constData(), &fileStat),
                 0);
        QCOMPARE(fileStat.st_mode & 0777, 0600u);
        QVERIFY(!QImage(*attached.request.attachmentPath).isNull());

        // The same provider is used on purpose: the setting is read at each attach(), so switching
        // it off works at once.
        settings.setValue("richNotificationAttachmentsEnabled", false);
        QVERIFY(!provider.attach(reminderWith({{"richAttachmentProviderSlug", "google"}}, "other"))
                     .filename);
        // The request "other" left no file behind.
        QCOMPARE(filesIn(folder), QStringList{"corvanta_reminder_join_X.png"});

        settings.remove("richNotificationAttachmentsEnabled");
        // A plain file stands where a folder would be needed, so creating anything below it fails
        // whatever the user's rights.
        QFile blocker(root.filePath("blocked"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        Provider blocked({.directory = root.filePath("blocked/inner"),
                          .settings = &settings,
                          .mapSnapshot = {}});
        // Must be announced before the call that logs it. Qt Test also fails the test if the
        // message never comes, so this checks the warning as well.
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable("[Notifications] rich attachment unavailable: cannot "
                                        "create the folder " +
                                        root.filePath("blocked/inner")));
        const auto refused = blocked.attach(request);
        QVERIFY(!refused.filename && !refused.request.attachmentPath);
        // A failed write has to give its name back, or the in-flight set would keep it for good.
        QVERIFY(blocked.inFlightFilenames().isEmpty());
    }

    // Through the delivery: a file lives while its request is pending or delivered or its
    // delivery is between writing and adding; the next sweep after that removes it.
    void sweepsKeepWhatNotificationsStillNeed() {
        QTemporaryDir root;
        AttachmentCenter center;
        ManualScheduler scheduler;
        NotificationDelivery delivery(center, scheduler);
        Provider provider({.directory = root.path(), .settings = nullptr, .mapSnapshot = {}});
        delivery.setAttachmentStep(&provider);
        // A file no request names, left as if by an earlier run; the first sweep should take it.
        QFile stray(root.filePath("stray.png"));
        QVERIFY(stray.open(QIODevice::WriteOnly));
        stray.close();

        QStringList filesWhileAdding;
        center.onAdd = [&] {
            // The empty lists claim that nothing is pending or delivered, so "corvanta_a.png"
            // survives through the in-flight set alone while the stray file goes.
            provider.sweep({}, {});  // another delivery's sweep runs meanwhile
            filesWhileAdding = filesIn(root.path());
        };
        delivery.post(reminderWith({{"richAttachmentProviderSlug", "google"}}, "corvanta.a"), "T");
        QCOMPARE(filesWhileAdding, QStringList{"corvanta_a.png"});
        // From here on the pending request keeps the file, as the next check shows the in-flight
        // entry is gone.
        QCOMPARE(filesIn(root.path()), QStringList{"corvanta_a.png"});
        QVERIFY(provider.inFlightFilenames().isEmpty());
        QCOMPARE(center.pending[0].attachmentPath, OptText(root.filePath("corvanta_a.png")));

        // Clears the hook so that the following steps see only the delivery's own sweeps.
        center.onAdd = {};
        // Replacing "corvanta.a" frees its file. "corvanta.b" brings a new one, and "corvanta.c"
        // has no hints in its user info and so gets none.
        delivery.replace({"corvanta.a"},
                         {reminderWith({{"richAttachmentProviderSlug", "microsoft"}}, "corvanta.b"),
                          reminderWith({}, "corvanta.c")},
                         "T");
        QCOMPARE(filesIn(root.path()), QStringList{"corvanta_b.png"});
        // Plays the part of the system showing the notifications: the requests move from pending
        // to delivered, and the file must outlive the move.
        center.delivered = center.pending;
        center.pending.clear();
        delivery.sweepAttachments();
        QCOMPARE(filesIn(root.path()), QStringList{"corvanta_b.png"});
        // No request names the picture any more, so removing the notification also clears the
        // folder.
        delivery.removeDelivered("corvanta.b");
        QVERIFY(filesIn(root.path()).isEmpty());
    }

    // A folder that is a link (planted where the cache folder should be) is neither written
    // into nor emptied, so a sweep never deletes files it leads to.
    void linkedFolderIsNeitherWrittenNorSwept() {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath("elsewhere"));
        QFile precious(root.filePath("elsewhere/precious.txt"));
        QVERIFY(precious.open(QIODevice::WriteOnly));
        precious.close();
        const QString folder = root.filePath("CorvantaNotificationAttachments");
        // The link leads to a real folder of the same user, so mkpath() succeeds and a check that
        // followed links would accept it.
        QVERIFY(QFile::link(root.filePath("elsewhere"), folder));
        Provider provider({.directory = folder, .settings = nullptr, .mapSnapshot = {}});
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable("[Notifications] rich attachment unavailable: not a "
                                        "folder of this user's: " +
                                        folder));
        const auto refused =
            provider.attach(reminderWith({{"richAttachmentProviderSlug", "google"}}, "x"));
        QVERIFY(!refused.filename && !refused.request.attachmentPath);
        // With empty lists and nothing in flight, a sweep that followed the link would delete
        // "precious.txt".
        provider.sweep({}, {});
        QCOMPARE(filesIn(root.filePath("elsewhere")), QStringList{"precious.txt"});
    }

    void conferenceJoinActions_data() {
        // A row without a label expects no action at all, and its URL is then not compared.
        QTest::addColumn<OptText>("link");
        QTest::addColumn<OptText>("label");
        QTest::addColumn<QString>("url");
        QTest::newRow("missing") << OptText() << OptText() << "";
        QTest::newRow("blank") << OptText("   ") << OptText() << "";
        QTest::newRow("mail link") << OptText("mailto:a@example.com") << OptText() << "";
        QTest::newRow("not a link") << OptText("Room 4") << OptText() << "";
        // An unknown web host still gives an action, with a general label and the trimmed address
        // unchanged.
        QTest::newRow("unknown service")
            << OptText("  https://meet.example.org/r/1 ") << OptText("Open Meeting Link")
            << "https://meet.example.org/r/1";
        // The meeting number moves from the path into "confno" and the password is carried along;
        // the host stays.
        QTest::newRow("zoom meeting with a password")
            << OptText("https://us02web.zoom.us/j/123456?pwd=abc") << OptText("Join Zoom")
            << "zoommtg://us02web.zoom.us/join?confno=123456&pwd=abc";
        // Only the scheme changes here, while the host and path stay the same.
        QTest::newRow("teams") << OptText("https://teams.microsoft.com/l/meetup-join/x")
                               << OptText("Join Microsoft Teams")
                               << "msteams://teams.microsoft.com/l/meetup-join/x";
        // This service and the next keep their web address, so their links open as they are.
        QTest::newRow("meet") << OptText("https://meet.google.com/abc-defg-hij")
                              << OptText("Join Google Meet")
                              << "https://meet.google.com/abc-defg-hij";
        QTest::newRow("webex") << OptText("https://acme.webex.com/meet/ada")
                               << OptText("Join Webex") << "https://acme.webex.com/meet/ada";
    }
    void conferenceJoinActions() {
        QFETCH(OptText, link);
        QFETCH(OptText, label);
        QFETCH(QString, url);
        const auto action = ConferenceJoinAction::resolve(link);
        // Checked first, so a missing action fails here and the block below cannot skip its
        // comparisons unnoticed.
        QCOMPARE(action.has_value(), label.has_value());
        if (action) {
            QCOMPARE(action->label, *label);
            QCOMPARE(action->url, QUrl(url));
        }
    }

    void conferenceProvidersByHost() {
        const auto zoom = ConferenceProvider::detect(QUrl("https://zoom.us/my/ada"));
        QVERIFY(zoom);
        QCOMPARE(zoom->id, QStringLiteral("zoom"));
        QCOMPARE(zoom->label, QStringLiteral("Zoom"));
        // A personal room name takes the place of the number in "confno".
        QCOMPARE(zoom->deepLink, QUrl("zoommtg://zoom.us/join?confno=ada"));
        // The host decides: a path that looks like a Zoom meeting is not enough.
        QVERIFY(!ConferenceProvider::detect(QUrl("https://example.com/j/1")));
    }

    // Only events of the next three hours with a place that is not a web link; the earliest,
    // the first in the list among equal starts.
    void nextTravelEvent() {
        const Instant now{1'773'144'000.0};
        const auto at = [now](int n, double minutes, const OptText& place) {
            Activity a;
            // Pads the number to twelve digits, so n = 1 ends in 000000000001 and each event gets
            // a valid id of its own.
            a.id = *parseUuid(
                QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QChar(u'0')));
            a.type = Activity::ActivityType::event;
            a.startTime = Instant{now.secondsSince1970 + minutes * 60};
            a.location = place;
            return a;
        };
        const auto next = [now](const QList<Activity>& list) {
            // An empty string stands for no event, so the checks below can compare plain text.
            const auto e = TravelTimeService::nextTravelEvent(list, now);
            return e ? e->id.toString() : QString();
        };
        const Activity near = at(1, 179, "Main St 1");
        // The window's end is exclusive: 179 minutes is in and exactly 180 is out. An event that
        // began a minute ago is out too.
        QCOMPARE(next({at(2, 180, "Main St 1"), near, at(3, -1, "Main St 1")}), near.id.toString());
        // The link is recognised despite its leading blanks and capitals; a blank place and a
        // missing one count the same.
        QCOMPARE(next({at(4, 30, "  HTTPS://zoom.us/j/1"), at(5, 30, " \t "), at(6, 30, {})}),
                 QString());
        const Activity first = at(7, 60, "A St");
        QCOMPARE(next({first, at(8, 60, "B St")}), first.id.toString());
        Activity allDay = at(9, 30, "C St");
        // Has a place and a start within the window, so only the all-day flag rules it out.
        allDay.isAllDay = true;
        QCOMPARE(next({allDay}), QString());
    }

    void leaveByRequestAndTheOffSwitch() {
        Activity event;
        event.id = *parseUuid(u"0F8FAD5B-D9CB-469F-A165-70867728950E");
        event.title = "Dentist";
        event.location = "Main St 1";
        event.startTime = Instant{36000};  // 10:00 UTC
        const TravelAdvisory advisory = TravelTimeService::makeAdvisory(event, 2401);
        // 2401 s is one second over 40 minutes, and the estimate rounds up to 41.
        QCOMPARE(advisory.etaMinutes, 41);
        // 41 minutes before 10:00 is 9:19, and a further margin of ten minutes gives 9:09.
        QCOMPARE(advisory.leaveBy, Instant{9 * 3600 + 9 * 60});
        // 30000 s is 8:20, still ahead of the time to leave, so a request is made.
        const auto request = TravelTimeService::leaveByRequest(advisory, Instant{30000});
        QVERIFY(request);
        QCOMPARE(request->identifier, QStringLiteral("corvanta.reminder.leaveby"));
        QCOMPARE(request->body, QStringLiteral("Time to leave \u2014 41 min drive to Main St 1"));
        QCOMPARE(request->userInfo.value("subtype").toString(), QStringLiteral("leave_by"));
        QCOMPARE(request->trigger->date, std::optional(advisory.leaveBy));
        // At the very moment of leaving it is already too late for a request, so the comparison is
        // strict.
        QVERIFY(!TravelTimeService::leaveByRequest(advisory, advisory.leaveBy));

        // Without a source of driving times, as on this platform, nothing is published.
        AttachmentCenter center;
        ManualScheduler scheduler;
        NotificationDelivery delivery(center, scheduler);
        TravelTimeService off(
            {.delivery = &delivery, .now = [] { return Instant{30000}; }, .drivingSeconds = {}});
        // The event starts 6000 s, or 100 minutes, after this clock and has a place, so it would
        // qualify; only the missing driving times hold the advisory back.
        off.refresh({event});
        QVERIFY(!off.advisory() && center.pending.isEmpty());
    }
};

QTEST_MAIN(RichAttachmentsTest)
#include "rich_attachments_test.moc"
