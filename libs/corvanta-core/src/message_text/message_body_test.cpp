/*
 * Checks the body text, chunking and embedding text functions against fixed inputs. The first and
 * last tests are tables of named cases run in a loop, and the chunk test builds its strings so
 * that the cut positions can be worked out by hand. The cases fix the order in which sources are
 * tried and the difference between an absent body and an empty one, so a change of either shows up
 * here.
 */
#include "message_text/message_body.hpp"

#include "base/base64.hpp"
#include "base/text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvanta_core::message_text {
namespace {

// Takes raw bytes, so a case can also hold text in another charset, such as the single byte 0xE7
// of an ISO-8859-1 body.
std::string b64url(std::string_view bytes) {
    return corvanta_base::base64::encode_url(bytes);
}

// ---- body text ----

TEST(MessageBodyText, Cases) {
    struct Case {
        const char* name;
        std::string data;
        // An absent value means no body was found and "" means a body without text; EXPECT_EQ on
        // optionals keeps the two apart.
        std::optional<std::string> expected;
    };
    // The two short strings make the decoder restore padding: one "=" for the three characters of
    // "hi" and two for the two characters of "h".
    const std::string hi = b64url("hi");  // length 4n + 3
    const std::string h = b64url("h");    // length 4n + 2
    // The newline at the end shows that a plain body from the part tree comes back untrimmed,
    // unlike the "text" field.
    const std::string plain = b64url("plain body\n");
    const std::string html = b64url("<p>html <b>body</b></p>");
    // Where a case expects a fall-through, a later source holds a different text or nothing, so
    // the result tells which source was used. In the 4n + 1 case the five characters "aGkaa"
    // cannot be decoded, and the expected "h" proves that the walk went on to the next part.
    const std::vector<Case> cases = {
        {"text trimmed", R"({"text":"  hello  \n"})", "hello"},
        {"blank text falls to html", R"({"text":"   ","html":"<p>Hi</p>"})", "Hi"},
        {"text not a string falls to html", R"({"text":5,"html":"Hi<br>there"})", "Hi\nthere"},
        {"html of markup only falls through", R"({"html":"<p></p>","text":""})", std::nullopt},
        {"content type html in any case", R"({"content":"<b>x</b>","contentType":"HTML"})", "x"},
        {"content type containing html",
         R"({"content":"<i>y</i>","contentType":"text/html; charset=utf-8"})", "y"},
        {"content type text keeps markup", R"({"content":" <b>x</b> ","contentType":"text"})",
         "<b>x</b>"},
        {"short content type is plain", R"({"content":"<b>x</b>","contentType":"htm"})",
         "<b>x</b>"},
        {"empty content type is plain", R"({"content":"<b>x</b>","contentType":""})", "<b>x</b>"},
        {"non-string content type is plain", R"({"content":"a","contentType":3})", "a"},
        {"no content type is plain", R"({"content":" a "})", "a"},
        {"empty html content without tree is absent",
         R"({"content":"<p></p>","contentType":"html"})", std::nullopt},
        {"empty html content falls to the tree",
         R"({"content":"<p></p>","contentType":"html","parts":[{"mimeType":"text/plain","body":{"data":")" +
             hi + R"("}}]})",
         "hi"},
        {"blank plain content falls to the tree",
         R"({"content":"  ","mimeType":"text/plain","body":{"data":")" + hi + R"("}})", "hi"},
        {"plain leaf wins over an earlier html leaf",
         R"({"mimeType":"multipart/alternative","parts":[{"mimeType":"text/html","body":{"data":")" +
             html + R"("}},{"mimeType":"text/plain","body":{"data":")" + plain + R"("}}]})",
         "plain body\n"},
        {"html leaf alone is converted",
         R"({"parts":[{"mimeType":"TEXT/HTML","body":{"data":")" + html + R"("}}]})", "html body"},
        {"empty html conversion is still the result",
         R"({"parts":[{"mimeType":"text/html","body":{"data":")" + b64url("<p></p>") + R"("}}]})",
         ""},
        {"typeless body is plain", R"({"body":{"data":")" + h + R"("}})", "h"},
        {"own body before children",
         R"({"mimeType":"text/plain","body":{"data":")" + hi +
             R"("},"parts":[{"mimeType":"text/plain","body":{"data":")" + plain + R"("}}]})",
         "hi"},
        {"nested depth first",
         R"({"parts":[{"mimeType":"multipart/mixed","parts":[{"mimeType":"text/plain","body":{"data":")" +
             hi + R"("}}]},{"mimeType":"text/plain","body":{"data":")" + plain + R"("}}]})",
         "hi"},
        {"attachment body ignored",
         R"({"parts":[{"mimeType":"text/plain","body":{"attachmentId":"a1","data":")" + plain +
             R"("}},{"mimeType":"text/plain","body":{"data":")" + hi + R"("}}]})",
         "hi"},
        {"type with parameters matches neither",
         R"({"mimeType":"text/plain; charset=utf-8","body":{"data":")" + hi + R"("}})",
         std::nullopt},
        {"padded data decodes", R"({"body":{"data":"aGk="}})", "hi"},
        {"length 4n+1 is skipped",
         R"({"parts":[{"body":{"data":"aGkaa"}},{"body":{"data":")" + h + R"("}}]})", "h"},
        // Bytes that are not UTF-8 and no charset: Windows-1252.
        {"url alphabet and 8-bit text", R"({"body":{"data":"-_8"}})", "\u00FB\u00FF"},
        {"undecodable only", R"({"body":{"data":"!!!!"}})", std::nullopt},
        // A mixed body: every text part in order, an HTML-only part as text; an alternative
        // body inside it gives one of its forms.
        {"mixed shows every text part",
         R"({"mimeType":"multipart/mixed","parts":[{"mimeType":"multipart/alternative","parts":[{"mimeType":"text/plain","body":{"data":")" +
             hi + R"("}},{"mimeType":"text/html","body":{"data":")" + b64url("<p>hi</p>") +
             R"("}}]},{"mimeType":"application/pdf","filename":"a.pdf","body":{"attachmentId":"x"}},{"mimeType":"text/html","body":{"data":")" +
             b64url("<p>forwarded</p>") + R"("}},{"mimeType":"text/plain","body":{"data":")" +
             plain + R"("}}]})",
         "hi\n\nforwarded\n\nplain body\n"},
        {"charset of the part",
         R"({"mimeType":"text/plain","headers":[{"name":"Content-Type","value":"text/plain; charset=iso-8859-1"}],"body":{"data":")" +
             b64url("Fran\xE7ois") + R"("}})",
         "Fran\u00E7ois"},
        // An alternative body's last form of a kind is the one its writer prefers; a related
        // body's first part is the one it shows.
        {"alternative of two plain texts gives the last",
         R"({"mimeType":"multipart/alternative","parts":[{"mimeType":"text/plain","body":{"data":")" +
             hi + R"("}},{"mimeType":"text/plain","body":{"data":")" + plain + R"("}}]})",
         "plain body\n"},
        {"alternative's last plain text before its html",
         R"({"mimeType":"multipart/alternative","parts":[{"mimeType":"text/plain","body":{"data":")" +
             hi + R"("}},{"mimeType":"text/plain","body":{"data":")" + plain +
             R"("}},{"mimeType":"text/html","body":{"data":")" + html + R"("}}]})",
         "plain body\n"},
        {"alternative of two html forms gives the last",
         R"({"mimeType":"multipart/alternative","parts":[{"mimeType":"text/html","body":{"data":")" +
             b64url("<p>first</p>") + R"("}},{"mimeType":"text/html","body":{"data":")" + html +
             R"("}}]})",
         "html body"},
        {"related gives its first",
         R"({"mimeType":"multipart/related","parts":[{"mimeType":"text/plain","body":{"data":")" +
             hi + R"("}},{"mimeType":"text/plain","body":{"data":")" + plain + R"("}}]})",
         "hi"},
        {"empty data skipped", R"({"body":{"data":""}})", std::nullopt},
        {"body not an object", R"({"body":"aGk="})", std::nullopt},
        {"parts not an array", R"({"parts":{"body":{"data":"aGk="}}})", std::nullopt},
        {"empty object", "{}", std::nullopt},
        {"array", R"([{"text":"x"}])", std::nullopt},
        {"string", R"("text")", std::nullopt},
        {"number", "42", std::nullopt},
        {"not json", "text: hello", std::nullopt},
        {"empty", "", std::nullopt},
    };
    // EXPECT_EQ does not stop the loop, so one run reports all failing rows, each by its name.
    for (const auto& c : cases) {
        EXPECT_EQ(message_body_text(c.data), c.expected) << c.name;
    }
}

