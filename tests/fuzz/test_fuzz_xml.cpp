// Fuzzing of the XML reader (the OSD text file is outside input): documents
// of any bytes, each in a buffer of exactly its size without a NUL.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "tests/fuzz/fuzz_loop.h"
#include "utils/xml/xml.h"

namespace {

const char* const kTokens[] = {
    "<",        ">",         "</",       "/>",     "&",          ";",          "&#",    "&#x",   "&lt;",
    "&e;",      "%p;",       "=",        "\"",     "'",          " ",          "\n",    "<a>",   "</a>",
    "<![CDATA[", "]]>",      "<!--",     "-->",    "<?",         "?>",         "<!DOCTYPE r [", "]>",
    "<!ENTITY e \"", "<!ENTITY % p \"", "<!ATTLIST a b CDATA \"", " NMTOKENS #IMPLIED", "#FIXED", "(x|y)",
    "\xFE\xFF", "\xFF\xFE",  "\xD8\x3D", "\xDE\x97", "&#x10FFFF;", "&#xD800;",   "&#0;",  "\xE8\xBD\xA6",
};

const char* const kSeeds[] = {
    "<OsdXml><UpperLeftText_KEY>Bus 7</UpperLeftText_KEY><BottomLeftText_KEY></BottomLeftText_KEY>"
    "<TextInput_KEY>a\nb &amp; c</TextInput_KEY></OsdXml>",
    "<?xml version=\"1.0\" standalone=\"yes\"?><?pi data?><r a='1' b=\"x\ty\">t<c/>u<![CDATA[<&>]]><!-- c --></r>"
    "<?after?>",
    "<!DOCTYPE r [<!ENTITY e \"&#x41;&f;\"><!ENTITY f \"F\"><!ENTITY % p \"P\"><!ENTITY g \"%p;\">"
    "<!ATTLIST r d CDATA 'dv' t NMTOKENS #IMPLIED k (a|b) #FIXED \"a\"><!-- x --><?q?>]>"
    "<r t=\"  1  2 \">&e;&g;&#x1F697;&#65;&bad;</r>",
    "<!DOCTYPE r [<!ENTITY a \"&b;&b;\"><!ENTITY b \"&c;&c;\"><!ENTITY c \"ccc\">]><r x=\"&a;\">&a;&a;</r>",
    "<a><b><c><d>deep</d></c></b><b/><e/><b k=\"v\"/></a>",
};

std::vector<std::string> Seeds() {
  std::vector<std::string> seeds(std::begin(kSeeds), std::end(kSeeds));
  // UTF-16 in both byte orders, with a broken and a whole surrogate pair.
  seeds.push_back(std::string("\xFF\xFE<\0r\0>\0x\0", 10) + "\x3D\xD8" + std::string("<\0/\0r\0>\0", 8));
  seeds.push_back(std::string("\xFE\xFF\0<\0r\0>\xD8\x3D\xDE\x97\0<\0/\0r\0>", 18));
  seeds.push_back("");
  return seeds;
}

// Reads every text and link of a tree: texts that were not cut off inside
// the buffer, or links to freed nodes, show under the sanitizers.
size_t Walk(XmlNode* root) {
  size_t bytes = 0;
  std::vector<XmlNode*> todo = {root};
  while (!todo.empty()) {
    XmlNode* n = todo.back();
    todo.pop_back();
    if (n->name) bytes += std::strlen(n->name);
    bytes += std::strlen(xml_txt(n));
    for (int i = 0; n->attr[2 * i]; ++i) {
      bytes += std::strlen(n->attr[2 * i]) + std::strlen(n->attr[2 * i + 1]);
      if (const char* v = xml_attr(n, n->attr[2 * i])) bytes += std::strlen(v);
    }
    for (XmlNode* c = n->child; c; c = c->ordered) todo.push_back(c);
    for (XmlNode* g = n->child; g; g = g->sibling)
      for (XmlNode* m = g; m; m = m->next) EXPECT_EQ(m->parent, n);
  }
  return bytes;
}

std::string ToXml(XmlNode* n) {
  char* s = xml_toxml(n, 0);
  std::string out(s);
  std::free(s);
  return out;
}

void Check(const std::string& in) {
  std::unique_ptr<char[]> buf(new char[in.size() ? in.size() : 1]);
  std::memcpy(buf.get(), in.data(), in.size());
  XmlNode* root = xml_parse_str(buf.get(), in.size());
  ASSERT_NE(root, nullptr);
  const char* err = xml_error(root);
  ASSERT_LT(std::strlen(err), size_t(XML_ERRL));
  Walk(root);
  xml_pi(root, "pi");
  const std::string first = ToXml(root);
  const bool ok = !*err;
  xml_free(root);
  if (!ok) return;
  // What the writer makes reads back, and from there stays the same.
  std::string again = first;
  root = xml_parse_str(&again[0], again.size());
  ASSERT_STREQ(xml_error(root), "") << first;
  const std::string second = ToXml(root);
  xml_free(root);
  std::string third = second;
  root = xml_parse_str(&third[0], third.size());
  ASSERT_STREQ(xml_error(root), "") << second;
  EXPECT_EQ(ToXml(root), second);
  xml_free(root);
}

TEST(FuzzXml, DocumentsOfAnyBytesAreReadWithinTheirBuffer) {
  const std::vector<std::string> seeds = Seeds();
  fuzztest::Mutator m(20240611);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int n = 0;
  for (const std::string& s : seeds) {
    Check(s);
    ++n;
  }
  while (n < 40000 && std::chrono::steady_clock::now() < end && !HasFatalFailure()) {
    std::string in = m.Mutate(seeds, 4096);
    // Pieces of markup, so that mutations reach deep into the reader.
    for (int k = int(m.Pick(4)); k > 0; --k)
      in.insert(m.Pick(in.size() + 1), kTokens[m.Pick(sizeof kTokens / sizeof kTokens[0])]);
    Check(in);
    ++n;
  }
  EXPECT_GT(n, int(seeds.size()));
}

}  // namespace
