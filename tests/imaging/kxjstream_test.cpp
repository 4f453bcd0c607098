/*
 * Checks a growable in-memory byte stream whose reads and writes share one position: how capacity
 * grows, how counts and seeks are clamped, and what resizing leaves behind.
 */
#include "imaging/kxjstream.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// Owns the stream for one test's scope; a copied holder would free the same pointer twice.
struct JStreamHolder {
  TJStream* S = New<TJStream>();
  ~JStreamHolder() { Free(S); }
};

TEST(JStream, WritesGrowExactlyFromEmptyThenByDoubling) {
  JStreamHolder H;
  std::vector<uint8_t> Bytes(40);
  // Offset n holds n + 1, so no written byte can pass for zero fill.
  std::iota(Bytes.begin(), Bytes.end(), uint8_t(1));
  EXPECT_EQ(H.S->Write(Bytes, 10), 10);
  EXPECT_EQ(H.S->GetCapacity(), 10);
  EXPECT_EQ(H.S->Write(std::span(Bytes).subspan(10), 1), 1);
  EXPECT_EQ(H.S->GetCapacity(), 20);
  EXPECT_EQ(H.S->Write(std::span(Bytes).subspan(11), 29), 29);  // 20 -> 40
  EXPECT_EQ(H.S->GetCapacity(), 40);
  EXPECT_EQ(H.S->GetSize(), 40);
  EXPECT_EQ(H.S->GetPosition(), 40);
  EXPECT_EQ(H.S->Write(Bytes, 0), 0);
  EXPECT_EQ(H.S->Write(Bytes, -3), 0);

  // Seeks clamp to 0..size: -5 lands on 0, and 1000 below on 40.
  H.S->Seek(-5);
  EXPECT_EQ(H.S->GetPosition(), 0);
  std::vector<uint8_t> Back(64, 0);
  EXPECT_EQ(H.S->Read(Back, 64), 40);
  EXPECT_TRUE(std::equal(Bytes.begin(), Bytes.end(), Back.begin()));
  EXPECT_EQ(H.S->Read(Back, 1), 0);
  H.S->Seek(1000);
  EXPECT_EQ(H.S->GetPosition(), 40);
  // Two bytes remain here, so the one-byte span is what limits the count.
  H.S->Seek(38);
  EXPECT_EQ(H.S->Read(std::span(Back).first(1), 5), 1);  // cut to the buffer
  EXPECT_EQ(Back[0], 39);
}

TEST(JStream, SetSizeKeepsTheBlockAndThePosition) {
  JStreamHolder H;
  const uint8_t Ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  H.S->Write(Ten, 10);
  H.S->SetSize(4);  // shrinks the size, not the block; the position stays past it
  EXPECT_EQ(H.S->GetSize(), 4);
  EXPECT_EQ(H.S->GetCapacity(), 10);
  EXPECT_EQ(H.S->GetPosition(), 10);
  uint8_t B[4];
  EXPECT_EQ(H.S->Read(B, 4), 0);
  H.S->SetSize(30);  // grows, zero-filled beyond what was written
  EXPECT_EQ(H.S->GetCapacity(), 30);
  EXPECT_EQ(H.S->Memory()[3], 4);
  EXPECT_EQ(H.S->Memory()[29], 0);
  // Unlike the cut to 4, which kept capacity 10, size zero also drops the capacity to 0.
  H.S->SetSize(0);
  EXPECT_EQ(H.S->GetSize(), 0);
  EXPECT_EQ(H.S->GetCapacity(), 0);
  H.S->Seek(5);
  EXPECT_EQ(H.S->GetPosition(), 0);
}

}  // namespace
