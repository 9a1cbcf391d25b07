#pragma once

namespace vesk {

// The updater runs as root and holds what it downloads in memory: no core
// file of it may be written, nor may another process of the same user
// attach to it or read its memory. Called first thing in main(); lowering
// these limits does not fail.
void disableCoreDumps();

}  // namespace vesk
