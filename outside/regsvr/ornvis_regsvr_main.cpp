// ornvis-regsvr [-u] [--user] FILE...: registers (or with -u unregisters) each plug-in file, as an installer
// does, by calling its own DllRegisterServer (DllUnregisterServer). --user writes the user's own classes
// even where the machine's could be written. --installed stands for every plug-in of the install this
// program belongs to (the list its private library folder holds). Every file is tried; the exit status is
// 0 when all succeeded, 1 when one failed (or the install's list could not be read), 2 for a wrong command
// line.
#include <iostream>
#include <string>
#include <vector>

#include "outside/regsvr/InstalledPlugins.h"
#include "outside/regsvr/ServerRegistrar.h"
#include "platform/base/ModuleLoader.h"

namespace {
constexpr const char* kUsage =
    "usage: ornvis-regsvr [-u] [--user] FILE...\n"
    "       ornvis-regsvr [-u] [--user] --installed\n"
    "  registers each plug-in FILE (-u: unregisters it); --user: in the user's own classes;\n"
    "  --installed: every plug-in of this program's install\n";
}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  CServerRegistrar::Scope scope = CServerRegistrar::Scope::Automatic;
  std::vector<std::string> files;
  bool installed = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!optionsEnded && arg == "--") optionsEnded = true;
    else if (!optionsEnded && arg == "-u") unregister = true;
    else if (!optionsEnded && arg == "--user") scope = CServerRegistrar::Scope::User;
    else if (!optionsEnded && arg == "--installed") installed = true;
    else if (!optionsEnded && (arg == "-h" || arg == "--help")) {
      std::cout << kUsage;
      return 0;
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      std::cerr << "ornvis-regsvr: unknown option " << arg << "\n" << kUsage;
      return 2;
    } else files.push_back(arg);
  }
  // Files, or --installed: one of the two.
  if (installed ? !files.empty() : files.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  if (installed) {
    std::string error;
    files = ListedPluginFiles(GetPrivateLibraryFolder(), &error);
    if (files.empty()) {
      std::cerr << "ornvis-regsvr: " << error << "\n";
      return 1;
    }
  }
  CServerRegistrar registrar(scope);
  int status = 0;
  for (const std::string& file : files) {
    std::string error;
    const HRESULT hr = unregister ? registrar.Unregister(file, &error) : registrar.Register(file, &error);
    if (FAILED(hr)) {
      std::cerr << "ornvis-regsvr: " << file << ": " << error << "\n";
      status = 1;
    } else {
      std::cout << (unregister ? "unregistered " : "registered ") << file << "\n";
    }
  }
  return status;
}
