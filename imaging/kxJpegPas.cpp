#include "imaging/kxJpegPas.h"

// The JPEG library's headers need FILE and size_t declared first.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <charconv>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "imaging/kxBitmap.h"
#include "services/SysThreadSupport.h"
#include "services/jdLog.h"

static_assert(JPEG_LIB_VERSION == 62, "the loader is written for the libjpeg 6b interface");

TJPEGDefaults JPEGDefaults;
bool FastJpegDecoding = true;

namespace {

constexpr const char* kModule = "kxJpegPas";
constexpr int32_t LineJpegError = 165;

constexpr uint32_t ProgressIntervalMs = 500;
constexpr int64_t MaxIccScanSize = 104857600;  // 100 MiB
constexpr int QuantizedColors = 236;
// Encoders write about a dozen scans; a file is refused past this many,
// since each scan of a progressive file is a pass over the whole picture.
constexpr int MaxProgressiveScans = 500;
const std::string NoMessage;

struct TJpegContext;

// The library sees only the leading public struct of each manager; the rest
// is ours, reached by casting the library's pointer back.
struct TErrorMgr {
  jpeg_error_mgr Pub;
  TJpegContext* Context;
};

struct TProgressMgr {
  jpeg_progress_mgr Pub;
  TJpegContext* Context;
  TJpegLoader* Loader;  // nil: the monitor does nothing
  int32_t LastPercent;
  uint32_t LastTick;
  int32_t LastRow;
};

// The library reads the TJStream's bytes in place: each refill hands it all
// that is left from the stream's position (a copy through a small buffer
// would only cost time, and would keep the library's Huffman decoder off its
// fast path, which wants several kilobytes in hand).
struct TSourceMgr {
  jpeg_source_mgr Pub;
  TJStream* Stream;
  bool StartOfFile;  // nothing has been read yet
  JOCTET EndOfImage[2];
};

// One use of the library: a header read or one decode.
struct TJpegContext {
  jpeg_decompress_struct Info;
  TErrorMgr Err;
  TProgressMgr Progress;
  TSourceMgr Source;
  std::jmp_buf Jump;
  char Message[256];           // the fatal error's text, set by the exit handler
  std::exception_ptr Pending;  // an exception of a progress handler, thrown after the jump
  // The settings the final pass of a buffered-image decode puts back.
  J_DCT_METHOD SavedDct;
  boolean SavedTwoPass;
  J_DITHER_MODE SavedDither;
  // Output rows from the picture's top (DIB rows), and one CMYK row.
  std::vector<JSAMPROW> Rows;
  std::vector<JSAMPLE> CmykRow;
};

// ---- the library's handlers ----

// "JPEG error #%d" with the message code for "%d", cut to 255 characters.
void FormatJpegError(char (&Out)[256], int Code) {
  constexpr std::string_view Prefix = "JPEG error #";
  std::memcpy(Out, Prefix.data(), Prefix.size());
  char* End = std::to_chars(Out + Prefix.size(), Out + sizeof(Out) - 1, Code).ptr;
  *End = 0;
}

// Must not return: the library cannot carry on after a fatal error. Only
// plain data is touched here; the report and the exception come after the jump.
[[noreturn]] void ErrorExit(j_common_ptr Cinfo) {
  TJpegContext* C = reinterpret_cast<TErrorMgr*>(Cinfo->err)->Context;
  FormatJpegError(C->Message, Cinfo->err->msg_code);
  std::longjmp(C->Jump, 1);
}

void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}
void FormatMessage(j_common_ptr, char* Buffer) { Buffer[0] = 0; }
void ResetErrorMgr(j_common_ptr Cinfo) {
  Cinfo->err->num_warnings = 0;
  Cinfo->err->msg_code = 0;
}

