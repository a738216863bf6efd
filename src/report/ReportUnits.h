#pragma once

#include <QPagedPaintDevice>

namespace orva::report {

/// Device pixels for a length in millimetres on a paint device.
inline double mmToDevice(double mm, const QPaintDevice& device)
{
    return mm * device.logicalDpiY() / 25.4;
}

/// Millimetres for a length in device pixels.
double deviceToMm(double px, const QPaintDevice& device);

} // namespace orva::report
