#pragma once

#include <QUrl>
#include <functional>

namespace corvanta::desktop {

// The one way the application hands an address to the desktop: http, https and mailto from
// content the user clicks, https only for addresses the cloud gave us (a development build also
// takes plain http to a loopback host from the development cloud). Anything else is logged (by
// scheme alone) and dropped.
class UrlOpener {
  public:
    // What actually opens an accepted address; QDesktopServices by default.
    using Backend = std::function<bool(const QUrl&)>;

    UrlOpener();
    static UrlOpener& shared();

    // Replaces the backend (tests record instead of opening); an empty one restores the default.
    void setBackend(Backend backend);

    // An address from content (a link in notes, a mail address): http, https or mailto.
    bool open(const QUrl& url) const;
    // An address the cloud handed over (a sign-in page, the account panel): https only, or plain
    // http to a loopback host when loopback http is allowed.
    bool openCloudGiven(const QUrl& url) const;

    // Whether cloud-given addresses may be plain http to a loopback host; the build's own
    // setting (development builds only) until set.
    void setAllowsLoopbackHttp(bool allowed);
    [[nodiscard]] bool allowsLoopbackHttp() const { return allowLoopbackHttp_; }

    // A meeting's join link: a meeting application's own link ("zoommtg", "msteams") goes to
    // its handler; when none takes it, or for any other scheme, the web link is opened as
    // content.
    bool openMeeting(const QUrl& join, const QUrl& web) const;

    // Whether `open` / `openCloudGiven` would pass the address on.
    static bool acceptsContentUrl(const QUrl& url);
    [[nodiscard]] bool acceptsCloudGiven(const QUrl& url) const;
    // The cloud rule with the loopback choice given: https with a host, or http to a loopback
    // host when `allowLoopbackHttp`; never with user information.
    static bool acceptsCloudUrl(const QUrl& url, bool allowLoopbackHttp);

  private:
    bool hand(const QUrl& url, bool accepted, const char* kind) const;

    Backend backend_;
    bool allowLoopbackHttp_;
};

}  // namespace corvanta::desktop
