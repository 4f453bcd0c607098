/*
 * Tests the JPEG loader and, apart from it, the scan that collects an ICC profile. The loader
 * tests build files in memory, some of them damaged on purpose, load them, and then decode and
 * compare sizes, pixels, progress events and error lines. Loading already parses the header, while
 * the scans are read by Decode, so where a fault surfaces depends on which part of the file
 * carries it. The profile tests assemble marker segments by hand and read them straight from a
 * stream, without a loader.
 */
#include "imaging/kxJpegPas.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "services/jdLog.h"
#include "tests/imaging/ImagingTestSupport.h"
#include "tests/imaging/JpegTestSupport.h"

namespace {

using kxtest::JpegKind;
using kxtest::MakeFlatJpeg;

// A memory stream that may claim a larger size than the bytes it holds.
class TClaimingStream : public TMemoryStream {
  KX_CLASS(TClaimingStream, TMemoryStream)
 public:
  // A negative ClaimedSize means the real size is reported. Reads are not overridden, so a larger
  // claim still ends at the bytes held.
  int64_t GetSize() override { return ClaimedSize >= 0 ? ClaimedSize : TMemoryStream::GetSize(); }
  int64_t ClaimedSize = -1;
};

// The caller owns the stream and has to free it or hand it to a TRef.
TMemoryStream* StreamOf(const std::vector<uint8_t>& Bytes) {
  auto* S = New<TMemoryStream>();
  S->SetBuffer(Bytes);
  return S;
}

// The local reference lets go of the stream on return, so this works because the loader keeps its
// own copy of the bytes for Decode. The size limit is the largest int32, so nothing is cut off.
// The caller frees the loader.
TJpegLoader* LoaderOf(const std::vector<uint8_t>& Bytes) {
  TRef<TMemoryStream> S = TRef<TMemoryStream>::Adopt(StreamOf(Bytes));
  TJpegLoader* L = New<TJpegLoader>();
  L->LoadFromStream(S.Get(), 0x7FFFFFFF);
  return L;
}

// The lines a log receives while it is installed.
class TCaptureLog : public TLog {
  KX_CLASS(TCaptureLog, TLog)
 public:
  // Lines are kept in the order of arrival, so a test can compare both their number and their
  // text.
  void DoWrite(const UnicodeString& Msg) override { Lines.push_back(Msg); }
  std::vector<UnicodeString> Lines;
};

class JpegLoaderTest : public kxtest::ImagingTest {};

TEST_F(JpegLoaderTest, HeaderFacts) {
  struct Case {
    JpegKind Kind;
    bool Grey, Progressive;
  } Cases[] = {{JpegKind::Baseline, false, false}, {JpegKind::Progressive, false, true},
               {JpegKind::Restarts, false, false}, {JpegKind::Grey, true, false},
               {JpegKind::Rgb, false, false},      {JpegKind::Cmyk, false, false},
               {JpegKind::Ycck, false, false}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(int(C.Kind));
    TJpegLoader* L = LoaderOf(MakeFlatJpeg(101, 37, C.Kind, 50, 100, 200));
    EXPECT_EQ(L->GetSize().CX, 101);
    EXPECT_EQ(L->GetSize().CY, 37);
    EXPECT_EQ(L->Data->Grayscale, C.Grey);
    EXPECT_EQ(L->Progressive, C.Progressive);
    EXPECT_FALSE(L->Data->UnsupportedColorSpace);
    // The loader's copy must hold the whole file, not just the header it has parsed. Building the
    // picture again with the same arguments gives the length to compare with.
    EXPECT_EQ(L->Data->Stream->GetSize(), int32_t(MakeFlatJpeg(101, 37, C.Kind, 50, 100, 200).size()));
    Free(L);
  }
  // A loader that was given no data reports a size of 0, has its default settings, and raises from
  // Decode instead of returning an empty bitmap.
  TJpegLoader* L = New<TJpegLoader>();
  EXPECT_EQ(L->GetSize().CX, 0);
  EXPECT_TRUE(L->Smoothing);
  EXPECT_EQ(L->Quality, 90);
  EXPECT_EQ(L->Performance, jp_BestQuality);
  EXPECT_THROW((void)L->Decode(js_FullSize), EJpegError);  // no data
  Free(L);
}

// Every new loader takes its settings from the module-wide TJPEGDefaults record.
TEST_F(JpegLoaderTest, NewLoadersCopyTheDefaults) {
  // The defaults are global state, so they are saved here and put back as soon as the loader
  // exists. That order also proves that the loader copied the values when it was made and does not
  // look them up later.
  const TJPEGDefaults Saved = JPEGDefaults;
  TJPEGDefaults D;
  EXPECT_EQ(D.CompressionQuality, 90);
  EXPECT_TRUE(D.Smoothing);
  D.CompressionQuality = 40;
  D.Grayscale = true;
  D.Performance = jp_BestSpeed;
  D.PixelFormat = jf_8Bit;
  D.ProgressiveDisplay = true;
  D.ProgressiveEncoding = true;
  D.Scale = js_Quarter;
  D.Smoothing = false;
  JPEGDefaults = D;
  TJpegLoader* L = New<TJpegLoader>();
  JPEGDefaults = Saved;
  EXPECT_EQ(L->Quality, 40);
  EXPECT_TRUE(L->Grayscale);
  EXPECT_EQ(L->Performance, jp_BestSpeed);
  EXPECT_EQ(L->PixelFormat, jf_8Bit);
  EXPECT_TRUE(L->ProgressiveDisplay);
  // ProgressiveEncoding is the default behind Progressive. Loading a file replaces this value with
  // what the file's header says, as the header test shows.
  EXPECT_TRUE(L->Progressive);
  EXPECT_EQ(L->Scale, js_Quarter);
  EXPECT_FALSE(L->Smoothing);
  Free(L);
}

// Rows come out top first in B, G, R order: quadrants of four colours.
TEST_F(JpegLoaderTest, DecodeKeepsOrientationAndByteOrder) {
  // The colours are written B, G, R, so {0, 0, 255} is red. Four different corners reveal a
  // flipped or mirrored picture as well as swapped channels.
  const TFColor Quad[4] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {40, 90, 160}};  // TL, TR, BL, BR
  for (JpegKind Kind : {JpegKind::Baseline, JpegKind::Progressive, JpegKind::Rgb, JpegKind::Cmyk}) {
    SCOPED_TRACE(int(Kind));
    kxtest::JpegParams Pic;
    Pic.Width = 64;
    Pic.Height = 64;
    Pic.Kind = Kind;
    Pic.Pixel = [&](int X, int Y, uint8_t Bgr[3]) {
      // The row adds 2 and the column adds 1: the pixel at X = 48, Y = 16 takes Quad[0 + 1], the
      // green top right.
      const TFColor& C = Quad[(Y >= 32 ? 2 : 0) + (X >= 32 ? 1 : 0)];
      Bgr[0] = C.B;
      Bgr[1] = C.G;
      Bgr[2] = C.R;
    };
    TJpegLoader* L = LoaderOf(kxtest::MakeJpeg(Pic));
    TDibBitmap* B = L->Decode(js_FullSize);
    ASSERT_EQ(B->DIB->Bpp(), 24);
    EXPECT_EQ(B->GetPixelFormat(), pfR8G8B8);
    // These are the X, Y centres of the quadrants, far from the borders where lossy coding may
    // blend neighbouring colours. The small tolerance below covers the rounding that remains.
    const int Px[4][2] = {{16, 16}, {48, 16}, {16, 48}, {48, 48}};
    for (int Q = 0; Q < 4; ++Q) {
      const TFColor Got = B->Pixels24(Px[Q][1])[Px[Q][0]];
      EXPECT_NEAR(Got.B, Quad[Q].B, 3) << Q;
      EXPECT_NEAR(Got.G, Quad[Q].G, 3) << Q;
      EXPECT_NEAR(Got.R, Quad[Q].R, 3) << Q;
    }
    EXPECT_EQ(L->Scale, js_FullSize);
    Free(B);
    Free(L);
  }
}

