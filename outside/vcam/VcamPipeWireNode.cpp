#include "outside/vcam/VcamPipeWireNode.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <iterator>

#include "outside/vcam/VcamBridgeFeed.h"
#include "outside/vcam/VcamLayout.h"
#include "outside/vcam/VcamPictureFormat.h"
#include "outside/vcam/VirtualCameraDevice.h"

namespace {
constexpr int kFramesPerSecond = 30;
constexpr int kDefaultRow = VcamRowOf(1280, 720);
}  // namespace

struct CVcamPipeWireNode::State {
  explicit State(std::shared_ptr<CVirtualCameraDevice> device) : feed(std::move(device)) {}
  pw_thread_loop* loop = nullptr;
  pw_stream* stream = nullptr;
  spa_hook listener{};
  spa_source* timer = nullptr;
  std::string pendingName;  // a new name not yet published (see RepublishIfIdle)
  CVcamBridgeFeed feed;  // touched on PipeWire's thread only, or under the thread loop's lock
};

std::string VcamNodeName(const std::string& friendlyName) {
  std::string name;
  for (unsigned char c : friendlyName) name += std::isalnum(c) ? static_cast<char>(std::tolower(c)) : '_';
  return name;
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

void OnParamChanged(void* data, uint32_t id, const spa_pod* param) {
  auto* state = static_cast<State*>(data);
  if (id != SPA_PARAM_Format) return;
  spa_video_info_raw info{};
  VcamPictureLayout layout;
  if (param == nullptr || spa_format_video_raw_parse(param, &info) < 0 || !PixelFormatOf(info.format, &layout.format)) {
    state->feed.Stop();
    return;
  }
  layout.width = static_cast<int>(info.size.width);
  layout.height = static_cast<int>(info.size.height);
  if (!state->feed.Start(layout, std::chrono::steady_clock::now())) return;
  uint8_t buffer[256];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  const auto stride = static_cast<int>(layout.Stride());
  const spa_pod* params[1];
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 8),
      SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
      SPA_POD_Int(static_cast<int>(layout.FrameBytes())), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride),
      SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
  pw_stream_update_params(state->stream, params, 1);
}

void OnStateChanged(void* data, pw_stream_state, pw_stream_state now, const char*) {
  auto* state = static_cast<State*>(data);
  // The node pauses when its last client leaves: the size is no longer anyone's.
  if (now != PW_STREAM_STATE_STREAMING) state->feed.Stop();
  if (state->timer != nullptr) {
    timespec interval{0, 1000000000L / kFramesPerSecond};
    timespec zero{0, 0};
    pw_loop_update_timer(pw_thread_loop_get_loop(state->loop), state->timer,
                         now == PW_STREAM_STATE_STREAMING ? &interval : &zero,
                         now == PW_STREAM_STATE_STREAMING ? &interval : &zero, false);
  }
}

void OnProcess(void* data) {
  auto* state = static_cast<State*>(data);
  // No free buffer means the clients have not taken the last ones: this frame is dropped.
  pw_buffer* buffer = pw_stream_dequeue_buffer(state->stream);
  if (buffer == nullptr) return;
  spa_data& d = buffer->buffer->datas[0];
  const VcamPictureLayout& layout = state->feed.Layout();
  if (d.data == nullptr || !state->feed.Fill(static_cast<BYTE*>(d.data), d.maxsize, std::chrono::steady_clock::now())) {
    d.chunk->size = 0;
  } else {
    d.chunk->offset = 0;
    d.chunk->stride = static_cast<int32_t>(layout.Stride());
    d.chunk->size = static_cast<uint32_t>(layout.FrameBytes());
  }
  pw_stream_queue_buffer(state->stream, buffer);
}

void OnTimer(void* data, uint64_t) {
  auto* state = static_cast<State*>(data);
  if (state->stream != nullptr) pw_stream_trigger_process(state->stream);
}

const pw_stream_events kStreamEvents = [] {
  pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  events.state_changed = OnStateChanged;
  events.param_changed = OnParamChanged;
  events.process = OnProcess;
  return events;
}();

pw_properties* NodeProperties(const std::string& friendlyName) {
  return pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Camera",
                           PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_NODE_NAME, VcamNodeName(friendlyName).c_str(),
                           PW_KEY_NODE_DESCRIPTION, friendlyName.c_str(), PW_KEY_NODE_NICK, friendlyName.c_str(),
                           nullptr);
}
}  // namespace

