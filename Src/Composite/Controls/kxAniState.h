#pragma once
// A time-based fade value between 0 and 1 for highlights.
//
// A running fade is a straight line in time: fading in, the value is the
// milliseconds since Start times Rate; fading out, it is 1 plus that (Rate
// is then negative). Start is a 32-bit tick and only the unsigned difference
// to now becomes a float, so a fade keeps its precision after days of uptime
// and ends normally across the wrap of the 32-bit tick count. Now comes from
// GetTickCount. Main thread only.

#include <cstdint>

struct TAniState {
  bool Active = false;
  bool Direction = false;  // True fades towards 1, False towards 0
  uint32_t Start = 0;      // tick at which the line is at its starting end (0 or 1)
  float Rate = 0;          // change per millisecond; negative fading towards 0
};

// The current value. A fade that has reached its end stops (Active := False);
// a stopped state answers 1 for direction True and 0 for False.
float AniValue(TAniState& State);
// Turns the fade towards Direction over Duration ms. A running fade or a
// change of direction continues from the current value and takes the
// remaining part of Duration; when less than one ms remains, or Duration is
// 0, or nothing changed, the state stops. The direction is stored in every
// case. The answer: whether the fade was running or the direction changed.
bool AniStart(TAniState& State, bool Direction, uint32_t Duration);
