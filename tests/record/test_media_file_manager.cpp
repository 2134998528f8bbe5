// The media-file manager called directly: its names, its empty lists and an
// observer part that takes every code and changes nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "utils/Record/MediaFileManager.h"

namespace {

class Subject : public ISubject_d<DVR_NAME("Probe")> {};

TEST(MediaFileManager, NamesAndEmptyLists) {
  MediaFileManager m;
  EXPECT_EQ(static_cast<LumoraLinux::ISubject&>(m).GetName(), "MediaFileManager");
  EXPECT_EQ(static_cast<IObserver&>(m).GetName(), "(async)MediaFileManager");
  EXPECT_TRUE(m.FileList().empty());
  EXPECT_TRUE(m.PathList().empty());
}

TEST(MediaFileManager, EveryCodeReachesUpdateAndChangesNothing) {
  MediaFileManager m;
  Subject s;
  s.Attach(&m);
  unsigned char data[64];
  std::memset(data, 0x5A, sizeof data);
  for (int code = 0; code <= 40; ++code) {
    s.Notify(MSG_TYPE(code), code % 2 ? data : nullptr);
    EXPECT_TRUE(m.FileList().empty()) << code;
    EXPECT_TRUE(m.PathList().empty()) << code;
  }
  for (unsigned char b : data) ASSERT_EQ(b, 0x5A);
  // Its own subject part has nobody to tell.
  m.Notify(MSG_DISK1_READY, data);
  EXPECT_EQ(m.LastMessage(), MSG_TYPE(0));
  s.Detach(&m);
}

TEST(MediaFileManager, OneInstanceThroughTheSingleton) {
  MediaFileManager* a = MediaFileManager::GetInstance();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(MediaFileManager::GetInstance(), a);
  EXPECT_EQ(static_cast<LumoraLinux::ISubject*>(a)->GetName(), "MediaFileManager");
  EXPECT_TRUE(a->FileList().empty() && a->PathList().empty());
}

}  // namespace
