/*
 * Supplies the fixed canvas sizes for the digital zoom. A frame's proportions choose one of two
 * tables, and its area then finds the row from which the zoom steps up or down. The search depends
 * on areas rising from row to row, which is checked at compile time. The tables are constants, so
 * the references handed out stay valid while the library is loaded.
 */
#include "filters/framecatch/CanvasTables.h"

namespace {
constexpr CanvasRow kWideRows[] = {
    {320, 176, 56320, 2},       {320, 180, 57600, 2},       {400, 225, 90000, 2},       {432, 240, 103680, 2},
    {544, 288, 156672, 2},      {640, 360, 230400, 2},      {752, 416, 312832, 2},      {800, 448, 358400, 2},
    {864, 480, 414720, 2},      {960, 540, 518400, 2},      {960, 544, 522240, 2},      {1024, 576, 589824, 3},
    {1184, 656, 776704, 3},     {1280, 720, 921600, 4},     {1366, 768, 1049088, 4},    {1392, 768, 1069056, 4},
    {1504, 832, 1251328, 5},    {1600, 896, 1433600, 6},    {1600, 900, 1440000, 6},    {1712, 960, 1643520, 7},
    {1792, 1008, 1806336, 7},   {1920, 1080, 2073600, 9},   {2048, 1152, 2359296, 10},  {2560, 1440, 3686400, 16},
    {2880, 1620, 4665600, 20},  {3200, 1800, 5760000, 25},  {3840, 2160, 8294400, 36},  {4096, 2304, 9437184, 40},
    {5120, 2880, 14745600, 64}, {7680, 4320, 33177600, 144},
};

constexpr CanvasRow kStandardRows[] = {
    {320, 240, 76800, 2},        {352, 288, 101376, 2},      {400, 300, 120000, 2},       {512, 384, 196608, 2},
    {640, 480, 307200, 2},       {800, 600, 480000, 2},      {960, 720, 691200, 2},       {1024, 768, 786432, 2},
    {1280, 960, 1228800, 4},     {1400, 1050, 1470000, 4},   {1600, 1200, 1920000, 6},    {1920, 1440, 2764800, 9},
    {2048, 1536, 3145728, 10},   {2592, 1944, 5038848, 16},  {2732, 2048, 5595136, 18},   {2800, 2100, 5880000, 19},
    {3200, 2400, 7680000, 25},   {4000, 3000, 12000000, 39}, {4096, 3072, 12582912, 40},  {6400, 4800, 30720000, 100},
};

// The rise must be strict, so that an area names one row only and a canvas can be found again from
// its area.
constexpr bool AreasMatch(const CanvasRow* rows, int count) {
  for (int i = 0; i < count; ++i) {
    if (rows[i].width * rows[i].height != rows[i].area) return false;
    if (i > 0 && rows[i].area <= rows[i - 1].area) return false;
  }
  return true;
}
// The counts are written by hand here and in the two tables below. A row added without raising
// them compiles, but the last row is then neither checked nor reached.
static_assert(AreasMatch(kWideRows, 30) && AreasMatch(kStandardRows, 20), "areas are width*height, rising");

constexpr CanvasTable kWide{kWideRows, 30};
constexpr CanvasTable kStandard{kStandardRows, 20};
}  // namespace

const CanvasTable& WideCanvasTable() { return kWide; }
const CanvasTable& StandardCanvasTable() { return kStandard; }

// 1280 x 800 gives 0.625 and takes the wide table; 3:2 frames (0.667) and portrait frames take the
// other. The width must not be 0, which CDigitalZoom::Zoom rules out first.
const CanvasTable& CanvasTableForFrame(int width, int height) {
  const float ratio = static_cast<float>(height) / static_cast<float>(width);
  return ratio < 0.66f ? kWide : kStandard;
}

// 1280 x 800 has area 1024000, between rows 13 (921600) and 14 (1049088), and gets 13. That row is
// only 720 high, so a caller must still check that a row covers the frame.
int LookupCanvasRow(const CanvasTable& table, int area) {
  for (int i = 0; i < table.count; ++i) {
    if (table.rows[i].area == area) return i;
    if (table.rows[i].area > area) return i > 0 ? i - 1 : 0;
  }
  return -1;
}
