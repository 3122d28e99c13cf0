// A serial line that replays given bytes, for fuzzing the protocol code:
// whatever is loaded is what the reader sends; time passes only virtually,
// so a time-out costs nothing.  Built only into the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvane::link::replay {

// The bytes that arrive from now on, handed out at most `chunk` at a time
// (0: as many as asked for).  The library keeps no pointer to them: they are
// copied.
void load(const uint8_t *bytes, size_t count, size_t chunk);

// Frames written since the last load, and the last of them.
size_t writes();
const uint8_t *lastWrite(size_t *count);

}  // namespace korvane::link::replay
