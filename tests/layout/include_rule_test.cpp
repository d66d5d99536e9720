// The shape of the source tree, read from the #include lines of src/: the
// chips include nothing of the layers above them nor of the graphics
// library, and no layer includes one that includes it back.
#include <gtest/gtest.h>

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

// The chips are one layer: they reach each other's registers and memory.
std::string layer_of(const std::string& folder) {
  static const std::set<std::string> chips = {"machine", "maria", "tia", "pokey", "riot"};
  return chips.count(folder) ? "chips" : folder;
}

TEST(IncludeRule, ChipsIncludeNoLayerAboveThemAndNoGraphicsLibrary) {
  const std::set<std::string> chip_folders = {"machine", "maria", "tia", "pokey", "riot"};
  const std::set<std::string> above = {"host", "monitor", "startup"};
  const std::regex library(R"(^(allegro|SDL|png)|/allegro)");
  const auto includes = read_includes();
  ASSERT_FALSE(includes.empty()) << kSource;
  for (const auto& [file, list] : includes) {
    if (!chip_folders.count(folder_of(file))) continue;
    for (const std::string& included : list) {
      const bool upward = included.find('/') != std::string::npos && above.count(folder_of(included));
      EXPECT_FALSE(upward) << file << " includes " << included;
      EXPECT_FALSE(std::regex_search(included, library)) << file << " includes " << included;
    }
  }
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
  // Depth-first search; a layer met again on the current path closes a circle.
  std::map<std::string, int> state;  // 1: on the path, 2: done
  std::vector<std::string> path;
  std::string circle;
  std::function<void(const std::string&)> visit = [&](const std::string& layer) {
    state[layer] = 1;
    path.push_back(layer);
    for (const std::string& next : edges[layer]) {
      if (!circle.empty()) break;
      if (state[next] == 1) {
        for (const std::string& step : path) circle += step + " -> ";
        circle += next;
      } else if (state[next] == 0) {
        visit(next);
      }
    }
    path.pop_back();
    state[layer] = 2;
  };
  for (const auto& [layer, targets] : edges) {
    if (state[layer] == 0) visit(layer);
  }
  EXPECT_EQ(circle, "");
  // The leaves stay leaves.
  EXPECT_TRUE(edges["log"].empty());
  EXPECT_TRUE(edges["settings"].empty());
  EXPECT_TRUE(edges["state"].empty());
}

}  // namespace