// 600 ms pass between any two readings of the clock.
uint64_t SteppingNow = 0;
// The clock counts microseconds and moves when it is read, so elapsed time depends on the number
// of readings and not on the speed of the machine.
uint64_t SteppingClock() { return SteppingNow += 600000; }

struct ProgressEvent {
  TProgressStage Stage;
  int Percent;
  bool Redraw;
  TRect R;
};

// The loader is bound to the address of this recorder, so the recorder has to stay alive for as
// long as the loader may report progress.
struct ProgressRecorder {
  std::vector<ProgressEvent> Events;
  bool ThrowWhileRunning = false;
  void OnProgress(TObject*, TProgressStage Stage, uint8_t Percent, bool Redraw, const TRect& R, const std::string&) {
    Events.push_back({Stage, Percent, Redraw, R});
    // The event is stored before the throw, so the list also shows the call that stopped the
    // decode. Starting and ending calls do not throw.
    if (ThrowWhileRunning && Stage == ps_Running) throw std::runtime_error("stop");
  }
};

TEST_F(JpegLoaderTest, ProgressEveryIntervalAfterTheFirstCall) {
  // The counter is shared by the tests that use this clock, so each of them sets its own starting
  // point.
  SteppingNow = 1000000000;
  kxtest::HookGuard Clock(platform::TestClock, SteppingClock);
  for (JpegKind Kind : {JpegKind::Baseline, JpegKind::Progressive}) {
    SCOPED_TRACE(int(Kind));
    TJpegLoader* L = LoaderOf(MakeFlatJpeg(64, 240, Kind, 10, 20, 30));
    ProgressRecorder Rec;
    L->OnProgress = TOnJpegProgress::Bind<&ProgressRecorder::OnProgress>(&Rec);
    TDibBitmap* B = L->Decode(js_FullSize);
    Free(B);
    // Four events are the starting one, the ending one and at least two running ones between them,
    // enough to compare percentages.
    ASSERT_GE(Rec.Events.size(), 4u);
    EXPECT_EQ(Rec.Events.front().Stage, ps_Starting);
    EXPECT_EQ(Rec.Events.front().Percent, 0);
    EXPECT_EQ(Rec.Events.back().Stage, ps_Ending);
    EXPECT_EQ(Rec.Events.back().Percent, 100);
    EXPECT_FALSE(Rec.Events.back().Redraw);
    // Starting at -1 lets the first running event report 0 percent and still count as a change.
    int Last = -1;
    for (size_t I = 1; I + 1 < Rec.Events.size(); ++I) {
      const ProgressEvent& E = Rec.Events[I];
      EXPECT_EQ(E.Stage, ps_Running);
      EXPECT_GT(E.Percent, Last);  // only changed percentages are reported
      EXPECT_LE(E.Percent, 100);
      Last = E.Percent;
      EXPECT_EQ(E.R.Left, 0);
      EXPECT_EQ(E.R.Right, 64);
      EXPECT_LE(E.R.Top, E.R.Bottom);
      EXPECT_LE(E.R.Bottom, 240);
      // A redraw is asked for when the finished strip is more than 3 rows high: rows 10 to 14 make
      // 4 and redraw, rows 10 to 13 make 3 and do not.
      EXPECT_EQ(E.Redraw, E.R.Bottom - E.R.Top > 3);
    }
    Free(L);
  }
}

