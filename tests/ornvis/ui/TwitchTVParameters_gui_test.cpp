// The broadcast service dialog on a private display, with a private PulseAudio server for its audio list.
// The Twitch dialog fetches its ingest list from a loopback HTTP server and times a connect to every server:
// listeners on loopback addresses answer, addresses without one refuse. Every service's dialog then completes
// its block, and the address the streaming library would publish to is composed from that block.
#include "ornvis/ui/TwitchTVParameters.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "broadcast/PublishUrl.h"
#include "ornvis/engine/Arch.h"
#include "ornvis/ui/Language.h"
#include "tests/ornvis/ui/LoopbackHttpServer.h"
#include "tests/platform/ui/WxTestLoop.h"
#include "tests/platform/ui/XvfbFixture.h"
#include "tests/support/PulseDaemon.h"

namespace {

// The dialog times its connects to the ingest servers' RTMP port.
constexpr int kRtmpPort = 1935;
// Loopback addresses of their own, so that no other test's listener on 127.0.0.1 can answer for them.
constexpr const char* kListening[] = {"127.77.0.1", "127.77.0.2"};
constexpr const char* kRefusing[] = {"127.77.0.8", "127.77.0.9"};
constexpr const char* kNoConnect = "No connection";

// A socket listening on one loopback address; connects to it complete in the kernel, nothing is accepted.
class CLoopbackListener {
 public:
  explicit CLoopbackListener(const char* address) {
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The test cases run as processes of their own, side by side: each may listen on the same address.
    const int yes = 1;
    setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    setsockopt(m_socket, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(kRtmpPort);
    inet_pton(AF_INET, address, &where.sin_addr);
    m_listening = bind(m_socket, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 && listen(m_socket, 64) == 0;
  }
  ~CLoopbackListener() { close(m_socket); }
  bool Listening() const { return m_listening; }

 private:
  int m_socket = -1;
  bool m_listening = false;
};

std::string Server(const std::string& name, const std::string& url, bool urlFirst) {
  const std::string nameKey = "\"name\":\"" + name + "\"";
  const std::string urlKey = "\"url_template\":\"" + url + "\"";
  return "{\"_id\":7," + (urlFirst ? urlKey + "," + nameKey : nameKey + "," + urlKey) + ",\"default\":false}";
}

std::string Answer(const std::vector<std::string>& servers, const std::string& before = "") {
  std::string list;
  for (const std::string& server : servers) list += (list.empty() ? "" : ",") + server;
  return "{" + before + "\"ingests\":[" + list + "]}";
}

// A server label's name, without its connect time.
std::string Name(const std::string& label) { return label.substr(0, label.rfind(", ")); }

// "Listening ..., N ms": a listening server with its connect time.
bool Measured(const std::string& label) {
  const std::size_t comma = label.rfind(", ");
  if (label.rfind("Listening ", 0) != 0 || comma == std::string::npos || !label.ends_with(" ms")) return false;
  const std::string number = label.substr(comma + 2, label.size() - comma - 5);
  return !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
}

std::string Rtmp(const char* address, const std::string& app) {
  return std::string("rtmp://") + address + "/" + app + "/{stream_key}";
}

// What the dialog shows and holds after it was built.
struct Shown {
  bool refused = false;
  std::vector<std::string> servers;  // the server list's texts, top to bottom
  std::vector<std::string> urls;     // the URL each entry publishes to, read back through Continue
  std::vector<std::string> boxes;
};

class ServiceDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (TestDisplay().empty()) return;
    s_pulse = new CPulseDaemon();
    setenv("DISPLAY", TestDisplay().c_str(), 1);
    s_started = s_pulse->Running() && StartWxTestApp("ornvis_service_dialog_gui_test");
  }
  static void TearDownTestSuite() {
    if (s_started) StopWxTestApp();
    s_started = false;
    delete s_pulse;
    s_pulse = nullptr;
  }
  static inline CPulseDaemon* s_pulse = nullptr;
  static inline bool s_started = false;

