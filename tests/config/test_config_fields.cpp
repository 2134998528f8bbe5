// The settings block's table of named fields against the record itself.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "config/ConfigFields.h"

namespace {

struct Place {
  size_t offset, size;
};

// Every member of the record by its declared name, offset and size.
std::map<std::string, Place> RecordMembers() {
  std::map<std::string, Place> members;
// The key is the member's own name turned into text, and offset and size come from the compiler,
// so the map is independent of the table's numbers.
#define DVR_MEMBER(f) members[#f] = Place{offsetof(SystemConfigData, f), sizeof(SystemConfigData::f)};
  DVR_CONFIG_FIELDS(DVR_MEMBER)
#undef DVR_MEMBER
  return members;
}

// Paints the block one character per byte: a dot is unnamed, an x is named. A field overlapping
// another meets an x, and the dots left at the end must be exactly those of the reserved members.
TEST(ConfigFields, EachNamedFieldCoversItsMemberExactlyAndOnlyTheReservedBytesAreUnnamed) {
  const auto members = RecordMembers();
  size_t count = 0;
  const ConfigField* fields = ConfigFields(&count);
  std::string covered(sizeof(SystemConfigData), '.');
  size_t lastOffset = 0;
  for (size_t i = 0; i < count; ++i) {
    const ConfigField& f = fields[i];
    SCOPED_TRACE(f.name);
    auto m = members.find(f.name);
    ASSERT_NE(m, members.end());
    EXPECT_EQ(f.offset, m->second.offset);
    // An array is one entry: m_FrameRate has two elements of 4 bytes, so 4 * 2 must equal the
    // member's size of 8.
    EXPECT_EQ(size_t(f.width) * size_t(f.count), m->second.size);
    EXPECT_TRUE(f.width == 1 || f.width == 4);
    EXPECT_GE(f.offset, lastOffset) << "in block order";
    lastOffset = f.offset;
    EXPECT_LE(f.min, f.max);
    if (!f.text) {
      EXPECT_TRUE(ConfigValueInRange(f, f.def)) << "default " << f.def;
    }
    // Compares addresses, so the lookup has to return this very entry and not an equal copy.
    EXPECT_EQ(FindConfigField(f.name), &f);
    for (size_t b = f.offset; b < f.offset + m->second.size; ++b) {
      EXPECT_EQ(covered[b], '.') << "byte " << b << " named twice";
      covered[b] = 'x';
    }
  }
  std::string reserved(sizeof(SystemConfigData), 'x');
  for (const auto& [name, place] : members)
    if (name.rfind("m_Reserved", 0) == 0) reserved.replace(place.offset, place.size, place.size, '.');
  EXPECT_EQ(covered, reserved);
  EXPECT_EQ(FindConfigField("m_Reserved08"), nullptr);
  EXPECT_EQ(FindConfigField("m_recordmode"), nullptr);
}

TEST(ConfigFields, ElementsAndTextsReadBackAsWrittenWithinTheirOwnBytes) {
  SystemConfigData d;
  ConfigDefaults(&d);
  const SystemConfigData before = d;
  const ConfigField* rate = FindConfigField("m_FrameRate");
  const ConfigField* flip = FindConfigField("m_Flip");
  const ConfigField* plate = FindConfigField("m_PlateNumber");
  ASSERT_TRUE(rate && flip && plate);
  SetConfigFieldValue(&d, *rate, 1, 3);
  SetConfigFieldValue(&d, *flip, 1, 1);
  EXPECT_EQ(d.m_FrameRate[1], 3);
  EXPECT_EQ(d.m_FrameRate[0], 0);
  EXPECT_EQ(d.m_Flip[1], 1);
  EXPECT_EQ(ConfigFieldValue(d, *rate, 1), 3);
  // A one-byte field reads back unsigned: 255, not -1.
  EXPECT_EQ(ConfigFieldValue(d, *FindConfigField("m_OsdEnable"), 0), 0xFF);

  // At most 10 characters (a character of UTF-8 counts once) and the NUL.
  EXPECT_TRUE(SetConfigFieldText(&d, *plate, "\xE4\xBA\xAC" "A12345"));
  EXPECT_EQ(ConfigFieldText(d, *plate), "\xE4\xBA\xAC" "A12345");
  EXPECT_TRUE(SetConfigFieldText(&d, *plate, "AB"));
  // The shorter text must also clear the rest of the 32 bytes, or the tail of the earlier plate
  // would stay behind its NUL.
  EXPECT_EQ(std::string(d.m_PlateNumber, sizeof d.m_PlateNumber), "AB" + std::string(30, '\0'));
  for (const char* refused : {"ABCDEFGHIJK", "A\tB", "A\nB"}) {
    EXPECT_FALSE(SetConfigFieldText(&d, *plate, refused)) << refused;
    EXPECT_EQ(ConfigFieldText(d, *plate), "AB");
  }
  // One character too many for a limit of four, a character outside the password set, and a lone
  // UTF-8 lead byte.
  for (const char* refused : {"12345", "ab$", "\xC3"}) {
    EXPECT_FALSE(SetConfigFieldText(&d, *FindConfigField("m_Password"), refused)) << refused;
  }
  EXPECT_FALSE(SetConfigFieldText(&d, *plate, "A\xC3(")) << "not UTF-8";
  EXPECT_EQ(ConfigFieldText(d, *plate), "AB");

  // Starts from the untouched copy and adds only the accepted writes. Comparing the whole block
  // then shows that no write reached a neighbouring field and that the refused texts left nothing
  // behind.
  SystemConfigData expected = before;
  expected.m_FrameRate[1] = 3;
  expected.m_Flip[1] = 1;
  std::memcpy(expected.m_PlateNumber, "AB", 2);
  EXPECT_EQ(std::memcmp(&d, &expected, sizeof d), 0);
}

}  // namespace
