/*
 * Turns pixel format names into channel layouts, keeps one shared format object per name and finds
 * or builds the converter between two formats. GetPixelConverter looks in the source format's
 * converter list first, where SysPixelFormat_Init has placed the fast fixed converters, and
 * otherwise builds a generic one and keeps it there. Format chains and converter lists are read
 * without a lock: entries are completed first, then put at the front with a release store under a
 * lock. Entries stay linked until SysPixelFormat_Final, so pointers to them remain valid up to
 * then. Init has to run before new formats can be made.
 */
#include "imaging/SysPixelFormat.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "imaging/PixelVectors.h"
#include "platform/PixelRows.h"
#include "services/SysThreadSupport.h"

namespace {

constexpr const char* kModule = "SysPixelFormat";

// The interning table: 16 chains, newest first, read without a lock.
std::atomic<TCommonPixelFormat*> Buckets[16];
// Taken only to add a format; lookups that find their name do without it.
TRTLCriticalSection InternLock;
// False before Init and after Final, when PixelFormatByName can find formats but not create them.
bool InternLockReady = false;

// Default fill of a channel the source lacks: alpha and grey all ones, others 0.
constexpr bool FillsOnes(int32_t Kind) { return Kind == 4; }

// LowMask(5) is 31. A width of 64 is handled apart because shifting a 64-bit value by 64 is
// undefined.
uint64_t LowMask(int32_t Bits) { return Bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << Bits) - 1; }

}  // namespace

// ---- names ----

bool ParsePixelFormatName(TConvertFormat& Parts, const TByteString& Name) {
  // A name is a run of letter and width pairs, most significant channel first. Parts is written
  // only after the whole name has been accepted, so a failed parse leaves it unchanged.
  const std::span<const uint8_t> B = Name.Bytes();
  std::vector<TPixValue> Items;
  Items.reserve(std::max<size_t>(16, B.size()));
  TPixValue Cur;
  size_t I = 0;
  while (I < B.size()) {
    uint8_t C = B[I];
    if (C < '0' || C > '9') {
      Cur.Letter = C;
      // Lower-case b, g, r and y mark a premultiplied channel; lower-case a and x fall through to
      // the default case and reject the name. Letter keeps the original case.
      Cur.Premultiplied = C == 'b' || C == 'g' || C == 'r' || C == 'y';
      if (Cur.Premultiplied) C = uint8_t(C - 32);
      switch (C) {
        case 'X': Cur.Kind = 0; break;
        case 'R': Cur.Kind = 1; break;
        case 'G': Cur.Kind = 2; break;
        case 'B': Cur.Kind = 3; break;
        case 'A':
        // Alpha and grey share kind 4, so generic converters copy one into the other; only Letter
        // tells them apart.
        case 'Y': Cur.Kind = 4; break;
        default: return false;
      }
      ++I;
      continue;
    }
    // A width must follow a letter.
    if (Cur.Letter == 0) return false;
    int64_t V = 0;
    while (I < B.size() && B[I] >= '0' && B[I] <= '9') {
      // V is at most INT32_MAX before this step, so the 64-bit product cannot overflow.
      V = V * 10 + (B[I] - '0');
      if (V > INT32_MAX) return false;  // a width no field can hold
      ++I;
    }
    if (V == 0) return false;
    Cur.Bits = int32_t(V);
    Items.push_back(Cur);
    Cur = TPixValue();
  }
  if (Items.empty()) return false;
  // The order is reversed so that offsets can be summed from the lowest bit up: A8R8G8B8 becomes
  // B, G, R, A with B at bit 0 and A at bit 24.
  Parts.Items.assign(Items.rbegin(), Items.rend());
  Parts.Count = int32_t(Items.size());
  return true;
}

// ---- formats ----

void TCommonPixelFormat::Create(const TByteString& AName) {
  TPixelFormat::Create();
  // Name keeps the spelling asked for even where another grammar is parsed below. B5G6R5 and
  // R5G6B5 are thus two formats with equal channels.
  Name = AName;
  // The 16-bit rule: these two names hold the red-high layouts.
  TByteString Grammar = AName;
  if (AName.Equals(TByteString::FromString("B5G6R5").Bytes(), 0, 6))
    Grammar = TByteString::FromString("R5G6B5");
  else if (AName.Equals(TByteString::FromString("B5G5R5X1").Bytes(), 0, 8))
    Grammar = TByteString::FromString("X1R5G5B5");
  // A name that cannot be parsed still gives a format object, one without channels and with one
  // byte per pixel.
  if (!ParsePixelFormatName(Parts, Grammar)) {
    SYS_ASSERT(false, "", kModule, 171);
  } else {
    // The sum is 64 bits wide since each single width may be as large as INT32_MAX.
    int64_t Total = 0;
    bool TooWide = false;
    for (const TPixValue& P : Parts.Items) {
      Total += P.Bits;
      TooWide = TooWide || P.Bits > MaxChannelBits;
    }
    if (TooWide || Total > MaxPixelFormatBits) {
      // Converters work on pixels of at most 16 bytes: such a name has no channels.
      SYS_ASSERT(false, "", kModule, 172);
      Parts = TConvertFormat();
    }
  }
  Lock = New<TCriticalSection>();
  for (const TPixValue& P : Parts.Items) {
    if (P.Premultiplied) Premultiplied = true;
    // This flag makes GetPixelConverter choose the bit-field converter over the byte converter.
    if (P.Bits % 8 != 0) SubByteChannel = true;
    switch (P.Kind) {
      case 0: break;
      case 1:
      case 2:
      case 3: HasRGB = true; break;
      case 4:
        if (P.Letter == 'A')
          HasAlpha = true;
        else
          HasY = true;
        break;
      default: SYS_ASSERT(false, "", kModule, 196); break;
    }
    BitsPerPixel += P.Bits;
  }
  // Rounds up to whole bytes: 15 bits give 14 / 8 + 1 = 2, and 24 bits give 23 / 8 + 1 = 3.
  BytesPerPixel = (BitsPerPixel - 1) / 8 + 1;
  if (BitsPerPixel == 0) BytesPerPixel = 1;
}