  void SetUp() override {
    ASSERT_FALSE(TestDisplay().empty()) << "no Xvfb";
    ASSERT_TRUE(s_started) << "the PulseAudio daemon or the wx test application did not start";
    ASSERT_EQ(LoadLanguage("English"), S_OK);
    for (const char* address : kListening) {
      m_listeners.push_back(std::make_unique<CLoopbackListener>(address));
      ASSERT_TRUE(m_listeners.back()->Listening()) << address << ":" << kRtmpPort << " is taken";
    }
  }

  SessionDialogContext Context(std::vector<std::string>& boxes) {
    SessionDialogContext context;
    context.nSourceMode = 2;  // desktop: no webcam, clip or picture needed
    context.nWidth = 1280;
    context.nHeight = 720;
    context.showError = [&boxes](const std::string& text, bool) { boxes.push_back(text); };
    return context;
  }

  // The Twitch dialog over an answer of the loopback server (none at all when answer is null).
  Shown ShowTwitch(const std::string* answer) {
    // The path the dialog asks for, on the loopback server; without an answer, an address nobody listens on.
    setenv("ORNVIS_INGEST_API", answer != nullptr ? m_http.Url("").c_str() : "http://127.77.0.8:9", 1);
    if (answer != nullptr) m_http.Put(IngestListUrl().substr(m_http.Url("").size()), *answer);
    Shown shown;
    ArchSettings settings;
    CTwitchTVParameters dialog(nullptr, Context(shown.boxes), settings, CHANNEL_TWITCH, "", "");
    shown.refused = dialog.m_bRefused;
    auto* list = dynamic_cast<wxChoice*>(dialog.FindWindow(1009));
    if (list == nullptr) return shown;
    for (unsigned i = 0; i < list->GetCount(); ++i) {
      shown.servers.push_back(list->GetString(i).utf8_string());
      list->SetSelection(static_cast<int>(i));
      EXPECT_TRUE(dialog.FillIn("", "key", kVaudioDescription));
      shown.urls.push_back(dialog.Complete() ? std::string(dialog.m_pParams->szServerURL) : "(refused)");
    }
    return shown;
  }

