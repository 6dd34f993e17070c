// A stand-in for the program's side of the frame section, run as a process of its own by the camera tests.
// It reads one command per line on standard input and answers "ok" on standard output when it is done:
//   publish W H FPS V   publish a W x H frame whose every byte is V
//   lock / unlock       take or give back "OrnFilterMutex" (held across later commands)
// It ends at the end of its input.
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ornvis/engine/FrameSection.h"
#include "platform/ipc/NamedMutex.h"

int main() {
  FrameSectionWriter writer;
  if (!OpenFrameMutex(writer)) return 1;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "publish") {
      int w = 0, h = 0, fps = 0, value = 0;
      in >> w >> h >> fps >> value;
      const std::vector<BYTE> frame(std::size_t(w) * h * 3, static_cast<BYTE>(value));
      PublishFrame(frame.data(), static_cast<DWORD>(frame.size()), SIZE{w, h}, fps, 1, writer);
    } else if (command == "lock") {
      writer.m_hFrameMutex->Wait(INFINITE);
    } else if (command == "unlock") {
      writer.m_hFrameMutex->Release();
    } else {
      return 2;
    }
    std::cout << "ok" << std::endl;
  }
  return 0;
}
