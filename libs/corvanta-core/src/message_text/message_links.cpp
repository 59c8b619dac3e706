/*
 * Finds the links of a message worth showing and gives them titles. Candidates come from HTML
 * anchors and from bare addresses in plain text, through two iterators that read forward and skip
 * what does not qualify. extract_message_links sends each candidate through the same steps: unwrap
 * redirects, drop assets and boilerplate, rebuild the address without tracking parameters, then
 * merge duplicates by that rebuilt address. message_link_fallback_label makes a label out of an
 * address for links without a usable title. The tables hold lower-case entries, so the code
 * lower-cases what it compares with them.
 */
#include "message_text/message_links.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>

#include <re2/re2.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "base/text.hpp"
#include "message_text/html_scan.hpp"
#include "message_text/html_text.hpp"

namespace corvanta_core::message_text {

namespace {

namespace text = corvanta_base::text;
namespace scan = corvanta_core::message_text;
using scan::npos;
using scan::well_formed;

// Counts links that passed the filters and are distinct after normalization, not candidates.
constexpr std::size_t kMaxLinks = 12;

// ---- Tables ---------------------------------------------------------------------------------

constexpr std::array<std::string_view, 32> GENERIC_LABELS{"click here",
                                                          "click",
                                                          "here",
                                                          "click this link",
                                                          "this link",
                                                          "read more",
                                                          "learn more",
                                                          "see more",
                                                          "show more",
                                                          "more",
                                                          "read",
                                                          "link",
                                                          "view",
                                                          "view online",
                                                          "view in browser",
                                                          "view this email in your browser",
                                                          "view email",
                                                          "open",
                                                          "open in browser",
                                                          "details",
                                                          "see details",
                                                          "go",
                                                          "tap here",
                                                          "download",
                                                          "continue",
                                                          "submit",
                                                          "button",
                                                          "image",
                                                          "logo",
                                                          "read the full story",
                                                          "full story",
                                                          "read article"};

// Compared with the whole normalized anchor text, so an anchor reading just "Terms" is dropped
// while "Terms of the lease" is not. Entries must have the form normalize_link_context gives:
// lower case, single spaces, no punctuation.
constexpr std::array<std::string_view, 19> BOILERPLATE_LABELS{"terms",
                                                              "legal",
                                                              "tiktok",
                                                              "privacy",
                                                              "twitter",
                                                              "youtube",
                                                              "facebook",
                                                              "linkedin",
                                                              "instagram",
                                                              "contact us",
                                                              "help center",
                                                              "privacy policy",
                                                              "terms of service",
                                                              "email preferences",
                                                              "manage preferences",
                                                              "manage subscription",
                                                              "forward to a friend",
                                                              "terms and conditions",
                                                              "add us to your address book"};

// Searched for inside the normalized anchor text, so the singular "email preference" also covers
// "Email preferences". An entry with punctuation would never match, because normalizing turns it
// into spaces.
constexpr std::array<std::string_view, 19> BOILERPLATE_PHRASES{"unsubscribe",
                                                               "opt out",
                                                               "stop receiving",
                                                               "email preference",
                                                               "manage preference",
                                                               "update preference",
                                                               "subscription preference",
                                                               "notification setting",
                                                               "view in browser",
                                                               "view this email",
                                                               "privacy policy",
                                                               "terms of service",
                                                               "forward to a friend",
                                                               "add us to your address book",
                                                               "follow us",
                                                               "share on",
                                                               "view image",
                                                               "download image",
                                                               "tracking pixel"};

// Looked for in the line around a bare address, which has no anchor text of its own to judge it
// by.
constexpr std::array<std::string_view, 13> CONTEXT_EXCLUDE_PHRASES{
    "unsubscribe",       "opt out",           "stop receiving",          "email preference",
    "manage preference", "update preference", "subscription preference", "view in browser",
    "view this email",   "privacy policy",    "terms of service",        "forward to a friend",
    "why you received"};

// Code hosting, the issue trackers and two error trackers: an anchor to one of them (or to a
// subdomain) is a work item even without a usable label.
constexpr std::array<std::string_view, 6> WORK_TOOL_HOSTS{
    "github.com", "gitlab.com", "linear.app", "atlassian.net", "sentry.io", "rollbar.com"};

// Searched for in the lower-cased path. The slash at the end demands something after the word:
// "/issues/42" counts as a work item and "/issues" does not.
constexpr std::array<std::string_view, 17> WORK_ITEM_SEGMENTS{
    "/issue/",          "/issues/",   "/ticket/",    "/tickets/", "/browse/",   "/pull/",
    "/merge_requests/", "/task/",     "/tasks/",     "/invoice/", "/invoices/", "/order/",
    "/orders/",         "/document/", "/documents/", "/event/",   "/events/"};

// Compared with whole labels of the host: a host with the label "click" is a redirect, one with
// the label "clicky" is not.
constexpr std::array<std::string_view, 7> kRedirectHostLabels{
    "link", "click", "links", "track", "clicks", "tracking", "redirect"};

// Mail-security services that rewrite every link of a message.
constexpr std::array<std::string_view, 2> kLinkProtectionHosts{"safelinks.protection.outlook.com",
                                                               "urldefense.com"};

// Searched for anywhere in the lower-cased path, whatever the host is.
constexpr std::array<std::string_view, 3> kRedirectPathFragments{"/redirect", "/track/click",
                                                                 "/email-click"};

// The names that may hold the target. The order here does not matter: the first parameter of the
// query that bears one of them is used.
constexpr std::array<std::string_view, 5> kRedirectParameters{"url", "target", "redirect",
                                                              "destination", "redirect_url"};

// Written without the dot, as has_asset_extension compares the text after it.
constexpr std::array<std::string_view, 15> kAssetExtensions{"js",  "png",  "jpg",  "gif",  "svg",
                                                            "css", "ico",  "mp4",  "mp3",  "wav",
                                                            "mov", "jpeg", "webp", "woff", "woff2"};

// Webmail hosts; the cloud suite's domain counts only for paths under "/mail".
constexpr std::string_view kCloudSuiteHost = "icloud.com";
constexpr std::array<std::string_view, 8> kWebmailHosts{
    "mail.google.com", "outlook.live.com", "outlook.office.com", "outlook.office365.com",
    "mail.yahoo.com",  "mail.aol.com",     "mail.proton.me",     kCloudSuiteHost};

// Matched as parts of the path, so an entry may lie inside a longer segment: ".dtd" is found in
// "/strict.dtd". Words that would hit too much this way belong in kBoilerplateSegments.
constexpr std::array<std::string_view, 55> kBoilerplatePathFragments{
    "password-reset", "reset-password", "password_reset", "profile-photo", "user-photo",
    "email-click", "google-analytics", "/dtd/", ".dtd", "xmlns", "schemas.", "/wf/open",
    "open.aspx", "utm.gif", "spacer.gif", "pixel.gif", "1x1.gif", "/ss/c/", "/wf/click",
    "cdn-cgi/l/email-protection", "/email-protection", "/intent/tweet", "/sharer", "sharer.php",
    "/share/url", "list-manage", "manage-preferences", "manage_preferences", "email-preferences",
    "emailpreferences", "notification-preferences", "communication-preferences",
    "subscription-preferences", "manage-subscription", "update-profile", "/unsub",
    "one-click-unsub", "view-online", "view_in_browser", "view-in-browser", "browser-view",
    "forward-to-friend", "email-a-friend", "campaign-archive", "email-archive", "/track/click",
    "/track/open", "/redirect/",
    // Social networks' tracking pixel, share dialogs and submit page.
    "facebook.com/tr", "facebook.com/sharer", "facebook.com/dialog/share",
    "twitter.com/intent/tweet", "twitter.com/share", "linkedin.com/sharearticle",
    "reddit.com/submit"};

// Compared with whole path segments: "/open" is dropped, while "/open-positions" passes this test.
constexpr std::array<std::string_view, 34> kBoilerplateSegments{
    "unsubscribe", "unsub",    "optout",     "opt-out",   "opt_out",      "preferences",
    "prefs",       "login",    "signin",     "sign-in",   "logout",       "signup",
    "sign-up",     "register", "auth",       "oauth",     "verify",       "verification",
    "activation",  "activate", "newsletter", "privacy",   "cookie",       "pixel",
    "tracking",    "tracker",  "click",      "clicks",    "clickthrough", "open",
    "analytics",   "avatar",   "gravatar",   "disclaimer"};

// Searched for in the whole lower-cased query, so an entry can cover a name with its value or,
// ending in "=", a name with any value.
constexpr std::array<std::string_view, 7> kBoilerplateQueryTexts{
    "service=twitter", "redirect_url=",          "action=unsubscribe", "action=optout",
    "action=opt-out",  "one_click_unsubscribe=", "unsubscribe=true"};

// An entry also covers its subdomains. The link protection hosts are listed again because a
// wrapped link whose target could not be read keeps its outer address, and that must not be shown.
constexpr std::array<std::string_view, 42> kBoilerplateHosts{
    // Analytics, advertising and tag managers.
    "google-analytics.com", "googletagmanager.com", "doubleclick.net", "googleadservices.com",
    "googlesyndication.com", "facebook.net", "hotjar.com", "scorecardresearch.com",
    // Web standards and markup vocabularies.
    "w3.org", "schema.org", "xmlsoap.org", "purl.org",
    // Badges.
    "shields.io",
    // Share widget and a messenger's share endpoint.
    "addthis.com", "api.whatsapp.com",
    // Sending and click-tracking domains of e-mail service providers.
    "list-manage.com", "mcsv.net", "mcdlv.net", "rs6.net", "sendgrid.net", "mailgun.org",
    "sparkpostmail.com", "mandrillapp.com", "exacttarget.com", "mktomail.com", "hubspotlinks.com",
    "createsend.com", "klclick.com", "customeriomail.com",
    // Link protection (as for redirects).
    kLinkProtectionHosts[0], kLinkProtectionHosts[1],
    // Link shorteners.
    "bit.ly", "t.co", "tinyurl.com", "ow.ly",
    // Social networks and video sites.
    "facebook.com", "twitter.com", "x.com", "instagram.com", "linkedin.com", "youtube.com",
    "tiktok.com"};

// Compared with each label of the host on its own, so a sending or asset subdomain is dropped
// under any domain.
constexpr std::array<std::string_view, 18> kBoilerplateHostLabels{
    "img",    "cdn",    "link",    "track",   "click",    "email",
    "links",  "pixel",  "image",   "clicks",  "beacon",   "images",
    "assets", "static", "tracker", "metrics", "tracking", "telemetry"};

// Compared with the whole path after its closing slashes are cut: "/about/" is dropped and
// "/about/team" is kept.
constexpr std::array<std::string_view, 13> kBoilerplatePaths{
    "/faq",     "/home",    "/help",    "/jobs",    "/about",          "/terms",           "/legal",
    "/contact", "/privacy", "/support", "/careers", "/privacy-policy", "/terms-of-service"};

// Names are compared whole and in lower case. Those beginning with "utm_" need no entry, as
// is_tracking_parameter tests the prefix.
constexpr std::array<std::string_view, 35> TRACKING_PARAMS{
    "_hsenc",      "_hsmi",      "campaign",  "campaign_id", "ceid",    "click",    "clickid",
    "dclid",       "emci",       "emdi",      "fbclid",      "gclid",   "gbraid",   "hsctatracking",
    "igshid",      "li_fat_id",  "mc_cid",    "mc_eid",      "mkt_tok", "msclkid",  "oly_anon_id",
    "oly_enc_id",  "rb_clickid", "ref",       "referrer",    "s_cid",   "sc_cid",   "trk",
    "trkcampaign", "twclid",     "vero_conv", "vero_id",     "wbraid",  "wickedid", "yclid"};

// ---- Small helpers ----------------------------------------------------------------------------

template <std::size_t N>
bool equals_any(std::string_view s, const std::array<std::string_view, N>& table) {
    // An exact comparison of bytes; callers bring the text into lower case first.
    return std::find(table.begin(), table.end(), s) != table.end();
}

template <std::size_t N>
bool contains_any(std::string_view s, const std::array<std::string_view, N>& table) {
    // No table may hold an empty entry, since an empty string is found in every text and would
    // make the test true for all input.
    return std::any_of(table.begin(), table.end(),
                       [&](std::string_view e) { return s.find(e) != npos; });
}

// True for the entry itself and for its subdomains. The character before the entry must be a dot:
// with the entry "x.com" (5 characters) and the host "m.x.com" (7) that is index 7 - 5 - 1 = 1.
// Without this test "abcx.com" would match too.
bool host_matches(std::string_view host, std::string_view entry) {
    if (host == entry) {
        return true;
    }
    return host.size() > entry.size() && host.ends_with(entry) &&
           host[host.size() - entry.size() - 1] == '.';
}

template <std::size_t N>
bool host_matches_any(std::string_view host, const std::array<std::string_view, N>& table) {
    return std::any_of(table.begin(), table.end(),
                       [&](std::string_view e) { return host_matches(host, e); });
}

// Calls `f` with each piece of `s` split at `sep` (empty pieces included).
template <typename F>
void for_each_piece(std::string_view s, char sep, F&& f) {
    // The callback returns false to stop early. "/a//b" split at "/" gives "", "a", "" and "b",
    // and an empty text gives one empty piece, so callbacks have to cope with empty pieces.
    std::size_t start = 0;
    while (true) {
        const std::size_t end = s.find(sep, start);
        if (!f(s.substr(start, end == npos ? npos : end - start))) {
            return;
        }
        if (end == npos) {
            return;
        }
        start = end + 1;
    }
}

// Stops at the first label that is in the table. Labels are compared whole and not as parts of the
// host name.
template <std::size_t N>
bool host_label_in(std::string_view host, const std::array<std::string_view, N>& table) {
    bool found = false;
    for_each_piece(host, '.', [&](std::string_view label) {
        found = equals_any(label, table);
        return !found;
    });
    return found;
}

// Uses ICU's full mapping with the root locale, so the result does not depend on the system's
// language and may be longer than the input: "ß" becomes "SS". If ICU reports an error, the text
// comes back unchanged.
std::string to_upper(std::string_view s) {
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToUpper("", 0, icu::StringPiece(s.data(), static_cast<int32_t>(s.size())),
                              sink, nullptr, status);
    if (U_FAILURE(status)) {
        return std::string(s);
    }
    return out;
}

// ---- Redirects and normalization ---------------------------------------------------------------

bool is_redirect(const LinkUrl& url) {
    // The host is already in lower case from parse_link_url; the path keeps its case and is
    // lowered for the test.
    if (host_label_in(url.host, kRedirectHostLabels) ||
        host_matches_any(url.host, kLinkProtectionHosts)) {
        return true;
    }
    return contains_any(text::to_lower(url.path), kRedirectPathFragments);
}

// Percent-decodes a redirect target: "%HH" gives the byte, "+" a space, a "%" with fewer than
// two characters after it stays; any other "%" fails.
std::optional<std::string> decode_redirect_value(std::string_view v) {
    std::string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c != '%') {
            out.push_back(c);
        } else {
            const std::size_t rest = v.size() - i - 1;
            // rest counts bytes, while the rule is about characters. In "%é" two bytes follow the
            // sign but they form one character, so the "%" is kept and not read as a failed
            // escape.
            const bool one_char_left =
                rest >= 1 && text::decode_at(v, i + 1).length == rest;  // a single character
            if (rest < 2 || one_char_left) {
                out.push_back(c);
                continue;
            }
            const int hi = scan::hex_digit_value(v[i + 1]);
            const int lo = scan::hex_digit_value(v[i + 2]);
            // One malformed escape rejects the whole value, and the caller then keeps the outer
            // address.
            if (hi < 0 || lo < 0) {
                return std::nullopt;
            }
            out.push_back(static_cast<char>(hi * 16 + lo));
            // Skips the two digits; the loop's own step passes the "%".
            i += 2;
        }
    }
    return out;
}

