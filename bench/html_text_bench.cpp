// Throughput of the HTML text conversions on a large newsletter-like body (nested layout
// tables, inline styles, links, references, a style block), reported in bytes per second.
// Baseline in the same run: one std::string copy of the same body.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "message_text/html_text.hpp"
#include "message_text/message_links.hpp"

namespace {

// Grows the document by whole stories, testing the size only before each one, so the result runs
// past `target_bytes` by up to one story plus the closing part. A target below the length of the
// head gives a document with no stories. The output depends on the target alone, which keeps runs
// comparable.
std::string newsletter_body(std::size_t target_bytes) {
    // Leaves the outer table, the body and the html element open; the stories are appended as rows
    // of that table and the tail after the loop closes all three.
    std::string html =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style type=\"text/css\">\n"
        "body{margin:0;padding:0;font-family:Helvetica,Arial,sans-serif}\n"
        ".btn a{color:#ffffff;text-decoration:none}\n"
        "@media only screen and (max-width:600px){.col{width:100%!important}}\n"
        "</style></head><body style=\"background:#f4f4f4\">\n"
        "<table role=\"presentation\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\">\n";
    int i = 0;
    while (html.size() < target_bytes) {
        html +=
            "<tr><td class=\"col\" style=\"padding:24px 32px;font-size:16px;line-height:24px;"
            "color:#333333\">\n<h2 style=\"margin:0 0 12px 0\">Story ";
        html += std::to_string(i);
        // Mixes the three forms of reference: named (`&mdash;`), decimal (`&#37;`) and hexadecimal
        // (`&#x25;`), the last two both standing for a percent sign.
        html +=
            " &mdash; Markets &amp; more</h2>\n<p style=\"margin:0 0 16px 0\">Revenue grew "
            "12&#37; year over year, while costs fell&nbsp;3&#x25;. &quot;We&apos;re "
            "pleased,&quot; said the CFO.<br/>Read the <a href=\"https://news.example.com/"
            "stories/";
        html += std::to_string(i);
        html +=
            "?utm_source=newsletter&amp;utm_medium=email\" style=\"color:#0066cc\">full "
            "report</a> or <a href=\"https://click.example.net/c?url=https%3A%2F%2Fexample."
            "org%2Fa%2F";
        html += std::to_string(i);
        html +=
            "\">the analysis</a>.</p>\n<table width=\"100%\"><tr><td><img src=\"https://"
            "cdn.example.com/i/";
        html += std::to_string(i);
        // Raw UTF-8 quotes stand beside the references here. A hex escape takes in every hex digit
        // after it, so a word starting with a to f directly behind `\x9C` would change the byte;
        // "nice" ends it.
        html +=
            ".png\" width=\"600\" alt=\"\"></td><td>Caf&eacute; prices &lt; 5 &euro; "
            "&#8212; \xE2\x80\x9Cnice\xE2\x80\x9D</td></tr></table>\n"
            "<ul><li>First point</li><li>Second   point\twith  tabs</li></ul>\n"
            "<div class=\"btn\"><a href=\"https://example.com/p/";
        html += std::to_string(i);
        html += "\"><span>Open &rarr;</span></a></div></td></tr>\n";
        ++i;
    }
    html +=
        "</table><p style=\"font-size:12px\"><a href=\"https://example.com/unsubscribe\">"
        "Unsubscribe</a> | <a href=\"https://example.com/privacy\">Privacy</a></p>"
        "</body></html>";
    return html;
}

const std::string& body() {
    // Built on the first call, then shared by reference, so the benchmarks that use it read the
    // same bytes. The target is 2 * 1,048,576 = 2,097,152 bytes.
    static const std::string b = newsletter_body(2u << 20);  // about 2 MB
    return b;
}

void BM_Baseline_Copy(benchmark::State& state) {
    for (auto _ : state) {
        // The copy lives for one iteration, so its allocation and release belong to the baseline's
        // time.
        std::string copy = body();
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body().size()));
}

void BM_HtmlToPlainText(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(corvanta_core::message_text::html_to_plain_text(body()));
    }
    // The rate counts input bytes, not the length of the text produced, which makes it directly
    // comparable with the copy's.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body().size()));
}

void BM_StripHtmlAndCondense(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(corvanta_core::message_text::strip_html_and_condense(body(), 200));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body().size()));
}

void BM_DecodeHtmlEntities(benchmark::State& state) {
    for (auto _ : state) {
        // Takes the body with its markup, so tags and style rules are scanned too, and the `&amp;`
        // inside link addresses counts among the references.
        benchmark::DoNotOptimize(corvanta_core::message_text::decode_html_entities(body()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body().size()));
}

void BM_HtmlToPlainText_10MB(benchmark::State& state) {
    // Five times the size of the shared body and built before the timed loop. A byte rate well
    // below that of the smaller run would point to cost growing faster than the input.
    static const std::string big = newsletter_body(10u << 20);
    for (auto _ : state) {
        benchmark::DoNotOptimize(corvanta_core::message_text::html_to_plain_text(big));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big.size()));
}

// Link extraction stops once twelve links are accepted (early in this body).
void BM_ExtractMessageLinks(benchmark::State& state) {
    // No byte rate is set: with the scan ending early, multiplying by the body's size would count
    // bytes that were never read.
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            corvanta_core::message_text::extract_message_links(body(), std::nullopt, "", ""));
    }
}

}  // namespace

BENCHMARK(BM_Baseline_Copy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlToPlainText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripHtmlAndCondense)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeHtmlEntities)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlToPlainText_10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractMessageLinks)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
