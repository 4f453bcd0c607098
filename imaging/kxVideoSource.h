#pragma once
// The meeting point for video decoding: the frame source a video back-end
// returns, a YUV image type, the facts of a video, two hooks through which a
// back-end plugs in (an opener and an optional filter of file names), and a
// process-wide cache of video facts keyed by file path and modification time.
//
// The system installs no back-end: both hooks stay empty, so opening a video
// yields nothing and every video's facts stay empty.
//
// The cache key is the path's UTF-8, ":" and the file's modification time as
// "DD.MM.YYYY hh:nn:ss" (one-second resolution). Entries are never removed or
// replaced: the first facts stored under a key win. Any thread may look up or
// open; VideoCacheLock guards the keys and entries, the opener runs outside
// it. The hooks and default options are meant to be set once at start.

#include <cstdint>

#include "app/kxMonitors.h"
#include "core/HookSlot.h"
#include "core/KxTypes.h"
#include "core/SysObj.h"
#include "core/jdTypes.h"

class TList;
class TStream;

enum TVideoAspect : uint8_t { tva_none, tva_43, tva_169 };
enum TFrameComponent : uint8_t { fc_y, fc_u, fc_v, fc_gray, fc_alpha };

// The facts of a video. Fields named Carried... are the back-end's to define;
// this module only copies them.
struct TVideoParams {
  TSize Size{0, 0};
  TVideoAspect Aspect = tva_none;
  bool CarriedFlag1 = false;
  bool CarriedFlag2 = false;
  double UnitsPerSecond = 0;
  int32_t CarriedValue1 = 0;
  int32_t CarriedValue2 = 0;
  bool CarriedFlag3 = false;
  int32_t CarriedValue3 = 0;
  int32_t DurationUnits = 0;
  UnicodeString Codec;
  int32_t CarriedValue4 = 0;
};

// Every field zero or empty: the answer when nothing is known.
extern TVideoParams EmptyVideoParams;

// What a video back-end returns for an opened video.
class TFrameSource : public TRefObject {
  KX_CLASS(TFrameSource, TRefObject)
 public:
  // Clears Frames (TRefObject items released, others freed) and frees it.
  void Dispose() override;
  // Frames, made empty on the first call.
  TList* GetFrames();

  // The back-end's operations.
  virtual int32_t GetFrameCount() = 0;
  // "PF_BGRA8" unless the back-end says otherwise.
  virtual UnicodeString GetPixelFormatName();
  virtual TObject* GetFrame(int32_t Index) = 0;
  virtual bool SeekFrame(int32_t Index) = 0;
  // False unless the back-end says otherwise.
  virtual bool IsStreaming() { return false; }

  TList* Frames = nullptr;  // owned; may stay nil
  TVideoParams Params;
};

// A frame in Y, U, V (and optional grey or alpha) planes, locked as a monitor.
class TYUVImage : public TMonitor {
  KX_CLASS(TYUVImage, TMonitor)
 public:
  // Inline, so the registry's object file needs nothing of the monitors'
  // library: programs that start the imaging modules without the app
  // library still link.
  void Create(int32_t AWidth, int32_t AHeight) {
    TMonitor::Create();
    Width = AWidth;
    Height = AHeight;
  }

  // The back-end's plane access.
  virtual uint8_t* GetPlane(TFrameComponent C) = 0;
  virtual int32_t GetStride(TFrameComponent C) = 0;
  virtual bool HasComponent(TFrameComponent C) = 0;

  int32_t GetWidth() const { return Width; }
  int32_t GetHeight() const { return Height; }

 protected:
  int32_t Reserved = 0;  // left 0
  int32_t Width = 0;
  int32_t Height = 0;
};

// With TakeOwnership the opener becomes responsible for Stream.
using TVideoOpenFunc = TFrameSource* (*)(TStream* Stream, bool TakeOwnership, const UnicodeString& FileName,
                                         uint8_t Option1, uint8_t Option2);
// True when the opener may try the file.
using TVideoCanOpenFunc = bool (*)(const UnicodeString& FileName);
extern THookSlot<TVideoOpenFunc> VideoOpenFunc;
extern THookSlot<TVideoCanOpenFunc> VideoCanOpenFunc;
// Handed to the opener by OpenVideoSource; both 0.
extern uint8_t DefaultOption1, DefaultOption2;

// OpenVideoSourceEx with the default options.
[[nodiscard]] TFrameSource* OpenVideoSource(TStream* Stream, bool TakeOwnership, const UnicodeString& FileName);
// The opener's source (the caller owns it) with its facts cached, or nil: no
// opener, a declined name or a failed open (an owned Stream is released).
[[nodiscard]] TFrameSource* OpenVideoSourceEx(TStream* Stream, bool TakeOwnership, const UnicodeString& FileName,
                                              uint8_t Option1, uint8_t Option2);
// The facts of FileName: cached, else through the opener; empty when the file
// cannot be read or opened. Never raises.
void GetVideoParams(TVideoParams& Params, const UnicodeString& FileName);
// DurationUnits / UnitsPerSecond in milliseconds, rounded half to even and
// clamped to 64 bits; 0 unless UnitsPerSecond > 0.
int64_t VideoDurationMs(const TVideoParams& Params);
// Codec exactly "H264" and more than 920000 pixels.
bool IsLargeH264(const TVideoParams& Params);

// The cache key of FileName ("" facts when they cannot be read give zeros).
std::string VideoCacheKey(const UnicodeString& FileName);
// Entries stored and the array's capacity.
int32_t VideoCacheCount();
int32_t VideoCacheCapacity();
// Empties the cache (the module's finalisation; tests).
void ClearVideoCache();

void kxVideoSource_Init();
void kxVideoSource_Final();
