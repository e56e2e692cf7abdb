/*
 * Pins down which documents read_xml_tree accepts and what the tree it returns holds. Two helpers
 * reduce a document to its root's text or to the root's attribute v, so the rules for text,
 * attribute values and doctypes can be tables of input and expected string. The remaining tests
 * walk the returned elements themselves, or only require that no tree comes back.
 */
#include "xml/xml.h"

#include <gtest/gtest.h>

#include <string>

namespace quorv {
namespace {

// EXPECT_TRUE rather than ASSERT_TRUE, which returns no value and so cannot stand in a function
// returning a string. The failure is recorded and the run goes on, so the conditional must keep an
// empty result from being dereferenced.
std::string root_text(std::string_view document) {
  const auto root = read_xml_tree(document);
  EXPECT_TRUE(root) << document;
  return root ? root->text : "<unreadable>";
}

// A refused document and an absent attribute both end as a null pointer. The value is returned as
// a copy because the pointer leads into root, which is gone after the return.
std::string attribute_value(std::string_view document) {
  const auto root = read_xml_tree(document);
  const std::string* value = root ? root->attribute("v") : nullptr;
  EXPECT_TRUE(value) << document;
  return value ? *value : "<missing>";
}

// Each run between references or markup is stripped by itself before joining: "a &amp; b" has the
// runs "a " and " b", which become "a" and "b" around the "&". CDATA content adds nothing, and a
// child's text stays with the child.
TEST(XmlTree, TextIsBuiltFromStrippedRunsAndReferences) {
  const struct {
    std::string_view document;
    std::string expected;
  } cases[] = {
      {"<a> bob </a>", "bob"},
      {"<a>a &amp; b</a>", "a&b"},                   // space touching a reference is lost
      {"<a>&lt;&gt;&amp;&apos;&quot;</a>", "<>&'\""},
      {"<a>&#65;&#x42;&#x1F600;&#233;</a>", "AB\xF0\x9F\x98\x80\xC3\xA9"},
      {"<a>&#09;pw&#32;</a>", "\tpw "},             // characters from references are never stripped
      {"<a>&foo;</a>", "&foo;"},                     // unknown entity kept as written
      {"<a>x &nbsp; y</a>", "x&nbsp;y"},
      {"<a>&\xC3\xA9t\xC3\xA9\xC2\xB7;</a>", "&\xC3\xA9t\xC3\xA9\xC2\xB7;"},  // a non-ASCII entity name
      {"<a>one\ntwo\r\nthree</a>", "one\ntwo\r\nthree"},  // line ends inside a run stay
      {"<a>\xC2\xA0 x \xE3\x80\x80</a>", "x"},       // NBSP and ideographic space are white space
      {"<a>x<b>inner</b>y</a>", "xy"},
      {"<a>x<!-- note -->y</a>", "xy"},
      {"<a><![CDATA[secret]]></a>", ""},
      {"<a>x<![CDATA[ <b> & ]]>y</a>", "xy"},
      {"<a>x<?pi data?>y</a>", "xy"},
      {"<a>   </a>", ""},
      {"<a/>", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(root_text(c.document), c.expected) << c.document;
}

// Literal tabs and line ends become spaces, but one unknown entity switches that off for the whole
// value, and expansion with it: "&foo;&amp;" and a tab come back untouched.
TEST(XmlTree, AttributeValuesAreNormalised) {
  const struct {
    std::string_view document;
    std::string expected;
  } cases[] = {
      {R"(<a v=" padded "/>)", " padded "},            // never trimmed
      {"<a v=\"t\tl\nc\rw\r\nz\"/>", "t l c w z"},     // CR LF is one space
      {R"(<a v="x&#9;y&#10;z"/>)", "x\ty\nz"},         // character references are not normalised
      {R"(<a v="&lt;&amp;&quot;"/>)", "<&\""},
      {R"(<a v='say "hi"'/>)", "say \"hi\""},
      {R"(<a v="a>b"/>)", "a>b"},
      {"<a v=\"&foo;&amp;\t\"/>", "&foo;&amp;\t"},    // unresolvable: taken exactly as written
      {R"(<a v=""/>)", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(attribute_value(c.document), c.expected) << c.document;
}

TEST(XmlTree, KeepsStructureInDocumentOrder) {
  // The "]>" inside the quoted entity value and the one inside the comment must not end the
  // doctype. Stray text around the root, even a bare "&" after it, is tolerated.
  const auto root = read_xml_tree(
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE account [ <!ENTITY x \"]>\"> <!-- ]> --> ]>\n"
      "stray text before\n"
      "<account weekyear=\"3\" b='2' weekyear=\"9\">\n"
      "  <mob index=\"1\"><name>first</name></mob>\n"
      "  <storage />\n"
      "  <mob index=\"0\" >second</mob >\n"
      "</account>\n"
      "trailing & text <!-- ignored -->\n");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name, "account");
  // Both weekyear attributes stay in the list, so it holds three entries; only the lookup by name
  // settles on the first.
  ASSERT_EQ(root->attributes.size(), 3u);
  EXPECT_EQ(root->attributes[1].first, "b");
  ASSERT_NE(root->attribute("weekyear"), nullptr);
  EXPECT_EQ(*root->attribute("weekyear"), "3");  // the first of a repeated name wins
  EXPECT_EQ(root->attribute("Weekyear"), nullptr);
  ASSERT_EQ(root->children.size(), 3u);
  EXPECT_EQ(root->children[1].name, "storage");
  // Document order decides, not the index attribute: the mob with index 1 is written first.
  const XmlElement* mob = root->first_child("mob");
  ASSERT_NE(mob, nullptr);
  EXPECT_EQ(*mob->attribute("index"), "1");
  ASSERT_NE(mob->first_child("name"), nullptr);
  EXPECT_EQ(mob->first_child("name")->text, "first");
  EXPECT_EQ(root->children[2].text, "second");
  EXPECT_EQ(root->first_child("MOB"), nullptr);
}

// Inside the internal subset a comment or processing instruction may hold
// quotes, brackets and '>' that belong to it, not to the declaration.
TEST(XmlTree, DoctypeSkipsCommentsAndInstructionsWhole) {
  // Read as declaration text, the lone quote in the first row would never close. The last row is
  // the reverse: "<?" inside a quoted value must not open an instruction.
  const std::string_view cases[] = {
      "<!DOCTYPE a[<?i '?>]><a>x</a>",
      "<!DOCTYPE a[<?i \"]>?>]><a>x</a>",
      "<!DOCTYPE a [ <?i [[ ?> <!-- ' ]> --> ]><a>x</a>",
      "<!DOCTYPE a [ <!ENTITY e \"<?\"> ]><a>x</a>",
  };
  for (const std::string_view document : cases) EXPECT_EQ(root_text(document), "x") << document;
}

TEST(XmlTree, RefusesDocumentsThatAreNotWellFormed) {
  // A well-formed but unknown entity is kept, while a malformed reference refuses the document.
  // 1114112 is 0x110000, one past the last code point; xD800 is a surrogate; the twenty-digit
  // number does not fit in 64 bits.
  const std::string_view cases[] = {
      "",
      "   \n",
      "<!-- only a comment -->",
      "no markup at all",
      "<a></b>",
      "<a><b></a></b>",
      "</a>",
      "<a></a></a>",
      "<a>bare & ampersand</a>",
      "<a>&;</a>",
      "<a>&#;</a>",
      "<a>&#xZZ;</a>",
      "<a>&#0;</a>",
      "<a>&#xD800;</a>",
      "<a>&#1114112;</a>",
      "<a>&#99999999999999999999;</a>",
      "<a>&amp</a>",
      "<a>&\xC2\xA0;</a>",       // a no-break space is no name
      "<a>&\xC2\xB7;</a>",       // may follow a name's first character, never start one
      "<a>&x\xC2\xA0;</a>",
      "<a>&\xC3;</a>",           // ill-formed UTF-8
      "<a v=\"&\xC2\xA0;\"/>",
      "<a>unterminated",
      "<a><b/>",
      "<a",
      "<a x=\"1\"",
      "<a x=\"1>",
      "<a x=1/>",
      "<a x=\"1\"y=\"2\"/>",
      "<a x/>",
      "<a x=\"<\"/>",
      "<a x=\"&\"/>",
      "<>x</>",
      "< a/>",
      "<1a/>",
      "<a><!DOCTYPE a></a>",
      "<a><!-- never closed </a>",
      "<a><![CDATA[ never closed </a>",
      "<a><?pi never closed </a>",
      "<!DOCTYPE a [ <a/>",
      "<!DOCTYPE a [ <?pi never closed ]><a/>",
      "<a><!bogus></a>",
      "<a/><b/>",  // a second top-level element
  };
  for (const std::string_view document : cases) EXPECT_FALSE(read_xml_tree(document)) << document;
}

// A depth of 2 gives "<d><d>core</d></d>", so the text sits at exactly the level asked for.
std::string nested(std::size_t depth) {
  std::string document;
  for (std::size_t i = 0; i < depth; ++i) document += "<d>";
  document += "core";
  for (std::size_t i = 0; i < depth; ++i) document += "</d>";
  return document;
}

TEST(XmlTree, NestingDepthIsCapped) {
  const auto deepest = read_xml_tree(nested(kMaxXmlDepth));
  ASSERT_TRUE(deepest);
  const XmlElement* element = &*deepest;
  // The root is level 1, so kMaxXmlDepth - 1 steps down reach the innermost element.
  for (std::size_t level = 1; level < kMaxXmlDepth; ++level) {
    ASSERT_EQ(element->children.size(), 1u);
    element = &element->children[0];
  }
  EXPECT_EQ(element->text, "core");

  EXPECT_FALSE(read_xml_tree(nested(kMaxXmlDepth + 1)));
  EXPECT_FALSE(read_xml_tree(nested(100000)));
  // Each round adds a finished sibling and one more open level, so depth and the number of
  // elements grow together.
  std::string unclosed = "<r>";
  for (int i = 0; i < 100000; ++i) unclosed += "<d/><d>";
  EXPECT_FALSE(read_xml_tree(unclosed));
}

}  // namespace
}  // namespace quorv
