/*
 * Lists one folder of a card in pages, newest state read from disk by readDir() and drawn by
 * showPage(). m_Entries holds the full paths, and an entry's position plus one is the number
 * printed on its row; itemRowChanged() reads that number back to set m_Selected, on which opening,
 * deleting and going up act. A deleted entry becomes an empty string and is not erased, so the
 * other numbers stay true. Entries keep the board path, and plat::Path is applied just before a
 * file is touched. readDir() must be followed by showPage(), or the rows would name entries that
 * are gone.
 */
#include "ui/playback/PlaybackList.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBrush>
#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <algorithm>
#include <cstring>
#include <string_view>

#include "common/keycodes.h"
#include "common/log.h"
#include "mpp/mpp_Manager.h"
#include "platform/commands.h"
#include "platform/paths.h"
#include "ui/base/MessageBox.h"
#include "ui/playback/PlayerWindow.h"
#include "utils/storageManage/StorageManager.h"

namespace {
bool Has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }
// The search is case-sensitive and looks at the whole string it is given, a bare name in readDir()
// and a full path elsewhere.
bool IsVideo(const std::string& p) { return Has(p, ".mp4") || Has(p, ".mov") || Has(p, ".mkv") || Has(p, ".avi"); }
bool IsPhoto(const std::string& p) { return Has(p, ".jpg"); }

