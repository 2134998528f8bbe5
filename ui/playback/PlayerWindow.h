#pragma once
// Plays back what the playback list points at: the folder's files grouped
// into pairs (the two cameras' files of one clip or photo), both cameras side
// by side or one over the whole screen, with pause, stop, five speeds of fast
// forward and rewind, and a status bar. The pictures come through the video
// output under this window, which is transparent apart from its status widgets.
#include <string>
#include <vector>

#include "common/observer.h"
#include "config/SystemConfig.h"
#include "ui/base/WindowBase.h"
#include "utils/video_player/video_player.h"

class QLabel;
class QSlider;
class QPainter;

// The window's observer part: attached to no subject.
using CPlayerWindowObserver = AsyncObserver<DVR_NAME("CPlayerWindow")>;

class CPlayerWindow : public CWindowBase, public CPlayerWindowObserver {
  Q_OBJECT
 public:
  enum How { kFirst = 0, kNext = 1, kPrevious = 2, kByPath = 3 };
  enum Media { kNone = 0, kVideo = 1, kPhoto = 2 };
  enum Icon { kIconNone = 0, kIconPlay = 1, kIconPause = 2, kIconStop = 3, kIconForward = 4, kIconRewind = 5 };

  explicit CPlayerWindow(QWidget* parent);
  ~CPlayerWindow() override;

  // The playback list's entries (board paths, newest first; deleted entries
  // empty) into the pair lists.
  void groupPairs(const std::vector<std::string>& entries);
  // Shows and opens a pair; nothing without pairs.
  void selectPair(int how, const std::string& path = std::string());
  int openPair(const std::string& file1, const std::string& file2);
  using QWidget::setLayout;
  void setLayout(bool single, int camera);
  void switchView(int key);
  void changeSpeed(int direction);
  void playPause();
  void setMediaType(int type);
  void showFileError();
  void goBack();
  void languageChange() override {}

  // For the tests and the list: what the window holds.
  MediaPlayer& player() { return m_Player; }
  int mediaType() const { return m_MediaType; }
  int pairCount() const { return m_PairCount; }
  int pairIndex() const { return m_PairIndex; }
  int speed() const { return m_Speed; }
  int pairWidth() const { return m_PairWidth; }
  bool singleView() const { return m_SingleView; }
  int selectedCamera() const { return m_SelectedCamera; }
  int statusIconCode() const { return m_IconCode; }
  int timerId() const { return m_TimerId; }
  const std::vector<std::string>& camera1Files() const { return m_File1; }
  const std::vector<std::string>& camera2Files() const { return m_File2; }

 signals:
  void pbIconChanged(int code);

 public slots:
  void setPbStatusIcon(int code);

 protected:
  void timerEvent(QTimerEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  // The file name shown and the file whose sound plays follow the pair and
  // the selected camera.
  void selectionChanged();
  const std::string& selectedPath() const;
  bool statusShown() const;

  MediaPlayer m_Player;

  QLabel* m_DurationLabel;
  QLabel* m_PositionLabel;
  QSlider* m_Slider;
  QLabel* m_VideoIcon;
  QLabel* m_PhotoIcon;
  QLabel* m_StatusIcon;
  QLabel* m_SpeedLabel;
  QLabel* m_FileNameLabel;
  QWidget* m_StatusContainer;
  QWidget* m_NoticePanel;
  QLabel* m_WarningPicture;
  QLabel* m_ErrorLabel;
  QWidget* m_StatusBar;

  int m_MediaType = kNone;
  std::vector<std::string> m_File1;
  std::vector<std::string> m_File2;
  int m_PairIndex = 0;
  int m_Speed = 0;
  int m_TimerId = 0;
  int m_Duration = 0;
  int m_Position = 0;
  int m_PairCount = 0;
  int m_PairWidth = -1;
  bool m_SingleView = false;
  int m_SelectedCamera = 0;
  SystemConfigData m_Config{};
  bool m_FrameFlag = true;
  int m_IconCode = kIconNone;
};