void TCommonPixelFormat::Dispose() {
  // The list is taken off first, and each step reads FNext before its converter is freed.
  TConvertOperator* C = FConverters.exchange(nullptr);
  while (C) Free(std::exchange(C, C->FNext));
  Free(std::exchange(Lock, nullptr));
  // Freeing the next format frees its own successor in turn, so freeing a chain's head releases
  // the whole chain.
  Free(std::exchange(FNext, nullptr));
  TPixelFormat::Dispose();
}

TConvertOperator* TCommonPixelFormat::FindConverter(TPixelFormat* Dst, TConvertOperator* Stop) const {
  // The acquire load pairs with the release store in LinkConverter, so a converter seen here has
  // its fields set. Stop ends the search before entries that were already checked.
  for (TConvertOperator* C = FConverters.load(std::memory_order_acquire); C && C != Stop; C = C->FNext)
    if (C->DstFormat == Dst) return C;
  return nullptr;
}

// The caller holds this format's Lock, hence the relaxed load. The new entry goes in front, so it
// is found before an older converter for the same destination.
void TCommonPixelFormat::LinkConverter(TConvertOperator* C, TPixelFormat* Dst) {
  C->DstFormat = Dst;
  C->SrcFormat = this;
  C->FNext = FConverters.load(std::memory_order_relaxed);
  // Must come last: from here on readers without the lock can reach C.
  FConverters.store(C, std::memory_order_release);
}

TCommonPixelFormat* PixelFormatByName(const UnicodeString& Name) {
  return PixelFormatByName(TByteString::FromUnicode(Name));
}

TCommonPixelFormat* PixelFormatByName(const TByteString& Name) {
  auto Find = [&Name](TCommonPixelFormat* From, TCommonPixelFormat* Stop) -> TCommonPixelFormat* {
    for (TCommonPixelFormat* F = From; F && F != Stop; F = F->FNext)
      if (F->Name.Length() == Name.Length() && F->Name.Equals(Name.Bytes(), 0, Name.Length())) return F;
    return nullptr;
  };
  // The low four hash bits choose one of the 16 chains.
  std::atomic<TCommonPixelFormat*>& Bucket = Buckets[Name.Hash(0, Name.Length()) & 15];
  TCommonPixelFormat* Seen = Bucket.load(std::memory_order_acquire);
  if (TCommonPixelFormat* F = Find(Seen, nullptr)) return F;
  if (!InternLockReady) return nullptr;  // the module has not started
  EnterCriticalSection(InternLock);
  TCommonPixelFormat* Head = Bucket.load(std::memory_order_acquire);
  // Another thread may have added the name since the first look, but only in front of Seen. If the
  // chain was C, B, A and is now D, C, B, A, just D is compared.
  TCommonPixelFormat* F = Find(Head, Seen);
  if (!F) {
    F = New<TCommonPixelFormat>(Name);
    // The link is set before the format is published, so a concurrent reader can walk on into the
    // older entries.
    F->FNext = Head;
    Bucket.store(F, std::memory_order_release);
  }
  LeaveCriticalSection(InternLock);
  return F;
}

TCommonPixelFormat* AsCommonPixelFormat(TPixelFormat* Format) {
  if (!Format) return nullptr;
  if (Format->InheritsFrom(TCommonPixelFormat::ClassInfo())) return static_cast<TCommonPixelFormat*>(Format);
  // A format of another class is replaced by the interned one of the same name; the result is nil
  // if the module has not started.
  return PixelFormatByName(Format->Name);
}

