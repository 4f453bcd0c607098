/*
 * Opens videos through the installed hooks and remembers their facts, so that a later query for an
 * unchanged file needs no decoder. GetVideoParams looks in the cache first and on a miss opens the
 * file through OpenVideoSource, which stores the facts of each source it returns. VideoKeys maps a
 * key to an index in VideoCache, so the two change together under one lock. kxVideoSource_Init
 * must run before any lookup or open that reaches the cache.
 */
#include "imaging/kxVideoSource.h"

#include <vector>

#include "core/Rounding.h"
#include "core/kxDateTimeUtils.h"
#include "core/kxHashUtils.h"
#include "core/kxLists.h"
#include "core/kxUTF8.h"
#include "services/jdFileStream.h"
#include "services/jdFileUtilsEx.h"
#include "services/jdSystemFolders.h"
#include "services/jdThreads2.h"

TVideoParams EmptyVideoParams;
THookSlot<TVideoOpenFunc> VideoOpenFunc;
THookSlot<TVideoCanOpenFunc> VideoCanOpenFunc;
uint8_t DefaultOption1 = 0, DefaultOption2 = 0;

namespace {
TIntHashList VideoKeys;
std::vector<TVideoParams> VideoCache;  // its length is the capacity
// Slots 0 to VideoCount - 1 are filled; the rest of VideoCache is spare room, which grows 16, 32,
// 64 and so on.
int32_t VideoCount = 0;
TSafeCriticalSection* VideoCacheLock = nullptr;

// Scoped hold of the cache lock (made by the module's init).
struct THold {
  THold() { VideoCacheLock->Enter(); }
  ~THold() { VideoCacheLock->Leave(); }
  THold(const THold&) = delete;
  THold& operator=(const THold&) = delete;
};

void AddToCache(const std::string& Key, const TVideoParams& Params) {
  THold Hold;
  if (VideoKeys.GetValue(Key, -1) != -1) return;  // the first entry wins
  if (VideoCount >= int32_t(VideoCache.size())) {
    VideoCache.resize(VideoCache.empty() ? 16 : VideoCache.size() * 2);
    SYS_ASSERT(VideoCount < int32_t(VideoCache.size()), "", "kxVideoSource", 124);
  }
  VideoKeys.SetValue(Key, VideoCount);
  VideoCache[size_t(VideoCount++)] = Params;
}

std::string KeyOf(const UnicodeString& FileName, const TFileParams& P) {
  return UnicodeToUTF8(FileName) + ":" +
         UnicodeToUTF8(FormatDateTime(P.LastWriteTime.Date, P.LastWriteTime.Time, u"DD.MM.YYYY", TimeFormatHMS));
}
}  // namespace

// ---- frame sources and images ----

void TFrameSource::Dispose() {
  if (Frames) {
    Frames->ClearDetached();
    Free(Frames);
    Frames = nullptr;
  }
  TRefObject::Dispose();
}

TList* TFrameSource::GetFrames() {
  if (!Frames) Frames = New<TList>();
  return Frames;
}

UnicodeString TFrameSource::GetPixelFormatName() { return u"PF_BGRA8"; }

// ---- opening and facts ----

std::string VideoCacheKey(const UnicodeString& FileName) {
  TFileParams P;
  // A failed read falls back to default values, so one path has the same key each time its facts
  // cannot be read.
  if (!GetFileParams(FileName, P)) P = TFileParams();
  return KeyOf(FileName, P);
}

TFrameSource* OpenVideoSource(TStream* Stream, bool TakeOwnership, const UnicodeString& FileName) {
  return OpenVideoSourceEx(Stream, TakeOwnership, FileName, DefaultOption1, DefaultOption2);
}

TFrameSource* OpenVideoSourceEx(TStream* Stream, bool TakeOwnership, const UnicodeString& FileName, uint8_t Option1,
                                uint8_t Option2) {
  // The hooks are copied first, so the value tested is also the value called.
  const TVideoOpenFunc Open = VideoOpenFunc;
  const TVideoCanOpenFunc CanOpen = VideoCanOpenFunc;
  if (!Open || (CanOpen && !CanOpen(FileName))) {
    // Only a refusal before the opener runs frees the stream here. Once Open is called with
    // TakeOwnership, the stream is the opener's, even when it returns null.
    if (TakeOwnership && Stream) Free(Stream);
    return nullptr;
  }
  TFrameSource* Source = Open(Stream, TakeOwnership, FileName, Option1, Option2);
  if (!Source) return nullptr;
  AddToCache(VideoCacheKey(FileName), Source->Params);
  return Source;
}

void GetVideoParams(TVideoParams& Params, const UnicodeString& FileName) {
  // Set first, so that each early return below leaves the empty facts.
  Params = EmptyVideoParams;
  TFileParams P;
  if (!GetFileParams(FileName, P)) return;
  const std::string Key = KeyOf(FileName, P);
  {
    // The hold ends with this block, before the slow file work and before AddToCache takes the
    // lock itself.
    THold Hold;
    const int32_t Index = VideoKeys.GetValue(Key, -1);
    if (Index >= 0) {
      Params = VideoCache[size_t(Index)];
      return;
    }
  }
  TFileStream* Stream = nullptr;
  try {
    Stream = NewBy<TFileStream>(&TFileStream::CreateOpen, FileName, 0, 2, 2);
  } catch (...) {
    PassIcuError();
    return;
  }
  TFrameSource* Source = OpenVideoSource(Stream, true, FileName);
  // Nothing is cached for a failed open, so the next query tries again.
  if (!Source) return;
  // The open above has already stored the facts under a key it read itself; this adds an entry
  // only if that key differs from Key.
  AddToCache(Key, Source->Params);
  Params = Source->Params;
  // The facts are copied out before this reference to the source is given up.
  Release(Source);
}

int64_t VideoDurationMs(const TVideoParams& Params) {
  // Written as a negated test so that NaN also yields 0. As an example of the rounding below, 1
  // unit at 16 per second is 62.5 ms and gives 62.
  if (!(Params.UnitsPerSecond > 0)) return 0;
  return RoundHalfEven64(double(Params.DurationUnits) / Params.UnitsPerSecond * 1000.0);
}

bool IsLargeH264(const TVideoParams& Params) {
  // The product is taken in 64 bits so that large sizes cannot overflow. 1280 x 720 is 921600
  // pixels and counts as large.
  return Params.Codec == u"H264" && int64_t(Params.Size.CX) * int64_t(Params.Size.CY) >= 920001;
}

int32_t VideoCacheCount() {
  THold Hold;
  return VideoCount;
}

int32_t VideoCacheCapacity() {
  THold Hold;
  return int32_t(VideoCache.size());
}

void ClearVideoCache() {
  // The lock is null before the module's init and after its finalisation, and clearing still works
  // then.
  if (VideoCacheLock) VideoCacheLock->Enter();
  VideoKeys.Clear();
  VideoCache.clear();
  VideoCache.shrink_to_fit();
  VideoCount = 0;
  if (VideoCacheLock) VideoCacheLock->Leave();
}

void kxVideoSource_Init() { VideoCacheLock = New<TSafeCriticalSection>(); }

void kxVideoSource_Final() {
  // Clearing comes first because it uses the lock that is freed below.
  ClearVideoCache();
  EmptyVideoParams = TVideoParams();
  Free(VideoCacheLock);
  VideoCacheLock = nullptr;
}
