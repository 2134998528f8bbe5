/*
 * Parses an XML document into a tree of nodes that point into the text buffer, and searches,
 * edits, writes and frees such trees. xml_parse_str() makes a root record and lets a Parser go
 * from one '<' to the next, building under the root's cur. Texts are cut in place with NULs, so
 * the buffer must outlive the tree; flags mark the strings a node owns. Children hang in three
 * lists: ordered is document order, next joins equal names, sibling joins the first of each name.
 * A failed parse still returns the root, with the message in err.
 */
#include "utils/xml/xml.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// RootOf() and FreeNode() cast a node to XmlRoot on the strength of this bit, so it may be set
// only on objects made by NewRoot().
constexpr short kRootFlag = 0x100;  // the node is a root record

char g_empty[1] = "";
// Shared list of every element without attributes. It is static, so code that frees or grows a
// list first compares against this address.
char* g_noAttr[2] = {nullptr, g_empty};
const char* g_noPi[1] = {nullptr};

struct Entity {
  const char* name;
  const char* value;
};

// Entities by name, in declaration order.
struct EntityTable {
  std::vector<Entity> list;
  // Holds positions, not pointers, because push_back may move the entries; for the same reason a
  // pointer from Find() lasts only until the next Add(). The keys are views of the names, which
  // must therefore stay in place.
  std::unordered_map<std::string_view, size_t> index;

  const Entity* Find(const char* name, size_t n) const {
    auto it = index.find(std::string_view(name, n));
    return it == index.end() ? nullptr : &list[it->second];
  }
  size_t IndexOf(const Entity* e) const { return size_t(e - list.data()); }
  // The first declaration of a name binds.
  void Add(const char* name, const char* value) {
    if (index.emplace(std::string_view(name), list.size()).second) list.push_back({name, value});
  }
};

// One default from an ATTLIST. The names point into the document buffer; the value points there
// too, or to a text kept in XmlRoot::owned.
struct AttDecl {
  const char* elem;
  const char* name;
  const char* value;  // null: no default
  bool cdata;
};

struct PiGroup {
  const char* target;
  std::vector<const char*> data;  // ends with a null
};

// Keeps the document order across targets and the side of the root element, both of which the
// PiGroup lists lose; the writer needs them.
struct PiEntry {
  const char* target;
  const char* data;
  bool beforeRoot;
};

// The root element together with all that belongs to the whole document. It has C++ members and so
// comes from new and goes by delete, while every other node is a plain calloc block released with
// free.
struct XmlRoot : XmlNode {
  XmlNode* cur = nullptr;    // element being built
  char* m = nullptr;         // the document buffer
  size_t len = 0;
  bool readerOwned = false;  // m was allocated by the reader
  char* u = nullptr;         // UTF-8 copy of a UTF-16 document
  char* s = nullptr;         // bounds of the parsed text
  char* e = nullptr;
  EntityTable ent;   // general entities, the predefined ones first
  EntityTable pent;  // parameter entities
  std::vector<AttDecl> attdecl;
  std::vector<PiGroup> pi;
  std::vector<PiEntry> piOrder;
  std::vector<char*> owned;  // texts of the tables allocated while parsing
  bool standalone = false;
  char err[XML_ERRL] = {0};
};