TPixelConverter* GetPixelConverter(TPixelFormat* ADst, TPixelFormat* ASrc) {
  TCommonPixelFormat* Dst = AsCommonPixelFormat(ADst);
  TCommonPixelFormat* Src = AsCommonPixelFormat(ASrc);
  if (!Dst || !Src) return nullptr;
  // Seen has to be read before the search. If it were read afterwards, a converter linked in
  // between would lie behind Seen and be missed by the check under the lock, giving a second
  // converter for the pair.
  TConvertOperator* Seen = Src->FConverters.load(std::memory_order_acquire);
  if (TConvertOperator* C = Src->FindConverter(Dst, nullptr)) return C;
  // The lock belongs to the source format, so building converters from different sources does not
  // block one another.
  Src->Lock->Enter();
  TConvertOperator* C = nullptr;
  for (TConvertOperator* P = Src->FConverters.load(std::memory_order_acquire); P && P != Seen; P = P->FNext)
    if (P->DstFormat == Dst) {
      C = P;
      break;
    }
  if (!C) {
    // Equal formats need only a copy, which works even for a format without channels. With one
    // channel off the byte grid on either side, as in R5G6B5 to A8B8G8R8, bit fields are needed;
    // otherwise bytes can be moved.
    if (Dst == Src)
      C = New<TDirectConvertor>(Src->BytesPerPixel);
    else if (Dst->SubByteChannel || Src->SubByteChannel)
      C = New<TBitConvertor>(Dst->Parts, Src->Parts, Dst->BytesPerPixel, Src->BytesPerPixel);
    else
      C = New<TByteConvertor>(Dst->Parts, Src->Parts, Dst->BytesPerPixel, Src->BytesPerPixel);
    // From here the list owns the converter, and callers must not free the pointer they get.
    Src->LinkConverter(C, Dst);
  }
  Src->Lock->Leave();
  return C;
}

void RegisterPixelConverter(TPixelFormat* ADst, TPixelFormat* ASrc, TConvertOperator* Converter) {
  // A set DstFormat means the converter is already linked in some list. It has only one FNext, so
  // it cannot be in two.
  SYS_ASSERT(Converter && !Converter->DstFormat, "", kModule, 301);
  TCommonPixelFormat* Dst = AsCommonPixelFormat(ADst);
  TCommonPixelFormat* Src = AsCommonPixelFormat(ASrc);
  SYS_ASSERT(Dst && Src, "", kModule, 304);
  // An already linked converter is not freed here because its list owns it.
  if (!Converter || Converter->DstFormat) return;
  if (!Dst || !Src) {
    Free(Converter);  // the table took ownership and has no place for it
    return;
  }
  Src->Lock->Enter();
  // Being placed in front, a registered converter takes precedence over one built or registered
  // earlier for the same pair.
  Src->LinkConverter(Converter, Dst);
  Src->Lock->Leave();
}

// ---- the line forms ----

void TConvertOperator::ConvertChecked(std::span<uint8_t> Dst, int64_t DstByte, std::span<const uint8_t> Src,
                                      int32_t SrcOffset, int32_t Count) {
  if (Count <= 0) return;
  // The ends are computed in 64 bits so that large counts cannot wrap past the check. Ten 3-byte
  // pixels from byte 6 need 6 + 30 = 36 bytes in Dst.
  const bool Fits = DstFormat && SrcFormat && DstByte >= 0 && SrcOffset >= 0 &&
                    DstByte + int64_t(Count) * DstFormat->BytesPerPixel <= int64_t(Dst.size()) &&
                    int64_t(SrcOffset) + int64_t(Count) * SrcFormat->BytesPerPixel <= int64_t(Src.size());
  if (!Fits) {
    // A range that does not fit converts nothing at all, not even the part that would fit.
    SYS_ASSERT(false, "", kModule, 340);
    return;
  }
  Convert(Dst.data() + DstByte, Src.data() + SrcOffset, Count);
}

// In the four line forms DstX counts elements of the destination span, while SrcOffset is in bytes
// throughout. Here an element is one byte, so DstX passes unchanged.
void TConvertOperator::ConvertLine8(std::span<uint8_t> Dst, std::span<const uint8_t> Src, int32_t DstX,
                                    int32_t SrcOffset, int32_t Count) {
  ConvertChecked(Dst, DstX, Src, SrcOffset, Count);
}
void TConvertOperator::ConvertLine16(std::span<uint16_t> Dst, std::span<const uint8_t> Src, int32_t DstX,
                                     int32_t SrcOffset, int32_t Count) {
  ConvertChecked({reinterpret_cast<uint8_t*>(Dst.data()), Dst.size_bytes()}, int64_t(DstX) * 2, Src, SrcOffset,
                 Count);
}
void TConvertOperator::ConvertLine24(std::span<TFColor> Dst, std::span<const uint8_t> Src, int32_t DstX,
                                     int32_t SrcOffset, int32_t Count) {
  // Pixel 5 begins at byte 15.
  ConvertChecked({reinterpret_cast<uint8_t*>(Dst.data()), Dst.size_bytes()}, int64_t(DstX) * 3, Src, SrcOffset,
                 Count);
}
void TConvertOperator::ConvertLine32(std::span<TFColorA> Dst, std::span<const uint8_t> Src, int32_t DstX,
                                     int32_t SrcOffset, int32_t Count) {
  ConvertChecked({reinterpret_cast<uint8_t*>(Dst.data()), Dst.size_bytes()}, int64_t(DstX) * 4, Src, SrcOffset,
                 Count);
}

// ---- generic converters ----

