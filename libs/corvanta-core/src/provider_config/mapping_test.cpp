/*
 * Exercises the mapping engine with transformations written as JSON and read by the real
 * configuration parser, so the tests also depend on how that parser reads each mapping. Results
 * and errors are turned into one sorted text, which makes member order irrelevant to the
 * comparisons. Separate tests cover choosing the items, writing targets, stopping on errors and
 * merging objects.
 */
#include "provider_config/mapping.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvanta_core::provider_config {
namespace {

namespace json = corvanta_base::json;

// Wraps the body as the transformation "t" of a minimal document. The result is copied out because
// the pointer from the lookup refers into the local `doc`.
TransformationConfig transformation(const std::string& body) {
    auto doc = CapabilityConfig::deserialize(R"({"transformations":{"t":)" + body + "}}");
    EXPECT_TRUE(doc.has_value()) << doc.error().display();
    return doc ? *doc->transformation("t") : TransformationConfig{};
}

Value parse(const std::string& text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    // Built in place: GCC 12 reports a false maybe-uninitialized on value_or of a variant.
    if (!v) {
        return Value();
    }
    return std::move(*v);
}

// Errors get a prefix, so one string comparison covers both outcomes.
std::string text(const std::expected<Value, TransformError>& v) {
    if (!v) {
        return "error: " + v.error().display();
    }
    return json::write_sorted(*v).value_or("?");
}

// The colour is left unset so that a "$channel.color" source yields no value. The response is null
// until a test sets it.
MappingContext channel() {
    return MappingContext{"ch1", "ext1", "Inbox", "gmail", std::nullopt, nullptr};
}

TEST(MappingEngine, ItemsComeFromTheSourceOrTheResponse) {
    // An absent mappings list and an empty one act differently: `pass` copies items unchanged,
    // while `none` maps every item to nothing, giving [] for a list and null for an object.
    const auto pass = transformation(R"({"source":"items"})");
    const auto none = transformation(R"({"source":"items","mappings":[]})");
    const MappingContext c = channel();
    EXPECT_EQ(text(apply_transformation(parse(R"({"items":[1,{"a":2}]})"), pass, c)),
              R"([1,{"a":2}])");
    EXPECT_EQ(text(apply_transformation(parse(R"({"items":[1,2]})"), none, c)), "[]");
    // The `source` member is a string here, not a list, so the whole object is handled as a single
    // item.
    EXPECT_EQ(text(apply_transformation(parse(R"({"items":"x","a":1})"), pass, c)),
              R"({"a":1,"items":"x"})");
    EXPECT_EQ(text(apply_transformation(parse(R"({"a":1})"), none, c)), "null");
    // A response that is itself an array is used directly, although `source` names a member.
    EXPECT_EQ(text(apply_transformation(parse("[3]"), pass, c)), "[3]");
    for (const char* scalar : {R"("s")", "1", "true", "null"}) {
        EXPECT_EQ(text(apply_transformation(parse(scalar), pass, c)), "null") << scalar;
    }
}

TEST(MappingEngine, WritesTargetsByTheRules) {
    // Order matters in this list, since several entries write to the same target. "a" receives "b"
    // and "c" first and then an object whose null "b" must not erase the 1. "s" starts as a text
    // and is replaced by an object, and "k" keeps its 1 against a later null.
    const auto t = transformation(R"({"mappings":[
        {"target":"z","value":false},
        {"target":"nul","value":null},
        {"target":"a.b","source":"x"},
        {"target":"a.c","source":"list.1.id"},
        {"target":"a","source":"obj"},
        {"target":"a.b","source":"missing"},
        {"target":"s","source":"str"},
        {"target":"s.inner","value":1},
        {"target":"n","source":"null_member"},
        {"target":"k","value":1},
        {"target":"k","source":"null_member"},
        {"target":"","value":"empty name"},
        {"target":"me","source":"$self","transforms":[]},
        {"target":"nested","source":"ignored","transforms":["unknown"],
         "mappings":[{"target":"x","source":"x"}]},
        {"target":"const","value":" keep ","transforms":["trim"]},
        {"target":"ch","source":"$channel.external_id"},
        {"target":"color","source":"$channel.color"},
        {"target":"bad","source":"$channel."},
        {"target":"r1","source":"$response.meta.total"},
        {"target":"r2","source":"$response.odata.next"},
        {"target":"trimmed","source":"pad","transforms":["trim"]},
        {"target":"first","source":"list","extractor":"first","extractorArgs":{"field":"id"}}
    ]})");
    // The member "odata.next" has a dot in its name, so "r2" can be found just by the literal
    // name, while "r1" is found by path.
    const Value response = parse(R"({"meta":{"total":9},"odata.next":"u"})");
    MappingContext c = channel();
    c.response = &response;
    const Value item = parse(R"({"x":1,"list":[{"id":"i0"},{"id":"i1"}],"obj":{"d":2,"b":null},
        "str":"text","null_member":null,"pad":"  p  "})");
    auto out = transform_item(item, t, c);
    ASSERT_TRUE(out.has_value()) << out.error().display();
    ASSERT_TRUE(*out);
    // "nul" is missing from the result although "n" is there as null: a constant null in the
    // configuration counts as no value, but a null found in the item is written. "color" and "bad"
    // are missing because their sources gave nothing.
    EXPECT_EQ(
        json::write_sorted(**out).value(),
        R"({"":"empty name","a":{"b":1,"c":"i1","d":2},"ch":"ext1","const":" keep ",)"
        R"("first":"i0","k":1,"me":)" +
            json::write_sorted(item).value() +
            R"(,"n":null,"nested":{"x":1},"r1":9,"r2":"u","s":{"inner":1},"trimmed":"p","z":false})");
}

TEST(MappingEngine, ErrorsStopTheWholeCall) {
    // Transform names are case-sensitive, and an unknown one is reported when it is applied, not
    // when the configuration is read.
    const auto t =
        transformation(R"({"mappings":[{"target":"a","source":"a","transforms":["Trim"]}]})");
    const MappingContext c = channel();
    EXPECT_EQ(text(apply_transformation(parse(R"([{"a":"x"}])"), t, c)),
              "error: Unknown transform: Trim");
    // A missing source writes nothing, so the transform is never reached.
    EXPECT_EQ(text(apply_transformation(parse(R"([{"b":"x"}])"), t, c)), "[]");
    const auto e =
        transformation(R"({"mappings":[{"target":"a","source":"a","extractor":"first"}]})");
    // The object has no list, so it is mapped as one item, and its error comes back the same way
    // as one from a list item.
    EXPECT_EQ(text(apply_transformation(parse(R"({"a":{}})"), e, c)),
              "error: first expects non-empty array");
}

TEST(MappingEngine, MergeKeepsValuesAgainstNull) {
    // The members are copied into `target` before the parsed temporary is destroyed at the end of
    // the statement.
    json::Object target = *parse(R"({"a":{"x":1,"y":2},"b":1,"c":null})").if_object();
    const json::Object source =
        *parse(R"({"a":{"y":null,"z":3},"b":null,"c":null,"d":null})").if_object();
    // "a" is merged member by member, so "y" stays 2 and "z" is added. "b" keeps its 1, and "d",
    // which the target lacked, is added as null.
    merge_objects(target, source);
    EXPECT_EQ(json::write_sorted(Value(target)).value(),
              R"({"a":{"x":1,"y":2,"z":3},"b":1,"c":null,"d":null})");
}

}  // namespace
}  // namespace corvanta_core::provider_config
