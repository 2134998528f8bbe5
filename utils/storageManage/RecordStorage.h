#pragma once
// The card manager as the recorder sees it (rec::IRecordStorage): the current
// card, the clips it must not delete, and the stop it calls before a card
// goes away.
#include "utils/Record/RecordSeams.h"
#include "utils/storageManage/StorageManager.h"

class RecordStorage : public rec::IRecordStorage {
 public:
  // Null: the singleton, looked up at each call.
  explicit RecordStorage(StorageManager* manager) : m_manager(manager) {}
  std::string GetCurrentDiskPath() override { return Manager()->GetCurrentDiskPath(); }
  bool CurrentCardHasRoom() override { return Manager()->CurrentCardHasRoom(); }
  void ClipOpened(const std::string& boardPath) override { Manager()->RegisterOpenFile(boardPath); }
  void ClipClosed(const std::string& boardPath) override { Manager()->UnregisterOpenFile(boardPath); }
  // The recorder is told the mount point of the card that goes.
  void SetCardStopHandler(std::function<void(const std::string& mountPoint)> handler) override {
    if (!handler) {
      Manager()->SetRecordStopHandler(nullptr);
      return;
    }
    Manager()->SetRecordStopHandler([handler](int card) {
      const char* mountPoint = StorageManager::MountPoint(card);
      if (mountPoint) handler(mountPoint);
    });
  }
  void SetCardRotateHandler(std::function<bool(const std::string& mountPoint)> handler) override {
    if (!handler) {
      Manager()->SetRecordRotateHandler(nullptr);
      return;
    }
    Manager()->SetRecordRotateHandler([handler](int card) { return handler(StorageManager::MountPoint(card)); });
  }
  void WriteFailed(const std::string& boardPath) override { Manager()->ReportWriteFailure(boardPath); }

 private:
  StorageManager* Manager() { return m_manager ? m_manager : StorageManager::GetInstance(); }
  StorageManager* m_manager;
};