bool IsWs(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes from 0x80 up are accepted, so a name may begin with any multi-byte UTF-8 character without
// decoding it here.
bool IsNameStart(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == ':' || u == '_' || u >= 0x80;
}

bool Same(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

bool StartsWith(const char* p, const char* e, const char* lit) {
  size_t n = std::strlen(lit);
  return size_t(e - p) >= n && std::memcmp(p, lit, n) == 0;
}

// First occurrence of lit in [p, e), or null.
char* Find(char* p, char* e, const char* lit) {
  size_t n = std::strlen(lit);
  while (size_t(e - p) >= n) {
    // The search stops n - 1 bytes before the end, so the compare cannot read past e: with 5 bytes
    // left and a literal of 3, only the first 3 positions are tried.
    char* q = static_cast<char*>(std::memchr(p, lit[0], size_t(e - p) - n + 1));
    if (!q) return nullptr;
    if (std::memcmp(q, lit, n) == 0) return q;
    p = q + 1;
  }
  return nullptr;
}

char* SkipWs(char* p, char* e) {
  while (p < e && IsWs(*p)) ++p;
  return p;
}

// Strictly above n, which leaves room for the NUL: 15 gives 16, 16 gives 32. Because the capacity
// follows from the length alone, AppendContent() can work it out again and no field has to store
// it.
size_t Pow2Above(size_t n) {
  size_t c = 16;
  while (c <= n) c <<= 1;
  return c;
}

// Text storage that content may later be appended to: capacity is the power
// of two above the length.
char* AllocText(const char* s, size_t n) {
  char* t = static_cast<char*>(std::malloc(Pow2Above(n)));
  std::memcpy(t, s, n);
  t[n] = '\0';
  return t;
}

void AppendUtf8(std::string& out, unsigned long c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// A character reference at p ("&#N;" or "&#xH;"): its length, and the code in
// *code; 0 when it is not one that may be replaced (no ';', zero, beyond
// Unicode, a surrogate).
size_t CharRef(const char* p, const char* e, unsigned long* code) {
  if (e - p < 4 || p[0] != '&' || p[1] != '#') return 0;
  const char* q = p + 2;
  bool hex = *q == 'x';
  if (hex) ++q;
  unsigned long v = 0;
  bool tooBig = false;
  const char* digits = q;
  for (; q < e; ++q) {
    int d;
    if (*q >= '0' && *q <= '9') d = *q - '0';
    else if (hex && *q >= 'a' && *q <= 'f') d = *q - 'a' + 10;
    else if (hex && *q >= 'A' && *q <= 'F') d = *q - 'A' + 10;
    else break;
    // Once over the limit the value is frozen, so a long run of digits cannot overflow and wrap
    // back into the valid range. The digits are still consumed to find the ';'.
    if (!tooBig) v = v * (hex ? 16 : 10) + unsigned(d);
    if (v > 0x10FFFF) tooBig = true;
  }
  if (q == digits || q >= e || *q != ';' || tooBig || v == 0 || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *code = v;
  return size_t(q - p) + 1;
}

// An entity reference at p (lead '&' or '%', a name, ';'): the name's length.
size_t RefName(const char* p, const char* e, char lead) {
  // The returned length leaves out the lead and the ';', so callers step over n + 2 bytes: "&lt;"
  // returns 2 and takes 4. Whether the name is declared is for the caller to look up.
  if (p >= e || *p != lead) return 0;
  const char* q = p + 1;
  while (q < e && *q != ';' && !IsWs(*q) && *q != '&' && *q != '%' && *q != '<' && *q != '"' && *q != '\'') ++q;
  if (q >= e || *q != ';' || q == p + 1) return 0;
  return size_t(q - p - 1);
}

void InitTables(XmlRoot* r) {
  // These take positions 0 to 4 of the table, and Decode() tells them from declared entities by
  // that. Their values are character references, whose result is not scanned again, so "&amp;lt;"
  // ends as the text "&lt;" and not as '<'.
  static const Entity kPredefined[] = {
      {"lt", "&#60;"}, {"gt", "&#62;"}, {"quot", "&#34;"}, {"apos", "&#39;"}, {"amp", "&#38;"}};
  for (const Entity& en : kPredefined) r->ent.Add(en.name, en.value);
}

XmlRoot* NewRoot(const char* name) {
  XmlRoot* r = new XmlRoot();
  r->name = const_cast<char*>(name);
  r->attr = g_noAttr;
  r->txt = g_empty;
  r->off = 0;
  r->next = r->sibling = r->ordered = r->child = r->parent = nullptr;
  r->flags = kRootFlag;
  InitTables(r);
  return r;
}

// Climbs to the top of the tree. The top of a subtree taken out with xml_cut() has no root flag,
// so the result is null and there are no declared defaults, processing instructions or error text
// to consult.
XmlRoot* RootOf(XmlNode* xml) {
  while (xml && xml->parent) xml = xml->parent;
  return xml && (xml->flags & kRootFlag) ? static_cast<XmlRoot*>(xml) : nullptr;
}

// The list is name and value pairs, a null in the place of the next name, then a pointer to one
// flag byte per pair. With two attributes the null is at index 4 and the flags pointer at index 5,
// where AttrFlags() looks.
int AttrCount(char** attr) {
  int n = 0;
  while (attr[2 * n]) ++n;
  return n;
}

unsigned char* AttrFlags(char** attr, int n) { return reinterpret_cast<unsigned char*>(attr[2 * n + 1]); }

// The name of the element must match as well, and the first match counts. A match may have a null
// value, which means the attribute is declared without a default.
const AttDecl* FindDecl(const XmlRoot* r, const char* elem, const char* name) {
  if (!r) return nullptr;
  for (const AttDecl& d : r->attdecl)
    if (Same(d.elem, elem) && Same(d.name, name)) return &d;
  return nullptr;
}

// ------------------------------------------------------------------ parser

class Parser {
 public:
  Parser(XmlRoot* r, char* s, char* e) : m_r(r), m_s(s), m_e(e), m_linePos(s) {}

  void Run();

 private:
  // The kind steers Decode(): attribute kinds turn white space into spaces, and the token kind is
  // collapsed afterwards by DecodeText(). An entity value expands character and '%' references but
  // leaves "&name;" standing until the entity is used.
  enum class Kind { kContent, kAttrCdata, kAttrToken, kEntityValue };

  bool Err(const char* at, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  // Counts the line feeds before p; called before the text up to p is changed.
  void CountTo(const char* p) {
    // m_linePos only moves forward, so the whole document is scanned for line feeds once however
    // often this is called. The positions found remain valid after the bytes themselves have been
    // overwritten.
    while (m_linePos < p) {
      const char* q = static_cast<const char*>(std::memchr(m_linePos, '\n', size_t(p - m_linePos)));
      if (!q) {
        m_linePos = p;
        break;
      }
      m_newlines.push_back(q);
      m_linePos = q + 1;
    }
  }

  bool Decode(const char* s, const char* e, Kind kind, int depth, bool inDeclared, std::string& out);
  // Decodes [s, e) into a text: in place when it fits (a NUL after it, at
  // most at e, which must lie inside the buffer), else allocated.
  char* Place(char* s, char* e, const std::string& text, bool* allocated);
  bool DecodeText(char* s, char* e, Kind kind, char** text, bool* allocated);
  bool Circular(const EntityTable& table, char lead, const char* name, const std::string& value);

  void AppendContent(char* text, size_t n, bool allocated);
  void OpenElement(char* name);
  void CloseElement();

  char* StartTag(char* lt);
  char* EndTag(char* lt);
  char* Doctype(char* lt);
  char* InternalSubset(char* p, char* lt);
  char* EntityDecl(char* p);
  char* AttlistDecl(char* p);
  char* ProcessingInstruction(char* lt);
  char* SkipDecl(char* p);

  // Children are always added after the ones before them: each open
  // element remembers its last child and last name group, and the tails of
  // the groups are kept by parent and name, so a wide element is built in
  // linear time.
  struct Frame {
    XmlNode* lastChild;
    XmlNode* lastHead;
  };
  struct GroupKey {
    XmlNode* parent;
    std::string_view name;
    bool operator==(const GroupKey& o) const { return parent == o.parent && name == o.name; }
  };
  // Mixes the parent into the hash of the name; otherwise the many elements that share a child
  // name would all land in one bucket.
  struct GroupHash {
    size_t operator()(const GroupKey& k) const {
      size_t h = std::hash<std::string_view>()(k.name);
      return h ^ (std::hash<XmlNode*>()(k.parent) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
    }
  };
  XmlNode* AppendChild(char* name);

  // One frame per open element. The back one belongs to m_r->cur, which is why OpenElement()
  // pushes after it has appended the child to its parent.
  std::vector<Frame> m_frames;
  std::unordered_map<GroupKey, XmlNode*, GroupHash> m_tails;

  XmlRoot* m_r;
  char* m_s;
  char* m_e;
  const char* m_linePos;
  std::vector<const char*> m_newlines;  // line feeds before m_linePos
  bool m_started = false;  // the root element was opened
  bool m_closed = false;   // and closed again
  size_t m_curLen = 0;     // length of the current element's content
  size_t m_expanded = 0;   // bytes produced by declared entities
  const char* m_decodeAt = nullptr;
  std::string m_tmp;
};

bool Parser::Err(const char* at, const char* fmt, ...) {
  if (at < m_s) at = m_s;
  if (at > m_e) at = m_e;
  CountTo(at);
  const int line = 1 + int(std::lower_bound(m_newlines.begin(), m_newlines.end(), at) - m_newlines.begin());
  // Both parts are cut to the error buffer.
  int k = std::snprintf(m_r->err, sizeof m_r->err, "[error near line %d]: ", line);
  if (k < 0 || size_t(k) >= sizeof m_r->err) return false;
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(m_r->err + k, sizeof m_r->err - size_t(k), fmt, ap);
  va_end(ap);
  return false;
}

// Appends the decoded form of [s, e) to out, calling itself for the value of each entity it meets.
// With b as "yz" and a as "x&b;", the text "1&a;" gives "1xyz". Of these, the three bytes from
// entities are added to m_expanded, which runs on over the whole document, so many small
// expansions add up to the same limit as a large one.
bool Parser::Decode(const char* s, const char* e, Kind kind, int depth, bool inDeclared, std::string& out) {
  const bool attr = kind == Kind::kAttrCdata || kind == Kind::kAttrToken;
  const char lead = kind == Kind::kEntityValue ? '%' : '&';
  const EntityTable& table = kind == Kind::kEntityValue ? m_r->pent : m_r->ent;
  // Bytes that declared entities produce count against the document's limit.
  auto charge = [&](size_t n) {
    if (!inDeclared) return true;
    m_expanded += n;
    return m_expanded <= XML_MAX_ENTITY_BYTES;
  };
  const char* p = s;
  while (p < e) {
    // Plain bytes up to the next reference or white space.
    const char* q = p;
    while (q < e && *q != '&' && *q != '%' && !(attr && IsWs(*q))) ++q;
    out.append(p, size_t(q - p));
    if (!charge(size_t(q - p))) return Err(m_decodeAt, "entity expansion too large");
    p = q;
    if (p >= e) break;
    // Remembered so that the bytes one reference or space adds can be charged at the bottom of the
    // loop.
    const size_t before = out.size();
    unsigned long code;
    size_t n;
    if (attr && IsWs(*p)) {
      out += ' ';
      ++p;
    } else if ((n = CharRef(p, e, &code)) != 0) {
      AppendUtf8(out, code);
      p += n;
    } else if ((n = RefName(p, e, lead)) != 0 && table.Find(p + 1, n)) {
      const Entity* en = table.Find(p + 1, n);
      if (depth + 1 > XML_MAX_ENTITY_DEPTH)
        return Err(m_decodeAt, "entity expansion too deep %c%.*s", lead, int(n), p + 1);
      // Once inside a declared entity, everything below it is charged, predefined entities
      // included. A plain "&lt;" in the document's own text is not, so ordinary escaping cannot
      // use up the limit.
      const bool declared = inDeclared || kind == Kind::kEntityValue || m_r->ent.IndexOf(en) >= 5;
      if (!Decode(en->value, en->value + std::strlen(en->value), kind, depth + 1, declared, out)) return false;
      p += n + 2;
      continue;  // counted inside
    } else {
      // A lone '&' or '%', or a reference to an undeclared name, is no error: its first byte is
      // copied and scanning goes on behind it.
      out += *p++;
    }
    if (!charge(out.size() - before)) return Err(m_decodeAt, "entity expansion too large");
  }
  return true;
}

char* Parser::Place(char* s, char* e, const std::string& text, bool* allocated) {
  CountTo(e + 1);
  // Equal length still fits, because the NUL then falls on e, the '<' or closing quote that the
  // caller has already found. "a&lt;b" shrinks from 6 bytes to 3 and stays in place, while an
  // entity that makes the text longer needs heap storage.
  if (text.size() <= size_t(e - s)) {
    std::memcpy(s, text.data(), text.size());
    s[text.size()] = '\0';
    *allocated = false;
    return s;
  }
  *allocated = true;
  return AllocText(text.data(), text.size());
}

bool Parser::DecodeText(char* s, char* e, Kind kind, char** text, bool* allocated) {
  // m_tmp keeps the decoded text after the return, and Run() takes the length from it; the next
  // decode overwrites it.
  m_tmp.clear();
  m_decodeAt = s;
  if (!Decode(s, e, kind, 0, false, m_tmp)) return false;
  if (kind == Kind::kAttrToken) {  // collapsed and trimmed
    std::string t;
    // A space is kept only after a character that is not a space, so "  a   b " becomes "a b "
    // here and loses its last space below.
    for (char c : m_tmp)
      if (c != ' ' || (!t.empty() && t.back() != ' ')) t += c;
    if (!t.empty() && t.back() == ' ') t.pop_back();
    m_tmp.swap(t);
  }
  *text = Place(s, e, m_tmp, allocated);
  return true;
}

// Whether value refers to name, directly or through the entities of table.
bool Parser::Circular(const EntityTable& table, char lead, const char* name, const std::string& value) {
  // Walks the references with a worklist instead of recursion and follows each entity once, so
  // existing chains cannot make it loop. It runs before the new entity is added: with a as "&b;"
  // already present, declaring b as "&a;" goes through a, meets "&b;" and is refused. Names not
  // declared yet are passed over, since the later declaration is checked in its turn.
  std::vector<char> seen(table.list.size(), 0);
  std::vector<std::pair<const char*, const char*>> todo = {{value.data(), value.data() + value.size()}};
  const size_t nameLen = std::strlen(name);
  while (!todo.empty()) {
    auto [p, e] = todo.back();
    todo.pop_back();
    for (; p < e; ++p) {
      size_t n = RefName(p, e, lead);
      if (!n) continue;
      if (n == nameLen && std::memcmp(p + 1, name, n) == 0) return true;
      const Entity* en = table.Find(p + 1, n);
      if (en && !seen[table.IndexOf(en)]) {
        seen[table.IndexOf(en)] = 1;
        todo.push_back({en->value, en->value + std::strlen(en->value)});
      }
      p += n + 1;
    }
  }
  return false;
}

// Adds a piece of text to the current element and takes over text when it was allocated: it is
// either kept as the node's text or freed after copying. The first piece is merely pointed at; a
// second one, after a child, a comment or a CDATA section, forces the joined text onto the heap.
void Parser::AppendContent(char* text, size_t n, bool allocated) {
  XmlNode* cur = m_r->cur;
  // Reached with no open element by a CDATA section outside the root, whose text is dropped.
  if (!cur || n == 0) {
    if (allocated) std::free(text);
    return;
  }
  if (m_curLen == 0) {
    if (cur->flags & XML_TXTM) std::free(cur->txt);
    cur->txt = text;
    cur->flags = allocated ? short(cur->flags | XML_TXTM) : short(cur->flags & ~XML_TXTM);
    m_curLen = n;
    return;
  }
  size_t total = m_curLen + n;
  if (!(cur->flags & XML_TXTM)) {
    char* t = static_cast<char*>(std::malloc(Pow2Above(total)));
    std::memcpy(t, cur->txt, m_curLen);
    cur->txt = t;
    cur->flags |= XML_TXTM;
  } else if (Pow2Above(total) != Pow2Above(m_curLen)) {
    cur->txt = static_cast<char*>(std::realloc(cur->txt, Pow2Above(total)));
  }
  std::memcpy(cur->txt + m_curLen, text, n);
  cur->txt[total] = '\0';
  m_curLen = total;
  if (allocated) std::free(text);
}

XmlNode* Parser::AppendChild(char* name) {
  XmlNode* parent = m_r->cur;
  XmlNode* c = static_cast<XmlNode*>(std::calloc(1, sizeof(XmlNode)));
  c->name = name;
  c->attr = g_noAttr;
  c->txt = g_empty;
  // The offset is the length of the parent's text so far. In "ab<c/>d" the parent's text ends up
  // as "abd" and c gets 2, which tells the writer where to put it back.
  c->off = m_curLen;
  c->parent = parent;
  Frame& f = m_frames.back();
  GroupKey key{parent, name};
  if (!f.lastChild) {
    parent->child = c;
    f.lastHead = c;
    m_tails.emplace(key, c);
  } else {
    f.lastChild->ordered = c;
    // For children a, b, a the ordered list runs through all three, next leads from the first a to
    // the second, and sibling leads from a to b. The map gives the tail of the group directly,
    // without walking it.
    auto it = m_tails.find(key);
    if (it != m_tails.end()) {
      it->second->next = c;
      it->second = c;
    } else {
      f.lastHead->sibling = c;
      f.lastHead = c;
      m_tails.emplace(key, c);
    }
  }
  f.lastChild = c;
  return c;
}

// The first element becomes the root record itself, not a new node; each later one is appended
// under the current element. m_curLen starts again at 0 because it describes the element now open.
void Parser::OpenElement(char* name) {
  if (!m_started) {
    m_started = true;
    m_r->name = name;
    m_r->cur = m_r;
  } else {
    m_r->cur = AppendChild(name);
  }
  m_frames.push_back({nullptr, nullptr});
  m_curLen = 0;
}

void Parser::CloseElement() {
  XmlNode* cur = m_r->cur;
  m_frames.pop_back();
  // A closed element gets no more children, so its group tails are dropped and the map holds
  // entries for open elements only. Walking the sibling list is enough, since it visits each
  // distinct name once.
  for (XmlNode* h = cur->child; h; h = h->sibling) m_tails.erase(GroupKey{cur, h->name});
  if (cur == m_r) {
    m_closed = true;
    m_r->cur = nullptr;
    m_curLen = 0;
  } else {
    // The offset of the closing element is the parent's text length when it was opened, and the
    // parent has gained no text since, so it restores the length without a strlen.
    m_curLen = cur->off;
    m_r->cur = cur->parent;
  }
}

// Each turn handles one piece of markup and then the text behind it. The handlers return the
// position after their markup, or null once Err() has stored a message, which ends the parse and
// leaves the tree built so far. Anything before the first '<' is skipped.
void Parser::Run() {
  char* p = static_cast<char*>(std::memchr(m_s, '<', size_t(m_e - m_s)));
  while (p) {
    char* lt = p;  // a '<' (it may already be overwritten by the text's NUL)
    char* q = lt + 1;
    if (q >= m_e) {
      Err(lt, "unexpected <");
      return;
    }
    if (IsNameStart(*q)) {
      q = StartTag(lt);
    } else if (*q == '/') {
      q = EndTag(lt);
    } else if (StartsWith(q, m_e, "!--")) {
      char* end = Find(q + 3, m_e, "-->");
      if (!end) {
        Err(lt, "unclosed <!--");
        return;
      }
      q = end + 3;
    } else if (StartsWith(q, m_e, "![CDATA[")) {
      char* cs = q + 8;
      char* end = Find(cs, m_e, "]]>");
      if (!end) {
        Err(lt, "unclosed <![CDATA[");
        return;
      }
      // The section is cut where its "]]>" begins and used undecoded, so '&' in it stays literal.
      // The line feeds have to be counted before the write.
      CountTo(end + 1);
      *end = '\0';
      AppendContent(cs, size_t(end - cs), false);
      q = end + 3;
    } else if (StartsWith(q, m_e, "!DOCTYPE")) {
      q = Doctype(lt);
    } else if (*q == '?') {
      q = ProcessingInstruction(lt);
    } else {
      Err(lt, "unexpected <");
      return;
    }
    if (!q) return;
    // The text up to the next markup.
    p = static_cast<char*>(std::memchr(q, '<', size_t(m_e - q)));
    if (!p) break;
    // Text outside the root element is passed over without decoding.
    if (m_r->cur && p > q) {
      char* text;
      bool allocated;
      if (!DecodeText(q, p, Kind::kContent, &text, &allocated)) return;
      AppendContent(text, m_tmp.size(), allocated);
    }
  }
  if (!m_started)
    Err(m_e, "root tag missing");
  else if (m_r->cur)
    Err(m_e, "unclosed tag <%s>", m_r->cur->name);
}

// Works in two passes. The first only records where names and values begin and end; the second
// writes the NULs. Cutting at once would destroy bytes that scanning still needs: in "<a>" the
// name's NUL falls on the '>', and in "b='1'" it falls on the '='.
char* Parser::StartTag(char* lt) {
  if (m_closed) {
    Err(lt, "markup outside of root element");
    return nullptr;
  }
  struct Att {
    char* name;
    char* nameEnd;
    char* value;  // null: no value
    char* valueEnd;
  };
  std::vector<Att> atts;
  char* p = lt + 1;
  char* nameEnd = p;
  while (nameEnd < m_e && !IsWs(*nameEnd) && *nameEnd != '/' && *nameEnd != '>') ++nameEnd;
  p = nameEnd;
  bool empty = false;
  char* tagEnd = nullptr;
  for (;;) {
    p = SkipWs(p, m_e);
    if (p >= m_e) {
      Err(lt, "missing >");
      return nullptr;
    }
    if (*p == '>') {
      tagEnd = p++;
      break;
    }
    if (*p == '/') {
      if (p + 1 < m_e && p[1] == '>') {
        empty = true;
        tagEnd = p;
        p += 2;
        break;
      }
      Err(lt, "missing >");
      return nullptr;
    }
    // A name without '=' is accepted; its value pointer stays null and the attribute ends up with
    // an empty text.
    Att a{p, p, nullptr, nullptr};
    while (a.nameEnd < m_e && !IsWs(*a.nameEnd) && *a.nameEnd != '=' && *a.nameEnd != '/' && *a.nameEnd != '>')
      ++a.nameEnd;
    if (a.nameEnd == a.name) {  // '=' with no name
      Err(lt, "missing >");
      return nullptr;
    }
    p = SkipWs(a.nameEnd, m_e);
    if (p < m_e && *p == '=') {
      p = SkipWs(p + 1, m_e);
      if (p >= m_e || (*p != '"' && *p != '\'')) {
        Err(lt, "missing >");
        return nullptr;
      }
      char quote = *p;
      a.value = p + 1;
      // Only the same kind of quote ends the value, so '>' and '/' inside it do not end the tag.
      a.valueEnd = static_cast<char*>(std::memchr(a.value, quote, size_t(m_e - a.value)));
      if (!a.valueEnd) {
        Err(p, "missing %c", quote);
        return nullptr;
      }
      p = a.valueEnd + 1;
    }
    atts.push_back(a);
  }
  // The whole tag is known: now its texts are cut out of the buffer.
  CountTo(tagEnd + 1);
  *nameEnd = '\0';
  char* name = lt + 1;
  char** attr = g_noAttr;
  if (!atts.empty()) {
    const int n = int(atts.size());
    attr = static_cast<char**>(std::malloc(sizeof(char*) * size_t(2 * n + 2)));
    unsigned char* flags = static_cast<unsigned char*>(std::calloc(size_t(n) + 1, 1));
    attr[2 * n] = nullptr;
    attr[2 * n + 1] = reinterpret_cast<char*>(flags);
    for (int i = 0; i < n; ++i) {
      attr[2 * i] = atts[size_t(i)].name;
      // Every value begins as the static empty text with a zero flag, so the list can be freed at
      // whatever attribute a decoding error stops.
      attr[2 * i + 1] = g_empty;
    }
    // Attributes are set on the element before values are decoded, so a
    // failure leaves nothing unowned.
    OpenElement(name);
    m_r->cur->attr = attr;
    for (Att& a : atts) *a.nameEnd = '\0';
    for (int i = 0; i < n; ++i) {
      Att& a = atts[size_t(i)];
      if (!a.value) continue;
      // The ATTLIST must come before the element to matter here: a type other than CDATA has its
      // white space collapsed, and undeclared attributes are treated as CDATA.
      const AttDecl* d = FindDecl(m_r, name, a.name);
      char* text;
      bool allocated;
      if (!DecodeText(a.value, a.valueEnd, d && !d->cdata ? Kind::kAttrToken : Kind::kAttrCdata, &text, &allocated))
        return nullptr;
      attr[2 * i + 1] = text;
      if (allocated) flags[i] |= XML_TXTM;
    }
  } else {
    OpenElement(name);
  }
  // "<a/>" takes the same path as "<a></a>": it is opened, given its attributes and closed at
  // once.
  if (empty) CloseElement();
  return p;
}

char* Parser::EndTag(char* lt) {
  char* name = lt + 2;
  char* p = name;
  while (p < m_e && !IsWs(*p) && *p != '>') ++p;
  const size_t n = size_t(p - name);
  p = SkipWs(p, m_e);
  if (p >= m_e || *p != '>') {
    Err(lt, "missing >");
    return nullptr;
  }
  XmlNode* cur = m_r->cur;
  // The name in the closing tag has no NUL behind it, so the length is compared first. cur is null
  // before the root opens and after it closes, which makes a stray closing tag there an error too.
  if (!cur || std::strlen(cur->name) != n || std::memcmp(cur->name, name, n) != 0) {
    Err(lt, "unexpected closing tag </%.*s>", int(n), name);
    return nullptr;
  }
  CloseElement();
  return p + 1;
}

// Past the '>' that ends a declaration starting at p, quoted texts skipped;
// null when there is none.
char* Parser::SkipDecl(char* p) {
  while (p < m_e && *p != '>') {
    if (*p == '"' || *p == '\'') {
      char* q = static_cast<char*>(std::memchr(p + 1, *p, size_t(m_e - p - 1)));
      if (!q) return nullptr;
      p = q;
    }
    ++p;
  }
  return p < m_e ? p + 1 : nullptr;
}

char* Parser::Doctype(char* lt) {
  // Steps over the 9 characters of "<!DOCTYPE". The name and external identifiers are skipped,
  // with quoted parts jumped so that a '[' or '>' inside them is not taken for the real one.
  char* p = lt + 9;
  while (p < m_e && *p != '>' && *p != '[') {
    if (*p == '"' || *p == '\'') {
      char* q = static_cast<char*>(std::memchr(p + 1, *p, size_t(m_e - p - 1)));
      if (!q) break;
      p = q;
    }
    ++p;
  }
  if (p < m_e && *p == '[') {
    p = InternalSubset(p + 1, lt);
    if (!p) return nullptr;
    p = SkipWs(p, m_e);
  }
  if (p >= m_e || *p != '>') {
    Err(lt, "unclosed <!DOCTYPE");
    return nullptr;
  }
  return p + 1;
}

// Goes through the declarations up to the ']' and returns the place after it. ENTITY and ATTLIST
// must be tested before the general "<!" case, which would skip them. Comments and processing
// instructions look for their own end marks, because SkipDecl() would trip over an apostrophe in
// them.
char* Parser::InternalSubset(char* p, char* lt) {
  for (;;) {
    p = SkipWs(p, m_e);
    if (p >= m_e) {
      Err(lt, "unclosed <!DOCTYPE");
      return nullptr;
    }
    if (*p == ']') return p + 1;
    if (StartsWith(p, m_e, "<!ENTITY")) {
      p = EntityDecl(p);
    } else if (StartsWith(p, m_e, "<!ATTLIST")) {
      p = AttlistDecl(p);
    } else if (StartsWith(p, m_e, "<!--")) {
      char* end = Find(p + 4, m_e, "-->");
      if (!end) {
        Err(p, "unclosed <!--");
        return nullptr;
      }
      p = end + 3;
    } else if (StartsWith(p, m_e, "<?")) {
      char* end = Find(p + 2, m_e, "?>");
      if (!end) {
        Err(p, "unclosed <?");
        return nullptr;
      }
      p = end + 2;
    } else if (StartsWith(p, m_e, "<!")) {
      p = SkipDecl(p + 2);
      if (!p) Err(lt, "unclosed <!DOCTYPE");
    } else {
      ++p;  // parameter-entity references and stray text
    }
    if (!p) return nullptr;
  }
}

char* Parser::EntityDecl(char* decl) {
  char* p = SkipWs(decl + 8, m_e);
  bool parameter = false;
  if (p < m_e && *p == '%') {
    parameter = true;
    p = SkipWs(p + 1, m_e);
  }
  char* name = p;
  while (p < m_e && !IsWs(*p) && *p != '>' && *p != '"' && *p != '\'') ++p;
  char* nameEnd = p;
  p = SkipWs(p, m_e);
  if (p >= m_e) {
    Err(decl, "unclosed <!DOCTYPE");
    return nullptr;
  }
  if (nameEnd == name || (*p != '"' && *p != '\'')) {  // external or malformed: ignored
    p = SkipDecl(p);
    if (!p) Err(decl, "unclosed <!DOCTYPE");
    return p;
  }
  char quote = *p;
  char* value = p + 1;
  char* valueEnd = static_cast<char*>(std::memchr(value, quote, size_t(m_e - value)));
  if (!valueEnd) {
    Err(p, "missing %c", quote);
    return nullptr;
  }
  // The end of the declaration is found while the closing quote and the name's end are still
  // untouched; after that the texts may be cut.
  char* end = SkipDecl(valueEnd + 1);
  if (!end) {
    Err(decl, "unclosed <!DOCTYPE");
    return nullptr;
  }
  m_tmp.clear();
  m_decodeAt = decl;
  if (!Decode(value, valueEnd, Kind::kEntityValue, 0, false, m_tmp)) return nullptr;
  // A copy, because the name in the buffer gets its NUL only once the declaration has been
  // accepted.
  const std::string nameText(name, size_t(nameEnd - name));
  EntityTable& table = parameter ? m_r->pent : m_r->ent;
  if (Circular(table, parameter ? '%' : '&', nameText.c_str(), m_tmp)) {
    Err(decl, "circular entity declaration &%s", nameText.c_str());
    return nullptr;
  }
  bool allocated;
  char* text = Place(value, valueEnd, m_tmp, &allocated);
  // The table holds plain pointers, so a value that did not fit in place is listed here and
  // FreeNode() releases it with the root.
  if (allocated) m_r->owned.push_back(text);
  *nameEnd = '\0';
  table.Add(name, text);
  return end;
}

// Reads every attribute of the list before cutting anything, for the same reason as StartTag().
// All entries share the elem pointer, which becomes a C string only when elemEnd is overwritten
// after the loop.
char* Parser::AttlistDecl(char* decl) {
  struct Pending {
    char* name;
    char* nameEnd;
    char* value;
    char* valueEnd;
    bool cdata;
  };
  std::vector<Pending> pending;
  char* p = SkipWs(decl + 9, m_e);
  char* elem = p;
  while (p < m_e && !IsWs(*p) && *p != '>') ++p;
  char* elemEnd = p;
  for (;;) {
    p = SkipWs(p, m_e);
    if (p >= m_e) {
      Err(decl, "unclosed <!ATTLIST");
      return nullptr;
    }
    if (*p == '>') break;
    Pending a{p, p, nullptr, nullptr, true};
    while (a.nameEnd < m_e && !IsWs(*a.nameEnd) && *a.nameEnd != '>') ++a.nameEnd;
    p = SkipWs(a.nameEnd, m_e);
    if (p >= m_e) {
      Err(decl, "unclosed <!ATTLIST");
      return nullptr;
    }
    // A name that no start tag could hold.
    if (*p == '>' || std::memchr(a.name, '=', size_t(a.nameEnd - a.name)) ||
        std::memchr(a.name, '/', size_t(a.nameEnd - a.name))) {
      Err(decl, "malformed <!ATTLIST");
      return nullptr;
    }
    // The type: CDATA, a keyword, NOTATION (...) or an enumeration.
    char* type = p;
    while (p < m_e && !IsWs(*p) && *p != '>' && *p != '(') ++p;
    // Only the exact word CDATA keeps white space as written; every other type makes the value a
    // token, whose spaces are collapsed.
    a.cdata = p - type == 5 && std::memcmp(type, "CDATA", 5) == 0;
    p = SkipWs(p, m_e);
    if (p < m_e && *p == '(') {
      a.cdata = false;
      char* close = static_cast<char*>(std::memchr(p, ')', size_t(m_e - p)));
      if (!close) {
        Err(decl, "unclosed <!ATTLIST");
        return nullptr;
      }
      p = SkipWs(close + 1, m_e);
    }
    if (p >= m_e) {
      Err(decl, "unclosed <!ATTLIST");
      return nullptr;
    }
    if (*p == '#') {
      char* word = p;
      while (p < m_e && !IsWs(*p) && *p != '>') ++p;
      const size_t n = size_t(p - word);
      // #FIXED is followed by a quoted value and falls through to read it. #REQUIRED and #IMPLIED
      // have none, so the entry is stored with a null value; it still matters, since it carries
      // the attribute's type.
      if (n == 6 && std::memcmp(word, "#FIXED", 6) == 0) {
        p = SkipWs(p, m_e);
      } else if ((n == 9 && std::memcmp(word, "#REQUIRED", 9) == 0) ||
                 (n == 8 && std::memcmp(word, "#IMPLIED", 8) == 0)) {
        pending.push_back(a);
        continue;
      } else {
        Err(decl, "malformed <!ATTLIST");
        return nullptr;
      }
    }
    if (p >= m_e) {
      Err(decl, "unclosed <!ATTLIST");
      return nullptr;
    }
    if (*p != '"' && *p != '\'') {
      Err(decl, "malformed <!ATTLIST");
      return nullptr;
    }
    char quote = *p;
    a.value = p + 1;
    a.valueEnd = static_cast<char*>(std::memchr(a.value, quote, size_t(m_e - a.value)));
    if (!a.valueEnd) {
      Err(p, "missing %c", quote);
      return nullptr;
    }
    p = a.valueEnd + 1;
    pending.push_back(a);
  }
  char* end = p + 1;
  CountTo(end);
  *elemEnd = '\0';
  for (Pending& a : pending) {
    *a.nameEnd = '\0';
    const char* value = nullptr;
    if (a.value) {
      char* text;
      bool allocated;
      if (!DecodeText(a.value, a.valueEnd, a.cdata ? Kind::kAttrCdata : Kind::kAttrToken, &text, &allocated))
        return nullptr;
      if (allocated) m_r->owned.push_back(text);
      value = text;
    }
    // The first declaration of an attribute wins, even when it has no default and a later one
    // does.
    if (!FindDecl(m_r, elem, a.name)) m_r->attdecl.push_back({elem, a.name, value, a.cdata});
  }
  return end;
}

// Splits the text between "<?" and "?>" into a target and its data and files it twice: by target
// for xml_pi() and in document order for the writer.
char* Parser::ProcessingInstruction(char* lt) {
  char* target = lt + 2;
  char* end = Find(target, m_e, "?>");
  if (!end) {
    Err(lt, "unclosed <?");
    return nullptr;
  }
  char* targetEnd = target;
  while (targetEnd < end && !IsWs(*targetEnd)) ++targetEnd;
  // Without data this stops at end, which is about to hold a NUL, so data is an empty string and
  // not null.
  char* data = SkipWs(targetEnd, end);
  CountTo(end + 1);
  *end = '\0';
  *targetEnd = '\0';
  // The XML declaration is not kept as a processing instruction; only its standalone value is
  // read.
  if (std::strcmp(target, "xml") == 0) {
    const char* st = std::strstr(data, "standalone");
    if (st) {
      // 10 is the length of "standalone"; the span then jumps blanks, '=' and the opening quote,
      // so standalone="yes" leaves st at "yes".
      st += 10;
      st += std::strspn(st, " \t\r\n='\"");
      if (std::strncmp(st, "yes", 3) == 0) m_r->standalone = true;
    }
    return end + 2;
  }
  PiGroup* group = nullptr;
  for (PiGroup& g : m_r->pi)
    if (std::strcmp(g.target, target) == 0) group = &g;
  if (!group) {
    m_r->pi.push_back({target, {nullptr}});
    group = &m_r->pi.back();
  }
  // The closing null is replaced by the new entry and put back behind it, so the array xml_pi()
  // returns is terminated after each step.
  group->data.back() = data;
  group->data.push_back(nullptr);
  // Instructions inside the root element count as not before it, and xml_toxml() writes them after
  // the element.
  m_r->piOrder.push_back({target, data, !m_started});
  return end + 2;
}

// UTF-16 with its byte-order mark to UTF-8; false on an odd length, a lone
// surrogate or a broken mark.
bool Utf16ToUtf8(const unsigned char* b, size_t len, std::string& out) {
  // Needs at least one byte; xml_parse_str() calls it only when the first one is FE or FF. FE
  // means big-endian, and the second byte must complete the mark.
  const bool be = b[0] == 0xFE;
  if (len < 2 || b[1] != (be ? 0xFF : 0xFE)) return false;
  auto unit = [&](size_t i) { return be ? unsigned(b[i] << 8 | b[i + 1]) : unsigned(b[i + 1] << 8 | b[i]); };
  size_t i = 2;
  while (i < len) {
    if (i + 1 >= len) return false;
    unsigned u = unit(i);
    i += 2;
    // A zero unit ends the text, just as a NUL byte ends an 8-bit document.
    if (u == 0) break;
    unsigned long c = u;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= len) return false;
      unsigned w = unit(i);
      if (w < 0xDC00 || w > 0xDFFF) return false;
      i += 2;
      // Each half gives 10 bits above 0x10000: D83D DE00 makes 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      c = 0x10000 + ((unsigned long)(u - 0xD800) << 10) + (w - 0xDC00);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    }
    AppendUtf8(out, c);
  }
  return true;
}

// ------------------------------------------------------------------ writer

void Encode(std::string& out, const char* s, size_t n, bool attr) {
  for (size_t i = 0; i < n; ++i) {
    switch (s[i]) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (attr) out += "&quot;";
        else out += '"';
        break;
      case '\t':
        // Decode() would turn a raw tab in an attribute into a space when the output is read back,
        // but replaces a character reference as it is. In content a tab needs no such care.
        if (attr) out += "&#x9;";
        else out += '\t';
        break;
      default: out += s[i];
    }
  }
}

void WriteAttr(std::string& out, const char* name, const char* value) {
  out += ' ';
  out += name;
  out += "=\"";
  Encode(out, value, std::strlen(value), true);
  out += '"';
}

const char* TextOf(const XmlNode* n) { return n->txt ? n->txt : ""; }

// "<name attrs" and ">" or "/>"; true when the element was closed with it.
bool WriteStartTag(std::string& out, XmlNode* n, const XmlRoot* root) {
  out += '<';
  out += n->name ? n->name : "";
  bool any = false;
  for (int i = 0; n->attr[2 * i]; ++i) {
    WriteAttr(out, n->attr[2 * i], n->attr[2 * i + 1] ? n->attr[2 * i + 1] : "");
    any = true;
  }
  if (root) {
    // The output carries no DOCTYPE, so defaults from it are written out as ordinary attributes
    // unless the element sets them itself. A detached subtree has no root and gets none.
    for (size_t i = 0; i < root->attdecl.size(); ++i) {
      const AttDecl& d = root->attdecl[i];
      if (!d.value || !Same(d.elem, n->name)) continue;
      bool set = false;
      for (int j = 0; n->attr[2 * j] && !set; ++j) set = Same(n->attr[2 * j], d.name);
      if (set) continue;
      WriteAttr(out, d.name, d.value);
      any = true;
    }
  }
  // The short form needs at least one attribute: an empty element is written as "<a></a>" without
  // any and as "<a b="1"/>" with one.
  if (any && !n->child && !*TextOf(n)) {
    out += "/>";
    return true;
  }
  out += '>';
  return false;
}

void WriteEndTag(std::string& out, XmlNode* n) {
  out += "</";
  out += n->name ? n->name : "";
  out += '>';
}

void WritePi(std::string& out, const PiEntry& pi) {
  out += "<?";
  out += pi.target;
  if (*pi.data) out += ' ';
  out += pi.data;
  out += "?>";
}

// The element top and everything below it, walked without recursion.
void WriteTree(std::string& out, XmlNode* top, const XmlRoot* root) {
  std::vector<size_t> lens;  // content length of each open element
  XmlNode* n = top;
  for (;;) {
    // n is to be written; its parent's content before it is out already.
    bool descended = false;
    if (!WriteStartTag(out, n, root)) {
      const char* txt = TextOf(n);
      const size_t len = std::strlen(txt);
      if (n->child) {
        lens.push_back(len);
        // Offsets are limited to the text length, because xml_set_txt() may have put in a shorter
        // text than the children were placed in. With "abd" and a child at 2, "ab" goes out here
        // and "d" after the child.
        size_t upto = n->child->off < len ? n->child->off : len;
        Encode(out, txt, upto, false);
        n = n->child;
        descended = true;
      } else {
        Encode(out, txt, len, false);
        WriteEndTag(out, n);
      }
    }
    if (descended) continue;
    // n is complete: on to its next sibling, or close the parents.
    for (;;) {
      // Tested before the ordered list is followed, so the siblings of top are not written.
      if (n == top) return;
      XmlNode* p = n->parent;
      const char* txt = TextOf(p);
      const size_t len = lens.back();
      const size_t from = n->off < len ? n->off : len;
      if (n->ordered) {
        size_t to = n->ordered->off < len ? n->ordered->off : len;
        // Should the next child have a smaller offset than this one, nothing is written between
        // them; without this to - from would wrap around.
        if (to < from) to = from;
        Encode(out, txt + from, to - from, false);
        n = n->ordered;
        break;
      }
      Encode(out, txt + from, len - from, false);
      WriteEndTag(out, p);
      lens.pop_back();
      // The parent is now complete in its turn, and the loop continues with what follows it.
      n = p;
    }
  }
}

void FreeAttrs(char** attr) {
  if (!attr || attr == g_noAttr) return;
  // Counted first, since the flags pointer is found from the number of pairs.
  const int n = AttrCount(attr);
  unsigned char* flags = AttrFlags(attr, n);
  for (int i = 0; i < n; ++i) {
    if (flags[i] & XML_NAMEM) std::free(attr[2 * i]);
    if (flags[i] & XML_TXTM) std::free(attr[2 * i + 1]);
  }
  std::free(flags);
  std::free(attr);
}

// Releases one node and what its flags say it owns, without looking at its children or siblings;
// callers must have saved those links. A text without XML_TXTM belongs to the buffer or to the
// caller and is left alone.
void FreeNode(XmlNode* n) {
  if (n->flags & XML_NAMEM) std::free(n->name);
  if (n->flags & XML_TXTM) std::free(n->txt);
  FreeAttrs(n->attr);
  if (n->flags & kRootFlag) {
    XmlRoot* r = static_cast<XmlRoot*>(n);
    for (char* t : r->owned) std::free(t);
    std::free(r->u);
    // A buffer passed to xml_parse_str() stays with the caller; just the one xml_parse_fp()
    // allocated goes with the root.
    if (r->readerOwned) std::free(r->m);
    delete r;
  } else {
    std::free(n);
  }
}

// Frees a chain of siblings and everything below them, without recursion:
// each node's children are spliced into the chain before it goes.
void FreeChain(XmlNode* n) {
  while (n) {
    if (n->child) {
      // A chain n, x where n has children a, b becomes n, a, b, x before n is freed. Deep trees
      // therefore use no stack, and following ordered alone reaches every node.
      XmlNode* last = n->child;
      while (last->ordered) last = last->ordered;
      last->ordered = n->ordered;
      n->ordered = n->child;
      n->child = nullptr;
    }
    XmlNode* next = n->ordered;
    FreeNode(n);
    n = next;
  }
}

// Rebuilds the name groups of p's children from their document order.
void RelinkGroups(XmlNode* p) {
  // The ordered list is taken as the truth and must already be right; next and sibling are wiped
  // and rebuilt from it. Each child is compared with the heads of the names found so far.
  std::vector<std::pair<XmlNode*, XmlNode*>> groups;  // head, tail
  XmlNode* lastHead = nullptr;
  for (XmlNode* c = p->child; c; c = c->ordered) {
    c->next = nullptr;
    c->sibling = nullptr;
    bool found = false;
    for (auto& g : groups) {
      if (Same(g.first->name, c->name)) {
        g.second->next = c;
        g.second = c;
        found = true;
        break;
      }
    }
    if (found) continue;
    groups.push_back({c, c});
    if (lastHead) lastHead->sibling = c;
    lastHead = c;
  }
}

}  // namespace

// ------------------------------------------------------------------ interface

XmlNode* xml_parse_str(char* s, size_t len) {
  // The root is returned even when parsing fails, so callers have to ask xml_error() and must free
  // it in either case. The text in s is modified during the parse and the nodes point into it.
  XmlRoot* r = NewRoot(nullptr);
  r->m = s;
  r->len = len;
  if (!s) len = 0;
  // The document ends at the first NUL or after len bytes, whichever comes first.
  size_t n = len ? ::strnlen(s, len) : 0;
  char* start = s;
  char* end = s ? s + n : nullptr;
  if (n > 0 && (static_cast<unsigned char>(s[0]) == 0xFE || static_cast<unsigned char>(s[0]) == 0xFF)) {
    std::string text;
    // Gets the full len, because UTF-16 text is full of zero bytes and n would stop at the first.
    // The tree then points into the converted copy, not into s.
    if (!Utf16ToUtf8(reinterpret_cast<const unsigned char*>(s), len, text)) {
      std::snprintf(r->err, sizeof r->err, "[error near line 1]: malformed UTF-16");
      return r;
    }
    r->u = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(r->u, text.data(), text.size());
    r->u[text.size()] = '\0';
    start = r->u;
    end = r->u + ::strnlen(r->u, text.size());
  }
  r->s = start;
  r->e = end;
  if (start == end) {
    std::snprintf(r->err, sizeof r->err, "[error near line 1]: root tag missing");
    return r;
  }
  Parser(r, start, end).Run();
  return r;
}

XmlNode* xml_parse_fp(FILE* fp) {
  if (!fp) return nullptr;
  size_t cap = XML_BUFSIZE, len = 0;
  char* buf = static_cast<char*>(std::malloc(cap));
  for (;;) {
    // Ensures room for a whole XML_BUFSIZE before each read. A read that comes back short ends the
    // loop.
    if (cap - len < XML_BUFSIZE) {
      cap *= 2;
      buf = static_cast<char*>(std::realloc(buf, cap));
    }
    size_t got = std::fread(buf + len, 1, XML_BUFSIZE, fp);
    len += got;
    if (got < XML_BUFSIZE) break;
  }
  XmlNode* root = xml_parse_str(buf, len);
  // Set after the parse: from here on xml_free() on the root also releases the buffer.
  static_cast<XmlRoot*>(root)->readerOwned = true;
  return root;
}

XmlNode* xml_child(XmlNode* xml, const char* name) {
  if (!xml || !name) return nullptr;
  // The sibling list holds the first element of each distinct name, so the match is the first
  // child with that name; xml_idx() reaches the others.
  XmlNode* c = xml->child;
  while (c && !Same(c->name, name)) c = c->sibling;
  return c;
}

XmlNode* xml_idx(XmlNode* xml, int idx) {
  if (idx < 0) return nullptr;
  // Index 0 is the element itself; running off the end of the group gives null.
  for (; xml && idx > 0; --idx) xml = xml->next;
  return xml;
}

const char* xml_attr(XmlNode* xml, const char* attr) {
  if (!xml || !attr) return nullptr;
  // Attributes set on the element come before declared defaults, and the climb to the root happens
  // only when none matches.
  for (int i = 0; xml->attr[2 * i]; ++i)
    if (Same(xml->attr[2 * i], attr)) return xml->attr[2 * i + 1];
  const AttDecl* d = FindDecl(RootOf(xml), xml->name, attr);
  return d ? d->value : nullptr;
}

// Follows a path given as pairs of a name and an int, ended by a null name or a negative index.
// The pairs "a", 1, "b", -1 lead to the first b in the second a. A step that finds nothing ends
// the walk with null.
XmlNode* xml_get(XmlNode* xml, ...) {
  va_list ap;
  va_start(ap, xml);
  while (xml) {
    const char* name = va_arg(ap, const char*);
    if (!name || !*name) break;
    int idx = va_arg(ap, int);
    xml = xml_child(xml, name);
    // Leaves before xml_idx(), which would answer null for a negative index.
    if (idx < 0) break;
    xml = xml_idx(xml, idx);
  }
  va_end(ap);
  return xml;
}

const char** xml_pi(XmlNode* xml, const char* target) {
  XmlRoot* r = RootOf(xml);
  // A static empty list and not null, so callers can loop over the result without a test.
  if (!r || !target) return g_noPi;
  for (PiGroup& g : r->pi)
    if (std::strcmp(g.target, target) == 0) return g.data.data();
  return g_noPi;
}

const char* xml_error(XmlNode* xml) {
  XmlRoot* r = RootOf(xml);
  // The text lives in the root record and lasts as long as it does; it is empty when no error was
  // stored.
  return r ? r->err : "";
}

// The name is stored, not copied, so the string must outlive the element, or be a malloc block
// handed over by setting XML_NAMEM.
XmlNode* xml_new(const char* name) { return NewRoot(name); }

XmlNode* xml_add_child(XmlNode* xml, const char* name, size_t off) {
  if (!xml || !name) return nullptr;
  XmlNode* c = static_cast<XmlNode*>(std::calloc(1, sizeof(XmlNode)));
  c->name = const_cast<char*>(name);
  c->attr = g_noAttr;
  c->txt = g_empty;
  c->off = off;
  c->parent = xml;
  XmlNode* head = xml->child;
  if (!head) {
    xml->child = c;
    return c;
  }
  // Every list is in (offset, insertion) order: a new element goes after
  // those at its offset.
  XmlNode* sHead = head;  // the name groups' heads, head first
  XmlNode* prev = nullptr;
  XmlNode* g = head;
  while (g && !Same(g->name, name)) {
    prev = g;
    g = g->sibling;
  }
  // The group already starts at or before off, so c goes inside it and the list of heads does not
  // change.
  if (g && g->off <= off) {
    XmlNode* t = g;
    while (t->next && t->next->off <= off) t = t->next;
    c->next = t->next;
    t->next = c;
  } else {
    // With b at 0 and a at 5, adding an a at 2 makes the new one the head: the old a leaves the
    // sibling list and becomes c->next, and c is then placed among the heads by its offset, after
    // b.
    if (g) {  // c heads the group now
      if (prev) prev->sibling = g->sibling;
      else sHead = g->sibling;
      g->sibling = nullptr;
      c->next = g;
    }
    XmlNode* sp = nullptr;
    XmlNode* sc = sHead;
    while (sc && sc->off <= off) {
      sp = sc;
      sc = sc->sibling;
    }
    c->sibling = sc;
    if (sp) sp->sibling = c;
  }
  if (head->off <= off) {
    XmlNode* t = head;
    while (t->ordered && t->ordered->off <= off) t = t->ordered;
    c->ordered = t->ordered;
    t->ordered = c;
  } else {
    // xml->child starts both the ordered and the sibling list. An offset below the first child's
    // is also below that of every head, so c has become the first head above as well.
    c->ordered = head;
    xml->child = c;
  }
  return c;
}

// Stores the pointer without copying and drops the ownership mark. To hand over a malloc block,
// the caller sets XML_TXTM with xml_set_flag() after this call.
XmlNode* xml_set_txt(XmlNode* xml, const char* txt) {
  if (!xml) return nullptr;
  if (xml->flags & XML_TXTM) std::free(xml->txt);
  xml->flags &= short(~XML_TXTM);
  xml->txt = txt ? const_cast<char*>(txt) : g_empty;
  return xml;
}

XmlNode* xml_set_attr(XmlNode* xml, const char* name, const char* value) {
  if (!xml) return nullptr;
  // XML_DUP means that name and value are heap strings given to the element. It is good for one
  // call only and is cleared even if the call changes nothing.
  const bool dup = xml->flags & XML_DUP;
  xml->flags &= short(~XML_DUP);
  if (!name) return xml;
  const int n = AttrCount(xml->attr);
  int i = 0;
  while (i < n && !Same(xml->attr[2 * i], name)) ++i;
  if (i == n) {
    if (!value) {
      // Removing an attribute that is not there stores nothing, so the name handed over has to be
      // released here.
      if (dup) std::free(const_cast<char*>(name));
      return xml;
    }
    // Room for the old pairs, the new one, the null and the flags pointer: with one attribute
    // present that makes 6 slots. The shared empty list is never written to, only replaced.
    char** attr = static_cast<char**>(std::malloc(sizeof(char*) * size_t(2 * n + 4)));
    unsigned char* flags = static_cast<unsigned char*>(std::calloc(size_t(n) + 2, 1));
    if (xml->attr != g_noAttr) {
      std::memcpy(attr, xml->attr, sizeof(char*) * size_t(2 * n));
      std::memcpy(flags, AttrFlags(xml->attr, n), size_t(n));
      std::free(AttrFlags(xml->attr, n));
      std::free(xml->attr);
    }
    attr[2 * n] = const_cast<char*>(name);
    attr[2 * n + 1] = const_cast<char*>(value);
    attr[2 * n + 2] = nullptr;
    attr[2 * n + 3] = reinterpret_cast<char*>(flags);
    flags[n] = dup ? (XML_NAMEM | XML_TXTM) : 0;
    xml->attr = attr;
    return xml;
  }
  unsigned char* flags = AttrFlags(xml->attr, n);
  if (dup) std::free(const_cast<char*>(name));  // the stored name stays
  if (flags[i] & XML_TXTM) std::free(xml->attr[2 * i + 1]);
  if (value) {
    xml->attr[2 * i + 1] = const_cast<char*>(value);
    // The bit for the name is kept, because the stored name stays, while the bit for the value is
    // set anew from this call.
    flags[i] = (flags[i] & XML_NAMEM) | (dup ? XML_TXTM : 0);
    return xml;
  }
  if (flags[i] & XML_NAMEM) std::free(xml->attr[2 * i]);
  // Pairs, the end marker and the flags move down by one.
  std::memmove(&xml->attr[2 * i], &xml->attr[2 * i + 2], sizeof(char*) * size_t(2 * (n - i - 1)));
  std::memmove(&flags[i], &flags[i + 1], size_t(n - i));
  xml->attr[2 * (n - 1)] = nullptr;
  xml->attr[2 * (n - 1) + 1] = reinterpret_cast<char*>(flags);
  return xml;
}

XmlNode* xml_set_flag(XmlNode* xml, short flag) {
  if (xml) xml->flags |= flag;
  return xml;
}

// Takes an element with its subtree out of its parent, whose text is unchanged. Names and texts
// still point where they did, so the old document has to live as long as the cut element uses its
// buffer.
XmlNode* xml_cut(XmlNode* xml) {
  if (!xml) return nullptr;
  XmlNode* p = xml->parent;
  if (p) {
    if (p->child == xml) {
      p->child = xml->ordered;
    } else {
      XmlNode* t = p->child;
      while (t && t->ordered != xml) t = t->ordered;
      if (t) t->ordered = xml->ordered;
    }
    RelinkGroups(p);
  }
  xml->parent = nullptr;
  // Clearing ordered matters beyond tidiness: xml_free() also frees the siblings it leads to.
  xml->ordered = xml->sibling = xml->next = nullptr;
  return xml;
}

// Returns a malloc block that the caller frees. For an element below the root, declared defaults
// are still taken from its root, but processing instructions are written only when xml is the root
// itself.
char* xml_toxml(XmlNode* xml, int declaration) {
  std::string out;
  if (declaration) out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  if (xml) {
    XmlRoot* root = RootOf(xml);
    const bool isRoot = xml->flags & kRootFlag;
    if (isRoot)
      for (const PiEntry& pi : static_cast<XmlRoot*>(xml)->piOrder)
        if (pi.beforeRoot) {
          WritePi(out, pi);
          out += '\n';
        }
    // The name is null when parsing failed before the root element, and then no element is
    // written.
    if (xml->name) WriteTree(out, xml, root);
    if (isRoot)
      for (const PiEntry& pi : static_cast<XmlRoot*>(xml)->piOrder)
        if (!pi.beforeRoot) {
          out += '\n';
          WritePi(out, pi);
        }
  }
  char* s = static_cast<char*>(std::malloc(out.size() + 1));
  std::memcpy(s, out.data(), out.size());
  s[out.size()] = '\0';
  return s;
}

void xml_free(XmlNode* xml) {
  if (!xml) return;
  // Both lists are saved and unhooked first, so FreeNode() deals with this node alone. The
  // parent's pointers are not touched: an element still in a tree has to go through xml_cut()
  // before it is freed, which also spares its following siblings.
  XmlNode* children = xml->child;
  XmlNode* siblings = xml->ordered;
  xml->child = xml->ordered = nullptr;
  FreeChain(children);
  FreeChain(siblings);  // the following siblings of a non-root node, with theirs
  FreeNode(xml);
}