// Reads the target out of the query. Absent when there is no query, no known parameter, or a value
// that does not decode to a well-formed address; the caller then leaves the link as it is.
std::optional<LinkUrl> redirect_target(const LinkUrl& url) {
    if (!url.query) {
        return std::nullopt;
    }
    std::optional<std::string_view> value;
    for_each_piece(*url.query, '&', [&](std::string_view param) {
        const std::size_t eq = param.find('=');
        const std::string name = text::to_lower(param.substr(0, eq));
        if (!equals_any(std::string_view(name), kRedirectParameters)) {
            return true;
        }
        // A parameter without "=" gives an empty value, which parse_link_url refuses. The search
        // ends here all the same, and later parameters are not tried.
        value = eq == npos ? std::string_view() : param.substr(eq + 1);
        return false;
    });
    if (!value) {
        return std::nullopt;
    }
    const std::optional<std::string> decoded = decode_redirect_value(*value);
    // Decoding can produce any byte, for example 0xFF from "%FF", so the result has to be checked
    // as UTF-8 before it is parsed.
    if (!decoded || !text::is_valid_utf8(*decoded)) {
        return std::nullopt;
    }
    // A "+" has become a space by now, and a space inside the address makes the parse fail.
    return parse_link_url(*decoded);
}

// Replaces the link by its target at most twice, enough for a tracking link inside a protection
// link. The bound also ends a chain of nested redirects; what remains after it goes to the
// boilerplate tests like any other address.
void unwrap_redirects(LinkUrl& url) {
    for (int level = 0; level < 2; ++level) {
        if (!is_redirect(url)) {
            return;
        }
        std::optional<LinkUrl> inner = redirect_target(url);
        if (!inner) {
            return;
        }
        url = std::move(*inner);
    }
}

