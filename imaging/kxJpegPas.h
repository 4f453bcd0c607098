#pragma once
// The front end over the system JPEG library (libjpeg API version 62): the
// loader that copies a file into memory and reads its header, the decode of
// one scaled level into a TFastDIB, and the scan of the marker segments for an
// embedded ICC profile.
//
// Each header read and each decode runs the library anew over the in-memory
// copy, with its own decompressor, error manager and progress state; the
// decompressor is destroyed on every path out. The library reports a fatal
// error through an exit handler that must not return: the handler records the
// message and jumps back to the wrapper around the library calls, which
// reports "JPEG error #<code>" through the assertion printer and throws
// EJpegError. No object with a destructor lives in the frames the jump skips.

#include <cstdint>
#include <string>

#include "core/SysObj.h"
#include "core/jdExceptions.h"
#include "core/jdTypes.h"
#include "core/kxByteString.h"
#include "imaging/FastDIB.h"
#include "imaging/kxjstream.h"
#include "services/kxStream.h"

KX_EXCEPTION(EJpegError, TCommonException)

enum TProgressStage : uint8_t { ps_Starting, ps_Running, ps_Ending };
using TOnJpegProgress = TMethod<void(TObject* Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow,
                                     const TRect& R, const std::string& Msg)>;
// Divisor 2 to the power of the ordinal.
enum TJPEGScale : uint8_t { js_FullSize, js_Half, js_Quarter, js_Eighth };
enum TJPEGPixelFormat : uint8_t { jf_24Bit, jf_8Bit };
using TJPEGQualityRange = uint8_t;  // 1..100
enum TJPEGPerformance : uint8_t { jp_BestQuality, jp_BestSpeed };

struct TJPEGDefaults {
  TJPEGQualityRange CompressionQuality = 90;
  bool Grayscale = false;
  TJPEGPerformance Performance = jp_BestQuality;
  TJPEGPixelFormat PixelFormat = jf_24Bit;
  bool ProgressiveDisplay = false;
  bool ProgressiveEncoding = false;
  TJPEGScale Scale = js_FullSize;
  bool Smoothing = true;
};
// Copied into every new loader.
extern TJPEGDefaults JPEGDefaults;
// True: decodes use the fast integer DCT and one-pass ordered-dither quantising.
extern bool FastJpegDecoding;

// The facts of one JPEG file and the in-memory copy it is decoded from.
class TJPEGData : public TRefObject {
  KX_CLASS(TJPEGData, TRefObject)
 public:
  // Frees Stream.
  void Dispose() override;

  TJStream* Stream = nullptr;  // owned
  int32_t Height = 0;
  int32_t Width = 0;
  bool Grayscale = false;  // the file's colour space is greyscale
  // The file's colour space is the library's unspecified one: it is not
  // decoded. (RGB, CMYK and YCCK files are decoded to B, G, R.)
  bool UnsupportedColorSpace = false;
};

class TJpegLoader : public TRefObject {
  KX_CLASS(TJpegLoader, TRefObject)
 public:
  // Settings from JPEGDefaults.
  void Create();
  // Frees Data.
  void Dispose() override;
  // Frees Data and puts a new empty one in its place.
  void NewData();
  // Data's (Width, Height); (0, 0) without Data.
  TSize GetSize() const;
  // Copies min(Stream's remaining bytes, MaxSize) bytes into a new Data and
  // reads the header. Nothing read leaves Data at size 0 x 0, and so does a
  // header whose picture is larger than MaxBitmapPixels allows. A header the
  // library rejects raises EJpegError (after the assertion line).
  void LoadFromStream(TStream* Stream, int32_t MaxSize);
  // The file through the ReadFile hook (nothing when it gives no stream).
  void LoadFromFile(const UnicodeString& FileName);
  // Decodes Data at 1 / 2^Scale into a new bitmap owning an 8-bit (palette in
  // Palette) or 24-bit B, G, R TFastDIB. Raises EJpegError on a library error,
  // without Data, for an unsupported colour space or a size over the cap.
  [[nodiscard]] TDibBitmap* Decode(TJPEGScale AScale);

  TJPEGData* Data = nullptr;  // owned
  TFColor Palette[256]{};     // blue, green, red
  int32_t PaletteCount = 0;   // 0 when the last decode made no palette
  TOnJpegProgress OnProgress;
  TJPEGScale Scale = js_FullSize;
  bool Grayscale = false;
  bool Smoothing = false;
  TJPEGPixelFormat PixelFormat = jf_24Bit;
  TJPEGQualityRange Quality = 90;  // kept for encoding; decoding ignores it
  TJPEGPerformance Performance = jp_BestQuality;
  bool ProgressiveDisplay = false;
  bool Progressive = false;  // the file has several scans (set by LoadFromStream)
};

// The ICC profile of the JPEG that begins at the stream's position: the
// payloads of the APP2 segments marked "ICC_PROFILE", joined in chunk order,
// or empty (no profile, a stream over 100 MiB, a malformed segment or an
// incomplete or inconsistent set of chunks). A bad marker ends the scan with
// one log line. Leaves the position somewhere inside the data.
TByteDynArray ReadJpegIccProfile(TStream* Stream);
// Two bytes, most significant first; False when fewer than 2 could be read.
[[nodiscard]] bool ReadJpegWord(TStream* Stream, uint16_t& Value);
[[nodiscard]] bool ReadJpegByte(TStream* Stream, uint8_t& Value);
