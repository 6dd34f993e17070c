// What opening a crafted MP4/MOV file costs: wall time and peak memory of COrnFDemuxer's open, beside the
// library opening the same file by itself (what the demuxer spent on such files while its check let them
// through), for each way a file can declare more samples than it holds and each way of opening that skipped
// the check, and for a real file made with the ffmpeg tool. The target is the demuxer's: every file opens or
// is refused within 3 s and 300 MB.
//
// Each open runs in a child process of its own, so that its peak memory is its own (wait4) and one that runs
// away is ended after 60 s. The crafted files are made in a temporary folder; the real one in
// $ORNVIS_BENCH_DIR, else /tmp, and kept.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "bench/support/BenchLine.h"
#include "platform/base/CriticalSection.h"
#include "platform/base/Unicode.h"
#include "splitter/OrnFDemuxer.h"
#include "tests/splitter/FileByteStream.h"
#include "tests/splitter/Mp4Crafting.h"

namespace {

constexpr double kTargetSeconds = 3;
constexpr double kTargetMegabytes = 300;
constexpr int kChildLimitSeconds = 60;

enum class Way { path, fileUrl, streamThatCannotSeek, libraryAlone };

struct Cost {
  bool finished = false;  // false: ended after the time limit
  bool opened = false;
  double seconds = 0;
  double megabytes = 0;  // peak resident memory of the child
};

// The child's exit status: 0 opened, 1 refused.
int OpenInChild(Way way, const std::string& path) {
  if (way == Way::libraryAlone) {
    AVFormatContext* format = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "advanced_editlist", "0", 0);  // as the demuxer opens MP4
    const bool opened = avformat_open_input(&format, path.c_str(), nullptr, &options) >= 0 &&
                        avformat_find_stream_info(format, nullptr) >= 0;
    av_dict_free(&options);
    avformat_close_input(&format);
    return opened ? 0 : 1;
  }
  CCriticalSection lock;
  auto* demuxer = new COrnFDemuxer(&lock, nullptr);
  demuxer->GetNonDelegatingUnknown()->AddRef();
  HRESULT hr = E_FAIL;
  if (way == Way::streamThatCannotSeek) {
    CFileByteStream stream(path, false);
    hr = demuxer->OpenSource(stream.pb, nullptr, nullptr, FALSE, TRUE);
    demuxer->GetNonDelegatingUnknown()->Release();
  } else {
    hr = demuxer->Open(Utf8ToUtf16(way == Way::fileUrl ? "file:" + path : path).c_str());
    demuxer->GetNonDelegatingUnknown()->Release();
  }
  return hr == S_OK ? 0 : 1;
}

Cost Measure(Way way, const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) _exit(OpenInChild(way, path));
  Cost cost;
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t done = wait4(child, &status, WNOHANG, &usage);
    cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (done == child) break;
    if (cost.seconds > kChildLimitSeconds) {
      kill(child, SIGKILL);
      wait4(child, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  cost.finished = WIFEXITED(status);
  cost.opened = cost.finished && WEXITSTATUS(status) == 0;
  cost.megabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return cost;
}

std::string RealFile() {
  const char* dir = std::getenv("ORNVIS_BENCH_DIR");
  const std::string file = std::string(dir ? dir : "/tmp") + "/ornvis-open-cost-bench-360p-60s-av.mp4";
  if (std::filesystem::exists(file)) return file;
  const std::string part = file + ".part.mp4";
  const std::string make =
      "ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=25 -f lavfi -i sine=frequency=440 -t 60 "
      "-map 0 -map 1 -c:v libx264 -preset ultrafast -g 50 -c:a aac '" + part + "' && mv '" + part + "' '" + file + "'";
  return std::system(make.c_str()) == 0 ? file : "";
}

struct Row {
  std::string name;  // for the ORNBENCH lines
  std::string what;
  std::string path;
  Way way;
  double declared;  // samples the file declares, in millions (0 for a real file)
};

std::string Describe(const Cost& c) {
  char text[64];
  std::snprintf(text, sizeof text, "%-8s %6.2f s %7.0f MB", !c.finished ? "limit" : c.opened ? "opened" : "refused",
                c.seconds, c.megabytes);
  return text;
}

}  // namespace

