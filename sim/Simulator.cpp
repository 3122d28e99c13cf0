// SPDX-License-Identifier: MIT
#include "Simulator.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace korvane::sim {

namespace fs = std::filesystem;

namespace {
// Each port appears as a link named COM<com> in the folder: folder /tmp/k and com 3 give
// /tmp/k/COM3.
std::string linkName(const std::string &folder, int com) {
  return folder + "/COM" + std::to_string(com);
}
}  // namespace

Simulator::Simulator(std::string folder) : folder_(std::move(folder)) {
  if (folder_.empty()) {
    // mkdtemp makes the folder and overwrites the XXXXXX inside pattern, so pattern then holds the
    // real name; ownsFolder_ lets the destructor remove it.
    std::string pattern = (fs::temp_directory_path() / "korvane-sim-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a port folder");
    folder_ = pattern;
    ownsFolder_ = true;
  } else {
    fs::create_directories(folder_);
  }
}

Simulator::~Simulator() {
  // Links go before the ports are destroyed; fs::remove deletes only an empty folder and reports
  // failure through the ignored error code.
  for (const auto &[com, port] : ports_) ::unlink(linkName(folder_, com).c_str());
  ports_.clear();
  if (ownsFolder_) {
    std::error_code ignored;
    fs::remove(folder_, ignored);
  }
}

SimulatedPort &Simulator::attach(int com, std::shared_ptr<Reader> reader) {
  if (com < 1 || com > 12) throw std::invalid_argument("ports are COM1 to COM12");
  // Attaching to a taken com replaces that port and its link.
  detach(com);
  auto port = std::make_unique<SimulatedPort>(std::move(reader));
  const std::string link = linkName(folder_, com);
  ::unlink(link.c_str());
  // The link points at the slave side's path; an old link was unlinked just before, since symlink
  // fails on an existing name.
  if (::symlink(port->devicePath().c_str(), link.c_str()) != 0)
    throw std::runtime_error("cannot link " + link);
  SimulatedPort &result = *port;
  ports_[com] = std::move(port);
  return result;
}

SimulatedPort &Simulator::attachSilent(int com) {
  SimulatedPort &port = attach(com, std::make_shared<Reader>());
  Faults faults;
  faults.silent = true;
  port.setFaults(faults);
  return port;
}

void Simulator::detach(int com) {
  if (ports_.erase(com) > 0) ::unlink(linkName(folder_, com).c_str());
}

void Simulator::unplug(int com) {
  // The vanished port stays in ports_, so port(com) still finds it until detach or the destructor.
  if (SimulatedPort *line = port(com)) {
    ::unlink(linkName(folder_, com).c_str());
    line->vanish();
  }
}

SimulatedPort *Simulator::port(int com) {
  auto found = ports_.find(com);
  return found == ports_.end() ? nullptr : found->second.get();
}

void Simulator::exportPortDir() const {
  ::setenv("KORVANE_PORT_DIR", folder_.c_str(), 1);
}

}  // namespace korvane::sim
