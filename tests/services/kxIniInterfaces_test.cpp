#include "services/kxIniInterfaces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/TestSupport.h"

namespace {

// A memory stream that records the size of every write and can be told to
// fail: by raising, or by taking fewer bytes than offered.
class TRecordingStream : public TMemoryStream {
  KX_CLASS(TRecordingStream, TMemoryStream)
 public:
  enum TMode { Normal, Raise, Short };
  int32_t Write(std::span<const uint8_t> Buffer, int32_t Offset, int32_t Count) override {
    Writes.push_back(Count);
    if (Mode == Raise) throw EStreamWriteError();
    if (Mode == Short) return Count / 2;
    return TMemoryStream::Write(Buffer, Offset, Count);
  }
  std::string Bytes() const { return std::string(reinterpret_cast<const char*>(Memory().data()), Memory().size()); }
  std::vector<int32_t> Writes;
  TMode Mode = Normal;
};

std::string Str(const TByteString& S) { return S.ToAnsi(); }

TByteString Collect(void (*Fill)(TTextSaver*)) {
  TRef<TBytesTextSaver> S = MakeRef<TBytesTextSaver>();
  Fill(S.Get());
  return S->TakeBytes();
}

}  // namespace

TEST(kxIniInterfaces, StreamSaverWritesFullBuffersThenTheRestOnRelease) {
  TRef<TRecordingStream> Stream = MakeRef<TRecordingStream>();
  std::vector<uint8_t> Data(100000);
  for (size_t I = 0; I < Data.size(); ++I) Data[I] = uint8_t(I * 7);
  TStreamTextSaver* Saver = New<TStreamTextSaver>(Stream.Get(), false);
  Saver->WriteBytes(Data, 0, int32_t(Data.size()));
  EXPECT_EQ(Stream->Writes, (std::vector<int32_t>{32768, 32768, 32768}));
  Free(Saver);
  EXPECT_EQ(Stream->Writes, (std::vector<int32_t>{32768, 32768, 32768, 1696}));
  EXPECT_EQ(Stream->Bytes(), std::string(Data.begin(), Data.end()));
  EXPECT_EQ(Stream->RefCount(), 1);  // not owned: not freed
}

TEST(kxIniInterfaces, OwnedStreamIsFreedByFinish) {
  TRecordingStream* Stream = New<TRecordingStream>();
  Stream->AddRef();  // keep one to look at after the saver is gone
  TStreamTextSaver* Saver = New<TStreamTextSaver>(Stream, true);
  Saver->WriteAscii("abc");
  Free(Saver);
  EXPECT_EQ(Stream->Bytes(), "abc");
  EXPECT_EQ(Stream->RefCount(), 1);
  Free(Stream);

  // A nil stream is never owned; its bytes are dropped.
  TStreamTextSaver* Empty = New<TStreamTextSaver>(nullptr, true);
  EXPECT_FALSE(Empty->OwnStream);
  Empty->WriteAscii("lost");
  Free(Empty);
}

TEST(kxIniInterfaces, FailedWritesRaiseFromFlushAndNeverFromRelease) {
  for (TRecordingStream::TMode Mode : {TRecordingStream::Raise, TRecordingStream::Short}) {
    TRecordingStream* Stream = New<TRecordingStream>();
    Stream->AddRef();
    Stream->Mode = Mode;
    TStreamTextSaver* Saver = New<TStreamTextSaver>(Stream, true);
    Saver->WriteAscii("data");
    EXPECT_THROW(Saver->Flush(), EStreamWriteError);
    EXPECT_EQ(Saver->Count, 0);  // a failed piece is not written again
    Saver->WriteAscii("more");
    Free(Saver);  // the failing last flush is dropped; the stream is still freed
    EXPECT_EQ(Stream->Writes.size(), 2u);
    EXPECT_EQ(Stream->RefCount(), 1);
    Free(Stream);
  }
}

