/*
 * Parses frame times, compares parameter records and computes grid cells, each from its arguments
 * alone.
 */
#include "imaging/ImageAnimation.h"

#include <algorithm>

#include "core/kxByteStringLists.h"

void ParseFrameTimes(const TByteString& Text, TImageAnimationParams& Params) {
  // A negative count would turn into a huge size_t below.
  const int32_t N = std::max(Params.FrameCount, 0);
  Params.FrameTimes.assign(size_t(N), 100);
  TCommaList List;
  List.Init(Text, uint8_t(','));
  const int32_t Fields = List.Count();
  if (Fields == 0) return;
  // Past the last field, Last holds that field's value.
  int32_t Last = 0;
  // With FrameCount 4, "50,80" gives 50, 80, 80, 80; fields past FrameCount are ignored.
  for (int32_t I = 0; I < N; ++I) {
    if (I < Fields) Last = List.GetIntDef(I, 0);
    Params.FrameTimes[size_t(I)] = Last;
  }
}

bool SameIntArrays(const std::vector<int32_t>& A, const std::vector<int32_t>& B) { return A == B; }

bool SameImageAnimationParams(const TImageAnimationParams& A, const TImageAnimationParams& B) {
  return A.Enabled == B.Enabled && A.Columns == B.Columns && A.Rows == B.Rows && A.FrameCount == B.FrameCount &&
         A.Speed == B.Speed && A.LoopCount == B.LoopCount && SameIntArrays(A.FrameTimes, B.FrameTimes);
}

TFloatRect FrameCellRect(int32_t Width, int32_t Height, int32_t Columns, int32_t Rows, int32_t Column, int32_t Row) {
  const double CellWidth = double(Width) / double(Columns), CellHeight = double(Height) / double(Rows);
  // Right and bottom use the same product as the next cell's left and top, so neighbours meet
  // exactly: width 100 in 3 columns puts both at about 33.33.
  return {float(double(Column) * CellWidth), float(double(Row) * CellHeight),
          float(CellWidth * (double(Column) + 1)), float(CellHeight * (double(Row) + 1))};
}
