#include "message_text/html_text.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "base/text.hpp"
#include "message_text/html_entity_table.hpp"
#include "message_text/html_scan.hpp"

namespace corvanta_core::message_text {

namespace {

namespace text = corvanta_base::text;
namespace scan = corvanta_core::message_text;

using scan::npos;

using scan::well_formed;

// ---- References ----------------------------------------------------------------------------

bool is_scalar_value(std::uint32_t v) {
    return v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF);
}

// Replace-all of "&#<digits>;" (decimal) or "&#x<hex digits>;" (hexadecimal, either "x").
// A reference whose number overflows 32 bits or names no scalar value stays as written.
bool decode_numeric_references(std::string_view s, bool hex, std::string& out) {
    out.clear();
    out.reserve(s.size());
    std::size_t copy_from = 0;
    std::size_t pos = 0;
    while ((pos = s.find("&#", pos)) != npos) {
        std::size_t p = pos + 2;
        if (hex) {
            if (p >= s.size() || (s[p] != 'x' && s[p] != 'X')) {
                ++pos;
                continue;
            }
            ++p;
        }
        const std::size_t digits_start = p;
        std::uint64_t value = 0;
        bool overflow = false;
        const std::uint64_t base = hex ? 16 : 10;
        while (p < s.size() &&
               (hex ? scan::hex_digit_value(s[p]) >= 0 : (s[p] >= '0' && s[p] <= '9'))) {
            value = value * base +
                    static_cast<std::uint64_t>(hex ? scan::hex_digit_value(s[p]) : s[p] - '0');
            if (value > 0xFFFFFFFFu) {
                overflow = true;
                value = 0xFFFFFFFFu + std::uint64_t{1};  // keeps the product bounded
            }
            ++p;
        }
        if (p == digits_start || p >= s.size() || s[p] != ';') {
            ++pos;
            continue;
        }
        if (!overflow && is_scalar_value(static_cast<std::uint32_t>(value))) {
            out.append(s.substr(copy_from, pos - copy_from));
            text::append_utf8(out, static_cast<char32_t>(value));
            copy_from = p + 1;
        }
        pos = p + 1;
    }
    if (copy_from == 0) {
        return false;  // nothing replaced: the input stands
    }
    out.append(s.substr(copy_from));
    return true;
}

// Replace-all of "&amp;" with "&", scanning on after each replacement.
bool decode_amp(std::string_view s, std::string& out) {
    constexpr std::string_view kAmp = "&amp;";
    out.clear();
    out.reserve(s.size());
    std::size_t copy_from = 0;
    std::size_t pos = 0;
    while ((pos = s.find(kAmp, pos)) != npos) {
        out.append(s.substr(copy_from, pos - copy_from));
        out.push_back('&');
        pos += kAmp.size();
        copy_from = pos;
    }
    if (copy_from == 0) {
        return false;  // nothing replaced: the input stands
    }
    out.append(s.substr(copy_from));
    return true;
}

// The remaining five named references. Their replacements hold no "&", so none of them can
// form another reference: one scan gives the same text as five replace-all passes in a row.
bool decode_other_named(std::string_view s, std::string& out) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kNamed{{
        {"&lt;", "<"},
        {"&gt;", ">"},
        {"&quot;", "\""},
        {"&apos;", "'"},
        {"&nbsp;", " "},
    }};
    out.clear();
    out.reserve(s.size());
    std::size_t copy_from = 0;
    std::size_t pos = 0;
    while ((pos = s.find('&', pos)) != npos) {
        bool replaced = false;
        for (const auto& [ref, replacement] : kNamed) {
            if (s.substr(pos, ref.size()) == ref) {
                out.append(s.substr(copy_from, pos - copy_from));
                out.append(replacement);
                pos += ref.size();
                copy_from = pos;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            ++pos;
        }
    }
    if (copy_from == 0) {
        return false;  // nothing replaced: the input stands
    }
    out.append(s.substr(copy_from));
    return true;
}

// Two buffers that the passes of one conversion write into by turns, so that a conversion
// allocates at most twice however many passes it runs.
class PassChain {
  public:
    explicit PassChain(std::string_view input) : input_(input) {}

