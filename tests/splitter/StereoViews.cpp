/*
 * Makes the retyped clip once: patches the fixture's bytes in memory, writes them to a side file
 * and renames that into place, so later calls just return the path.
 */
#include "tests/splitter/StereoViews.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/splitter/MediaFixtures.h"
#include "tests/splitter/TsSharedPid.h"

std::string StereoViewsPath() {
  const std::string fixture = FixturePath("stereo_views.m2ts");
  if (fixture.empty()) return {};
  const std::string path = (std::filesystem::path(fixture).parent_path() / "stereo_views_3d.m2ts").string();
  if (std::filesystem::exists(path)) return path;
  const std::vector<std::uint8_t> retyped = RetypeStream(FixtureBytes("stereo_views.m2ts"), 0x1012, 0x20);
  // An interrupted write leaves only this name behind, so the exists check above cannot return a
  // cut-off clip.
  const std::string partial = path + ".part";
  {
    std::ofstream out(partial, std::ios::binary);
    out.write(reinterpret_cast<const char*>(retyped.data()), static_cast<std::streamsize>(retyped.size()));
    if (retyped.empty() || !out.good()) return {};
  }
  std::filesystem::rename(partial, path);
  return path;
}
