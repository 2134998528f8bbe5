/*
 * Plays recordings and shows photos on the video layer, with a transparent window on top for the
 * status bar, icons and the frame around the chosen camera. groupPairs() sorts the file list into
 * camera pairs and must run before selectPair(), which picks one, sets the view and the media type
 * and opens the files. After that a one-second timer polls the player and updates clock, slider
 * and icon, and also drives fast forward and rewind by seeking. m_Speed, m_SelectedCamera and
 * m_PairWidth are shared by the key handling, the timer and the painting.
 */
#include "ui/playback/PlayerWindow.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRegion>
#include <QSlider>
#include <QTimerEvent>

#include "common/keycodes.h"
#include "common/log.h"
#include "mpp/mpp_Manager.h"
#include "mpp/mpp_vo.h"
#include "platform/paths.h"

namespace {
constexpr int kLayoutFull = 0;   // one channel over the whole screen
constexpr int kLayoutSplit = 10; // two channels side by side

bool Has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

bool IsVideo(const std::string& p) { return Has(p, ".mp4") || Has(p, ".mov") || Has(p, ".mkv") || Has(p, ".avi"); }
bool IsPhoto(const std::string& p) { return Has(p, ".jpg"); }
// Video is tested first; an empty path, a folder or any other name gives kNone.
int TypeOf(const std::string& p) {
  if (IsVideo(p)) return CPlayerWindow::kVideo;
  if (IsPhoto(p)) return CPlayerWindow::kPhoto;
  return CPlayerWindow::kNone;
}

// Looks for the tag, such as _2.mp4, with the camera given as a character. The extensions are
// those that IsVideo() and IsPhoto() know.
bool HasSuffix(const std::string& p, char camera) {
  for (const char* ext : {"mp4", "mov", "avi", "mkv", "jpg"}) {
    std::string tag = std::string("_") + camera + "." + ext;
    if (Has(p, tag.c_str())) return true;
  }
  return false;
}

QPixmap Res(const char* name) {
  return QPixmap(QString::fromStdString(plat::Path(std::string("/kwo/app/res/") + name)));
}

QString Clock(int seconds) {
  // A negative time is shown as zero. 3725 seconds give 3725 / 3600 = 1, 3725 / 60 % 60 = 2 and
  // 3725 % 60 = 5, so 01:02:05.
  if (seconds < 0) seconds = 0;
  return QString::asprintf("%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

const char* FileErrorText(int language) {
  switch (language) {
    case 1: return "文件错误!";
    case 2: return "Erreur de fichier!";
    case 3: return "¡Error de archivo!";
    case 4: return "Dateifehler!";
    case 5: return "Błąd pliku!";
    case 6: return "파일 오류!";
    case 7: return "ファイルエラー!";
    default: return "File Error!";
  }
}

const char* SpeedMark(int speed) {
  static const char* const marks[] = {"", "X2", "X4", "X8", "X16", "X32"};
  // The sign gives only the direction, so -3 and 3 both show X8. Step n stands for 2 to the power
  // n, and step 0 has no mark.
  int s = speed < 0 ? -speed : speed;
  return s <= 5 ? marks[s] : "";
}

QLabel* PictureLabel(QWidget* parent, const char* name, int x, int y, const char* picture) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  QPixmap pm = Res(picture);
  l->setPixmap(pm);
  l->move(x, y);
  // A label does not grow with its picture by itself without a layout; if the picture is missing
  // it keeps its default size.
  if (!pm.isNull()) l->resize(pm.size());
  return l;
}
}  // namespace

CPlayerWindow::CPlayerWindow(QWidget* parent) : CWindowBase(parent, false) {
  setWindowFlags(Qt::SplashScreen);
  // The video layer shows through wherever no status widget is.
  setAttribute(Qt::WA_TranslucentBackground);
  setStyleSheet("background-color: rgba(0,0,0,0);color: rgb(255, 255, 255);");
  setFixedSize(800, 600);

  m_StatusContainer = new QWidget(this);
  m_StatusContainer->setObjectName("statusContainer");
  m_StatusContainer->setGeometry(0, 0, 800, 600);

  // Created first so that it lies under the labels of the bar.
  m_StatusBar = new QWidget(m_StatusContainer);
  m_StatusBar->setObjectName("statusBar");
  m_StatusBar->setGeometry(0, 510, 800, 50);
  m_StatusBar->setStyleSheet("background-color: rgba(10, 10, 10, 60);");
  // A plain QWidget subclass or container needs this attribute to be sure that its style sheet
  // background is painted.
  m_StatusBar->setAttribute(Qt::WA_StyledBackground);

  m_DurationLabel = new QLabel("00:00:00", m_StatusContainer);
  m_DurationLabel->setObjectName("durationLabel");
  m_DurationLabel->move(688, 510);
  m_DurationLabel->hide();
  m_PositionLabel = new QLabel("00:00:00", m_StatusContainer);
  m_PositionLabel->setObjectName("positionLabel");
  m_PositionLabel->move(40, 510);
  m_PositionLabel->hide();
  for (QLabel* l : {m_DurationLabel, m_PositionLabel}) l->adjustSize();

  m_Slider = new QSlider(Qt::Horizontal, m_StatusContainer);
  m_Slider->setObjectName("progressSlider");
  m_Slider->setGeometry(40, 540, 720, 8);
  m_Slider->setRange(0, 99);
  m_Slider->setValue(0);
  m_Slider->setInvertedAppearance(false);
  m_Slider->setStyleSheet("color: rgb(255, 255, 255); border:2px solid rgb(200, 200, 200);");
  m_Slider->setFocusPolicy(Qt::NoFocus);  // it only shows the position
  m_Slider->hide();

  m_VideoIcon = PictureLabel(m_StatusContainer, "videoFileIcon", 720, 60, "fileIconAvi.png");
  m_VideoIcon->hide();
  m_PhotoIcon = PictureLabel(m_StatusContainer, "photoFileIcon", 720, 60, "fileIconJpg.png");
  m_PhotoIcon->hide();

  m_StatusIcon = new QLabel(m_StatusContainer);
  m_StatusIcon->setObjectName("statusIcon");
  m_StatusIcon->move(44, 450);
  m_StatusIcon->setFixedSize(48, 48);
  m_StatusIcon->hide();
  m_SpeedLabel = new QLabel(m_StatusContainer);
  m_SpeedLabel->setObjectName("speedLabel");
  m_SpeedLabel->move(96, 460);
  m_SpeedLabel->setFixedSize(64, 30);
  m_SpeedLabel->hide();

  m_FileNameLabel = new QLabel(m_StatusContainer);
  m_FileNameLabel->setObjectName("fileNameLabel");
  m_FileNameLabel->setGeometry(40, 510, 720, 30);
  m_FileNameLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  m_FileNameLabel->setStyleSheet("background-color: rgba(255,255,255,0);color: rgb(255, 255, 255);");

  m_NoticePanel = new QWidget(m_StatusContainer);
  m_NoticePanel->setObjectName("noticePanel");
  m_NoticePanel->setGeometry(250, 200, 300, 200);
  m_NoticePanel->setStyleSheet("background-color: rgba(0, 0, 0, 40);");
  m_NoticePanel->setAttribute(Qt::WA_StyledBackground);
  QPainterPath rounded;
  rounded.addRoundedRect(QRectF(0, 0, 300, 200), 20, 20);
  // The mask cuts the corners of the panel, which the background colour alone would leave square.
  m_NoticePanel->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
  m_WarningPicture = PictureLabel(m_NoticePanel, "warningPicture", 125, 40, "warning.png");
  m_WarningPicture->setStyleSheet("background-color: rgba(0, 0, 0, 0);");
  m_ErrorLabel = new QLabel(m_NoticePanel);
  m_ErrorLabel->setObjectName("errorLabel");
  m_ErrorLabel->setGeometry(0, 120, 300, 30);
  m_ErrorLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  m_ErrorLabel->setStyleSheet("background-color: rgba(0, 0, 0, 0); color: rgb(255, 0, 0);");
  m_NoticePanel->hide();

  // The container is the parent of every status widget, the error notice included, so hiding it
  // removes them all; paintEvent() then leaves out the frame as well.
  if (!OsdOn(CfgGet(CSystemConfig::GetInstance()->m_Data.m_OsdEnable), kOsdPlayerStatusBar)) m_StatusContainer->hide();
  connect(this, &CPlayerWindow::pbIconChanged, this, &CPlayerWindow::setPbStatusIcon);
  // The timer starts before any pair is chosen; timerEvent() does nothing unless the media type is
  // video.
  m_TimerId = startTimer(1000);
}

CPlayerWindow::~CPlayerWindow() {
  // Closed without ESC (its parent went): the reader thread and the
  // decoders must not outlive the window.
  m_Player.Close(true);
}

// Expects names in descending order, so that camera 2 comes right before camera 1. From b_2.mp4,
// b_1.mp4, a_1.mp4 it makes the pairs (b_1, b_2) and (a_1, empty). Each step that adds to one
// vector adds to the other, so both stay the same length and one index serves both.
void CPlayerWindow::groupPairs(const std::vector<std::string>& entries) {
  m_File1.clear();
  m_File2.clear();
  bool open2 = false;  // the last pair has a camera-2 file waiting for its partner
  std::string prefix;
  for (const std::string& e : entries) {
    if (HasSuffix(e, '2')) {
      // The place for camera 1 is left empty and filled by the next entry if that is the partner;
      // otherwise the camera 2 file stays alone.
      m_File1.emplace_back();
      m_File2.push_back(e);
      // The prefix includes the folder, so a partner must match in path as well as in name.
      prefix = e.substr(0, e.find("_2."));
      open2 = true;
      continue;
    }
    if (HasSuffix(e, '1')) {
      if (open2 && Has(e, prefix.c_str())) {
        m_File1.back() = e;
      } else {
        m_File1.push_back(e);
        m_File2.emplace_back();
      }
      // Whatever came, the waiting pair is closed: only a direct neighbour can be a partner.
      open2 = false;
      continue;
    }
    // A media file without a camera suffix plays alone.
    if (!e.empty() && TypeOf(e) != kNone) {
      m_File1.push_back(e);
      m_File2.emplace_back();
    }
    // Reached by folders, deleted entries and files without a camera suffix; they too end the
    // waiting.
    open2 = false;
  }
  m_PairCount = int(m_File1.size());
}

void CPlayerWindow::selectPair(int how, const std::string& path) {
  // Without this the index below would point into empty vectors; nothing is opened and the window
  // stays as it was.
  if (m_PairCount == 0) return;
  switch (how) {
    case kFirst:
      m_PairIndex = 0;
      break;
    case kNext:
      // Both directions wrap around: after the last pair comes the first, and before the first the
      // last.
      m_PairIndex = m_PairIndex + 1 >= m_PairCount ? 0 : m_PairIndex + 1;
      break;
    case kPrevious:
      m_PairIndex = m_PairIndex - 1 < 0 ? m_PairCount - 1 : m_PairIndex - 1;
      break;
    default:
      // By path: the pair that holds the file in either place is taken, and the first pair when
      // nothing matches.
      m_PairIndex = 0;
      if (!path.empty())
        for (int i = 0; i < m_PairCount; ++i)
          if (Has(m_File1[size_t(i)], path.c_str()) || Has(m_File2[size_t(i)], path.c_str())) m_PairIndex = i;
      break;
  }
  const std::string& f1 = m_File1[size_t(m_PairIndex)];
  const std::string& f2 = m_File2[size_t(m_PairIndex)];
  // At least one of the two is a media file, as groupPairs() makes no other pairs; camera 2
  // decides when it is there.
  int type = TypeOf(f2) != kNone ? TypeOf(f2) : TypeOf(f1);
  if (!f1.empty() && !f2.empty()) {
    m_PairWidth = 2;
    m_SingleView = false;
    m_SelectedCamera = 0;
  } else {
    // A lone file fills the screen. A lone camera 2 file sets the camera to 1, so that
    // selectedPath() finds it in m_File2, although the player knows it as file 0.
    m_PairWidth = 0;
    m_SingleView = true;
    m_SelectedCamera = f1.empty() ? 1 : 0;
  }
  setLayout(m_SingleView, m_SelectedCamera);
  update();
  // Has to come before openPair(), which reads m_MediaType to decide whether there is a length to
  // fetch and a clip to start.
  setMediaType(type);
  if (openPair(f1, f2) != 0) {
    showFileError();
    m_Player.Stop();
    // A player that never opened reports no stop: the window shows its
    // stopped state itself, not the play icon and frame of the type.
    setPbStatusIcon(kIconStop);
    m_PositionLabel->setText(Clock(0));
    m_Slider->setValue(0);
  } else {
    // A good file: the notice of an earlier bad one goes.
    m_NoticePanel->hide();
  }
  // Comes after opening, because it asks the player how many files are open.
  selectionChanged();
}

int CPlayerWindow::openPair(const std::string& file1, const std::string& file2) {
  if (file1.empty() && file2.empty()) return -1;
  // Only the files that exist are handed over, so a lone camera 2 file has index 0 in the player.
  std::vector<std::string> files;
  if (!file1.empty()) files.push_back(file1);
  if (!file2.empty()) files.push_back(file2);
  if (m_Player.Open(files) < 0) return -1;
  DVR_INFO("file1=%s file2=%s  \r\n", file1.c_str(), file2.c_str());
  if (m_MediaType == kVideo) {
    m_Duration = m_Player.GetDuration(0);
    // A video shorter than one second, or without a known length, counts as a bad file; the caller
    // then stops the player and shows the notice.
    if (m_Duration < 1) return -1;
    m_DurationLabel->setText(Clock(m_Duration));
    m_DurationLabel->adjustSize();
    m_Player.Play();
  }
  update();
  return 0;
}

void CPlayerWindow::setLayout(bool single, int camera) {
  VoModule* vo = MppModuleManager::GetInstance()->GetVoModule();
  if (!vo) DVR_ERROR("no video output for the playback layout");
  // The stop uses the split layout whichever one is running, before the channels start again in
  // the new one.
  if (vo) vo->vo_stopAllChn(1, kLayoutSplit);
  // A photo pair is opened again between stopping and starting the channels; a video stays with
  // its running player.
  if (m_MediaType == kPhoto && m_PairIndex < m_PairCount)
    openPair(m_File1[size_t(m_PairIndex)], m_File2[size_t(m_PairIndex)]);
  // Without a video output a photo has still been opened; only the channels are left alone.
  if (!vo) return;
  if (single)
    vo->vo_startAllChn(1, kLayoutFull, m_PairWidth == 2 ? camera : 0);
  else
    vo->vo_startAllChn(1, kLayoutSplit, 0);
}

void CPlayerWindow::switchView(int key) {
  if (m_PairWidth != 2) return;
  if (key == KEY_LEFT || key == KEY_RIGHT) {
    // With two cameras both directions toggle.
    m_SelectedCamera = key == KEY_LEFT ? (m_SelectedCamera + 1) % 2 : (m_SelectedCamera == 0 ? 1 : m_SelectedCamera - 1);
    // In the split view both pictures are already visible, so only the frame, the file name and
    // the sound move to the other camera.
    if (m_SingleView) setLayout(true, m_SelectedCamera);
  } else if (key == KEY_OK) {
    m_SingleView = !m_SingleView;
    setLayout(m_SingleView, m_SelectedCamera);
  }
  selectionChanged();
  update();
}

void CPlayerWindow::changeSpeed(int direction) {
  if (m_MediaType != kVideo) return;
  const int state = m_Player.GetState();
  // A stopped clip has nothing to seek in, so the speed stays as it is.
  if (state != MediaPlayer::kPlaying && state != MediaPlayer::kPaused) return;
  // A speed key also ends a pause.
  m_Player.m_bPause = false;
  if (direction > 0) {
    // The speed moves one step at a time and stays within -5 to 5, the steps that SpeedMark() can
    // name: from 4 it still goes to 5, from 5 no further. timerEvent() does the actual winding.
    if (m_Speed <= 4) ++m_Speed;
    emit pbIconChanged(kIconForward);
  } else {
    if (m_Speed >= -4) --m_Speed;
    emit pbIconChanged(kIconRewind);
  }
}

void CPlayerWindow::playPause() {
  switch (m_Player.GetState()) {
    case MediaPlayer::kPlaying:
      m_Player.m_bPause = true;
      break;
    case MediaPlayer::kPaused:
      m_Player.m_bPause = false;
      break;
    case MediaPlayer::kStopped:
      m_Player.Play();
      break;
    default:
      return;
  }
  // Play and pause both end winding; in any other state the return above leaves the speed alone.
  m_Speed = 0;
}

void CPlayerWindow::setMediaType(int type) {
  if (type == kVideo) {
    m_MediaType = kVideo;
    m_VideoIcon->show();
    m_Slider->show();
    m_PositionLabel->show();
    m_DurationLabel->show();
    m_SpeedLabel->show();
    m_PhotoIcon->hide();
    setPbStatusIcon(kIconPlay);
    m_FileNameLabel->setGeometry(40, 510, 720, 30);
  } else if (type == kPhoto) {
    m_MediaType = kPhoto;
    m_PhotoIcon->show();
    m_VideoIcon->hide();
    m_Slider->hide();
    m_PositionLabel->hide();
    m_DurationLabel->hide();
    m_SpeedLabel->hide();
    m_FileNameLabel->setGeometry(40, 520, 720, 30);
  }
}

void CPlayerWindow::showFileError() {
  // Read afresh so that the message is in the language set now.
  m_Config = CSystemConfig::GetInstance()->Copy();
  m_ErrorLabel->setText(QString::fromUtf8(FileErrorText(m_Config.m_Language)));
  m_NoticePanel->show();
  // Lifts the notice above the other status widgets.
  m_NoticePanel->raise();
}

void CPlayerWindow::goBack() {
  CWindowBase::showParentWindow(CWindowBase::hiddenWindow());
  // The destructor calls Close() again when the window goes, so it has to bear being called twice.
  m_Player.Close(true);
}

void CPlayerWindow::setPbStatusIcon(int code) {
  // Photos have no play state, so icon, speed and frame flag stay untouched for them.
  if (m_MediaType != kVideo) return;
  const char* mark = SpeedMark(m_Speed);
  m_IconCode = code;
  switch (code) {
    case kIconNone:
      m_StatusIcon->hide();
      m_Speed = 0;
      break;
    case kIconPlay:
      // The frame flag follows the play state: paintEvent() draws the frame from here until the
      // stop icon clears it, and a pause keeps it.
      m_FrameFlag = true;
      m_StatusIcon->setPixmap(Res("player_play.png"));
      m_StatusIcon->show();
      m_SpeedLabel->hide();
      m_Speed = 0;
      update();
      break;
    case kIconPause:
      m_StatusIcon->setPixmap(Res("player_pause.png"));
      m_StatusIcon->show();
      m_SpeedLabel->hide();
      m_Speed = 0;
      break;
    case kIconStop:
      m_FrameFlag = false;
      m_StatusIcon->setPixmap(Res("player_stop.png"));
      m_StatusIcon->show();
      m_SpeedLabel->hide();
      m_Speed = 0;
      update();
      break;
    case kIconForward:
    // The only icons that leave m_Speed as it is; the others set it to 0, which is what ends the
    // winding.
    case kIconRewind:
      m_StatusIcon->setPixmap(Res(code == kIconForward ? "player_ff.png" : "player_rew.png"));
      m_StatusIcon->show();
      m_SpeedLabel->setText(mark);
      m_SpeedLabel->show();
      break;
    default:
      m_Speed = 0;
      break;
  }
}

void CPlayerWindow::timerEvent(QTimerEvent* e) {
  if (e->timerId() != m_TimerId) {
    CWindowBase::timerEvent(e);
    return;
  }
  if (m_MediaType != kVideo) return;
  const int state = m_Player.GetState();
  if (state != MediaPlayer::kStopped) {
    // The index counts open files, so the selected camera is used only when there are two.
    int pos = m_Player.GetCurrentTime(m_PairWidth == 2 ? m_SelectedCamera : 0);
    m_Position = pos < 0 ? 0 : pos;
    m_PositionLabel->setText(Clock(m_Position));
    m_PositionLabel->adjustSize();
    // A clip that tells no length has no position on the bar.
    m_Slider->setValue(m_Duration > 0 ? int(float(m_Position) / float(m_Duration) * 100.0f) : 0);
  }
  // Speed is asked before the player state, and the order matters: a winding clip may also report
  // that it plays, and the play icon would set m_Speed to 0 and stop the winding at the next tick.
  if (m_Speed > 0) {
    setPbStatusIcon(kIconForward);
  } else if (m_Speed < 0) {
    setPbStatusIcon(kIconRewind);
  } else if (state == MediaPlayer::kPlaying) {
    setPbStatusIcon(kIconPlay);
  } else if (state == MediaPlayer::kPaused) {
    setPbStatusIcon(kIconPause);
  } else if (state == MediaPlayer::kStopped) {
    setPbStatusIcon(kIconStop);
    m_PositionLabel->setText(Clock(0));
    m_Slider->setValue(0);
  }
  // Seeks once per tick, so once a second, for as long as the speed is not 0. When a seek fails,
  // the player stops, and the next tick shows the stopped state.
  if (m_Speed != 0 && m_Player.Seek(m_Speed > 0, m_Speed) < 0) {
    m_Player.Stop();
    m_Speed = 0;
  }
  // Read on each tick, so a status bar switched off during a video goes within about a second.
  if (!OsdOn(CfgGet(CSystemConfig::GetInstance()->m_Data.m_OsdEnable), kOsdPlayerStatusBar)) m_StatusContainer->hide();
}

void CPlayerWindow::keyPressEvent(QKeyEvent* e) {
  const bool video = m_MediaType == kVideo;
  switch (e->key()) {
    case KEY_PLAY:
      playPause();
      return;
    case KEY_STOP:
      m_Player.Stop();
      return;
    case KEY_LEFT:
      // LEFT and RIGHT wind a video but step through photos.
      if (video) changeSpeed(-1); else selectPair(kPrevious);
      return;
    case KEY_RIGHT:
      if (video) changeSpeed(1); else selectPair(kNext);
      return;
    case KEY_OK:
      switchView(KEY_OK);
      return;
    case KEY_UP:
      // UP and DOWN stand in for LEFT and RIGHT here, since those two are taken by winding and
      // stepping; switchView() knows only the LEFT and RIGHT codes.
      switchView(KEY_LEFT);
      return;
    case KEY_DOWN:
      switchView(KEY_RIGHT);
      return;
    case KEY_ESC:
      // The window underneath is brought back and the player closed before this window closes.
      goBack();
      close();
      return;
    case KEY_MENU:
      return;
    default:
      CWindowBase::keyPressEvent(e);
      return;
  }
}

// isHidden() tells whether the container itself was hidden; isVisible() would also be false while
// the whole window is not yet on screen.
bool CPlayerWindow::statusShown() const { return !m_StatusContainer->isHidden(); }

const std::string& CPlayerWindow::selectedPath() const {
  // A reference is returned, so the empty answer needs a string that outlives the call.
  static const std::string none;
  if (m_PairIndex < 0 || m_PairIndex >= m_PairCount) return none;
  return m_SelectedCamera == 1 ? m_File2[size_t(m_PairIndex)] : m_File1[size_t(m_PairIndex)];
}

void CPlayerWindow::selectionChanged() {
  const std::string& p = selectedPath();
  size_t slash = p.rfind('/');
  m_FileNameLabel->setText(QString::fromStdString(slash == std::string::npos ? p : p.substr(slash + 1)));
  // The sound (and the running time) of the camera shown; one open file is
  // always file 0.
  m_Player.m_SelectFile = m_Player.FileCount() > 1 ? m_SelectedCamera : 0;
}

void CPlayerWindow::paintEvent(QPaintEvent*) {
  // Nothing to frame before a pair has been opened.
  if (!m_FrameFlag || !statusShown() || m_PairWidth < 0) return;
  QPainter painter(this);
  painter.setPen(QPen(QBrush(Qt::darkGreen), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  // Corners are inclusive. Each half of the split view is 400 wide and 300 high, centred in 600:
  // (600 - 300) / 2 = 150, so the rows run from 150 to 449.
  if (m_SingleView)
    painter.drawRect(QRect(QPoint(0, 0), QPoint(799, 599)));
  else if (m_SelectedCamera == 0)
    painter.drawRect(QRect(QPoint(0, 150), QPoint(399, 449)));
  else
    painter.drawRect(QRect(QPoint(400, 150), QPoint(799, 449)));
}