void ProgressMonitor(j_common_ptr Cinfo) {
  auto* P = reinterpret_cast<TProgressMgr*>(Cinfo->progress);
  // A few hundred bytes of repeated scans would otherwise keep the decoder
  // busy for minutes: refuse them as the library refuses a corrupt file.
  if (Cinfo->is_decompressor) {
    auto* D = reinterpret_cast<j_decompress_ptr>(Cinfo);
    if (D->progressive_mode && D->input_scan_number > MaxProgressiveScans) {
      Cinfo->err->msg_code = JERR_BAD_PROGRESSION;
      ErrorExit(Cinfo);
    }
  }
  TJpegLoader* Loader = P->Loader;
  if (!Loader) return;
  const uint32_t Now = SysTickCount();
  if (Now - P->LastTick < ProgressIntervalMs) return;
  const uint32_t Previous = P->LastTick;
  P->LastTick = Now;
  if (Previous == 0) return;  // the first call only records the time
  const jpeg_progress_mgr& Pub = P->Pub;
  if (Pub.pass_limit <= 0 || Pub.total_passes <= 0) return;  // nothing to measure against
  double Percent =
      (double(Pub.pass_counter) / double(Pub.pass_limit) + double(Pub.completed_passes)) * 100.0 /
      double(Pub.total_passes);
  Percent = std::clamp(Percent, 0.0, 100.0);
  const int32_t Whole = int32_t(Percent);  // toward zero
  if (Whole == P->LastPercent) return;
  P->LastPercent = Whole;
  auto* D = reinterpret_cast<j_decompress_ptr>(Cinfo);
  const int32_t Top = P->LastRow;
  int32_t Bottom = int32_t(D->output_scanline);
  if (Bottom < Top) Bottom = int32_t(D->output_height);  // a new pass began
  P->LastRow = int32_t(D->output_scanline);
  if (!Loader->OnProgress) return;
  // An exception must not unwind through the library's frames: it is kept
  // and thrown again once the jump has left them.
  bool Failed = false;
  try {
    Loader->OnProgress(Loader, ps_Running, uint8_t(Whole), Bottom - Top > 3,
                       TRect{0, Top, int32_t(D->output_width), Bottom}, NoMessage);
  } catch (...) {
    P->Context->Pending = std::current_exception();
    Failed = true;
  }
  if (Failed) std::longjmp(P->Context->Jump, 2);
}

// ---- the data source over a TJStream ----

void InitSource(j_decompress_ptr Cinfo) { reinterpret_cast<TSourceMgr*>(Cinfo->src)->StartOfFile = true; }

boolean FillInputBuffer(j_decompress_ptr Cinfo) {
  auto* S = reinterpret_cast<TSourceMgr*>(Cinfo->src);
  TJStream* J = S->Stream;
  const std::span<uint8_t> Rest = J->Memory().subspan(size_t(std::min(J->GetPosition(), J->GetSize())));
  if (Rest.empty()) {
    if (S->StartOfFile) ERREXIT(Cinfo, JERR_INPUT_EMPTY);
    WARNMS(Cinfo, JWRN_JPEG_EOF);
    // A made-up end of image lets the library finish a truncated file.
    S->EndOfImage[0] = 0xFF;
    S->EndOfImage[1] = JPEG_EOI;
    S->Pub.next_input_byte = S->EndOfImage;
    S->Pub.bytes_in_buffer = 2;
  } else {
    S->Pub.next_input_byte = Rest.data();
    S->Pub.bytes_in_buffer = Rest.size();
    J->Seek(J->GetSize());
  }
  S->StartOfFile = false;
  return TRUE;
}

void SkipInputData(j_decompress_ptr Cinfo, long NumBytes) {
  if (NumBytes <= 0) return;
  auto* S = reinterpret_cast<TSourceMgr*>(Cinfo->src);
  if (size_t(NumBytes) <= S->Pub.bytes_in_buffer) {
    S->Pub.next_input_byte += NumBytes;
    S->Pub.bytes_in_buffer -= size_t(NumBytes);
    return;
  }
  // Past the buffer: move the stream on; the next byte wanted refills.
  const int64_t Rest = int64_t(NumBytes) - int64_t(S->Pub.bytes_in_buffer);
  S->Pub.bytes_in_buffer = 0;
  const int64_t Target = std::min<int64_t>(int64_t(S->Stream->GetPosition()) + Rest,
                                           std::numeric_limits<int32_t>::max());
  S->Stream->Seek(int32_t(Target));
}

