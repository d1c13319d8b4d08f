#pragma once

// Process-wide values that the application object publishes and lower layers
// read.

namespace velmora {

// True while the window runs (window mode); false in command-line mode.
bool WindowMode();
void SetWindowMode(bool windowMode);

// The largest number of rows between two progress notices (set to 1000 when
// the application initializes).
int ProgressStepCap();
void SetProgressStepCap(int cap);

// When true, the source reader reads date, time, date-time and timestamp
// fields as ISO-like texts. False in this product.
bool DateTimeAsIsoText();
void SetDateTimeAsIsoText(bool value);

}  // namespace velmora
