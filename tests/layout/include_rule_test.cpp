// The shape of the source tree, read from the #include lines of src/: the
// machine core includes nothing of the front ends nor of a window, sound or
// image library; no layer includes one that includes it back; and within the
// core no module (a header and its source) reaches itself through others, so
// the chips stay apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kSource = fs::path(K7800_SOURCE_DIR) / "src";

// Every file of src/ (as "folder/name.ext") with what it includes.
std::map<std::string, std::vector<std::string>> read_includes() {
  std::map<std::string, std::vector<std::string>> includes;
  const std::regex include_line(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
  for (const auto& entry : fs::recursive_directory_iterator(kSource)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = fs::relative(entry.path(), kSource).string();
    std::ifstream in(entry.path());
    std::vector<std::string>& list = includes[name];
    for (std::string line; std::getline(in, line);) {
      std::smatch match;
      if (std::regex_search(line, match, include_line)) list.push_back(match[1]);
    }
  }
  return includes;
}

std::string folder_of(const std::string& path) { return path.substr(0, path.find('/')); }

// The folders of the front ends; every other folder of src/ is the core.
const std::set<std::string> kFrontEnds = {"host", "monitor", "startup", "settings", "libretro", "web"};

// The front ends' chips are one layer with the machine: the core as a whole.
std::string layer_of(const std::string& folder) { return kFrontEnds.count(folder) ? folder : "core"; }

// A header and its source are one module: "maria/maria".
std::string module_of(const std::string& path) { return path.substr(0, path.rfind('.')); }

// The first circle of the graph, as "a -> b -> a", or "".
std::string find_circle(std::map<std::string, std::set<std::string>>& edges) {
  std::map<std::string, int> state;  // 1: on the path, 2: done
  std::vector<std::string> path;
  std::string circle;
  std::function<void(const std::string&)> visit = [&](const std::string& node) {
    state[node] = 1;
    path.push_back(node);
    for (const std::string& next : edges[node]) {
      if (!circle.empty()) break;
      if (state[next] == 1) {
        for (auto at = std::find(path.begin(), path.end(), next); at != path.end(); ++at) circle += *at + " -> ";
        circle += next;
      } else if (state[next] == 0) {
        visit(next);
      }
    }
    path.pop_back();
    state[node] = 2;
  };
  std::vector<std::string> nodes;
  for (const auto& [node, targets] : edges) nodes.push_back(node);
  for (const std::string& node : nodes) {
    if (circle.empty() && state[node] == 0) visit(node);
  }
  return circle;
}

TEST(IncludeRule, CoreIncludesNoFrontEndAndNoWindowSoundOrImageLibrary) {
  const std::regex library(R"(^(allegro|SDL|png|X11|alsa|pulse)|/allegro)");
  const auto includes = read_includes();
  ASSERT_FALSE(includes.empty()) << kSource;
  for (const auto& [file, list] : includes) {
    if (kFrontEnds.count(folder_of(file))) continue;
    for (const std::string& included : list) {
      const bool upward = included.find('/') != std::string::npos && kFrontEnds.count(folder_of(included));
      EXPECT_FALSE(upward) << file << " includes " << included;
      EXPECT_FALSE(std::regex_search(included, library)) << file << " includes " << included;
    }
  }
}

TEST(IncludeRule, NoCoreModuleReachesItselfThroughOthers) {
  std::map<std::string, std::set<std::string>> edges;
  for (const auto& [file, list] : read_includes()) {
    if (kFrontEnds.count(folder_of(file))) continue;
    const std::string from = module_of(file);
    for (const std::string& included : list) {
      if (!fs::exists(kSource / included)) continue;  // a system header
      const std::string to = module_of(included);
      if (to != from) edges[from].insert(to);
    }
  }
  EXPECT_EQ(find_circle(edges), "");
}

TEST(IncludeRule, NoLayerIncludesOneThatIncludesItBack) {
  std::map<std::string, std::set<std::string>> edges;
  for (const auto& [file, list] : read_includes()) {
    const std::string from = layer_of(folder_of(file));
    for (const std::string& included : list) {
      if (included.find('/') == std::string::npos) continue;  // a system header
      if (!fs::exists(kSource / included)) continue;
      const std::string to = layer_of(folder_of(included));
      if (to != from) edges[from].insert(to);
    }
  }
  EXPECT_EQ(find_circle(edges), "");
  // The leaves stay leaves.
  EXPECT_TRUE(edges["log"].empty());
  EXPECT_TRUE(edges["settings"].empty());
  EXPECT_TRUE(edges["state"].empty());
}

}  // namespace
