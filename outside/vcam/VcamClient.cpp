/*
 * Carries out one command line on the shared virtual camera device. Run picks a handler by the
 * command word and its argument count; create and destroy go to the lifecycle functions, serve
 * hands over to ServeVirtualCamera, and the other device commands open the device for the length
 * of one call. Handlers print results to m_out and problems to m_err, and what they return is the
 * exit code. Bad input gives kVcamExitUsage, a missing device or failed operation kVcamExitFailed.
 */
#include "outside/vcam/VcamClient.h"

#include <charconv>
#include <iomanip>
#include <ostream>

#include "outside/vcam/VcamFrameImage.h"
#include "outside/vcam/VcamLifecycle.h"
#include "outside/vcam/VcamServe.h"
#include "outside/vcam/VcamShmName.h"
#include "outside/vcam/VcamSizeText.h"
#include "outside/vcam/VirtualCameraDevice.h"

namespace {
constexpr char kUsage[] =
    "usage: ornvis-vcam COMMAND [ARGUMENTS]\n"
    "  create               create the virtual camera device\n"
    "  destroy              remove the device\n"
    "  status               show whether the device exists, and its state\n"
    "  mask WxH[,WxH...]    set the sizes the camera's clients ask for (also: mask 0x..., mask 0)\n"
    "  run 0|1              set the run request (1: a client asks for Ornvis to run)\n"
    "  save WxH FILE.png    save the latest frame of that size as an image\n"
    "  counts               print the number of frames received per size\n"
    "  rename NAME          set the device's friendly name\n"
    "  serve [--loopback /dev/videoN|LABEL] [--loopback-size WxH]\n"
    "                       offer the device as a camera to other programs until stopped: a PipeWire\n"
    "                       camera, and a v4l2loopback device (by default the one whose card label is\n"
    "                       the device's name) at the size it is set to or the one given\n";

// The cast makes the signed code print as plain hex digits. "0x", eight digits and the NUL take 11
// of the 16 bytes.
std::string HResultText(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(hr));
  return text;
}
}  // namespace

int CVcamClient::Run(const std::vector<std::string>& args) {
  if (args.empty()) return Usage("no command given");
  const std::string& command = args[0];
  // Cannot wrap below zero: the empty list has returned above.
  const std::size_t extra = args.size() - 1;
  // The count is part of the match, so "save 1280x720" without a file skips the Save line and ends
  // in the usage error at the bottom.
  auto needs = [&](std::size_t count) { return extra == count; };
  if (command == "help" || command == "--help" || command == "-h") {
    m_out << kUsage;
    return kVcamExitOk;
  }
  if (command == "create" && needs(0)) return Create();
  if (command == "destroy" && needs(0)) return Destroy();
  if (command == "status" && needs(0)) return Status();
  if (command == "mask" && needs(1)) return Mask(args[1]);
  if (command == "run" && needs(1)) return RunRequest(args[1]);
  if (command == "save" && needs(2)) return Save(args[1], args[2]);
  if (command == "counts" && needs(0)) return Counts();
  if (command == "rename" && needs(1)) return Rename(args[1]);
  // Takes any number of arguments, since Serve checks its own option pairs.
  if (command == "serve") return Serve(std::vector<std::string>(args.begin() + 1, args.end()));
  return Usage("unknown command or wrong number of arguments: " + command);
}

// Reads the options as name and value pairs and starts serving only after all of them have parsed.
// A repeated option overwrites the earlier one.
int CVcamClient::Serve(const std::vector<std::string>& options) {
  VcamServeOptions serve;
  for (std::size_t i = 0; i < options.size(); i += 2) {
    // Keeps options[i + 1] in range: with "--loopback" alone, i is 0 and the size 1, so this
    // returns before the value is read.
    if (i + 1 >= options.size()) return Usage("serve: " + options[i] + " needs a value");
    const std::string& value = options[i + 1];
    // An empty value fails this test and ends in the usage error of the last branch, so it is
    // never stored.
    if (options[i] == "--loopback" && !value.empty()) {
      serve.loopback = value;
    } else if (options[i] == "--loopback-size") {
      const auto row = ParseFrameSize(value);
      if (!row) return Usage("not a standard frame size: " + value);
      serve.loopbackRow = *row;
    } else {
      return Usage("serve: unknown option " + options[i]);
    }
  }
  return ServeVirtualCamera(m_out, m_err, serve);
}

