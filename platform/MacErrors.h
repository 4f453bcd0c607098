#pragma once
// The Mac OS result codes that the platform layer hands back: 0 for success,
// negative numbers for failures, spelled as the system spells them.

#include <cstdint>

namespace platform {

using OSStatus = int32_t;
using OSErr = int16_t;

inline constexpr OSErr noErr = 0;
inline constexpr OSErr dskFulErr = -34;
inline constexpr OSErr ioErr = -36;
inline constexpr OSErr bdNamErr = -37;
inline constexpr OSErr eofErr = -39;
inline constexpr OSErr posErr = -40;
inline constexpr OSErr fnfErr = -43;
inline constexpr OSErr wPrErr = -44;
inline constexpr OSErr fBsyErr = -47;
inline constexpr OSErr dupFNErr = -48;
inline constexpr OSErr paramErr = -50;
inline constexpr OSErr rfNumErr = -51;
inline constexpr OSErr permErr = -54;
inline constexpr OSErr memFullErr = -108;
inline constexpr OSErr dirNFErr = -120;
inline constexpr OSErr procNotFound = -600;
inline constexpr OSErr notAFileErr = -1302;
inline constexpr OSErr errFSForkNotFound = -1409;
inline constexpr OSErr errFSNoMoreItems = -1417;
inline constexpr OSErr errFSBadItemCount = -1418;
inline constexpr OSErr errFSRefsDifferent = -1420;
inline constexpr OSErr errFSBadIteratorFlags = -1424;
inline constexpr OSErr afpAccessDenied = -5000;
inline constexpr OSErr pathTooLongErr = -2110;

}  // namespace platform