void TDirectConvertor::Create(int32_t BytesPerPixel) {
  TConvertOperator::Create();
  FBytesPerPixel = BytesPerPixel;
}

void TDirectConvertor::Convert(void* Dst, const void* Src, int32_t Count) {
  // memmove allows the two rows to overlap.
  std::memmove(Dst, Src, size_t(Count) * size_t(FBytesPerPixel));
}

// Whole-byte channels. A channel of the same kind on both sides is a run of
// byte moves: a narrower destination takes the source's high bytes (16 bits to
// 8 keep the high byte), a wider one repeats the source bytes (8 bits to 16
// give v * 257). A destination channel the source lacks is filled: alpha and
// grey with 255 in every byte, colours and pad with 0; so is any destination
// byte no channel covers.
void TByteConvertor::Create(const TConvertFormat& Dst, const TConvertFormat& Src, int32_t DstBytes,
                            int32_t SrcBytes) {
  TConvertOperator::Create();
  // Offset -1 marks a kind the source does not have. If a kind occurs twice, the later, higher
  // channel overwrites the earlier one.
  int32_t SrcOff[5] = {-1, -1, -1, -1, -1}, SrcLen[5] = {};
  int32_t Off = 0;
  for (const TPixValue& P : Src.Items) {
    if (P.Kind != 0 && P.Kind <= 4) {
      SrcOff[P.Kind] = Off;
      SrcLen[P.Kind] = P.Bits / 8;
    }
    Off += P.Bits / 8;
  }
  auto Fill = [this](int32_t Index, int32_t Value) {
    FMap.FillIndex.push_back(Index);
    FMap.FillValue.push_back(Value);
  };
  Off = 0;
  for (const TPixValue& P : Dst.Items) {
    const int32_t Len = P.Bits / 8;
    if (P.Kind != 0 && P.Kind <= 4 && SrcOff[P.Kind] >= 0) {
      const int32_t SLen = SrcLen[P.Kind];
      for (int32_t J = 0; J < Len; ++J) {
        // Aligns both channels at their high bytes and wraps around. From 2 bytes to 1 the index
        // is (2 - 1 + 0) % 2 = 1, the high byte; from 1 byte to 2 both indexes are 0. Adding SLen
        // before the second remainder lifts negative values, since C++ gives -1 % 3 = -1.
        FMap.SrcIndex.push_back(SrcOff[P.Kind] + ((SLen - Len + J) % SLen + SLen) % SLen);
        FMap.DstIndex.push_back(Off + J);
      }
    } else {
      for (int32_t J = 0; J < Len; ++J) Fill(Off + J, FillsOnes(P.Kind) ? 255 : 0);
    }
    Off += Len;
  }
  // Whole-byte channels already fill the pixel, so this matters for a destination without
  // channels, which still has one byte.
  for (; Off < DstBytes; ++Off) Fill(Off, 0);
  FMap.MoveCount = int32_t(FMap.SrcIndex.size());
  FMap.FillCount = int32_t(FMap.FillIndex.size());
  FMap.SrcPixelSize = SrcBytes;
  FMap.DstPixelSize = DstBytes;
}

void TByteConvertor::Convert(void* ADst, const void* ASrc, int32_t Count) {
  auto* D = static_cast<uint8_t*>(ADst);
  auto* S = static_cast<const uint8_t*>(ASrc);
  const int32_t* SI = FMap.SrcIndex.data();
  const int32_t* DI = FMap.DstIndex.data();
  const int32_t* FI = FMap.FillIndex.data();
  const int32_t* FV = FMap.FillValue.data();
  for (int32_t P = 0; P < Count; ++P) {
    // The bytes of a pixel are written while others are still to be read, so Dst and Src must not
    // share memory. Swapping red and blue in place would read a byte that has just been
    // overwritten.
    for (int32_t I = 0; I < FMap.MoveCount; ++I) D[DI[I]] = S[SI[I]];
    for (int32_t I = 0; I < FMap.FillCount; ++I) D[FI[I]] = uint8_t(FV[I]);
    S += FMap.SrcPixelSize;
    D += FMap.DstPixelSize;
  }
}

