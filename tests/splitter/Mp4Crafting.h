#pragma once
// Building small MP4/MOV files box by box, to make files whose tables say what no real file says: a movie of
// sound tracks whose tables declare any number of samples and chunks, fragments, and the boxes around them.
// The tracks hold no real sound: the library's reader indexes them from their tables before it reads a sample.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace mp4craft {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Be(std::uint64_t value, int bytes) {
  Bytes out;
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return out;
}
inline Bytes U32(std::initializer_list<std::uint32_t> values) {
  Bytes out;
  for (std::uint32_t v : values) {
    const Bytes b = Be(v, 4);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Bytes Cat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Bytes Box(const char* type, const Bytes& payload) {
  Bytes out = Be(8 + payload.size(), 4);
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}
inline Bytes FullBox(const char* type, std::uint32_t versionAndFlags, const Bytes& payload) {
  return Box(type, Cat({U32({versionAndFlags}), payload}));
}

inline Bytes Ftyp() { return Box("ftyp", Cat({Bytes{'i', 's', 'o', 'm'}, U32({0x200}), Bytes{'i', 's', 'o', 'm', 'm', 'p', '4', '1'}})); }
inline Bytes Mvhd() {
  return FullBox("mvhd", 0,
                 Cat({U32({0, 0, 1000, 1000, 0x10000}), Be(0x100, 2), Bytes(10, 0),
                      U32({0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000}), Bytes(24, 0), U32({100})}));
}
inline Bytes Tkhd(std::uint32_t id) {
  return FullBox("tkhd", 3,
                 Cat({U32({0, 0, id, 0, 1000, 0, 0}), Be(0, 4), Be(0x100, 2), Be(0, 2),
                      U32({0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000, 0, 0})}));
}
// A QuickTime sound description of version 0: 16-bit mono at 8 kHz, in the given format ("mp4a", "sowt").
inline Bytes SoundDescription(const char* format, const Bytes& extensions = {}) {
  return Box(format, Cat({Bytes(6, 0), Be(1, 2), Bytes(8, 0), Be(1, 2), Be(16, 2), Be(0, 4), Be(8000u << 16, 4),
                          extensions}));
}

// What a sound track's sample tables declare.
struct TrackTables {
  std::uint32_t samples = 10;          // in the size table, all of one size
  std::uint32_t sampleSize = 1;
  std::uint32_t samplesPerChunk = 10;  // one run for every chunk
  std::uint32_t chunks = 1;            // chunk offsets, all at `chunkAt`
  std::uint32_t chunkAt = 0;
  std::uint32_t declaredChunks = 0;    // the chunk table's count, when not `chunks`
  std::uint32_t sampleDuration = 1024; // 1 with raw sound: the reader indexes it chunk by chunk
  bool sizeTable = true;               // false: the sample table has no size table
  Bytes extra;                         // further boxes at the end of the sample table
};

inline Bytes SampleTable(const Bytes& description, const TrackTables& t) {
  std::vector<Bytes> offsets(t.chunks, U32({t.chunkAt}));
  return Box("stbl", Cat({FullBox("stsd", 0, Cat({U32({1}), description})),
                          FullBox("stts", 0, U32({1, t.samples, t.sampleDuration})),
                          FullBox("stsc", 0, U32({1, 1, t.samplesPerChunk, 1})),
                          t.sizeTable ? FullBox("stsz", 0, U32({t.sampleSize, t.samples})) : Bytes(),
                          FullBox("stco", 0, Cat({U32({t.declaredChunks ? t.declaredChunks : t.chunks}), Cat(offsets)})),
                          t.extra}));
}

inline Bytes SoundTrack(std::uint32_t id, const Bytes& description, const TrackTables& t, const Bytes& trackExtra = {}) {
  const Bytes mdhd = FullBox("mdhd", 0, Cat({U32({0, 0, 8000, 8000}), Be(0x55c4, 2), Be(0, 2)}));
  const Bytes hdlr = FullBox("hdlr", 0, Cat({U32({0}), Bytes{'s', 'o', 'u', 'n'}, U32({0, 0, 0}), Bytes{'s', 0}}));
  return Box("trak",
             Cat({Tkhd(id), Box("mdia", Cat({mdhd, hdlr, Box("minf", SampleTable(description, t))})), trackExtra}));
}

// Media data of `bytes` bytes, header included (at least 8).
inline Bytes MediaData(std::uint64_t bytes) { return Box("mdat", Bytes(bytes - 8, 0x21)); }

// A fragment of one track whose run declares `samples` samples with no per-sample fields.
inline Bytes Fragment(std::uint32_t sequence, std::uint32_t track, std::uint32_t samples) {
  return Box("moof", Cat({FullBox("mfhd", 0, U32({sequence})),
                          Box("traf", Cat({FullBox("tfhd", 0x20000 | 0x10, U32({track, 1})),
                                           FullBox("tfdt", 0, U32({0})), FullBox("trun", 0, U32({samples}))}))}));
}
inline Bytes MovieExtends(std::uint32_t track) { return Box("mvex", FullBox("trex", 0, U32({track, 1, 0, 0, 0}))); }

// A compressed movie box holding `children` (the boxes of a movie box) as the zlib stream of a 'cmvd' box.
inline Bytes CompressedMovie(const Bytes& children) {
  uLongf packed = compressBound(static_cast<uLong>(children.size()));
  Bytes data(packed);
  compress(data.data(), &packed, children.data(), static_cast<uLong>(children.size()));
  data.resize(packed);
  return Box("cmov", Cat({Box("dcom", Bytes{'z', 'l', 'i', 'b'}),
                          Box("cmvd", Cat({U32({static_cast<std::uint32_t>(children.size())}), data}))}));
}

// The movie up to `fileBytes` bytes with media data.
inline Bytes PaddedTo(Bytes movie, std::uint64_t fileBytes) {
  const Bytes data = MediaData(fileBytes > movie.size() + 8 ? fileBytes - movie.size() : 8);
  movie.insert(movie.end(), data.begin(), data.end());
  return movie;
}

// The ways a file can make the library index far more samples than it holds, each as a file of about
// `fileBytes` bytes declaring `samples` index entries in all. No chunk of them holds more than 16 samples per
// byte of the file, so that a bound table by table lets them through as far as it can.
struct HostileKind {
  const char* what;
  std::function<Bytes(std::uint64_t fileBytes, std::uint32_t samples)> make;
};

// Chunks for `samples` samples, none holding more than 16 per byte of the file.
inline void SpreadOverChunks(TrackTables* t, std::uint64_t samples, std::uint64_t fileBytes) {
  const std::uint64_t most = 16 * fileBytes;
  t->chunks = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (samples + most - 1) / most));
  t->samplesPerChunk = static_cast<std::uint32_t>((samples + t->chunks - 1) / t->chunks);
}