// Looks at the last segment that is not empty, so "/img/logo.PNG/" still counts as an image.
bool has_asset_extension(std::string_view path) {
    std::string_view last;
    for_each_piece(path, '/', [&](std::string_view seg) {
        if (!seg.empty()) {
            last = seg;
        }
        return true;
    });
    const std::size_t dot = last.rfind('.');
    // A name that begins with its last dot, such as ".js", or ends with it has no extension.
    if (dot == npos || dot == 0 || dot + 1 == last.size()) {
        return false;
    }
    return equals_any(std::string_view(text::to_lower(last.substr(dot + 1))), kAssetExtensions);
}

// True as soon as one test hits. It has to run after unwrap_redirects, because the tables also
// list redirect hosts and paths, and a wrapped link would be dropped together with its target.
bool is_boilerplate(const LinkUrl& url) {
    const std::string authority = text::to_lower(url.authority);
    const std::string path = text::to_lower(url.path);
    const std::string_view host = url.host;
    // An "@" here means that user information stands before the host.
    if (authority.find('@') != npos) {
        return true;
    }
    for (const std::string_view webmail : kWebmailHosts) {
        if (host_matches(host, webmail) &&
            (webmail != kCloudSuiteHost || std::string_view(path).starts_with("/mail"))) {
            return true;
        }
    }
    if (contains_any(path, kBoilerplatePathFragments)) {
        return true;
    }
    bool segment_hit = false;
    for_each_piece(path, '/', [&](std::string_view seg) {
        segment_hit = equals_any(seg, kBoilerplateSegments);
        return !segment_hit;
    });
    if (segment_hit) {
        return true;
    }
    if (url.query && contains_any(text::to_lower(*url.query), kBoilerplateQueryTexts)) {
        return true;
    }
    if (host_matches_any(host, kBoilerplateHosts) || host_label_in(host, kBoilerplateHostLabels)) {
        return true;
    }
    // "/" becomes empty, so the front page of any site counts as boilerplate, as does an address
    // without a path.
    std::string_view bare_path = path;
    while (bare_path.ends_with('/')) {
        bare_path.remove_suffix(1);
    }
    return bare_path.empty() || equals_any(bare_path, kBoilerplatePaths);
}

