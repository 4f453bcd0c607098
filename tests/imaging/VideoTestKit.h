#pragma once
// A fake video back-end for the registry's tests: an opener that counts its
// calls and answers a source whose codec is NextCodec, a stream that counts
// its disposal, a YUV image with no planes, and file-time helpers.

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <string>

#include "core/kxUTF8.h"
#include "imaging/kxVideoSource.h"
#include "services/jdFileStream.h"

namespace kxtest {

class TFakeFrameSource : public TFrameSource {
  KX_CLASS(TFakeFrameSource, TFrameSource)
 public:
  int32_t GetFrameCount() override { return 0; }
  TObject* GetFrame(int32_t) override { return nullptr; }
  bool SeekFrame(int32_t) override { return false; }
};

class TCountedStream : public TFileStream {
  KX_CLASS(TCountedStream, TFileStream)
 public:
  void Dispose() override {
    if (Disposed) ++*Disposed;
    TFileStream::Dispose();
  }
  int32_t* Disposed = nullptr;
};

inline TStream* NewCountedStream(const UnicodeString& FileName, int32_t* Disposed) {
  auto* S = New<TCountedStream>();
  S->Disposed = Disposed;
  S->Open(FileName, 0, 2, 2);
  return S;
}

struct FakeVideoOpener {
  static inline std::atomic<int32_t> Calls{0};
  // Set before any thread opens; empty: the codec is the file's name.
  static inline UnicodeString NextCodec = u"H264";
  static void Reset() {
    Calls = 0;
    NextCodec = u"H264";
  }
  static TFrameSource* Open(TStream* Stream, bool TakeOwnership, const UnicodeString& FileName, uint8_t, uint8_t) {
    ++Calls;
    if (TakeOwnership && Stream) Free(Stream);
    auto* S = New<TFakeFrameSource>();
    S->Params.Codec = NextCodec.empty() ? FileName : NextCodec;
    S->Params.Size = {1280, 720};
    S->Params.UnitsPerSecond = 25;
    S->Params.DurationUnits = 250;
    return S;
  }
};

class TFakeYUVImage : public TYUVImage {
  KX_CLASS(TFakeYUVImage, TYUVImage)
 public:
  uint8_t* GetPlane(TFrameComponent) override { return nullptr; }
  int32_t GetStride(TFrameComponent) override { return 0; }
  bool HasComponent(TFrameComponent) override { return false; }
};

inline std::string Narrow(const UnicodeString& S) { return UnicodeToUTF8(S); }

// Sets Path's modification (and access) time to Seconds since the epoch.
inline void SetModificationTime(const std::string& Path, int64_t Seconds) {
  timespec Times[2] = {{time_t(Seconds), 0}, {time_t(Seconds), 0}};
  utimensat(AT_FDCWD, Path.c_str(), Times, 0);
}

}  // namespace kxtest
