#include "MediaFixtures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>

#include "tests/support/FfmpegEncoders.h"

namespace fs = std::filesystem;

namespace {

const char* const kVideo = "-f lavfi -i testsrc=size=64x64:rate=25:duration=0.2";
const char* const kAudio = "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.2";
// Two seconds with a key frame every 10 frames (0.4 s), for seeking.
const char* const kVideoGop = "-f lavfi -i testsrc=size=64x64:rate=25:duration=2";
const char* const kGopCodec = " -c:v libx264 -preset ultrafast -g 10 -keyint_min 10 -sc_threshold 0 -bf 0 -pix_fmt yuv420p";

const char* const kLateVideo = "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -itsoffset 1"
                               " -f lavfi -i testsrc=size=64x64:rate=25:duration=1 -map 1 -map 0 -fps_mode passthrough";

const char* const kSarVideo = "-f lavfi -i testsrc=size=120x68:rate=25:duration=0.2 -vf setsar=16/11";

struct Recipe {
  const char* name;
  std::string args;  // everything between "ffmpeg" and the output path, or kMkvmerge and mkvmerge's inputs
};
const char* const kMkvmerge = "mkvmerge:";

const std::vector<Recipe>& Recipes() {
  static const std::vector<Recipe> recipes = {
      {"h264.mp4", std::string(kVideo) + " -c:v libx264 -preset ultrafast -bf 2 -pix_fmt yuv420p"},
      {"h264_bframes.mp4", std::string(kVideo) + " -c:v libx264 -preset medium -bf 2 -pix_fmt yuv420p"},
      {"h264.mkv", std::string(kVideo) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p"},
      {"h264.ts", std::string(kVideo) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p"},
      {"hevc.mp4", std::string(kVideo) + " -c:v libx265 -preset ultrafast -x265-params log-level=none -tag:v hvc1"},
      {"hevc.mkv", std::string(kVideo) + " -c:v libx265 -preset ultrafast -x265-params log-level=none"},
      {"mpeg4.avi", "-f lavfi -i testsrc=size=128x72:rate=25:duration=0.2 -vf setsar=4/3 -c:v mpeg4"},
      {"mpeg4.mp4", std::string(kVideo) + " -c:v mpeg4"},
      {"mpeg2.mpg", std::string(kVideo) + " -c:v mpeg2video"},
      {"mpeg2.m2v", std::string(kVideo) + " -c:v mpeg2video"},
      {"vp9.webm", std::string(kVideo) + " -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -pix_fmt yuv420p"},
      {"av1.mkv", std::string(kVideo) + " -c:v libaom-av1 -cpu-used 8 -usage realtime"},
      // The 5.1 tool turns a rotate tag into a display matrix only when it copies the stream.
      {"rotated.mp4", "-i {fixture:h264.mp4} -c copy -metadata:s:v:0 rotate=90"},
      {"aac.mp4", std::string(kAudio) + " -c:a aac -b:a 64k"},
      {"aac.ts", std::string(kAudio) + " -c:a aac -b:a 64k"},
      // TrueHD and AC-3 of the same sound as a Blu-ray transport stream; the test moves the AC-3 packets under
      // the TrueHD PID, where a disc carries the core (ffmpeg cannot write two streams under one PID).
      {"truehd_ac3.m2ts", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.5 -ac 2 -map 0 -map 0"
                          " -c:a:0 truehd -c:a:1 ac3 -strict -2 -metadata:s:a:0 language=ger"
                          " -f mpegts -mpegts_m2ts_mode 1"},
      // Three H.264 streams as a 3D disc's views and a small picture beside them: the base view (0x1011, ten
      // pictures), the second view (0x1012) for pictures 2 to 7 only, and a 64x64 stream (0x1013).
      {"stereo_views.m2ts", "-f lavfi -i testsrc=size=1280x720:rate=25:duration=0.4 -itsoffset 0.08"
                            " -f lavfi -i testsrc2=size=1280x720:rate=25:duration=0.24"
                            " -f lavfi -i testsrc=size=64x64:rate=25:duration=0.4 -map 0 -map 1 -map 2"
                            " -c:v libx264 -preset ultrafast -bf 0 -pix_fmt yuv420p"
                            " -streamid 0:0x1011 -streamid 1:0x1012 -streamid 2:0x1013 -f mpegts -mpegts_m2ts_mode 1"},
      {"ac3.mkv", std::string(kAudio) + " -c:a ac3 -b:a 96k -metadata:s:a:0 language=ger -metadata:s:a:0 title=Main"},
      {"flac.flac", std::string(kAudio) + " -c:a flac"},
      {"opus.ogg", std::string(kAudio) + " -c:a libopus"},
      {"vorbis.ogg", std::string(kAudio) + " -c:a libvorbis"},
      {"vorbis.mkv", std::string(kAudio) + " -c:a libvorbis"},
      {"pcm16.wav", std::string(kAudio) + " -ac 2 -c:a pcm_s16le"},
      {"pcm24.wav", "-f lavfi -i sine=frequency=440:sample_rate=96000:duration=0.2 -ac 2 -c:a pcm_s24le"},
      {"cue.flac", std::string(kAudio) + " -c:a flac -metadata \"CUESHEET=$(cat {dir}/sheet.cue)\""},
      {"chapters.mkv", std::string(kVideo) + " -f ffmetadata -i {dir}/chapters.meta -map 0 -map_chapters 1"
                                             " -c:v libx264 -preset ultrafast"},
      {"cover.png", std::string(kVideo) + " -frames:v 1"},
      {"cover.mp4", "-i {fixture:h264.mp4} -i {fixture:cover.png} -map 0 -map 1 -c copy -disposition:v:1 attached_pic"},
      {"srt.mkv", "-i {dir}/sub.srt -c:s srt -metadata:s:s:0 language=eng -metadata:s:s:0 title=Dialogue"},
      // Three subtitle tracks with their 3D plane offsets (two share one).
      {"3dplane.mkv", "-i {dir}/sub.srt -i {dir}/sub.srt -i {dir}/sub.srt -map 0 -map 1 -map 2 -c:s srt"
                      " -metadata:s:s:0 3d-plane=7 -metadata:s:s:1 3d-plane=12 -metadata:s:s:2 3d-plane=7"},
      {"ass.mkv", "-i {dir}/sub.srt -c:s ass"},
      {"fonts.mkv", std::string(kVideo) + " -c:v libx264 -preset ultrafast -attach {dir}/a.ttf -attach {dir}/b.otf"
                                          " -metadata:s:t:0 mimetype=application/x-truetype-font"
                                          " -metadata:s:t:1 mimetype=application/vnd.ms-opentype"},
      // A real font from a Debian font package (fonts-dejavu-core).
      {"dejavu.mkv", std::string(kVideo) + " -c:v libx264 -preset ultrafast"
                                           " -attach /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
                                           " -metadata:s:t:0 mimetype=application/x-truetype-font"},
      // German and English audio, chapters and a font: the demuxer's stream list and choice.
      {"twoaudio.mkv", std::string(kVideo) + " " + kAudio + " -f lavfi -i sine=frequency=880:sample_rate=44100:duration=0.2"
                       " -f ffmetadata -i {dir}/chapters.meta -map 0 -map 1 -map 2 -map_chapters 3"
                       " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a:0 ac3 -c:a:1 aac"
                       " -metadata:s:a:0 language=ger -metadata:s:a:1 language=eng -metadata:s:a:1 title=Commentary"
                       " -disposition:a:0 0 -disposition:a:1 0"
                       " -attach {dir}/a.ttf -metadata:s:t:0 mimetype=application/x-truetype-font"},
      {"gop.mp4", std::string(kVideoGop) + kGopCodec},
      // Three chapters over two seconds, the last without a title.
      {"chapters3.mkv", std::string(kVideoGop) + " -f ffmetadata -i {dir}/three.meta -map 0 -map_chapters 1" + kGopCodec},
      {"gop.mkv", std::string(kVideoGop) + kGopCodec},
      // Twenty seconds as a live stream writes them: no cues, so the index grows as reading and seeking go on.
      {"nocues.mkv", "-f lavfi -i testsrc=size=64x64:rate=25:duration=20" + std::string(kGopCodec) + " -live 1"},
      // English and German sound and German PGS subtitles (forced pictures every 0.2 s).
      {"pgs.mkv", std::string(kVideoGop) + " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2"
                  " -f lavfi -i sine=frequency=880:sample_rate=44100:duration=2 -i {dir}/forced.sup"
                  " -map 0 -map 1 -map 2 -map 3" + kGopCodec + " -c:a aac -c:s copy -metadata:s:a:0 language=eng"
                  " -metadata:s:a:1 language=ger -metadata:s:s:0 language=ger"},
      {"fragmented.mp4", std::string(kVideoGop) + kGopCodec + " -movflags frag_keyframe+empty_moov"},
      {"gop.flv", std::string(kVideoGop) + kGopCodec},
      {"offset.ts", std::string(kVideo) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -output_ts_offset 10"},
      // One second of sound, and one second of pictures that starts a second after it (no frames made up to
      // fill the gap), in transport and program streams.
      {"late_video.ts", std::string(kLateVideo) + kGopCodec + " -c:a aac"},
      {"late_video.m2ts", std::string(kLateVideo) + kGopCodec + " -c:a aac"},
      {"late_video.mpg", std::string(kLateVideo) + " -c:v mpeg2video -g 10 -c:a mp2"},
      {"late_video.vob", std::string(kLateVideo) + " -c:v mpeg2video -g 10 -c:a mp2"},
      // Pictures of non-square samples (and, for MPEG-2, an extended size), whose sequence sets declare both.
      {"sar_h264.ts", std::string(kSarVideo) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p"},
      {"sar_h264.mkv", std::string(kSarVideo) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p"},
      {"sar_high.ts", std::string(kSarVideo) + " -c:v libx264 -preset ultrafast -pix_fmt yuv444p"},
      {"sar_hevc.ts", std::string(kSarVideo) + " -c:v libx265 -preset ultrafast -x265-params log-level=none"},
      {"sar_hevc.mkv", std::string(kSarVideo) + " -c:v libx265 -preset ultrafast -x265-params log-level=none"},
      {"sar_mpeg2.ts", "-f lavfi -i testsrc=size=120x68:rate=25:duration=0.2 -vf setdar=16/9 -c:v mpeg2video"},
      {"wide_mpeg2.ts", "-f lavfi -i testsrc=size=4160x32:rate=25:duration=0.08 -c:v mpeg2video"},
      // A transport stream whose only stream is one the splitter cannot offer (PCM is carried as private data).
      {"nostream.ts", std::string(kAudio) + " -c:a pcm_s16le"},
      // Two seconds whose content starts at 10 s.
      {"offset.mkv", std::string(kVideoGop) + kGopCodec + " -output_ts_offset 10"},
      {"offset.mp4", std::string(kVideoGop) + kGopCodec + " -output_ts_offset 10"},
      {"offset_faststart.mp4", std::string(kVideoGop) + kGopCodec + " -output_ts_offset 10 -movflags faststart"},
      {"offset.mov", std::string(kVideoGop) + kGopCodec + " -output_ts_offset 10"},
      // The muxer's own fragments always start at 0; an HLS single-file segment keeps the times it is given.
      {"offset_fragmented.mp4", "-copyts -i {fixture:offset.mkv} -c copy -f hls -hls_segment_type fmp4"
                                " -hls_flags single_file -hls_playlist_type vod -hls_segment_filename {out}"
                                " -fflags +bitexact {out}.m3u8"},
      {"faststart.mp4", std::string(kVideoGop) + kGopCodec + " -movflags faststart"},
      {"gop.mov", std::string(kVideoGop) + kGopCodec},
      // Raw sound in QuickTime, which the library's reader indexes chunk by chunk.
      {"pcm.mov", std::string(kAudio) + " -c:a pcm_s16le"},
      // The same two seconds cut at a key frame with their times kept: content from 0.8 s to 2 s.
      {"trimmed.mkv", "-ss 0.8 -copyts -i {fixture:gop.mkv} -c copy"},
      {"trimmed.mp4", "-ss 0.8 -copyts -i {fixture:gop.mkv} -c copy"},
      {"trimmed_faststart.mp4", "-ss 0.8 -copyts -i {fixture:gop.mkv} -c copy -movflags faststart"},
      {"trimmed.mov", "-ss 0.8 -copyts -i {fixture:gop.mkv} -c copy"},
      {"trimmed_fragmented.mp4", "-copyts -i {fixture:trimmed.mkv} -c copy -f hls -hls_segment_type fmp4"
                                 " -hls_flags single_file -hls_playlist_type vod -hls_segment_filename {out}"
                                 " -fflags +bitexact {out}.m3u8"},
      // Video, audio and a text track, each with the handler name the muxer writes by default.
      {"handlers.mp4", std::string(kVideo) + " " + kAudio + " -i {dir}/sub.srt -map 0 -map 1 -map 2"
                       " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -c:s mov_text"},
      {"av.flv", std::string(kVideo) + " " + kAudio + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac"},
      {"av.avi", std::string(kVideo) + " " + kAudio + " -c:v mpeg4 -c:a pcm_s16le"},
      {"mjpeg.avi", std::string(kVideo) + " -c:v mjpeg"},
      {"raw.h264", std::string(kVideoGop) + kGopCodec},
      // Five seconds of MP3: enough bytes for several ICY metadata blocks of a radio stream.
      {"tone.mp3", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=5 -c:a libmp3lame -b:a 128k"},
      // mkvmerge (the Matroska authoring tool) adds editions to two seconds of video: "Theatrical" with two
      // chapters, a default edition without a name with three, and an ordered one that plays the second half
      // first.
      {"editions.mkv", "mkvmerge: --chapters {dir}/editions.xml {fixture:gop.mkv}"},
  };
  return recipes;
}

std::string EditionsXml() {
  auto chapter = [](int uid, const char* start, const char* end, const char* title) {
    return "<ChapterAtom><ChapterUID>" + std::to_string(uid) + "</ChapterUID><ChapterTimeStart>" + start +
           "</ChapterTimeStart>" + (end ? std::string("<ChapterTimeEnd>") + end + "</ChapterTimeEnd>" : "") +
           "<ChapterDisplay><ChapterString>" + title + "</ChapterString></ChapterDisplay></ChapterAtom>";
  };
  return "<?xml version=\"1.0\"?><Chapters>"
         "<EditionEntry><EditionUID>11</EditionUID>"
         "<EditionDisplay><EditionString>Theatrical</EditionString></EditionDisplay>" +
         chapter(101, "00:00:00.000", "00:00:01.000", "Intro") + chapter(102, "00:00:01.000", nullptr, "Rest") +
         "</EditionEntry><EditionEntry><EditionUID>12</EditionUID><EditionFlagDefault>1</EditionFlagDefault>" +
         chapter(201, "00:00:00.000", nullptr, "A") + chapter(202, "00:00:00.500", nullptr, "B") +
         chapter(203, "00:00:01.500", nullptr, "C") +
         "</EditionEntry><EditionEntry><EditionUID>13</EditionUID><EditionFlagOrdered>1</EditionFlagOrdered>" +
         chapter(301, "00:00:01.000", "00:00:02.000", "Second half first") +
         chapter(302, "00:00:00.000", "00:00:01.000", "First half last") + "</EditionEntry></Chapters>";
}

class CFixtureFolder {
 public:
  CFixtureFolder() {
    std::string pattern = (fs::temp_directory_path() / "ornsplit.XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) m_dir = pattern;
    WriteInputs();
  }
  ~CFixtureFolder() {
    std::error_code ec;
    if (!m_dir.empty()) fs::remove_all(m_dir, ec);
  }
  const fs::path& dir() const { return m_dir; }

 private:
  void WriteInputs() {
    std::ofstream(m_dir / "sub.srt") << "1\n00:00:00,000 --> 00:00:00,100\nHello\n\n2\n00:00:00,100 --> "
                                        "00:00:00,200\nWorld\n\n";
    std::ofstream(m_dir / "sheet.cue") << "PERFORMER \"The Band\"\nTITLE \"Live\"\nFILE \"cue.flac\" WAVE\n"
                                          "  TRACK 01 AUDIO\n    TITLE \"Intro\"\n    INDEX 01 00:00:00\n"
                                          "  TRACK 02 AUDIO\n    PERFORMER \"Guest\"\n    TITLE \"Song\"\n"
                                          "    INDEX 01 00:00:15\n";
    std::ofstream(m_dir / "chapters.meta") << ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=100\n"
                                              "title=Opening\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=100\nEND=200\n"
                                              "title=Ending\n";
    std::ofstream(m_dir / "editions.xml") << EditionsXml();
    std::ofstream(m_dir / "three.meta") << ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=500\ntitle=Intro\n"
                                           "[CHAPTER]\nTIMEBASE=1/1000\nSTART=500\nEND=1200\ntitle=Middle\n"
                                           "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1200\nEND=2000\n";
    // Attachments are stored as they stand; their bytes need not be a real font.
    std::ofstream(m_dir / "a.ttf", std::ios::binary) << std::string("\0\1\0\0font-a", 10);
    std::ofstream(m_dir / "b.otf", std::ios::binary) << "OTTOfont-b";
    std::ofstream(m_dir / "forced.sup", std::ios::binary) << ForcedPgsPictures();
  }

  // Ten PGS display sets 0.2 s apart, each one forced 8x2 picture: composition, window, palette, object, end.
  static std::string ForcedPgsPictures() {
    // Big-endian fields, each {value, bytes}.
    auto fields = [](std::initializer_list<std::pair<unsigned, int>> list) {
      std::string out;
      for (const auto& [value, bytes] : list)
        for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
      return out;
    };
    auto segment = [&](unsigned pts, unsigned type, const std::string& data) {
      return "PG" + fields({{pts, 4}, {0, 4}, {type, 1}, {static_cast<unsigned>(data.size()), 2}}) + data;
    };
    const std::string row = std::string(8, '\1') + std::string(2, '\0');  // 8 pixels of colour 1, end of line
    const std::string rle = row + row;
    std::string sup;
    for (unsigned i = 0; i < 10; ++i) {
      const unsigned pts = i * 18000;  // 90 kHz
      // 64x64, number i, an epoch start showing object 0 forced (0x40) at 0,0.
      const std::string pcs = fields({{64, 2}, {64, 2}, {0x10, 1}, {i, 2}, {0x80, 1}, {0, 1}, {0, 1}, {1, 1},
                                      {0, 2}, {0, 1}, {0x40, 1}, {0, 2}, {0, 2}});
      const std::string wds = fields({{1, 1}, {0, 1}, {0, 2}, {0, 2}, {8, 2}, {2, 2}});
      const std::string pds = fields({{0, 1}, {0, 1}, {1, 1}, {235, 1}, {128, 1}, {128, 1}, {255, 1}});
      const std::string ods =
          fields({{0, 2}, {0, 1}, {0xC0, 1}, {static_cast<unsigned>(4 + rle.size()), 3}, {8, 2}, {2, 2}}) + rle;
      sup += segment(pts, 0x16, pcs) + segment(pts, 0x17, wds) + segment(pts, 0x14, pds) + segment(pts, 0x15, ods) +
             segment(pts, 0x80, "");
    }
    return sup;
  }

  fs::path m_dir;
};

CFixtureFolder& Folder() {
  static CFixtureFolder folder;
  return folder;
}

// "{dir}" is the fixture folder, "{out}" the fixture's own path, "{fixture:NAME}" another fixture's path (made
// first).
std::string Expand(std::string args, const std::string& dir, const std::string& out) {
  for (size_t at; (at = args.find("{dir}")) != std::string::npos;) args.replace(at, 5, dir);
  for (size_t at; (at = args.find("{out}")) != std::string::npos;) args.replace(at, 5, out);
  for (size_t at; (at = args.find("{fixture:")) != std::string::npos;) {
    const size_t end = args.find('}', at);
    args.replace(at, end + 1 - at, FixturePath(args.substr(at + 9, end - at - 9)));
  }
  return args;
}

}  // namespace

std::string FixturePath(const std::string& name) {
  static std::recursive_mutex lock;  // a recipe may ask for another fixture
  static std::map<std::string, std::string> made;
  std::lock_guard guard(lock);
  if (auto it = made.find(name); it != made.end()) return it->second;
  std::string result;
  for (const Recipe& recipe : Recipes()) {
    if (name != recipe.name) continue;
    const std::string dir = Folder().dir().string();
    const std::string out = dir + "/" + name;
    // A recipe that names its output ("{out}") writes it beside another file (a playlist, say).
    const bool namesOutput = recipe.args.find("{out}") != std::string::npos;
    const std::string args = Expand(recipe.args, dir, out);
    const std::string command =
        args.rfind(kMkvmerge, 0) == 0
            ? "mkvmerge -q -o " + out + " " + args.substr(std::strlen(kMkvmerge)) + " >/dev/null 2>&1"
            : "ffmpeg -nostdin -hide_banner -loglevel error -y " + args +
                  (namesOutput ? "" : " -fflags +bitexact " + out) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0 && fs::exists(out)) result = out;
  }
  made[name] = result;
  return result;
}

namespace {

const Recipe* FindRecipe(const std::string& name) {
  for (const Recipe& recipe : Recipes())
    if (name == recipe.name) return &recipe;
  return nullptr;
}

}  // namespace

std::string MissingEncoder(const std::string& name) {
  const Recipe* recipe = FindRecipe(name);
  if (!recipe) return {};
  std::istringstream words(recipe->args);
  for (std::string word; words >> word;) {
    if (word.rfind("{fixture:", 0) != 0) continue;
    const std::string source = word.substr(9, word.find('}') - 9);
    if (std::string missing = MissingEncoder(source); !missing.empty()) return missing;
  }
  return MissingFfmpegEncoder(recipe->args);
}

std::string FixtureForRow(const std::string& name, std::string* missing) {
  const std::string path = FixturePath(name);
  if (!path.empty()) return path;
  if (const std::string encoder = MissingEncoder(name); !encoder.empty()) {
    *missing += (missing->empty() ? "" : ", ") + encoder + " (for " + name + ")";
  } else {
    ADD_FAILURE() << "ffmpeg could not make " << name << " though it has every encoder it needs";
  }
  return {};
}

CProbedFile::CProbedFile(const std::string& path) {
  if (avformat_open_input(&m_ctx, path.c_str(), nullptr, nullptr) < 0) {
    m_ctx = nullptr;
    return;
  }
  if (avformat_find_stream_info(m_ctx, nullptr) < 0) avformat_close_input(&m_ctx);
}

CProbedFile::~CProbedFile() {
  if (m_ctx) avformat_close_input(&m_ctx);
}

AVStream* CProbedFile::First(AVMediaType type) const {
  if (!m_ctx) return nullptr;
  for (unsigned i = 0; i < m_ctx->nb_streams; ++i)
    if (m_ctx->streams[i]->codecpar->codec_type == type) return m_ctx->streams[i];
  return nullptr;
}

std::vector<std::uint8_t> FixtureExtradata(const std::string& name, AVMediaType type) {
  const std::string path = FixturePath(name);
  if (path.empty()) return {};
  CProbedFile file(path);
  AVStream* st = file.First(type);
  if (!st || !st->codecpar->extradata) return {};
  const std::uint8_t* data = st->codecpar->extradata;
  return std::vector<std::uint8_t>(data, data + st->codecpar->extradata_size);
}

std::vector<std::uint8_t> FixtureBytes(const std::string& name) {
  const std::string path = FixturePath(name);
  if (path.empty()) return {};
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}
