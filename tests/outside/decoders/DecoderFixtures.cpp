/*
 * Runs the ffmpeg command-line tool to make small media files and to decode or convert them into
 * reference data. DecoderFixture looks up a recipe by file name, writes the file into a folder
 * private to the process and remembers the outcome. The Reference functions and RawCameraFrames
 * instead read raw pictures or samples from ffmpeg's standard output. The folder lives until the
 * process ends, so returned paths hold for the whole run.
 */
#include "tests/outside/decoders/DecoderFixtures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "tests/support/CommandOutput.h"
#include "tests/support/FileBytes.h"

namespace {

const std::string kPicture = "-f lavfi -i testsrc=size=" + std::to_string(kFixtureWidth) + "x" +
                             std::to_string(kFixtureHeight) + ":rate=25:duration=1";
const std::string kTone = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -ac 2";

// Maps a file name to the ffmpeg arguments that go before the output path. ffmpeg picks the
// container from the name's extension, so a new entry needs a fitting one. The table is built on
// the first call and uses kPicture and kTone, so it must not be asked for while static objects of
// other files are being initialized.
const std::map<std::string, std::string>& Recipes() {
  static const std::map<std::string, std::string> recipes = {
      {"h264.mkv", kPicture + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p"},
      {"h264_bframes.mp4", kPicture + " -c:v libx264 -preset medium -bf 2 -pix_fmt yuv420p"},
      {"h264_gop5.mkv", kPicture + " -c:v libx264 -preset medium -bf 2 -g 5 -keyint_min 5 -pix_fmt yuv420p"},
      {"h264_small.mkv", "-f lavfi -i testsrc=size=64x48:rate=25:duration=0.4 -c:v libx264 -preset ultrafast"
                         " -pix_fmt yuv420p"},
      {"h264.ts", kPicture + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p"},
      {"mpeg4.mkv", kPicture + " -c:v mpeg4 -q:v 2"},
      {"mpeg4.mp4", kPicture + " -c:v mpeg4 -q:v 2"},
      {"mjpeg.avi", kPicture + " -c:v mjpeg -q:v 2"},
      {"mpeg2.mpg", kPicture + " -c:v mpeg2video -q:v 2"},
      {"mpeg1.mpg", kPicture + " -c:v mpeg1video -q:v 2"},
      {"hevc.mkv", kPicture + " -c:v libx265 -preset ultrafast -x265-params log-level=none -pix_fmt yuv420p"},
      {"hevc.mp4", kPicture + " -c:v libx265 -preset ultrafast -x265-params log-level=none -pix_fmt yuv420p"
                   " -tag:v hvc1"},
      {"vp8.webm", kPicture + " -c:v libvpx -deadline realtime -cpu-used 8"},
      {"vp9.webm", kPicture + " -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -pix_fmt yuv420p"},
      {"aac.mp4", kTone + " -c:a aac -b:a 96k"},
      {"aac.mkv", kTone + " -c:a aac -b:a 96k"},
      {"aac.ts", kTone + " -c:a aac -b:a 96k"},
      {"mp3.mp3", kTone + " -c:a libmp3lame -b:a 128k"},
      {"ac3.mkv", kTone + " -c:a ac3 -b:a 128k"},
      {"mp2.mpg", kTone + " -c:a mp2 -b:a 192k"},
      {"pcm24.wav", "-f lavfi -i sine=frequency=500:sample_rate=96000:duration=1 -ac 2 -c:a pcm_s24le"},
      {"flac.flac", kTone + " -c:a flac"},
      {"vorbis.ogg", kTone + " -c:a libvorbis"},
      {"opus.ogg", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -ac 2 -c:a libopus"},
      {"pcm.wav", "-f lavfi -i sine=frequency=300:sample_rate=48000:duration=1 -ac 1 -c:a pcm_s16le"},
  };
  return recipes;
}

// One folder per test process (ctest runs the cases of this file side by side), removed when it ends.
class CFixtureFolder {
 public:
  // The process id keeps test processes that run at the same time from writing to, or deleting,
  // each other's files.
  CFixtureFolder() : m_path(::testing::TempDir() + "/orn_decoders_" + std::to_string(getpid())) {
    std::filesystem::create_directories(m_path);
  }
  ~CFixtureFolder() {
    std::error_code ec;
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    std::filesystem::remove_all(m_path, ec);
  }
  CFixtureFolder(const CFixtureFolder&) = delete;
  CFixtureFolder& operator=(const CFixtureFolder&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

std::string FixtureFolder() {
  // Created on first use and destroyed at normal process exit, which removes the files.
  static const CFixtureFolder folder;
  return folder.Path();
}

// Keeps a path with spaces as one word for the shell.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Cuts packed raw video into frames and drops an incomplete last one: with 16200-byte frames,
// 40500 bytes give two frames and the last 8100 bytes are left out. Empty input gives no frames.
// frameBytes must not be zero, or the loop would never end.
std::vector<std::vector<BYTE>> SplitFrames(const std::string& bytes, std::size_t frameBytes) {
  std::vector<std::vector<BYTE>> frames;
  for (std::size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes)
    frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + frameBytes));
  return frames;
}

// MP4 files are read as the splitter reads them: without playing their edit lists.
std::string InputOptions(const std::string& path) {
  // The size test keeps size() - 4 from wrapping around on short paths. This is an input option,
  // so callers must put it before -i.
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".mp4") == 0 ? "-advanced_editlist 0" : "";
}

std::string Size() { return std::to_string(kFixtureWidth) + "x" + std::to_string(kFixtureHeight); }

}  // namespace

std::string DecoderFixture(const std::string& name) {
  static std::mutex mutex;
  static std::map<std::string, std::string> made;
  // Held while ffmpeg runs, so two threads asking for the same name cannot both write the file.
  std::lock_guard guard(mutex);
  if (auto it = made.find(name); it != made.end()) return it->second;
  auto recipe = Recipes().find(name);
  // An unknown name gives the same empty answer as a failed command, so a misspelled fixture makes
  // its test skip rather than fail.
  if (recipe == Recipes().end()) return {};
  const std::string path = FixtureFolder() + "/" + name;
  // The error text joins the captured output, which is discarded here. The commands below leave
  // out 2>&1 because their standard output carries the data itself.
  const std::string command = "ffmpeg -v error -nostdin -y " + recipe->second + " " + Quote(path) + " 2>&1";
  CommandOutput(command);
  std::error_code ec;
  // On an error file_size returns the largest value of its type, which is also above zero, so ec
  // has to be checked as well.
  const bool ok = std::filesystem::file_size(path, ec) > 0 && !ec;
  // A failure is stored too, as an empty string, so ffmpeg is not run again for that name.
  return made[name] = ok ? path : std::string();
}

std::vector<std::vector<BYTE>> ReferenceFrames(const std::string& path, int width, int height) {
  // Every decoded picture once, in presentation order, read as the splitter reads MP4 (no edit list play).
  const std::string bytes = CommandOutput("ffmpeg -v error -nostdin " + InputOptions(path) + " -i " + Quote(path) +
                                          " -map 0:v:0 -fps_mode passthrough -vf scale=" + std::to_string(width) +
                                          ":" + std::to_string(height) +
                                          " -sws_flags bilinear -f rawvideo -pix_fmt bgr24 -");
  // bgr24 raw video has three bytes per pixel and no row padding: 90 x 60 gives 16200 bytes a
  // frame.
  return SplitFrames(bytes, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
}

std::vector<std::int16_t> ReferencePcm(const std::string& path, int channels, int rate) {
  // The channel count decides for both options: with channels 0 a given rate is ignored, so pass
  // both or neither.
  const std::string convert =
      channels > 0 ? " -ac " + std::to_string(channels) + " -ar " + std::to_string(rate) : std::string();
  const std::string bytes = CommandOutput("ffmpeg -v error -nostdin " + InputOptions(path) + " -i " + Quote(path) +
                                          " -map 0:a:0" + convert + " -f s16le -c:a pcm_s16le -");
  // The division drops an odd last byte. The copy below takes the little-endian samples as they
  // are, which relies on a little-endian machine.
  std::vector<std::int16_t> pcm(bytes.size() / 2);
  if (!pcm.empty()) std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
  return pcm;
}

// All frames come back in one block, one after another. The test picture lasts one second at 25
// frames per second, so asking for more than 25 still gives 25.
std::vector<BYTE> RawCameraFrames(const std::string& pixelFormat, int frames) {
  const std::string bytes = CommandOutput("ffmpeg -v error -nostdin " + kPicture + " -frames:v " +
                                          std::to_string(frames) + " -f rawvideo -pix_fmt " + pixelFormat + " -");
  return {bytes.begin(), bytes.end()};
}

std::vector<std::vector<BYTE>> ReferenceFromRaw(const std::vector<BYTE>& raw, const std::string& pixelFormat,
                                                int frames) {
  const std::string in = FixtureFolder() + "/camera_" + pixelFormat + ".yuv";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before ffmpeg opens it.
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
  // Raw video has no header, so the pixel format and size before -i tell ffmpeg how to read the
  // file; the pixel format after it is the output's.
  const std::string bytes = CommandOutput("ffmpeg -v error -nostdin -f rawvideo -pix_fmt " + pixelFormat + " -s " +
                                          Size() + " -i " + Quote(in) + " -frames:v " + std::to_string(frames) +
                                          " -sws_flags bilinear -f rawvideo -pix_fmt bgr24 -");
  return SplitFrames(bytes, static_cast<std::size_t>(kFixtureWidth) * kFixtureHeight * 3);
}