// Returns the exit code so that a caller can report and leave in one statement.
int CVcamClient::Usage(const std::string& problem) {
  m_err << "ornvis-vcam: " << problem << "\n" << kUsage;
  return kVcamExitUsage;
}

std::shared_ptr<CVirtualCameraDevice> CVcamClient::OpenOrReport() {
  HRESULT hr = S_OK;
  auto device = CVirtualCameraDevice::Open(&hr);
  if (!device) ReportOpenFailure(hr);
  return device;
}

// Absent, foreign layout and access denied get a text of their own; other codes are shown as hex.
// Create and Status use it too, so the same cause reads the same in each command.
void CVcamClient::ReportOpenFailure(HRESULT hr) {
  if (hr == VCAM_E_ABSENT) {
    m_err << "ornvis-vcam: the virtual camera device does not exist (create it with 'ornvis-vcam create')\n";
  } else if (hr == VCAM_E_BADLAYOUT) {
    m_err << "ornvis-vcam: " << VcamShmName()
          << " is not a virtual camera device of this version (remove it with 'ornvis-vcam destroy')\n";
  } else if (hr == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)) {
    m_err << "ornvis-vcam: " << VcamShmName() << " belongs to another user or has another mode; it is not used\n";
  } else {
    m_err << "ornvis-vcam: cannot open the virtual camera device (" << HResultText(hr) << ")\n";
  }
}

int CVcamClient::Create() {
  const HRESULT hr = CreateVirtualCameraDevice();
  // S_FALSE is a success code, so FAILED would let it through to the "Created" message. An
  // existing device counts as success here, which lets a script repeat create.
  if (hr == S_FALSE) {
    m_out << "The virtual camera device exists already.\n";
    return kVcamExitOk;
  }
  if (hr == VCAM_E_BADLAYOUT || hr == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)) {
    ReportOpenFailure(hr);
    return kVcamExitFailed;
  }
  if (FAILED(hr)) {
    m_err << "ornvis-vcam: cannot create the virtual camera device (" << HResultText(hr) << ")\n";
    return kVcamExitFailed;
  }
  m_out << "Created the virtual camera device (" << VcamShmName() << ").\n";
  return kVcamExitOk;
}

int CVcamClient::Destroy() {
  const HRESULT hr = DestroyVirtualCameraDevice();
  // Unlike in Create, S_FALSE is a failure here: there was nothing to remove. It needs its own
  // test because FAILED does not catch it.
  if (hr == S_FALSE) {
    m_err << "ornvis-vcam: the virtual camera device does not exist\n";
    return kVcamExitFailed;
  }
  if (FAILED(hr)) {
    m_err << "ornvis-vcam: cannot remove the virtual camera device (" << HResultText(hr) << ")\n";
    return kVcamExitFailed;
  }
  m_out << "Removed the virtual camera device.\n";
  return kVcamExitOk;
}

// Opens the device itself instead of through OpenOrReport, which would report an absent device as
// an error.
int CVcamClient::Status() {
  HRESULT hr = S_OK;
  auto device = CVirtualCameraDevice::Open(&hr);
  if (hr == VCAM_E_ABSENT) {
    // Not an error: "is there a device?" is the question status answers.
    m_out << "Virtual camera device: absent (create it with 'ornvis-vcam create')\n";
    return kVcamExitOk;
  }
  if (!device) {
    ReportOpenFailure(hr);
    return kVcamExitFailed;
  }
  std::string name;
  DWORD mask = 0;
  LONG run = 0;
  device->GetFriendlyName(&name);
  device->GetRequestedSizes(&mask);
  device->GetRunRequest(&run);
  m_out << "Virtual camera device: present\n"
        << "Name: " << name << "\n"
        << "Shared memory: " << VcamShmName() << "\n"
        << "Requested sizes: " << FormatSizeMask(mask) << "\n"
        << "Run request: " << run << "\n"
        << "Frames received:\n";
  // setw holds for the next output only, so it is repeated for each row. The counts are read one
  // after another and are no snapshot of a single moment.
  for (int row = 0; row < kStandardFrameSizeCount; ++row) {
    m_out << "  " << std::left << std::setw(10) << FrameSizeText(row) << " " << device->GetFrameCount(row) << "\n";
  }
  return kVcamExitOk;
}

