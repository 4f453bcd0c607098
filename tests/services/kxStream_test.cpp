#include "services/kxStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>

#include "tests/TestSupport.h"

namespace {

// A stream over fixed bytes that can misreport its size, hand out at most
// MaxPiece bytes per Read and record the pieces written to it.
class TScriptedStream : public TStream {
  KX_CLASS(TScriptedStream, TStream)
 public:
  void Create(std::vector<uint8_t> Bytes, int64_t ReportedSize) {
    TStream::Create();
    FBytes = std::move(Bytes);
    FReported = ReportedSize;
  }
  int64_t GetPosition() override { return FPos; }
  void SetPosition(int64_t P) override { FPos = std::clamp<int64_t>(P, 0, int64_t(FBytes.size())); }
  int64_t GetSize() override { return FReported; }
  void SetSize(int64_t) override {}
  int32_t Read(std::span<uint8_t> Buffer, int32_t Offset, int32_t Count) override {
    ++ReadCalls;
    int32_t N = ReadableCount(Buffer.size(), Offset, Count);
    N = std::min<int32_t>({N, MaxPiece, int32_t(int64_t(FBytes.size()) - FPos)});
    if (N <= 0) return 0;
    std::memcpy(Buffer.data() + Offset, FBytes.data() + FPos, size_t(N));
    FPos += N;
    return N;
  }
  int32_t Write(std::span<const uint8_t> Buffer, int32_t Offset, int32_t Count) override {
    int32_t N = WritableCount(Buffer.size(), Offset, Count);
    Pieces.push_back(N);
    N = std::min(N, MaxWrite);
    Written.insert(Written.end(), Buffer.begin() + Offset, Buffer.begin() + Offset + N);
    return N;
  }

  int32_t MaxPiece = 0x7FFFFFFF;
  int32_t MaxWrite = 0x7FFFFFFF;
  int ReadCalls = 0;
  std::vector<int32_t> Pieces;
  std::vector<uint8_t> Written;

 private:
  std::vector<uint8_t> FBytes;
  int64_t FPos = 0;
  int64_t FReported = 0;
};

std::vector<uint8_t> Iota(size_t N) {
  std::vector<uint8_t> V(N);
  std::iota(V.begin(), V.end(), uint8_t(0));
  return V;
}

std::vector<uint8_t> Contents(TMemoryStream* S) { return {S->Memory().begin(), S->Memory().end()}; }

TRef<TMemoryStream> MemoryWith(std::vector<uint8_t> Bytes) {
  auto S = MakeRef<TMemoryStream>();
  S->WriteBuf(Bytes, int32_t(Bytes.size()));
  S->SetPosition(0);
  return S;
}

// The memory and string streams share every rule but SetSize's comparison.
template <class T>
class BufferStreams : public ::testing::Test {
 protected:
  TRef<T> Make() { return MakeRef<T>(); }
};
using BufferStreamTypes = ::testing::Types<TMemoryStream, TStringStream>;
TYPED_TEST_SUITE(BufferStreams, BufferStreamTypes);

}  // namespace

TEST(kxStream, CapacityStep) {
  int64_t Cap = 0;
  std::vector<int64_t> Got;
  for (int i = 0; i < 9; ++i) Got.push_back(Cap = NextStreamCapacity(Cap));
  EXPECT_EQ(Got, (std::vector<int64_t>{16, 32, 48, 112, 176, 240, 304, 608, 1216}));
  EXPECT_EQ(GrowStreamCapacity(0, 33), 48);
  EXPECT_EQ(GrowStreamCapacity(0, 1), 16);
  EXPECT_EQ(GrowStreamCapacity(100, 50), 100);
  EXPECT_EQ(GrowStreamCapacity(0, MaxMemoryStreamSize), 637534208);  // 304 doubled 21 times
}