bool is_tracking_parameter(std::string_view param) {
    // Without "=" the whole parameter is the name. An empty parameter is not a tracking one and is
    // kept.
    const std::string name = text::to_lower(param.substr(0, param.find('=')));
    return std::string_view(name).starts_with("utm_") ||
           equals_any(std::string_view(name), TRACKING_PARAMS);
}

// The address rebuilt with only the kept query parameters; no "?" when none is kept.
std::string normalized_url(const LinkUrl& url) {
    // Only the scheme and the authority are in lower case; path, query and fragment can depend on
    // case and stay as written. The result is both the address shown and the key for duplicates,
    // so "?utm_source=a&id=7" and "?id=7" on the same page become one link.
    std::string out = url.scheme;
    out.append("://");
    out.append(text::to_lower(url.authority));
    out.append(url.path);
    if (url.query) {
        KeptQueryParams kept(*url.query);
        bool first = true;
        while (const std::optional<std::string_view> param = kept.next()) {
            // The "?" is written with the first kept parameter, so it never stands before a
            // removed one.
            out.push_back(first ? '?' : '&');
            out.append(*param);
            first = false;
        }
    }
    if (url.fragment) {
        out.push_back('#');
        out.append(*url.fragment);
    }
    return out;
}

// ---- Candidate patterns -------------------------------------------------------------------------