std::string BaseName(const std::string& p) {
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

QString ResPath(const char* name) { return QString::fromStdString(plat::Path(std::string("/kwo/app/res/") + name)); }

struct Texts {
  const char* videoTitle;
  const char* photoTitle;
  const char* noFile;
  const char* deleteFailed;
};

const Texts& TextsFor(int language) {
  // Must stand before the table, which copies it into places 0 and 6; numbers outside 1 to 7 get
  // it directly.
  static const Texts english{"VIDEO PLAYBACK", "PICTURE VIEW", "No File!", "Delete failed!"};
  static const Texts table[] = {
      english,
      {"视频回放", "照片查看", "没有文件!", "删除失败!"},
      {"LECTURE VIDÉO", "VOIR LES PHOTOS", "PAS DE FICHIER!", "ÉCHEC DE LA SUPPRESSION!"},
      {"REPRODUCCIÓN DE VÍDEO", "VER IMAGEN", "NINGÚN ARCHIVO!", "¡ERROR AL BORRAR!"},
      {"VIDEO-WIEDERGABE", "BILDANSICHT", "Keine Datei!", "Löschen fehlgeschlagen!"},
      {"ODTWARZANIE", "PODGLĄD ZDJĘĆ", "Brak pliku!", "Usuwanie nie powiodło się!"},
      english,
      {"動画再生", "静止画再生", "ファイルがありません!", "削除に失敗しました!"},
  };
  return language >= 1 && language <= 7 ? table[language] : english;
}

// Adds the disk space of everything inside an open folder (closed here), as
// du counts it: allocated blocks, links not followed. Each entry is looked up
// relative to its folder, without building its path.
void UsageInside(int fd, uint64_t* bytes) {
  // On success the stream owns the descriptor and closedir() closes it; on failure it still
  // belongs to this function, which has to close it itself.
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return;
  }
  const int dfd = ::dirfd(d);
  while (struct dirent* e = ::readdir(d)) {
    const char* n = e->d_name;
    // Skips just "." and "..": counting them would add this folder again and its parent, and
    // descending into them would never end. Other names that begin with a dot are counted.
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    struct stat st;
    // An entry that vanished or cannot be read is left out of the sum, and the walk goes on.
    if (::fstatat(dfd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    *bytes += uint64_t(st.st_blocks) * 512;
    if (!S_ISDIR(st.st_mode)) continue;
    // One descriptor per level stays open during the descent. O_NOFOLLOW makes the open fail if
    // the name has become a symbolic link since the fstatat() above.
    const int sub = ::openat(dfd, n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) UsageInside(sub, bytes);
  }
  ::closedir(d);
}

// Disk space below a real path, as du counts it. False when the path itself
// cannot be read.
bool DiskUsage(const std::string& real, uint64_t* bytes) {
  struct stat st;
  if (::lstat(real.c_str(), &st) != 0) return false;
  *bytes += uint64_t(st.st_blocks) * 512;
  if (!S_ISDIR(st.st_mode)) return true;
  const int fd = ::open(real.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // A folder that can be seen but not opened still counts with its own blocks, and the result is
  // true.
  if (fd >= 0) UsageInside(fd, bytes);
  return true;
}

// Removes a file, or a folder with everything below it; a symbolic link is
// removed itself, never followed. False when anything stayed.
bool RemoveTree(const std::string& real) {
  struct stat st;
  if (::lstat(real.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return ::unlink(real.c_str()) == 0;
  bool ok = true;
  if (DIR* d = ::opendir(real.c_str())) {
    // The names are gathered and the stream closed before anything is removed, so the folder is
    // not changed while it is being read and no descriptor is held through the recursion.
    std::vector<std::string> names;
    while (struct dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.emplace_back(e->d_name);
    ::closedir(d);
    // The call stands left of && on purpose: with ok first, one failure would skip the removal of
    // all the names after it.
    for (const std::string& n : names) ok = RemoveTree(real + "/" + n) && ok;
  } else {
    ok = false;
  }
  // rmdir() is tried even after a failure; it refuses a folder that is not empty, so whatever
  // stayed below is not lost.
  return ::rmdir(real.c_str()) == 0 && ok;
}

// Gives a view into the caller's string without copying, for the many comparisons of a sort. The
// string must outlive the view, so a temporary must not be passed.
std::string_view BaseView(const std::string& p) {
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string_view(p) : std::string_view(p).substr(slash + 1);
}

int SlashCount(const std::string& p) { return int(std::count(p.begin(), p.end(), '/')); }
}  // namespace

CPlaybackList::CPlaybackList(QWidget* parent, int kind, bool fromLiveView) : CWindowBase(parent, false) {
  // Any value other than kPhoto becomes kVideo. It is set first because the title, the file filter
  // and cardFolder() depend on it.
  m_Kind = kind == kPhoto ? kPhoto : kVideo;
  setWindowFlags(Qt::SplashScreen);
  setStyleSheet(
      "background-color: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 rgb(47, 49, 139),stop:1 rgb(4, 133, 195));");

  m_TitleLabel = new QLabel(this);
  m_TitleLabel->setGeometry(80, 40, 720, 30);
  m_TitleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_TitleLabel->setStyleSheet("color: rgb(255, 150, 40);background-color: rgba(0,0,0,0);");

  m_RightArrow = new QLabel(this);
  const QPixmap right(ResPath("right.png")), left(ResPath("left.png"));
  m_RightArrow->setPixmap(right);
  m_RightArrow->move(475, 525);
  m_RightArrow->setStyleSheet("background-color: rgba(0,0,0,0);");
  m_LeftArrow = new QLabel(this);
  m_LeftArrow->setPixmap(left);
  m_LeftArrow->move(295, 525);
  m_LeftArrow->setStyleSheet("background-color: rgba(0,0,0,0);");
  if (!right.isNull()) m_RightArrow->resize(right.size());
  if (!left.isNull()) m_LeftArrow->resize(left.size());

  m_PageLabel = new QLabel(this);
  m_PageLabel->setObjectName("pageLabel");
  m_PageLabel->setGeometry(320, 525, 160, 30);
  m_PageLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  m_PageLabel->setStyleSheet("background-color: rgba(0,0,0,0);color: rgb(255, 255, 255);");

  m_NoFileLabel = new QLabel(this);
  m_NoFileLabel->setObjectName("noFileLabel");
  m_NoFileLabel->setGeometry(0, 270, 800, 30);
  m_NoFileLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  m_NoFileLabel->setStyleSheet("color: rgb(255, 150, 40);background-color: rgba(0,0,0,0);");
  m_NoFileLabel->hide();

  m_NamesList = new QListWidget(this);
  m_NamesList->setObjectName("namesList");
  m_NamesList->setGeometry(80, 80, 640, 442);
  m_NamesList->setStyleSheet("color: rgb(255, 255, 255); border:2px solid rgb(200, 200, 200);");
  m_SizeList = new QListWidget(this);
  m_SizeList->setObjectName("sizeList");
  m_SizeList->setGeometry(560, 80, 160, 442);
  m_SizeList->setStyleSheet(
      "background-color: rgba(0,0,0,0);color: rgb(255, 255, 255); border:2px solid rgb(200, 200, 200);");

  // Created before the lists, the label would lie under them.
  m_NoFileLabel->raise();

  m_HLine = new QFrame(m_NamesList);
  m_HLine->setGeometry(0, 26, 640, 2);
  m_VLine = new QFrame(m_NamesList);
  m_VLine->setGeometry(76, 26, 2, 420);
  for (QFrame* f : {m_HLine, m_VLine}) {
    f->setFrameShape(f == m_HLine ? QFrame::HLine : QFrame::VLine);
    f->setFrameShadow(QFrame::Plain);
    f->setLineWidth(2);
    f->setMidLineWidth(2);
    f->setStyleSheet("color: rgb(255, 255, 255);");
  }

  m_NoticeLabel = new QLabel(this);
  m_NoticeLabel->setObjectName("noticeLabel");
  m_NoticeLabel->setGeometry(0, 560, 800, 30);
  m_NoticeLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  m_NoticeLabel->setStyleSheet("color: rgb(255, 150, 40);background-color: rgba(0,0,0,0);");
  m_NoticeLabel->hide();

  connect(m_NamesList, &QListWidget::itemActivated, this, &CPlaybackList::itemProcess);
  connect(m_NamesList, &QListWidget::currentRowChanged, this, &CPlaybackList::itemRowChanged);

  // From here the order matters: the language is needed by languageChange(), and the card number
  // by cardFolder(), which names the folder for readDir(). The labels and lists above must exist
  // by then, since readDir() and showPage() write to them.
  m_Config = CSystemConfig::GetInstance()->Copy();
  languageChange();
  setFixedSize(800, 600);
  m_FromLiveView = fromLiveView;
  m_Page = 0;
  m_LastPage = 0;
  // Starts on the card that the storage manager calls current; any number but 2 means card 1.
  m_CardNo = StorageManager::GetInstance()->m_CurrentDisk.load() == 2 ? 2 : 1;
  readDir(cardFolder());
  showPage();
  // Opened from the main menu, the list does not touch the flag, because that menu holds it.
  if (m_FromLiveView) MppModuleManager::GetInstance()->m_MenuOpen = 1;
}

CPlaybackList::~CPlaybackList() {
  // However the list goes, the live view must be able to start again.
  if (m_FromLiveView) MppModuleManager::GetInstance()->m_MenuOpen = 0;
}

std::string CPlaybackList::cardFolder() const {
  return std::string(m_CardNo == 2 ? "/mnt/SdCard2" : "/mnt/SdCard1") + "/" + (m_Kind == kPhoto ? "photo" : "video");
}

void CPlaybackList::languageChange() {
  const Texts& t = TextsFor(m_Config.m_Language);
  m_TitleLabel->setText(QString::fromUtf8(m_Kind == kPhoto ? t.photoTitle : t.videoTitle));
  m_NoFileLabel->setText(QString::fromUtf8(t.noFile));
}

bool CPlaybackList::readDir(const std::string& path) {
  // This clears the vector, so the path argument must not be a reference to one of its own
  // elements; the callers pass copies or temporaries.
  m_Entries.clear();
  m_NoFileLabel->hide();
  m_CurrentDir = path;
  DIR* d = ::opendir(plat::Path(path).c_str());
  if (!d) {
    m_NoFileLabel->show();
    m_Page = 0;
    m_LastPage = 0;
    m_Selected = -1;
    return false;
  }
  const int fd = ::dirfd(d);
  while (struct dirent* e = ::readdir(d)) {
    const char* name = e->d_name;
    // The entry's kind from the folder itself where it tells it (links not
    // followed either way).
    bool dir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      dir = S_ISDIR(st.st_mode);
    }
    bool take;
    // Folders are taken in both modes, files only when their name fits the kind shown. A symbolic
    // link is not a folder here and is judged by its name.
    if (dir)
      take = std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
    else
      take = m_Kind == kPhoto ? IsPhoto(name) : IsVideo(name);
    if (take) m_Entries.push_back(path + "/" + name);
  }
  ::closedir(d);
  // Descending by file name, as readdir() promises no order. The player relies on this too:
  // x_2.mp4 comes directly before x_1.mp4, which is how groupPairs() expects the two cameras of a
  // recording.
  std::sort(m_Entries.begin(), m_Entries.end(),
            [](const std::string& a, const std::string& b) { return BaseView(a) > BaseView(b); });
  m_Page = 0;
  if (!m_Entries.empty()) {
    // Pages count from 0: 16 entries give 15 / 16 = 0, a single page, and 17 give 16 / 16 = 1. The
    // empty list is kept out because size() - 1 would wrap around.
    m_LastPage = int(m_Entries.size() - 1) / kRowsPerPage;
    m_Selected = 0;
  } else {
    m_LastPage = 0;
    m_Selected = -1;
    m_NoFileLabel->show();
  }
  return true;
}

std::string CPlaybackList::FormatDuSize(uint64_t bytes) {
  static const char kUnits[] = "KMGTPE";
  if (bytes < 1024) return std::to_string(bytes);
  int e = 0;
  uint64_t scale = 1024;
  // Picks the largest unit that leaves at least 1, and stops at E, the last letter of kUnits.
  while (e + 1 < 6 && bytes / scale >= 1024) {
    scale *= 1024;
    ++e;
  }
  // Tenths rounded up while below 10, whole units rounded up above.
  uint64_t whole = bytes / scale;
  uint64_t rest = bytes % scale;
  if (whole < 10) {
    // 1536 bytes are 1K and 512 left: 10 + (5120 + 1023) / 1024 = 15, printed as 1.5K. For 10239
    // bytes the tenths come to 90 + 10 = 100, which is no longer below 10, so the code falls
    // through and prints 10K.
    uint64_t tenths = whole * 10 + (rest * 10 + scale - 1) / scale;
    if (tenths < 100) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%d.%d%c", int(tenths / 10), int(tenths % 10), kUnits[e]);
      return buf;
    }
  }
  uint64_t n = whole + (rest ? 1 : 0);
  // Rounding up can fill the unit: 1048575 bytes are 1023K and a rest, which makes 1024 and is
  // printed as 1.0M.
  if (n >= 1024 && e + 1 < 6) return std::string("1.0") + kUnits[e + 1];
  return std::to_string(n) + kUnits[e];
}

std::string CPlaybackList::entrySize(const std::string& path) {
  if (path.empty()) return std::string();
  uint64_t bytes = 0;
  // A path that cannot be read gives an empty text, not 0, so the row shows its kind without a
  // size.
  if (!DiskUsage(plat::Path(path), &bytes)) return std::string();
  return FormatDuSize(bytes);
}

void CPlaybackList::showPage() {
  m_NoticeLabel->hide();
  m_NamesList->clear();
  // Row 0 is not an entry: activating it switches the card. Its text begins with a letter, so
  // itemRowChanged() finds no number and selects nothing.
  auto* pathRow = new QListWidgetItem(QString::fromStdString("path:" + cardFolder() + "/"));
  pathRow->setForeground(QBrush(QColor(255, 255, 0)));
  m_NamesList->insertItem(0, pathRow);
  m_SizeList->clear();
  m_SizeList->insertItem(0, QString());
  const int count = int(m_Entries.size());
  for (int r = 1; r <= kRowsPerPage; ++r) {
    // Row 1 of page 1 is entry 16 and is numbered 0017 below.
    const int i = m_Page * kRowsPerPage + r - 1;
    if (i >= count) break;
    const std::string& path = m_Entries[size_t(i)];
    // A deleted entry keeps its row and its place in the count, but carries no number and so
    // cannot be selected.
    if (path.empty()) {
      m_NamesList->insertItem(r, new QListWidgetItem(QIcon(ResPath("trash.png")), "XXXX"));
      m_SizeList->insertItem(r, QString());
      continue;
    }
    const char* icon;
    const char* prefix;
    if (IsVideo(path)) {
      icon = "video.png";
      prefix = "VIDEO    ";
    } else if (IsPhoto(path)) {
      icon = "picture.png";
      prefix = "PHOTO    ";
    } else {
      icon = "folder.png";
      prefix = "DIR    ";
    }
    QString name = QString::asprintf("%04d   ", i + 1) + QString::fromStdString(BaseName(path));
    m_NamesList->insertItem(r, new QListWidgetItem(QIcon(ResPath(icon)), name));
    m_SizeList->insertItem(r, QString(prefix) + QString::fromStdString(entrySize(path)));
  }
  // The names rows carry an icon, the size rows none: give each size row its
  // name row's height so a size stays beside its own file down the page.
  for (int r = 0; r < m_SizeList->count() && r < m_NamesList->count(); ++r) {
    QListWidgetItem* size = m_SizeList->item(r);
    const int w = m_SizeList->sizeHintForIndex(m_SizeList->model()->index(r, 0)).width();
    size->setSizeHint(QSize(w, m_NamesList->sizeHintForRow(r)));
  }
  m_PageLabel->setText(QString::asprintf("%03d/%03dPage", m_Page + 1, m_LastPage + 1));
  // Moving the current row emits currentRowChanged, and itemRowChanged() sets m_Selected to the
  // first entry of this page. Without it a page turn would leave the selection on the old page. An
  // empty folder puts the cursor on the path row.
  m_NamesList->setCurrentRow(count > 0 ? 1 : 0);
}

void CPlaybackList::nextPage() {
  m_Page = m_Page >= m_LastPage ? 0 : m_Page + 1;
  showPage();
}

void CPlaybackList::prevPage() {
  m_Page = m_Page <= 0 ? m_LastPage : m_Page - 1;
  showPage();
}

void CPlaybackList::itemRowChanged(int) {
  // Reset first, so the path row, a deleted row and a missing item all end with no selection.
  m_Selected = -1;
  QListWidgetItem* item = m_NamesList->currentItem();
  if (!item) return;
  const QString text = item->text();
  int n = 0, digits = 0;
  while (digits < text.size() && digits < 9 && text[digits].isDigit()) n = n * 10 + text[digits++].digitValue();
  if (digits == 0) return;
  // The row text is the link back to the entry: "0017   name" gives n = 17 and entry 16. The
  // digits end at the spaces, so digits in the file name do not join in, and the limit of 9 keeps
  // n within an int.
  if (n - 1 >= 0 && n - 1 < int(m_Entries.size())) m_Selected = n - 1;
}

void CPlaybackList::itemProcess(QListWidgetItem*) {
  if (m_NamesList->currentRow() == 0) {
    m_CardNo = m_CardNo == 2 ? 1 : 2;
    readDir(cardFolder());
    showPage();
    return;
  }
  if (m_Selected < 0) return;
  // A copy, not a reference: readDir() below empties m_Entries, which would leave a reference
  // dangling.
  const std::string path = m_Entries[size_t(m_Selected)];
  if (path.empty()) return;
  if (IsVideo(path) || IsPhoto(path)) {
    openPlayer();
    return;
  }
  struct stat st;
  // stat() follows links, unlike the listing, and the check also covers a folder that has gone
  // since it was read.
  if (::stat(plat::Path(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    readDir(path);
    showPage();
  }
}

void CPlaybackList::deleteEntry(int index) {
  if (index < 0 || index >= int(m_Entries.size()) || m_Entries[size_t(index)].empty()) return;
  // On the heap: a key that closes this list during the question deletes
  // the question with it, which a box on this stack would not survive.
  QPointer<CPlaybackList> self = this;
  const std::string path = m_Entries[size_t(index)];
  QPointer<KwoMessageBox> box = new KwoMessageBox(1, this);
  // Acted on as it is given: keys that came behind the answer are delivered
  // before the question's loop returns, and by then they may have left this
  // list and started the recording again in the folder it would remove.
  connect(box.data(), &QDialog::accepted, this, [this, index, path] { removeEntry(index, path); });
  box->exec();
  // The list may have been deleted while the question ran; box, a child of it, is then gone too
  // and no member may be touched.
  if (!self) return;
  delete box;
}

void CPlaybackList::removeEntry(int index, const std::string& path) {
  // The question's loop runs the keys and events that came meanwhile: the
  // list may have read another folder or page since it asked.
  if (index >= int(m_Entries.size()) || m_Entries[size_t(index)] != path) return;
  const bool removed = RemoveTree(plat::Path(path));
  // Asks for the removal to be written out to the card before the row is marked as deleted.
  plat::System("sync");
  QListWidgetItem* item = m_NamesList->currentItem();
  if (!removed) {
    // Whatever stayed is still there: the row keeps its entry.
    DVR_ERROR("cannot remove %s", path.c_str());
    const int row = m_NamesList->currentRow();
    if (QListWidgetItem* size = m_SizeList->item(row)) {
      const QString text = size->text();
      // Keeps the kind in front and replaces only the size: "DIR    12M" is cut after its last
      // space.
      const int cut = text.lastIndexOf(' ');
      size->setText(text.left(cut + 1) + QString::fromStdString(entrySize(path)));
    }
    m_NoticeLabel->setText(QString::fromUtf8(TextsFor(m_Config.m_Language).deleteFailed));
    m_NoticeLabel->show();
    return;
  }
  if (item) {
    item->setText("XXXX");
    item->setIcon(QIcon(ResPath("trash.png")));
  }
  m_Entries[size_t(index)].clear();
  // Changing the text of the current row emits no row change, so the selection has to be dropped
  // by hand.
  m_Selected = -1;
}

bool CPlaybackList::goUp() {
  // Where ESC leads is told by the entries, not by the folder: an empty
  // folder, or a deleted entry, closes the list.
  if (m_Entries.empty()) return true;
  // With no selection, as on the path row, the first entry stands in, since all entries lie in the
  // same folder.
  const std::string& entry = m_Entries[size_t(m_Selected >= 0 ? m_Selected : 0)];
  // An entry inside a folder below the card folder ("/mnt/SdCardN/video"):
  // the folder above that one.
  if (SlashCount(entry) > SlashCount(cardFolder()) + 1) {
    // Copied out before readDir() clears the entries that the reference above points into.
    const std::string folder = entry.substr(0, entry.rfind('/'));
    readDir(folder.substr(0, folder.rfind('/')));
    showPage();
    return false;
  }
  return true;
}

void CPlaybackList::openPlayer() {
  if (m_Selected < 0) return;
  auto* player = new CPlayerWindow(CWindowBase::liveView());
  player->setAttribute(Qt::WA_DeleteOnClose);
  player->showInCenter();
  // Must precede selectPair(), which searches the pairs made here. Folders and deleted entries may
  // be passed along, as groupPairs() drops them.
  player->groupPairs(m_Entries);
  player->selectPair(CPlayerWindow::kByPath, m_Entries[size_t(m_Selected)]);
  CWindowBase::hideParentWindows(this);
}

void CPlaybackList::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case KEY_PLAY:
    case KEY_REC:
    case KEY_SNAP:
    case KEY_OK:
    case KEY_MENU:
      // These keys end here and do not reach the base class.
      return;
    case KEY_LEFT:
      prevPage();
      return;
    case KEY_RIGHT:
      nextPage();
      return;
    case KEY_STOP:
    case KEY_DEL:
      deleteEntry(m_Selected);
      return;
    case KEY_ESC:
      if (goUp()) {
        // True means there is no folder left to go up to; on false goUp() has already drawn the
        // upper folder and the window stays.
        if (m_FromLiveView) MppModuleManager::GetInstance()->m_MenuOpen = 0;
        close();
      }
      return;
    default:
      CWindowBase::keyPressEvent(e);
      return;
  }
}
