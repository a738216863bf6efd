#pragma once

namespace orva {

/// Keeps freed memory in the process (up to 64 MiB at the top of the heap) instead of
/// handing it back to the system at once. A register or a report of many rows allocates
/// and frees large amounts in turns; returned pages are faulted in again on the next turn,
/// which costs more than the work itself on a virtual machine. Called once at start-up,
/// before the first window.
void keepFreedMemory();

} // namespace orva
