// The XML reader and writer: documents read and written back, lookups,
// building, entities, UTF-16 input, error texts and hostile documents.
#include <pthread.h>

#include <chrono>
#include <random>

#include "tests/xml/xml_test_util.h"

using xmltest::CheckLinks;
using xmltest::Doc;

namespace {

std::string Txt(XmlNode* n) { return n ? xml_txt(n) : "<null>"; }
std::string Attr(XmlNode* n, const char* a) {
  const char* v = xml_attr(n, a);
  return v ? v : "<null>";
}

// ------------------------------------------------------------ round trips

TEST(Xml, DocumentsReadAndWrittenBack) {
  struct Case {
    const char* in;
    const char* out;  // null: the same as in
  };
  const Case cases[] = {
      // The OSD text file.
      {"<OsdXml><UpperLeftText_KEY>Bus 12</UpperLeftText_KEY><BottomLeftText_KEY></BottomLeftText_KEY>"
       "<TextInput_KEY>line 1\nline 2</TextInput_KEY></OsdXml>",
       nullptr},
      // Content with children at their places, and white space kept.
      {"<a>x<b>y</b>z<c k=\"1\"/>w<b>v</b>\n</a>", nullptr},
      // An element without attributes or content gets its end tag; single
      // quotes become double ones.
      {"<a><e/><f k='2'/></a>", "<a><e></e><f k=\"2\"/></a>"},
      // The entity references for less-than, a and greater-than.
      {"<r>&lt;a&gt;</r>", nullptr},
      {"<r>&quot;&apos;&#38;&#x41;</r>", "<r>\"'&amp;A</r>"},
      // CDATA is content as it stands, written escaped.
      {"<r><![CDATA[<b>&amp;</b>]]>!</r>", "<r>&lt;b&gt;&amp;amp;&lt;/b&gt;!</r>"},
      // Comments, the declaration and a document type are not kept.
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \"r.dtd\">\n<!-- c --><r><!-- in -->t</r>", "<r>t</r>"},
      // Processing instructions before and after the root element.
      {"<?style a=1?><?empty?><r/><?tail x?>", "<?style a=1?>\n<?empty?>\n<r></r>\n<?tail x?>"},
      // Attribute values: a line feed reads as a space, the writer escapes
      // quotes, tabs, ampersands and angle brackets.
      {"<r a=\"1\n2\" b='say \"hi\"' c=\"&#9;&amp;&lt;&gt;\"/>",
       "<r a=\"1 2\" b=\"say &quot;hi&quot;\" c=\"&#x9;&amp;&lt;&gt;\"/>"},
      // UTF-8 is copied byte for byte.
      {"<r n=\"车牌\">京A·12345 ünïcødé 🚗</r>", nullptr},
  };
  for (const Case& c : cases) {
    Doc d(c.in);
    ASSERT_EQ(d.error(), "") << c.in;
    const std::string want = c.out ? c.out : c.in;
    EXPECT_EQ(d.Xml(), want) << c.in;
    // And what was written reads back to the same text.
    Doc again(want);
    EXPECT_EQ(again.error(), "") << want;
    EXPECT_EQ(again.Xml(), want);
  }
}

TEST(Xml, DeclarationSwitch) {
  Doc d("<r>x</r>");
  EXPECT_EQ(d.Xml(0), "<r>x</r>");
  EXPECT_EQ(d.Xml(1), "<?xml version=\"1.0\" encoding=\"utf-8\"?><r>x</r>");
}

TEST(Xml, ContentOfEntitiesReadsAsCharacters) {
  Doc d("<r>&lt;a&gt;</r>");
  EXPECT_EQ(Txt(d.root()), "<a>");
  EXPECT_EQ(d.Xml(), "<r>&lt;a&gt;</r>");
}

