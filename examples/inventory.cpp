// SPDX-License-Identifier: MIT
// Lists every tag in the reader's field, once: the first reader found on
// COM1 to COM12, or the port given as the argument ("COM5", "/dev/ttyUSB0"
// or a number).
#include <cstdlib>
#include <iostream>
#include <korvane/korvane.hpp>

int main(int argc, char **argv) {
  try {
    auto reader =
        argc > 1 ? korvane::Reader::open(argv[1]) : korvane::Reader::open(korvane::autoPort);
    const korvane::ReaderInfo info = reader.info();
    std::cout << "reader " << info.model << ' ' << info.version() << " on COM" << reader.port()
              << '\n';
    const korvane::Round round = reader.inventory();
    for (const auto &tag : round) std::cout << tag.epc.hex() << '\n';
    std::cout << round.size() << " tags in " << round.frames << " frames\n";
  } catch (const korvane::Error &e) {
    std::cerr << "inventory: " << e.what() << '\n';
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