TEST_F(JpegLoaderTest, ProgressHandlerExceptionLeavesTheDecode) {
  SteppingNow = 1000000000;
  kxtest::HookGuard Clock(platform::TestClock, SteppingClock);
  TJpegLoader* L = LoaderOf(MakeFlatJpeg(64, 240, JpegKind::Baseline, 10, 20, 30));
  // This differs from the scale passed to Decode below, so the check after the exception can tell
  // a restored setting from one that Decode left behind.
  L->Scale = js_Quarter;
  ProgressRecorder Rec;
  Rec.ThrowWhileRunning = true;
  L->OnProgress = TOnJpegProgress::Bind<&ProgressRecorder::OnProgress>(&Rec);
  // The handler's own exception type must come through, not an EJpegError, and the ending event is
  // still sent on the way out.
  EXPECT_THROW((void)L->Decode(js_FullSize), std::runtime_error);
  EXPECT_EQ(Rec.Events.back().Stage, ps_Ending);
  EXPECT_EQ(L->Scale, js_Quarter);  // put back on the way out
  // The loader is still usable.
  Rec.ThrowWhileRunning = false;
  // An eighth of 64 x 240 is 8 x 30.
  TDibBitmap* B = L->Decode(js_Eighth);
  EXPECT_EQ(B->GetWidth(), 8);
  EXPECT_EQ(B->GetHeight(), 30);
  Free(B);
  Free(L);
}