void TermSource(j_decompress_ptr) {}

// ---- contexts and the guarded library calls ----

struct TContextDeleter {
  void operator()(TJpegContext* C) const {
    // Safe on a zeroed or partly created decompressor as well.
    jpeg_destroy_decompress(&C->Info);
    delete C;
  }
};
using TContextPtr = std::unique_ptr<TJpegContext, TContextDeleter>;

// A fresh context with our error manager (and progress manager when Loader
// is given) over Stream; the decompressor itself is created under the guard.
TContextPtr NewContext(TJStream* Stream, TJpegLoader* Loader) {
  TContextPtr C(new TJpegContext());
  jpeg_std_error(&C->Err.Pub);
  C->Err.Pub.error_exit = ErrorExit;
  C->Err.Pub.emit_message = EmitMessage;
  C->Err.Pub.output_message = OutputMessage;
  C->Err.Pub.format_message = FormatMessage;
  C->Err.Pub.reset_error_mgr = ResetErrorMgr;
  C->Err.Context = C.get();
  C->Info.err = &C->Err.Pub;
  C->Progress.Pub.progress_monitor = ProgressMonitor;
  C->Progress.Context = C.get();
  C->Progress.Loader = Loader;
  C->Source.Stream = Stream;
  C->Source.Pub.init_source = InitSource;
  C->Source.Pub.fill_input_buffer = FillInputBuffer;
  C->Source.Pub.skip_input_data = SkipInputData;
  C->Source.Pub.resync_to_restart = jpeg_resync_to_restart;
  C->Source.Pub.term_source = TermSource;
  return C;
}

// Runs a sequence of library calls; false when the library (or a progress
// handler) ended it through the jump. Steps must keep no object with a
// destructor alive while they call the library.
template <class F>
[[gnu::noinline]] bool RunLibrary(TJpegContext& C, F&& Steps) {
  if (setjmp(C.Jump) != 0) return false;
  Steps();
  return true;
}

// After RunLibrary gave false: the progress handler's exception, or the
// library's error reported and raised.
[[noreturn]] void RaiseLibraryError(TJpegContext& C) {
  if (C.Pending) std::rethrow_exception(std::exchange(C.Pending, nullptr));
  SYS_ASSERT(false, std::string_view(C.Message), kModule, LineJpegError);
  throw EJpegError(std::string(C.Message));
}

