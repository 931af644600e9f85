// Standard streams that a launcher left closed.
#pragma once

namespace lumencrop {

// Opens the null device on each of descriptors 0, 1 and 2 that is closed.
// Left closed, the next file we open would take its number, and our log
// lines, --print-path's line or a child's output would land in that file
// (the capture lock, an image). Called first thing, before anything else is
// opened; a null device that cannot be opened leaves the stream closed.
void open_closed_standard_streams();

}  // namespace lumencrop