// The DC table's code counts: lengths 1..16 right after the segment's 3 header bytes.
std::vector<uint8_t> WithCorruptHuffman(bool KeepSymbolCount) {
  // The flag decides when the damage is noticed. With the symbol count kept, the header still
  // parses and Decode fails; without it, loading already fails.
  std::vector<uint8_t> F = MakeFlatJpeg(32, 32, JpegKind::Baseline, 50, 100, 200);
  const long Dht = kxtest::FindMarker(F, 0xC4);
  EXPECT_GT(Dht, 0);
  // The marker takes 2 bytes, the segment length 2 and the table's class and number 1, so the
  // count for codes of length 1 lies 5 bytes after the marker's start.
  uint8_t* Counts = &F[size_t(Dht) + 5];
  if (KeepSymbolCount) {
    // Three codes of length 1 cannot exist: the table is rejected when a scan starts.
    EXPECT_GE(Counts[2], 3);
    // Moving 3 codes from length 3 to length 1 leaves the total alone, so the segment length still
    // fits the symbols. One bit can tell just two codes apart.
    Counts[0] += 3;
    Counts[2] -= 3;
  } else {
    // The counts add up to 16 * 255 = 4080, while a table has room for 256 symbols.
    for (int I = 0; I < 16; ++I) Counts[I] = 0xFF;  // more symbols than a table holds
  }
  return F;
}

bool IsJpegErrorLine(const std::string& Line) {
  // The error number and the address vary, so they are matched by shape. The unit name and the
  // line number are matched literally and have to follow the source if the report moves there.
  static const std::regex Re("^Assertion: JPEG error #[0-9]+ at kxJpegPas line:165 addr [0-9A-F]{8,}$");
  return std::regex_match(Line, Re);
}

TEST_F(JpegLoaderTest, LibraryErrorsReportOnceAndRaise) {
  {
    kxtest::ExpectAssertions Expect;
    kxtest::StdOutCapture Out;
    TMemoryStream* S = StreamOf(WithCorruptHuffman(false));
    TJpegLoader* L = New<TJpegLoader>();
    EXPECT_THROW(L->LoadFromStream(S, 0x7FFFFFFF), EJpegError);
    // One failure must give one line and one assertion, even though it is both reported and
    // raised.
    ASSERT_EQ(Out.Lines().size(), 1u);
    EXPECT_TRUE(IsJpegErrorLine(Out.Lines()[0])) << Out.Lines()[0];
    EXPECT_EQ(Expect.Count(), 1);
    Free(L);
    Free(S);
  }
  {
    kxtest::ExpectAssertions Expect;
    kxtest::StdOutCapture Out;
    TJpegLoader* L = LoaderOf(WithCorruptHuffman(true));
    EXPECT_EQ(L->GetSize().CX, 32);  // the header is sound
    ProgressRecorder Rec;
    L->OnProgress = TOnJpegProgress::Bind<&ProgressRecorder::OnProgress>(&Rec);
    EXPECT_THROW((void)L->Decode(js_FullSize), EJpegError);
    ASSERT_EQ(Out.Lines().size(), 1u);
    EXPECT_TRUE(IsJpegErrorLine(Out.Lines()[0])) << Out.Lines()[0];
    // The table is rejected before any row comes out, so no running event appears, yet the
    // starting event still gets its ending partner.
    ASSERT_EQ(Rec.Events.size(), 2u);
    EXPECT_EQ(Rec.Events[0].Stage, ps_Starting);
    EXPECT_EQ(Rec.Events[1].Stage, ps_Ending);
    Free(L);
  }
}