// Creates the decompressor over the context's stream from its start and reads
// the header (an image is required). Under the guard.
void StartHeader(TJpegContext& C, bool WithProgress) {
  jpeg_CreateDecompress(&C.Info, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
  if (WithProgress) C.Info.progress = &C.Progress.Pub;
  C.Source.Stream->Seek(0);
  C.Info.src = &C.Source.Pub;
  jpeg_read_header(&C.Info, TRUE);
}

bool IsCmykSpace(J_COLOR_SPACE S) { return S == JCS_CMYK || S == JCS_YCCK; }

// What one decode makes.
struct TDecodePlan {
  int32_t Bits;   // 8 or 24
  bool Cmyk;      // rows come as CMYK and are converted here
  bool Inverted;  // Adobe-style CMYK: stored values are 255 - ink
  bool Buffered;  // buffered-image mode: a pass per scan, then the final one
};

// The decompressor settings for Loader, after the header. Under the guard.
void ApplySettings(TJpegContext& C, const TJpegLoader& L, TDecodePlan& Plan) {
  jpeg_decompress_struct& I = C.Info;
  I.scale_num = 1;
  I.scale_denom = 1u << std::min<uint32_t>(L.Scale, 3);
  I.do_block_smoothing = L.Smoothing;
  Plan.Cmyk = IsCmykSpace(I.jpeg_color_space);
  Plan.Inverted = Plan.Cmyk && I.saw_Adobe_marker;
  if (Plan.Cmyk) {
    // The library gives CMYK (YCCK converted); B, G, R is made here.
    I.out_color_space = JCS_CMYK;
  } else if (L.Grayscale) {
    I.out_color_space = JCS_GRAYSCALE;
  } else if (I.out_color_space != JCS_GRAYSCALE) {
    // YCbCr and RGB files straight into the DIB's byte order.
    I.out_color_space = JCS_EXT_BGR;
  }
  const bool Grey = I.out_color_space == JCS_GRAYSCALE;
  if (!Plan.Cmyk && (L.PixelFormat == jf_8Bit || Grey)) {
    I.quantize_colors = TRUE;
    I.desired_number_of_colors = QuantizedColors;
  }
  if (L.Performance == jp_BestQuality) {
    I.dct_method = JDCT_IFAST;
    I.two_pass_quantize = FALSE;
    I.dither_mode = JDITHER_ORDERED;
  }
  C.SavedDct = I.dct_method;
  C.SavedTwoPass = I.two_pass_quantize;
  C.SavedDither = I.dither_mode;
  Plan.Buffered = L.ProgressiveDisplay && jpeg_has_multiple_scans(&I);
  if (Plan.Buffered) {
    I.enable_2pass_quant = I.two_pass_quantize;
    I.dct_method = JDCT_IFAST;
    I.two_pass_quantize = FALSE;
    I.dither_mode = JDITHER_ORDERED;
    I.buffered_image = TRUE;
  }
  Plan.Bits = !Plan.Cmyk && (L.PixelFormat == jf_8Bit || Grey) ? 8 : 24;
}

// x * y / 255 rounded, for x, y in 0..255.
inline uint8_t MulDiv255(uint32_t X, uint32_t Y) {
  const uint32_t T = X * Y + 128;
  return uint8_t((T + (T >> 8)) >> 8);
}

void CmykToBgr(const JSAMPLE* Src, uint8_t* Dst, JDIMENSION Width, bool Inverted) {
  for (JDIMENSION X = 0; X < Width; ++X, Src += 4, Dst += 3) {
    uint32_t Cy = Src[0], Mg = Src[1], Ye = Src[2], K = Src[3];
    if (!Inverted) {
      Cy = 255 - Cy;
      Mg = 255 - Mg;
      Ye = 255 - Ye;
      K = 255 - K;
    }
    Dst[0] = MulDiv255(Ye, K);
    Dst[1] = MulDiv255(Mg, K);
    Dst[2] = MulDiv255(Cy, K);
  }
}

// Reads the rows of the current pass from its next row to the bottom. Under the guard.
void ReadRows(TJpegContext& C, const TDecodePlan& Plan) {
  jpeg_decompress_struct& I = C.Info;
  while (I.output_scanline < I.output_height) {
    const JDIMENSION Y = I.output_scanline;
    JDIMENSION Got;
    if (Plan.Cmyk) {
      JSAMPROW Row = C.CmykRow.data();
      Got = jpeg_read_scanlines(&I, &Row, 1);
      if (Got == 1) CmykToBgr(Row, C.Rows[Y], I.output_width, Plan.Inverted);
    } else {
      Got = jpeg_read_scanlines(&I, C.Rows.data() + Y, I.output_height - Y);
    }
    if (Got == 0) break;  // no more rows can come; finishing reports it
  }
}

void SetPaletteFromColormap(TJpegLoader& L, const jpeg_decompress_struct& I) {
  const int32_t N = std::clamp(I.actual_number_of_colors, 0, 256);
  L.PaletteCount = N;
  for (int32_t K = 0; K < N; ++K) {
    if (I.out_color_components == 1) {
      const uint8_t G = I.colormap[0][K];
      L.Palette[K] = TFColor{G, G, G};
    } else {
      // The map follows the output order: component 0 is blue.
      L.Palette[K] = TFColor{I.colormap[0][K], I.colormap[1][K], I.colormap[2][K]};
    }
  }
}

// jpeg_start_decompress has run; every output pass to the end. Under the guard.
void DecodeRows(TJpegContext& C, TJpegLoader& L, const TDecodePlan& Plan, bool& PaletteSet) {
  jpeg_decompress_struct& I = C.Info;
  if (Plan.Buffered) {
    bool FirstPass = true;
    while (!jpeg_input_complete(&I)) {
      jpeg_start_output(&I, I.input_scan_number);
      if (FirstPass && I.colormap && Plan.Bits == 8) {
        SetPaletteFromColormap(L, I);
        PaletteSet = true;
      }
      ReadRows(C, Plan);
      jpeg_finish_output(&I);
      FirstPass = false;
    }
    I.dct_method = C.SavedDct;
    I.dither_mode = C.SavedDither;
    if (C.SavedTwoPass) {
      I.two_pass_quantize = TRUE;
      I.colormap = nullptr;  // the library builds a new one
    }
    jpeg_start_output(&I, I.input_scan_number);
  }
  if ((!Plan.Buffered || C.SavedTwoPass) && I.colormap) {
    SetPaletteFromColormap(L, I);
    PaletteSet = true;
  }
  ReadRows(C, Plan);
  if (Plan.Buffered) jpeg_finish_output(&I);
  jpeg_finish_decompress(&I);
}

void CallProgress(TJpegLoader* L, TProgressStage Stage, uint8_t Percent, bool RedrawNow) {
  if (L->OnProgress) L->OnProgress(L, Stage, Percent, RedrawNow, TRect{0, 0, 0, 0}, NoMessage);
}

// Puts a loader's Scale back when a decode ends by any path.
class TScaleRestorer {
 public:
  explicit TScaleRestorer(TJpegLoader* L) : FLoader(L), FScale(L->Scale) {}
  ~TScaleRestorer() { FLoader->Scale = FScale; }
  TScaleRestorer(const TScaleRestorer&) = delete;
  TScaleRestorer& operator=(const TScaleRestorer&) = delete;

 private:
  TJpegLoader* FLoader;
  TJPEGScale FScale;
};

void LogLine(const UnicodeString& Text) {
  if (CurrentLog) CurrentLog->Write(Text);
}

}  // namespace

