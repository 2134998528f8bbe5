#pragma once
// The card manager as the recorder sees it (rec::IRecordStorage).
#include "utils/Record/RecordSeams.h"
#include "utils/storageManage/StorageManager.h"

class RecordStorage : public rec::IRecordStorage {
 public:
  explicit RecordStorage(StorageManager* manager) : m_manager(manager) {}
  std::string GetCurrentDiskPath() override { return m_manager->GetCurrentDiskPath(); }
  void ClipOpened(const std::string& boardPath) override { m_manager->RegisterOpenFile(boardPath); }
  void ClipClosed(const std::string& boardPath) override { m_manager->UnregisterOpenFile(boardPath); }
  // The recorder is told the mount point of the card that goes.
  void SetCardStopHandler(std::function<void(const std::string& mountPoint)> handler) override {
    if (!handler) {
      m_manager->SetRecordStopHandler(nullptr);
      return;
    }
    m_manager->SetRecordStopHandler(
        [handler](int card) { handler(StorageManager::MountPoint(card)); });
  }

 private:
  StorageManager* m_manager;
};
