// SPDX-License-Identifier: MIT
// The simulated reader's autonomous work: its Wiegand and work-mode
// parameters, and in active mode with serial output the reports it sends by
// itself of the tags it reads.
//
// Report format: one frame per tag read, as an answer frame with command
// code 0xEE and status 0:
//   Len, Adr, EE, 00, bytes read, CRC low, CRC high
// The bytes read are the EPC (C1G2, memory area 4), `count` words from
// word `start` of bank 0 to 3 (C1G2), the 8-byte ID (6B, area 4), or
// `count` bytes from byte `start` (6B, any other area).  A tag whose memory
// cannot be read without a password, or is too short, gives no report.
// Reports come every report interval, all tags of one scan back to back.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "Reader.h"
#include "TagField.h"

namespace korvane::sim {

constexpr uint8_t kActiveReportCommand = 0xEE;

struct WorkModeSettings {
  // Wiegand mode, output interval, pulse width, pulse interval.
  uint8_t wiegand[4] = {0, 0, 10, 15};
  // Mode (0 answer, 1 active); state bits (bit 0 6B, bit 1 serial output,
  // bit 2 buzzer off); memory area (0-3 a bank, 4 inventory); start
  // address; read count; 0.
  uint8_t workMode[6] = {0, 0x02, 4, 0, 1, 0};
  // Between two active-mode scans; 0: the reader's scan time.
  int reportIntervalMs = 0;

  bool active() const { return workMode[0] == 1; }
  bool serialOutput() const { return workMode[1] & 0x02; }
  bool iso6B() const { return workMode[1] & 0x01; }
};

class WorkMode {
 public:
  explicit WorkMode(WorkModeSettings settings = {});

  WorkModeSettings settings() const;
  void setSettings(const WorkModeSettings &settings);

  // The reader's own output at `now`: reports when a scan is due.
  Bytes reports(const Reader &reader, const TagField &field, Clock::time_point now);

 private:
  mutable std::mutex mutex_;
  WorkModeSettings settings_;
  bool scanning_ = false;
  Clock::time_point nextScan_{};
};

// Lets `reader` answer the work-mode commands and send active-mode reports
// of the tags in `field`.
void installWorkMode(Reader &reader, const std::shared_ptr<WorkMode> &workMode,
                     const std::shared_ptr<TagField> &field);

}  // namespace korvane::sim
