/*
 * Checks how query text is parsed into name and value pairs and written back as a query string or
 * as hidden HTML inputs. The tests fill an object from text or through set, then compare what it
 * writes. Pairs come out in byte order of their names, so the order of the set calls does not
 * show. The parse cases go through a helper that builds the expected content with set and compares
 * the two written forms.
 */
#include "tarn/query_parameters.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using tarn::query_parameters;

namespace {

using pairs = std::map<std::string, std::string>;

// The parsed content, read back through get and the query-string form.
void expect_params(const query_parameters& q, const pairs& expected)
{
    // get alone cannot reveal a surplus name, nor a missing one whose value is empty, because it
    // returns an empty string for an absent name. Comparing with an object filled only from the
    // expected pairs exposes both.
    query_parameters rebuilt;
    for (const auto& [name, value] : expected) {
        EXPECT_EQ(q.get(name), value) << name;
        rebuilt.set(name, value);
    }
    EXPECT_EQ(q.to_query_string(), rebuilt.to_query_string());
}

}  // namespace

TEST(QueryParameters, ToQueryString)
{
    query_parameters q;
    EXPECT_EQ(q.to_query_string(), "");
    EXPECT_TRUE(q.empty());
    q.set("b", "");
    q.set("a", "1 2");
    EXPECT_EQ(q.to_query_string(), "a=1%202&b");
    q.set("a", "~-._/\xE9&=+");
    EXPECT_EQ(q.to_query_string(), "a=~-._%2F%E9%26%3D%2B&b");
    query_parameters names;
    names.set("x y", "1");
    names.set("\xE9", "2");
    names.set("Z", "3");
    // Bytes compare as unsigned: 'Z' is 0x5A, 'x' is 0x78, and 0xE9 comes last.
    EXPECT_EQ(names.to_query_string(), "Z=3&x%20y=1&%E9=2") << "byte order of names";
}

// An empty name sorts first and writes no text of its own, but its pair is
// still joined to the next one.
TEST(QueryParameters, EmptyNameKeepsItsSeparator)
{
    const struct {
        const char* parsed;
        const char* written;
    } cases[] = {
        {"a=1&&b=2", "&a=1&b=2"},
        {"=x&a=1", "=x&a=1"},
        {"&", ""},
        {"&&a", "&a"},
    };
    for (const auto& c : cases) {
        query_parameters q(c.parsed);
        EXPECT_EQ(q.to_query_string(), c.written) << c.parsed;
        // Parsing the written form must give the same text again, so writing is stable after one
        // pass.
        EXPECT_EQ(query_parameters(q.to_query_string()).to_query_string(), c.written) << c.parsed;
    }
}

TEST(QueryParameters, Parse)
{
    const struct {
        const char* text;
        pairs expected;
    } cases[] = {
        {"?a=1&b=x%41y+z#frag", {{"a", "1"}, {"b", "xAy z"}}},
        {"a=1&&b=2", {{"a", "1"}, {"", ""}, {"b", "2"}}},
        {"a=1&", {{"a", "1"}}},
        {"=5", {}},
        {"a=1&amp;b=2", {{"a", "1"}, {"b", "2"}}},
        {"a=b=c", {{"a", "b=c"}}},
        {"a=%4", {{"a", "%4"}}},
        {"a=%zz%", {{"a", "%zz%"}}},
        {"a=1&a=2", {{"a", "2"}}},
        {"a", {{"a", ""}}},
        {"%3D=%26", {{"=", "&"}}},
        {"a=%e9%C3%A9", {{"a", "\xE9\xC3\xA9"}}},
        {"#a=1", {}},
        {"??a=1", {{"?a", "1"}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        query_parameters q(c.text);
        expect_params(q, c.expected);
    }
}

TEST(QueryParameters, ParseReplacesAndGetDoesNotInsert)
{
    query_parameters q("a=1");
    q.parse("b=2");
    EXPECT_EQ(q.get("a"), "");
    EXPECT_EQ(q.to_query_string(), "b=2") << "get of an absent name adds nothing";
}

TEST(QueryParameters, HiddenFields)
{
    query_parameters q;
    q.set("q", "a<b");
    EXPECT_EQ(q.to_hidden_fields("", ""), "<input type=\"hidden\" name=\"q\" value=\"a&lt;b\" />");
    q.set("e", "");
    q.set("\"n'&>", "x\"y");
    // The prefix and suffix go around each field unescaped, while names and values are escaped. An
    // empty value drops the whole value attribute.
    EXPECT_EQ(q.to_hidden_fields("<p>", "</p>\n"),
              "<p><input type=\"hidden\" name=\"&quot;n&apos;&amp;&gt;\" value=\"x&quot;y\" /></p>\n"
              "<p><input type=\"hidden\" name=\"e\" /></p>\n"
              "<p><input type=\"hidden\" name=\"q\" value=\"a&lt;b\" /></p>\n");
}