// The code points of an ICU set pattern written out as the ranges of an RE2 class body.
std::string re2_class_body(const char16_t* icu_set) {
    // Lets ICU define the set and copies its ranges, so that the patterns follow ICU's Unicode
    // data. The caller adds the brackets and may put further characters beside the ranges.
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeSet set(icu::UnicodeString(icu_set), status);
    // The set patterns are constants of the program, so a failure here is a programming error and
    // not bad input; hence the abort.
    if (U_FAILURE(status)) {
        std::fputs("internal error: invalid fixed character set of the link patterns\n", stderr);
        std::abort();
    }
    std::string out;
    // The longest piece is two six-digit code points, "\x{10FFFF}-\x{10FFFF}", 21 characters and
    // the closing zero.
    char buf[32];
    for (int32_t i = 0; i < set.getRangeCount(); ++i) {
        const auto first = static_cast<unsigned>(set.getRangeStart(i));
        const auto last = static_cast<unsigned>(set.getRangeEnd(i));
        const int n = first == last
                          ? std::snprintf(buf, sizeof buf, "\\x{%X}", first)
                          : std::snprintf(buf, sizeof buf, "\\x{%X}-\\x{%X}", first, last);
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// The object is never freed, so that the reference stays valid until the process ends. Callers
// must keep the result in a static variable; a call per match would compile and leave behind a new
// pattern each time.
const RE2& compiled_once(const std::string& pattern) {
    RE2::Options options;
    options.set_log_errors(false);
    const auto* re = new RE2(pattern, options);  // shared for the life of the process
    if (!re->ok()) {
        std::fprintf(stderr, "internal error: invalid fixed link pattern: %s\n",
                     re->error().c_str());
        std::abort();
    }
    return *re;
}

// RE2's \s and \b are ASCII; the patterns mean Unicode White_Space and Unicode word characters
// (as scan::is_word_char), so both are written out.
std::string whitespace_class_body() {
    return re2_class_body(u"[:White_Space:]");
}

std::string word_class_body() {
    return re2_class_body(u"[[:Alphabetic:][:M:][:Nd:][:Pc:][:Join_Control:]]");
}

// (?is)<a\b[^>]*?\bhref\s*=\s*["'](https?://[^"']+)["'][^>]*>(.*?)</a>
// Since "a" and "h" are word characters, "<a\b[^>]*?\bhref" is "<a", then a non-empty run of
// characters other than ">" that starts and ends with a non-word character, then "href"; the
// lazy optional tail tries the "href" positions from left to right, as the lazy run does.
const RE2& anchor_pattern() {
    // The initialization of a function's static variable runs once, even when threads arrive
    // together, and a compiled RE2 may be shared between threads for matching.
    static const RE2& re = []() -> const RE2& {
        // Appended in turn: GCC 12 reports a false overflow for "[" + std::string at -O2.
        std::string ws = "[";
        ws += whitespace_class_body();
        ws += ']';
        // One character that is neither ">" nor a word character. It keeps "<abbr" from being
        // taken for an anchor, because the "b" after "<a" is a word character.
        const std::string edge = "[^>" + word_class_body() + "]";
        // The middle group is optional because in "<a href" the one space serves as both edges.
        // Group 1 is the address and group 2 the inner HTML, on which AnchorCandidates::next
        // relies.
        return compiled_once("(?is)<a" + edge + "(?:[^>]*?" + edge + ")??href" + ws + "*=" + ws +
                             R"(*["'](https?://[^"']+)["'][^>]*>(.*?)</a>)");
    }();
    return re;
}

// (?i)https?://[^\s<>"']+
const RE2& bare_url_pattern() {
    // The match runs up to white space, an angle bracket or a quote, so it can take in closing
    // punctuation, which BareUrlCandidates::next cuts off.
    static const RE2& re = compiled_once("(?i)https?://[^" + whitespace_class_body() + R"(<>"']+)");
    return re;
}

std::string_view view(const re2::StringPiece& piece) {
    return {piece.data(), piece.size()};
}

// The last `n` characters of `s` (or all of it).
std::string_view last_chars(std::string_view s, std::size_t n) {
    // Steps back one character at a time by passing over continuation bytes (binary 10xxxxxx). In
    // "aé" with n = 1 the start goes from 3 over 2 to 1, the first byte of "é". Expects
    // well-formed UTF-8.
    std::size_t start = s.size();
    for (std::size_t count = 0; start > 0 && count < n; ++count) {
        --start;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
            --start;
        }
    }
    return s.substr(start);
}

// The phrase test of a bare URL: the URL's line, at most 120 characters before it and 80 after.
bool in_excluded_context(std::string_view s, std::size_t start, std::size_t end) {
    constexpr std::size_t kContextBefore = 120;
    constexpr std::size_t kContextAfter = 80;
    std::string_view before = last_chars(s.substr(0, start), kContextBefore);
    // Keeps what follows the last line feed, so that an "unsubscribe" on the line above does not
    // exclude this address.
    if (const std::size_t lf = before.rfind('\n'); lf != npos) {
        before.remove_prefix(lf + 1);
    }
    // Cut to 80 characters before looking for the line end, so that a long line costs no more
    // than a short one.
    std::string_view after = text::truncate_chars(s.substr(end), kContextAfter);
    after = after.substr(0, std::min(after.find('\n'), after.size()));
    std::string context(before);
    // The space stands where the address was. It keeps the words on both sides apart, and the
    // address itself takes no part in the phrase test.
    context.push_back(' ');
    context.append(after);
    return contains_any(normalize_link_context(context), CONTEXT_EXCLUDE_PHRASES);
}

// The stem of a path segment: the text before its last "." unless that is its first character.
std::string_view segment_stem(std::string_view seg) {
    // "report.v2.pdf" gives "report.v2", and ".env" stays whole.
    const std::size_t dot = seg.rfind('.');
    return (dot == npos || dot == 0) ? seg : seg.substr(0, dot);
}

// The label of a wordy stem, or "" when the stem is not wordy or gives two characters or fewer.
std::string humanized_stem(std::string_view stem) {
    std::size_t letters = 0;
    std::size_t digits = 0;
    std::size_t chars = 0;
    for (const char32_t cp : text::CodePoints(stem)) {
        ++chars;
        if (text::is_alphabetic(cp)) {
            ++letters;
        }
        if (text::is_numeric(cp)) {
            ++digits;
        }
    }
    // Demands three letters and no more than half of the characters as digits, which turns away
    // ids. "report-2024" has 11 characters and 4 digits, 11 >= 8, and passes; "abc12345" has 8 and
    // 5, 8 < 10, and does not.
    if (letters < 3 || chars < 2 * digits) {
        return {};
    }
    std::string spaced(stem);
    std::replace_if(
        spaced.begin(), spaced.end(), [](char c) { return c == '_' || c == '-' || c == '+'; }, ' ');
    std::string label;
    std::size_t words = 0;
    for_each_piece(spaced, ' ', [&](std::string_view word) {
        if (word.empty()) {
            return true;
        }
        // The byte length of the first character, so that a word beginning with "é" is split after
        // two bytes and not inside the letter.
        const std::size_t first_len = text::decode_at(word, 0).length;
        if (!label.empty()) {
            label.push_back(' ');
        }
        label.append(to_upper(word.substr(0, first_len)));
        label.append(text::to_lower(word.substr(first_len)));
        // Ends the split after the eighth word. Empty pieces from doubled separators are skipped
        // above and do not count.
        return ++words < 8;
    });
    const std::string_view trimmed = text::trim_unicode_whitespace(label);
    if (text::length_chars(trimmed) <= 2) {
        return {};
    }
    return std::string(text::truncate_chars(trimmed, 80));
}

}  // namespace

