/*
 * Computes a fade on demand from the tick clock: AniStart lays the line into a TAniState, and
 * AniValue reads it and ends it.
 */
#include "Src/Composite/Controls/kxAniState.h"

#include "core/Rounding.h"
#include "services/jdThreads2.h"

float AniValue(TAniState& State) {
  if (State.Active) {
    const float Elapsed = float(TicksElapsed(GetTickCount(), State.Start));
    const float X = (State.Direction ? 0.0f : 1.0f) + Elapsed * State.Rate;
    if (State.Direction ? X < 1.0f : X > 0.0f) return X;
    State.Active = false;
  }
  return State.Direction ? 1.0f : 0.0f;
}

bool AniStart(TAniState& State, bool Direction, uint32_t Duration) {
  const bool Changed = State.Active || Direction != State.Direction;
  if (Changed && Duration > 0) {
    const float V = AniValue(State);
    // The part of the way already behind the new direction's starting end.
    const float Done = Direction ? V : 1.0f - V;
    const float Remaining = float(Duration) * (1.0f - Done);
    if (RoundHalfEven(Remaining) >= 1) {
      const uint32_t Now = GetTickCount();
      // Start is set back so that the value does not jump. Turning a 200 ms fade at 0.25 towards 0
      // gives Done 0.75, so Start is Now - 150 and AniValue answers 1 - 150/200 = 0.25, with 50 ms
      // left.
      State.Start = Now - uint32_t(RoundHalfEven(float(Duration) * Done));
      State.Rate = (Direction ? 1.0f : -1.0f) / float(Duration);
      State.Active = true;
    } else {
      State.Active = false;
    }
  } else {
    State.Active = false;
  }
  State.Direction = Direction;
  return Changed;
}
