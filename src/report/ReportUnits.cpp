/*
 * Turns pixels into millimetres by the vertical resolution: 96 px at 96 dpi is 25.4 mm.
 */
#include "ReportUnits.h"

namespace orva::report {

double deviceToMm(double px, const QPaintDevice& device)
{
    return px * 25.4 / device.logicalDpiY();
}

} // namespace orva::report
