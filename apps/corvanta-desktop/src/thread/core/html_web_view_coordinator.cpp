/*
 * Loads one part of a mail body into a web surface and keeps the host's height and width in step
 * with what the page measures. makeView() and update() store the inputs, resetForNewLoad() retires
 * the measurements of the previous document, and load() publishes the new one. loadFinished() and
 * frameWidthChanged() lead to measureContent(), whose result reaches the bindings and the metrics
 * cache through applyMeasurement(). Measurements carry the generation and sequence they were
 * started with, so late ones are dropped. Deferred callbacks also hold a weak reference to
 * `alive_` and test it before touching a member.
 */
#include "thread/core/html_web_view_coordinator.hpp"

#include <QVariantList>
#include <algorithm>
#include <cmath>

#include "mailrender/email_document_template.hpp"

namespace corvanta::desktop {

// A document without a doctype renders in quirks mode, where the body is as high as the
// viewport: its boxes would keep the view at whatever height it had. There the height is the
// bottom of the body's content.
const QString HtmlWebViewCoordinator::measurementScript = QStringLiteral(
    "(function () {\n"
    "    var b = document.body;\n"
    "    if (!b) { return [0, 0]; }\n"
    "    var h = Math.max(b.scrollHeight, b.offsetHeight,\n"
    "                     Math.ceil(b.getBoundingClientRect().bottom));\n"
    "    if (document.compatMode === 'BackCompat') {\n"
    "        var r = document.createRange();\n"
    "        r.selectNodeContents(b);\n"
    "        h = Math.ceil(r.getBoundingClientRect().bottom + window.scrollY);\n"
    "    }\n"
    "    return [b.scrollWidth, h];\n"
    "})()");

namespace {

// While the frame is being resized each width change restarts this wait, so one measurement
// follows the last change.
constexpr std::chrono::milliseconds kFrameDebounce{50};
// Delays after a finished load at which the page is measured again, to catch a height that still
// changes once loading is done.
constexpr std::chrono::milliseconds kTimedMeasures[] = {
    std::chrono::milliseconds(150), std::chrono::milliseconds(400), std::chrono::milliseconds(900)};

// NaN, infinity and widths up to and including 1 are refused: a page measured at such a width
// would give a useless height.
bool usableWidth(double w) {
    return std::isfinite(w) && w > 1;
}

// Two finite numbers, or nothing.
std::optional<std::pair<double, double>> measurementPair(const QVariant& result) {
    if (!result.isValid() || result.typeId() != QMetaType::QVariantList) {
        return std::nullopt;
    }
    const QVariantList list = result.toList();
    if (list.size() != 2) {
        return std::nullopt;
    }
    bool ok0 = false;
    bool ok1 = false;
    const auto number = [](const QVariant& v, bool& ok) {
        const int id = v.typeId();
        ok = id == QMetaType::Double || id == QMetaType::Int || id == QMetaType::LongLong ||
             id == QMetaType::UInt || id == QMetaType::ULongLong || id == QMetaType::Float;
        return ok ? v.toDouble() : 0.0;
    };
    const double a = number(list[0], ok0);
    const double b = number(list[1], ok1);
    // NaN has to be stopped here: std::clamp in applyMeasurement() would pass it on unchanged.
    if (!ok0 || !ok1 || !std::isfinite(a) || !std::isfinite(b)) {
        return std::nullopt;
    }
    return std::pair{a, b};
}

// The frame plain text is shown in (the opening tag up to its ">", and the closing tag).
constexpr QLatin1StringView kPlainFrameStart("<div style=\"white-space: pre-wrap;");
constexpr QLatin1StringView kPlainFrameEnd("</div>");

// Where the part that starts at `from` ends: at most `characters` long and, for plain text,
// at most kMaxPartLines lines.
qsizetype partEnd(QStringView text, qsizetype from, qsizetype characters, bool plain) {
    const qsizetype n = text.size();
    // `limit` is exclusive: the part covers the characters from `from` up to, but not including,
    // `limit`.
    qsizetype limit = std::min(n, from + characters);
    qsizetype lines = 0;
    for (qsizetype i = from; plain && i < limit; ++i) {
        // The newline that reaches the line limit still belongs to this part, so the next one
        // starts on a fresh line.
        if (text[i] == QLatin1Char('\n') && ++lines == HtmlWebViewCoordinator::kMaxPartLines) {
            return i + 1;
        }
    }
    // The rest fits into one part. Returning the size is what ends the loop in bodyPart().
    if (limit == n) {
        return n;
    }
    // Looked for in the second half only, so that every part has some length.
    const qsizetype floor = from + (limit - from) / 2;
    // Searches backwards, so the part gets as long as the limit allows; -1 means no match in the
    // second half.
    const auto lastOf = [&](auto matches) -> qsizetype {
        for (qsizetype i = limit - 1; i >= floor; --i) {
            if (matches(i)) {
                return i;
            }
        }
        return -1;
    };
    const auto lineEnd = [&](qsizetype i) { return text[i] == QLatin1Char('\n'); };
    // The start of an element, not of a closing tag.
    const auto openingTag = [&](qsizetype i) {
        return text[i] == QLatin1Char('<') && i + 1 < n && text[i + 1] != QLatin1Char('/');
    };
    const auto blank = [&](qsizetype i) { return text[i].isSpace(); };
    if (plain) {
        // Plain text is cut after a newline, which stays with the part it ends.
        if (const qsizetype i = lastOf(lineEnd); i >= 0) {
            return i + 1;
        }
    } else if (const qsizetype i = lastOf(openingTag); i >= 0) {
        // HTML is cut before the "<", so the whole tag moves to the next part.
        return i;
    }
    // Without a better place the cut goes after the last blank, for plain text and HTML alike.
    if (const qsizetype i = lastOf(blank); i >= 0) {
        return i + 1;
    }
    // One long word: not inside "&...;" nor between the halves of a surrogate pair.
    for (qsizetype i = limit - 1; i >= std::max(from, limit - 12); --i) {
        // A ";" or a blank found first means that no character reference is open at the cut.
        if (text[i] == QLatin1Char(';') || text[i].isSpace()) {
            break;
        }
        // An "&" found first means the cut would split a reference, so it moves in front of it.
        // With the limit at 100 and "&nbsp;" starting at 97, the scan meets "b", "n" and "&", and
        // the part ends at 97. An "&" at the very start is left alone, as the part would become
        // empty.
        if (text[i] == QLatin1Char('&')) {
            limit = i > from ? i : limit;
            break;
        }
    }
    // Moves the cut before the surrogate pair, but only while at least one character remains.
    if (limit > from + 1 && text[limit - 1].isHighSurrogate()) {
        --limit;
    }
    return limit;
}

}  // namespace

// The cuts are found from the start of the body on each call, so the same body gives the same
// parts whichever index is asked for. The returned index and count tell the caller which part it
// really got.
MailBodyPart HtmlWebViewCoordinator::bodyPart(const QString& html, int index) {
    // A body with no more characters than the line limit cannot have more lines either, so short
    // ones skip the scan.
    if (html.size() <= kMaxPartLines) {
        return {html, 0, 1};
    }
    QStringView inner(html);
    QString open;
    QString close;
    const bool plain = html.startsWith(kPlainFrameStart) && html.endsWith(kPlainFrameEnd);
    if (plain) {
        // The frame is taken off before splitting and put around each part again, so that every
        // part keeps the style that preserves its line breaks.
        const qsizetype tagEnd = html.indexOf(QLatin1Char('>'));
        open = html.left(tagEnd + 1);
        close = kPlainFrameEnd;
        // What is left without the two tags. For a body of 100 characters with the ">" at 39, the
        // text starts at 40 and is 100 - 39 - 1 - 6 = 54 long.
        inner = inner.mid(tagEnd + 1, html.size() - tagEnd - 1 - close.size());
    }
    const qsizetype characters = plain ? kMaxPartCharacters : kMaxHtmlPartCharacters;
    // Each part's end is the next part's start, so the parts join up without gaps or overlaps. An
    // empty text gives the single start 0.
    QList<qsizetype> starts{0};
    for (qsizetype at = partEnd(inner, 0, characters, plain); at < inner.size();
         at = partEnd(inner, at, characters, plain)) {
        starts.append(at);
    }
    const int count = int(starts.size());
    if (count == 1) {
        return {html, 0, 1};
    }
    // An index out of range picks the nearest part: with three parts, 7 shows the last one and -1
    // the first.
    const int shown = std::clamp(index, 0, count - 1);
    const qsizetype from = starts[shown];
    const qsizetype to = shown + 1 < count ? starts[shown + 1] : inner.size();
    QString part;
    part.reserve(open.size() + (to - from) + close.size());
    part.append(open).append(inner.mid(from, to - from)).append(close);
    return {part, shown, count};
}

// `view_` is made from `deps_`, not from the moved-from parameter, so `deps_` has to be declared
// before it. `documents` must not be null here.
HtmlWebViewCoordinator::HtmlWebViewCoordinator(Dependencies deps, HtmlWebViewBindings& bindings)
    : deps_(std::move(deps)), bindings_(bindings), view_(deps_.documents->newView()) {}

// After an earlier dismantle() there is no surface left, and nothing is withdrawn a second time.
HtmlWebViewCoordinator::~HtmlWebViewCoordinator() {
    dismantle();
}

// The key is made from the text of the part, not of the whole body, and so matches the one
// applyMeasurement() stores under. A part not measured before starts at the default size.
EmailRenderMetrics HtmlWebViewCoordinator::initialMetrics(EmailRenderMetricsCache& cache,
                                                          const HtmlWebViewInputs& inputs) {
    return cache
        .metrics(EmailRenderMetricsCache::Key::of(bodyPart(inputs.html, inputs.part).html,
                                                  inputs.loadRemoteContent,
                                                  inputs.hideQuotedContent))
        .value_or(EmailRenderMetrics{kDefaultHeight, kDefaultWidth});
}

void HtmlWebViewCoordinator::makeView(MailWebSurface& surface, const HtmlWebViewInputs& inputs) {
    // load() reads both the surface and the inputs, so they are set before it runs.
    surface_ = &surface;
    current_ = inputs;
    load(resetForNewLoad());
}

void HtmlWebViewCoordinator::update(const HtmlWebViewInputs& inputs) {
    // Unchanged inputs must not reload the page: that would lose the scroll position and the
    // measurements under way.
    if (surface_ == nullptr || inputs == current_) {
        return;
    }
    current_ = inputs;
    const quint64 g = resetForNewLoad();
    // Sizes the view from an earlier measurement of this part when there is one, before the new
    // page has been measured.
    const EmailRenderMetrics target = initialMetrics(*deps_.metrics, inputs);
    // Written on the next turn, never while the host is being updated.
    if (std::abs(bindings_.contentHeight() - target.height) > 0.5 ||
        std::abs(bindings_.preferredWidth() - target.preferredWidth) > 1) {
        deps_.scheduler->after(std::chrono::milliseconds(0),
                               [alive = std::weak_ptr<bool>(alive_), this, target] {
                                   if (alive.expired()) {
                                       return;
                                   }
                                   bindings_.setContentHeight(target.height);
                                   bindings_.setPreferredWidth(target.preferredWidth);
                               });
    }
    // Lowered on the next turn as well; loadFinished() raises it again for the new document.
    if (bindings_.isLoaded()) {
        deps_.scheduler->after(std::chrono::milliseconds(0),
                               [alive = std::weak_ptr<bool>(alive_), this] {
                                   if (!alive.expired()) {
                                       bindings_.setLoaded(false);
                                   }
                               });
    }
    load(g);
    surface_->scrollToTop();
}

void HtmlWebViewCoordinator::dismantle() {
    cancelFrameMeasure();
    cancelTimedMeasures();
    // A surface means that a document may have been published, so this test has to come before the
    // pointer is cleared.
    if (surface_ != nullptr) {
        deps_.documents->withdraw(view_);
    }
    surface_ = nullptr;
    active_.reset();
    // A measurement already handed to the page has no handle to cancel; the new generation makes
    // its answer stale.
    ++generation_;
}

// Has to run before each load(): the number it returns names the new document, and callbacks
// holding an older one no longer measure or apply anything.
quint64 HtmlWebViewCoordinator::resetForNewLoad() {
    ++generation_;
    ++measurementSequence_;
    cancelFrameMeasure();
    cancelTimedMeasures();
    active_.reset();
    // Lets the first measurement of the new document settle the width once more.
    widthDecided_ = false;
    lastMeasuredWidth_ = 0;
    return generation_;
}

void HtmlWebViewCoordinator::load(quint64 generation) {
    // The interceptor lets remote loads of this document out only when the registry says so:
    // the flag travels with the document, so there is no window in which a body loads without
    // its rule.
    shown_ = bodyPart(current_.html, current_.part).html;
    const QString document = EmailDocumentTemplate::document(shown_, current_.hideQuotedContent);
    const QUrl url = deps_.documents->publish({view_, generation}, document.toUtf8(),
                                              current_.loadRemoteContent);
    // Set before the load starts, because loadFinished() accepts no other URL.
    active_ = url;
    surface_->loadUrl(url);
}

void HtmlWebViewCoordinator::loadFinished(const QUrl& url, bool succeeded) {
    // A finish reported for an earlier document, or after dismantle(), is ignored.
    if (surface_ == nullptr || !active_ || url != *active_) {
        return;
    }
    // A failed load is also shown and reported as loaded, so the host does not wait for it
    // forever; only the measuring needs success.
    surface_->setShown(true);
    if (succeeded) {
        const quint64 g = generation_;
        measureContent(g);
        // If the same document reports a second finish, its first set of timers is replaced
        // instead of doubled.
        cancelTimedMeasures();
        for (const auto delay : kTimedMeasures) {
            timed_.append(
                deps_.scheduler->after(delay, [alive = std::weak_ptr<bool>(alive_), this, g] {
                    if (!alive.expired() && g == generation_) {
                        measureContent(g);
                    }
                }));
        }
    }
    if (!bindings_.isLoaded()) {
        bindings_.setLoaded(true);
    }
}

void HtmlWebViewCoordinator::frameWidthChanged() {
    if (surface_ == nullptr) {
        return;
    }
    const double w = surface_->width();
    // Compared with the width of the last measurement, not of the last change: after one at 600, a
    // width of 602 is ignored and 603 is measured.
    if (!usableWidth(w) || std::abs(w - lastMeasuredWidth_) <= 2) {
        return;
    }
    cancelFrameMeasure();
    const quint64 g = generation_;
    frameMeasure_ =
        deps_.scheduler->after(kFrameDebounce, [alive = std::weak_ptr<bool>(alive_), this, g] {
            if (alive.expired() || g != generation_) {
                return;
            }
            // The timer has fired, so its handle is forgotten and cancelFrameMeasure() will not
            // use it again.
            frameMeasure_ = 0;
            measureContent(g);
        });
}

void HtmlWebViewCoordinator::openLink(const QUrl& url) {
    // The document is ours, so what each link shows is known from it, not from the page. A
    // link of no current document asks too.
    const bool ask = deps_.documents != nullptr && active_
                         ? deps_.documents->linkNeedsConfirmation(*active_, url)
                         : mailLinkNeedsConfirmation(url, {});
    // A link that needs asking is never opened from here, not even when no confirmLink is set;
    // then the click has no effect.
    if (ask) {
        if (deps_.confirmLink) {
            deps_.confirmLink(url, mailLinkHost(url));
        }
        return;
    }
    if (deps_.openLink) {
        deps_.openLink(url);
    }
}

QString HtmlWebViewCoordinator::hoverText(const QUrl& url) {
    if (url.isEmpty()) {
        return {};
    }
    // Encoded, so a lookalike host or hidden characters show as what they are.
    constexpr qsizetype kMaxCharacters = 300;
    QString text = QString::fromLatin1(url.toEncoded());
    if (text.size() > kMaxCharacters) {
        // One character is given up for the ellipsis, so the result is exactly 300 long.
        text = text.left(kMaxCharacters - 1) + QChar(0x2026);
    }
    return text;
}

void HtmlWebViewCoordinator::linkHovered(const QUrl& url) {
    // An empty URL gives an empty text, which clears the previous one.
    bindings_.setHoveredLink(hoverText(url));
}

void HtmlWebViewCoordinator::measureContent(quint64 generation) {
    if (surface_ == nullptr) {
        return;
    }
    const double w = surface_->width();
    if (!usableWidth(w)) {
        return;
    }
    // Noted when the measurement starts, so frameWidthChanged() does not ask again for a width
    // already under way.
    lastMeasuredWidth_ = w;
    // Starting a measurement outdates earlier ones of the same document: only the latest answer is
    // applied.
    const quint64 s = ++measurementSequence_;
    surface_->measure([alive = std::weak_ptr<bool>(alive_), this, generation, s,
                       w](const QVariant& result) {
        // `alive` is tested first, as the other two comparisons read members of this object.
        if (alive.expired() || generation != generation_ || s != measurementSequence_) {
            return;
        }
        const auto pair = measurementPair(result);
        if (!pair) {
            return;
        }
        // The script returns the width first and the height second. They are applied on the next
        // turn, not inside the surface's callback, and the numbers travel along because a new load
        // can come in between.
        deps_.scheduler->after(std::chrono::milliseconds(0),
                               [alive, this, generation, s, sw = pair->first, h = pair->second, w] {
                                   if (!alive.expired()) {
                                       applyMeasurement(generation, s, h, sw, w);
                                   }
                               });
    });
}

void HtmlWebViewCoordinator::applyMeasurement(quint64 generation, quint64 sequence, double height,
                                              double contentWidth, double viewWidth) {
    // Checked again because this runs a turn after the answer arrived.
    if (generation != generation_ || sequence != measurementSequence_) {
        return;
    }
    const double h = std::clamp(height, kMinimumHeight, kMaximumHeight);
    // Differences up to half a pixel are not written, which spares the host needless layout
    // passes.
    if (std::abs(bindings_.contentHeight() - h) > 0.5) {
        bindings_.setContentHeight(h);
    }
    // Tests the height as measured; the clamped `h` could never exceed the maximum.
    bindings_.setContentClipped(height > kMaximumHeight);
    double w = bindings_.preferredWidth();
    // The width is settled by the first measurement of a document only. Widening the view changes
    // what the page reports next, so deciding again each time could keep the two chasing each
    // other.
    if (!widthDecided_) {
        widthDecided_ = true;
        // Only content that overflows by more than one pixel widens the view: 700 in a view of 600
        // asks for 700, or the default width if that is larger, while 600.5 changes nothing.
        if (contentWidth > viewWidth + 1) {
            w = std::max(contentWidth, kDefaultWidth);
            if (std::abs(bindings_.preferredWidth() - w) > 1) {
                bindings_.setPreferredWidth(w);
            }
        }
    }
    // Stores the clamped height and the width now in force, for initialMetrics() to start from
    // when this part is shown again with the same options.
    deps_.metrics->store({h, w},
                         EmailRenderMetricsCache::Key::of(shown_, current_.loadRemoteContent,
                                                          current_.hideQuotedContent));
}

void HtmlWebViewCoordinator::cancelFrameMeasure() {
    // 0 stands for no pending measurement.
    if (frameMeasure_ != 0) {
        deps_.scheduler->cancel(frameMeasure_);
        frameMeasure_ = 0;
    }
}

// The list keeps handles of timers that have already run until this clears it, so cancel() is
// called for those too.
void HtmlWebViewCoordinator::cancelTimedMeasures() {
    for (const auto handle : timed_) {
        deps_.scheduler->cancel(handle);
    }
    timed_.clear();
}

}  // namespace corvanta::desktop