// Arguments: only the rows whose names contain one of them (all rows without any).
int main(int argc, char** argv) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ornvis-open-cost-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto write = [&](const std::string& name, const mp4craft::Bytes& bytes) {
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  };
  const auto kind = [](const char* what) {
    for (const mp4craft::HostileKind& k : mp4craft::HostileKinds())
      if (std::string(k.what) == what) return k.make;
    return mp4craft::HostileKinds().front().make;
  };
  // The check before this one let a table through at 16 samples per byte of the file, table by table.
  const std::uint32_t kMb = 1024 * 1024;
  std::vector<Row> rows = {
      {"one_track_1mb", "1 MB, one track at 16 samples per byte", write("a.mp4", kind("one track")(kMb, 16 * kMb)),
       Way::path, 16 * 1.048576},
      // The most the library's index can take (2 GB): 89 million samples.
      {"one_track_5mb", "5.3 MB, one track at 16 samples per byte",
       write("b.mp4", kind("one track")(5300 * 1024, 16 * 5300 * 1024)), Way::path, 16 * 5.4272},
      {"four_tracks_1mb", "1 MB, four tracks at 16 samples per byte each",
       write("c.mp4", kind("four tracks")(kMb, 64 * kMb)), Way::path, 64 * 1.048576},
      {"fragment_runs_16kb", "16 KB, 64 fragment runs at 16 samples per byte each",
       write("d.mp4", kind("fragment runs")(16384, 64 * 16 * 16384)), Way::path, 16.777216},
      {"raw_sound_chunks_1mb", "1 MB raw sound, chunks of 16 samples per byte",
       write("e.mp4", kind("raw sound chunks")(kMb, 85000000)), Way::path, 85},
      {"box_before_ftyp_8kb", "8 KB, a box before the file type", write("f.mp4", kind("a box before the file type")(8192, 85000000)),
       Way::path, 85},
      {"compressed_movie_8kb", "8 KB, tables in a compressed movie box",
       write("g.mp4", kind("compressed movie")(8192, 85000000)), Way::path, 85},
      {"user_data_table_8kb", "8 KB, size table in a track's user data",
       write("h.mp4", kind("size table in the track's user data")(8192, 85000000)), Way::path, 85},
      {"description_table_8kb", "8 KB, size table in a sample description",
       write("i.mp4", kind("size table in a sample description")(8192, 85000000)), Way::path, 85},
      {"track_after_movie_8kb", "8 KB, a track after the movie box",
       write("j.mp4", kind("track after the movie")(8192, 85000000)), Way::path, 85},
  };
  const std::string plain = write("k.mp4", kind("one track")(8192, 85000000));
  rows.push_back({"file_url_8kb", "8 KB, one track, opened as a file: URL", plain, Way::fileUrl, 85});
  rows.push_back({"no_seek_stream_8kb", "8 KB, one track, a stream that cannot seek", plain, Way::streamThatCannotSeek, 85});
  if (const std::string real = RealFile(); !real.empty())
    rows.push_back({"real_360p_60s", "real: 60 s of 360p H.264 and AAC", real, Way::path, 0});
  else
    std::fprintf(stderr, "the real file could not be made (is ffmpeg with libx264 installed?)\n");

  std::printf("%-50s %9s %9s  %-28s %-28s\n", "file", "size", "declared", "demuxer", "library alone");
  for (const Row& row : rows) {
    bool chosen = argc < 2;
    for (int i = 1; i < argc; ++i) chosen = chosen || row.name.find(argv[i]) != std::string::npos;
    if (!chosen) continue;
    const Cost ours = Measure(row.way, row.path);
    const Cost library = Measure(Way::libraryAlone, row.path);
    std::printf("%-50s %7.0f KB %7.1f M  %-28s %-28s\n", row.what.c_str(),
                static_cast<double>(std::filesystem::file_size(row.path)) / 1024.0, row.declared,
                Describe(ours).c_str(), Describe(library).c_str());
    const double seconds = ours.finished ? ours.seconds : kChildLimitSeconds;
    PrintBenchLine(BenchLine{"mp4_open_" + row.name + "_s", seconds, kTargetSeconds, "s", seconds / kTargetSeconds,
                             seconds / kTargetSeconds, "<=1", 1});
    PrintBenchLine(BenchLine{"mp4_open_" + row.name + "_mb", ours.megabytes, kTargetMegabytes, "MB",
                             ours.megabytes / kTargetMegabytes, ours.megabytes / kTargetMegabytes, "<=1", 1});
  }
  std::filesystem::remove_all(dir);
  return 0;
}
