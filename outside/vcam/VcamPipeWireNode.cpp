#include "outside/vcam/VcamPipeWireNode.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <iterator>
#include <vector>

#include "outside/vcam/VcamBridgeFeed.h"
#include "outside/vcam/VcamLayout.h"
#include "outside/vcam/VcamPictureFormat.h"
#include "outside/vcam/VcamSizeClaims.h"
#include "outside/vcam/VirtualCameraDevice.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kFramesPerSecond = 30;
constexpr int kDefaultRow = VcamRowOf(1280, 720);
// How long a free camera beyond the first stays published after its client left: a client that the session
// manager is linking to it right now must not lose it under its feet.
constexpr auto kSpareLingers = std::chrono::seconds(2);

struct Camera {
  Camera(CVcamPipeWireNode::State* owner, int number, std::shared_ptr<CVirtualCameraDevice> device,
         std::shared_ptr<CVcamSizeClaims> claims)
      : owner(owner), number(number), feed(std::move(device), std::move(claims)) {}
  // A client negotiated a size, or streams: the camera cannot take another size.
  bool InUse() const { return streaming || feed.Row() >= 0; }

  CVcamPipeWireNode::State* owner;
  const int number;  // 1: named like the device; 2 and up: offered beside it
  pw_stream* stream = nullptr;
  std::string publishedName;  // the friendly name its node was published under
  bool streaming = false;
  Clock::time_point freeSince{};
  CVcamBridgeFeed feed;
};
}  // namespace

// Touched on PipeWire's thread only, or under the thread loop's lock.
struct CVcamPipeWireNode::State {
  pw_thread_loop* loop = nullptr;
  spa_source* timer = nullptr;  // drives every camera that streams
  spa_source* tend = nullptr;   // runs Tend on PipeWire's thread, outside any camera's own callbacks
  std::shared_ptr<CVirtualCameraDevice> device;
  std::shared_ptr<CVcamSizeClaims> claims;
  std::string name;  // the device's friendly name
  std::vector<std::unique_ptr<Camera>> cameras;
};

std::string VcamNodeName(const std::string& friendlyName, int number) {
  std::string name;
  for (unsigned char c : friendlyName) name += std::isalnum(c) ? static_cast<char>(std::tolower(c)) : '_';
  return number == 1 ? name : name + "_" + std::to_string(number);
}

std::string VcamCameraDescription(const std::string& friendlyName, int number) {
  return number == 1 ? friendlyName : friendlyName + " (" + std::to_string(number) + ")";
}

namespace {
using State = CVcamPipeWireNode::State;

// The formats offered, the one most clients take first: YUY2 is what webcams send, NV12 and I420 what
// encoders and browsers work in; BGR is the device's own and costs no conversion.
constexpr VcamPixelFormat kOfferedFormats[] = {VcamPixelFormat::YUY2, VcamPixelFormat::NV12, VcamPixelFormat::I420,
                                               VcamPixelFormat::BGR};

spa_video_format SpaFormatOf(VcamPixelFormat format) {
  switch (format) {
    case VcamPixelFormat::BGR: return SPA_VIDEO_FORMAT_BGR;
    case VcamPixelFormat::YUY2: return SPA_VIDEO_FORMAT_YUY2;
    case VcamPixelFormat::NV12: return SPA_VIDEO_FORMAT_NV12;
    case VcamPixelFormat::I420: return SPA_VIDEO_FORMAT_I420;
  }
  return SPA_VIDEO_FORMAT_UNKNOWN;
}

bool PixelFormatOf(spa_video_format spa, VcamPixelFormat* format) {
  for (VcamPixelFormat offered : kOfferedFormats) {
    if (SpaFormatOf(offered) == spa) {
      *format = offered;
      return true;
    }
  }
  return false;
}

// One format object: the format at every standard size it can carry, the default first, as a client may
// pick the first it sees.
const spa_pod* BuildFormat(spa_pod_builder* b, VcamPixelFormat format) {
  spa_pod_frame object{}, choice{};
  spa_pod_builder_push_object(b, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
  spa_pod_builder_add(b, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
                      SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(SpaFormatOf(format)), 0);
  spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_size, 0);
  spa_pod_builder_push_choice(b, &choice, SPA_CHOICE_Enum, 0);
  const auto rectangle = [b, format](int row) {
    const StandardFrameSize& size = StandardFrameSizes[row];
    if (!VcamFormatFits(format, size.width, size.height)) return;
    spa_pod_builder_rectangle(b, static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height));
  };
  rectangle(kDefaultRow);
  for (int row = 0; row < kStandardFrameSizeCount; ++row) rectangle(row);
  spa_pod_builder_pop(b, &choice);
  const spa_fraction rate = SPA_FRACTION(kFramesPerSecond, 1);
  spa_pod_builder_add(b, SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate), 0);
  return static_cast<const spa_pod*>(spa_pod_builder_pop(b, &object));
}

void AskToTend(State* s) { pw_loop_signal_event(pw_thread_loop_get_loop(s->loop), s->tend); }