std::optional<LinkUrl> parse_link_url(std::string_view input) {
    // Holds the corrected text when well_formed has to repair the input, so it must outlive the
    // views taken from s below. The returned LinkUrl has copies of its own.
    std::string storage;
    const std::string_view s = text::trim_unicode_whitespace(well_formed(input, storage));
    // White space was trimmed at both ends, so any found here lies inside the address and makes it
    // invalid.
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (scan::whitespace_length_at(s, i) != 0) {
            return std::nullopt;
        }
    }
    const std::size_t sep = s.find("://");
    // At least one character has to stand before "://"; the tests that follow let any well-formed
    // scheme through, and extract_message_links narrows it to http and https.
    if (sep == npos || sep == 0) {
        return std::nullopt;
    }
    const std::string_view scheme = s.substr(0, sep);
    const bool scheme_ok = std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return text::is_ascii_alpha(static_cast<unsigned char>(c)) ||
               text::is_ascii_digit(static_cast<unsigned char>(c)) || c == '+' || c == '-' ||
               c == '.';
    });
    if (!scheme_ok) {
        return std::nullopt;
    }
    const std::string_view rest_all = s.substr(sep + 3);
    // The authority ends at the first "/", "?" or "#", so an address whose query follows the host
    // directly is split correctly and has an empty path.
    const std::size_t auth_end = std::min(rest_all.find_first_of("/?#"), rest_all.size());
    const std::string_view authority = rest_all.substr(0, auth_end);
    if (authority.empty()) {
        return std::nullopt;
    }

    LinkUrl url;
    url.scheme = text::ascii_lower(scheme);
    url.authority = std::string(authority);
    std::string_view host = authority;
    // Takes the last "@", so that one inside the user information does not become part of the
    // host. The authority keeps user information and port, and the host has neither.
    if (const std::size_t at = host.rfind('@'); at != npos) {
        host.remove_prefix(at + 1);
    }
    host = host.substr(0, host.find(':'));
    url.host = text::to_lower(host);

    std::string_view rest = rest_all.substr(auth_end);
    // The fragment is cut off before the query is looked for, because a "?" after "#" belongs to
    // the fragment: "/a#b?c" has the fragment "b?c" and no query.
    if (const std::size_t hash = rest.find('#'); hash != npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const std::size_t q = rest.find('?'); q != npos) {
        // A "?" with nothing after it gives an empty query and not an absent one; the fragment
        // above keeps the same difference.
        url.query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    url.path = std::string(rest);
    return url;
}

