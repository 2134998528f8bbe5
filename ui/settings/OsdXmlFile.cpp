/*
 * Turns the three OSD texts into a small XML document and back. Save builds the document, checks
 * its size and has the file replaced, while Load reads the file into a buffer, parses it and
 * copies the texts out. The only shared state is the hook that runs before the rename.
 */
#include "ui/settings/OsdXmlFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/atomicfile.h"
#include "common/log.h"
#include "platform/paths.h"
#include "utils/xml/xml.h"

namespace osdxml {
namespace {

Hook g_beforeRename = nullptr;

// The text of one element below the root, "" when it is missing.
std::string TextOf(XmlNode* root, const char* name) {
  XmlNode* n = xml_get(root, name, -1);
  // The text is copied into a string, so it stays valid after Load frees the tree.
  return n ? std::string(xml_txt(n)) : std::string();
}

}  // namespace

std::string FilePath() { return plat::Path(kBoardPath); }

size_t EscapedSize(const std::string& text) {
  size_t n = 0;
  // For example, "a<b&c" counts 1 + 4 + 1 + 5 + 1 = 12 bytes.
  for (char c : text) n += c == '&' ? 5 : c == '<' || c == '>' ? 4 : 1;
  return n;
}

std::string Document(const OsdTexts& texts) {
  XmlNode* root = xml_set_flag(xml_new(strdup(kRoot)), XML_NAMEM);
  const std::pair<const char*, const std::string*> children[] = {
      {kUpperLeft, &texts.upperLeft}, {kBottomLeft, &texts.bottomLeft}, {kTextInput, &texts.textInput}};
  for (const auto& [name, text] : children) {
    XmlNode* child = xml_add_child(root, strdup(name), 0);
    xml_set_txt(child, strdup(text->c_str()));
    // The name and the text are strdup copies; these flags hand them to the tree, so that xml_free
    // releases them.
    xml_set_flag(child, XML_NAMEM | XML_TXTM);
  }
  char* s = xml_toxml(root, 0);
  std::string doc(s);
  std::free(s);
  xml_free(root);
  return doc;
}

bool Load(const std::string& path, OsdTexts* texts) {
  *texts = OsdTexts();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<char> buf(kFileMax, '\0');
  size_t len = 0;
  while (len < buf.size()) {
    ssize_t n = ::read(fd, buf.data() + len, buf.size() - len);
    // An interrupted read is tried again; any other error ends the loop like the end of the file,
    // and the parser judges what has arrived.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    len += size_t(n);
  }
  ::close(fd);
  XmlNode* root = xml_parse_str(buf.data(), buf.size());
  const std::string error = xml_error(root);
  bool ok = error.empty();
  if (ok) {
    texts->upperLeft = TextOf(root, kUpperLeft);
    texts->bottomLeft = TextOf(root, kBottomLeft);
    texts->textInput = TextOf(root, kTextInput);
  } else {
    // A damaged document fills nothing: half of it would be saved back as if whole.
    DVR_ERROR("%s is not a whole document: %s", path.c_str(), error.c_str());
  }
  xml_free(root);
  return ok;
}

bool Save(const std::string& path, const OsdTexts& texts) {
  const std::string doc = Document(texts);
  // A document of exactly kFileMax bytes is still accepted, since Load can read that many.
  if (doc.size() > kFileMax) {
    DVR_ERROR("OSD texts of %zu bytes do not fit the file", doc.size());
    return false;
  }
  return atomicfile::Replace(path, doc.data(), doc.size(), 0644, [] {
    if (g_beforeRename) g_beforeRename();
  });
}

void SetBeforeRenameHook(Hook hook) { g_beforeRename = hook; }

}  // namespace osdxml