void OnParamChanged(void* data, uint32_t id, const spa_pod* param) {
  auto* camera = static_cast<Camera*>(data);
  if (id != SPA_PARAM_Format) return;
  spa_video_info_raw info{};
  VcamPictureLayout layout;
  if (param == nullptr || spa_format_video_raw_parse(param, &info) < 0 || !PixelFormatOf(info.format, &layout.format)) {
    camera->feed.Stop();
    return;
  }
  layout.width = static_cast<int>(info.size.width);
  layout.height = static_cast<int>(info.size.height);
  if (!camera->feed.Start(layout, Clock::now())) return;
  // This camera is taken: the next client needs a free one.
  AskToTend(camera->owner);
  uint8_t buffer[256];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  const auto stride = static_cast<int>(layout.Stride());
  const spa_pod* params[1];
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 8),
      SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
      SPA_POD_Int(static_cast<int>(layout.FrameBytes())), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride),
      SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
  pw_stream_update_params(camera->stream, params, 1);
}

void UpdateTimer(State* s) {
  const bool any = std::any_of(s->cameras.begin(), s->cameras.end(), [](const auto& c) { return c->streaming; });
  timespec interval{0, 1000000000L / kFramesPerSecond};
  timespec zero{0, 0};
  pw_loop_update_timer(pw_thread_loop_get_loop(s->loop), s->timer, any ? &interval : &zero, any ? &interval : &zero,
                       false);
}

void OnStateChanged(void* data, pw_stream_state, pw_stream_state now, const char*) {
  auto* camera = static_cast<Camera*>(data);
  camera->streaming = now == PW_STREAM_STATE_STREAMING;
  // The node pauses when its last client leaves: the size is no longer anyone's.
  if (!camera->streaming) {
    camera->feed.Stop();
    camera->freeSince = Clock::now();
  }
  UpdateTimer(camera->owner);
  AskToTend(camera->owner);
}

void OnProcess(void* data) {
  auto* camera = static_cast<Camera*>(data);
  // No free buffer means the clients have not taken the last ones: this frame is dropped.
  pw_buffer* buffer = pw_stream_dequeue_buffer(camera->stream);
  if (buffer == nullptr) return;
  spa_data& d = buffer->buffer->datas[0];
  const VcamPictureLayout& layout = camera->feed.Layout();
  if (d.data == nullptr || !camera->feed.Fill(static_cast<BYTE*>(d.data), d.maxsize, Clock::now())) {
    d.chunk->size = 0;
  } else {
    d.chunk->offset = 0;
    d.chunk->stride = static_cast<int32_t>(layout.Stride());
    d.chunk->size = static_cast<uint32_t>(layout.FrameBytes());
  }
  pw_stream_queue_buffer(camera->stream, buffer);
}

void OnTimer(void* data, uint64_t) {
  auto* state = static_cast<State*>(data);
  for (const auto& camera : state->cameras) {
    if (camera->streaming && camera->stream != nullptr) pw_stream_trigger_process(camera->stream);
  }
}

const pw_stream_events kStreamEvents = [] {
  pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  events.state_changed = OnStateChanged;
  events.param_changed = OnParamChanged;
  events.process = OnProcess;
  return events;
}();

pw_properties* NodeProperties(const std::string& friendlyName, int number) {
  const std::string description = VcamCameraDescription(friendlyName, number);
  return pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Camera",
                           PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_NODE_NAME,
                           VcamNodeName(friendlyName, number).c_str(), PW_KEY_NODE_DESCRIPTION, description.c_str(),
                           PW_KEY_NODE_NICK, description.c_str(), nullptr);
}

// Makes the camera's node under the device's current name and offers it to clients; called with the loop
// locked (or not yet running).
bool Publish(State* s, Camera* camera) {
  camera->publishedName = s->name;
  camera->freeSince = Clock::now();
  camera->stream = pw_stream_new_simple(pw_thread_loop_get_loop(s->loop), s->name.c_str(),
                                        NodeProperties(s->name, camera->number), &kStreamEvents, camera);
  if (camera->stream == nullptr) return false;
  uint8_t buffer[8192];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  constexpr std::size_t kCount = std::size(kOfferedFormats);
  const spa_pod* params[kCount];
  for (std::size_t i = 0; i < kCount; ++i) params[i] = BuildFormat(&b, kOfferedFormats[i]);
  return pw_stream_connect(camera->stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                           static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params,
                           kCount) >= 0;
}

void Unpublish(Camera* camera) {
  // The bits this camera holds go with it: no size stays asked for by a client that is gone.
  camera->feed.Stop();
  if (camera->stream != nullptr) pw_stream_destroy(camera->stream);
  camera->stream = nullptr;
  camera->streaming = false;
}

int FreeNumber(const State* s) {
  for (int number = 2;; ++number) {
    const bool used = std::any_of(s->cameras.begin(), s->cameras.end(),
                                  [number](const auto& c) { return c->number == number; });
    if (!used) return number;
  }
}

