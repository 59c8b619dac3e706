#include "tokenizer/regex.hpp"

#include <oniguruma.h>

#include <mutex>

#include "tokenizer/unicode.hpp"

namespace corvanta_inference::tokenizer {

struct Regex::Compiled {
    regex_t* re = nullptr;
    ~Compiled() {
        if (re != nullptr)
            onig_free(re);
    }
};

namespace {

void initialize_oniguruma() {
    static std::once_flag once;
    std::call_once(once, [] {
        OnigEncoding encodings[1] = {ONIG_ENCODING_UTF8};
        onig_initialize(encodings, 1);
    });
}

struct RegionGuard {
    OnigRegion* region = onig_region_new();
    ~RegionGuard() {
        if (region != nullptr)
            onig_region_free(region, 1);
    }
};

}  // namespace

std::expected<Regex, std::string> Regex::compile(std::string_view pattern) {
    if (!unicode::is_valid_utf8(pattern))
        return std::unexpected(std::string("pattern is not valid UTF-8"));
    initialize_oniguruma();
    auto compiled = std::make_shared<Compiled>();
    OnigErrorInfo info{};
    const auto* begin = reinterpret_cast<const OnigUChar*>(pattern.data());
    const int rc = onig_new(&compiled->re, begin, begin + pattern.size(), ONIG_OPTION_CAPTURE_GROUP,
                            ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT, &info);
    if (rc != ONIG_NORMAL) {
        OnigUChar buf[ONIG_MAX_ERROR_MESSAGE_LEN] = {};
        onig_error_code_to_str(buf, rc, &info);
        compiled->re = nullptr;
        return std::unexpected(std::string(reinterpret_cast<const char*>(buf)));
    }
    Regex r;
    r.compiled_ = std::move(compiled);
    return r;
}

void Regex::find_all(std::string_view text, std::vector<Span>& out) const {
    if (text.empty() || compiled_ == nullptr)
        return;
    RegionGuard guard;
    if (guard.region == nullptr)
        return;
    const auto* str = reinterpret_cast<const OnigUChar*>(text.data());
    const auto* end = str + text.size();
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const int r =
            onig_search(compiled_->re, str, end, str + pos, end, guard.region, ONIG_OPTION_NONE);
        if (r < 0)
            break;  // ONIG_MISMATCH or an error such as the retry limit
        const auto b = static_cast<std::size_t>(guard.region->beg[0]);
        const auto e = static_cast<std::size_t>(guard.region->end[0]);
        if (e > b) {
            out.push_back({b, e});
            pos = e;
        } else {
            out.push_back({b, b});
            if (b >= text.size())
                break;
            pos = b + unicode::sequence_length(static_cast<unsigned char>(text[b]));
        }
    }
}

}  // namespace corvanta_inference::tokenizer