TEST_F(JpegLoaderTest, ShortReadsAndOversizedHeaders) {
  const std::vector<uint8_t> F = MakeFlatJpeg(40, 30, JpegKind::Baseline, 50, 100, 200);
  // A stream that announces more than it gives: the copy is what came.
  auto* S = New<TClaimingStream>();
  S->SetBuffer(F);
  S->ClaimedSize = int64_t(F.size()) + 100;
  TJpegLoader* L = New<TJpegLoader>();
  L->LoadFromStream(S, 0x7FFFFFFF);
  EXPECT_EQ(L->Data->Stream->GetSize(), int32_t(F.size()));
  EXPECT_EQ(L->GetSize().CX, 40);
  // MaxSize cuts the copy; nothing read leaves a 0 x 0 picture.
  S->SetPosition(0);
  // The first load has moved the stream's position, hence the rewind above. The same loader is
  // used again, so its earlier 40 x 30 size must be cleared and not left over.
  L->LoadFromStream(S, 0);
  EXPECT_EQ(L->GetSize().CX, 0);
  EXPECT_EQ(L->Data->Stream->GetSize(), 0);
  Free(S);

  // Frame headers beyond the pixel cap are not taken (no assertion: not an error of the library).
  const long Sof = kxtest::FindMarker(F, 0xC0);
  ASSERT_GT(Sof, 0);
  // The first product is 4290250000, which does not fit in 32 bits, so the comparison below widens
  // W before multiplying. The last pair shows that a long side alone is not refused.
  for (auto [W, H] : {std::pair{65500, 65500}, std::pair{20000, 20000}, std::pair{65500, 1}}) {
    std::vector<uint8_t> Big = F;
    // The frame header has the 2 marker bytes, 2 length bytes and 1 precision byte, then height
    // and width with the high byte first. The scan data still belongs to a 40 x 30 picture, so an
    // accepted size is checked but not decoded.
    Big[size_t(Sof) + 5] = uint8_t(H >> 8);
    Big[size_t(Sof) + 6] = uint8_t(H);
    Big[size_t(Sof) + 7] = uint8_t(W >> 8);
    Big[size_t(Sof) + 8] = uint8_t(W);
    TJpegLoader* B = LoaderOf(Big);
    const bool Allowed = int64_t(W) * H <= MaxBitmapPixels;
    EXPECT_EQ(B->GetSize().CX, Allowed ? W : 0) << W << " x " << H;
    if (!Allowed) {
      EXPECT_THROW((void)B->Decode(js_Eighth), EJpegError);
    }
    Free(B);
  }
  Free(L);
}

TEST_F(JpegLoaderTest, LoadFromFileThroughTheHook) {
  const std::string Folder = kxtest::MakeTestFolder("jpeg");
  const std::vector<uint8_t> F = MakeFlatJpeg(30, 20, JpegKind::Progressive, 1, 2, 3);
  kxtest::WriteFileText(Folder + "/a.jpg", std::string(F.begin(), F.end()));
  TJpegLoader* L = New<TJpegLoader>();
  L->LoadFromFile(kxtest::U16(Folder + "/missing.jpg"));
  // The loader is new, so Data stays null when the file cannot be opened. No exception is expected
  // either.
  EXPECT_EQ(L->Data, nullptr);  // no stream: nothing happens
  L->LoadFromFile(kxtest::U16(Folder + "/a.jpg"));
  EXPECT_EQ(L->GetSize().CX, 30);
  EXPECT_EQ(L->GetSize().CY, 20);
  EXPECT_TRUE(L->Progressive);
  Free(L);
}

