// Who may include whom, checked over every source and header of the tree: each folder is mapped to the
// folders it may include, so that a platform floor reaching up, an engine file reaching the window, or a
// toolkit header outside the UI folders fails here instead of waiting for a review.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A folder of the tree (ending in '/'; "*/" stands for any one subfolder) and the prefixes its files may
// include. "{own}" stands for the folder the rule matched, so filters/feedgate/ may include itself but not
// filters/insetmix/.
struct FolderRule {
  std::string folder;
  std::vector<std::string> mayInclude;
  bool mayIncludeWx = false;
};

// Inside platform/ the folders form floors, lowest first: a folder includes its own floor and those below.
// The module frame is compiled into each plug-in and registers through the filter mapper, so it sits with
// the folders above dshow.
const std::vector<std::vector<std::string>>& PlatformFloors() {
  static const std::vector<std::vector<std::string>> floors = {
      {"platform/base/"},
      {"platform/registry/", "platform/ipc/"},
      {"platform/com/"},
      {"platform/dshow/"},
      {"platform/devices/", "platform/ui/", "platform/net/", "platform/moduleframe/"},
  };
  return floors;
}

std::vector<FolderRule> Rules() {
  std::vector<FolderRule> rules;
  std::vector<std::string> floorsSoFar;
  for (const std::vector<std::string>& floor : PlatformFloors()) {
    floorsSoFar.insert(floorsSoFar.end(), floor.begin(), floor.end());
    for (const std::string& folder : floor) rules.push_back({folder, floorsSoFar, folder == "platform/ui/"});
  }
  const std::vector<std::string> platformAndInterfaces = {"platform/", "include/"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.end(), platformAndInterfaces.begin(), platformAndInterfaces.end());
    return more;
  };
  rules.push_back({"include/", {"include/", "platform/base/", "platform/com/"}});
  rules.push_back({"filters/common/", with({"{own}"})});
  rules.push_back({"filters/*/", with({"{own}", "filters/common/"})});
  rules.push_back({"outside/*/", with({"{own}"})});
  for (const char* folder : {"splitter/", "tagshift/", "service/", "support/", "broadcast/", "ornvis/engine/"})
    rules.push_back({folder, with({"{own}"})});
  rules.push_back({"ornvis/ui/", with({"{own}", "ornvis/engine/"}), true});
  // Tests, benchmarks and fuzz targets drive every part from outside: any folder of the tree, and the toolkit.
  for (const char* folder : {"tests/", "bench/", "fuzz/"}) rules.push_back({folder, {""}, true});
  return rules;
}

// Includes that break a rule today and stay until their mend, each with its reason. Every entry must still
// occur (see below), so the list only shrinks.
struct KnownException {
  std::string file;
  std::string include;
  std::string reason;
};

const std::vector<KnownException>& KnownExceptions() {
  static const std::vector<KnownException> exceptions = {
      // The renderer checks that a clipping window is one of this process's with the window table of ui.
      {"platform/dshow/filters/WindowlessRenderer.cpp", "platform/ui/WindowMessages.h",
       "the renderer asks the window table (platform/ui) whether a clipping window is local; "
       "mended by moving that question below dshow"},
  };
  return exceptions;
}

struct Include {
  std::string file;  // relative to the tree's root
  int line = 0;
  std::string target;  // as the tree names it: relative to the root, or "<...>" for a library header
};

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The rule for a file and the concrete folder it matched; nullptr when no rule covers the file. The
// longest matching folder wins, a named folder before a "*/" one.
const FolderRule* RuleFor(const std::vector<FolderRule>& rules, const std::string& file, std::string* own) {
  const FolderRule* best = nullptr;
  std::size_t bestLength = 0;
  for (const FolderRule& rule : rules) {
    std::string concrete = rule.folder;
    const std::size_t star = rule.folder.find("*/");
    if (star != std::string::npos) {
      if (!StartsWith(file, rule.folder.substr(0, star))) continue;
      const std::size_t slash = file.find('/', star);
      if (slash == std::string::npos) continue;
      concrete = file.substr(0, slash + 1);
    }
    const std::size_t length = star != std::string::npos ? star : concrete.size();
    if (StartsWith(file, concrete) && (best == nullptr || length > bestLength)) {
      best = &rule;
      bestLength = length;
      *own = concrete;
    }
  }
  return best;
}

bool IsWx(const std::string& target) { return StartsWith(target, "<wx/"); }

