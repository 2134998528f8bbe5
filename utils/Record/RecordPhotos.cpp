// The recorder's photos: the photo thread takes the JPEG encoders' pictures
// and writes one for each camera when asked.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/log.h"
#include "platform/clock.h"
#include "platform/commands.h"
#include "platform/paths.h"
#include "utils/Record/RecordFolders.h"
#include "utils/Record/RecordModule.h"

namespace {
// The photo thread ends after this long without a picture taken from any encoder; each picture
// taken, wanted or not, starts the wait anew.
constexpr int64_t kPhotoSilenceNs = 2000000000LL;
constexpr int kPhotoPollSliceMs = 20;
}  // namespace

bool CRecordModule::PhotoThreadRunning() {
  std::lock_guard<std::mutex> lock(m_PhotoMutex);
  return m_PhotoRunning;
}

// True from TakeSnapshot until the photo thread has tried the write, whether or not it worked;
// false for a camera number out of range.
bool CRecordModule::PhotoRequested(int camera) {
  std::lock_guard<std::mutex> lock(m_PhotoMutex);
  return camera >= 0 && camera < kMaxChannels && m_PhotoRequest[camera];
}

// Call with m_PhotoMutex held: the path read here is the one TakeSnapshot sets under that lock.
// Gives 1 for a complete file, 0 after a failure, which is also reported through
// ReportWriteFailure.
int CRecordModule::saveJpeg(int camera, const std::vector<rec::Piece>& pieces) {
  const std::string& path = m_PhotoPath[camera];
  DVR_INFO("%s", path.c_str());
  std::string real = plat::Path(path);
  FILE* f = std::fopen(real.c_str(), "wb");
  if (!f) {
    DVR_ERROR("open file err");
    ReportWriteFailure(path);
    return 0;
  }
  bool ok = true;
  for (const rec::Piece& p : pieces)
    if (p.size && std::fwrite(p.data, 1, p.size, f) != p.size) ok = false;
  // Small writes may still sit in stdio's buffer, so a full card can show itself first at the
  // flush or the close; both results count.
  if (std::fflush(f) != 0) ok = false;
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    // A truncated picture is not a photo.
    DVR_ERROR("write %s failed: %s", path.c_str(), std::strerror(errno));
    ::unlink(real.c_str());
    ReportWriteFailure(path);
    return 0;
  }
  return 1;
}

