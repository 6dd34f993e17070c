// ornvis-vcam: the command-line client of the virtual camera device (see VcamClient.h).
#include <iostream>
#include <string>
#include <vector>

#include "outside/vcam/VcamClient.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  CVcamClient client(std::cout, std::cerr);
  return client.Run(args);
}