// Buffered-image mode shows every scan of a progressive file and ends with a
// final pass under the saved settings; 8-bit output comes with a palette.
TEST_F(JpegLoaderTest, ProgressiveDisplayPassesAndPalettes) {
  struct Case {
    TJPEGPerformance Performance;
    TJPEGPixelFormat Format;
    int Tolerance;  // on the mean colour: ordered dither spreads single pixels
  } Cases[] = {{jp_BestQuality, jf_24Bit, 3}, {jp_BestSpeed, jf_24Bit, 3},
               {jp_BestQuality, jf_8Bit, 12}, {jp_BestSpeed, jf_8Bit, 6}};
  // One flat colour makes the average over the whole bitmap comparable with 50, 100, 200, whatever
  // the dithering does to single pixels.
  const std::vector<uint8_t> F = MakeFlatJpeg(48, 40, JpegKind::Progressive, 50, 100, 200);
  for (const Case& C : Cases) {
    SCOPED_TRACE(int(C.Performance) * 10 + int(C.Format));
    TJpegLoader* L = LoaderOf(F);
    ASSERT_TRUE(L->Progressive);
    L->ProgressiveDisplay = true;
    L->Performance = C.Performance;
    L->PixelFormat = C.Format;
    ProgressRecorder Rec;
    L->OnProgress = TOnJpegProgress::Bind<&ProgressRecorder::OnProgress>(&Rec);
    TDibBitmap* B = L->Decode(js_Half);
    ASSERT_EQ(B->GetWidth(), 24);
    const bool Eight = C.Format == jf_8Bit;
    ASSERT_EQ(B->DIB->Bpp(), Eight ? 8 : 24);
    // The final event asks for a redraw when there is a palette; the 24-bit runs end without one.
    EXPECT_EQ(Rec.Events.back().Redraw, Eight);  // a palette was set
    if (Eight) {
      EXPECT_GE(L->PaletteCount, 1);
      EXPECT_LE(L->PaletteCount, 236);
    } else {
      EXPECT_EQ(L->PaletteCount, 0);
    }
    int64_t Sum[3] = {0, 0, 0};
    for (int Y = 0; Y < B->GetHeight(); ++Y)
      for (int X = 0; X < B->GetWidth(); ++X) {
        // An 8-bit pixel is an index, so its colour has to be looked up in the loader's palette
        // before it is added.
        const TFColor P = Eight ? L->Palette[B->Pixels8(Y)[X]] : B->Pixels24(Y)[X];
        Sum[0] += P.B;
        Sum[1] += P.G;
        Sum[2] += P.R;
      }
    // Half of 48 x 40 is 24 x 20, so the sums are divided by 480.
    const int64_t N = int64_t(B->GetWidth()) * B->GetHeight();
    EXPECT_NEAR(double(Sum[0]) / double(N), 50, C.Tolerance);
    EXPECT_NEAR(double(Sum[1]) / double(N), 100, C.Tolerance);
    EXPECT_NEAR(double(Sum[2]) / double(N), 200, C.Tolerance);
    Free(B);
    Free(L);
  }
}

// A file cut inside its scan still decodes: the source supplies an end of image.
TEST_F(JpegLoaderTest, TruncatedScanDecodesWhatIsThere) {
  for (JpegKind Kind : {JpegKind::Baseline, JpegKind::Progressive, JpegKind::Cmyk}) {
    SCOPED_TRACE(int(Kind));
    std::vector<uint8_t> F = MakeFlatJpeg(96, 96, Kind, 50, 100, 200);
    const long Sos = kxtest::FindMarker(F, 0xDA);
    ASSERT_GT(Sos, 0);
    // The 40 bytes count from the start of the scan marker and include the scan header, so just a
    // few bytes of picture data remain. The frame header is intact, which is why the full
    // dimensions still come out.
    F.resize(size_t(Sos) + 40);
    TJpegLoader* L = LoaderOf(F);
    TDibBitmap* B = L->Decode(js_Half);
    EXPECT_EQ(B->GetWidth(), 48);
    EXPECT_EQ(B->GetHeight(), 48);
    Free(B);
    Free(L);
  }
}

// A progressive file whose last scan is repeated Copies more times.
std::vector<uint8_t> WithRepeatedLastScan(int Copies) {
  std::vector<uint8_t> F = MakeFlatJpeg(16, 16, JpegKind::Progressive, 50, 100, 200);
  // The search runs backwards from the end marker to find the last scan. It cannot stop inside
  // picture data, because JPEG follows a 0xFF data byte there with a zero.
  size_t Sos = F.size() - 2;
  while (Sos > 0 && !(F[Sos] == 0xFF && F[Sos + 1] == 0xDA)) --Sos;
  EXPECT_GT(Sos, 0u);
  const std::vector<uint8_t> Scan(F.begin() + long(Sos), F.end() - 2);  // up to the end marker
  // Inserting may move the vector's storage, so the position before the end marker is worked out
  // again on every pass, and the scan comes from a separate copy.
  for (int I = 0; I < Copies; ++I) F.insert(F.end() - 2, Scan.begin(), Scan.end());
  return F;
}

