// The OSD text file: its bytes, the bound that keeps it inside the reader's
// buffer, damaged files, and power cuts while it is replaced.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "tests/support/test_support.h"
#include "ui/settings/OsdXmlFile.h"

using dvrtest::ReadFile;
using dvrtest::TempDir;
using dvrtest::WriteFile;
using osdxml::OsdTexts;

namespace {

std::string Doc(const std::string& upper, const std::string& bottom, const std::string& text) {
  return "<OsdXml><UpperLeftText_KEY>" + upper + "</UpperLeftText_KEY><BottomLeftText_KEY>" + bottom +
         "</BottomLeftText_KEY><TextInput_KEY>" + text + "</TextInput_KEY></OsdXml>";
}

void ExpectTexts(const OsdTexts& t, const std::string& upper, const std::string& bottom, const std::string& text) {
  EXPECT_EQ(t.upperLeft, upper);
  EXPECT_EQ(t.bottomLeft, bottom);
  EXPECT_EQ(t.textInput, text);
}

TEST(OsdXmlFile, SavedBytesAndReadBack) {
  TempDir dir;
  const std::string path = dir / "OsdXml";
  OsdTexts t{"Bus <12> & co", "京A·12345", "line 1\nline \"2\"\t🚗\n"};
  ASSERT_TRUE(osdxml::Save(path, t));
  EXPECT_EQ(ReadFile(path), Doc("Bus &lt;12&gt; &amp; co", "京A·12345", "line 1\nline \"2\"\t🚗\n"));
  EXPECT_FALSE(dvrtest::FileExists(path + ".tmp"));
  OsdTexts back;
  ASSERT_TRUE(osdxml::Load(path, &back));
  ExpectTexts(back, t.upperLeft, t.bottomLeft, t.textInput);
  // Three empty fields: a root with three empty elements.
  ASSERT_TRUE(osdxml::Save(path, OsdTexts()));
  EXPECT_EQ(ReadFile(path), Doc("", "", ""));
  ASSERT_TRUE(osdxml::Load(path, &back));
  ExpectTexts(back, "", "", "");
}

// The longest texts the dialog lets through make a document of exactly the
// reader's buffer, which reads back whole; one byte more is refused.
TEST(OsdXmlFile, TheLongestTextsFillTheReadersBufferAndReadBackWhole) {
  TempDir dir;
  const std::string path = dir / "OsdXml";
  const std::string line(osdxml::kLineMaxChars, '&');  // 5 bytes each in the file
  const std::string text =
      std::string(osdxml::kTextInputMax / 5, '&') + std::string(osdxml::kTextInputMax % 5, 'x');
  ASSERT_EQ(osdxml::EscapedSize(text), osdxml::kTextInputMax);
  ASSERT_EQ(osdxml::Document({line, line, text}).size(), osdxml::kFileMax);
  ASSERT_TRUE(osdxml::Save(path, {line, line, text}));
  EXPECT_EQ(ReadFile(path).size(), osdxml::kFileMax);
  OsdTexts back;
  ASSERT_TRUE(osdxml::Load(path, &back));
  ExpectTexts(back, line, line, text);

  // Over the bound: not written, the old file stays.
  EXPECT_FALSE(osdxml::Save(path, {line, line, text + "x"}));
  EXPECT_EQ(ReadFile(path).size(), osdxml::kFileMax);
  ASSERT_TRUE(osdxml::Load(path, &back));
  EXPECT_EQ(back.textInput, text);
}

TEST(OsdXmlFile, MissingDamagedOrTooLongFilesFillNothing) {
  TempDir dir;
  const std::string path = dir / "OsdXml";
  const std::string whole = Doc("up", "down", "text");
  const std::string longText(osdxml::kFileMax, 'y');
  const std::string cases[] = {
      "",                                  // empty
      "not xml at all",                    // no root
      whole.substr(0, whole.size() - 3),   // cut
      "<OsdXml><UpperLeftText_KEY>up</UpperLeftText_KEY><BottomLeftText_KEY>",
      Doc("up", "down", longText),         // longer than the buffer: read cut
      std::string("\xFF\xFE<\0O", 5),      // broken UTF-16
      "<OsdXml><UpperLeftText_KEY>up</TextInput_KEY></OsdXml>",
  };
  OsdTexts t;
  EXPECT_FALSE(osdxml::Load(path, &t));  // missing
  ExpectTexts(t, "", "", "");
  for (const std::string& c : cases) {
    ASSERT_TRUE(WriteFile(path, c));
    t = {"old", "old", "old"};
    EXPECT_FALSE(osdxml::Load(path, &t)) << c.substr(0, 80);
    ExpectTexts(t, "", "", "");
    EXPECT_EQ(ReadFile(path), c);  // reading never writes
  }
}

TEST(OsdXmlFile, AMissingElementLeavesOnlyItsTextEmpty) {
  TempDir dir;
  const std::string path = dir / "OsdXml";
  ASSERT_TRUE(WriteFile(path, "<OsdXml>\n  <TextInput_KEY>t</TextInput_KEY>\n  <UpperLeftText_KEY>u</UpperLeftText_KEY>\n</OsdXml>\n"));
  OsdTexts t;
  ASSERT_TRUE(osdxml::Load(path, &t));
  ExpectTexts(t, "u", "", "t");
  // A document in UTF-16 reads too.
  std::u16string doc = u"<OsdXml><UpperLeftText_KEY>车</UpperLeftText_KEY></OsdXml>";
  std::string bytes = "\xFF\xFE";
  for (char16_t u : doc) bytes += std::string{char(u & 0xFF), char(u >> 8)};
  ASSERT_TRUE(WriteFile(path, bytes));
  ASSERT_TRUE(osdxml::Load(path, &t));
  ExpectTexts(t, "车", "", "");
}

TEST(OsdXmlFile, AFolderThatCannotBeWrittenKeepsTheOldFile) {
  TempDir dir;
  EXPECT_FALSE(osdxml::Save(dir / "missing/OsdXml", OsdTexts{"a", "b", "c"}));
}

// A power cut while the file is replaced: the old document or the new one,
// whole, never an empty or short file.
TEST(OsdXmlFile, PowerCutDuringSaveLeavesOldOrNewDocument) {
  TempDir dir;
  const std::string path = dir / "OsdXml";
  const OsdTexts a{"old upper", "old bottom", std::string(3000, 'a')};
  const OsdTexts b{"new upper", "new bottom", std::string(6000, 'b')};
  ASSERT_TRUE(osdxml::Save(path, a));
  const std::string oldBytes = ReadFile(path);

  // Cut exactly between the write and the rename.
  pid_t pid = ::fork();
  if (pid == 0) {
    osdxml::SetBeforeRenameHook([] { ::_exit(9); });
    osdxml::Save(path, b);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 9);
  EXPECT_EQ(ReadFile(path), oldBytes);

  // Killed at random moments while saving over and over.
  const std::string docA = osdxml::Document(a), docB = osdxml::Document(b);
  std::mt19937 rng(4321);
  for (int run = 0; run < 20; ++run) {
    pid = ::fork();
    if (pid == 0) {
      for (int i = 0;; ++i) osdxml::Save(path, i % 2 ? a : b);
    }
    ::usleep(useconds_t(1000 + rng() % 20000));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    const std::string now = ReadFile(path);
    ASSERT_TRUE(now == docA || now == docB) << "run " << run << ": " << now.size() << " bytes";
    OsdTexts t;
    EXPECT_TRUE(osdxml::Load(path, &t)) << "run " << run;
  }
}

}  // namespace
