#pragma once
// Whether the sample tables of an MP4/MOV file declare no more samples than the file can hold.
//
// The library's reader sizes its index (and the loop that fills it) by the counts the tables declare, before
// it reads a sample and without asking the open's interrupt callback: a few KB whose tables declare a hundred
// million samples cost it gigabytes and minutes. Every sample takes at least a byte of the file (its declared
// size, when the table gives one size for all), and compressed sound may count up to a few frames per byte;
// a count beyond kMp4SamplesPerByte times the file's size cannot be a real file.
#include <cstdint>

#include "splitter/Mp4Boxes.h"

inline constexpr std::uint64_t kMp4SamplesPerByte = 16;

// True for a file whose tables all fit (and for one that is not an MP4/MOV file at all: nothing to check);
// false when a table declares more samples than the file can hold or more entries than its box holds.
bool Mp4SampleTablesFitFile(const Mp4ReadAt& read, std::uint64_t fileSize);