std::optional<AnchorCandidate> AnchorCandidates::next() {
    const RE2& re = anchor_pattern();
    // Matches against the whole text with a start position, so the groups point into html_ and the
    // offsets can be taken from their addresses.
    const re2::StringPiece whole(html_.data(), html_.size());
    re2::StringPiece groups[3];
    while (pos_ < html_.size()) {
        if (!re.Match(whole, pos_, html_.size(), RE2::UNANCHORED, groups, 3)) {
            break;
        }
        // Moves on before any test, so that a rejected anchor is not found again. A match is never
        // empty, so each round makes progress.
        pos_ = static_cast<std::size_t>(groups[0].data() - html_.data()) + groups[0].size();

        // Entities are decoded before the address is split. Otherwise "?a=1&amp;b=2" would yield a
        // parameter named "amp;b".
        std::optional<LinkUrl> url = parse_link_url(decode_html_entities(view(groups[1])));
        if (!url) {
            continue;
        }
        const std::string_view inner = view(groups[2]);
        const std::string normalized = normalize_link_context(inner);
        if (equals_any(std::string_view(normalized), BOILERPLATE_LABELS) ||
            contains_any(normalized, BOILERPLATE_PHRASES)) {
            continue;
        }
        // An anchor with a generic text like "click here" is still kept when its host or path
        // points to a work item. The host tested is that of the address as written, before
        // redirects are unwrapped.
        const bool keep = anchor_label(inner).has_value() ||
                          host_matches_any(url->host, WORK_TOOL_HOSTS) ||
                          contains_any(text::to_lower(url->path), WORK_ITEM_SEGMENTS);
        if (keep) {
            return AnchorCandidate{std::move(*url), std::string(inner)};
        }
    }
    // At npos the loop condition is false, so further calls return at once without searching
    // again.
    pos_ = npos;
    return std::nullopt;
}

std::optional<LinkUrl> BareUrlCandidates::next() {
    const RE2& re = bare_url_pattern();
    const re2::StringPiece whole(text_.data(), text_.size());
    re2::StringPiece match;
    while (pos_ < text_.size()) {
        if (!re.Match(whole, pos_, text_.size(), RE2::UNANCHORED, &match, 1)) {
            break;
        }
        const auto start = static_cast<std::size_t>(match.data() - text_.data());
        // Set to the end of the full match, closing punctuation included, before the address is
        // judged. A skipped address is therefore not visited twice.
        pos_ = start + match.size();
        if (in_excluded_context(text_, start, pos_)) {
            continue;
        }
        std::string_view found = view(match);
        // Cuts sentence punctuation one character at a time: from an address followed by ")."
        // first the dot goes and then the bracket. A closing bracket that belongs to the address
        // is cut as well.
        while (!found.empty() && std::string_view(".,;:!?)]}\"'").find(found.back()) != npos) {
            found.remove_suffix(1);
        }
        // An address that does not parse, such as one with nothing left after "://", is passed
        // over and the loop looks for the next.
        if (std::optional<LinkUrl> url = parse_link_url(found)) {
            return url;
        }
    }
    pos_ = npos;
    return std::nullopt;
}

// Gives the parameters in their order, as views into the query. From "utm_source=a&id=7" the first
// piece is skipped and "id=7" returned. An empty query counts as one empty piece, which is kept.
std::optional<std::string_view> KeptQueryParams::next() {
    while (!done_) {
        const std::size_t amp = rest_.find('&');
        const std::string_view piece = rest_.substr(0, amp);
        // The last piece has no "&" after it. The flag is set before the piece is tested, so it is
        // still returned when it qualifies, and the next call ends.
        if (amp == npos) {
            done_ = true;
        } else {
            rest_.remove_prefix(amp + 1);
        }
        if (!is_tracking_parameter(piece)) {
            return piece;
        }
    }
    return std::nullopt;
}

// Goes from the last path segment to the first and takes the first one that reads like words, then
// falls back to the host. "/docs/quarterly-report.pdf" gives "Quarterly Report"; "/issues/12345"
// gives "Issues", because a segment of digits is refused.
std::string message_link_fallback_label(std::string_view url_string) {
    const std::optional<LinkUrl> url = parse_link_url(url_string);
    if (!url) {
        return "Link";
    }
    std::string site;
    {
        std::string_view h = url->host;
        std::size_t start = 0;
        std::size_t www;
        while ((www = h.find("www.", start)) != npos) {
            site.append(h.substr(start, www - start));
            start = www + 4;
        }
        site.append(h.substr(start));
    }
    // An address can parse and still have no host, for instance when the authority is just a port.
    if (site.empty()) {
        return "Link";
    }
    std::string_view path = url->path;
    while (true) {
        const std::size_t slash = path.rfind('/');
        const std::string_view seg = slash == npos ? path : path.substr(slash + 1);
        const std::string_view stem = segment_stem(seg);
        // The stem is empty after a closing slash and between doubled slashes; such segments are
        // passed over.
        if (!stem.empty()) {
            std::string label = humanized_stem(stem);
            if (!label.empty()) {
                return label;
            }
        }
        if (slash == npos) {
            break;
        }
        // Drops the slash together with the segment, so the path gets shorter each round and the
        // loop ends when no slash is left.
        path = path.substr(0, slash);
    }
    return site;
}

