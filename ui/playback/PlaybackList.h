#pragma once
// The file browser of the recordings and photos on the two cards: one folder
// of the current card at a time, sixteen entries a page, day folders, card
// switch on the path row, deletion after a question, and the player.
#include <cstdint>
#include <string>
#include <vector>

#include "config/SystemConfig.h"
#include "ui/base/WindowBase.h"

class QFrame;
class QLabel;
class QListWidget;
class QListWidgetItem;

class CPlaybackList : public CWindowBase {
  Q_OBJECT
 public:
  enum Kind { kVideo = 0, kPhoto = 1 };
  static constexpr int kRowsPerPage = 16;

  CPlaybackList(QWidget* parent, int kind, bool fromLiveView);
  ~CPlaybackList() override;

  void languageChange() override;
  bool readDir(const std::string& path);
  void showPage();
  void nextPage();
  void prevPage();
  void deleteEntry(int index);
  bool goUp();
  void openPlayer();
  static std::string entrySize(const std::string& path);
  // The size as `du -h` prints it: powers of 1024, rounded up, one decimal
  // below 10.
  static std::string FormatDuSize(uint64_t bytes);

  // What the window holds, for the tests.
  int cardNumber() const { return m_CardNo; }
  int page() const { return m_Page; }
  int lastPage() const { return m_LastPage; }
  int selectedEntry() const { return m_Selected; }
  const std::string& currentFolder() const { return m_CurrentDir; }
  const std::vector<std::string>& entries() const { return m_Entries; }
  std::string cardFolder() const;

 public slots:
  void itemProcess(QListWidgetItem* item);
  void itemRowChanged(int row);

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  // Removes the entry the delete question was asked for, if the list still
  // holds it there.
  void removeEntry(int index, const std::string& path);
  QLabel* m_TitleLabel;
  QLabel* m_RightArrow;
  QLabel* m_LeftArrow;
  QLabel* m_PageLabel;
  QLabel* m_NoFileLabel;
  QFrame* m_HLine;
  QFrame* m_VLine;
  QListWidget* m_NamesList;
  QListWidget* m_SizeList;
  int m_CardNo = 1;
  SystemConfigData m_Config{};
  int m_Kind = kVideo;
  int m_LastPage = 0;
  int m_Page = 0;
  int m_Selected = -1;
  bool m_FromLiveView = false;
  std::vector<std::string> m_Entries;
  // The folder shown (board path): ESC goes up from it even when it is
  // empty or its entries were deleted.
  std::string m_CurrentDir;
  // Says that a removal failed; gone at the next page shown.
  QLabel* m_NoticeLabel;
};