TYPED_TEST(BufferStreams, GrowsInSteps) {
  auto S = this->Make();
  EXPECT_EQ(S->GetSize(), 0);
  S->WriteByte(1);
  EXPECT_EQ(S->GetCapacity(), 16);
  auto T = this->Make();
  std::vector<uint8_t> B = Iota(33);
  EXPECT_EQ(T->Write(B, 0, 33), 33);
  EXPECT_EQ(T->GetCapacity(), 48);
  EXPECT_EQ(T->GetSize(), 33);
  EXPECT_EQ(T->GetPosition(), 33);
}

// The size limit holds at exactly 0x1FFFFFFE; past it nothing changes, and a
// 64-bit size is never truncated into the 32-bit one.
TYPED_TEST(BufferStreams, SizeLimit) {
  auto S = this->Make();
  S->SetSize(MaxMemoryStreamSize);
  EXPECT_EQ(S->GetSize(), MaxMemoryStreamSize);
  S->SetPosition(MaxMemoryStreamSize);
  uint8_t One = 7;
  EXPECT_EQ(S->Write({&One, 1}, 0, 1), 0);
  EXPECT_EQ(S->GetSize(), MaxMemoryStreamSize);
  EXPECT_EQ(S->GetPosition(), MaxMemoryStreamSize);
  EXPECT_THROW(S->WriteByte(1), EStreamWriteError);
  S->Clear();

  S->WriteByte(9);
  for (int64_t Bad : {MaxMemoryStreamSize + 1, (int64_t(1) << 32) + 5, INT64_MAX}) {
    EXPECT_THROW(S->SetSize(Bad), EStreamWriteError) << Bad;
    EXPECT_EQ(S->GetSize(), 1);
    EXPECT_EQ(S->GetPosition(), 1);
  }
}