TEST(Xml, ParsingIsInPlaceWithinTheGivenLength) {
  char buf[] = "<r>abc</r>GARBAGE<";
  XmlNode* r = xml_parse_str(buf, 10);  // up to the end tag only
  EXPECT_STREQ(xml_error(r), "");
  EXPECT_STREQ(xml_txt(r), "abc");
  EXPECT_GE(r->txt, buf);  // the text lies in the buffer
  EXPECT_LT(r->txt, buf + sizeof buf);
  xml_free(r);
  // The first NUL ends the text too.
  char nul[] = "<r>a</r>\0<x";
  r = xml_parse_str(nul, sizeof nul);
  EXPECT_STREQ(xml_error(r), "");
  xml_free(r);
}

TEST(Xml, ParsingFromAStream) {
  std::string doc = "<r>";
  for (int i = 0; i < 500; ++i) doc += "<i n=\"" + std::to_string(i) + "\"/>";  // several blocks
  doc += "</r>";
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  fwrite(doc.data(), 1, doc.size(), f);
  rewind(f);
  XmlNode* r = xml_parse_fp(f);
  fclose(f);
  EXPECT_STREQ(xml_error(r), "");
  EXPECT_EQ(Attr(xml_get(r, "i", 499, ""), "n"), "499");
  EXPECT_EQ(Doc::ToXml(r), doc);
  xml_free(r);  // with the buffer the reader allocated
  EXPECT_EQ(xml_parse_fp(nullptr), nullptr);
}

// ------------------------------------------------------------ lookups

TEST(Xml, LookupsByPathNameAndIndex) {
  Doc d(
      "<cfg><cam id=\"1\"><osd>a</osd><osd>b</osd></cam><cam id=\"2\"><osd>c</osd><name>n2</name></cam>"
      "<other/></cfg>");
  XmlNode* r = d.root();
  ASSERT_EQ(d.error(), "");
  EXPECT_EQ(Attr(xml_get(r, "cam", 0, ""), "id"), "1");
  EXPECT_EQ(Attr(xml_get(r, "cam", 1, ""), "id"), "2");
  EXPECT_EQ(Txt(xml_get(r, "cam", 0, "osd", 1, "")), "b");
  EXPECT_EQ(Txt(xml_get(r, "cam", 1, "osd", -1)), "c");
  EXPECT_EQ(Txt(xml_get(r, "cam", 1, "name", 0, "")), "n2");
  EXPECT_EQ(xml_get(r, "cam", 2, ""), nullptr);
  EXPECT_EQ(xml_get(r, "cam", 0, "name", -1), nullptr);
  EXPECT_EQ(xml_get(r, "nothing", -1), nullptr);
  EXPECT_EQ(xml_get(r, ""), r);
  EXPECT_EQ(xml_get(nullptr, "cam", -1), nullptr);
  XmlNode* cam = xml_child(r, "cam");
  EXPECT_EQ(xml_idx(cam, 1), xml_next(cam));
  EXPECT_EQ(xml_idx(cam, 2), nullptr);
  EXPECT_EQ(xml_idx(cam, -1), nullptr);
  EXPECT_EQ(xml_child(r, "other")->name, std::string("other"));
  EXPECT_EQ(xml_child(nullptr, "x"), nullptr);
  EXPECT_EQ(xml_attr(cam, "none"), nullptr);
  EXPECT_EQ(xml_attr(nullptr, "id"), nullptr);
  EXPECT_STREQ(xml_error(nullptr), "");
  EXPECT_EQ(CheckLinks(r), 7u);
}

TEST(Xml, ProcessingInstructionsByTarget) {
  Doc d("<?a one?><?b?><?a two  ?><r><c/><?a three?></r>");
  ASSERT_EQ(d.error(), "");
  const char** a = xml_pi(d.root(), "a");
  std::vector<std::string> got;
  for (; *a; ++a) got.push_back(*a);
  EXPECT_EQ(got, (std::vector<std::string>{"one", "two  ", "three"}));
  EXPECT_STREQ(xml_pi(d.root(), "b")[0], "");
  EXPECT_EQ(xml_pi(d.root(), "c")[0], nullptr);
  EXPECT_EQ(xml_pi(nullptr, "a")[0], nullptr);
  // Found from any element of the tree; those inside the root are written after it.
  EXPECT_STREQ(xml_pi(xml_child(d.root(), "c"), "a")[1], "two  ");
  EXPECT_EQ(d.Xml(), "<?a one?>\n<?b?>\n<?a two  ?>\n<r><c></c></r>\n<?a three?>");
}