// Parses before opening, so a bad argument gives the usage exit code even when there is no device.
// The test is whether parsing gave a value: a mask of 0 is valid and is stored.
int CVcamClient::Mask(const std::string& arg) {
  const auto mask = ParseSizeMask(arg);
  if (!mask) return Usage("not a mask or a list of standard sizes: " + arg);
  auto device = OpenOrReport();
  if (!device) return kVcamExitFailed;
  device->SetRequestedSizes(*mask);
  m_out << "Requested sizes: " << FormatSizeMask(*mask) << "\n";
  return kVcamExitOk;
}

int CVcamClient::RunRequest(const std::string& arg) {
  LONG value = 0;
  const char* end = arg.data() + arg.size();
  // from_chars stops at the first character that does not fit, hence the check of ptr: "1x" yields
  // 1 but leaves ptr on the "x" and is refused. A number too large for LONG sets ec. "-1" passes,
  // as no range is enforced beyond the type's.
  auto [ptr, ec] = std::from_chars(arg.data(), end, value);
  if (arg.empty() || ec != std::errc() || ptr != end) return Usage("not a number: " + arg);
  auto device = OpenOrReport();
  if (!device) return kVcamExitFailed;
  device->SetRunRequest(value);
  m_out << "Run request: " << value << "\n";
  return kVcamExitOk;
}

// Checks the size first, then the device, then the frame, and writes the file last, so no earlier
// failure touches the path.
int CVcamClient::Save(const std::string& size, const std::string& path) {
  const auto row = ParseFrameSize(size);
  if (!row) return Usage("not a standard frame size: " + size);
  auto device = OpenOrReport();
  if (!device) return kVcamExitFailed;
  std::vector<BYTE> pixels;
  std::uint64_t count = 0;
  const HRESULT hr = device->CopyLatestFrame(*row, &pixels, &count);
  if (FAILED(hr)) {
    m_err << "ornvis-vcam: cannot read the " << size << " frame (" << HResultText(hr) << ")\n";
    return kVcamExitFailed;
  }
  // A successful call with a zero count means the slot has had no frame, so no image is written
  // from it.
  if (count == 0) {
    m_err << "ornvis-vcam: no " << size << " frame has arrived yet\n";
    return kVcamExitFailed;
  }
  // The row that chose the slot also gives the width and height, so they match the pixels copied.
  // SaveFrameImage turns the bottom-first rows over.
  if (!SaveFrameImage(pixels, StandardFrameSizes[*row].width, StandardFrameSizes[*row].height, path)) {
    m_err << "ornvis-vcam: cannot write " << path << "\n";
    return kVcamExitFailed;
  }
  m_out << "Saved frame " << count << " of " << size << " as " << path << "\n";
  return kVcamExitOk;
}

// Prints one "size count" line per standard size without a heading; sizes that had no frame are
// listed too.
int CVcamClient::Counts() {
  auto device = OpenOrReport();
  if (!device) return kVcamExitFailed;
  for (int row = 0; row < kStandardFrameSizeCount; ++row) {
    m_out << FrameSizeText(row) << " " << device->GetFrameCount(row) << "\n";
  }
  return kVcamExitOk;
}

// The device judges the name, so a bad one is reported as a usage error only when a device exists;
// without one the result is kVcamExitFailed.
int CVcamClient::Rename(const std::string& name) {
  auto device = OpenOrReport();
  if (!device) return kVcamExitFailed;
  const HRESULT hr = device->SetFriendlyName(name);
  // Tested before FAILED, which would also catch it. The capacity of 256 includes the NUL, so the
  // text says 255.
  if (hr == E_INVALIDARG) {
    return Usage("a name must be 1 to " + std::to_string(kVcamNameCapacity - 1) + " bytes without NUL");
  }
  if (FAILED(hr)) {
    m_err << "ornvis-vcam: cannot rename the device (" << HResultText(hr) << ")\n";
    return kVcamExitFailed;
  }
  m_out << "Name: " << name << "\n";
  return kVcamExitOk;
}