  CLoopbackHttpServer m_http;
  std::vector<std::unique_ptr<CLoopbackListener>> m_listeners;
};

TEST_F(ServiceDialog, IngestServersAreRankedByConnectTimeWithUnreachableOnesLast) {
  const std::string a = kListening[0], b = kListening[1];
  // The service's answer in its order: a refusing server first, a listening one, a name without a usable
  // URL, the second listening one.
  const std::vector<std::string> inOrder = {
      Server("Refusing West", Rtmp(kRefusing[0], "app"), false),
      Server("Listening North", Rtmp(kListening[0], "north"), false),
      Server("Not RTMP", "http://" + b + "/app/{stream_key}", false),
      Server("Listening South", Rtmp(kListening[1], "south"), false),
      Server("Refusing East", Rtmp(kRefusing[1], "app"), false),
  };
  const std::vector<std::string> urlsFirst = {
      Server("Refusing West", Rtmp(kRefusing[0], "app"), true),
      Server("Listening North", Rtmp(kListening[0], "north"), true),
      Server("Not RTMP", "http://" + b + "/app/{stream_key}", true),
      Server("Listening South", Rtmp(kListening[1], "south"), true),
      Server("Refusing East", Rtmp(kRefusing[1], "app"), true),
  };
  // Over 8 KB before the list begins: a reader that stops there sees no server at all.
  const std::string padding = "\"_links\":{\"self\":\"" + std::string(9000, 'p') + "\"},";
  struct Case {
    const char* what;
    std::string answer;
  } cases[] = {
      {"a good answer", Answer(inOrder)},
      {"keys in another order", Answer(urlsFirst)},
      {"an answer over 8 KB", Answer(inOrder, padding)},
  };
  const std::map<std::string, std::string> published = {
      {"Listening North", "rtmp://" + a + "/north"},
      {"Listening South", "rtmp://" + b + "/south"},
      {"Refusing West", std::string("rtmp://") + kRefusing[0] + "/app"},
      {"Not RTMP", "http://" + b + "/app"},
      {"Refusing East", std::string("rtmp://") + kRefusing[1] + "/app"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Shown shown = ShowTwitch(&c.answer);
    EXPECT_FALSE(shown.refused);
    EXPECT_TRUE(shown.boxes.empty()) << shown.boxes.front();
    ASSERT_EQ(shown.servers.size(), published.size());
    // The listening servers first, each with its time (a loopback connect takes about nothing, so their
    // order between them is the clock's); the unreachable ones last, in the answer's order.
    EXPECT_TRUE(Measured(shown.servers[0])) << shown.servers[0];
    EXPECT_TRUE(Measured(shown.servers[1])) << shown.servers[1];
    EXPECT_NE(Name(shown.servers[0]), Name(shown.servers[1]));
    const std::string none = std::string(", ") + kNoConnect;
    EXPECT_EQ(std::vector<std::string>(shown.servers.begin() + 2, shown.servers.end()),
              (std::vector<std::string>{"Refusing West" + none, "Not RTMP" + none, "Refusing East" + none}));
    // Each label keeps its own server, whatever the order of the keys.
    for (std::size_t i = 0; i < shown.servers.size(); ++i)
      EXPECT_EQ(shown.urls[i], published.at(Name(shown.servers[i]))) << shown.servers[i];
  }
}

TEST_F(ServiceDialog, AnIngestListThatCannotBeUsedRefusesTheDialogWithItsMessage) {
  const std::string malformed = "{\"ingests\":[{\"name\":\"Cut\",\"url_template\":\"rtmp://";
  const std::string noServer = Answer({"{\"_id\":1}"});
  const std::string serviceError = "{\"error\":\"Bad Request\",\"status\":400}";
  // Answers near the read's 1 MB cap: one endless line, and thousands of short ones (an error page).
  const std::string longLine = "{\"error\":\"" + std::string(1000000, 'x') + "\"}";
  std::string manyLines = "error\n";
  while (manyLines.size() < 1000000) manyLines += "<p>Service unavailable</p>\n";
  struct Case {
    const char* what;
    const std::string* answer;
    const char* message;
    bool shownWhole;  // the answer fits a box and is shown as it came
  } cases[] = {
      {"no answer", nullptr, "Cannot connect to the server: https://www.twitch.tv", false},
      {"a malformed answer", &malformed, "Error for https://www.twitch.tv: ", true},
      {"the service's error", &serviceError, "Error for https://www.twitch.tv: ", true},
      {"a very long error line", &longLine, "Error for https://www.twitch.tv: {\"error\":\"xxx", false},
      {"an error page of many lines", &manyLines, "Error for https://www.twitch.tv: error\n<p>", false},
      {"no server in the list", &noServer, "No server is reachable: https://www.twitch.tv", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Shown shown = ShowTwitch(c.answer);
    EXPECT_TRUE(shown.refused);
    EXPECT_TRUE(shown.servers.empty());
    ASSERT_EQ(shown.boxes.size(), 1u);
    const std::string& box = shown.boxes[0];
    EXPECT_EQ(box.rfind(c.message, 0), 0u) << box.substr(0, 200);
    if (c.shownWhole) {
      EXPECT_NE(box.find(*c.answer), std::string::npos) << box;
    }
    // What a box can show: a screenful, never the megabyte.
    EXPECT_LE(box.size(), 1200u);
    EXPECT_LE(std::count(box.begin(), box.end(), '\n'), 22);
  }
}

TEST_F(ServiceDialog, EachServicePublishesToTheAddressItsDialogComposes) {
  const std::string answer = Answer({Server("Listening North", Rtmp(kListening[0], "north"), false)});
  setenv("ORNVIS_INGEST_API", m_http.Url("").c_str(), 1);
  m_http.Put(IngestListUrl().substr(m_http.Url("").size()), answer);
  const std::string north = std::string("rtmp://") + kListening[0] + "/north";
  struct Case {
    int service;
    ArchServiceBlock row;
    ArchEncoderService encoderSlot;
    const char* typed;  // what the user types as the server URL (the Twitch dialog has its list instead)
    std::string published;
  } cases[] = {
      {CHANNEL_TWITCH, ArchServiceTwitch, ArchEncoderTwitch, "", north + "/K1"},
      {CHANNEL_YOUTUBE, ArchServiceYouTube, ArchEncoderYouTube, "rtmp://yt.example/live2", "rtmp://yt.example/live2/K1"},
      {CHANNEL_CUSTOM, ArchServiceCustom, ArchEncoderCustom, "rtmp://own.example:1940/live",
       "rtmp://own.example:1940/live/K1"},
      {CHANNEL_FACEBOOK, ArchServiceFacebook, ArchEncoderFacebook, "rtmp://fb.example/rtmp/",
       "rtmp://fb.example/rtmp/K1&api_token="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("service " + std::to_string(c.service));
    std::vector<std::string> boxes;
    ArchSettings settings;
    settings.m_nEncoder[c.encoderSlot] = 7;  // a stale value from the file, not one the list offers
    CTwitchTVParameters dialog(nullptr, Context(boxes), settings, c.service, "", "");
    ASSERT_FALSE(dialog.m_bRefused);
    ASSERT_TRUE(dialog.FillIn(c.typed, "K1", kVaudioDescription));
    ASSERT_TRUE(dialog.Complete()) << (boxes.empty() ? "" : boxes.back());
    const BroadcastParameters& block = *dialog.m_pParams;
    std::string url;
    ASSERT_TRUE(BuildPublishUrl(block, block.nBroadcastChannel, block.iHeight, &url));
    if (c.service == CHANNEL_FACEBOOK) {
      // The page's token follows the key, and the server is named once more for the handshake.
      EXPECT_EQ(url.rfind(c.published, 0), 0u) << url;
      EXPECT_NE(url.find(std::string(" tcUrl=") + c.typed + " "), std::string::npos) << url;
      EXPECT_NE(block.szApiToken[0], '\0');
    } else {
      EXPECT_EQ(url, c.published);
      EXPECT_EQ(block.szApiToken[0], '\0');
    }
    // The choices go back to the service's own row and encoder slot.
    const std::string* row = settings.m_strService[c.row];
    EXPECT_EQ(row[ArchSlotStreamKey], "K1");
    EXPECT_EQ(row[ArchSlotServerUrl], c.service == CHANNEL_TWITCH ? north : c.typed);
    EXPECT_EQ(settings.m_nEncoder[c.encoderSlot], ENCODER_OPENH264);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
  }
}

TEST_F(ServiceDialog, ContinueRefusesAMissingKeyOrServerAndAnUnparsedBitRate) {
  struct Case {
    const char* what;
    const char* url;
    std::string key;
    const char* bitrate;
    const char* message;
  } cases[] = {
      {"no key", "rtmp://own.example/live", "", "1000", "Enter the stream key"},
      {"no server", "", "K1", "1000", "Enter the server URL"},
      {"a bit rate that is no number", "rtmp://own.example/live", "K1", "12a", "The video bit rate must be"},
      {"a bit rate of 0", "rtmp://own.example/live", "K1", "0", "The video bit rate must be"},
      {"a bit rate that would overflow when doubled", "rtmp://own.example/live", "K1", "1073741824",
       "The video bit rate must be"},
      {"a key longer than the block holds", "rtmp://own.example/live", std::string(260, 'k'), "1000",
       "The stream key is too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> boxes;
    ArchSettings settings;
    CTwitchTVParameters dialog(nullptr, Context(boxes), settings, CHANNEL_CUSTOM, "", "");
    ASSERT_TRUE(dialog.FillIn(c.url, c.key, kVaudioDescription));
    auto* bitrate = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(1059));
    ASSERT_NE(bitrate, nullptr);
    bitrate->ChangeValue(c.bitrate);
    EXPECT_FALSE(dialog.Complete());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind(c.message, 0), 0u) << boxes[0];
    // Nothing of a refused Continue is stored.
    EXPECT_EQ(settings.m_strService[ArchServiceCustom][ArchSlotStreamKey], "");
  }
}

}  // namespace