// ------------------------------------------------------------ building

TEST(Xml, BuildingATree) {
  XmlNode* r = xml_new("OsdXml");
  XmlNode* a = xml_add_child(r, "A", 0);
  XmlNode* b = xml_add_child(r, "B", 0);
  xml_set_txt(a, "x&y");
  xml_set_txt(b, "<2>");
  EXPECT_EQ(Doc::ToXml(r), "<OsdXml><A>x&amp;y</A><B>&lt;2&gt;</B></OsdXml>");
  // Children placed within the parent's content by offset.
  xml_set_txt(r, "0123");
  xml_add_child(r, "C", 2);
  xml_add_child(r, "A", 9);  // past the end: after the content
  EXPECT_EQ(Doc::ToXml(r), "<OsdXml><A>x&amp;y</A><B>&lt;2&gt;</B>01<C></C>23<A></A></OsdXml>");
  EXPECT_EQ(xml_idx(xml_child(r, "A"), 1)->off, 9u);
  EXPECT_EQ(CheckLinks(r), 4u);
  // Only the node and what lies below it.
  EXPECT_EQ(Doc::ToXml(b), "<B>&lt;2&gt;</B>");
  EXPECT_EQ(xml_add_child(nullptr, "x", 0), nullptr);
  EXPECT_EQ(xml_set_txt(nullptr, "x"), nullptr);
  xml_free(r);
}

TEST(Xml, OwnedNamesAndTextsAreFreedWithTheTree) {
  // Run under the sanitizers: a leak or a double free fails the test.
  XmlNode* r = xml_set_flag(xml_new(strdup("root")), XML_NAMEM);
  XmlNode* c = xml_set_flag(xml_add_child(r, strdup("c"), 0), XML_NAMEM);
  xml_set_flag(xml_set_txt(c, strdup("first")), XML_TXTM);
  xml_set_flag(xml_set_txt(c, strdup("second")), XML_TXTM);  // the first one is freed
  xml_set_txt(c, "static");                                  // and so is the second
  EXPECT_EQ(c->flags & XML_TXTM, 0);
  xml_set_flag(xml_set_txt(c, strdup("owned")), XML_TXTM);
  EXPECT_EQ(Doc::ToXml(r), "<root><c>owned</c></root>");
  xml_free(r);
}

TEST(Xml, AttributesAddedReplacedAndRemoved) {
  XmlNode* r = xml_new("r");
  xml_set_attr(r, "a", "1");
  xml_set_attr(xml_set_flag(r, XML_DUP), strdup("b"), strdup("2"));  // owned by the node
  xml_set_attr(r, "c", "3");
  EXPECT_EQ(Doc::ToXml(r), "<r a=\"1\" b=\"2\" c=\"3\"/>");
  xml_set_attr(xml_set_flag(r, XML_DUP), strdup("a"), strdup("one"));  // the stored name stays
  xml_set_attr(r, "b", "two");                                         // the owned value goes
  EXPECT_EQ(Attr(r, "a"), "one");
  EXPECT_EQ(Attr(r, "b"), "two");
  xml_set_attr(r, "b", nullptr);
  xml_set_attr(r, "zz", nullptr);  // nothing to remove
  EXPECT_EQ(Doc::ToXml(r), "<r a=\"one\" c=\"3\"/>");
  EXPECT_EQ(xml_attr(r, "b"), nullptr);
  xml_set_attr(r, "a", nullptr);
  xml_set_attr(r, "c", nullptr);
  EXPECT_EQ(Doc::ToXml(r), "<r></r>");
  EXPECT_EQ(r->flags & XML_DUP, 0);
  xml_free(r);
  // Attributes of a parsed element too.
  Doc d("<r x=\"&amp;1\" y=\"2\"/>");
  xml_set_attr(d.root(), "x", nullptr);
  xml_set_attr(d.root(), "z", "3");
  EXPECT_EQ(d.Xml(), "<r y=\"2\" z=\"3\"/>");
}

