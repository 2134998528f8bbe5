#pragma once
// Path seam: every absolute board path goes through Path(). On the board it
// is the identity; on the simulated board it is mapped into the board's root.
#include <string>

namespace plat {
std::string Path(const std::string& boardPath);
// The simulated board's root folder ("" on the board).
std::string BoardRoot();
void SetBoardRoot(const std::string& root);
}  // namespace plat