// Bit fields. Each kind's value comes from the source's last (most
// significant) channel of that kind and is rescaled to the destination width:
// equal widths keep v, a narrower destination takes the high bits, a wider
// one gives 0 for 0 and (v shl d) or (2^d - 1) otherwise (5 bits 31 -> 255,
// 1 -> 15). Kinds with source widths up to 16 bits go through lookup tables,
// shared between kinds of equal width pairs. A kind the source lacks gets its
// default: all ones for alpha and grey, 0 for colours.
void TBitConvertor::Create(const TConvertFormat& Dst, const TConvertFormat& Src, int32_t DstBytes,
                           int32_t SrcBytes) {
  TConvertOperator::Create();
  FMap.Src = Src;
  FMap.Dst = Dst;
  FMap.SrcPixelSize = SrcBytes;
  FMap.DstPixelSize = DstBytes;
  bool InSrc[5] = {};
  int32_t Pos = 0;
  // Later channels overwrite earlier ones of the same kind, which is how the most significant one
  // wins.
  for (const TPixValue& P : Src.Items) {
    if (P.Kind <= 4) {
      InSrc[P.Kind] = true;
      FSrcPos[P.Kind] = Pos;
      FSrcWidth[P.Kind] = P.Bits;
    }
    Pos += P.Bits;
  }
  for (const TPixValue& P : Dst.Items)
    if (P.Kind <= 4) FDstWidth[P.Kind] = P.Bits;
  for (int32_t K = 1; K <= 4; ++K) {
    FMap.Default[K] = FillsOnes(K) ? int32_t(LowMask(FDstWidth[K])) : 0;
    // Wider sources get no table because its size doubles with each bit; MapValue computes their
    // values directly.
    if (!InSrc[K] || FDstWidth[K] == 0 || FSrcWidth[K] > 16) continue;
    // From R5G6B5 to R8G8B8 red and blue are both 5 to 8 bits and share 32 entries; green has its
    // own 64, so the table holds 96.
    for (int32_t E = 1; E < K; ++E)
      if (FMap.TableStart[E] >= 0 && FSrcWidth[E] == FSrcWidth[K] && FDstWidth[E] == FDstWidth[K]) {
        FMap.TableStart[K] = FMap.TableStart[E];
        break;
      }
    if (FMap.TableStart[K] >= 0) continue;
    const uint32_t N = uint32_t(1) << FSrcWidth[K];
    const int32_t Start = int32_t(FMap.Table.size());
    for (uint32_t V = 0; V < N; ++V) FMap.Table.push_back(int32_t(MapValue(K, V)));
    // Set only after the loop: MapValue reads the table as soon as the start is known, and while
    // filling it must still compute.
    FMap.TableStart[K] = Start;
  }
  Pos = 0;
  for (const TPixValue& P : Dst.Items) {
    if (P.Kind >= 1 && P.Kind <= 4) {
      // Channels found in the source are mapped for each pixel; the others are folded once into
      // FConst. From X1R5G5B5 to A8R8G8B8 the missing alpha adds 255 << 24.
      if (InSrc[P.Kind])
        FMapped.push_back({Pos, P.Bits, P.Kind});
      else
        FConst |= (unsigned __int128)(uint32_t(FMap.Default[P.Kind]) & LowMask(P.Bits)) << Pos;
    }
    Pos += P.Bits;
  }
}

uint32_t TBitConvertor::MapValue(int32_t Kind, uint32_t V) const {
  // V must be below 2 to the power of the source width, which ConvertAs ensures by masking.
  if (FMap.TableStart[Kind] >= 0) return uint32_t(FMap.Table[size_t(FMap.TableStart[Kind]) + V]);
  const int32_t WS = FSrcWidth[Kind], WD = FDstWidth[Kind];
  if (WS == WD) return V;
  // From 8 bits to 5, 200 becomes 200 >> 3 = 25.
  if (WD < WS) return V >> (WS - WD);
  if (V == 0) return 0;
  const int32_t D = WD - WS;
  // From 5 bits to 8, 16 becomes (16 << 3) | 7 = 135.
  return uint32_t(((uint64_t(V) << D) | LowMask(D)) & LowMask(WD));
}

// U has to be wide enough for a whole pixel of either format, as each is loaded and stored as one
// number.
template <class U>
void TBitConvertor::ConvertAs(uint8_t* D, const uint8_t* S, int32_t Count) const {
  uint32_t Value[5] = {};
  bool Used[5] = {};
  for (const TDstChannel& C : FMapped) Used[C.Kind] = true;
  for (int32_t P = 0; P < Count; ++P) {
    // Starting from 0 keeps the bytes above a shorter pixel clear.
    U SV = 0;
    std::memcpy(&SV, S, size_t(FMap.SrcPixelSize));  // little-endian host
    for (int32_t K = 1; K <= 4; ++K)
      if (Used[K]) Value[K] = uint32_t(SV >> FSrcPos[K]) & uint32_t(LowMask(FSrcWidth[K]));
    // The constant channels are in place from the start; mapped ones are added by OR, which works
    // because their bit ranges do not overlap.
    U DV = U(FConst);
    for (const TDstChannel& C : FMapped) DV |= U(MapValue(C.Kind, Value[C.Kind]) & LowMask(C.Width)) << C.Pos;
    std::memcpy(D, &DV, size_t(FMap.DstPixelSize));
    S += FMap.SrcPixelSize;
    D += FMap.DstPixelSize;
  }
}

void TBitConvertor::Convert(void* Dst, const void* Src, int32_t Count) {
  auto* D = static_cast<uint8_t*>(Dst);
  auto* S = static_cast<const uint8_t*>(Src);
  // 64-bit arithmetic is enough when both pixels have at most 8 bytes. The 128-bit form covers the
  // rest up to the width limit that TCommonPixelFormat::Create enforces.
  if (FMap.SrcPixelSize <= 8 && FMap.DstPixelSize <= 8)
    ConvertAs<uint64_t>(D, S, Count);
  else
    ConvertAs<unsigned __int128>(D, S, Count);
}

// ---- fixed converters ----