// Random insertions at random offsets and cuts, each followed by a check of
// every link against the document order.
TEST(Xml, ChildrenStayInOrderThroughInsertionsAndCuts) {
  std::mt19937 rng(7);
  const char* names[] = {"a", "b", "c", "d"};
  for (int round = 0; round < 50; ++round) {
    XmlNode* r = xml_new("r");
    std::vector<XmlNode*> kids;
    for (int i = 0; i < 40; ++i) {
      if (!kids.empty() && rng() % 5 == 0) {
        size_t k = rng() % kids.size();
        xml_free(xml_cut(kids[k]));
        kids.erase(kids.begin() + long(k));
      } else {
        kids.push_back(xml_add_child(r, names[rng() % 4], rng() % 6));
      }
      ASSERT_EQ(CheckLinks(r), kids.size()) << "round " << round << " step " << i;
    }
    xml_free(r);
  }
}

// ------------------------------------------------------------ entities and the document type

TEST(Xml, CharacterReferences) {
  struct Case {
    const char* in;
    const char* text;
  };
  const Case cases[] = {
      {"&#65;&#x42;&#x20AC;&#x1F697;", "AB€🚗"},
      {"&#0;", "&#0;"},                      // zero: left alone
      {"&#65", "&#65"},                      // no ';'
      {"&#x110000;", "&#x110000;"},          // beyond Unicode
      {"&#xD800;&#57343;", "&#xD800;&#57343;"},  // surrogates
      {"&#99999999999999999999999;", "&#99999999999999999999999;"},
      {"&#;&#x;&#xZ;", "&#;&#x;&#xZ;"},
      {"a & b &unknown; &", "a & b &unknown; &"},  // other '&' left alone
  };
  for (const Case& c : cases) {
    Doc d(std::string("<r>") + c.in + "</r>");
    ASSERT_EQ(d.error(), "") << c.in;
    EXPECT_EQ(Txt(d.root()), c.text) << c.in;
  }
}

TEST(Xml, DeclaredEntitiesAndDefaultAttributes) {
  Doc d(
      "<!DOCTYPE r [\n"
      "  <!-- a comment --><?skip me?>\n"
      "  <!ENTITY % pe \"ar\">\n"
      "  <!ENTITY car \"c%pe;\">\n"
      "  <!ENTITY two \"&car;&#38;&car;\">\n"
      "  <!ENTITY ext SYSTEM \"file.txt\">\n"
      "  <!ELEMENT r ANY>\n"
      "  <!ATTLIST r mode CDATA \"fast\" list NMTOKENS #IMPLIED kind (a|b) 'a'>\n"
      "  <!ATTLIST e fixed CDATA #FIXED \"f&car;\" need CDATA #REQUIRED>\n"
      "]>\n"
      "<r list=\"  x \n  y  \" txt=\"  x \n y \">&two; &ext;<e/><e fixed=\"own\"/></r>");
  ASSERT_EQ(d.error(), "");
  XmlNode* r = d.root();
  EXPECT_EQ(Txt(r), "car&car &ext;");
  // Own values first, then the declared defaults; non-CDATA values collapsed.
  EXPECT_EQ(Attr(r, "mode"), "fast");
  EXPECT_EQ(Attr(r, "kind"), "a");
  EXPECT_EQ(Attr(r, "list"), "x y");
  EXPECT_EQ(Attr(r, "txt"), "  x   y ");
  EXPECT_EQ(xml_attr(r, "need"), nullptr);
  EXPECT_EQ(Attr(xml_child(r, "e"), "fixed"), "fcar");
  EXPECT_EQ(Attr(xml_idx(xml_child(r, "e"), 1), "fixed"), "own");
  EXPECT_EQ(xml_attr(xml_child(r, "e"), "need"), nullptr);
  // The writer adds the defaults the element does not set.
  EXPECT_EQ(d.Xml(),
            "<r list=\"x y\" txt=\"  x   y \" mode=\"fast\" kind=\"a\">car&amp;car &amp;ext;"
            "<e fixed=\"fcar\"/><e fixed=\"own\"/></r>");
}