// Brings the cameras in line with their use; on PipeWire's thread or under the loop's lock, never inside a
// camera's own callbacks (it may destroy that camera). True when it published the camera named like the
// device under a new name (those beside it follow quietly).
bool Tend(State* s) {
  bool renamed = false;
  // PipeWire lists a node (pw-cli ls, the camera portal, a browser's camera list) with the properties it had
  // when it was published; changing them later changes only the node's own info. So a renamed camera is
  // published afresh, but never under a client that streams from it: that client would lose its picture.
  for (const auto& camera : s->cameras) {
    if (camera->InUse() || camera->publishedName == s->name) continue;
    Unpublish(camera.get());
    if (Publish(s, camera.get()) && camera->number == 1) renamed = true;
  }
  const auto isFree = [](const auto& c) { return !c->InUse(); };
  if (std::none_of(s->cameras.begin(), s->cameras.end(), isFree)) {
    s->cameras.push_back(std::make_unique<Camera>(s, FreeNumber(s), s->device, s->claims));
    Publish(s, s->cameras.back().get());
    return renamed;
  }
  // One free camera is enough: the highest-numbered free ones go first, the one named like the device never.
  auto frees = std::count_if(s->cameras.begin(), s->cameras.end(), isFree);
  std::sort(s->cameras.begin() + 1, s->cameras.end(), [](const auto& a, const auto& b) { return a->number < b->number; });
  const auto now = Clock::now();
  for (auto it = s->cameras.end(); frees > 1 && it != s->cameras.begin() + 1;) {
    --it;
    if ((*it)->InUse() || now - (*it)->freeSince < kSpareLingers) continue;
    Unpublish(it->get());
    it = s->cameras.erase(it);
    --frees;
  }
  return renamed;
}

void OnTend(void* data, uint64_t) { Tend(static_cast<State*>(data)); }
}  // namespace

CVcamPipeWireNode::CVcamPipeWireNode(std::unique_ptr<State> state) : m_state(std::move(state)) {}

std::unique_ptr<CVcamPipeWireNode> CVcamPipeWireNode::Start(std::shared_ptr<CVirtualCameraDevice> device,
                                                            const std::string& name, std::string* error,
                                                            std::shared_ptr<CVcamSizeClaims> claims) {
  pw_init(nullptr, nullptr);
  auto state = std::make_unique<State>();
  state->claims = claims ? std::move(claims) : std::make_shared<CVcamSizeClaims>(device);
  state->device = std::move(device);
  state->name = name;
  state->loop = pw_thread_loop_new("ornvis-vcam", nullptr);
  if (state->loop == nullptr) {
    *error = "cannot make PipeWire's loop";
    return nullptr;
  }
  std::unique_ptr<CVcamPipeWireNode> node(new CVcamPipeWireNode(std::move(state)));
  State* s = node->m_state.get();
  pw_thread_loop_lock(s->loop);
  s->timer = pw_loop_add_timer(pw_thread_loop_get_loop(s->loop), OnTimer, s);
  s->tend = pw_loop_add_event(pw_thread_loop_get_loop(s->loop), OnTend, s);
  s->cameras.push_back(std::make_unique<Camera>(s, 1, s->device, s->claims));
  const bool published = Publish(s, s->cameras.front().get());
  pw_thread_loop_unlock(s->loop);
  if (!published || pw_thread_loop_start(s->loop) < 0) {
    *error = "cannot reach PipeWire (is it running for this user?)";
    return nullptr;
  }
  return node;
}

void CVcamPipeWireNode::Rename(const std::string& name) {
  pw_thread_loop_lock(m_state->loop);
  m_state->name = name;
  // What a client already following a camera shows changes at once; the name it is listed and addressed by
  // changes when the camera is published again (see Tend).
  for (const auto& camera : m_state->cameras) {
    const std::string description = VcamCameraDescription(name, camera->number);
    const spa_dict_item items[] = {SPA_DICT_ITEM_INIT(PW_KEY_NODE_DESCRIPTION, description.c_str()),
                                   SPA_DICT_ITEM_INIT(PW_KEY_NODE_NICK, description.c_str())};
    const spa_dict dict = SPA_DICT_INIT_ARRAY(items);
    if (camera->stream != nullptr) pw_stream_update_properties(camera->stream, &dict);
  }
  pw_thread_loop_unlock(m_state->loop);
  RepublishIfIdle();
}

bool CVcamPipeWireNode::RepublishIfIdle() {
  pw_thread_loop_lock(m_state->loop);
  const bool renamed = Tend(m_state.get());
  pw_thread_loop_unlock(m_state->loop);
  return renamed;
}

CVcamPipeWireNode::~CVcamPipeWireNode() {
  if (!m_state || m_state->loop == nullptr) return;
  pw_thread_loop_stop(m_state->loop);
  for (const auto& camera : m_state->cameras) Unpublish(camera.get());
  pw_loop* loop = pw_thread_loop_get_loop(m_state->loop);
  if (m_state->timer != nullptr) pw_loop_destroy_source(loop, m_state->timer);
  if (m_state->tend != nullptr) pw_loop_destroy_source(loop, m_state->tend);
  pw_thread_loop_destroy(m_state->loop);
}
