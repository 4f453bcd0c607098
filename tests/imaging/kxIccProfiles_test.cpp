/*
 * Parses the built-in ICC profiles byte by byte and checks their structure and key values. TIcc's
 * constructor validates the tag table and indexes it by signature; ExpectHeader and the tests then
 * read fields through that index. Absolute offsets are used throughout, so a tag's data is found
 * by adding to its stored offset.
 */
#include "imaging/kxIccProfiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// A small reader of the ICC header and tag table: every tag must lie inside
// the profile, as a colour-management library would require.
struct TIcc {
  // A view, not a copy: the string given to the constructor must outlive the reader.
  std::span<const uint8_t> B;
  std::map<std::string, std::pair<uint32_t, uint32_t>> Tags;  // signature -> (offset, size)
  uint32_t U32(size_t At) const {
    return uint32_t(B[At]) << 24 | uint32_t(B[At + 1]) << 16 | uint32_t(B[At + 2]) << 8 | B[At + 3];
  }
  std::string Sig(size_t At) const { return std::string(reinterpret_cast<const char*>(&B[At]), 4); }
  // Signed 16.16 fixed point: the cast to int32_t keeps negative values, and 0x00008000 reads as
  // 0.5.
  double S15(size_t At) const { return int32_t(U32(At)) / 65536.0; }
  explicit TIcc(const TByteString& S) : B(S.Bytes()) {
    EXPECT_GE(B.size(), 132u);
    const uint32_t N = U32(128);
    EXPECT_LE(132 + 12 * size_t(N), B.size());
    for (uint32_t I = 0; I < N; ++I) {
      const size_t E = 132 + 12 * size_t(I);
      const uint32_t Off = U32(E + 4), Size = U32(E + 8);
      // Widening before the addition keeps a huge offset plus size from wrapping round in 64-bit
      // builds.
      EXPECT_LE(size_t(Off) + Size, B.size()) << Sig(E);
      EXPECT_EQ(Off % 4, 0u) << Sig(E);
      Tags[Sig(E)] = {Off, Size};
    }
  }
  std::string TagType(const std::string& T) const { return Sig(Tags.at(T).first); }
  void ExpectXYZ(const std::string& T, double X, double Y, double Z) const {
    ASSERT_EQ(TagType(T), "XYZ ");
    const uint32_t O = Tags.at(T).first;
    // The numbers start 8 bytes in, after the type signature and a reserved word. The tolerance
    // exceeds the format's step of 1/65536.
    EXPECT_NEAR(S15(O + 8), X, 1e-4) << T;
    EXPECT_NEAR(S15(O + 12), Y, 1e-4) << T;
    EXPECT_NEAR(S15(O + 16), Z, 1e-4) << T;
  }
};

void ExpectHeader(const TIcc& P, size_t Size, uint32_t Version, uint32_t TagCount) {
  EXPECT_EQ(P.B.size(), Size);
  EXPECT_EQ(P.U32(0), Size);
  EXPECT_EQ(P.U32(8), Version);
  EXPECT_EQ(P.Sig(12), "mntr");
  EXPECT_EQ(P.Sig(16), "RGB ");
  EXPECT_EQ(P.Sig(20), "XYZ ");
  EXPECT_EQ(P.Sig(36), "acsp");
  EXPECT_EQ(P.U32(128), TagCount);
  // A repeated signature would overwrite its map entry and make the map smaller than the stored
  // count.
  EXPECT_EQ(P.Tags.size(), TagCount);
  EXPECT_NEAR(P.S15(68), 0.9642, 1e-4);  // the connection space's D50
}

TEST(kxIccProfiles, SRGB) {
  TIcc P(SRGBIccProfileData);
  ExpectHeader(P, 3144, 0x02100000, 17);
  P.ExpectXYZ("wtpt", 0.95045, 1.0, 1.08905);
  for (const char* T : {"rTRC", "gTRC", "bTRC"}) {
    ASSERT_EQ(P.TagType(T), "curv");
    EXPECT_EQ(P.U32(P.Tags.at(T).first + 8), 1024u);
    // 12 bytes of signature, reserved word and count, then 1024 two-byte entries.
    EXPECT_EQ(P.Tags.at(T).second, 12u + 2048u);
  }
  // The description lies wholly within the first 512 bytes.
  const std::string Text(reinterpret_cast<const char*>(P.B.data()), 512);
  EXPECT_NE(Text.find("sRGB IEC61966-2.1"), std::string::npos);
}

TEST(kxIccProfiles, AdobeRGB) {
  TIcc P(AdobeRGBIccProfileData);
  ExpectHeader(P, 560, 0x02100000, 10);
  P.ExpectXYZ("wtpt", 0.95045, 1.0, 1.08905);
  for (const char* T : {"rTRC", "gTRC", "bTRC"}) {
    ASSERT_EQ(P.TagType(T), "curv");
    const uint32_t O = P.Tags.at(T).first;
    EXPECT_EQ(P.U32(O + 8), 1u);
    // With a count of 1 the entry is a gamma, not a curve point: 0x0233 / 256 = 563 / 256. The
    // shift drops the two bytes read beyond it.
    EXPECT_EQ(P.U32(O + 12) >> 16, 0x0233u);  // u8Fixed8 2.19921875
  }
}

TEST(kxIccProfiles, FunkyRGB) {
  TIcc P(FunkyRGBIccProfileData);
  TIcc S(SRGBIccProfileData);
  ExpectHeader(P, 1008, 0x02400000, 13);
  P.ExpectXYZ("wtpt", 0.9642, 1.0, 0.8249);
  EXPECT_EQ(P.TagType("chad"), "sf32");
  for (const char* T : {"rTRC", "gTRC", "bTRC"}) EXPECT_EQ(P.U32(P.Tags.at(T).first + 8), 129u);
  // The colorants are sRGB's rotated: red <- green, green <- blue, blue <- red.
  const std::pair<const char*, const char*> Rot[] = {{"rXYZ", "gXYZ"}, {"gXYZ", "bXYZ"}, {"bXYZ", "rXYZ"}};
  // Twenty bytes span the type signature, reserved word and three coordinates, so the match is
  // exact, without a tolerance.
  for (auto [Mine, Theirs] : Rot)
    EXPECT_EQ(0, std::memcmp(&P.B[P.Tags.at(Mine).first], &S.B[S.Tags.at(Theirs).first], 20)) << Mine;
}

}  // namespace