void TAYtoRGBConvertor::Convert(void* Dst, const void* Src, int32_t Count) {
  auto* D = static_cast<uint8_t*>(Dst);
  auto* S = static_cast<const uint8_t*>(Src);
  // The three bytes are equal, so one converter serves both R8G8B8 and B8G8R8.
  for (int32_t I = 0; I < Count; ++I, D += 3) D[0] = D[1] = D[2] = S[I];
}

void TAYtoRGB16Convertor::Create(T16BitLayout Layout) {
  TConvertOperator::Create();
  FLayout = Layout;
}

void TAYtoRGB16Convertor::Convert(void* Dst, const void* Src, int32_t Count) {
  auto* D = static_cast<uint8_t*>(Dst);
  auto* S = static_cast<const uint8_t*>(Src);
  for (int32_t I = 0; I < Count; ++I) {
    // Grey 200 gives 25 in five bits and 50 in six: 25 << 11 | 50 << 5 | 25 = 52825 for R5G6B5. In
    // X1R5G5B5 it is 25 << 10 | 25 << 5 | 25 = 26425, with the top bit 0.
    const uint16_t V5 = uint16_t(S[I] >> 3);
    const uint16_t W = FLayout == lay_R5G6B5 ? uint16_t(V5 << 11 | (S[I] >> 2) << 5 | V5)
                                             : uint16_t(V5 << 10 | V5 << 5 | V5);
    // Copied by memcpy because Dst need not be aligned to two bytes.
    std::memcpy(D + 2 * I, &W, 2);
  }
}

void TRGBAToRGB::Convert(void* Dst, const void* Src, int32_t Count) {
  auto* D = static_cast<uint8_t*>(Dst);
  auto* S = static_cast<const uint8_t*>(Src);
  // Colours are copied in their stored order and the fourth byte is skipped, so either channel
  // order works as long as both sides share it.
  for (int32_t I = 0; I < Count; ++I, S += 4, D += 3) {
    D[0] = S[0];
    D[1] = S[1];
    D[2] = S[2];
  }
}

void TR5G6B5ToBGR8::Convert(void* Dst, const void* Src, int32_t Count) {
  auto* D = static_cast<uint8_t*>(Dst);
  auto* S = static_cast<const uint8_t*>(Src);
  for (int32_t I = 0; I < Count; ++I, D += 3) {
    // The word is assembled byte by byte, low byte first, which needs no alignment.
    const uint32_t V = uint32_t(S[2 * I]) | uint32_t(S[2 * I + 1]) << 8;
    // The low bits are left 0, so full 31 becomes 248 and, in green, 63 becomes 252. The generic
    // TBitConvertor would give 255 for both.
    D[0] = uint8_t((V & 31) << 3);
    D[1] = uint8_t(((V >> 5) & 63) << 2);
    D[2] = uint8_t((V >> 11) << 3);
  }
}

void TX1R5G5B5ToBGR8::Convert(void* Dst, const void* Src, int32_t Count) {
  auto* D = static_cast<uint8_t*>(Dst);
  auto* S = static_cast<const uint8_t*>(Src);
  for (int32_t I = 0; I < Count; ++I, D += 3) {
    const uint32_t V = uint32_t(S[2 * I]) | uint32_t(S[2 * I + 1]) << 8;
    D[0] = uint8_t((V & 31) << 3);
    D[1] = uint8_t(((V >> 5) & 31) << 3);
    // Unlike red in R5G6B5, this field needs the mask, because the pad bit lies above it.
    D[2] = uint8_t(((V >> 10) & 31) << 3);
  }
}