// Repeated scans are legal, so 50 extra ones must decode, but 600 are refused with the usual
// single error line. Loading succeeds in both cases because the scans are read by Decode.
TEST_F(JpegLoaderTest, EndlessScanListsAreRefused) {
  {
    TJpegLoader* L = LoaderOf(WithRepeatedLastScan(50));
    TDibBitmap* B = L->Decode(js_FullSize);
    EXPECT_EQ(B->GetWidth(), 16);
    Free(B);
    Free(L);
  }
  kxtest::ExpectAssertions Expect;
  kxtest::StdOutCapture Out;
  TJpegLoader* L = LoaderOf(WithRepeatedLastScan(600));
  EXPECT_THROW((void)L->Decode(js_FullSize), EJpegError);
  ASSERT_EQ(Out.Lines().size(), 1u);
  EXPECT_TRUE(IsJpegErrorLine(Out.Lines()[0])) << Out.Lines()[0];
  Free(L);
}

// ---- the ICC profile scan ----

std::string Seg(uint8_t Marker, const std::string& Payload) {
  // The stored length counts its own 2 bytes but not the marker, and goes high byte first: a
  // payload of 3 bytes is written as 0, 5.
  const size_t Len = Payload.size() + 2;
  return std::string{char(0xFF), char(Marker), char(Len >> 8), char(Len & 0xFF)} + Payload;
}
std::string Icc(int Number, int Total, const std::string& Data) {
  // The 12 characters include the terminating zero of the signature. With the chunk number and the
  // total, which count from 1, the head is 14 bytes long.
  return Seg(0xE2, std::string("ICC_PROFILE", 12) + char(Number) + char(Total) + Data);
}
const std::string SOI = "\xFF\xD8";
const std::string SOS = Seg(0xDA, std::string(10, '\0'));