TEST(kxIniInterfaces, TextIsEncodedPerCodeUnit) {
  // A character above U+FFFF becomes two 3-byte sequences.
  const TByteString B = Collect([](TTextSaver* S) { S->WriteText(u"a\U0001F600\u00E9\u20AC"); });
  EXPECT_EQ(Str(B), "a\xED\xA0\xBD\xED\xB8\x80\xC3\xA9\xE2\x82\xAC");

  // Index and Count are clamped to the string.
  const TByteString C = Collect([](TTextSaver* S) {
    S->WriteText(u"hello", 0, 2);
    S->WriteText(u"hello", 4, 100);
    S->WriteText(u"hello", 9, 1);
    S->WriteLine(u"!");
    S->WriteSpaces(200);
    S->WriteBytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("xyz"), 3), -4, 2);
  });
  EXPECT_EQ(Str(C), "helo!\r\n" + std::string(200, ' ') + "xy");
}

TEST(kxIniInterfaces, TextNeverSplitsASequenceAtAFlush) {
  TRef<TRecordingStream> Stream = MakeRef<TRecordingStream>();
  TStreamTextSaver* Saver = New<TStreamTextSaver>(Stream.Get(), false);
  Saver->WriteBytes(std::vector<uint8_t>(32767, 'x'), 0, 32767);  // one byte left
  Saver->WriteText(u"\u20AC\u00E9");
  Free(Saver);
  ASSERT_EQ(Stream->Writes.size(), 2u);
  EXPECT_EQ(Stream->Writes[0], 32767);  // the euro sign went whole into the next piece
  EXPECT_EQ(Stream->Bytes().substr(32767), "\xE2\x82\xAC\xC3\xA9");
}

TEST(kxIniInterfaces, BytesSaverGrowsAndHandsOverExactly) {
  TRef<TBytesTextSaver> S = MakeRef<TBytesTextSaver>();
  EXPECT_EQ(S->Capacity, 0);
  S->WriteAscii("a");
  EXPECT_EQ(S->Capacity, 4096);
  S->WriteBytes(std::vector<uint8_t>(5000, 'b'), 0, 5000);
  EXPECT_EQ(S->Capacity, 8192);
  S->WriteBOM();
  S->NewLine();
  S->Finish();
  EXPECT_EQ(S->Buffer.Length(), 5006);
  EXPECT_EQ(S->Capacity, 0);
  S->Finish();  // a second Finish keeps the text
  const TByteString T = S->TakeBytes();
  EXPECT_EQ(Str(T), "a" + std::string(5000, 'b') + "\xEF\xBB\xBF\r\n");
}

namespace {
class TNoRoomSaver : public TTextSaver {
  KX_CLASS(TNoRoomSaver, TTextSaver)
 public:
  void Flush() override { ++Flushes; }  // makes no room
  int Flushes = 0;
};
}  // namespace

TEST(kxIniInterfaces, FlushThatMakesNoRoomStopsTheWrite) {
  kxtest::StdOutCapture Out;
  kxtest::ExpectAssertions Expect;
  TRef<TNoRoomSaver> S = MakeRef<TNoRoomSaver>();
  S->WriteAscii("abc");
  S->WriteText(u"abc");
  S->NewLine();
  EXPECT_EQ(S->Count, 0);
  EXPECT_EQ(Expect.Count(), 3);
  EXPECT_NE(Out.Text().find(" at kxIniInterfaces line:"), std::string::npos);
}

namespace {
class TWriterStub : public TTextWriter {
  KX_CLASS(TWriterStub, TTextWriter)
 public:
  void WriteTo(TTextSaver* Saver) override { Saver->WriteLine(u"stub"); }
};
}  // namespace

TEST(kxIniInterfaces, WriteObjectCallsTheWriter) {
  TRef<TWriterStub> W = MakeRef<TWriterStub>();
  TRef<TBytesTextSaver> S = MakeRef<TBytesTextSaver>();
  S->WriteObject(W.Get());
  S->WriteObject(nullptr);
  EXPECT_EQ(Str(S->TakeBytes()), "stub\r\n");
}