// The widening loop works on 16-byte vectors (GCC/Clang vector extensions) and
// is built twice, for AVX2 and for the baseline, picked at load time.
namespace {
using TBytes16 = uint8_t __attribute__((vector_size(16)));

// Sixteen pixels from three 16-byte loads; the tail pixel by pixel, so
// nothing past the last source pixel is read.
KX_AVX2_CLONES void WidenRows(uint8_t* D, const uint8_t* S, int32_t Count) {
  // Every fourth byte of the shuffles below is a placeholder; OR with 255 turns it into opaque
  // alpha whatever it held.
  const TBytes16 Alpha = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  int32_t I = 0;
  for (; I + 16 <= Count; I += 16, S += 48, D += 64) {
    TBytes16 V0, V1, V2;
    std::memcpy(&V0, S, 16);
    std::memcpy(&V1, S + 16, 16);
    std::memcpy(&V2, S + 32, 16);
    const TBytes16 O0 = __builtin_shufflevector(V0, V0, 0, 1, 2, 0, 3, 4, 5, 0, 6, 7, 8, 0, 9, 10, 11, 0) | Alpha;
    // Indexes from 16 up pick from the second vector. Pixel 5 lies across two loads: its byte 15
    // comes from V0, and 16 and 17 are the first two bytes of V1.
    const TBytes16 O1 =
        __builtin_shufflevector(V0, V1, 12, 13, 14, 0, 15, 16, 17, 0, 18, 19, 20, 0, 21, 22, 23, 0) | Alpha;
    const TBytes16 O2 =
        __builtin_shufflevector(V1, V2, 8, 9, 10, 0, 11, 12, 13, 0, 14, 15, 16, 0, 17, 18, 19, 0) | Alpha;
    const TBytes16 O3 = __builtin_shufflevector(V2, V2, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0, 13, 14, 15, 0) | Alpha;
    std::memcpy(D, &O0, 16);
    std::memcpy(D + 16, &O1, 16);
    std::memcpy(D + 32, &O2, 16);
    std::memcpy(D + 48, &O3, 16);
  }
  for (; I < Count; ++I, S += 3, D += 4) {
    D[0] = S[0];
    D[1] = S[1];
    D[2] = S[2];
    D[3] = 255;
  }
}

// One 16-byte store covers the unaligned head; the middle goes in aligned
// 64-byte steps (no store splits a cache line), and one store ending at the
// last byte covers the tail. Each vector holds the four bytes rotated to the
// phase of the address it is stored at.
void FillRepeated4(uint8_t* Dst, uint32_t Pattern, size_t Bytes) {
  const auto Phased = [Dst, Pattern](const uint8_t* At) {
    const uint32_t Shift = uint32_t(size_t(At - Dst) & 3) * 8;
    // One byte further on, the pattern bytes p0 p1 p2 p3 must start with p1, which is a rotation
    // by 8 bits. Shift 0 is handled apart because shifting a 32-bit value by 32 is undefined.
    const uint32_t V = Shift == 0 ? Pattern : (Pattern >> Shift) | (Pattern << (32 - Shift));
    const uint32_t Four[4] = {V, V, V, V};
    TBytes16 R;
    std::memcpy(&R, Four, 16);
    return R;
  };
  // Less than one vector is written bytewise; the 16-byte stores below would run over the end.
  if (Bytes < 16) {
    for (size_t I = 0; I < Bytes; ++I) Dst[I] = uint8_t(Pattern >> (8 * (I & 3)));
    return;
  }
  uint8_t* const End = Dst + Bytes;
  const TBytes16 Head = Phased(Dst);
  std::memcpy(Dst, &Head, 16);
  // The next 16-byte boundary after Dst: an address ending in 5 moves on by 11, an aligned one by
  // a full 16. The head store has covered that distance in either case.
  uint8_t* P = Dst + (16 - (reinterpret_cast<uintptr_t>(Dst) & 15));
  // One vector serves the whole middle part, since steps of 16 do not change the phase of a 4-byte
  // pattern.
  const TBytes16 V = Phased(P);
  for (; End - P >= 64; P += 64) {
    std::memcpy(P, &V, 16);
    std::memcpy(P + 16, &V, 16);
    std::memcpy(P + 32, &V, 16);
    std::memcpy(P + 48, &V, 16);
  }
  for (; End - P >= 16; P += 16) std::memcpy(P, &V, 16);
  if (P < End) {
    // This store may overlap bytes already written; with its own phase it writes the same values
    // there again. End - 16 is not before Dst because at least 16 bytes are filled.
    const TBytes16 Tail = Phased(End - 16);
    std::memcpy(End - 16, &Tail, 16);
  }
}

}  // namespace

// Other modules call these; the clones above stay inside this file.
// The premultiplying kernels are the platform's (SSE2 or AVX2, picked at start-up).
void PremultiplyBGRA(uint8_t* Dst, const uint8_t* Src, int32_t Count) { platform::PremultiplyRowBGRA(Dst, Src, Count); }
void RGBToRGBA(uint8_t* Dst, const uint8_t* Src, int32_t Count) { WidenRows(Dst, Src, Count); }
void FillPattern4(uint8_t* Dst, uint32_t Pattern, int64_t Bytes) {
  // Checked before the cast, since a negative count would turn into a huge size_t.
  if (Bytes > 0) FillRepeated4(Dst, Pattern, size_t(Bytes));
}

void TRGBToRGBA::Convert(void* Dst, const void* Src, int32_t Count) {
  RGBToRGBA(static_cast<uint8_t*>(Dst), static_cast<const uint8_t*>(Src), Count);
}

void TBGRAToPremulBGRA::Convert(void* Dst, const void* Src, int32_t Count) {
  PremultiplyBGRA(static_cast<uint8_t*>(Dst), static_cast<const uint8_t*>(Src), Count);
}

void TPremulBGRAToBGRA::Convert(void* Dst, const void* Src, int32_t Count) {
  auto* D = static_cast<uint8_t*>(Dst);
  auto* S = static_cast<const uint8_t*>(Src);
  for (int32_t I = 0; I < Count; ++I, S += 4, D += 4) {
    const uint32_t A = S[3];
    // Both ends are plain copies, and taking alpha 0 out also avoids the division by zero below.
    if (A == 0 || A == 255) {
      std::memmove(D, S, 4);
      continue;
    }
    // 65280 is 255 * 256, so K is 255 / A with 8 fraction bits. Alpha 128 gives K = 510, and a
    // stored colour of 64 becomes 64 * 510 >> 8 = 127.
    const uint32_t K = 65280 / A;  // not clamped: a colour above alpha wraps
    D[0] = uint8_t((S[0] * K) >> 8);
    D[1] = uint8_t((S[1] * K) >> 8);
    D[2] = uint8_t((S[2] * K) >> 8);
    D[3] = uint8_t(A);
  }
}

