#pragma once

class QWidget;

namespace orva {

/// Places a top-level window in the middle of the available area of its screen (its
/// parent's screen, else the primary one). Called before the window shows, it also keeps
/// a dialog from being centred over its parent instead.
void centreOnScreen(QWidget* window);

} // namespace orva
