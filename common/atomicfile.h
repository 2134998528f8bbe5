#pragma once
// Replacing a whole file so that a power cut leaves the old file or the new
// one, never a short one: the new bytes go into a temporary file in the same
// folder (the file's name and ".tmp"), which is synced and renamed over the
// file; then the folder is synced, so that the rename itself is kept.
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

namespace atomicfile {

// Replaces the file at path with size bytes of data, readable as mode says
// (exactly: whatever mode a temporary file left over had). False, with the
// old file as it was and no temporary file left, when the temporary file
// cannot be made, written or synced, or the rename fails. beforeRename, when
// given, runs between the temporary file's sync and the rename (a test stops
// the process there to stand for a power cut).
bool Replace(const std::string& path, const void* data, size_t size, mode_t mode,
             const std::function<void()>& beforeRename = {});

// The folder a file lies in, as Replace syncs it: "/" for a file directly
// under the root, "." for a name without a folder.
std::string FolderOf(const std::string& path);

}  // namespace atomicfile