void CRecordModule::SnapshotThread() {
  int fds[kMaxChannels] = {-1, -1};
  for (int cam = 0; cam < m_ChannelCount; ++cam) {
    // A camera without a descriptor is left out of the poll below; with none at all, the loop ends
    // on the silence limit.
    fds[cam] = m_Seams.jpeg ? m_Seams.jpeg->GetFd(cam) : -1;
    if (fds[cam] < 0) DVR_ERROR("FY_MPI_VENC_GetFd failed with %#x!", unsigned(fds[cam]));
  }
  int64_t deadline = plat::MonotonicNs() + kPhotoSilenceNs;
  while (!m_PhotoStop) {
    pollfd pfd[kMaxChannels + 1];
    int cams[kMaxChannels + 1];
    int n = 0;
    for (int cam = 0; cam < m_ChannelCount; ++cam) {
      if (fds[cam] < 0) continue;
      pfd[n] = pollfd{fds[cam], POLLIN, 0};
      cams[n++] = cam;
    }
    // The wake pipe goes in after the cameras, so its index is their number: with two cameras
    // polled, pfd[2].
    int wake = n;
    pfd[n++] = pollfd{m_WakePipe[0], POLLIN, 0};
    // Short real slices: the 2-s silence is measured on the board's clock.
    int r = ::poll(pfd, nfds_t(n), kPhotoPollSliceMs);
    if (r < 0) {
      if (errno == EINTR) continue;
      DVR_ERROR("snap select failed!");
      break;
    }
    if (m_PhotoStop) break;
    (void)wake;
    bool any = false;
    for (int i = 0; i < wake; ++i) {
      if (!(pfd[i].revents & (POLLIN | POLLERR | POLLHUP))) continue;
      int cam = cams[i];
      std::vector<rec::Piece> pieces;
      // Nothing was taken, so there is nothing to release, and the silence deadline is not moved.
      if (m_Seams.jpeg->Get(cam, &pieces) != 0) continue;
      any = true;
      bool written = false;
      {
        // Held through the write, so TakeSnapshot cannot change the path meanwhile. The request is
        // cleared on failure too: one request, one attempt. Pictures nobody asked for are still
        // taken and released.
        std::lock_guard<std::mutex> lock(m_PhotoMutex);
        if (m_PhotoRequest[cam]) {
          if (!saveJpeg(cam, pieces)) DVR_ERROR("saveJpeg failed!");
          m_PhotoRequest[cam] = false;
          written = true;
        }
      }
      // Only after the write: the pieces are valid until Release. The sync follows with the lock
      // already let go, so it does not hold up a new request.
      m_Seams.jpeg->Release(cam);
      if (written) plat::System("sync");
    }
    int64_t now = plat::MonotonicNs();
    if (any) {
      deadline = now + kPhotoSilenceNs;
    } else if (now >= deadline) {
      DVR_ERROR("snap time out!");
      break;
    } else if (r > 0 && !(pfd[wake].revents & POLLIN)) {
      // Readable but nothing could be taken: do not spin on it.
      plat::SleepMs(10);
    }
  }
  // What was asked for and not taken is dropped with the thread.
  std::lock_guard<std::mutex> lock(m_PhotoMutex);
  // Cleared together with the requests under one lock, so TakeSnapshot either sees the thread gone
  // or has its request dropped here.
  m_PhotoRunning = false;
  for (bool& r : m_PhotoRequest) r = false;
}

// Only files the requests; the photo thread writes the pictures later, so true means asked for,
// not saved.
bool CRecordModule::TakeSnapshot(const std::string& subFolder, const std::string& fileName) {
  if (!subFolder.empty() || !fileName.empty()) {
    // Photos are named by the clock only; no caller chooses a path.
    DVR_ERROR("TakeSnapshot: folder and file names are not taken");
    return false;
  }
  if (!m_Initialised) {
    DVR_ERROR("venc not init!");
    return false;
  }
  if (!PhotoThreadRunning()) {
    DVR_ERROR("snap thread not running!");
    return false;
  }
  std::string disk = m_Seams.storage ? m_Seams.storage->GetCurrentDiskPath() : std::string();
  if (disk.empty()) {
    DVR_ERROR("GetCurrentDiskPath failed!");
    return false;
  }
  // One reading of the clock serves the folder and every name, so they agree even across midnight.
  time_t now = time_t(plat::Time().Now().sec);
  std::string folder = disk + "/" + "photo" + "/" + rec::DateText(rec::Local(now));
  if (!rec::MakeFolder(folder)) {
    DVR_ERROR("mkdir %s failed!", folder.c_str());
    ReportWriteFailure(folder);
    return false;
  }
  std::string paths[kMaxChannels];
  for (int cam = 0; cam < kMaxChannels; ++cam) paths[cam] = MediaFileName(folder, now, cam + 1, "jpg");
  DVR_INFO("save = %s\r\n", paths[0].c_str());
  std::lock_guard<std::mutex> lock(m_PhotoMutex);
  // Asked again because the thread may have ended while the folder was being made; from here the
  // lock keeps the answer true until the requests are set.
  if (!m_PhotoRunning) {
    DVR_ERROR("snap thread not running!");
    return false;
  }
  for (int cam = 0; cam < m_ChannelCount; ++cam) {
    // A second call before the picture is taken replaces the path, so the two calls give one
    // photo.
    m_PhotoPath[cam] = paths[cam];
    m_PhotoRequest[cam] = true;
  }
  return true;
}
