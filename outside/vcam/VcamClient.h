#pragma once
// The command-line client of the virtual camera device: it creates and removes the device and acts as the
// device's camera clients (which sizes they want, whether they ask for the main program to run), and shows
// what the main program delivered.
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

class CVirtualCameraDevice;

// Exit codes.
inline constexpr int kVcamExitOk = 0;
inline constexpr int kVcamExitFailed = 1;  // no device, or the operation failed
inline constexpr int kVcamExitUsage = 2;   // unknown command or bad argument

class CVcamClient {
 public:
  CVcamClient(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}

  // args: the command and its arguments (without the program name). Returns the exit code.
  int Run(const std::vector<std::string>& args);

 private:
  int Create();
  int Destroy();
  int Status();
  int Mask(const std::string& arg);
  int RunRequest(const std::string& arg);
  int Save(const std::string& size, const std::string& path);
  int Counts();
  int Rename(const std::string& name);
  int Serve(const std::vector<std::string>& options);

  // The mapped device, or null after reporting why there is none.
  std::shared_ptr<CVirtualCameraDevice> OpenOrReport();
  void ReportOpenFailure(HRESULT hr);
  int Usage(const std::string& problem);

  std::ostream& m_out;
  std::ostream& m_err;
};
