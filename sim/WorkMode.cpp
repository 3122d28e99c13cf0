// SPDX-License-Identifier: MIT
#include "WorkMode.h"

#include <algorithm>
#include <chrono>

#include "RequestFields.h"
#include "protocol_codes.h"

namespace korvane::sim {

namespace {

using namespace korvane::cmd;
// Reader config scan time is counted in units of 100 ms, and this value is also the fallback
// interval, so a scan time of 3 gives reports every 300 ms.
constexpr int kScanTimeUnitMs = 100;

}  // namespace

WorkMode::WorkMode(WorkModeSettings settings) : settings_(settings) {}

WorkModeSettings WorkMode::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

void WorkMode::setSettings(const WorkModeSettings &settings) {
  std::lock_guard lock(mutex_);
  settings_ = settings;
}

// Reads the settings and decides under the lock whether a scan is due, then scans the field after
// releasing it; returns one active-report frame per tag read, concatenated, or nothing when
// inactive or not yet due.
Bytes WorkMode::reports(const Reader &reader, const TagField &field, Clock::time_point now) {
  WorkModeSettings s;
  {
    std::lock_guard lock(mutex_);
    s = settings_;
    if (!s.active() || !s.serialOutput()) {
      // Clearing this makes the next activation wait a full interval again instead of reporting at
      // once.
      scanning_ = false;
      return {};
    }
    // For example, with reportIntervalMs 0 and scanTime 5 the interval is 500 ms; if both are zero
    // it falls back to 100 ms.
    const int intervalMs =
        s.reportIntervalMs > 0 ? s.reportIntervalMs : reader.config().scanTime * kScanTimeUnitMs;
    const auto interval = std::chrono::milliseconds(intervalMs > 0 ? intervalMs : kScanTimeUnitMs);
    // The first scan ends one interval after the reader went active.
    if (!scanning_) {
      scanning_ = true;
      nextScan_ = now + interval;
      return {};
    }
    if (now < nextScan_) return {};
    // The next deadline counts from now, not from the old deadline, so a late poll yields one
    // report rather than a burst of catch-up scans.
    nextScan_ = now + interval;
  }
  Bytes out;
  // Work-mode bytes 2, 3 and 4 are passed as the scan's area, start and count.
  for (const Bytes &read : field.scan(s.iso6B(), s.workMode[2], s.workMode[3], s.workMode[4])) {
    const Bytes frame = reader.frame(kActiveReportCommand, status::kOk, read);
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

void installWorkMode(Reader &reader, const std::shared_ptr<WorkMode> &workMode,
                     const std::shared_ptr<TagField> &field) {
  reader.setHandler(kSetWgParameter, [workMode](Reader &r, const Request &q) {
    const auto f = RequestFields::read(q);
    if (!f) return std::vector<Bytes>{r.frame(q.command, status::kLengthWrong)};
    // Four Wiegand formats; pulses of zero length cannot be sent.
    if (f->byte(0) > 3 || f->byte(2) == 0 || f->byte(3) == 0)
      return std::vector<Bytes>{r.frame(q.command, status::kParameterError)};
    WorkModeSettings s = workMode->settings();
    for (size_t i = 0; i < 4; ++i) s.wiegand[i] = f->byte(i);
    workMode->setSettings(s);
    return std::vector<Bytes>{r.frame(q.command, status::kOk)};
  });

  reader.setHandler(kSetWorkMode, [workMode](Reader &r, const Request &q) {
    const auto f = RequestFields::read(q);
    if (!f) return std::vector<Bytes>{r.frame(q.command, status::kLengthWrong)};
    const Bytes mode = f->bytes(0);
    // Byte 0 may only be 0 or 1 and byte 2, the scan area, 0 to 4; a rejected request leaves the
    // settings unchanged.
    if (mode[0] > 1 || mode[2] > 4)
      return std::vector<Bytes>{r.frame(q.command, status::kParameterError)};
    WorkModeSettings s = workMode->settings();
    std::copy(mode.begin(), mode.end(), s.workMode);
    workMode->setSettings(s);
    return std::vector<Bytes>{r.frame(q.command, status::kOk)};
  });

  reader.setHandler(kGetWorkModeParameter, [workMode](Reader &r, const Request &q) {
    if (!RequestFields::read(q))
      return std::vector<Bytes>{r.frame(q.command, status::kLengthWrong)};
    const WorkModeSettings s = workMode->settings();
    // The four Wiegand bytes, then work-mode bytes 0 to 4.
    Bytes data(9);
    std::copy_n(s.wiegand, 4, data.begin());
    std::copy_n(s.workMode, 5, data.begin() + 4);
    return std::vector<Bytes>{r.frame(q.command, status::kOk, data)};
  });

  // The reader polls this with the current time; timing and activation are decided inside reports.
  reader.setAutonomousSource([workMode, field](Reader &r, Clock::time_point now) {
    return workMode->reports(r, *field, now);
  });
}

}  // namespace korvane::sim