// ---- chunks and embedding text ----

TEST(ChunkText, Boundaries) {
    EXPECT_TRUE(chunk_text("").empty());
    // U+3000 is the ideographic space, three bytes in UTF-8; trimming has to know Unicode white
    // space and not just ASCII blanks.
    EXPECT_TRUE(chunk_text(" \n\u3000 ").empty());
    EXPECT_EQ(chunk_text("  short text \n"), std::vector<std::string>{"short text"});

    // A text without white space forces cuts at the full 500. The letters repeat every 26
    // characters, and 450 is not a multiple of 26, so a chunk from a wrong start would not compare
    // equal by accident.
    std::string solid;
    for (int i = 0; i < 1200; ++i) {
        solid.push_back(static_cast<char>('a' + i % 26));
    }
    // The windows are 0 to 500, 450 to 950 and 900 to 1200: each start lies 50 before the previous
    // end, and the last chunk holds the remaining 300.
    EXPECT_EQ(chunk_text(solid),
              (std::vector<std::string>{solid.substr(0, 500), solid.substr(450, 500),
                                        solid.substr(900, 300)}));

    // The first window ends at 500 and is cut back to the blank at 400. The next start is 400 - 50
    // = 350, from where the remaining 250 characters fit into one chunk.
    std::string one_blank(600, 'x');
    one_blank[400] = ' ';
    EXPECT_EQ(chunk_text(one_blank),
              (std::vector<std::string>{one_blank.substr(0, 400), one_blank.substr(350, 250)}));

    // The last blank of the window wins; a blank before position 250 is not used.
    std::string early(1000, 'y');
    // The search runs from 499 down to 250 and never reaches this blank, so the first chunk keeps
    // its full 500 characters.
    early[100] = ' ';
    const auto early_chunks = chunk_text(early);
    // An ASSERT, because the next line reads element 0, which must not happen on an empty vector.
    ASSERT_FALSE(early_chunks.empty());
    EXPECT_EQ(corvanta_base::text::length_chars(early_chunks[0]), 500u);

    // Positions count characters, not bytes.
    std::string wide;
    // Each character takes two bytes, 2400 in all. Counted in bytes the same rule would give six
    // chunks, not three.
    for (int i = 0; i < 1200; ++i) {
        wide += "é";
    }
    const auto wide_chunks = chunk_text(wide);
    ASSERT_EQ(wide_chunks.size(), 3u);
    EXPECT_EQ(corvanta_base::text::length_chars(wide_chunks[0]), 500u);
    EXPECT_EQ(corvanta_base::text::length_chars(wide_chunks[1]), 500u);
    EXPECT_EQ(corvanta_base::text::length_chars(wide_chunks[2]), 300u);
}