TByteDynArray ScanOf(const std::string& Bytes, int64_t Position = 0) {
  TMemoryStream* S = StreamOf(std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
  S->SetPosition(Position);
  TByteDynArray R = ReadJpegIccProfile(S);
  Free(S);
  return R;
}
std::string TextOf(const TByteDynArray& A) { return std::string(reinterpret_cast<const char*>(A.Data()), size_t(A.Length())); }

TEST_F(JpegLoaderTest, IccScanTakesMarkedChunksInOrder) {
  // FlashPix data uses the same APP2 marker as ICC chunks, so the scan has to tell them apart by
  // signature. The explicit length keeps the zero bytes in the string.
  const std::string FlashPix = Seg(0xE2, std::string("FPXR\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20));
  const std::string Exif = Seg(0xE1, "Exif\0\0 not a profile");
  struct Case {
    const char* Name;
    std::string Bytes;
    std::string Want;
  } Cases[] = {
      {"one chunk", SOI + Icc(1, 1, "profile") + SOS, "profile"},
      {"FlashPix APP2 first", SOI + Exif + FlashPix + Icc(1, 1, "profile") + SOS, "profile"},
      {"two chunks in file order", SOI + Icc(1, 2, "abc") + Seg(0xDB, "q") + Icc(2, 2, "def") + SOS, "abcdef"},
      {"two chunks reversed", SOI + Icc(2, 2, "def") + Icc(1, 2, "abc") + SOS, "abcdef"},
      {"a chunk missing", SOI + Icc(1, 2, "abc") + SOS, ""},
      {"a chunk twice", SOI + Icc(1, 2, "abc") + Icc(1, 2, "abc") + Icc(2, 2, "d") + SOS, ""},
      {"counts disagree", SOI + Icc(1, 2, "abc") + Icc(2, 3, "def") + SOS, ""},
      {"chunk number 0", SOI + Icc(0, 1, "abc") + SOS, ""},
      {"chunks after the scan start", SOI + SOS + Icc(1, 1, "late"), ""},
      {"no SOI first", Icc(1, 1, "profile") + SOS, ""},
      {"length below 2", SOI + Icc(1, 1, "profile") + std::string("\xFF\xE1\x00\x01", 4) + SOS, ""},
      {"ICC chunk shorter than its 14-byte head",
       SOI + Icc(1, 1, "profile") + Seg(0xE2, std::string("ICC_PROFILE\0\1", 13)) + SOS, ""},
      // Other APP2 data is skipped whatever its length.
      {"short APP2 before the profile", SOI + Seg(0xE2, "8 bytes!") + Icc(1, 1, "profile") + SOS, "profile"},
      {"short APP2 between chunks", SOI + Icc(1, 2, "abc") + Seg(0xE2, "ICC_PRO") + Icc(2, 2, "def") + SOS, "abcdef"},
      {"empty APP2", SOI + Seg(0xE2, "") + Icc(1, 1, "profile") + SOS, "profile"},
      {"13-byte APP2 of other data", SOI + Seg(0xE2, "ICC_PROFILE!x") + Icc(1, 1, "profile") + SOS, "profile"},
      {"payload cut off", SOI + Icc(1, 1, "profile").substr(0, 20), ""},
      {"end of data after a whole profile", SOI + Icc(1, 1, "profile"), "profile"},
  };
  for (const Case& C : Cases) EXPECT_EQ(TextOf(ScanOf(C.Bytes)), C.Want) << C.Name;

  // The scan starts where the JPEG begins in the stream.
  EXPECT_EQ(TextOf(ScanOf("0123456789" + SOI + Icc(1, 1, "here") + SOS, 10)), "here");
  // From position 0 the scan meets a digit where the start marker should be, and it does not
  // search ahead for one.
  EXPECT_EQ(TextOf(ScanOf("0123456789" + SOI + Icc(1, 1, "here") + SOS, 0)), "");

  // Over 100 MiB: no scan at all.
  auto* Big = New<TClaimingStream>();
  const std::string Bytes = SOI + Icc(1, 1, "profile") + SOS;
  Big->SetBuffer(std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
  // The limit is 100 * 1048576 = 104857600 bytes and is inclusive, so one byte more is refused.
  // The refused call leaves the position alone, so the next call can read from the start without a
  // rewind.
  Big->ClaimedSize = 104857601;
  EXPECT_EQ(ReadJpegIccProfile(Big).Length(), 0);
  Big->ClaimedSize = 104857600;
  EXPECT_EQ(ReadJpegIccProfile(Big).Length(), 7);
  Free(Big);
}

TEST_F(JpegLoaderTest, IccScanLogsBadMarkers) {
  auto* Log = New<TCaptureLog>();
  SetLog(Log);
  // The offsets in the messages count from the first byte: the second $FF of the first case is at
  // 1, and the stray zero after SOI is at 2. Data that ends where a marker is due gives the
  // message without an offset.
  struct Case {
    std::string Bytes;
    std::vector<std::u16string> Lines;
  } Cases[] = {
      {"\xFF\xFF\xD8" + Icc(1, 1, "p") + SOS, {u"Error: duplicate $FF encountered at 1"}},
      {SOI + std::string("\x00", 1), {u"Error: marker expected at 2"}},
      {SOI + "\xFF", {u"Jpeg Marker expected"}},
      {SOI, {u"Jpeg Marker expected"}},
      {SOI + SOS, {}},
  };
  for (const Case& C : Cases) {
    // One log serves all the cases, so the lines of the case before have to go first.
    Log->Lines.clear();
    ScanOf(C.Bytes);
    // A wrong count ends the test here, before the loop could index past the captured lines. The
    // loop compares line endings, so a prefix in front of the message is accepted.
    ASSERT_EQ(Log->Lines.size(), C.Lines.size());
    for (size_t I = 0; I < C.Lines.size(); ++I)
      EXPECT_TRUE(Log->Lines[I].ends_with(C.Lines[I])) << I;
  }
  // A doubled $FF is logged but tolerated, and the profile after it is still returned.
  EXPECT_EQ(TextOf(ScanOf("\xFF\xFF\xD8" + Icc(1, 1, "p") + SOS)), "p");
  // The log is global, so it is taken out again before other tests write to it.
  SetLog(nullptr);
}

TEST_F(JpegLoaderTest, ReadJpegWordAndByte) {
  TMemoryStream* S = StreamOf({0x12, 0x34, 0x56});
  uint16_t W = 0;
  uint8_t B = 0;
  EXPECT_TRUE(ReadJpegWord(S, W));
  // The first byte is the high one, as JPEG stores its words.
  EXPECT_EQ(W, 0x1234);
  EXPECT_FALSE(ReadJpegWord(S, W));  // one byte left
  // The position is set again because the failed read may already have used up the last byte.
  S->SetPosition(2);
  EXPECT_TRUE(ReadJpegByte(S, B));
  EXPECT_EQ(B, 0x56);
  EXPECT_FALSE(ReadJpegByte(S, B));
  Free(S);
}

}  // namespace