// ---- start and end ----

void SysPixelFormat_Init() {
  platform::SelectRowKernels();
  // The lock must be ready before the first PixelFormatByName call that has to create a format,
  // including those further down.
  InitCriticalSection(InternLock);
  InternLockReady = true;
  GetPixelConverterFunc = GetPixelConverter;
  PixelFormatByNameFunc = [](const UnicodeString& Name) -> TPixelFormat* { return PixelFormatByName(Name); };
  // The registrations below use the pf variables, so the standard formats have to exist first. A
  // nil format would make RegisterPixelConverter assert and free the converter.
  InitStandardPixelFormats();
  TPixelFormat* R5G6B5 = PixelFormatByName(TByteString::FromString("R5G6B5"));
  TPixelFormat* X1R5G5B5 = PixelFormatByName(TByteString::FromString("X1R5G5B5"));
  // The arguments are destination, then source. Each call needs its own converter object, because
  // a converter is linked into exactly one source's list.
  RegisterPixelConverter(pfB8G8R8, pfA8, New<TAYtoRGBConvertor>());
  RegisterPixelConverter(pfR8G8B8, pfA8, New<TAYtoRGBConvertor>());
  RegisterPixelConverter(pfB8G8R8, pfY8, New<TAYtoRGBConvertor>());
  RegisterPixelConverter(pfR8G8B8, pfY8, New<TAYtoRGBConvertor>());
  // Grey into the 16-bit formats: packed into their 16-bit rule layouts.
  RegisterPixelConverter(pfB5G6R5, pfA8, New<TAYtoRGB16Convertor>(lay_R5G6B5));
  RegisterPixelConverter(pfB5G6R5, pfY8, New<TAYtoRGB16Convertor>(lay_R5G6B5));
  RegisterPixelConverter(pfB5G5R5X1, pfA8, New<TAYtoRGB16Convertor>(lay_X1R5G5B5));
  RegisterPixelConverter(pfB5G5R5X1, pfY8, New<TAYtoRGB16Convertor>(lay_X1R5G5B5));
  RegisterPixelConverter(pfA8B8G8R8, pfB8G8R8, New<TRGBToRGBA>());
  RegisterPixelConverter(pfA8R8G8B8, pfR8G8B8, New<TRGBToRGBA>());
  RegisterPixelConverter(pfB8G8R8, pfA8B8G8R8, New<TRGBAToRGB>());
  RegisterPixelConverter(pfR8G8B8, pfA8R8G8B8, New<TRGBAToRGB>());
  RegisterPixelConverter(pfR8G8B8, R5G6B5, New<TR5G6B5ToBGR8>());
  RegisterPixelConverter(pfR8G8B8, X1R5G5B5, New<TX1R5G5B5ToBGR8>());
  // Pixels without alpha become opaque, and at alpha 255 premultiplied and straight colours are
  // equal, so plain widening is enough.
  RegisterPixelConverter(pfA8R8G8B8Premul, pfR8G8B8, New<TRGBToRGBA>());
  RegisterPixelConverter(pfA8B8G8R8Premul, pfB8G8R8, New<TRGBToRGBA>());
  // The generic converters look only at channel kinds and widths, not at Premultiplied, so changes
  // between straight and premultiplied alpha depend on these entries.
  RegisterPixelConverter(pfA8R8G8B8Premul, pfA8R8G8B8, New<TBGRAToPremulBGRA>());
  RegisterPixelConverter(pfA8B8G8R8Premul, pfA8B8G8R8, New<TBGRAToPremulBGRA>());
  RegisterPixelConverter(pfA8R8G8B8, pfA8R8G8B8Premul, New<TPremulBGRAToBGRA>());
  RegisterPixelConverter(pfA8B8G8R8, pfA8B8G8R8Premul, New<TPremulBGRAToBGRA>());
}

void SysPixelFormat_Final() {
  GetPixelConverterFunc = nullptr;
  PixelFormatByNameFunc = nullptr;
  // Each head takes its chain along, and every format frees its lock and converters in Dispose.
  // Readers take no lock, so no other thread may still be using formats or converters.
  for (std::atomic<TCommonPixelFormat*>& B : Buckets) Free(B.exchange(nullptr));
  // The variables would otherwise keep pointing at the freed formats.
  for (TPixelFormat** G : {&pfY8, &pfA8, &pfR8G8B8, &pfA8R8G8B8, &pfX8B8G8R8, &pfB8G8R8, &pfA8B8G8R8, &pfB5G6R5,
                           &pfB5G5R5X1, &pfA8R8G8B8Premul, &pfA8B8G8R8Premul, &pfA16R16G16B16})
    *G = nullptr;
  // The lock is destroyed only if Init created it, so a second call does not destroy it again.
  if (InternLockReady) {
    InternLockReady = false;
    platform::CriticalRegionDestroy(InternLock);
  }
}
