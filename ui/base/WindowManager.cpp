/*
 * Stores and shows windows by id, with one lock for the current id and another for the map, each
 * released before a widget is touched.
 */
#include "ui/base/WindowManager.h"

int WindowManager::currentId() const {
  std::lock_guard<std::mutex> lock(m_IdMutex);
  return m_CurrentId;
}

void WindowManager::setCurrentId(int id) {
  std::lock_guard<std::mutex> lock(m_IdMutex);
  m_CurrentId = id;
}

void WindowManager::setWindow(int id, QWidget* w) {
  std::lock_guard<std::mutex> lock(m_WindowMutex);
  m_Windows[id] = w;
}

QWidget* WindowManager::window(int id) const {
  std::lock_guard<std::mutex> lock(m_WindowMutex);
  auto it = m_Windows.find(id);
  return it == m_Windows.end() ? nullptr : it->second.data();
}

bool WindowManager::showWindow(int id) {
  QWidget* w = window(id);
  // An unknown id or a deleted window leaves the current id as it was.
  if (!w) return false;
  setCurrentId(id);
  w->show();
  w->raise();
  w->activateWindow();
  return true;
}