inline Bytes OneTrackMovie(std::uint32_t samples, const Bytes& before = {}, std::uint64_t fileBytes = 1u << 30) {
  TrackTables t;
  t.samples = samples;
  SpreadOverChunks(&t, samples, fileBytes);
  return Cat({before, Ftyp(), Box("moov", Cat({Mvhd(), SoundTrack(1, SoundDescription("mp4a"), t)}))});
}

inline std::vector<HostileKind> HostileKinds() {
  return {
      {"one track", [](std::uint64_t f, std::uint32_t n) { return PaddedTo(OneTrackMovie(n, {}, f), f); }},
      {"four tracks", [](std::uint64_t f, std::uint32_t n) {
         TrackTables t;
         t.samples = n / 4;
         SpreadOverChunks(&t, n / 4, f);
         std::vector<Bytes> moov{Mvhd()};
         for (std::uint32_t id = 1; id <= 4; ++id) moov.push_back(SoundTrack(id, SoundDescription("mp4a"), t));
         return PaddedTo(Cat({Ftyp(), Box("moov", Cat(moov))}), f);
       }},
      {"fragment runs", [](std::uint64_t f, std::uint32_t n) {
         TrackTables t;
         t.samples = t.samplesPerChunk = 1;
         std::vector<Bytes> file{Ftyp(), Box("moov", Cat({Mvhd(), SoundTrack(1, SoundDescription("mp4a"), t),
                                                          MovieExtends(1)}))};
         const std::uint32_t runs = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, f / 256));
         for (std::uint32_t i = 0; i < runs; ++i) {
           file.push_back(Fragment(i + 1, 1, n / runs));
           file.push_back(MediaData(16));
         }
         return PaddedTo(Cat(file), f);
       }},
      {"raw sound chunks", [](std::uint64_t f, std::uint32_t n) {
         TrackTables t;
         SpreadOverChunks(&t, std::uint64_t{n} * 1024, f);  // the reader makes an entry of every 1024 samples
         t.samples = 100;
         t.sampleSize = 2;
         t.sampleDuration = 1;
         return PaddedTo(Cat({Ftyp(), Box("moov", Cat({Mvhd(), SoundTrack(1, SoundDescription("sowt"), t)}))}), f);
       }},
      {"a box before the file type", [](std::uint64_t f, std::uint32_t n) {
         return PaddedTo(OneTrackMovie(n, Box("junk", Bytes(16, 0)), f), f);
       }},
      {"compressed movie", [](std::uint64_t f, std::uint32_t n) {
         TrackTables t;
         t.samples = n;
         SpreadOverChunks(&t, n, f);
         const Bytes children = Cat({Mvhd(), SoundTrack(1, SoundDescription("mp4a"), t)});
         return PaddedTo(Cat({Ftyp(), Box("moov", CompressedMovie(children))}), f);
       }},
      {"size table in the track's user data", [](std::uint64_t f, std::uint32_t n) {
         TrackTables t;
         SpreadOverChunks(&t, n, f);
         const Bytes hidden = Box("udta", FullBox("stsz", 0, U32({1, n})));
         return PaddedTo(Cat({Ftyp(), Box("moov", Cat({Mvhd(), SoundTrack(1, SoundDescription("mp4a"), t, hidden)}))}), f);
       }},
      {"size table in a sample description", [](std::uint64_t f, std::uint32_t n) {
         TrackTables t;
         SpreadOverChunks(&t, n, f);
         t.sizeTable = false;
         const Bytes description = SoundDescription("mp4a", FullBox("stsz", 0, U32({1, n})));
         return PaddedTo(Cat({Ftyp(), Box("moov", Cat({Mvhd(), SoundTrack(1, description, t)}))}), f);
       }},
      {"track after the movie", [](std::uint64_t f, std::uint32_t n) {
         TrackTables big;
         big.samples = n;
         SpreadOverChunks(&big, n, f);
         const Bytes movie = Cat({Ftyp(), Box("moov", Cat({Mvhd(), SoundTrack(1, SoundDescription("mp4a"), {})})),
                                  SoundTrack(2, SoundDescription("mp4a"), big)});
         return PaddedTo(movie, f);
       }},
      {"chunk table longer than its box", [](std::uint64_t f, std::uint32_t n) {
         TrackTables t;
         t.declaredChunks = n;
         return PaddedTo(Cat({Ftyp(), Box("moov", Cat({Mvhd(), SoundTrack(1, SoundDescription("mp4a"), t)}))}), f);
       }},
  };
}

}  // namespace mp4craft
