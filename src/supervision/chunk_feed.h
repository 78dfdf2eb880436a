#pragma once

#include <string_view>

#include "supervision/service_output.h"

namespace vessaro {

// Decodes one chunk of the show services' output on its own (lenientDecodeUtf8) and appends
// it to `output`, without allocating. `holdsAlreadyRunning` says whether the chunk contains
// alreadyRunningMarker (findMarkers has looked).
//
// Unlike output.append(lenientDecodeUtf8(chunk)), it leaves out what can no longer change
// either of the output's answers, which makes it several times cheaper for chunks of many
// lines: when the chunk holds no "already running" and more than three non-empty whole lines
// after its first line feed, the lines before the last three are skipped. They would be pushed
// out of the last three lines by the lines after them, and a marker never spans a line feed.
// The answers are exactly those of the plain append.
void appendChunk(ServiceOutput& output, std::string_view chunk, bool holdsAlreadyRunning);

}  // namespace vessaro
