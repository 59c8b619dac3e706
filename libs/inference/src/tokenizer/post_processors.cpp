/*
 * Joins one or two encoded sequences into the final encoding and adds special tokens around them.
 * An encoding is a set of parallel arrays, so the helpers extend ids, tokens, attention mask and
 * type ids together. Fixed layouts and templates are both built from these helpers, and a sequence
 * of processors feeds the result of one step into the next.
 */
#include "tokenizer/post_processors.hpp"

namespace corvanta_inference::tokenizer {

// Gives every appended id the type passed in; the type ids held by `src` are ignored.
void append_encoding(Encoding& dst, const Encoding& src, std::uint32_t type_id) {
    dst.ids.insert(dst.ids.end(), src.ids.begin(), src.ids.end());
    dst.tokens.insert(dst.tokens.end(), src.tokens.begin(), src.tokens.end());
    dst.attention_mask.insert(dst.attention_mask.end(), src.attention_mask.begin(),
                              src.attention_mask.end());
    dst.type_ids.insert(dst.type_ids.end(), src.ids.size(), type_id);
}

void append_special(Encoding& dst, std::uint32_t id, const std::string& token,
                    std::uint32_t type_id) {
    dst.ids.push_back(id);
    dst.tokens.push_back(token);
    dst.attention_mask.push_back(1);
    dst.type_ids.push_back(type_id);
}

// Plain concatenation that, unlike append_encoding(), keeps the type ids of both inputs. Earlier
// content of `out` is replaced.
void default_process(Encoding a, const Encoding* b, Encoding& out) {
    if (b == nullptr) {
        out = std::move(a);
        return;
    }
    out = std::move(a);
    out.ids.insert(out.ids.end(), b->ids.begin(), b->ids.end());
    out.tokens.insert(out.tokens.end(), b->tokens.begin(), b->tokens.end());
    out.attention_mask.insert(out.attention_mask.end(), b->attention_mask.begin(),
                              b->attention_mask.end());
    out.type_ids.insert(out.type_ids.end(), b->type_ids.begin(), b->type_ids.end());
}

// Lays out cls a sep, then b sep for a pair. With 3 and 2 ids that makes 8, the first 5 of type 0
// and the last 3 of type 1.
void BertProcessing::process(Encoding a, const Encoding* b, bool add_special_tokens,
                             Encoding& out) const {
    if (!add_special_tokens) {
        default_process(std::move(a), b, out);
        return;
    }
    out = Encoding{};
    append_special(out, cls_.id, cls_.token, 0);
    append_encoding(out, a, 0);
    append_special(out, sep_.id, sep_.token, 0);
    if (b != nullptr) {
        append_encoding(out, *b, 1);
        append_special(out, sep_.id, sep_.token, 1);
    }
}

// Differs from the BERT layout by a second separator ahead of b, so 3 and 2 ids make 9: five of
// type 0, four of type 1.
void RobertaProcessing::process(Encoding a, const Encoding* b, bool add_special_tokens,
                                Encoding& out) const {
    if (!add_special_tokens) {
        default_process(std::move(a), b, out);
        return;
    }
    out = Encoding{};
    append_special(out, cls_.id, cls_.token, 0);
    append_encoding(out, a, 0);
    append_special(out, sep_.id, sep_.token, 0);
    if (b != nullptr) {
        append_special(out, sep_.id, sep_.token, 1);
        append_encoding(out, *b, 1);
        append_special(out, sep_.id, sep_.token, 1);
    }
}

// Must count the same pieces that process() emits with special tokens on; one piece may hold
// several ids.
std::size_t TemplateProcessing::added_tokens(bool pair) const {
    std::size_t n = 0;
    for (const TemplatePiece& p : pair ? pair_ : single_) {
        if (!p.is_sequence) {
            n += p.ids.size();
        }
    }
    return n;
}

void TemplateProcessing::process(Encoding a, const Encoding* b, bool add_special_tokens,
                                 Encoding& out) const {
    out = Encoding{};
    // The template is followed even without special tokens: order and type ids still come from it,
    // and only the special pieces are left out.
    for (const TemplatePiece& p : b != nullptr ? pair_ : single_) {
        if (p.is_sequence) {
            const Encoding* seq = p.sequence_b ? b : &a;
            // A template for a single input may still name the second sequence; that piece then
            // adds nothing.
            if (seq != nullptr) {
                append_encoding(out, *seq, p.type_id);
            }
        } else if (add_special_tokens) {
            // Ids and tokens are read by the same index, so each piece needs a token for every id.
            for (std::size_t k = 0; k < p.ids.size(); ++k) {
                append_special(out, p.ids[k], p.tokens[k], p.type_id);
            }
        }
    }
}

std::size_t SequenceProcessing::added_tokens(bool pair) const {
    std::size_t n = 0;
    for (const auto& step : steps_) {
        n += step->added_tokens(pair);
    }
    return n;
}

void SequenceProcessing::process(Encoding a, const Encoding* b, bool add_special_tokens,
                                 Encoding& out) const {
    Encoding second;
    bool has_second = b != nullptr;
    if (has_second) {
        second = *b;
    }
    for (const auto& step : steps_) {
        // Skipping matters for pairs: any step that runs folds both sequences into one, and later
        // steps would no longer see the second.
        if (step->passes_through()) {
            continue;
        }
        Encoding combined;
        step->process(std::move(a), has_second ? &second : nullptr, add_special_tokens, combined);
        a = std::move(combined);
        has_second = false;
    }
    // Joins the pair if no step has run; otherwise it just moves the combined result out.
    default_process(std::move(a), has_second ? &second : nullptr, out);
}

}  // namespace corvanta_inference::tokenizer