// ---- TJPEGData ----

void TJPEGData::Dispose() {
  Free(Stream);
  Stream = nullptr;
  TRefObject::Dispose();
}

// ---- TJpegLoader ----

void TJpegLoader::Create() {
  TRefObject::Create();
  const TJPEGDefaults& D = JPEGDefaults;
  Quality = D.CompressionQuality;
  Grayscale = D.Grayscale;
  Performance = D.Performance;
  PixelFormat = D.PixelFormat;
  ProgressiveDisplay = D.ProgressiveDisplay;
  Progressive = D.ProgressiveEncoding;
  Scale = D.Scale;
  Smoothing = D.Smoothing;
}

void TJpegLoader::Dispose() {
  Free(Data);
  Data = nullptr;
  TRefObject::Dispose();
}

void TJpegLoader::NewData() {
  Free(Data);
  Data = nullptr;
  Data = New<TJPEGData>();
}

TSize TJpegLoader::GetSize() const { return Data ? TSize{Data->Width, Data->Height} : TSize{0, 0}; }

void TJpegLoader::LoadFromStream(TStream* Stream, int32_t MaxSize) {
  int64_t Count = Stream ? Stream->GetSize() - Stream->GetPosition() : 0;
  Count = std::clamp<int64_t>(Count, 0, std::max(MaxSize, 0));
  NewData();
  Data->Stream = New<TJStream>();
  TJStream* J = Data->Stream;
  J->SetSize(int32_t(Count));
  int64_t Got = 0;
  while (Got < Count) {
    const int32_t N = Stream->Read(J->Memory(), int32_t(Got), int32_t(Count - Got));
    if (N <= 0) break;
    Got += N;
  }
  // A short read keeps only the bytes that came.
  J->SetSize(int32_t(Got));
  if (Got <= 0) return;

  TContextPtr C = NewContext(J, nullptr);
  boolean MultiScan = FALSE;
  if (!RunLibrary(*C, [&] {
        StartHeader(*C, false);
        MultiScan = jpeg_has_multiple_scans(&C->Info);
      }))
    RaiseLibraryError(*C);
  const jpeg_decompress_struct& I = C->Info;
  // A picture over the cap is not taken: its decode would allocate beyond it.
  if (!BitmapSizeAllowed(I.image_width, I.image_height)) return;
  Data->Width = int32_t(I.image_width);
  Data->Height = int32_t(I.image_height);
  Data->Grayscale = I.jpeg_color_space == JCS_GRAYSCALE;
  Data->UnsupportedColorSpace = I.jpeg_color_space == JCS_UNKNOWN;
  Progressive = MultiScan;
}

