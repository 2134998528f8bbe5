// The live view's keys: recording, photo, layouts, the main menu and the
// playback list.
#include <QKeyEvent>

#include "common/keycodes.h"
#include "common/log.h"
#include "ui/live/Desktop.h"
#include "utils/Record/RecordModule.h"

void CDesktop::keyPressEvent(QKeyEvent* e) {
  // The dialog navigation does not apply here: no key reaches the base.
  switch (e->key()) {
    case KEY_PLAY: EnterPlaybackList(); break;
    case KEY_REC:
    case KEY_OK: StartRecord(); break;
    case KEY_SNAP:
    case KEY_UP: Snapshot(); break;
    case KEY_LEFT: ChangePreviewMode(0); break;
    case KEY_RIGHT: ChangePreviewMode(1); break;
    case KEY_MENU: EnterMainMenu(); break;
    case KEY_STOP: StopRecord(); break;
    default: break;
  }
  e->accept();
}

void CDesktop::EnterMainMenu() {
  if (m_Seams.menuOpen && m_Seams.menuOpen()) return;
  if (!m_Seams.openMainMenu) {
    DVR_INFO("main menu: not available yet");
    return;
  }
  if (CfgGet(m_Seams.config->m_Data.m_LoginEnable) != 0) {
    if (!m_Seams.login || m_Seams.login(this) == 0) return;
    // Keys that came behind the password reached this view before the
    // dialog's loop returned, and may have opened a menu of their own.
    if (m_Seams.menuOpen && m_Seams.menuOpen()) return;
  }
  StopLiveView();
  m_Seams.openMainMenu(this);
}

void CDesktop::EnterPlaybackList() {
  if (m_Seams.menuOpen && m_Seams.menuOpen()) return;
  if (!m_Seams.openPlaybackList) {
    DVR_INFO("playback list: not available yet");
    return;
  }
  if (CfgGet(m_Seams.config->m_Data.m_LoginEnable) != 0) {
    if (!m_Seams.login || m_Seams.login(this) == 0) return;
    // Keys that came behind the password reached this view before the
    // dialog's loop returned, and may have opened a menu of their own.
    if (m_Seams.menuOpen && m_Seams.menuOpen()) return;
  }
  StopLiveView();
  m_Seams.openPlaybackList(this);
}

void CDesktop::Snapshot() {
  if (!m_Recorder) return;
  const DiskInfo disk = m_Seams.currentDiskInfo ? m_Seams.currentDiskInfo() : DiskInfo{-1, 0, 0};
  if (disk.flags & DISK_FLAG_USABLE) {
    BurnChannelOsd();
    BurnPlateOsd();
    m_Recorder->TakeSnapshot("", "");
  }
  m_SnapCounter = 1;
}
