// SPDX-License-Identifier: MIT
// _korvane_bench: the C++ API's side of bench/python_api_bench.py, so that
// the Python package, the C++ API and a hand-framed pyserial script run in
// one process against one simulator.  Each loop runs with the GIL released.
#include <pybind11/pybind11.h>

#include <chrono>

#include "korvane/korvane.hpp"

namespace py = pybind11;

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// info() calls on `port` for `seconds`: (calls, seconds taken).
py::tuple infoCalls(int port, double seconds) {
  long calls = 0;
  double taken = 0;
  {
    py::gil_scoped_release release;
    korvane::Reader reader = korvane::Reader::open(port);
    const auto start = std::chrono::steady_clock::now();
    while (taken < seconds) {
      reader.info();
      ++calls;
      taken = secondsSince(start);
    }
  }
  return py::make_tuple(calls, taken);
}

// One whole inventory round on `port`: (records, seconds taken).
py::tuple inventoryRound(int port) {
  size_t records = 0;
  double taken = 0;
  {
    py::gil_scoped_release release;
    korvane::Reader reader = korvane::Reader::open(port);
    const auto start = std::chrono::steady_clock::now();
    records = reader.inventory().size();
    taken = secondsSince(start);
  }
  return py::make_tuple(records, taken);
}

}  // namespace

PYBIND11_MODULE(_korvane_bench, m) {
  m.def("info_calls", &infoCalls, py::arg("port"), py::arg("seconds"));
  m.def("inventory_round", &inventoryRound, py::arg("port"));
}
