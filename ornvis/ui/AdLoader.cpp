/*
 * Loads banners in one pass and hands them out in rotation. Load fetches the list, then for each
 * link the page, its first picture name and the picture, and decodes that to packed 3-byte pixels.
 * It works on local vectors and moves them into Shared only when every banner succeeded, so one
 * failure leaves no banners at all. The atomic state tells GetNextAd whether the lists can be
 * used, and Stop sets the stopped flag before it clears them.
 */
#include "ornvis/ui/AdLoader.h"

#include <opencv2/imgcodecs.hpp>

#include <array>
#include <mutex>
#include <thread>

#include "ornvis/ui/MakerSite.h"
#include "platform/net/HttpGet.h"

struct CAdLoader::Shared {
  LogFn log;
  std::string listUrl;
  long timeoutMs;
  std::atomic<int> state{AdNotLoaded};
  std::atomic<bool> stopped{false};
  std::mutex lock;  // the banners below; written once by the loading, read by the UI thread
  std::vector<std::string> links;
  std::vector<SIZE> sizes;
  std::vector<std::vector<BYTE>> pictures;

  std::mutex logLock;  // held while the log is called, so that after Stop no call is under way

  // The flag is tested under logLock, which MarkStopped also takes, so stopping waits for a log
  // call under way. The log function must therefore not stop its own loader: the mutex is not
  // recursive.
  void Log(const std::string& text) {
    std::lock_guard<std::mutex> hold(logLock);
    if (!stopped.load() && log) log(text);
  }
  void MarkStopped() {
    std::lock_guard<std::mutex> hold(logLock);
    stopped.store(true);
  }
};

namespace {

// The list's address is kept scrambled, so it does not stand in the program's file as plain text.
constexpr char kScrambleKey = 0x5A;
// N counts the literal's terminating zero, which is scrambled too; ProgramAdListAddress leaves
// that last element out when it reverses the XOR.
template <std::size_t N>
constexpr std::array<char, N> Scramble(const char (&text)[N]) {
  std::array<char, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<char>(text[i] ^ kScrambleKey);
  return out;
}
constexpr auto kScrambledListPath = Scramble("/ads/list.txt");

// Fetches one address; the bytes received, up to the first zero byte, or empty.
std::string FetchText(const std::string& url, long timeoutMs) {
  const HttpGetResult answer = HttpGet(url, kAdReadMax, timeoutMs);
  if (answer.tooLarge) return std::string();
  // Without a zero byte find gives npos, and substr then keeps the whole body.
  return answer.body.substr(0, answer.body.find('\0'));
}

}  // namespace

std::string AdBaseOf(const std::string& link) {
  // For example "x/ads/page.htm" gives "x/ads/", to which Load appends the picture name.
  const auto cut = link.find_last_of("/:");
  return cut == std::string::npos ? std::string() : link.substr(0, cut + 1);
}

std::vector<std::string> SplitAdList(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // Keeps a last line that has no line end: "a\r\n\r\nb" gives "a" and "b".
  if (!line.empty()) lines.push_back(line);
  return lines;
}

bool FindAdImageName(const std::string& page, std::string* name) {
  static const std::string kTag = "<img src=\"";
  // The match is exact and case-sensitive, so a tag with another attribute before src is passed
  // over. If the closing quote is missing, the name runs to the end of the page.
  const auto start = page.find(kTag);
  if (start == std::string::npos) return false;
  const auto from = start + kTag.size();
  const auto end = page.find('"', from);
  *name = page.substr(from, end == std::string::npos ? std::string::npos : end - from);
  return true;
}

std::string ProgramAdListAddress(const std::string& site) {
  std::string path;
  for (std::size_t i = 0; i + 1 < kScrambledListPath.size(); ++i) {
    path += static_cast<char>(kScrambledListPath[i] ^ kScrambleKey);
  }
  return site + path;
}

std::string ProgramAdListAddress() { return ProgramAdListAddress(kMakerSite); }

CAdLoader::CAdLoader(LogFn log, int startIndex, std::string listUrl, long timeoutMs)
    : m_shared(std::make_shared<Shared>()), m_nIndex(startIndex) {
  m_shared->log = std::move(log);
  m_shared->listUrl = std::move(listUrl);
  m_shared->timeoutMs = timeoutMs;
}

CAdLoader::~CAdLoader() { Stop(); }

void CAdLoader::StartThread() {
  // The thread captures its own shared_ptr and not this, so it may outlive the loader.
  std::thread([shared = m_shared] { Load(shared); }).detach();
}

