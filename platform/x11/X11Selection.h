#pragma once
// Decoders of selection data other X clients hand us (the CLIPBOARD's
// TARGETS list, INCR announcements and chunks, a MULTIPLE request's pairs,
// Latin-1 texts). Any client may
// answer with any type, format, count or size, so each decoder checks the
// claim against the bytes present and against the caps before anything is
// allocated, and answers "nothing" for anything malformed.
//
// Pure functions over bytes; no display connection is needed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/x11/X11Props.h"

namespace platform {

// The most bytes a selection's data may have (a text or PNG bytes); a longer
// answer, or an INCR transfer announcing or sending more, gives nothing.
inline constexpr uint64_t MaxSelectionBytes = uint64_t(64) << 20;

// The targets a TARGETS answer lists: an ATOM list of format 32 with every
// claimed item present; empty otherwise.
std::vector<uint32_t> DecodeTargets(const XPropertyData& P);

// The lower bound on the size an INCR announcement gives (type IncrAtom,
// format 32, its first item; 0 when it has none, as some owners send). False
// when the property is no such announcement or the size is above
// MaxSelectionBytes.
bool DecodeIncrSize(const XPropertyData& P, uint32_t IncrAtom, uint64_t& Size);

// Adds one chunk of selection data to Out: format 8 with every claimed byte
// present, and Out at most MaxSelectionBytes after it. False (Out unchanged)
// otherwise.
bool AppendSelectionChunk(const XPropertyData& P, std::vector<uint8_t>& Out);

// The (target, property) pairs of a MULTIPLE request's property: ATOM_PAIR
// (the atom AtomPairAtom) or ATOM, format 32, an even count with every
// claimed item present. Empty otherwise. The atoms are as the requestor
// wrote them; the caller checks each before using it.
std::vector<std::pair<uint32_t, uint32_t>> DecodeAtomPairs(const XPropertyData& P, uint32_t AtomPairAtom);

// Latin-1 bytes (the STRING target) as UTF-16.
std::u16string TextFromLatin1(std::string_view Bytes);

// UTF-16 text as Latin-1 bytes (the STRING target we offer older clients):
// each character above U+00FF, and each lone surrogate, becomes one '?'.
std::string Latin1FromText(std::u16string_view Text);

}  // namespace platform