void TJpegLoader::LoadFromFile(const UnicodeString& FileName) {
  TStream* S = ReadFile ? ReadFile(FileName) : nullptr;
  if (!S) return;
  try {
    LoadFromStream(S, std::numeric_limits<int32_t>::max());
  } catch (...) {
    Free(S);
    throw;
  }
  Free(S);
}

TDibBitmap* TJpegLoader::Decode(TJPEGScale AScale) {
  if (!Data || !Data->Stream || Data->Stream->GetSize() <= 0) throw EJpegError("JPEG: no data to decode");
  TScaleRestorer KeepScale(this);
  Scale = AScale;
  PaletteCount = 0;
  TContextPtr C = NewContext(Data->Stream, this);
  TDecodePlan Plan{};
  if (!RunLibrary(*C, [&] {
        StartHeader(*C, true);
        ApplySettings(*C, *this, Plan);
      }))
    RaiseLibraryError(*C);
  if (C->Info.jpeg_color_space == JCS_UNKNOWN) throw EJpegError("JPEG: unsupported colour space");
  if (!BitmapSizeAllowed(C->Info.image_width, C->Info.image_height))
    throw EJpegError("JPEG: picture too large");

  CallProgress(this, ps_Starting, 0, false);
  TRef<TFastDIB> DIB;
  bool PaletteSet = false;
  try {
    if (!RunLibrary(*C, [&] { jpeg_start_decompress(&C->Info); })) RaiseLibraryError(*C);
    const jpeg_decompress_struct& I = C->Info;
    const int32_t Components = Plan.Cmyk ? 4 : Plan.Bits == 8 ? 1 : 3;
    if (I.output_components != Components) throw EJpegError("JPEG: unexpected output components");
    DIB = MakeRef<TFastDIB>();
    DIB->SetSize(int32_t(I.output_width), int32_t(I.output_height), Plan.Bits);
    if (!DIB->Bits || DIB->AbsHeight != int32_t(I.output_height)) throw EJpegError("JPEG: picture too large");
    // Bottom-up DIB: the picture's top row is the last row in memory.
    const size_t H = size_t(I.output_height);
    C->Rows.resize(H);
    for (size_t Y = 0; Y < H; ++Y) C->Rows[Y] = DIB->ScanLines[H - 1 - Y];
    if (Plan.Cmyk) C->CmykRow.resize(size_t(I.output_width) * 4);
    if (!RunLibrary(*C, [&] { DecodeRows(*C, *this, Plan, PaletteSet); })) RaiseLibraryError(*C);
  } catch (...) {
    DIB.Reset();
    try {
      CallProgress(this, ps_Ending, 100, PaletteSet);
    } catch (...) {
      // the decode's own failure is the one reported
    }
    throw;
  }
  CallProgress(this, ps_Ending, 100, PaletteSet);
  return NewDibBitmapFromDIB(DIB.Detach(), true);
}

// ---- marker reading ----

bool ReadJpegByte(TStream* Stream, uint8_t& Value) {
  uint8_t B[1];
  if (Stream->Read(B, 0, 1) != 1) return false;
  Value = B[0];
  return true;
}

bool ReadJpegWord(TStream* Stream, uint16_t& Value) {
  uint8_t B[2];
  if (Stream->Read(B, 0, 2) != 2) return false;
  Value = uint16_t((B[0] << 8) | B[1]);
  return true;
}

