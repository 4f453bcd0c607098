#include "core/kxByteStringLists.h"

// ---- index sorts ----

void IntroSortItems(const TSortMethods& M, int32_t First, int32_t Last) {
  if (Last - First < 16)
    SelectionSortItems(M, First, Last);
  else
    QuickSortItems(M, First, Last, 32);
}

void QuickSortItems(const TSortMethods& Methods, int32_t First, int32_t Last, int32_t Depth) {
  // A local copy: the callbacks cannot change it, so it stays in registers
  // across the calls.
  const TSortMethods M = Methods;
  while (First < Last) {
    int32_t I = First, J = Last, P = First + (Last - First) / 2;
    do {
      while (M.Compare(I, P) < 0) ++I;
      while (M.Compare(J, P) > 0) --J;
      if (I <= J) {
        if (I == P)
          P = J;
        else if (J == P)
          P = I;
        M.Exchange(I, J);
        ++I;
        --J;
      }
    } while (I <= J);
    if (J - First < 16)
      SelectionSortItems(M, First, J);
    else if (Depth == 0)
      HeapSortItems(M, First, J);
    else
      QuickSortItems(M, First, J, Depth - 1);
    First = I;
  }
}

void HeapSortItems(const TSortMethods& M, int32_t First, int32_t Last) {
  for (int32_t Node = First + (Last - First - 1) / 2; Node >= First; --Node)
    SiftDownItems(M, First, Node, Last);
  while (Last > First) {
    M.Exchange(First, Last);
    --Last;
    SiftDownItems(M, First, First, Last);
  }
}

void SiftDownItems(const TSortMethods& Methods, int32_t First, int32_t Node, int32_t Last) {
  const TSortMethods M = Methods;
  for (;;) {
    int64_t Child64 = 2 * int64_t(Node) - First + 1;
    if (Child64 > Last) return;
    int32_t Child = int32_t(Child64);
    if (Child < Last && M.Compare(Child, Child + 1) < 0) ++Child;
    if (M.Compare(Node, Child) >= 0) return;
    M.Exchange(Node, Child);
    Node = Child;
  }
}

void SelectionSortItems(const TSortMethods& Methods, int32_t First, int32_t Last) {
  const TSortMethods M = Methods;
  while (Last > First) {
    int32_t Max = Last;
    for (int32_t I = First; I < Last; ++I)
      if (M.Compare(Max, I) < 0) Max = I;
    if (Max != Last) M.Exchange(Max, Last);
    --Last;
  }
}

int32_t ShakerSortItems(const TSortMethods& Methods, int32_t First, int32_t Last) {
  const TSortMethods M = Methods;
  int32_t L = First + 1, R = Last, K = Last, Count = 0;
  while (R >= L) {
    for (int32_t J = R; J >= L; --J)
      if (M.Compare(J - 1, J) > 0) {
        M.Exchange(J - 1, J);
        ++Count;
        K = J;
      }
    L = K + 1;
    for (int32_t J = L; J <= R; ++J)
      if (M.Compare(J - 1, J) > 0) {
        M.Exchange(J - 1, J);
        ++Count;
        K = J;
      }
    R = K - 1;
  }
  return Count;
}