CVcamPipeWireNode::CVcamPipeWireNode(std::unique_ptr<State> state) : m_state(std::move(state)) {}

namespace {
// Makes the node under the name and offers it to clients; called with the loop locked (or not yet running).
bool Publish(State* s, const std::string& name) {
  s->stream = pw_stream_new_simple(pw_thread_loop_get_loop(s->loop), name.c_str(), NodeProperties(name),
                                   &kStreamEvents, s);
  if (s->stream == nullptr) return false;
  uint8_t buffer[8192];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  constexpr std::size_t kCount = std::size(kOfferedFormats);
  const spa_pod* params[kCount];
  for (std::size_t i = 0; i < kCount; ++i) params[i] = BuildFormat(&b, kOfferedFormats[i]);
  return pw_stream_connect(s->stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                           static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params,
                           kCount) >= 0;
}

void Unpublish(State* s) {
  // The bits this node holds go with it: no size stays asked for by a client that is gone.
  s->feed.Stop();
  if (s->stream != nullptr) pw_stream_destroy(s->stream);
  s->stream = nullptr;
}
}  // namespace

std::unique_ptr<CVcamPipeWireNode> CVcamPipeWireNode::Start(std::shared_ptr<CVirtualCameraDevice> device,
                                                            const std::string& name, std::string* error) {
  pw_init(nullptr, nullptr);
  auto state = std::make_unique<State>(std::move(device));
  state->loop = pw_thread_loop_new("ornvis-vcam", nullptr);
  if (state->loop == nullptr) {
    *error = "cannot make PipeWire's loop";
    return nullptr;
  }
  std::unique_ptr<CVcamPipeWireNode> node(new CVcamPipeWireNode(std::move(state)));
  State* s = node->m_state.get();
  pw_thread_loop_lock(s->loop);
  s->timer = pw_loop_add_timer(pw_thread_loop_get_loop(s->loop), OnTimer, s);
  const bool published = Publish(s, name);
  pw_thread_loop_unlock(s->loop);
  if (!published || pw_thread_loop_start(s->loop) < 0) {
    *error = "cannot reach PipeWire (is it running for this user?)";
    return nullptr;
  }
  return node;
}

void CVcamPipeWireNode::Rename(const std::string& name) {
  pw_thread_loop_lock(m_state->loop);
  m_state->pendingName = name;
  // What a client already following the node shows changes at once; the name it is listed and addressed
  // by changes when the node is published again (see RepublishIfIdle).
  const spa_dict_item items[] = {SPA_DICT_ITEM_INIT(PW_KEY_NODE_DESCRIPTION, name.c_str()),
                                 SPA_DICT_ITEM_INIT(PW_KEY_NODE_NICK, name.c_str())};
  const spa_dict dict = SPA_DICT_INIT_ARRAY(items);
  if (m_state->stream != nullptr) pw_stream_update_properties(m_state->stream, &dict);
  pw_thread_loop_unlock(m_state->loop);
  RepublishIfIdle();
}

bool CVcamPipeWireNode::RepublishIfIdle() {
  pw_thread_loop_lock(m_state->loop);
  State* s = m_state.get();
  // PipeWire lists a node (pw-cli ls, the camera portal, a browser's camera list) with the properties it had
  // when it was published; changing them later changes only the node's own info. So a renamed camera is
  // published afresh, but never under a client that streams from it: that client would lose its picture.
  const bool republish = !s->pendingName.empty() && s->feed.Row() < 0;
  bool published = true;
  if (republish) {
    Unpublish(s);
    published = Publish(s, s->pendingName);
    s->pendingName.clear();
  }
  pw_thread_loop_unlock(m_state->loop);
  return republish && published;
}

CVcamPipeWireNode::~CVcamPipeWireNode() {
  if (!m_state || m_state->loop == nullptr) return;
  pw_thread_loop_stop(m_state->loop);
  Unpublish(m_state.get());
  if (m_state->timer != nullptr) pw_loop_destroy_source(pw_thread_loop_get_loop(m_state->loop), m_state->timer);
  pw_thread_loop_destroy(m_state->loop);
}
