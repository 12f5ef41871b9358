#pragma once

class QApplication;

namespace orlune {

// The main window's look: the Fusion style, a light palette from the shared
// theme and the application style sheet. Call once, before any window exists.
void apply_soft_light_palette(QApplication &app);

} // namespace orlune
