#pragma once
// Animation parameters of an image made of several frames: one time value
// per frame read from a comma list, the comparison of two parameter records,
// and the rectangle of one cell when the frames lie in a grid on one bitmap.

#include <cstdint>
#include <vector>

#include "core/kxByteString.h"
#include "core/kxFloatTypes.h"

struct TImageAnimationParams {
  bool Enabled = false;
  int32_t Columns = 0;
  int32_t Rows = 0;
  int32_t FrameCount = 0;            // the length FrameTimes is given
  std::vector<int32_t> FrameTimes;   // one time value per frame
  int32_t LoopCount = 0;
  double Speed = 0;
};

// FrameTimes gets FrameCount entries (none when FrameCount <= 0): 100 each
// for an empty text, else the fields in order (an empty or non-numeric field
// is 0) and the last field's value for every entry after the last field.
void ParseFrameTimes(const TByteString& Text, TImageAnimationParams& Params);
// Every field equal (a NaN speed equals nothing) and the same frame times.
bool SameImageAnimationParams(const TImageAnimationParams& A, const TImageAnimationParams& B);
// Same length and equal elements.
bool SameIntArrays(const std::vector<int32_t>& A, const std::vector<int32_t>& B);
// Cell (Column, Row) of a Columns x Rows grid over Width x Height, computed
// in double and stored as float. Columns or Rows 0 give infinite or NaN sides.
TFloatRect FrameCellRect(int32_t Width, int32_t Height, int32_t Columns, int32_t Rows, int32_t Column, int32_t Row);
