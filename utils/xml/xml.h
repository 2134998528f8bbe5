#pragma once
// A small XML reader and writer for configuration-sized documents. The reader
// parses a document held in one buffer in place (the buffer is changed and
// must outlive the tree) into XmlNode records; the writer turns a tree back
// into text. Null nodes give null results and no action.
//
// The reader never looks past the given length, caps entity expansion in
// depth and in total size, and frees and writes trees of any depth or width
// without recursion.
#include <cstddef>
#include <cstdio>

constexpr short XML_NAMEM = 0x80;  // the name belongs to the node
constexpr short XML_TXTM = 0x40;   // the content belongs to the node
constexpr short XML_DUP = 0x20;    // the next attribute set belongs to the node

constexpr int XML_ERRL = 128;       // longest error text, with its NUL
constexpr size_t XML_BUFSIZE = 1024;  // block size of stream reads

// Limits of entity expansion: nesting depth, and bytes produced by entity
// replacement in one document.
constexpr int XML_MAX_ENTITY_DEPTH = 32;
constexpr size_t XML_MAX_ENTITY_BYTES = size_t(1) << 20;

struct XmlNode {
  char* name;      // tag name
  char** attr;     // name, value, ..., null, then one ownership byte per attribute
  char* txt;       // character content, "" when none
  size_t off;      // position within the parent's content
  XmlNode* next;   // next element with the same name under the same parent
  XmlNode* sibling;  // first element of the next name group
  XmlNode* ordered;  // next element under the same parent, in document order
  XmlNode* child;    // first child, in document order
  XmlNode* parent;
  short flags;
};

// Parses s (ending at its first NUL or after len bytes); returns the root,
// which carries an error text when the parse failed.
XmlNode* xml_parse_str(char* s, size_t len);
// Reads an open stream to its end and parses what it read.
XmlNode* xml_parse_fp(FILE* fp);

// The first child named name.
XmlNode* xml_child(XmlNode* xml, const char* name);
// The next element with the same name.
inline XmlNode* xml_next(XmlNode* xml) { return xml ? xml->next : nullptr; }
// The idx-th element of xml's same-name chain (0 is xml).
XmlNode* xml_idx(XmlNode* xml, int idx);
inline const char* xml_name(XmlNode* xml) { return xml ? xml->name : nullptr; }
inline const char* xml_txt(XmlNode* xml) { return xml ? xml->txt : ""; }
// An attribute's value: the element's own, then the default declared for
// its name; null when absent.
const char* xml_attr(XmlNode* xml, const char* attr);
// Follows a path of names and indexes (name, index, ...) ended by an empty
// name or a negative index: xml_get(root, "a", 0, "b", -1).
XmlNode* xml_get(XmlNode* xml, ...);
// The data of the processing instructions of target (a null-ended list).
const char** xml_pi(XmlNode* xml, const char* target);
// The error text of the tree, "" when none.
const char* xml_error(XmlNode* xml);

// A new empty root element (the name stays the caller's unless flagged).
XmlNode* xml_new(const char* name);
// A new empty element at off within xml's content.
XmlNode* xml_add_child(XmlNode* xml, const char* name, size_t off);
// Replaces the content; the new text stays the caller's unless flagged.
XmlNode* xml_set_txt(XmlNode* xml, const char* txt);
// Adds, replaces or (value null) removes an attribute. With XML_DUP set on
// the node, name and value belong to the node from then on.
XmlNode* xml_set_attr(XmlNode* xml, const char* name, const char* value);
XmlNode* xml_set_flag(XmlNode* xml, short flag);
// Detaches xml from its parent and siblings; it then stands alone (its texts
// may still lie in the parsed buffer of the tree it came from).
XmlNode* xml_cut(XmlNode* xml);

// The node and what lies below it as text (malloc'ed, the caller frees it);
// a non-zero declaration puts the XML declaration in front.
char* xml_toxml(XmlNode* xml, int declaration);

// Frees xml, its children and the siblings that follow it, and for a root
// whatever the reader allocated.
void xml_free(XmlNode* xml);
