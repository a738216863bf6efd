#pragma once

#include <QColor>
#include <QFont>

namespace orva {

/// One named look of a grid part: background and font.
struct GridStyle {
    QColor background;
    QFont font;
};

/// The shared grid styles of the program (the "blue" repository every register uses).
namespace GridStyles {
/// Column headers: light blue, Arial bold.
GridStyle Head_Blue();
/// Alternate data rows: pale blue.
GridStyle Row_Blue();
/// Footer: silver, Arial bold, larger than the header.
GridStyle Footer_Blue();
/// The find panel: the platform's inactive-border colour.
GridStyle FindPanel_Blue();
} // namespace GridStyles

} // namespace orva
