// The vector maths against GLM (column-major like ours) on seeded random
// input, and the edge cases worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#define GLM_FORCE_CTOR_INIT
#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>

#include "tests/TestSupport.h"
#include "drawing/VectorMath.h"

namespace {

// Also the factor that turns degrees into the radians GLM takes.
constexpr float Pi = 3.14159265358979323846f;

// Copies the sixteen floats in storage order. Both sides store columns one after another, so
// nothing is transposed.
glm::mat4 ToGlm(const TMat4& M) { return glm::make_mat4(M.m); }

// Within 1e-6, relative for elements above 1.
void ExpectNear(const TMat4& Ours, const glm::mat4& Ref, const char* What) {
  const float* R = glm::value_ptr(Ref);
  for (int I = 0; I < 16; ++I)
    EXPECT_NEAR(Ours.m[I], R[I], 1e-6 * std::max(1.0f, std::fabs(R[I]))) << What << " element " << I;
}

// Elements off the diagonal stay between -1 and 1 and the diagonal lands between 3 and 5, so the
// matrix can be inverted and divided by.
TMat4 RandomMatrix(std::mt19937& Rng) {
  std::uniform_real_distribution<float> D(-1.0f, 1.0f);
  TMat4 M;
  for (float& E : M.m) E = D(Rng);
  // Diagonally dominant: well conditioned, so the two inverses agree to 1e-6.
  for (int I = 0; I < 4; ++I) M(I, I) += 4.0f;
  return M;
}

TEST(VectorMath, MatchesGlmOnRandomInput) {
  // The fixed seed repeats the same input on each run of a build. An extra draw anywhere in the
  // loop shifts all the values after it.
  std::mt19937 Rng(20261215);
  std::uniform_real_distribution<float> Angle(-Pi, Pi), Coord(-10.0f, 10.0f);
  for (int Round = 0; Round < 200; ++Round) {
    const TMat4 A = RandomMatrix(Rng), B = RandomMatrix(Rng);
    ExpectNear(A * B, ToGlm(A) * ToGlm(B), "product");
    ExpectNear(A.Inverse(), glm::inverse(ToGlm(A)), "inverse");
    ExpectNear(A.Transpose(), glm::transpose(ToGlm(A)), "transpose");

    const float T = Angle(Rng);
    ExpectNear(TMat4::RotateX(T), glm::rotate(glm::mat4(1.0f), T, glm::vec3(1, 0, 0)), "RotateX");
    ExpectNear(TMat4::RotateY(T), glm::rotate(glm::mat4(1.0f), T, glm::vec3(0, 1, 0)), "RotateY");
    ExpectNear(TMat4::RotateZ(T), glm::rotate(glm::mat4(1.0f), T, glm::vec3(0, 0, 1)), "RotateZ");
    // Normalised before use, so the comparison doesn't depend on which side scales the axis to
    // length 1 itself.
    const glm::vec3 Axis = glm::normalize(glm::vec3(Coord(Rng), Coord(Rng), Coord(Rng)));
    ExpectNear(TMat4::Rotate(T, {Axis.x, Axis.y, Axis.z}), glm::rotate(glm::mat4(1.0f), T, Axis), "Rotate");

    // The angle is rescaled to 0..1 and gives a field of view of 20 to 160 degrees, and an aspect
    // of 0.5 to 2.5. A drawn angle of 0 gives 90 degrees.
    const float Fov = 20.0f + 140.0f * (Angle(Rng) + Pi) / (2 * Pi), Aspect = 0.5f + (Angle(Rng) + Pi) / Pi;
    // Near is at least 0.1 and Far at least 1 beyond it, which keeps the depth range away from the
    // degenerate cases tested further down.
    const float Near = 0.1f + (Angle(Rng) + Pi), Far = Near + 1.0f + 10.0f * (Angle(Rng) + Pi);
    const float FovRad = Fov * Pi / 180.0f;
    // Our functions take degrees, GLM radians. The ZO forms map depth to 0..1 as Metal does, the
    // NO forms to -1..1 as OpenGL does.
    ExpectNear(TMat4::PerspectiveMetal(Fov, Aspect, Near, Far), glm::perspectiveRH_ZO(FovRad, Aspect, Near, Far),
               "PerspectiveMetal");
    ExpectNear(TMat4::PerspectiveGL(Fov, Aspect, Near, Far), glm::perspectiveRH_NO(FovRad, Aspect, Near, Far),
               "PerspectiveGL");
    // The bounds are uneven on purpose of the check: -3..5 gives an x offset of -2 / 8 = -0.25,
    // where symmetric bounds would give 0 and hide a wrong sign.
    ExpectNear(TMat4::OrthoGL(-3, 5, -2, 7, Near, Far), glm::orthoRH_NO(-3.0f, 5.0f, -2.0f, 7.0f, Near, Far),
               "OrthoGL");
    ExpectNear(TMat4::OrthoMetal(-3, 5, -2, 7, Near, Far), glm::orthoRH_ZO(-3.0f, 5.0f, -2.0f, 7.0f, Near, Far),
               "OrthoMetal");

    // GLM gets (0, 1, 0) written out, so this also pins the value of UpVector.
    const TVec3 Eye(Coord(Rng), Coord(Rng), Coord(Rng)), Centre(Coord(Rng), Coord(Rng), Coord(Rng));
    ExpectNear(TMat4::LookAt(Eye, Centre, UpVector),
               glm::lookAtRH(glm::vec3(Eye.x, Eye.y, Eye.z), glm::vec3(Centre.x, Centre.y, Centre.z),
                             glm::vec3(0, 1, 0)),
               "LookAt");
  }
}

TEST(VectorMath, IdentityTranslationAndRotationOfPoints) {
  std::mt19937 Rng(7);
  const TMat4 M = RandomMatrix(Rng);
  // Exact equality holds because products with 1 and sums with 0 don't round.
  EXPECT_EQ(TMat4::Identity() * M, M);
  EXPECT_EQ(M * TMat4::Identity(), M);
  // A three-component vector counts as a point with w 1, so the translation applies to it.
  EXPECT_EQ(TMat4::Translate(1, 2, 3) * TVec3(0, 0, 0), TVec3(1, 2, 3));
  EXPECT_EQ(TMat4::Translate(TVec3(1, 2, 3)), TMat4::Translate(1, 2, 3));
  EXPECT_EQ(TMat4::Translate(1, 2, 3, 5).m[15], 5.0f);

  // A quarter turn takes the x axis to the y axis. The float Pi / 2 isn't exact, so its cosine is
  // about -4e-8 and x needs a tolerance.
  const TVec3 P = TMat4::RotateZ(Pi / 2) * TVec3(1, 0, 0);
  EXPECT_NEAR(P.x, 0.0f, 1e-7);
  EXPECT_FLOAT_EQ(P.y, 1.0f);
  EXPECT_EQ(P.z, 0.0f);
  for (float T : {0.3f, -1.2f, 2.9f}) EXPECT_EQ(TMat4::Rotate(T, {0, 0, 1}), TMat4::RotateZ(T)) << T;

  // The two vector products with a matrix: row vector uses the rows.
  const TMat4 Tr = TMat4::Translate(1, 2, 3);
  // Transposing moves the translation to the bottom row, where a row vector picks it up.
  EXPECT_EQ(TVec3(1, 1, 1) * Tr.Transpose(), TVec3(2, 3, 4));
  EXPECT_EQ(Tr * TVec4(1, 1, 1, 1), TVec4(2, 3, 4, 1));
  // Without the transpose the translation sits in the last column and ends up in w: 1 + 2 + 3 + 1
  // = 7.
  EXPECT_EQ(TVec4(1, 1, 1, 1) * Tr, TVec4(1, 1, 1, 7));
}

TEST(VectorMath, PerspectivesMapNearAndFarToTheirDepths) {
  struct Case {
    bool GL;
    float NearDepth, FarDepth;
  };
  for (const Case& C : {Case{false, 0.0f, 1.0f}, Case{true, -1.0f, 1.0f}}) {
    const float Near = 0.5f, Far = 40.0f;
    const TMat4 P = C.GL ? TMat4::PerspectiveGL(60, 1.5f, Near, Far) : TMat4::PerspectiveMetal(60, 1.5f, Near, Far);
    // The camera looks down negative z, hence -Near and -Far. Clip w equals the distance, so at 40
    // the clip z must be 40 to give depth 1.
    for (auto [Z, Want] : {std::pair{-Near, C.NearDepth}, std::pair{-Far, C.FarDepth}}) {
      const TVec4 Clip = P * TVec4(0.25f, -0.5f, Z, 1);
      EXPECT_NEAR(Clip.z / Clip.w, Want, 1e-6) << (C.GL ? "GL " : "Metal ") << Z;
    }
  }
}

TEST(VectorMath, DegenerateInputWritesNothing) {
  // Fills all sixteen elements with 42, so any element written by a failing call shows up.
  const TMat4 Marker(42.0f);
  struct Case {
    const char* What;
    float Fov, Aspect, Near, Far;
  };
  // Each case brings one divisor to zero: the depth range, the aspect, or the sine of the field of
  // view.
  for (const Case& C : {Case{"far = near", 60, 1, 2, 2}, Case{"aspect 0", 60, 0, 1, 10},
                        Case{"sine 0", 0, 1, 1, 10}}) {
    TMat4 M = Marker;
    EXPECT_FALSE(TMat4::PerspectiveMetal(M, C.Fov, C.Aspect, C.Near, C.Far)) << C.What;
    EXPECT_EQ(M, Marker) << C.What;
    EXPECT_FALSE(TMat4::PerspectiveGL(M, C.Fov, C.Aspect, C.Near, C.Far)) << C.What;
    EXPECT_EQ(M, Marker) << C.What;
  }

  TMat4 Singular = TMat4::Scale(1, 2, 3);
  // Both writes are needed: with the 3 left on the diagonal the determinant would still be 1 * 2 *
  // 3 = 6.
  Singular(2, 0) = 2.0f;  // column 2 becomes (2, 0, 0, 0): twice column 0
  Singular(2, 2) = 0.0f;
  TMat4 M = Marker;
  EXPECT_FALSE(Singular.Inverse(M));
  EXPECT_EQ(M, Marker);
  // The one-argument constructor fills the matrix, unlike glm::mat4(1.0f). All ones is singular,
  // and the form that returns its result answers the identity then.
  EXPECT_EQ(TMat4(1.0f).Inverse(), TMat4::Identity());
  // The quotient by a singular matrix leaves the dividend.
  EXPECT_EQ(Marker / Singular, Marker);
  std::mt19937 Rng(3);
  const TMat4 A = RandomMatrix(Rng);
  ExpectNear(A / A, glm::mat4(1.0f), "A / A");

  // A zero vector comes back unchanged instead of as NaN from 0 / 0.
  EXPECT_EQ(TVec3(0, 0, 0).Normalize(), TVec3(0, 0, 0));
  EXPECT_EQ(TVec2(0, 0).Normalize(), TVec2(0, 0));
  EXPECT_EQ(TVec4(0.0f).Normalize(), TVec4(0.0f));
  // The length is 5, so the parts are 3 / 5 and 4 / 5.
  const TVec3 U = TVec3(3, 0, 4).Normalize();
  EXPECT_FLOAT_EQ(U.x, 0.6f);
  EXPECT_FLOAT_EQ(U.z, 0.8f);
}

TEST(VectorMath, VectorArithmeticAndProducts) {
  const TVec3 A(1, 2, 3), B(4, 5, 6);
  EXPECT_EQ(A + B, TVec3(5, 7, 9));
  EXPECT_EQ(B - A, TVec3(3));
  EXPECT_EQ(A * B, TVec3(4, 10, 18));
  EXPECT_EQ(B / TVec3(2), TVec3(2, 2.5f, 3));
  EXPECT_EQ(A * 2.0f, TVec3(2, 4, 6));
  EXPECT_EQ(-A, TVec3(-1, -2, -3));
  EXPECT_EQ(A.Dot(B), 32.0f);
  EXPECT_EQ(A.Cross(B), TVec3(-3, 6, -3));
  // The fourth components take no part in the cross product, and the result's w is 1.
  EXPECT_EQ(TVec4(A, 9).Cross(TVec4(B, 9)), TVec4(-3, 6, -3, 1));
  // Gives (2, -2): the two-component form returns a vector, not the usual single number.
  EXPECT_EQ(TVec2(1, 2).Cross(TVec2(3, 4)), TVec2(2 * 3 - 1 * 4, 1 * 4 - 2 * 3));
  EXPECT_EQ(TVec4(1, 2, 3, 4).Dot(TVec4(1, 1, 1, 1)), 10.0f);
  // A NaN component never equals.
  EXPECT_NE(TVec2(NAN, 0), TVec2(NAN, 0));
  // The squared length is summed without single rounding: 2^24 + 1 survives.
  EXPECT_EQ(TVec2(4096.0f, 1.0f).SqrLength(), 16777217.0L);

  // Scalars on the left of a matrix: S - element and S / element.
  const TMat4 Two(2.0f);
  // Works on each element, off the diagonal too: 1 - 2 = -1 everywhere.
  EXPECT_EQ(1.0f - Two, TMat4(-1.0f));
  EXPECT_EQ(1.0f / Two, TMat4(0.5f));
  EXPECT_EQ(Two / 4.0f, TMat4(0.5f));
  // Dropping the fourth column's offsets from a pure translation leaves the identity.
  EXPECT_EQ(TMat4::Translate(1, 2, 3).Upper3x3(), TMat4::Identity());
}

TEST(VectorMath, TextIsShortestRoundTripDecimals) {
  EXPECT_EQ(TVec2(1, -0.5f).ToString(), "1,-0.5");
  // 0.1f must not show its float error as 0.100000001, and large values switch to an exponent.
  EXPECT_EQ(TVec3(0.1f, 100, 1e20f).ToString(), "0.1,100,1e+20");
  EXPECT_EQ(TVec4(1, 2, 3, 4).ToString(), "1,2,3,4");
  // Must exist before the first print, as it collects what goes to standard output from here on.
  kxtest::StdOutCapture Out;
  TVec3(1, 2, 3).Print();
  TMat4::Translate(1, 2, 3).Show();
  // Show writes one row per line although storage is by column, so the translation stands at the
  // line ends.
  EXPECT_EQ(Out.Text(), "1,2,3\n[1,0,0,1]\n[0,1,0,2]\n[0,0,1,3]\n[0,0,0,1]\n");
}

}  // namespace
