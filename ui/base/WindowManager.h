#pragma once
// A cache of one window per window id that could show it on request. No path
// asks it to show a window; the image settings and the mask editor only set
// its current id.
#include <QPointer>
#include <QWidget>
#include <map>
#include <mutex>

#include "common/observer.h"

class WindowManager : public Singleton<WindowManager> {
 public:
  enum WindowId {
    kMainMenu = 1,
    kSystemSettingsMenu = 2,
    kVideoPlaybackList = 3,
    kPhotoPlaybackList = 4,
    kPlayerWindow = 5,
    kImageSettings = 6,
    kMotionSettings = 7,
    kMotionMaskEditor = 8,
  };

  int currentId() const;
  void setCurrentId(int id);
  // Keeps w as the window of id (a deleted window reads null).
  void setWindow(int id, QWidget* w);
  QWidget* window(int id) const;
  // Shows the cached window of id and makes it current; false when none.
  bool showWindow(int id);

 private:
  friend class Singleton<WindowManager>;
  WindowManager() = default;

  mutable std::mutex m_IdMutex;
  mutable std::mutex m_WindowMutex;
  int m_CurrentId = -1;
  std::map<int, QPointer<QWidget>> m_Windows;
};