TYPED_TEST(BufferStreams, PositionsAndReads) {
  auto S = this->Make();
  std::vector<uint8_t> B = Iota(10);
  S->WriteBuf(B, 10);
  S->SetPosition(-5);
  EXPECT_EQ(S->GetPosition(), 0);
  S->SetPosition(99);
  EXPECT_EQ(S->GetPosition(), 10);
  EXPECT_EQ(S->GetRemaining(), 0);

  S->SetPosition(6);
  std::vector<uint8_t> Out(8, 0xEE);
  EXPECT_EQ(S->Read(Out, 0, 8), 4);  // only what is left
  EXPECT_EQ(Out, (std::vector<uint8_t>{6, 7, 8, 9, 0xEE, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(S->Read(Out, 0, 8), 0);
  try {
    S->ReadByte();
    ADD_FAILURE() << "no exception";
  } catch (const EStreamReadError& E) {
    EXPECT_STREQ(E.what(), "EStreamReadError");
  }

  // Offsets into the caller's buffer: negative counts as 0, at the end gives
  // nothing, and the count is cut to the room after the offset.
  S->SetPosition(0);
  std::vector<uint8_t> Small(4, 0xEE);
  EXPECT_EQ(S->Read(Small, -3, 2), 2);
  EXPECT_EQ(Small, (std::vector<uint8_t>{0, 1, 0xEE, 0xEE}));
  EXPECT_EQ(S->Read(Small, 4, 2), 0);
  EXPECT_EQ(S->Read(Small, 3, 100), 1);
  EXPECT_EQ(Small[3], 2);
  EXPECT_EQ(S->GetPosition(), 3);
}

// Write takes the caller's span: a count reaching past it asserts and is cut
// to the bytes the span has.
TYPED_TEST(BufferStreams, WriteCountPastTheSpanIsCut) {
  auto S = this->Make();
  std::vector<uint8_t> B = Iota(4);
  {
    kxtest::StdOutCapture Out;
    kxtest::ExpectAssertions Guard;
    EXPECT_EQ(S->Write(B, 1, 100), 3);
    EXPECT_EQ(Guard.Count(), 1);
    EXPECT_NE(Out.Text().find("Assertion: Write count past the buffer at kxStream line:258 addr "),
              std::string::npos)
        << Out.Text();
  }
  EXPECT_EQ(S->GetSize(), 3);
  EXPECT_EQ(S->Write(B, 4, 1), 0);
  EXPECT_EQ(S->Write(B, 0, -1), 0);
  EXPECT_EQ(S->Write(B, -2, 1), 1);  // a negative offset counts as 0
  S->SetPosition(0);
  std::vector<uint8_t> Out(4);
  EXPECT_EQ(S->Read(Out, 0, 4), 4);
  EXPECT_EQ(Out, (std::vector<uint8_t>{1, 2, 3, 0}));
}

TYPED_TEST(BufferStreams, TypedValues) {
  auto S = this->Make();
  const uint8_t Raw[] = {0x12, 0x34, 0xFF, 0xFF, 0x01, 0x02, 0x03, 0x04};
  S->WriteBuf(Raw, sizeof Raw);
  S->SetPosition(0);
  EXPECT_EQ(S->ReadWordBE(), 0x1234);
  S->SetPosition(0);
  EXPECT_EQ(S->ReadWord(), 0x3412);
  EXPECT_EQ(S->ReadSmallInt(), -1);
  EXPECT_EQ(S->ReadLongWordBE(), 0x01020304u);
  S->SetPosition(2);
  EXPECT_EQ(S->ReadSmallIntBE(), -1);
  EXPECT_EQ(S->ReadLongWord(), 0x04030201u);
  S->SetPosition(7);
  EXPECT_THROW(S->ReadWord(), EStreamReadError);  // one byte left

  S->Clear();
  const TGUID G{0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01}};
  S->WriteByte(0xAB);
  S->WriteWord(0xBEEF);
  S->WriteSmallInt(-2);
  S->WriteLongWord(0xDEADBEEF);
  S->WriteLongInt(-3);
  S->WriteInt64(-4000000000000LL);
  S->WriteSingle(1.5f);
  S->WriteDouble(-0.1);
  S->WriteGuid(G);
  EXPECT_EQ(S->GetSize(), 1 + 2 + 2 + 4 + 4 + 8 + 4 + 8 + 16);
  S->SetPosition(0);
  EXPECT_EQ(S->ReadByte(), 0xAB);
  EXPECT_EQ(S->ReadWord(), 0xBEEF);
  EXPECT_EQ(S->ReadSmallInt(), -2);
  EXPECT_EQ(S->ReadLongWord(), 0xDEADBEEFu);
  EXPECT_EQ(S->ReadLongInt(), -3);
  EXPECT_EQ(S->ReadInt64(), -4000000000000LL);
  EXPECT_EQ(S->ReadSingle(), 1.5f);
  EXPECT_EQ(S->ReadDouble(), -0.1);
  TGUID H = S->ReadGuid();
  EXPECT_TRUE(std::memcmp(&G, &H, 16) == 0);
  // The GUID's layout on the wire: Data1, Data2, Data3 little-endian, Data4 as is.
  std::vector<uint8_t> Wire(16);
  S->SetPosition(S->GetSize() - 16);
  S->ReadBuf(Wire, 16);
  EXPECT_EQ(Wire, (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0x88, 0x77, 0x99, 0xAA, 0xBB,
                                        0xCC, 0xDD, 0xEE, 0xF0, 0x01}));
}

TYPED_TEST(BufferStreams, StringChunks) {
  auto S = this->Make();
  S->WriteUnicodeString(u"h\u00E9\U0001F600");  // 4 code units, no byte-order mark
  EXPECT_EQ(S->GetSize(), 8);
  S->WriteAnsiChars("abcdef", 0, 2);   // Start below 1 counts as 1
  S->WriteAnsiChars("abcdef", 5, 99);  // cut to the text
  S->WriteAnsiChars("abcdef", 7, 1);   // past the end: nothing
  S->WriteWideChars(u"xyz", 2, 1);
  S->WriteAnsiString("!");
  EXPECT_EQ(S->GetSize(), 8 + 2 + 2 + 2 + 1);

  S->SetPosition(0);
  std::u16string W(4, u'?');
  EXPECT_EQ(S->ReadWideChars(W, 1, 10), 4);
  EXPECT_EQ(W, u"h\u00E9\U0001F600");
  std::string A = "......";
  EXPECT_EQ(S->ReadAnsiChars(A, 2, 4), 4);
  EXPECT_EQ(A, ".abef.");
  std::string Empty;
  EXPECT_EQ(S->ReadAnsiChars(Empty, 1, 10), 0);
  EXPECT_EQ(S->GetPosition(), 12);
  std::u16string Y(3, u'-');
  EXPECT_EQ(S->ReadWideChars(Y, 0, 3), 1);  // "y", then only one byte ("!") is left: dropped
  EXPECT_EQ(Y, u"y--");
  EXPECT_EQ(S->GetRemaining(), 0);
}

TYPED_TEST(BufferStreams, SetSizeAndClear) {
  auto S = this->Make();
  std::vector<uint8_t> B = Iota(40);
  S->WriteBuf(B, 40);
  EXPECT_EQ(S->GetCapacity(), 48);
  S->SetSize(10);
  EXPECT_EQ(S->GetPosition(), 10) << "the position is cut to the size";
  EXPECT_EQ(S->GetCapacity(), 48);
  S->SetSize(20);
  // The memory stream compares with its capacity, the string stream with its size.
  EXPECT_EQ(S->GetCapacity(), (std::is_same_v<TypeParam, TMemoryStream> ? 48 : 20));
  EXPECT_EQ(S->GetSize(), 20);
  // Room that becomes part of the stream reads as zeros, never as old or
  // uninitialised bytes.
  S->SetPosition(0);
  std::vector<uint8_t> Out(20);
  EXPECT_EQ(S->Read(Out, 0, 20), 20);
  std::vector<uint8_t> Want = Iota(10);
  Want.resize(20, 0);
  EXPECT_EQ(Out, Want);
  S->SetSize(0);
  EXPECT_EQ(S->GetCapacity(), 0);
  EXPECT_EQ(S->GetPosition(), 0);
  S->WriteBuf(B, 5);
  S->Clear();
  EXPECT_EQ(S->GetSize(), 0);
  EXPECT_EQ(S->GetCapacity(), 0);
}

TYPED_TEST(BufferStreams, CopyFrom) {
  // From a known-size source: straight into storage at the position.
  auto S = this->Make();
  std::vector<uint8_t> Ten(10, 0xAA);
  S->WriteBuf(Ten, 10);
  S->SetPosition(5);
  auto Src = MemoryWith({1, 2, 3, 4});
  Src->SetPosition(1);
  EXPECT_EQ(S->CopyFrom(Src.Get(), 100), 3);
  EXPECT_EQ(S->GetPosition(), 8);
  S->SetPosition(0);
  std::vector<uint8_t> Out(10);
  S->ReadBuf(Out, 10);
  EXPECT_EQ(Out, (std::vector<uint8_t>{0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 2, 3, 4, 0xAA, 0xAA}));

  // A source that announces more than it delivers.
  auto Liar = MakeRef<TScriptedStream>(Iota(4), 8);
  EXPECT_THROW(S->CopyFrom(Liar.Get(), 100), EStreamReadError);

  // A source of unknown size goes through the 32 KiB loop until it runs dry.
  auto Unknown = MakeRef<TScriptedStream>(Iota(70000), -1);
  Unknown->MaxPiece = 1000;
  auto T = this->Make();
  EXPECT_EQ(T->CopyFrom(Unknown.Get(), INT64_MAX), 70000);
  EXPECT_EQ(T->GetSize(), 70000);
}

// A source larger than a memory stream can hold: the stream cannot grow, so
// nothing is read into storage it does not have.
TYPED_TEST(BufferStreams, CopyFromAnOversizedSourceFailsBeforeReading) {
  auto S = this->Make();
  S->WriteByte(1);
  auto Huge = MakeRef<TScriptedStream>(Iota(16), int64_t(1) << 29);
  EXPECT_THROW(S->CopyFrom(Huge.Get(), INT64_MAX), EStreamWriteError);
  EXPECT_EQ(Huge->ReadCalls, 0);
  EXPECT_EQ(S->GetSize(), 1);
  EXPECT_EQ(S->GetPosition(), 1);
  EXPECT_EQ(S->GetCapacity(), 16);
}

TYPED_TEST(BufferStreams, LoadFromStream) {
  auto Src = MemoryWith(Iota(100));
  Src->SetPosition(37);
  auto S = this->Make();
  S->WriteByte(0xFF);
  S->LoadFromStream(Src.Get());
  EXPECT_EQ(S->GetSize(), 100);
  EXPECT_EQ(S->GetPosition(), 0);
  EXPECT_EQ(Src->GetPosition(), 37);
  std::vector<uint8_t> Out(100);
  S->ReadBuf(Out, 100);
  EXPECT_EQ(Out, Iota(100));

  // Known size, fewer bytes: an EStreamError (here its read kind, from the
  // copy), and both positions are still restored.
  auto Short = MakeRef<TScriptedStream>(Iota(10), 12);
  Short->SetPosition(3);
  EXPECT_THROW(S->LoadFromStream(Short.Get()), EStreamError);
  EXPECT_EQ(Short->GetPosition(), 3);
  EXPECT_EQ(S->GetPosition(), 0);

  // Unknown size: copied until the source gives no more.
  auto Unknown = MakeRef<TScriptedStream>(Iota(50), -1);
  Unknown->MaxPiece = 7;
  S->LoadFromStream(Unknown.Get());
  EXPECT_EQ(S->GetSize(), 50);
  EXPECT_EQ(S->GetPosition(), 0);
}

// The generic copy of a stream that is not held in memory: pieces of 32 KiB,
// EStreamError when a known-size source delivers fewer bytes than it announced.
TEST(kxStream, GenericCopyAndLoad) {
  auto Target = MakeRef<TScriptedStream>(std::vector<uint8_t>(), 0);
  auto Src = MemoryWith(Iota(70000));
  EXPECT_EQ(Target->CopyFrom(Src.Get(), 69999), 69999);
  EXPECT_EQ(Target->Pieces, (std::vector<int32_t>{32768, 32768, 4463}));
  Target->MaxWrite = 10;
  Src->SetPosition(0);
  EXPECT_THROW(Target->CopyFrom(Src.Get(), 100), EStreamWriteError);

  auto Liar = MakeRef<TScriptedStream>(Iota(10), 12);
  auto T2 = MakeRef<TScriptedStream>(std::vector<uint8_t>(), 0);
  EXPECT_THROW(T2->LoadFromStream(Liar.Get()), EStreamError);
  EXPECT_EQ(T2->Written, Iota(10));
}

// String chunks go through pieces of 2048 bytes (1024 code units when
// writing UTF-16); a short piece ends a read and fails a write.
TEST(kxStream, StringChunkPieces) {
  auto T = MakeRef<TScriptedStream>(Iota(200), 200);
  T->WriteAnsiString(std::string(5000, 'a'));
  EXPECT_EQ(T->Pieces, (std::vector<int32_t>{2048, 2048, 904}));
  T->Pieces.clear();
  T->WriteUnicodeString(std::u16string(2100, u'b'));
  EXPECT_EQ(T->Pieces, (std::vector<int32_t>{2048, 2048, 104}));
  T->MaxWrite = 100;
  EXPECT_THROW(T->WriteAnsiString(std::string(101, 'c')), EStreamWriteError);
  EXPECT_THROW(T->WriteUnicodeString(u"0123456789012345678901234567890123456789012345678901"), EStreamWriteError);

  T->MaxPiece = 30;
  std::string S(100, '.');
  EXPECT_EQ(T->ReadAnsiChars(S, 1, 100), 30) << "a short piece ends the read";
  std::u16string W(100, u'.');
  T->SetPosition(0);
  T->MaxPiece = 31;  // 15 code units and an odd byte
  EXPECT_EQ(T->ReadWideChars(W, 1, 100), 15);
  EXPECT_EQ(W[0], char16_t(0x0100));
  EXPECT_EQ(W[15], u'.');
}

TEST(kxStream, ExceptionsAndHooks) {
  static_assert(std::is_base_of_v<TCommonException, EStreamError>);
  static_assert(std::is_base_of_v<EStreamError, EStreamReadError>);
  static_assert(std::is_base_of_v<EStreamError, EStreamWriteError>);
  static_assert(std::is_base_of_v<EStreamError, EStreamSeekError>);
  EXPECT_STREQ(EStreamWriteError().what(), "EStreamWriteError");

  // The file layer installs real hooks; the defaults are what this checks.
  kxtest::HookGuard Read(ReadFile, DefaultReadFile);
  kxtest::HookGuard Write(WriteFile, DefaultWriteFile);
  kxtest::StdOutCapture Out;
  kxtest::ExpectAssertions Guard;
  EXPECT_EQ(ReadFile(u"/x"), nullptr);
  EXPECT_EQ(WriteFile(u"/x", true), nullptr);
  std::vector<uint8_t> Bytes{1};
  EXPECT_FALSE(ReadFileBytes(u"/x", Bytes));
  EXPECT_FALSE(WriteFileBytes(u"/x", Bytes));
  std::vector<std::string> L = Out.Lines();
  ASSERT_EQ(L.size(), 4u);
  EXPECT_EQ(L[0].rfind("Assertion: kxStream.ReadFile not Assigned add jdFileStream to .dpr uses at kxStream "
                       "line:181 addr ", 0), 0u) << L[0];
  EXPECT_EQ(L[1].rfind("Assertion: kxStream.WriteFile not Assigned add jdFileStream to .dpr uses at kxStream "
                       "line:187 addr ", 0), 0u) << L[1];
}

namespace {
TRef<TMemoryStream> HookTarget;
TStream* TestReadFile(const UnicodeString& Name) {
  if (Name == u"throw") throw EStreamReadError();
  if (Name == u"missing") return nullptr;
  if (Name == u"unknown") return New<TScriptedStream>(Iota(3), -1);
  return New<TStringStream>(std::string("file bytes"));
}
TStream* TestWriteFile(const UnicodeString& Name, bool Truncate) {
  EXPECT_TRUE(Truncate);
  if (Name == u"short") {
    auto* S = New<TScriptedStream>(std::vector<uint8_t>(), 0);
    S->MaxWrite = 2;
    return S;
  }
  return TRef<TMemoryStream>(HookTarget).Detach();
}
}  // namespace

TEST(kxStream, FileBytesThroughTheHooks) {
  kxtest::HookGuard Read(ReadFile, TestReadFile);
  kxtest::HookGuard Write(WriteFile, TestWriteFile);
  std::vector<uint8_t> Bytes;
  EXPECT_TRUE(ReadFileBytes(u"any", Bytes));
  EXPECT_EQ(std::string(Bytes.begin(), Bytes.end()), "file bytes");
  EXPECT_FALSE(ReadFileBytes(u"throw", Bytes));
  EXPECT_FALSE(ReadFileBytes(u"missing", Bytes));
  EXPECT_FALSE(ReadFileBytes(u"unknown", Bytes));

  HookTarget = MakeRef<TMemoryStream>();
  const uint8_t Data[] = {5, 6, 7};
  EXPECT_TRUE(WriteFileBytes(u"any", Data));
  EXPECT_EQ(Contents(HookTarget.Get()), (std::vector<uint8_t>{5, 6, 7}));
  EXPECT_FALSE(WriteFileBytes(u"short", Data));
  HookTarget.Reset();
}

// ---- the put window against plain writes ----

namespace {
// Hands every call to an inner memory stream, so its typed writers store
// through Write (its own put window stays closed): the plain path to compare
// the memory stream's window with.
class TForwardingStream : public TStream {
  KX_CLASS(TForwardingStream, TStream)
 public:
  void Create() {
    TStream::Create();
    FInner = MakeRef<TMemoryStream>();
  }
  TMemoryStream* Inner() { return FInner.Get(); }
  void Dispose() override {
    FInner.Reset();
    TStream::Dispose();
  }
  int64_t GetPosition() override { return FInner->GetPosition(); }
  void SetPosition(int64_t P) override { FInner->SetPosition(P); }
  int64_t GetSize() override { return FInner->GetSize(); }
  void SetSize(int64_t Size) override { FInner->SetSize(Size); }
  int64_t CopyFrom(TStream* Source, int64_t Count) override { return FInner->CopyFrom(Source, Count); }
  int32_t Read(std::span<uint8_t> Buffer, int32_t Offset, int32_t Count) override {
    return FInner->Read(Buffer, Offset, Count);
  }
  int32_t Write(std::span<const uint8_t> Buffer, int32_t Offset, int32_t Count) override {
    return FInner->Write(Buffer, Offset, Count);
  }

 private:
  TRef<TMemoryStream> FInner;
};
}  // namespace

// Seeded random mixes of typed writes, reads, seeks, size changes and bulk
// writes leave the same bytes, size, position and capacity in a memory
// stream as in one that sees every value through Write.
TEST(kxStream, PutWindowMatchesPlainWrites) {
  std::mt19937 Rng(20240917);
  auto Pick = [&](uint32_t N) { return uint32_t(Rng() % N); };
  for (int Round = 0; Round < 40; ++Round) {
    auto Fast = MakeRef<TMemoryStream>();
    auto Plain = MakeRef<TForwardingStream>();
    for (int Step = 0; Step < 400; ++Step) {
      const uint32_t Op = Pick(14);
      for (TStream* S : {static_cast<TStream*>(Fast.Get()), static_cast<TStream*>(Plain.Get())}) {
        std::mt19937 Arg(Round * 1000 + Step);  // the same arguments for both
        auto Value = [&] { return uint64_t(Arg()) << 32 | Arg(); };
        switch (Op) {
          case 0: S->WriteByte(uint8_t(Value())); break;
          case 1: S->WriteWord(uint16_t(Value())); break;
          case 2: S->WriteLongWord(uint32_t(Value())); break;
          case 3: S->WriteInt64(int64_t(Value())); break;
          case 4: S->WriteDouble(double(Value()) * 0.25); break;
          case 5: S->WriteSingle(float(Value() >> 40)); break;
          case 6: S->WriteGuid(TGUID{uint32_t(Value()), 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}); break;
          case 7: {
            std::vector<uint8_t> B = Iota(Arg() % 300);
            EXPECT_EQ(S->WriteBuf(B, int32_t(B.size())), int32_t(B.size()));
            break;
          }
          case 8: S->SetPosition(int64_t(Arg() % (S->GetSize() + 3)) - 1); break;
          case 9: S->SetSize(int64_t(Arg() % (S->GetSize() + 40))); break;
          case 10: {
            std::vector<uint8_t> Out(Arg() % 20);
            S->Read(Out, 0, int32_t(Out.size()));
            break;
          }
          case 11:
            try {
              S->ReadLongWord();
            } catch (const EStreamReadError&) {
            }
            break;
          case 12: {
            auto Source = MemoryWith(Iota(Arg() % 100));
            S->CopyFrom(Source.Get(), int64_t(Arg() % 120));
            break;
          }
          default:
            if (Arg() % 8 == 0) S->Clear();
            break;
        }
      }
      TMemoryStream* Inner = Plain->Inner();
      ASSERT_EQ(Fast->GetPosition(), Inner->GetPosition()) << Round << " " << Step;
      ASSERT_EQ(Fast->GetSize(), Inner->GetSize()) << Round << " " << Step;
      ASSERT_EQ(Fast->GetCapacity(), Inner->GetCapacity()) << Round << " " << Step;
      ASSERT_EQ(Contents(Fast.Get()), Contents(Inner)) << Round << " " << Step;
    }
  }
}
