#pragma once
// The OSD text file: an XML document holding the upper-left, bottom-left and
// free texts. The texts are bounded so that the document always fits the
// reader's buffer, and the file is replaced through a temporary file, so a
// power cut leaves the old document or the new one.
#include <cstddef>
#include <string>

namespace osdxml {

constexpr const char* kBoardPath = "/mnt/config/OsdXml";
constexpr size_t kFileMax = 10240;  // the reader's buffer
constexpr int kLineMaxChars = 40;   // UTF-16 units of each line edit

constexpr const char* kRoot = "OsdXml";
constexpr const char* kUpperLeft = "UpperLeftText_KEY";
constexpr const char* kBottomLeft = "BottomLeftText_KEY";
constexpr const char* kTextInput = "TextInput_KEY";

namespace detail {
constexpr size_t Len(const char* s) { return *s ? 1 + Len(s + 1) : 0; }
constexpr size_t Element(const char* name) { return 2 * Len(name) + 5; }  // <n></n>
}  // namespace detail

// The document with three empty texts.
constexpr size_t kSkeleton = detail::Element(kRoot) + detail::Element(kUpperLeft) +
                             detail::Element(kBottomLeft) + detail::Element(kTextInput);
// An escaped character takes at most 5 bytes ("&amp;" for one unit).
constexpr size_t kLineMaxBytes = size_t(kLineMaxChars) * 5;
// What the free text may take in the file, escaped: whatever the line edits
// hold, the document fits.
constexpr size_t kTextInputMax = kFileMax - kSkeleton - 2 * kLineMaxBytes;

struct OsdTexts {  // UTF-8
  std::string upperLeft;
  std::string bottomLeft;
  std::string textInput;
};

// The file's path on this board.
std::string FilePath();
// The bytes a text takes in the document.
size_t EscapedSize(const std::string& text);
// The document of the texts, without declaration.
std::string Document(const OsdTexts& texts);
// Reads at most kFileMax bytes of the file into *texts (an element that is
// missing leaves its text empty). False, with *texts empty, when the file is
// missing, unreadable or not a whole document.
bool Load(const std::string& path, OsdTexts* texts);
// Replaces the file with the document of the texts: temporary file, fsync,
// rename. False, the old file kept, when it cannot be written or the
// document would not fit the reader's buffer.
bool Save(const std::string& path, const OsdTexts& texts);

// Tests: runs between the temporary file's fsync and the rename.
using Hook = void (*)();
void SetBeforeRenameHook(Hook hook);

}  // namespace osdxml