int CAdLoader::LoadThread() { return Load(m_shared); }

int CAdLoader::Load(const std::shared_ptr<Shared>& s) {
  if (!s || s->stopped.load()) return 1;
  auto fail = [&s](const char* text) {
    s->Log(text);
    s->state.store(AdOff);
    return 1;
  };
  const std::string list = FetchText(s->listUrl, s->timeoutMs);
  if (list.empty()) return fail("Cannot get Ad list");
  std::vector<std::string> links = SplitAdList(list);
  if (links.empty()) return fail("AD list is empty");
  std::vector<SIZE> sizes;
  std::vector<std::vector<BYTE>> pictures;
  for (const std::string& link : links) {
    // Tested once per link; a fetch already under way is not interrupted.
    if (s->stopped.load()) return 1;
    const std::string base = AdBaseOf(link);
    const std::string page = FetchText(link, s->timeoutMs);
    if (page.empty()) return fail("Cannot get Image URL");
    std::string name;
    if (!FindAdImageName(page, &name)) return fail("Cannot get Image name");
    const HttpGetResult answer = HttpGet(base + name, kAdReadMax, s->timeoutMs);
    // A picture larger than one read would be cut and cannot be decoded whole.
    if (answer.tooLarge) return fail("Cannot read Image buffer");
    if (answer.body.empty()) return fail("Cannot get Image buffer");
    cv::Mat image;
    // Undecodable bytes may give an empty image or an exception; both end as an empty image and
    // fail below.
    try {
      const cv::Mat bytes(1, static_cast<int>(answer.body.size()), CV_8U,
                          const_cast<char*>(answer.body.data()));
      image = cv::imdecode(bytes, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
      image.release();
    }
    if (image.empty() || image.type() != CV_8UC3) return fail("Cannot read Image buffer");
    // Rows of a non-continuous image have gaps between them; the clone closes these so that one
    // copy takes all pixels. A 468 x 60 picture gives 84240 bytes.
    const cv::Mat packed = image.isContinuous() ? image : image.clone();
    const std::size_t count = static_cast<std::size_t>(packed.cols) * packed.rows * 3;
    sizes.push_back(SIZE{packed.cols, packed.rows});
    pictures.emplace_back(packed.data, packed.data + count);
  }
  {
    std::lock_guard<std::mutex> hold(s->lock);
    // Tested again under the lock: Stop raises the flag before it takes this lock, so either the
    // flag is seen here or Stop clears the lists after they are filled.
    if (s->stopped.load()) return 1;
    s->links = std::move(links);
    s->sizes = std::move(sizes);
    s->pictures = std::move(pictures);
  }
  // Published after the banners: whoever reads state 2 finds them complete.
  int expected = AdNotLoaded;
  // Moves on only from AdNotLoaded, so a state set meanwhile by Stop or SetState is kept and the
  // result is 1.
  s->state.compare_exchange_strong(expected, AdReady);
  return expected == AdNotLoaded ? 0 : 1;
}

int CAdLoader::GetNextAd(std::string* link, const BYTE** picture, SIZE* size, bool advance) {
  const int state = m_shared->state.load();
  if (state == AdNotLoaded || state == AdOff) return state;
  std::lock_guard<std::mutex> hold(m_shared->lock);
  const int count = static_cast<int>(m_shared->links.size());
  if (count == 0) return state;
  // The index comes from the settings file: anything outside the list starts it again.
  if (m_nIndex < 0 || m_nIndex >= count) m_nIndex = 0;
  *link = m_shared->links[m_nIndex];
  *picture = m_shared->pictures[m_nIndex].data();
  *size = m_shared->sizes[m_nIndex];
  // The index may now equal the count and is wrapped by the next call: with 3 banners, 2 becomes
  // 3, then 0.
  if (advance) ++m_nIndex;
  return state;
}

int CAdLoader::State() const { return m_shared ? m_shared->state.load() : AdOff; }

void CAdLoader::SetState(int state) {
  if (m_shared) m_shared->state.store(state);
}

// Frees the pixel buffers, so picture pointers from GetNextAd must not be used afterwards. A
// second call finds the lists empty and changes nothing more.
void CAdLoader::Stop() {
  if (!m_shared) return;
  m_shared->MarkStopped();
  m_shared->state.store(AdOff);
  std::lock_guard<std::mutex> hold(m_shared->lock);
  m_shared->links.clear();
  m_shared->sizes.clear();
  m_shared->pictures.clear();
}