    [[nodiscard]] std::string_view current() const {
        return current_ < 0 ? input_ : std::string_view(buffers_[current_]);
    }

    // Runs `pass(current text, output buffer)`; its output becomes the current text unless
    // the pass answers false (it replaced nothing and its output is to be ignored).
    template <typename Pass>
    void run(Pass&& pass) {
        const int next = current_ == 0 ? 1 : 0;
        if constexpr (std::is_void_v<decltype(pass(current(), buffers_[next]))>) {
            pass(current(), buffers_[next]);
            current_ = next;
        } else if (pass(current(), buffers_[next])) {
            current_ = next;
        }
    }

    [[nodiscard]] std::string take() {
        return current_ < 0 ? std::string(input_) : std::move(buffers_[current_]);
    }

  private:
    std::string_view input_;
    std::string buffers_[2];
    int current_ = -1;
};

void decode_entities(PassChain& chain) {
    if (chain.current().find('&') == npos) {
        return;
    }
    chain.run([](std::string_view in, std::string& out) {
        return decode_numeric_references(in, false, out);
    });
    chain.run([](std::string_view in, std::string& out) {
        return decode_numeric_references(in, true, out);
    });
    chain.run([](std::string_view in, std::string& out) { return decode_amp(in, out); });
    chain.run([](std::string_view in, std::string& out) { return decode_other_named(in, out); });
}

// ---- References as the HTML tokenizer reads them in text -------------------------------------

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The entry named exactly `name`, or null.
const html_entities::Entity* find_entity(std::string_view name) {
    const auto& table = html_entities::kEntities;
    const auto* it = std::lower_bound(
        table.begin(), table.end(), name,
        [](const html_entities::Entity& e, std::string_view n) { return e.name < n; });
    return it != table.end() && it->name == name ? it : nullptr;
}

// What a reference by number stands for: U+FFFD for zero, a surrogate or a number past
// U+10FFFF; for 0x80-0x9F the Windows-1252 character of that byte where it has one; the
// character itself otherwise.
char32_t numeric_reference_value(std::uint64_t n) {
    static constexpr std::array<char16_t, 32> kC1{
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    if (n == 0 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) {
        return text::kReplacementChar;
    }
    if (n >= 0x80 && n <= 0x9F) {
        return kC1[n - 0x80];
    }
    return static_cast<char32_t>(n);
}

// At `p` (just past a "&"): the length of the reference there and its text, or 0 when none
// starts there. By number: "#" and decimal digits, or "#x" / "#X" and hex digits, then an
// optional ";". By name: the longest name of the table that the text starts with (names without
// their ";" are the older ones the table also knows so, as "amp" or "eacute").
std::size_t reference_at(std::string_view s, std::size_t p, std::string& replacement) {
    if (p < s.size() && s[p] == '#') {
        std::size_t q = p + 1;
        const bool hex = q < s.size() && (s[q] == 'x' || s[q] == 'X');
        if (hex) {
            ++q;
        }
        const std::size_t digits = q;
        std::uint64_t value = 0;
        while (q < s.size() &&
               (hex ? scan::hex_digit_value(s[q]) >= 0 : (s[q] >= '0' && s[q] <= '9'))) {
            const std::uint64_t digit =
                static_cast<std::uint64_t>(hex ? scan::hex_digit_value(s[q]) : s[q] - '0');
            value = std::min<std::uint64_t>(value * (hex ? 16 : 10) + digit, 0x110000);
            ++q;
        }
        if (q == digits) {
            return 0;
        }
        if (q < s.size() && s[q] == ';') {
            ++q;
        }
        replacement.clear();
        text::append_utf8(replacement, numeric_reference_value(value));
        return q - p;
    }
    std::size_t run = p;
    while (run < s.size() && run - p < html_entities::kLongestName && is_ascii_alnum(s[run])) {
        ++run;
    }
    if (run == p) {
        return 0;
    }
    if (run < s.size() && s[run] == ';') {
        if (const auto* e = find_entity(s.substr(p, run + 1 - p))) {
            replacement.assign(e->text);
            return run + 1 - p;
        }
    }
    for (std::size_t end = run; end > p; --end) {
        if (const auto* e = find_entity(s.substr(p, end - p))) {
            replacement.assign(e->text);
            return end - p;
        }
    }
    return 0;
}

// Every character reference of a text (one scan, so "&amp;lt;" gives "&lt;"), as the HTML
// tokenizer reads them between tags; an "&" that starts none is text. A reference to U+00A0
// gives an ordinary space, as "&nbsp;" always has here, so that the layout passes take it for
// the blank it is laid out as.
bool decode_html_references(std::string_view s, std::string& out) {
    out.clear();
    out.reserve(s.size());
    std::size_t copy_from = 0;
    std::size_t pos = 0;
    std::string replacement;
    while ((pos = s.find('&', pos)) != npos) {
        const std::size_t length = reference_at(s, pos + 1, replacement);
        if (length == 0) {
            ++pos;
            continue;
        }
        out.append(s.substr(copy_from, pos - copy_from));
        out.append(replacement == "\xC2\xA0" ? std::string_view(" ")
                                             : std::string_view(replacement));
        pos += 1 + length;
        copy_from = pos;
    }
    if (copy_from == 0) {
        return false;  // nothing replaced: the input stands
    }
    out.append(s.substr(copy_from));
    return true;
}

// ---- Markup passes -------------------------------------------------------------------------

// Where "</name>" (name matched ignoring case) starts at or after `from`, and where it ends.
std::pair<std::size_t, std::size_t> find_closing_tag(std::string_view s, std::size_t from,
                                                     std::string_view name) {
    while ((from = s.find("</", from)) != npos) {
        const std::size_t end = scan::match_keyword(s, from + 2, name);
        if (end != npos && end < s.size() && s[end] == '>') {
            return {from, end + 1};
        }
        ++from;
    }
    return {npos, npos};
}

// Removes every "<name[^>]*>.*?</name>" block (name ignoring case, "." including line feeds).
// A block without its closing tag is not a block.
bool remove_blocks(std::string_view s, std::string_view name, std::string& out) {
    out.clear();
    out.reserve(s.size());
    std::size_t copy_from = 0;
    std::size_t pos = 0;
    while ((pos = s.find('<', pos)) != npos) {
        const std::size_t name_end = scan::match_keyword(s, pos + 1, name);
        if (name_end == npos) {
            ++pos;
            continue;
        }
        const std::size_t gt = s.find('>', name_end);
        if (gt == npos) {
            break;  // no later block can have its opening tag closed either
        }
        const auto [close_start, close_end] = find_closing_tag(s, gt + 1, name);
        if (close_start == npos) {
            break;  // nor its closing tag
        }
        out.append(s.substr(copy_from, pos - copy_from));
        copy_from = close_end;
        pos = close_end;
    }
    if (copy_from == 0) {
        return false;  // nothing replaced: the input stands
    }
    out.append(s.substr(copy_from));
    return true;
}

// Removes every "<[^>]+>".
bool remove_tags(std::string_view s, std::string& out) {
    out.clear();
    out.reserve(s.size());
    std::size_t copy_from = 0;
    std::size_t pos = 0;
    while ((pos = s.find('<', pos)) != npos) {
        if (pos + 1 >= s.size() || s[pos + 1] == '>') {
            ++pos;
            continue;
        }
        const std::size_t gt = s.find('>', pos + 1);
        if (gt == npos) {
            break;  // no later tag can be closed either
        }
        out.append(s.substr(copy_from, pos - copy_from));
        copy_from = gt + 1;
        pos = gt + 1;
    }
    if (copy_from == 0) {
        return false;  // nothing replaced: the input stands
    }
    out.append(s.substr(copy_from));
    return true;
}

// ---- Markup as the HTML tokenizer reads it --------------------------------------------------

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_tag_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Elements whose start or end tag breaks the line.
bool breaks_line(std::string_view name) {
    static constexpr std::array<std::string_view, 22> kBreaking{
        "br",    "p",     "div",   "li",      "tr",      "blockquote", "ul",     "ol",
        "table", "thead", "tbody", "section", "article", "header",     "footer", "pre",
        "h1",    "h2",    "h3",    "h4",      "h5",      "h6"};
    return std::find(kBreaking.begin(), kBreaking.end(), name) != kBreaking.end();
}

// Elements whose content is raw text, never shown: it runs to the matching end tag.
bool is_hidden_raw_text(std::string_view name) {
    return name == "style" || name == "script" || name == "noscript" || name == "template" ||
           name == "xmp" || name == "iframe" || name == "noembed" || name == "noframes";
}

// From just after a tag's name: its attributes, quoted values holding ">" included, to the
// index after the ">" that ends it; npos when the input ends inside the tag.
std::size_t skip_tag_rest(std::string_view s, std::size_t p) {
    while (p < s.size()) {
        const char c = s[p];
        if (c == '>') {
            return p + 1;
        }
        if (is_tag_space(c) || c == '/') {
            ++p;
            continue;
        }
        // An attribute name (a first "=" belongs to it), then perhaps "=" and a value.
        ++p;
        while (p < s.size() && !is_tag_space(s[p]) && s[p] != '/' && s[p] != '>' && s[p] != '=') {
            ++p;
        }
        while (p < s.size() && is_tag_space(s[p])) {
            ++p;
        }
        if (p >= s.size() || s[p] != '=') {
            continue;
        }
        ++p;
        while (p < s.size() && is_tag_space(s[p])) {
            ++p;
        }
        if (p < s.size() && (s[p] == '"' || s[p] == '\'')) {
            const std::size_t close = s.find(s[p], p + 1);
            if (close == npos) {
                return npos;
            }
            p = close + 1;
        } else {
            while (p < s.size() && !is_tag_space(s[p]) && s[p] != '>') {
                ++p;
            }
        }
    }
    return npos;
}

// Where the end tag of raw-text element `name` starts at or after `from` ("</name" ignoring
// ASCII case, then white space, "/" or ">"), or npos.
std::size_t find_raw_text_end(std::string_view s, std::size_t from, std::string_view name) {
    while ((from = s.find("</", from)) != npos) {
        const std::size_t end = from + 2 + name.size();
        if (end <= s.size() && text::ascii_lower(s.substr(from + 2, name.size())) == name &&
            (end == s.size() || is_tag_space(s[end]) || s[end] == '/' || s[end] == '>')) {
            return from;
        }
        from += 2;
    }
    return npos;
}

// Between two cells of a table row, where the text is laid out in columns, a mark that the
// layout passes make a tab of (a byte that well-formed UTF-8 never holds, so no text is taken
// for it).
constexpr char kCellMark = '\xFF';

bool is_cell(std::string_view name) {
    return name == "td" || name == "th";
}

bool is_table_structure(std::string_view name) {
    return name == "tr" || name == "table" || name == "thead" || name == "tbody" ||
           name == "tfoot" || name == "caption";
}

// The cells of the table row being read: each cell after the first starts with a cell mark,
// and the white space of the source around the mark (the cells' indentation and line breaks)
// goes, so that a row reads as one line of columns.
class CellSeparators {
  public:
    void append_text(std::string& out, std::string_view text) {
        if (skip_space_) {
            std::size_t i = 0;
            while (i < text.size() && is_tag_space(text[i])) {
                ++i;
            }
            text.remove_prefix(i);
            skip_space_ = text.empty();
        }
        out.append(text);
    }

    void tag(std::string& out, std::string_view name, bool closing) {
        if (is_table_structure(name)) {
            in_row_ = false;
            skip_space_ = false;
            return;
        }
        if (closing || !is_cell(name)) {
            return;
        }
        if (in_row_) {
            while (out.size() > cell_start_ && is_tag_space(out.back())) {
                out.pop_back();
            }
            out.push_back(kCellMark);
            skip_space_ = true;
        }
        in_row_ = true;
        cell_start_ = out.size();
    }

    void line_break() { skip_space_ = false; }

  private:
    bool in_row_ = false;
    bool skip_space_ = false;
    std::size_t cell_start_ = 0;
};

// The text of an HTML document as the HTML tokenizer splits it: comments ("<!--" to "-->"),
// bogus comments ("<!", "<?", "</" not followed by a letter, each to the next ">"), and tags
// (a "<" or "</" followed by a letter, to the ">" outside quoted attribute values) go, the
// content of style, script and the other hidden raw-text elements goes with them up to their
// end tag, and every other "<" is text. A line-break or block tag leaves a line feed. The
// input ending inside a tag or comment drops that tag or comment.
void tokenize_markup(std::string_view s, std::string& out) {
    out.clear();
    out.reserve(s.size());
    std::size_t copy_from = 0;
    std::size_t pos = 0;
    CellSeparators cells;
    while ((pos = s.find('<', pos)) != npos) {
        const std::size_t p = pos + 1;
        if (p >= s.size()) {
            break;
        }
        std::size_t end = npos;  // just past the markup starting at pos
        bool line_break = false;
        std::string tag_name;  // of a whole tag
        bool closing = false;
        if (s.substr(p, 3) == "!--") {
            std::size_t q = p + 3;
            if (s.substr(q, 1) == ">") {
                end = q + 1;  // "<!-->"
            } else if (s.substr(q, 2) == "->") {
                end = q + 2;  // "<!--->"
            } else {
                const std::size_t close = s.find("--", q);
                std::size_t at = close;
                while (at != npos) {
                    if (s.substr(at + 2, 1) == ">") {
                        end = at + 3;
                        break;
                    }
                    if (s.substr(at + 2, 2) == "!>") {
                        end = at + 4;
                        break;
                    }
                    at = s.find("--", at + 1);
                }
                if (end == npos) {
                    end = s.size();
                }
            }
        } else if (s[p] == '!' || s[p] == '?') {
            const std::size_t gt = s.find('>', p);
            end = gt == npos ? s.size() : gt + 1;
        } else if (s[p] == '/' && p + 1 < s.size() && s[p + 1] == '>') {
            end = p + 2;  // "</>" is nothing
        } else if (s[p] == '/' && p + 1 < s.size() && !is_ascii_alpha(s[p + 1])) {
            const std::size_t gt = s.find('>', p);
            end = gt == npos ? s.size() : gt + 1;
        } else if (is_ascii_alpha(s[p]) || (s[p] == '/' && p + 1 < s.size())) {
            closing = s[p] == '/';
            const std::size_t name_begin = closing ? p + 1 : p;
            std::size_t name_end = name_begin;
            while (name_end < s.size() && !is_tag_space(s[name_end]) && s[name_end] != '/' &&
                   s[name_end] != '>') {
                ++name_end;
            }
            const std::string name = text::ascii_lower(s.substr(name_begin, name_end - name_begin));
            end = skip_tag_rest(s, name_end);
            if (end == npos) {
                end = s.size();
            } else {
                line_break = breaks_line(name);
                tag_name = name;
                if (!closing && is_hidden_raw_text(name)) {
                    const std::size_t close = find_raw_text_end(s, end, name);
                    if (close == npos) {
                        end = s.size();
                    } else {
                        const std::size_t after = skip_tag_rest(s, close + 2 + name.size());
                        end = after == npos ? s.size() : after;
                    }
                }
            }
        } else {
            pos = p;  // a "<" that starts no markup is text
            continue;
        }
        cells.append_text(out, s.substr(copy_from, pos - copy_from));
        if (!tag_name.empty()) {
            cells.tag(out, tag_name, closing);
        }
        if (line_break) {
            out.push_back('\n');
            cells.line_break();
        }
        copy_from = end;
        pos = end;
        if (pos >= s.size()) {
            break;
        }
    }
    cells.append_text(out, s.substr(std::min(copy_from, s.size())));
}

void remove_style_and_script_blocks(PassChain& chain) {
    chain.run(
        [](std::string_view in, std::string& out) { return remove_blocks(in, "style", out); });
    chain.run(
        [](std::string_view in, std::string& out) { return remove_blocks(in, "script", out); });
}

// ---- Plain-text layout passes --------------------------------------------------------------

// Each run of two or more spaces and tabs becomes one space; a run holding cell marks becomes
// one tab for each mark (an empty cell keeps its column). (A byte loop: the runs and the text
// between them are short, too short for a library call per piece to pay.)
void collapse_blank_runs(std::string_view s, std::string& out) {
    out.resize(s.size());
    char* o = out.data();
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c != ' ' && c != '\t' && c != kCellMark) {
            *o++ = c;
            ++i;
            continue;
        }
        std::size_t j = i;
        std::size_t marks = 0;
        while (j < s.size() && (s[j] == ' ' || s[j] == '\t' || s[j] == kCellMark)) {
            marks += s[j] == kCellMark ? 1 : 0;
            ++j;
        }
        if (marks > 0) {
            o = std::fill_n(o, marks, '\t');
        } else {
            *o++ = j - i >= 2 ? ' ' : c;
        }
        i = j;
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
}

// Each line trimmed of spaces and tabs; lines joined again with line feeds.
void trim_lines(std::string_view s, std::string& out) {
    out.clear();
    out.reserve(s.size());
    TrimmedLines lines(s);
    bool first = true;
    while (const std::optional<std::string_view> line = lines.next()) {
        if (!first) {
            out.push_back('\n');
        }
        out.append(*line);
        first = false;
    }
}

// Each run of three or more line feeds becomes two.
void limit_line_feed_runs(std::string_view s, std::string& out) {
    out.resize(s.size());
    char* o = out.data();
    std::size_t run = 0;
    for (const char c : s) {
        run = c == '\n' ? run + 1 : 0;
        if (run <= 2) {
            *o++ = c;
        }
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
}

}  // namespace

std::string decode_html_entities(std::string_view input) {
    std::string storage;
    PassChain chain(well_formed(input, storage));
    decode_entities(chain);
    return chain.take();
}

std::string strip_html_and_condense(std::string_view input, std::uint32_t max_length) {
    std::string storage;
    PassChain chain(well_formed(input, storage));
    remove_style_and_script_blocks(chain);
    chain.run(remove_tags);
    decode_entities(chain);
    chain.run([](std::string_view in, std::string& out) {
        out.clear();
        out.reserve(in.size());
        scan::append_condensed_whitespace(out, in);
    });
    const std::string condensed = chain.take();
    const std::string_view trimmed = text::trim_unicode_whitespace(condensed);
    const std::string_view cut = text::truncate_chars(trimmed, max_length);
    if (cut.size() == trimmed.size()) {
        return std::string(trimmed);
    }
    std::string out(cut);
    out.append("...");
    return out;
}

std::string html_to_plain_text(std::string_view input) {
    std::string storage;
    PassChain chain(well_formed(input, storage));
    chain.run(tokenize_markup);
    if (chain.current().find('&') != npos) {
        chain.run(decode_html_references);
    }
    chain.run(collapse_blank_runs);
    chain.run(trim_lines);
    chain.run(limit_line_feed_runs);
    std::string out = chain.take();
    const std::string_view trimmed = text::trim_unicode_whitespace(out);
    const std::size_t lead = static_cast<std::size_t>(trimmed.data() - out.data());
    out.resize(lead + trimmed.size());
    out.erase(0, lead);
    return out;
}

std::optional<std::string_view> TrimmedLines::next() noexcept {
    if (done_) {
        return std::nullopt;
    }
    const std::size_t lf = rest_.find('\n');
    const std::string_view line = rest_.substr(0, lf);
    if (lf == npos) {
        done_ = true;
    } else {
        rest_.remove_prefix(lf + 1);
    }
    return text::trim_spaces_tabs(line);
}

std::string plain_text_as_html_fragment(std::string_view input) {
    constexpr std::string_view kOpen =
        "<div style=\"white-space: pre-wrap; overflow-wrap: break-word;\">";
    constexpr std::string_view kClose = "</div>";
    std::string storage;
    const std::string_view s = well_formed(input, storage);
    std::string out;
    out.reserve(kOpen.size() + s.size() + s.size() / 8 + kClose.size());
    out.append(kOpen);
    for (const char c : s) {
        switch (c) {
            case '&':
                out.append("&amp;");
                break;
            case '<':
                out.append("&lt;");
                break;
            case '>':
                out.append("&gt;");
                break;
            default:
                out.push_back(c);
        }
    }
    out.append(kClose);
    return out;
}

}  // namespace corvanta_core::message_text
