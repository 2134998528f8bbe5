#pragma once
// A board's cards as a user sees them with a card taken out of the vehicle
// and put into a PC's reader: the recordings and photos on each card, read
// without changing a byte of the card, with or without a running board.
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/control.h"

namespace sim {

struct CardFile {
  std::string path;  // under the card: "video/20250101/20250101_120000_1.mp4"
  uint64_t bytes = 0;
  int64_t mtime = 0;  // seconds
  bool photo = false;
};

// Read access to the files of the card of reader `slot`: the card in the
// reader, or the card image (or folder) the board keeps for it when the
// reader is empty. Through the board's own mount while the board has the
// card mounted; else a folder card is read in place and an image is mounted
// read-only (exfat-fuse) from its loop device (the reader's, or one of its
// own) for the life of this object.
class CardReadAccess {
 public:
  CardReadAccess() = default;
  CardReadAccess(const CardReadAccess&) = delete;
  CardReadAccess& operator=(const CardReadAccess&) = delete;
  ~CardReadAccess() { Close(); }

  // False with a message in *error when the card cannot be read.
  bool Open(const std::string& root, int slot, std::string* error);
  void Close();
  const std::string& Folder() const { return m_folder; }  // the card's top folder
  const std::string& Store() const { return m_store; }    // its image or folder

 private:
  std::string m_folder, m_store, m_loop, m_mount;
};

// The recordings ("video/DAY/...") and photos ("photo/DAY/...") under a
// card's top folder, by path.
std::vector<CardFile> CardMedia(const std::string& folder);

// Lists (dest empty) or copies the recordings and photos of a card into
// dest, keeping their folders and times. Stops between blocks when *cancel
// becomes set.
ControlReply CardExport(const std::string& root, int slot, const std::string& dest,
                        const volatile std::sig_atomic_t* cancel = nullptr);

// "card 1 (IMAGE): 3 clips and 1 photo, ...; the newest: ..." for a card
// that can be read, else why not.
std::string CardSummary(const std::string& root, int slot);

// Where a board's inserted cards lie on this PC and where the board mounts
// them while it runs; one line per reader.
std::vector<std::string> CardPlaces(const std::string& root);

}  // namespace sim
