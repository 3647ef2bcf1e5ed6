// What the main dialog exchanges with its controls, as plain data so that the
// rules between controls and the settings record can run without a display.
#pragma once

#include <string>

namespace veltrane {

// The dialog's values: the members the value exchange copies to and from the
// controls. Check states are 0 or 1 once read from a control; a value shown
// from a hand-edited config.ini may be any byte (shown as checked when not 0).
struct DialogValues {
  int channel1 = 0;
  int channel2 = 0;
  int channel3 = 0;
  int cardSync = 0;
  int repeatBlock = 0;
  int outputEnable = 0;
  int remote = 0;
  std::string delayText;
  std::string distanceText;
  int password = 0;
  int enhance = 0;
};

// The controls without a value member: the three lists (selected index, -1
// for none) and the slider position (0..3).
struct ListStates {
  int workMode = -1;
  int trigger = -1;
  int wiegand = -1;
  int slider = 0;
};

}  // namespace veltrane