TEST(Xml, StandaloneIsNotedNotKept) {
  Doc d("<?xml version=\"1.0\" standalone='yes'?><r/>");
  ASSERT_EQ(d.error(), "");
  EXPECT_EQ(xml_pi(d.root(), "xml")[0], nullptr);
  EXPECT_EQ(d.Xml(), "<r></r>");
}

// ------------------------------------------------------------ UTF-16

std::string Utf16(const std::u16string& text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t u : text) {
    char hi = char(u >> 8), lo = char(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

TEST(Xml, Utf16InputInBothByteOrders) {
  const std::u16string doc = u"<r a=\"é\">车 🚗 &lt;</r>";
  for (bool be : {false, true}) {
    Doc d(Utf16(doc, be));
    ASSERT_EQ(d.error(), "") << be;
    EXPECT_EQ(Txt(d.root()), "车 🚗 <");
    EXPECT_EQ(Attr(d.root(), "a"), "é");
    EXPECT_EQ(d.Xml(), "<r a=\"é\">车 🚗 &lt;</r>");
    // In a zeroed buffer larger than the document, as the OSD file is read.
    std::string padded = Utf16(doc, be) + std::string(64, '\0');
    Doc p(padded);
    EXPECT_EQ(p.error(), "");
    EXPECT_EQ(Txt(p.root()), "车 🚗 <");
  }
}

TEST(Xml, BrokenUtf16IsRefused) {
  const std::string good = Utf16(u"<r>x</r>", false);
  const std::string cases[] = {
      good.substr(0, good.size() - 1),          // odd length
      Utf16(u"<r>\xD83D</r>", false),           // high surrogate alone
      Utf16(u"<r>\xDE97</r>", true),            // low surrogate alone
      Utf16(u"<r>x</r>\xD83D", false),          // high surrogate at the very end
      std::string("\xFF") + good.substr(2),     // half a byte-order mark
      std::string("\xFE"),                      // only one byte
  };
  for (const std::string& c : cases) {
    Doc d(c);
    EXPECT_EQ(d.error(), "[error near line 1]: malformed UTF-16");
    EXPECT_EQ(xml_child(d.root(), "r"), nullptr);
    EXPECT_EQ(d.Xml(), "");
  }
}

// ------------------------------------------------------------ errors

TEST(Xml, ErrorTexts) {
  struct Case {
    const char* in;
    const char* error;
  };
  const Case cases[] = {
      {"", "[error near line 1]: root tag missing"},
      {"  text only\n", "[error near line 2]: root tag missing"},
      {"<a>b</a>\n<c/>", "[error near line 2]: markup outside of root element"},
      {"<a\n", "[error near line 1]: missing >"},
      {"<a b=c>", "[error near line 1]: missing >"},
      {"<a b/c>", "[error near line 1]: missing >"},
      {"<a>\n</a\n", "[error near line 2]: missing >"},
      {"<a b=\"x>\n</a>", "[error near line 1]: missing \""},
      {"<a b='x>", "[error near line 1]: missing '"},
      {"<a>\n<![CDATA[x</a>", "[error near line 2]: unclosed <![CDATA["},
      {"<!DOCTYPE a [\n<!ENTITY x \"y\">", "[error near line 1]: unclosed <!DOCTYPE"},
      {"<!DOCTYPE a", "[error near line 1]: unclosed <!DOCTYPE"},
      {"<a/><?pi", "[error near line 1]: unclosed <?"},
      {"<a>a < b</a>", "[error near line 1]: unexpected <"},
      {"<a>x<", "[error near line 1]: unexpected <"},
      {"<a>\n<b>", "[error near line 2]: unclosed tag <b>"},
      {"<a><!-- x</a>", "[error near line 1]: unclosed <!--"},
      {"<a>\n\n</b>", "[error near line 3]: unexpected closing tag </b>"},
      {"</a>", "[error near line 1]: unexpected closing tag </a>"},
      {"<!DOCTYPE a [<!ENTITY a \"x&a;\">]><a/>", "[error near line 1]: circular entity declaration &a"},
      {"<!DOCTYPE a [<!ENTITY a \"&b;\">\n<!ENTITY b \"&c;\">\n<!ENTITY c \"&a;\">]><a/>",
       "[error near line 3]: circular entity declaration &c"},
      {"<!DOCTYPE a [<!ENTITY % a \"%b;\"><!ENTITY % b \"%a;\">]><a/>",
       "[error near line 1]: circular entity declaration &b"},
      {"<!DOCTYPE a [<!ATTLIST a b CDATA \"x\"", "[error near line 1]: unclosed <!ATTLIST"},
      {"<!DOCTYPE a [<!ATTLIST a b CDATA x>]><a/>", "[error near line 1]: malformed <!ATTLIST"},
      {"<!DOCTYPE a [<!ATTLIST a b CDATA #NONE>]><a/>", "[error near line 1]: malformed <!ATTLIST"},
      {"<!DOCTYPE a [<!ATTLIST a b>]><a/>", "[error near line 1]: malformed <!ATTLIST"},
  };
  for (const Case& c : cases) {
    Doc d(c.in);
    EXPECT_EQ(d.error(), c.error) << c.in;
  }
}

TEST(Xml, AFailedParseKeepsThePartialTree) {
  Doc d("<a><b>one</b><c>two");
  EXPECT_EQ(d.error(), "[error near line 1]: unclosed tag <c>");
  EXPECT_EQ(Txt(xml_child(d.root(), "b")), "one");
  ASSERT_NE(xml_child(d.root(), "c"), nullptr);
}

TEST(Xml, ALongErrorTextIsCut) {
  const std::string name(500, 'n');
  Doc d("<a></" + name + ">");
  const std::string err = d.error();
  EXPECT_EQ(err.size(), size_t(XML_ERRL - 1));
  EXPECT_EQ(err.rfind("[error near line 1]: unexpected closing tag </nnn", 0), 0u) << err;
}

// ------------------------------------------------------------ hostile documents

// Every cut of a document, each in a buffer of exactly its size without a
// NUL: the reader stays inside (the sanitizers catch a read past it).
TEST(Xml, EveryCutOfADocumentStaysInsideItsBuffer) {
  const std::string doc =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"&#x41;\"><!ATTLIST r a CDATA 'd' t ID #IMPLIED>"
      "<!-- c --><?p?>]><?pi x?><r t=\" v \" q='&e;'>t&e;&#66;<![CDATA[<c>]]><!-- x --><s/>&amp;</r><?end?>";
  ASSERT_EQ(Doc(doc).error(), "");
  for (size_t n = 0; n <= doc.size(); ++n) {
    Doc d(doc.substr(0, n));
    std::string err = d.error();
    if (n < doc.size() - 7) {
      EXPECT_NE(err, "") << n;  // cut before the root's end tag
    }
    free(xml_toxml(d.root(), 1));
  }
}

TEST(Xml, NestedEntitiesCannotExhaustMemory) {
  // Ten levels of ten references each would make 10^10 bytes.
  std::string dtd = "<!DOCTYPE r [<!ENTITY l0 \"lollollol\">";
  for (int i = 1; i <= 10; ++i) {
    dtd += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) dtd += "&l" + std::to_string(i - 1) + ";";
    dtd += "\">";
  }
  dtd += "]>";
  {
    Doc d(dtd + "<r>&l10;</r>");
    EXPECT_EQ(d.error(), "[error near line 1]: entity expansion too large");
  }
  {
    Doc d(dtd + "<r a=\"&l10;\"/>");  // in an attribute
    EXPECT_EQ(d.error(), "[error near line 1]: entity expansion too large");
  }
  {
    // Many references to a mid-sized entity add up too.
    std::string body;
    for (int i = 0; i < 200; ++i) body += "&l5;";
    Doc d(dtd + "<r>" + body + "</r>");
    EXPECT_EQ(d.error(), "[error near line 1]: entity expansion too large");
  }
  {
    // Parameter entities grown in the document type.
    std::string pe = "<!DOCTYPE r [<!ENTITY % p0 \"xxxxxxxxxx\">";
    for (int i = 1; i <= 8; ++i) {
      pe += "<!ENTITY % p" + std::to_string(i) + " \"";
      for (int k = 0; k < 10; ++k) pe += "%p" + std::to_string(i - 1) + ";";
      pe += "\">";
    }
    Doc d(pe + "]><r/>");
    EXPECT_EQ(d.error(), "[error near line 1]: entity expansion too large");
  }
  {
    // Below the limits the same entities expand.
    Doc d(dtd + "<r>&l3;</r>");
    EXPECT_EQ(d.error(), "");
    EXPECT_EQ(std::string(xml_txt(d.root())).size(), 9000u);
  }
}

TEST(Xml, EntityNestingIsCappedInDepth) {
  auto chain = [](int depth) {
    std::string dtd = "<!DOCTYPE r [<!ENTITY e0 \"end\">";
    for (int i = 1; i <= depth; ++i)
      dtd += "<!ENTITY e" + std::to_string(i) + " \"&e" + std::to_string(i - 1) + ";\">";
    return dtd + "]><r>&e" + std::to_string(depth) + ";</r>";
  };
  Doc shallow(chain(XML_MAX_ENTITY_DEPTH - 1));
  EXPECT_EQ(shallow.error(), "");
  EXPECT_EQ(Txt(shallow.root()), "end");
  Doc deep(chain(1000));
  EXPECT_EQ(deep.error().rfind("[error near line 1]: entity expansion too deep &e", 0), 0u) << deep.error();
}

// Runs fn on a thread with a small stack: recursion as deep as the trees
// below would overflow it.
void OnSmallStack(void (*fn)()) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 512 * 1024);
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, &attr, [](void* f) -> void* {
              reinterpret_cast<void (*)()>(f)();
              return nullptr;
            }, reinterpret_cast<void*>(fn)), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

// Wide and deep trees are read, written and freed without recursion.
TEST(Xml, LongSiblingChainsAndDeepNesting) {
  OnSmallStack([] {
    const int kWide = 300000;
    std::string wide = "<r>";
    for (int i = 0; i < kWide; ++i) wide += i % 3 ? "<a/>" : "<b>x</b>";
    wide += "</r>";
    Doc d(wide);
    ASSERT_EQ(d.error(), "");
    int bs = 0;
    for (XmlNode* b = xml_child(d.root(), "b"); b; b = xml_next(b)) ++bs;
    EXPECT_EQ(bs, kWide / 3);
    std::string out = d.Xml();
    EXPECT_EQ(out.size(), wide.size() + size_t(kWide - kWide / 3) * 3);  // "<a></a>" for "<a/>"
  });
  OnSmallStack([] {
    const int kDeep = 200000;
    std::string deep;
    for (int i = 0; i < kDeep; ++i) deep += "<d>";
    for (int i = 0; i < kDeep; ++i) deep += "</d>";
    Doc d(deep);
    ASSERT_EQ(d.error(), "");
    EXPECT_EQ(d.Xml(), deep);
  });
}

}  // namespace