// Whether the include keeps to the rules; a file that no rule covers keeps to none.
bool Allowed(const std::vector<FolderRule>& rules, const std::string& file, const std::string& target) {
  std::string own;
  const FolderRule* rule = RuleFor(rules, file, &own);
  if (rule == nullptr) return false;
  if (IsWx(target)) return rule->mayIncludeWx;
  if (target.front() == '<') return true;  // the standard library and the system's other libraries
  return std::any_of(rule->mayInclude.begin(), rule->mayInclude.end(), [&](const std::string& prefix) {
    return StartsWith(target, prefix == "{own}" ? own : prefix);
  });
}

const std::vector<std::string>& TopFolders() {
  static const std::vector<std::string> folders = {"include", "platform", "ornvis", "filters", "splitter",
                                                   "outside", "broadcast", "tagshift", "service", "support",
                                                   "tests", "bench", "fuzz"};
  return folders;
}

bool IsSource(const fs::path& path) {
  static const std::vector<std::string> extensions = {".h", ".hpp", ".inl", ".c", ".cc", ".cpp"};
  return std::find(extensions.begin(), extensions.end(), path.extension().string()) != extensions.end();
}

// What an include names, as the tree sees it: a path of the tree for a quoted include (written from the
// root, or next to the including file) and for a bracketed one that names a file of the tree; otherwise the
// bracketed name itself. Empty for a quoted name that is neither (a generated header).
std::string Resolve(const fs::path& root, const fs::path& file, char open, const std::string& name) {
  const std::string first = name.substr(0, name.find('/'));
  const bool namesTreeFolder = std::find(TopFolders().begin(), TopFolders().end(), first) != TopFolders().end();
  if (namesTreeFolder && (open == '"' || fs::exists(root / name))) return name;
  if (open == '<') return "<" + name + ">";
  const fs::path beside = (file.parent_path() / name).lexically_normal();
  if (fs::exists(beside)) return beside.lexically_relative(root).generic_string();
  return {};
}

// The opening character ('<' or '"') and the name of an include directive; false for any other line.
bool ParseInclude(const std::string& line, char* open, std::string* name) {
  std::size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line[at] != '#') return false;
  at = line.find_first_not_of(" \t", at + 1);
  if (at == std::string::npos || line.compare(at, 7, "include") != 0) return false;
  at = line.find_first_not_of(" \t", at + 7);
  if (at == std::string::npos || (line[at] != '<' && line[at] != '"')) return false;
  const std::size_t end = line.find(line[at] == '<' ? '>' : '"', at + 1);
  if (end == std::string::npos || end == at + 1) return false;
  *open = line[at];
  *name = line.substr(at + 1, end - at - 1);
  return true;
}

std::vector<Include> IncludesOfTheTree(const fs::path& root) {
  std::vector<Include> includes;
  for (const std::string& top : TopFolders()) {
    if (!fs::is_directory(root / top)) continue;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / top)) {
      if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
      const std::string file = entry.path().lexically_relative(root).generic_string();
      std::ifstream in(entry.path());
      int number = 0;
      for (std::string line; std::getline(in, line);) {
        ++number;
        char open = 0;
        std::string name;
        if (!ParseInclude(line, &open, &name)) continue;
        std::string target = Resolve(root, entry.path(), open, name);
        if (target.empty()) target = "\"" + name + "\"";
        includes.push_back({file, number, target});
      }
    }
  }
  return includes;
}

bool IsKnownException(const Include& include) {
  return std::any_of(KnownExceptions().begin(), KnownExceptions().end(), [&](const KnownException& e) {
    return e.file == include.file && e.include == include.target;
  });
}

// The source tree's root, where the build's configuration wrote it down.
fs::path SourceRoot() { return fs::path(SourceFile("CMakeLists.txt")).parent_path(); }

// Read once for all the tests below.
const std::vector<Include>& TreeIncludes() {
  static const std::vector<Include> includes = IncludesOfTheTree(SourceRoot());
  return includes;
}

TEST(IncludeRules, EveryIncludeOfTheTreeKeepsToItsFoldersRule) {
  const std::vector<FolderRule> rules = Rules();
  const std::vector<Include>& includes = TreeIncludes();
  ASSERT_GT(includes.size(), 1000u) << "the tree was not found at " << SourceRoot();
  std::string broken;
  for (const Include& include : includes) {
    // A quoted name found neither from the root nor beside the file is generated: it says nothing of the tree.
    if (include.target.front() == '"' || IsKnownException(include)) continue;
    if (!Allowed(rules, include.file, include.target))
      broken += include.file + ":" + std::to_string(include.line) + " includes " + include.target + "\n";
  }
  EXPECT_EQ(broken, "") << "these includes break the rules of ARCHITECTURE.md (who may include whom)";
}

