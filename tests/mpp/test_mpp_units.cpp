// The media units' own includes form no circle: a unit (X.h with X.cpp)
// reaches only units that do not reach it back, so each one can be built
// and tested below the ones that use it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Graph = std::map<std::string, std::set<std::string>>;

// Unit name -> the mpp units its header and source include.
Graph IncludesOf(const fs::path& folder) {
  Graph g;
  const std::regex inc(R"re(^\s*#\s*include\s*"mpp/([A-Za-z0-9_]+)\.h")re");
  for (const auto& e : fs::directory_iterator(folder)) {
    const fs::path p = e.path();
    if (p.extension() != ".h" && p.extension() != ".cpp") continue;
    const std::string unit = p.stem().string();
    g[unit];
    std::ifstream in(p);
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
      if (std::regex_search(line, m, inc) && m[1] != unit) g[unit].insert(m[1]);
  }
  return g;
}

// A circle as "a -> b -> a", or "" when there is none.
std::string FindCircle(const Graph& g) {
  std::map<std::string, int> state;  // 0 new, 1 on the path, 2 done
  std::vector<std::string> path;
  std::string found;
  std::function<bool(const std::string&)> visit = [&](const std::string& u) {
    state[u] = 1;
    path.push_back(u);
    auto it = g.find(u);
    if (it != g.end()) {
      for (const std::string& v : it->second) {
        if (state[v] == 1) {
          for (auto p = std::find(path.begin(), path.end(), v); p != path.end(); ++p) found += *p + " -> ";
          found += v;
          return true;
        }
        if (state[v] == 0 && visit(v)) return true;
      }
    }
    path.pop_back();
    state[u] = 2;
    return false;
  };
  for (const auto& [u, deps] : g)
    if (state[u] == 0 && visit(u)) break;
  return found;
}

TEST(MppUnits, IncludesFormNoCircle) {
  const Graph g = IncludesOf(fs::path(DVR_SOURCE_DIR) / "mpp");
  ASSERT_TRUE(g.count("mpp_Manager") && g.count("mpp_viChn") && g.count("mpp_comm"));
  // The manager brings the watcher up; the watcher uses the shared helpers.
  EXPECT_TRUE(g.at("mpp_Manager").count("mpp_viChn"));
  EXPECT_TRUE(g.at("mpp_viChn").count("mpp_comm"));
  EXPECT_TRUE(g.at("mpp_comm").empty());
  EXPECT_EQ(FindCircle(g), "");
}

TEST(MppUnits, TheCircleFinderSeesACircle) {
  const Graph g = {{"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}, {"d", {"a"}}};
  EXPECT_EQ(FindCircle(g), "a -> b -> c -> a");
  EXPECT_EQ(FindCircle({{"a", {"b"}}, {"b", {}}, {"c", {"a", "b"}}}), "");
}

}  // namespace
