// SPDX-License-Identifier: MIT
// The process's resident memory as the kernel counts it, for the memory
// benchmarks and the soak.
#pragma once

#include <QByteArray>
#include <QFile>

inline long residentKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLong();
  return -1;
}