TEST(IncludeRules, EveryKnownExceptionStillOccurs) {
  const std::vector<Include>& includes = TreeIncludes();
  for (const KnownException& exception : KnownExceptions()) {
    const bool occurs = std::any_of(includes.begin(), includes.end(), [&](const Include& include) {
      return include.file == exception.file && include.target == exception.include;
    });
    EXPECT_TRUE(occurs) << exception.file << " no longer includes " << exception.include
                        << ": take it off the list of known exceptions (" << exception.reason << ")";
  }
}

// The table itself: a prefix too wide would let the tree pass whatever it includes.
TEST(IncludeRules, TheRulesDecideAsTheArchitectureSays) {
  struct Case {
    const char* file;
    const char* target;
    bool allowed;
  };
  const Case cases[] = {
      {"platform/base/Guid.cpp", "platform/base/Guid.h", true},
      {"platform/base/Guid.cpp", "platform/registry/Registry.h", false},
      {"platform/registry/Registry.cpp", "platform/ipc/SharedSection.h", true},  // one floor
      {"platform/com/InprocServer.cpp", "platform/registry/Registry.h", true},
      {"platform/com/InprocServer.cpp", "platform/dshow/core/MediaType.h", false},
      {"platform/dshow/filters/WindowlessRenderer.cpp", "platform/ui/WindowMessages.h", false},
      {"platform/dshow/filters/VmrComposer.h", "platform/devices/ColorSpaceConverter.h", false},
      {"platform/dshow/filters/VmrComposer.h", "platform/dshow/core/SwsFrameConverter.h", true},  // one floor
      {"platform/devices/ColorSpaceConverter.h", "platform/dshow/base/TransformFilter.h", true},
      {"platform/dshow/core/DeviceContext.h", "platform/dshow/core/FormatRecords.h", true},
      {"platform/net/HttpRequest.cpp", "include/FrameSizes.h", false},
      {"platform/ui/wx/WxUiThread.cpp", "<wx/app.h>", true},
      {"platform/dshow/graph/FilterGraph.cpp", "<wx/app.h>", false},
      {"include/VirtualCameraControl.h", "platform/com/Unknown.h", true},
      {"include/VirtualCameraControl.h", "platform/dshow/graph/CategoryGuids.h", false},
      {"filters/feedgate/FeedgateSource.cpp", "filters/common/SourcePin.h", true},
      {"filters/feedgate/FeedgateSource.cpp", "filters/feedgate/FeedgateSource.h", true},
      {"filters/feedgate/FeedgateSource.cpp", "filters/insetmix/InsetmixTransform.h", false},
      {"filters/common/SourcePin.cpp", "filters/feedgate/FeedgateSource.h", false},
      {"outside/vcam/VcamClient.cpp", "outside/decoders/VideoInputFormat.h", false},
      {"splitter/OrnOutputPin.cpp", "ornvis/engine/Log.h", false},
      {"broadcast/Broadcast.cpp", "platform/base/ModuleLoader.h", true},
      {"ornvis/engine/CaptureGraph.cpp", "ornvis/ui/OrnvisDlg.h", false},
      {"ornvis/engine/CaptureGraph.cpp", "filters/common/SourcePin.h", false},
      {"ornvis/engine/CaptureGraph.cpp", "splitter/OrnOutputPin.h", false},
      {"ornvis/engine/CaptureGraph.cpp", "<wx/app.h>", false},
      {"ornvis/ui/OrnvisDlg.cpp", "ornvis/engine/CaptureGraph.h", true},
      {"ornvis/ui/OrnvisDlg.cpp", "<wx/frame.h>", true},
      {"tests/ornvis/ui/OrnvisDlg_gui_test.cpp", "ornvis/ui/OrnvisDlg.h", true},
      {"scripts/Tool.cpp", "platform/base/Guid.h", false},  // a folder without a rule keeps to none
  };
  const std::vector<FolderRule> rules = Rules();
  for (const Case& c : cases) EXPECT_EQ(Allowed(rules, c.file, c.target), c.allowed) << c.file << " -> " << c.target;
}

}  // namespace