// Covers both ways to the result: the trimmed content alone when no body text is left, and the
// first content line followed by the cleaned body.
TEST(MessageEmbeddingText, Cases) {
    struct Case {
        const char* name;
        std::string content;
        // An absent value stands for a message without stored data, which is a different input
        // from data that fails to parse, such as the "{" of the last row.
        std::optional<std::string> data;
        std::string expected;
    };
    // In the quoted row the body is found but cleans to nothing, so the content is used in full.
    // In the row with a blank first line the result must not begin with an empty line.
    const std::vector<Case> cases = {
        {"no data", "  Subject\nPreview  ", std::nullopt, "Subject\nPreview"},
        {"no body in data", " Subject\nPreview ", R"({"other":1})", "Subject\nPreview"},
        {"body cleans to nothing", "Subject\nPreview", R"({"text":"> quoted\n> only"})",
         "Subject\nPreview"},
        {"first line and cleaned body", "Subject\r\nPreview",
         R"({"text":"Body line\n\nOn Mon, Bob wrote:\n> old"})", "Subject\nBody line"},
        {"blank first line gives the body alone", "  \nPreview", R"({"text":"Body"})", "Body"},
        {"malformed data", "Subject", "{", "Subject"},
    };
    for (const auto& c : cases) {
        // The view refers to the string inside the case, which outlives the call. The explicit
        // type is needed because the two branches of the conditional differ.
        const std::optional<std::string_view> data =
            c.data ? std::optional<std::string_view>(*c.data) : std::nullopt;
        EXPECT_EQ(message_embedding_text(c.content, data), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace corvanta_core::message_text