// Brings text into the form of the phrase tables: markup removed, lower case, and a run of other
// characters turned into one space. "Opt-Out!" becomes "opt out". Anchor texts and the context of
// bare addresses both pass through here, so a change affects both tests.
std::string normalize_link_context(std::string_view input) {
    const std::string lower = text::to_lower(strip_html_and_condense(input, 240));
    std::string out;
    out.reserve(lower.size());
    bool pending_space = false;
    std::size_t i = 0;
    while (i < lower.size()) {
        const auto b = static_cast<unsigned char>(lower[i]);
        std::size_t len = 1;
        bool word = false;
        if (b < 0x80) {
            word = text::is_ascii_alpha(b) || text::is_ascii_digit(b);
        } else {
            // Beyond ASCII a whole character is decoded and judged, so accented letters stay part
            // of their word. An invalid sequence counts as a separator.
            const text::DecodedChar d = text::decode_at(lower, i);
            len = d.length;
            word = d.valid && text::is_alphanumeric(d.code_point);
        }
        if (word) {
            if (pending_space) {
                out.push_back(' ');
            }
            pending_space = false;
            out.append(lower, i, len);
        } else {
            // The space is noted here and written before the next word, so the result neither
            // begins nor ends with one.
            pending_space = !out.empty();
        }
        i += len;
    }
    return out;
}

// The title of an anchor, or absent when its text says nothing about the target.
// AnchorCandidates::next uses it to judge an anchor and extract_message_links to title the link,
// so both follow the same rules.
std::optional<std::string> anchor_label(std::optional<std::string_view> input) {
    if (!input) {
        return std::nullopt;
    }
    const std::string condensed = strip_html_and_condense(*input, 120);
    const std::string_view t = text::trim_unicode_whitespace(condensed);
    // One or two characters, such as an arrow or "OK", are too short for a title.
    if (text::length_chars(t) <= 2) {
        return std::nullopt;
    }
    const text::CodePoints cps(t);
    // A text without any letter, such as a bare number or a row of symbols, is no title.
    if (std::none_of(cps.begin(), cps.end(), [](char32_t cp) { return text::is_alphabetic(cp); })) {
        return std::nullopt;
    }
    const std::string lower = text::to_lower(t);
    const std::string_view l = lower;
    // An address written out as the anchor text would only repeat the link.
    if (l.starts_with("http://") || l.starts_with("https://") || l.starts_with("www.")) {
        return std::nullopt;
    }
    // Compared as a whole, so "View" is refused and "View invoice 12" is accepted.
    if (equals_any(l, GENERIC_LABELS)) {
        return std::nullopt;
    }
    // The lower-case copy served the tests; the title keeps its own spelling.
    return std::string(t);
}

std::vector<ExtractedMessageLink> extract_message_links(std::optional<std::string_view> html,
                                                        std::optional<std::string_view> body_text,
                                                        std::string_view preview,
                                                        std::string_view title) {
    std::vector<ExtractedMessageLink> links;
    // Maps a normalized address to its index in links. An index stays valid when the vector grows,
    // while a pointer or reference would not.
    std::unordered_map<std::string, std::size_t> index_by_url;

    // Adds one candidate; true once the list is full.
    const auto take = [&](LinkUrl candidate, std::optional<std::string_view> inner_html) {
        // Comes first so that the filters below judge the real target and not the tracking host
        // around it.
        unwrap_redirects(candidate);
        // Both candidate patterns find just http and https, but an unwrapped target can have any
        // scheme.
        if ((candidate.scheme != "http" && candidate.scheme != "https") || candidate.host.empty()) {
            return false;
        }
        if (has_asset_extension(candidate.path) || is_boilerplate(candidate)) {
            return false;
        }
        std::string url = normalized_url(candidate);
        std::optional<std::string> link_title = anchor_label(inner_html);
        // The first place of a link counts for the order, and a later occurrence can only add a
        // missing title. A duplicate returns false, as it does not fill the list.
        if (const auto it = index_by_url.find(url); it != index_by_url.end()) {
            ExtractedMessageLink& existing = links[it->second];
            if (!existing.title && link_title) {
                existing.title = std::move(link_title);
            }
            return false;
        }
        // The order matters: the map copies the address before the next line moves it away, and
        // size() is the index of the new link only until push_back.
        index_by_url.emplace(url, links.size());
        links.push_back(ExtractedMessageLink{std::move(url), std::move(link_title)});
        return links.size() >= kMaxLinks;
    };
    const auto take_bare_urls = [&](std::string_view source) {
        // The iterator reads the text that well_formed returns, which may lie in this string, so
        // the string has to outlive the loop.
        std::string storage;
        BareUrlCandidates urls(well_formed(source, storage));
        // Links found this way carry no title, but they can repeat one already taken from an
        // anchor, whose title then stays.
        while (std::optional<LinkUrl> url = urls.next()) {
            if (take(std::move(*url), std::nullopt)) {
                return true;
            }
        }
        return false;
    };

    // Empty HTML counts as none, so it does not keep the preview and title from being used.
    const bool has_html = html && !html->empty();
    if (has_html) {
        std::string storage;
        AnchorCandidates anchors(well_formed(*html, storage));
        while (std::optional<AnchorCandidate> anchor = anchors.next()) {
            // The address is moved out while inner_html, a separate member, is still read by the
            // same call.
            if (take(std::move(anchor->url), anchor->inner_html)) {
                return links;
            }
        }
    }
    // The plain body is read after the HTML too and fills what is left of the list. A full list
    // has already returned above, so there is room for at least one link here.
    if (body_text && !body_text->empty()) {
        take_bare_urls(*body_text);
    } else if (!has_html) {
        // No body at all: the preview, then the title.
        if (!take_bare_urls(preview)) {
            take_bare_urls(title);
        }
    }
    return links;
}

}  // namespace corvanta_core::message_text
