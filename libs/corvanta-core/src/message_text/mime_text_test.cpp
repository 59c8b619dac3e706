/*
 * Runs four functions of the text layer over tables of input and expected output, with expected
 * text spelled as UTF-8 bytes. A test walks its rows in a loop and calls its function once per
 * row, so rows share no state and their order does not matter. Encoded words are exercised through
 * part_filename and decode_header_text, which also cover the fallback for raw 8-bit text.
 * EXPECT_EQ does not stop a test, so one run reports every failing row.
 */
#include "message_text/mime_text.hpp"

#include <gtest/gtest.h>

namespace corvanta_core::message_text {
namespace {

// Several rows spell one text in different character sets and expect the same bytes, so a mixed-up
// converter shows: the KOI8-R and Windows-1251 rows share one expected word, as do Shift_JIS,
// EUC-JP and ISO-2022-JP. The byte 0xE9 tells a declared set from a missing one: under "utf-8" it
// becomes U+FFFD, without a charset it is read as Windows-1252 and becomes C3 A9.
TEST(DecodeCharset, Table) {
    const struct {
        std::string_view name;
        // A hex escape in a literal takes in all hex digits after it, so "\x93" followed by "5"
        // has to be two literals; joined, they would read as the single escape \x935. A view built
        // from a literal ends at the first NUL, so a row with a zero byte would need an explicit
        // length.
        std::string_view bytes;
        // The ISO-2022-JP row without a charset holds only bytes below 0x80, which are well-formed
        // UTF-8 too. Its escape sequences must therefore be recognised before the UTF-8 check, or
        // the text would come back with the escapes in it.
        std::string_view charset;
        // The euro sign, E2 82 AC, is expected from 0x80 in Windows-1252 but from 0xA4 in
        // ISO-8859-15, so the latter must not be folded into Windows-1252 as ISO-8859-1 is.
        std::string_view expected;
    } rows[] = {
        {"utf-8", "caf\xC3\xA9", "UTF-8", "caf\xC3\xA9"},
        {"utf-8 repaired", "caf\xE9", "utf-8", "caf\xEF\xBF\xBD"},
        {"latin-1", "Fran\xE7ois", "ISO-8859-1", "Fran\xC3\xA7ois"},
        {"latin-1 quoted, odd case", "Fran\xE7ois", "\"iso-8859-1\"", "Fran\xC3\xA7ois"},
        {"latin-1 alias", "Fran\xE7ois", "latin1", "Fran\xC3\xA7ois"},
        // Windows-1252's quotes and euro sign under a Latin-1 label.
        {"mislabelled windows-1252",
         "\x93"
         "5 \x80\x97"
         "ok\x94",
         "iso-8859-1",
         "\xE2\x80\x9C"
         "5 \xE2\x82\xAC\xE2\x80\x94ok\xE2\x80\x9D"},
        {"windows-1252", "\x80", "windows-1252", "\xE2\x82\xAC"},
        {"iso-8859-15 euro", "\xA4", "ISO-8859-15", "\xE2\x82\xAC"},
        {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", "KOI8-R",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "windows-1251",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"shift_jis", "\x93\xFA\x96\x7B", "Shift_JIS", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"euc-jp", "\xC6\xFC\xCB\xDC", "EUC-JP", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"iso-2022-jp escapes", "\x1B$BF|K\\\x1B(B", "ISO-2022-JP", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"iso-2022-jp without a charset", "\x1B$BF|K\\\x1B(B", "", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"euc-kr", "\xC7\xD1\xB1\xDB", "EUC-KR", "\xED\x95\x9C\xEA\xB8\x80"},
        {"ks_c_5601-1987", "\xC7\xD1\xB1\xDB", "ks_c_5601-1987", "\xED\x95\x9C\xEA\xB8\x80"},
        {"gb2312", "\xD6\xD0\xCE\xC4", "gb2312", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"gbk beyond gb2312 under gb2312", "\x81\x40", "GB2312", "\xE4\xB8\x82"},
        {"big5", "\xA4\xA4\xA4\xE5", "Big5", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"no charset, utf-8", "caf\xC3\xA9", "", "caf\xC3\xA9"},
        {"no charset, 8-bit", "caf\xE9", "", "caf\xC3\xA9"},
        {"us-ascii with utf-8", "caf\xC3\xA9", "us-ascii", "caf\xC3\xA9"},
        {"us-ascii with 8-bit", "caf\xE9", "us-ascii", "caf\xC3\xA9"},
        {"unknown charset", "caf\xE9", "x-no-such-set", "caf\xC3\xA9"},
        {"charset with options is unknown", "caf\xE9", "ibm-943,swaplfnl", "caf\xC3\xA9"},
        {"rfc 2231 language", "Fran\xE7ois", "iso-8859-1*fr", "Fran\xC3\xA7ois"},
        // Windows-1252's five unassigned bytes read as the C1 controls, as browsers read them.
        {"unassigned windows-1252 byte", "a\x81z", "windows-1252", "a\xC2\x81z"},
        {"shift_jis cut in a character", "a\x82", "Shift_JIS", "a\xEF\xBF\xBD"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(decode_charset(r.bytes, r.charset), r.expected) << r.name;
    }
}

// The row with `%E2%82` in section 0 and `%AC.txt` in section 1 fixes the order of work:
// percent-decode the sections, join the bytes, then convert. Converting section by section would
// break the euro sign in two. In `100%.txt` the percent sign has no two hex digits after it and
// stays as text.
TEST(HeaderParameter, Table) {
    const struct {
        // Two layers of escaping meet here: the C++ literal \"a;b\\\"c\" is "a;b\"c" in the
        // header, and unquoting gives a;b"c. The semicolon inside the quotes must not end the
        // parameter.
        std::string_view value;
        std::string_view name;
        // nullopt means the parameter is absent, which differs from a present but empty value. A
        // longer name such as xcharset, a part with no name before "=" and a name with no "="
        // after it all count as absent.
        std::optional<std::string> expected;
    } rows[] = {
        {"text/plain; charset=ISO-8859-1", "charset", "ISO-8859-1"},
        {"text/plain; CHARSET=\"koi8-r\"; format=flowed", "charset", "koi8-r"},
        {"text/plain;format=flowed;charset=utf-8", "charset", "utf-8"},
        {"text/plain; name=\"a;b\\\"c\"; charset=big5", "charset", "big5"},
        {"text/plain; name=\"a;b\\\"c\"", "name", "a;b\"c"},
        {"text/plain;\r\n\tcharset=\"Shift_JIS\"", "charset", "Shift_JIS"},
        {"text/plain", "charset", std::nullopt},
        {"text/plain; xcharset=utf-8", "charset", std::nullopt},
        // Comments and white space around the parts.
        {"text/plain; charset=us-ascii (Plain text)", "charset", "us-ascii"},
        {"text/plain; charset=\"koi8-r\" (Cyrillic); format=flowed", "format", "flowed"},
        {"text/plain; (a comment; with \\) and ;) charset = (x) koi8-r", "charset", "koi8-r"},
        {"attachment; filename=my file.txt", "filename", "my file.txt"},
        {"attachment; filename=\"back\\\\slash.txt\"", "filename", "back\\slash.txt"},
        // RFC 2231: sections, extended values, the first section's charset for all.
        {"attachment; filename*0=\"long \"; filename*1=\"name.txt\"", "filename", "long name.txt"},
        {"attachment; filename*1=\"b.txt\"; filename*0=\"a\"", "filename", "ab.txt"},
        {"attachment; filename*=utf-8'en'%E2%82%AC%20rates.txt", "filename",
         "\xE2\x82\xAC rates.txt"},
        {"attachment; filename*=UTF-8''%e2%82%ac", "filename", "\xE2\x82\xAC"},
        {"attachment; filename*0*=iso-8859-1''caf%E9; filename*1=\" \"; filename*2*=%E9t%E9",
         "filename", "caf\xC3\xA9 \xC3\xA9t\xC3\xA9"},
        {"attachment; filename*0*=utf-8''%E2%82; filename*1*=%AC.txt", "filename",
         "\xE2\x82\xAC.txt"},
        {"attachment; filename*=utf-8''100%.txt", "filename", "100%.txt"},
        {"attachment; filename*=\"utf-8''q%C3%A9.txt\"", "filename", "q\xC3\xA9.txt"},
        {"attachment; filename*=koi8-r''%F0%D2%C9%D7%C5%D4", "filename",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"attachment; filename=\"fallback.txt\"; filename*=utf-8''%C3%A9t%C3%A9.txt", "filename",
         "\xC3\xA9t\xC3\xA9.txt"},
        {"text/plain; charset*0=\"koi8\"; charset*1=\"-r\"", "charset", "koi8-r"},
        {"text/plain; charset*=us-ascii'en'koi8-r", "charset", "koi8-r"},
        {"multipart/mixed;\r\n\tboundary*0=\"=_a\";\r\n boundary*1=\"b\"", "boundary", "=_ab"},
        // A star that is no RFC 2231 form is part of the name.
        {"attachment; filename*x=a.txt", "filename", std::nullopt},
        {"attachment; filename=\"unterminated", "filename", "unterminated"},
        {"attachment; =x; ; filename", "filename", std::nullopt},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(header_parameter(r.value, r.name), r.expected) << r.value;
    }
}

// The rows step through the order of sources: a filename in the disposition wins over the type's
// name, which is used only when the disposition gives none. The raw byte 0xE9 before ".txt" is not
// well-formed UTF-8, so it is read as Windows-1252.
TEST(PartFilename, Table) {
    const struct {
        std::string_view disposition;
        std::string_view type;
        // The result is a plain string, so a part without a name is expected as empty text, not as
        // nullopt.
        std::string_view expected;
    } rows[] = {
        {"attachment; filename=\"a.pdf\"", "application/pdf; name=\"b.pdf\"", "a.pdf"},
        {"attachment", "application/pdf; name=\"b.pdf\"", "b.pdf"},
        {"", "application/pdf; name*=utf-8''%C3%A9.pdf", "\xC3\xA9.pdf"},
        {"attachment; filename=\"=?utf-8?B?w6l0w6kudHh0?=\"", "", "\xC3\xA9t\xC3\xA9.txt"},
        {"attachment; filename=\"=?iso-8859-1?Q?caf=E9?=.txt\"", "", "caf\xC3\xA9.txt"},
        {"attachment; filename=\"caf\xE9.txt\"", "", "caf\xC3\xA9.txt"},
        {"inline", "image/png", ""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(part_filename(r.disposition, r.type), r.expected) << r.disposition;
    }
}

// Trimming has to come before decoding: `=?utf-8?q?__Lead?=` keeps its two leading spaces, which a
// later trim would remove. Adjacent words are joined by character set, not by encoding: the Base64
// words give E6 97 A5 and E6 9C AC, then two Q words give E8 AA and 9E, which form one character
// only together.
TEST(DecodeHeaderText, Table) {
    const struct {
        std::string_view name;
        std::string_view raw;
        // For Base64 the count of letters decides. Five letters leave one over, 6 bits and less
        // than a byte, so SGVsb stays as written; six letters carry 36 bits, so SGVsbA gives the
        // four bytes of "Hell".
        std::string_view expected;
    } rows[] = {
        {"plain", "Lunch on Friday", "Lunch on Friday"},
        {"latin-1 q", "=?ISO-8859-1?Q?Nicolas_Fouch=E9?= wrote", "Nicolas Fouch\xC3\xA9 wrote"},
        {"lower-case q and b", "=?utf-8?q?caf=C3=A9?= =?utf-8?b?Y2Fmw6k=?=",
         "caf\xC3\xA9"
         "caf\xC3\xA9"},
        {"text between words keeps its spaces", "a =?utf-8?q?b?= c =?utf-8?q?d?= e", "a b c d e"},
        {"adjacent words without space", "=?utf-8?q?a?==?utf-8?q?b?=", "ab"},
        {"word split across a fold",
         "=?ISO-8859-1?Q?Andr=E9?=\r\n =?ISO-8859-1?Q?_Pirard?=", "Andr\xC3\xA9 Pirard"},
        {"fold with lf only keeps its tab", "Re:\n\t=?utf-8?q?hello?=", "Re:\thello"},
        {"fold kept as its white space", "long\r\n subject", "long subject"},
        {"lone cr is a space", "a\rb", "a b"},
        {"character split across two words",
         "=?UTF-8?B?5pel?= =?UTF-8?B?5pys?= =?UTF-8?Q?=E8=AA?= =?UTF-8?Q?=9E?=",
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"iso-2022-jp b",
         "=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"koi8-r b", "=?koi8-r?B?8NLJ18XU?=", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"shift_jis b", "=?Shift_JIS?B?k/qWew==?=", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"two charsets side by side", "=?iso-8859-1?q?=E9?= =?koi8-r?q?=F0?=", "\xC3\xA9\xD0\x9F"},
        {"language tag", "=?US-ASCII*EN?Q?Keith_Moore?=", "Keith Moore"},
        {"inside a word is text", "x=?utf-8?q?a?=", "x=?utf-8?q?a?="},
        {"word followed by text", "=?utf-8?q?a?=b", "ab"},
        {"unknown encoding", "=?utf-8?x?a?=", "=?utf-8?x?a?="},
        {"bad base64", "=?utf-8?b?!!!?=", "=?utf-8?b?!!!?="},
        {"white space inside is no word", "=?utf-8?q?a b?=", "=?utf-8?q?a b?="},
        {"unclosed", "=?utf-8?q?abc", "=?utf-8?q?abc"},
        {"empty", "", ""},
        {"trimmed", "  hi  ", "hi"},
        // Base64 of a length no bytes have shows its text; missing padding is no matter.
        {"base64 of one letter", "=?UTF-8?B?S?=", "S"},
        {"base64 of five letters", "=?UTF-8?B?SGVsb?=", "SGVsb"},
        {"base64 without padding", "=?UTF-8?B?SGVsbA?= =?UTF-8?B?SGk?=", "HellHi"},
        // The blanks around the field are layout; those an encoded word holds are text.
        {"leading blanks of the field", " \t Lead", "Lead"},
        {"fold right after the colon", "\r\n Lead", "Lead"},
        {"encoded leading spaces", "=?utf-8?q?__Lead?=", "  Lead"},
        {"encoded spaces at both ends", "  =?utf-8?B?ICBMZWFkIA==?= ", "  Lead "},
        {"fold keeps its blanks", "a\r\n\t  b", "a\t  b"},
    };
    for (const auto& r : rows) {
        // The label is streamed because the loop puts all rows on one source line, which alone
        // would not tell which row failed.
        EXPECT_EQ(decode_header_text(r.raw), r.expected) << r.name;
    }
}

}  // namespace
}  // namespace corvanta_core::message_text
