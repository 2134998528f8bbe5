#pragma once
// Helpers of the XML tests: documents parsed from exact-size heap buffers (so
// a read past the given length shows under the sanitizers), trees written
// back, and a check of every link of a tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "utils/xml/xml.h"

namespace xmltest {

// A parsed document and the buffer it lives in.
class Doc {
 public:
  explicit Doc(const std::string& text) : m_buf(new char[text.size() ? text.size() : 1]) {
    std::memcpy(m_buf.get(), text.data(), text.size());
    m_root = xml_parse_str(m_buf.get(), text.size());
  }
  ~Doc() { xml_free(m_root); }
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;

  XmlNode* root() const { return m_root; }
  std::string error() const { return xml_error(m_root); }
  std::string Xml(int declaration = 0) const { return ToXml(m_root, declaration); }

  static std::string ToXml(XmlNode* node, int declaration = 0) {
    char* s = xml_toxml(node, declaration);
    std::string out(s);
    std::free(s);
    return out;
  }

 private:
  std::unique_ptr<char[]> m_buf;
  XmlNode* m_root;
};

// Checks the links of every element below node: children in offset order,
// parents right, the name groups each holding the elements of one name in
// document order and entered from the first child. Returns the number of
// elements below node.
inline size_t CheckLinks(XmlNode* node) {
  size_t count = 0;
  std::vector<XmlNode*> todo = {node};
  while (!todo.empty()) {
    XmlNode* p = todo.back();
    todo.pop_back();
    std::vector<XmlNode*> ordered;
    for (XmlNode* c = p->child; c; c = c->ordered) {
      EXPECT_EQ(c->parent, p);
      if (!ordered.empty()) {
        EXPECT_LE(ordered.back()->off, c->off);
      }
      ordered.push_back(c);
      todo.push_back(c);
    }
    count += ordered.size();
    // The groups as they should be.
    std::vector<std::string> names;
    std::map<std::string, std::vector<XmlNode*>> groups;
    for (XmlNode* c : ordered) {
      if (!groups.count(c->name)) names.push_back(c->name);
      groups[c->name].push_back(c);
    }
    size_t i = 0;
    for (XmlNode* h = p->child; h; h = h->sibling, ++i) {
      if (!(i < names.size())) {
        ADD_FAILURE() << "too many name groups";
        break;
      }
      EXPECT_EQ(std::string(h->name), names[i]);
      std::vector<XmlNode*> members;
      for (XmlNode* m = h; m; m = m->next) members.push_back(m);
      EXPECT_EQ(members, groups[names[i]]) << "group " << names[i];
    }
    EXPECT_EQ(i, names.size());
  }
  return count;
}

}  // namespace xmltest
