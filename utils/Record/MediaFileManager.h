#pragma once
// A manager of the recorded files' lists. It is present in the program but
// nothing constructs it: both lists stay empty, it notifies nothing and its
// observer part ignores every code.
#include <list>
#include <string>

#include "common/observer.h"

class MediaFileManager : public Singleton<MediaFileManager>,
                         public ISubject_d<DVR_NAME("MediaFileManager")>,
                         public AsyncObserver<DVR_NAME("MediaFileManager")> {
 public:
  MediaFileManager() = default;
  ~MediaFileManager() override = default;
  MediaFileManager(const MediaFileManager&) = delete;
  MediaFileManager& operator=(const MediaFileManager&) = delete;

  void Update(MSG_TYPE msg, void* data) override;

  const std::list<std::string>& FileList() const { return m_FileList; }
  const std::list<std::string>& PathList() const { return m_PathList; }

 private:
  std::list<std::string> m_FileList;
  std::list<std::string> m_PathList;
};
