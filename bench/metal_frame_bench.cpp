// One frame of the 2D scene of bench/FrameScene.h through the Metal layer's
// renderer (T3DRenderer on a window's view, headless) beside pixman doing the
// same composites, then the frame presented onto white (pixman: OVER
// onto a white buffer), at 900 x 600 and 1800 x 1200. Also the 4 x 4 matrix
// product and inverse beside GLM's.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/macos/CocoaFormManager.h"
#include "bench/FrameScene.h"
#include "core/kxLists.h"
#include "drawing/VectorMath.h"
#include "drawing/metal/ShaderTexts.h"
#include "drawing/metal/metalWrapper2.h"
#include "imaging/SysBitmap.h"

namespace {

using namespace framebench;

// Opaque, with alpha in the top byte (0xAARRGGBB), and given to both renderers, so their frames
// start from the same background.
constexpr TColor ClearColour = 0xFF303030u;

// The size goes into the name, so the two sizes are recorded as separate cases. This function
// hides the three-argument one it calls, hence the explicit framebench::.
std::string CaseName(int W, int H) { return framebench::CaseName("MetalFrame", W, H); }

// Textures, vertex lists, fills and matrices are all built before the loop, so a timed pass holds
// just the drawing and the present.
void BM_MetalFrame_Ours(benchmark::State& State) {
  const int W = int(State.range(0)), H = int(State.range(1));
  const Scene S = MakeScene(W, H);
  ShaderTexts::RegisterOperatorTexts();
  TViewWrapper* Wrapper = NewViewWrapper({}, {}, {}, {}, true);
  // The view's frame is set in points, so the pixel size is divided by the scale: at a scale of 2,
  // 900 pixels become 450 points.
  Wrapper->View->Native().SetFrame(platform::CGRectMake(0, 0, W / Wrapper->ScaleX, H / Wrapper->ScaleY));
  T3DEngine* Engine = AllocEngineFunc();
  TDrawDevice* Device = New<TDrawDevice>(int64_t(Wrapper->Index));
  T3DRenderer* R = Engine->CreateRenderer(Device, {});

  std::vector<T3DTexture*> Tex;
  for (const auto& T : S.Texels) {
    T3DTexture* X = R->CreateTexture(tt_Managed, {Side, Side}, {Side, Side}, false);
    // Goes with the premultiplied operator text given to CreateShader below; change both together.
    X->Premultiplied = true;
    X->SetFiltering(tf_Bilinear);
    X->SetAddressMode(tam_Clamp, tam_Clamp);
    auto* B = static_cast<TSysBitmap*>(X->GetSurface(0)->Lock({0, 0, Side, Side}));
    // Texels are tightly packed, 4 bytes each, so row Y starts at Y * Side * 4. Copying row by row
    // through ScanLine makes no assumption about how the bitmap lays out its rows.
    for (int Y = 0; Y < Side; ++Y) std::memcpy(B->ScanLine(Y), &T[size_t(Y) * Side * 4], Side * 4);
    X->GetSurface(0)->Unlock(B);
    Tex.push_back(X);
  }
  TDrawOperator* Op = R->CreateShader(ShaderTexts::OperatorPremulTextureColourText7, bf_One, 0);
  std::vector<T3DVertexList*> Lists;
  std::vector<T3DTexture*> ListTex;
  for (const auto* List : {&S.Quad1, &S.Quad15})
    for (const auto& Q : *List) {
      TVertexParams V[4] = {};
      // Strip order: top left, bottom left, top right, bottom right. A 30 x 40 quad at (10, 20)
      // gives (10, 20), (10, 60), (40, 20), (40, 60). Tc must keep the same order or the image is
      // flipped or twisted.
      const float Pos[4][2] = {{float(Q.X), float(Q.Y)}, {float(Q.X), float(Q.Y + Q.H)},
                               {float(Q.X + Q.W), float(Q.Y)}, {float(Q.X + Q.W), float(Q.Y + Q.H)}};
      const float Tc[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
      for (int I = 0; I < 4; ++I) {
        V[I].Position = {Pos[I][0], Pos[I][1], 0};
        V[I].TexCoords[0] = {Tc[I][0], Tc[I][1]};
        V[I].Diffuse = {255, 255, 255, 255};
      }
      T3DVertexList* L = R->CreateVertexList(4, true, 1);
      L->SetVertices(V, 0, 4);
      // Four strip vertices make two triangles that share the diagonal.
      L->SetPrimitives(0, 2, pt_TriangleStrip);
      Lists.push_back(L);
      ListTex.push_back(Tex[size_t(Q.Image)]);
    }
  std::vector<TRect> FillRects;
  std::vector<TColor> FillColours;
  for (const auto& F : S.FillRects) {
    FillRects.push_back({F.X, F.Y, F.X + F.W, F.Y + F.H});
    // Bytes are stored blue first, so {0x10, 0x20, 0x30, 0xFF} packs to 0xFF302010. Each is
    // widened before its shift, since 255 << 24 does not fit an int.
    FillColours.push_back(TColor(F.Colour[3]) << 24 | TColor(F.Colour[2]) << 16 | TColor(F.Colour[1]) << 8 |
                          F.Colour[0]);
  }
  // Drawing coordinates (pixels from the top left) to clip space.
  TTransformMatrix Projection{};
  // Maps x to 2x / W - 1 and y to 1 - 2y / H, leaving z alone. At 900 x 600, (0, 0) goes to (-1,
  // 1), (450, 300) to (0, 0) and (900, 600) to (1, -1); the negative y scale turns the downward
  // axis up.
  Projection.m[0] = 2.0f / float(W), Projection.m[5] = -2.0f / float(H), Projection.m[10] = 1,
  Projection.m[12] = -1, Projection.m[13] = 1, Projection.m[15] = 1;
  const TMat4 I4 = TMat4::Identity();
  TTransformMatrix Identity;
  std::memcpy(Identity.m, I4.m, sizeof(Identity.m));
  const TRect All{0, 0, W, H};

  // Order matters: the full clear would wipe anything drawn earlier, and the quads go over the
  // fills in list order. Fills are clears limited to one rectangle.
  auto DrawFrame = [&] {
    R->BeginScene();
    R->SetViewport(All, 0, 1);
    R->Clear({&All, 1}, 1, ClearColour, 1, 0);
    for (size_t I = 0; I < FillRects.size(); ++I) R->Clear({&FillRects[I], 1}, 1, FillColours[I], 1, 0);
    R->SetTransform(mt_World, Identity);
    R->SetTransform(mt_Projection, Projection);
    for (size_t I = 0; I < Lists.size(); ++I) R->DrawVertexList({&ListTex[I], 1}, 1, Lists[I], Op);
    R->EndScene();
    R->Present(All, All, 0);
  };
  // The first frame makes the back buffer, the drawable and the frame copies
  // (first touches of fresh memory), as pixman's buffers are made before its loop.
  DrawFrame();
  for (auto _ : State) DrawFrame();
  const auto& Frame = static_cast<TMetalRenderer*>(R)->GetContext()->Sink->ReadFrame();
  // RecordPixels is given a stride of W * 4 and H rows, so a frame of another size must not reach
  // it. At 900 x 600 that is 2,160,000 bytes.
  if (Frame.size() != size_t(W) * size_t(H) * 4)
    State.SkipWithError("no frame of the expected size");
  else if (benchpairs::NeedsOutput(CaseName(W, H), "Ours"))
    benchpairs::RecordPixels(State, CaseName(W, H), "Ours", Frame.data(), W * 4, W, H, FrameTolerance);

  // Teardown runs backwards: what the renderer created goes first, then the renderer, its device
  // and the engine.
  for (auto* L : Lists) Free(L);
  for (auto* T : Tex) Free(T);
  Free(Op);
  Free(R);
  Free(Device);
  Free(Engine);
  Free(ViewWrapperList->Extract(ViewWrapperList->GetCount() - 1));
  Free(Wrapper);
  ShaderTexts::UnregisterOperatorTexts();
}

void BM_MetalFrame_Pixman(benchmark::State& State) {
  const int W = int(State.range(0)), H = int(State.range(1));
  const Scene S = MakeScene(W, H);
  PixmanFrame P(S, W, H);
  std::vector<uint32_t> Shown(size_t(W) * H);
  // View draws straight into Shown's memory without owning it, so Shown must outlive it. The
  // stride here is in bytes (W * 4), while pixman_fill below counts it in 32-bit words (W).
  pixman_image_t* View = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, Shown.data(), W * 4);
  for (auto _ : State) {
    P.Draw(ClearColour);
    // Presenting: the frame OVER the view's white.
    pixman_fill(Shown.data(), W, 32, 0, 0, W, H, 0xffffffffu);
    pixman_image_composite32(PIXMAN_OP_OVER, P.Image(), nullptr, View, 0, 0, 0, 0, 0, 0, W, H);
    benchmark::DoNotOptimize(Shown.data());
    // Makes the compiler treat the pixels as read, so the writes of each pass are kept.
    benchmark::ClobberMemory();
  }
  if (benchpairs::NeedsOutput(CaseName(W, H), "Pixman"))
    benchpairs::RecordPixels(State, CaseName(W, H), "Pixman", Shown.data(), W * 4, W, H, FrameTolerance);
  pixman_image_unref(View);
}

// Seeded, well-conditioned matrices, the same for both sides.
std::vector<TMat4> Matrices() {
  std::mt19937 Rng(4);
  std::uniform_real_distribution<float> D(-1.0f, 1.0f);
  // A power of two, because the benchmarks wrap their index with & 63; another count needs those
  // masks changed too.
  std::vector<TMat4> M(64);
  for (TMat4& X : M) {
    for (float& E : X.m) E = D(Rng);
    // Puts the diagonal between 3 and 5, while the other three entries of a row add up to 3 at
    // most in magnitude, which keeps the matrices away from singular.
    for (int I = 0; I < 4; ++I) X(I, I) += 4.0f;
  }
  return M;
}

std::vector<glm::mat4> GlmMatrices() {
  std::vector<glm::mat4> G;
  for (const TMat4& M : Matrices()) {
    glm::mat4 X;
    // A glm::mat4 is 16 contiguous floats, so the elements are carried over in storage order, with
    // no transposing.
    std::memcpy(&X[0][0], M.m, sizeof(M.m));
    G.push_back(X);
  }
  return G;
}

void BM_Mat4Multiply_Ours(benchmark::State& State) {
  const std::vector<TMat4> M = Matrices();
  TMat4 Acc = TMat4::Identity();
  size_t I = 0;
  for (auto _ : State) {
    // Neighbours are multiplied, and at I = 63 the partner wraps to 0. Acc is overwritten, not fed
    // back, so values cannot grow towards infinity over many passes.
    Acc = M[I] * M[(I + 1) & 63];
    benchmark::DoNotOptimize(Acc);
    I = (I + 1) & 63;
  }
}

void BM_Mat4Multiply_Glm(benchmark::State& State) {
  const std::vector<glm::mat4> M = GlmMatrices();
  glm::mat4 Acc(1.0f);
  size_t I = 0;
  for (auto _ : State) {
    Acc = M[I] * M[(I + 1) & 63];
    benchmark::DoNotOptimize(Acc);
    I = (I + 1) & 63;
  }
}

void BM_Mat4Inverse_Ours(benchmark::State& State) {
  const std::vector<TMat4> M = Matrices();
  TMat4 Out;
  size_t I = 0;
  for (auto _ : State) {
    // Walks the 64 inputs in turn, in the same order as the GLM loop, so both invert the same
    // sequence.
    Out = M[I].Inverse();
    benchmark::DoNotOptimize(Out);
    I = (I + 1) & 63;
  }
}

void BM_Mat4Inverse_Glm(benchmark::State& State) {
  const std::vector<glm::mat4> M = GlmMatrices();
  glm::mat4 Out(1.0f);
  size_t I = 0;
  for (auto _ : State) {
    Out = glm::inverse(M[I]);
    benchmark::DoNotOptimize(Out);
    I = (I + 1) & 63;
  }
}

}  // namespace

// The arguments are width, then height, read back as range(0) and range(1). Both frame benchmarks
// need the same pairs to have matching cases.
BENCHMARK(BM_MetalFrame_Ours)->Args({900, 600})->Args({1800, 1200})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MetalFrame_Pixman)->Args({900, 600})->Args({1800, 1200})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mat4Multiply_Ours);
BENCHMARK(BM_Mat4Multiply_Glm);
BENCHMARK(BM_Mat4Inverse_Ours);
BENCHMARK(BM_Mat4Inverse_Glm);