namespace {

// Markers followed by a length word.
bool HasLength(uint8_t M) {
  return (M >= 0xC0 && M <= 0xCF) || (M >= 0xE0 && M <= 0xEF) || (M >= 0xDA && M <= 0xDD) || M == 0xFE;
}

constexpr uint8_t IccSignature[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
constexpr int32_t IccChunkHeader = 14;  // the signature, the chunk's number, the number of chunks

// The profile's chunks as they are found; joined only when complete and consistent.
struct TIccChunks {
  std::vector<std::vector<uint8_t>> Parts;  // by chunk number - 1
  int32_t Expected = 0;                     // the number of chunks the first one announced
  bool Broken = false;

  void Add(uint8_t Number, uint8_t Total, std::vector<uint8_t>&& Payload) {
    if (Total == 0 || Number == 0 || Number > Total || (Expected && Total != Expected)) {
      Broken = true;
      return;
    }
    if (!Expected) {
      Expected = Total;
      Parts.resize(Total);
      Seen.assign(Total, false);
    }
    if (Seen[Number - 1u]) {
      Broken = true;
      return;
    }
    Seen[Number - 1u] = true;
    Parts[Number - 1u] = std::move(Payload);
  }

  TByteDynArray Join() const {
    if (Broken || !Expected || std::find(Seen.begin(), Seen.end(), false) != Seen.end()) return {};
    int64_t Total = 0;
    for (const auto& P : Parts) Total += int64_t(P.size());
    if (Total <= 0) return {};
    TByteDynArray Result = TByteDynArray::MakeUninitialised(int32_t(Total));
    uint8_t* Out = Result.MutableData();
    for (const auto& P : Parts) {
      if (!P.empty()) std::memcpy(Out, P.data(), P.size());
      Out += P.size();
    }
    return Result;
  }

 private:
  std::vector<bool> Seen;
};

}  // namespace

TByteDynArray ReadJpegIccProfile(TStream* Stream) {
  if (!Stream || Stream->GetSize() > MaxIccScanSize) return {};
  TIccChunks Chunks;
  bool SeenSOI = false;
  for (;;) {
    uint8_t B;
    if (!ReadJpegByte(Stream, B)) {
      LogLine(u"Jpeg Marker expected");
      break;
    }
    if (B != 0xFF) {
      LogLine(u"Error: marker expected at " + IntToStr(int32_t(Stream->GetPosition() - 1)));
      break;
    }
    uint8_t M;
    bool Ok = ReadJpegByte(Stream, M);
    while (Ok && M == 0xFF) {
      LogLine(u"Error: duplicate $FF encountered at " + IntToStr(int32_t(Stream->GetPosition() - 1)));
      Ok = ReadJpegByte(Stream, M);
    }
    if (!Ok) {
      LogLine(u"Jpeg Marker expected");
      break;
    }
    if (!SeenSOI) {
      if (M != 0xD8) break;
      SeenSOI = true;
    }
    int32_t Length = 0;
    if (HasLength(M)) {
      uint16_t W = 0;
      // The length counts its own two bytes: less is malformed.
      if (!ReadJpegWord(Stream, W) || W < 2) return {};
      Length = int32_t(W) - 2;
    }
    if (M == 0xE2) {
      // Only a segment that starts with the signature is a profile chunk;
      // FlashPix and other APP2 data, however short, are skipped.
      uint8_t Head[IccChunkHeader];
      const int32_t HeadSize = std::min(Length, IccChunkHeader);
      if (Stream->Read(Head, 0, HeadSize) != HeadSize) return {};
      const bool Icc = HeadSize >= int32_t(sizeof(IccSignature)) &&
                       std::memcmp(Head, IccSignature, sizeof(IccSignature)) == 0;
      const int32_t Rest = Length - HeadSize;
      if (!Icc) {
        Stream->SetPosition(Stream->GetPosition() + Rest);
      } else {
        if (HeadSize < IccChunkHeader) return {};  // a chunk without its numbers
        std::vector<uint8_t> Payload(static_cast<size_t>(Rest));
        if (Rest > 0 && Stream->Read(Payload, 0, Rest) != Rest) return {};
        Chunks.Add(Head[12], Head[13], std::move(Payload));
        if (Chunks.Broken) return {};
      }
    } else if (Length > 0) {
      Stream->SetPosition(Stream->GetPosition() + Length);
    }
    if (M == 0xDA || M == 0) break;
  }
  return Chunks.Join();
}
