/*
 * Turns the program's device-independent 3D drawing calls into command buffers, render passes and
 * pipelines of the platform GPU interface. Each renderer has a context of its own. Between
 * BeginScene and EndScene it draws into a back-buffer texture; with a view, EndScene paints that
 * texture into the view's drawable and Present commits, while without a view EndScene commits by
 * itself. Library and pipeline building find the context through a per-thread current pointer, so
 * a context must be made current before shaders are created. Shaders follow the pixel width and
 * attachment count of the target drawn to. Init puts the engine into two factory hooks and Final
 * restores the former ones.
 */
#include "drawing/metal/metalWrapper2.h"

#include <bit>
#include <cstring>
#include <utility>

#include "app/jdScreen.h"
#include "app/macos/CocoaFormManager.h"
#include "core/Rounding.h"
#include "core/jdExceptions.h"
#include "core/kxLists.h"
#include "drawing/VectorMath.h"
#include "drawing/metal/ShaderTexts.h"
#include "drawing/metal/macDumbWindow.h"
#include "imaging/FastDIB.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysBitmapUtils.h"
#include "imaging/kxPixelFormat.h"
#include "platform/Displays.h"
#include "platform/PosixFiles.h"
#include "platform/StdOut.h"
#include "platform/Window.h"

using namespace platform::gpu;

namespace {

constexpr const char* Module = "metalWrapper2";

// A plain pointer without ownership, one for each thread: a context made current on one thread is
// not seen on another. The renderer that has the context clears the pointer before the context
// goes.
thread_local TMetalContext* CurrentContext = nullptr;

// Three groups of four floats (position, two texture coordinate pairs, colour) give 3 * 16 = 48
// bytes with no padding. The array is handed over as raw bytes, so a change of layout here must be
// matched in the shader texts.
static_assert(sizeof(TMetalVertex) == 48);

// Vertex data up to this many bytes goes inline with the draw.
constexpr size_t InlineVertexBytes = 4096;

// The size test comes first because the subtraction would wrap round for a string shorter than the
// suffix. A string equal to the suffix counts as a match.
bool EndsWith(const std::string& S, const std::string& Suffix) {
  return S.size() >= Suffix.size() && S.compare(S.size() - Suffix.size(), Suffix.size(), Suffix) == 0;
}

// CreateTexture gives these kinds private storage and render usage, and ReadBack fetches them
// through a copy instead of reading them directly. A new target kind has to be added here for both
// to treat it so.
bool IsRenderTargetKind(TTextureType K) {
  return K == tt_RenderTarget || K == tt_AlphaRenderTarget || K == tt_AlphaRenderTargetTransparent ||
         K == tt_RT64bit;
}

// A device's handle is an index into the window manager's list, not a pointer. Null comes back for
// a missing device or list, an index out of range, or an entry of another class, and the callers
// take null to mean that there is no view.
TViewWrapper* WrapperOf(TDrawDevice* D) {
  if (!D || !ViewWrapperList || D->Handle < 0 || D->Handle >= ViewWrapperList->GetCount()) return nullptr;
  TObject* O = ViewWrapperList->GetItem(int32_t(D->Handle));
  return O && O->InheritsFrom(TViewWrapper::ClassInfo()) ? static_cast<TViewWrapper*>(O) : nullptr;
}

// Sink and View stay null when there is no native view, and that null View is what the renderer
// later tests to tell off-screen work from window work. A missing device throws before the queue
// is asked of it.
std::unique_ptr<TMetalContext> CreateMetalContext(const std::shared_ptr<platform::View>& View,
                                                  const std::shared_ptr<Device>& Dev) {
  auto C = std::make_unique<TMetalContext>();
  C->Device = Dev;
  MetalCheck(!Dev, "no gpu device found.");
  C->Queue = Dev->NewCommandQueue();
  if (View) {
    C->Sink = std::make_shared<TViewFrameSink>(View);
    C->View = GpuView::Make(Dev, C->Sink);
    C->View->ColorPixelFormat = PixelFormatBGRA8Unorm;
    C->View->DepthStencilPixelFormat = PixelFormatDepth32Float;
  }
  return C;
}

// Every mode other than clamp and mirror ends up as repeat.
SamplerAddressMode AddressOf(TTextureAddressMode M) {
  switch (M) {
    case tam_Clamp: return SamplerAddressModeClampToEdge;
    case tam_Mirror: return SamplerAddressModeMirrorRepeat;
    default: return SamplerAddressModeRepeat;
  }
}

// Makes a flat vertex: z is 0, w is 1 and the second texture coordinate pair is 0. Colour must
// point to four floats, since the whole field is copied from it.
TMetalVertex MakeVertex(float X, float Y, float U, float V, const float* Colour) {
  TMetalVertex R{{X, Y, 0.0f, 1.0f}, {U, V, 0.0f, 0.0f}, {}};
  std::memcpy(R.Colour, Colour, sizeof(R.Colour));
  return R;
}

// The hooks as they were before Init, kept so that Final can put them back; null outside that
// span.
TEngineAvailableFunc PrevEngineAvailable = nullptr;
TAllocEngineFunc PrevAllocEngine = nullptr;

// A drawable can be opened when the window system has a GPU device: the X11
// backend has one with its display, the headless one unless told otherwise.
bool MetalEngineAvailable() { return platform::CurrentWindowing().SystemDefaultDevice() != nullptr; }
T3DEngine* NewMetalEngine() { return New<TMetalEngine>(); }

}  // namespace

// ---- errors, contexts, libraries, pipelines ----

void MetalCheck(bool Failed, const std::string& Message, const std::string* Error) {
  // Failed is the error condition, so callers pass the negated pointer. The message arguments are
  // evaluated even when nothing is wrong.
  if (!Failed) return;
  platform::WriteStdLine(Error ? Message + " -> " + *Error : Message);
  // The text goes to standard output only. The exception says just "fatal", so a catcher cannot
  // tell from it which check failed.
  throw Exception("fatal");
}

// Looks at the current context of the calling thread and prints only when its command buffer holds
// a nonzero error. Unlike MetalCheck it lets the caller go on.
void PrintCommandBufferError(const std::string& Text) {
  TMetalContext* C = GetCurrentMetalContext();
  if (!C || !C->CommandBuffer || C->CommandBuffer->Error() == 0) return;
  platform::WriteStdLine("MTLError= " + std::to_string(C->CommandBuffer->Error()) + ", " +
                         C->CommandBuffer->ErrorDomain() + ", " + Text);
}

void SetCurrentMetalContext(TMetalContext* Context) { CurrentContext = Context; }
TMetalContext* GetCurrentMetalContext() { return CurrentContext; }

void TViewFrameSink::PresentFrame(const uint8_t* Pixels, uint32_t Width, uint32_t Height, size_t BytesPerRow) {
  if (!FView) return HeadlessFrameSink::PresentFrame(Pixels, Width, Height, BytesPerRow);
  // One copy a frame: the view's retained image is also what ReadFrame gives.
  FView->SetImage(Pixels, Width, Height, BytesPerRow);
  // Counted after SetImage, so that ImageBlock is asked for once the view has been given this
  // frame.
  CountKeptFrame(FView->ImageBlock(), Width, Height);
}

std::shared_ptr<platform::PixelBlock> TViewFrameSink::FrameStore(uint32_t Width, uint32_t Height) {
  return FView ? FView->ImageStore(Width, Height) : nullptr;
}

// Found functions are cached by name. A failed lookup is not, so the library is asked again the
// next time; with no library the answer is null.
std::shared_ptr<Function> TMetalLibrary::Function(const std::string& Name) {
  if (auto It = Functions.find(Name); It != Functions.end()) return It->second;
  auto F = Library ? Library->NewFunction(Name) : nullptr;
  if (F) Functions.emplace(Name, F);
  return F;
}

namespace {

// A file's whole bytes into Out; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& Path, std::string& Out) {
  const int Fd = platform::OpenFileDescriptor(Path.c_str(), {});
  if (Fd < 0) return false;
  char Buffer[16384];
  int64_t N;
  while ((N = platform::ReadDescriptor(Fd, Buffer, sizeof(Buffer))) > 0) Out.append(Buffer, size_t(N));
  platform::CloseDescriptor(Fd);
  // The loop ends on 0 at the end of the file or on a negative value after an error, and only the
  // first is success. After an error Out may already hold the part that was read, and bytes are
  // appended to whatever Out held before.
  return N == 0;
}

}  // namespace

// Source text wins over Name; without it the ending of Name decides. The result is a bare new
// object that the caller must delete, as CreateMetalPipeline does by putting it into the
// pipeline's Library pointer.
TMetalLibrary* LoadMetalLibrary(const std::string& Name, const std::string& Source) {
  TMetalContext* C = GetCurrentMetalContext();
  MetalCheck(!C, "no current context");
  std::shared_ptr<Library> L;
  std::string Error;
  // Throws on a compile error with the compiler's text attached, so L is set whenever this
  // returns.
  auto Compile = [&](const std::string& Text) {
    L = C->Device->NewLibraryWithSource(Text, &Error);
    MetalCheck(!L, "error compiling library: ", &Error);
  };
  if (!Source.empty()) {
    Compile(Source);
  } else if (EndsWith(Name, ".metal")) {
    std::string Text;
    MetalCheck(!ReadWholeFile(Name, Text), "error loading library file");
    Compile(Text);
  } else if (EndsWith(Name, ".metallib") || Name.empty()) {
    // Compiled libraries (a file, or the application's default one) do not
    // exist for the CPU renderer: no library results.
  } else {
    MetalCheck(true, "invalid library name");
  }
  // Catches the branch above that leaves L null without an error text; Error is then empty and
  // only the message is printed.
  MetalCheck(!L, "no metal shaders could be loaded.", Error.empty() ? nullptr : &Error);
  auto* R = new TMetalLibrary;
  R->Library = std::move(L);
  return R;
}

std::unique_ptr<TMetalPipeline> CreateMetalPipeline(const TMetalPipelineOptions& Options) {
  TMetalContext* C = GetCurrentMetalContext();
  MetalCheck(!C, "no current context");
  auto P = std::make_unique<TMetalPipeline>();
  TMetalLibrary* Lib = Options.Library;
  // A library passed in the options is borrowed. One loaded here is kept in P->Library, so it
  // lasts as long as the pipeline whose functions came from it.
  if (!Lib) {
    P->Library.reset(LoadMetalLibrary(Options.LibraryName, Options.LibrarySource));
    Lib = P->Library.get();
  }
  if (!Options.KernelFunction.empty()) {
    // No compute pipelines on the CPU renderer: the function must exist, the state stays nil.
    MetalCheck(!Lib->Function(Options.KernelFunction), "kernel function not found.");
    return P;
  }
  auto V = Lib->Function(Options.VertexFunction);
  MetalCheck(!V, "vertex function not found.");
  auto F = Lib->Function(Options.FragmentFunction);
  MetalCheck(!F, "fragment function not found.");
  RenderPipelineDescriptor D;
  // The caller's descriptor is copied, so filling in the two functions below leaves the caller's
  // own unchanged. The default describes one 8-bit colour attachment and a 32-bit float depth
  // attachment.
  if (Options.Descriptor) {
    D = *Options.Descriptor;
  } else {
    D.DepthAttachmentPixelFormat = PixelFormatDepth32Float;
    D.ColorAttachments[0].Format = PixelFormatBGRA8Unorm;
  }
  D.VertexFunction = V;
  D.FragmentFunction = F;
  std::string Error;
  P->State = C->Device->NewRenderPipelineState(D, &Error);
  MetalCheck(!P->State, "pipeline creation failed.", &Error);
  return P;
}

// ---- TMetalShader ----

void TMetalShader::Create(TSrcBlendFactor AKind, const std::string& ASource, bool AWide, int32_t AAttachmentCount) {
  // The order matters: BuildPipeline reads Kind and Source, which this method does not set itself,
  // as well as the two fields assigned here.
  TDrawOperator::Create(AKind, ASource, 1);
  Wide = AWide;
  AttachmentCount = AAttachmentCount;
  BuildPipeline();
}

void TMetalShader::Dispose() {
  Pipeline.reset();
  TDrawOperator::Dispose();
}

// Called before draws, so an unchanged value must cost only a compare: a rebuild compiles the
// source text again. A shader used in turn on 8-bit and 64-bit targets is rebuilt at each switch.
// The old pipeline object is gone afterwards, so its pointer has to be fetched after this call,
// not before.
void TMetalShader::SetWide(bool Value) {
  if (Value == Wide) return;
  Wide = Value;
  BuildPipeline();
}

void TMetalShader::SetAttachmentCount(int32_t Value) {
  if (Value == AttachmentCount) return;
  AttachmentCount = Value;
  BuildPipeline();
}

void TMetalShader::BuildPipeline() {
  // Dropped before anything can throw, so a failed build leaves no pipeline behind that was made
  // for the former format.
  Pipeline.reset();
  RenderPipelineDescriptor D;
  D.DepthAttachmentPixelFormat = PixelFormatDepth32Float;
  D.SampleCount = 1;
  // The count bounds the index into the fixed array of attachments below. Zero is accepted and
  // leaves the descriptor without colour attachments.
  MetalCheck(AttachmentCount < 0 || uint32_t(AttachmentCount) > MaxColorAttachments,
             "Failed to create pipeline descriptor");
  for (int32_t I = 0; I < AttachmentCount; ++I) {
    ColorAttachmentDescriptor& A = D.ColorAttachments[I];
    // Has to match the format CreateTexture picks for the target: RGBA16 for tt_RT64bit, BGRA8 for
    // the other render target kinds.
    A.Format = Wide ? PixelFormatRGBA16Unorm : PixelFormatBGRA8Unorm;
    A.BlendingEnabled = true;
    A.RgbBlendOperation = A.AlphaBlendOperation = BlendOperationAdd;
    // The destination weight shared by bf_Alpha and bf_One. With a source alpha of 0.25, three
    // quarters of what is already there remains.
    A.DestinationRGBBlendFactor = A.DestinationAlphaBlendFactor = BlendFactorOneMinusSourceAlpha;
    switch (Kind) {
      case bf_Alpha:
        A.SourceRGBBlendFactor = BlendFactorSourceAlpha;
        // The alpha channel takes the source in full, so coverage adds up: 0.5 drawn over 0.5
        // gives 0.5 + 0.5 * 0.5 = 0.75. With the source alpha as weight it would stay at 0.5.
        A.SourceAlphaBlendFactor = BlendFactorOne;
        break;
      case bf_One:
        // The source colour is added unscaled, which gives normal blending only for colours
        // already multiplied by their alpha.
        A.SourceRGBBlendFactor = A.SourceAlphaBlendFactor = BlendFactorOne;
        break;
      case bf_Bokeh:
        A.SourceRGBBlendFactor = A.SourceAlphaBlendFactor = BlendFactorOne;
        // Overrides the destination weight set before the switch: the source replaces the texel,
        // alpha included, and nothing of the old value is mixed in.
        A.DestinationRGBBlendFactor = A.DestinationAlphaBlendFactor = BlendFactorZero;
        break;
    }
  }
  TMetalPipelineOptions O;
  O.LibrarySource = Source;
  // O only points at the local D, which is enough because CreateMetalPipeline copies it before
  // returning. The function names are left at the options' defaults, so each shader text has to
  // define functions with those names.
  O.Descriptor = &D;
  Pipeline = CreateMetalPipeline(O);
  ++PipelineBuilds;
}

// ---- TMetalEngine ----

TRendererDevice* TMetalEngine::CreateOffscreenDevice(int32_t Width, int32_t Height) {
  auto* D = New<TMacOffscreenDevice>();
  D->SetSize(Width, Height);
  return D;
}

// Picks the monitor that shares the largest area with Rect; on a tie the earlier one stays. For x
// from 1800 to 2200 and a height of 100, a monitor ending at 1920 gets 120 * 100 = 12000 and its
// right neighbour 280 * 100 = 28000, so the neighbour wins. The answer is 0 when nothing overlaps.
uint32_t TMetalEngine::MonitorFromRect(const TRect& Rect) {
  TScreen* S = Screen();
  if (!S) return 0;
  uint32_t Best = 0;
  int64_t BestArea = 0;
  for (int32_t I = 0; I < S->GetMonitorCount(); ++I) {
    jdScreen::TMonitor* M = S->GetMonitor(I);
    const TRect B = M->GetBounds();
    // Widened to 64 bits before subtracting, so coordinates far apart do not overflow, nor does
    // the area below.
    const int64_t W = int64_t(std::min(B.Right, Rect.Right)) - std::max(B.Left, Rect.Left);
    const int64_t H = int64_t(std::min(B.Bottom, Rect.Bottom)) - std::max(B.Top, Rect.Top);
    // Needed before the product: two negative extents would multiply to a positive area and make a
    // monitor that is off in both directions look like an overlap.
    if (W <= 0 || H <= 0) continue;
    if (W * H > BestArea) {
      BestArea = W * H;
      Best = M->DisplayId;
    }
  }
  return Best;
}

// Names are compared exactly, case included, and an unknown one answers 0 instead of failing.
int32_t TMetalEngine::GetCapability(const std::string& Name) {
  if (Name == "MaxTexWidth" || Name == "MaxTexHeight") return 4096;
  if (Name == "Vendor") return -1;
  return 0;
}

bool TMetalEngine::GetDisplayMode(TDisplayMode& Mode, uint32_t Monitor) {
  platform::Displays& D = platform::CurrentDisplays();
  const platform::CGRect B = D.DisplayBounds(Monitor);
  Mode.RefreshRate = RoundHalfEven(D.DisplayRefreshRate(Monitor));
  const int32_t X = RoundHalfEven(B.origin.x), Y = RoundHalfEven(B.origin.y);
  // The far edges are the rounded origin plus the rounded size, so the width does not depend on
  // where the display lies. An origin of 0.5 and a width of 100.5 give 0 and 100, while rounding
  // the sum would give 101.
  Mode.Bounds = {X, Y, X + RoundHalfEven(B.size.width), Y + RoundHalfEven(B.size.height)};
  Mode.Reserved = 0;
  return true;
}

T3DRenderer* TMetalEngine::CreateRenderer(TDrawDevice* ADevice, const TRendererParams&) {
  return New<TMetalRenderer>(ADevice);
}

// ---- TMetalRenderer ----

void TMetalRenderer::Create(TDrawDevice* ADevice) {
  T3DRenderer::Create(ADevice);
  if (!ADevice) {
    // A caller error: without a device there is no context, and every
    // operation answers False.
    SYS_ASSERT(false, "", Module, 747);
    return;
  }
  TViewWrapper* W = WrapperOf(ADevice);
  // A wrapper without a view, as an off-screen device has, gives a null view here, yet its GPU
  // device is still used below. With no wrapper at all the device is null too, and
  // CreateMetalContext throws.
  std::shared_ptr<platform::View> View = W && W->View ? W->View->NativeView() : nullptr;
  FContext = CreateMetalContext(View, W ? W->Device : nullptr);
  // Has to come before the two CreateShader calls, because compiling a library and making a
  // pipeline both use the current context.
  SetCurrentMetalContext(FContext.get());
  if (FContext->View) {
    FContext->View->SampleCount = 1;
    FContext->View->PreferredFramesPerSecond = 0;
  }
  // Set before the shaders are made, since CreateShader builds them for the current width and
  // attachment count.
  FWide = false;
  FAttachmentCount = 1;
  FPresentShader = static_cast<TMetalShader*>(CreateShader(ShaderTexts::RendererPresentText, bf_Alpha, 1));
  FFillShader = static_cast<TMetalShader*>(CreateShader(ShaderTexts::RendererFillText, bf_Alpha, 1));
}

void TMetalRenderer::Dispose() {
  // The renderer's own two textures go first, while they still know it, and take themselves out of
  // FTextures. The loop further down then meets only textures held by others.
  Free(FReadBack);
  FReadBack = nullptr;
  Free(FBackBuffer);
  FBackBuffer = nullptr;
  Free(FPresentShader);
  FPresentShader = nullptr;
  Free(FFillShader);
  FFillShader = nullptr;
  // Textures may outlive their renderer (it is remade on resize): they lose
  // it, and with it their sampler and read-back.
  for (TMetalTex* T : FTextures) T->Renderer = nullptr;
  FTextures.clear();
  FBackBufferPass.reset();
  FTargetPass.reset();
  // Another renderer may have made its context current in the meantime, and that one must stay.
  // The test comes before the reset, so the thread is not left pointing at a deleted context.
  if (CurrentContext == FContext.get()) SetCurrentMetalContext(nullptr);
  FContext.reset();
  T3DRenderer::Dispose();
}

// Metal allows one open encoder in a command buffer, so this comes before a new encoder is opened
// and before a commit. It does nothing when none is open.
void TMetalRenderer::EndEncoder() {
  if (!FContext || !FContext->Encoder) return;
  FContext->Encoder->EndEncoding();
  FContext->Encoder = nullptr;
}

// Outside a scene there is no command buffer and Encoder becomes null, which the drawing methods
// test for. The former encoder must have been ended already, and no state is carried over to the
// new one here.
void TMetalRenderer::NewEncoder(const RenderPassDescriptor& Pass) {
  FContext->Encoder = FContext->CommandBuffer ? FContext->CommandBuffer->RenderCommandEncoder(Pass) : nullptr;
}

// For a window the size is the view's bounds times the wrapper's scale, so 800 by 600 at scale 2
// gives 1600 by 1200 pixels. Otherwise it is the device's viewport, or 64 by 64 when either side
// is below 1.
TSize TMetalRenderer::TargetSize() const {
  TViewWrapper* W = WrapperOf(Device);
  if (FContext->View && W && W->View) {
    const platform::CGRect B = W->View->Native().Bounds();
    return {RoundHalfEven(B.size.width * W->ScaleX), RoundHalfEven(B.size.height * W->ScaleY)};
  }
  const TSize S = Device ? Device->GetViewportSize() : TSize{0, 0};
  if (S.CX < 1 || S.CY < 1) return {64, 64};
  return S;
}

bool TMetalRenderer::BeginScene() {
  if (!FContext) return false;
  SetCurrentMetalContext(FContext.get());
  const TSize S = TargetSize();
  if (FContext->View) FContext->View->SetDrawableSize(uint32_t(std::max(S.CX, 0)), uint32_t(std::max(S.CY, 0)));
  // The back buffer is kept from scene to scene and made again only when the size changes.
  if (!FBackBuffer || FBackBuffer->TextureSize.CX != S.CX || FBackBuffer->TextureSize.CY != S.CY) {
    Free(FBackBuffer);
    FBackBuffer = nullptr;
    FBackBuffer = static_cast<TMetalTex*>(CreateTexture(tt_RenderTarget, S, S, false));
    ++BackBuffersMade;
    // The stored pass still refers to the old texture, so it has to be rebuilt along with the back
    // buffer.
    FBackBufferPass.reset();
  }
  if (!FBackBufferPass) {
    RenderPassDescriptor P;
    P.ColorAttachments[0].Tex = FBackBuffer->Texture;
    // The pass is opened again in mid-scene, by SetRenderTarget and by ReadBack, so it must load
    // what is already drawn; clearing on load would wipe it. It also means that a new scene starts
    // with the pixels of the last one until Clear is called.
    P.ColorAttachments[0].Load = LoadActionLoad;
    P.ColorAttachments[0].Store = StoreActionStore;
    P.ColorAttachments[0].Clear = {0, 0, 0, 1};
    FBackBufferPass = P;
  }
  if (FContext->View) {
    FContext->View->Clear = {1, 1, 1, 1};
    FContext->View->ColorPixelFormat = PixelFormatBGRA8Unorm;
  }
  FContext->CommandBuffer = FContext->Queue->NewCommandBuffer();
  FContext->FrameState |= 1u << kMetalContextFrameStateOpen;
  FWide = false;
  FAttachmentCount = 1;
  // A scene starts on the back buffer, whatever target the last one ended with.
  FRenderTarget = nullptr;
  NewEncoder(*FBackBufferPass);
  FContext->Encoder->SetCullMode(CullModeNone);
  return true;
}

bool TMetalRenderer::EndScene() {
  if (!FContext || !FContext->CommandBuffer) return false;
  EndEncoder();
  if (!FContext->View) {
    // Tells ReadBack that this picture's commands are already committed, so that its own copy
    // needs a commit and a wait.
    if (FBackBuffer) FBackBuffer->RenderedOffscreen = true;
    FContext->CommandBuffer->Commit();
    FContext->CommandBuffer = nullptr;
    FContext->FrameState = 0;
    return true;
  }
  if (FPresentShader && FBackBuffer) {
    // The drawable is 8-bit BGRA, whatever the last target of the scene was.
    FPresentShader->SetWide(false);
    FContext->Pipeline = FPresentShader->Pipeline.get();
    FWide = false;
    FAttachmentCount = 1;
    NewEncoder(FContext->View->CurrentRenderPassDescriptor());
    RenderEncoder* E = FContext->Encoder;
    const float W = float(FBackBuffer->TextureSize.CX), H = float(FBackBuffer->TextureSize.CY);
    const float White[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Strip order is top left, bottom left, top right, bottom right, around a centre at 0 with y
    // upwards. A 200 by 100 buffer spans x from -100 to 100 and y from 50 down to -50, and texture
    // row 0 goes to the top edge.
    const TMetalVertex V[4] = {MakeVertex(-W / 2.0f, H / 2.0f, 0, 0, White),
                               MakeVertex(-W / 2.0f, -H / 2.0f, 0, 1, White),
                               MakeVertex(W / 2.0f, H / 2.0f, 1, 0, White),
                               MakeVertex(W / 2.0f, -H / 2.0f, 1, 1, White)};
    const uint32_t Size[2] = {uint32_t(FBackBuffer->TextureSize.CX), uint32_t(FBackBuffer->TextureSize.CY)};
    E->SetRenderPipelineState(FPresentShader->Pipeline->State);
    E->SetFragmentTexture(FBackBuffer->Texture, 0);
    E->SetVertexBytes(V, sizeof(V), 0);
    E->SetVertexBytes(Size, sizeof(Size), 1);
    E->DrawPrimitives(PrimitiveTypeTriangleStrip, 0, 4);
    // The command buffer stays open here: Present still has to add the drawable to it and commit.
    EndEncoder();
  }
  return true;
}

bool TMetalRenderer::Present(const TRect&, const TRect&, int32_t) {
  if (!FContext) return false;
  // The rectangles and the number are ignored. Without a view EndScene has already committed, so
  // nothing is left to do and the answer is still true; a second call finds no command buffer and
  // does nothing either.
  if (FContext->View && FContext->CommandBuffer) {
    // The drawable must be scheduled before the commit, as a committed buffer takes no more
    // commands.
    FContext->CommandBuffer->PresentDrawable(FContext->View->CurrentDrawable());
    FContext->CommandBuffer->Commit();
    FContext->CommandBuffer = nullptr;
    FContext->FrameState = 0;
  }
  return true;
}

// Fills each rectangle with a quad drawn in the current pass. A Count of 0 fills nothing and
// returns true; it does not stand for the whole target.
bool TMetalRenderer::Clear(std::span<const TRect> Rects, int32_t Count, TColor Colour, int32_t, float) {
  if (Count > 0 && size_t(Count) > Rects.size()) {
    SYS_ASSERT(false, "", Module, 1418);
    return false;
  }
  if (!FContext || !FContext->Encoder) return false;
  // Colour is 0xAARRGGBB and the array is red, green, blue, alpha: 0x80FF0000 becomes 1, 0, 0 and
  // about 0.502.
  const float C[4] = {float((Colour >> 16) & 255) / 255.0f, float((Colour >> 8) & 255) / 255.0f,
                      float(Colour & 255) / 255.0f, float(Colour >> 24) / 255.0f};
  const float L0 = float(FViewport.Left), T0 = float(FViewport.Top);
  const float VW = float(FViewport.Right - FViewport.Left), VH = float(FViewport.Bottom - FViewport.Top);
  const uint32_t Size[2] = {uint32_t(VW), uint32_t(VH)};
  for (int32_t I = 0; I < Count; ++I) {
    FFillShader->SetWide(FWide);
    FFillShader->SetAttachmentCount(FAttachmentCount);
    // Read after both setters, since either may have replaced the pipeline object.
    FContext->Pipeline = FFillShader->Pipeline.get();
    const TRect& R = Rects[size_t(I)];
    // Pixel-stage positions have y upwards: the top edge is the larger y.
    const float X1 = float(R.Left) - L0 - VW / 2.0f, X2 = float(R.Right) - L0 - VW / 2.0f;
    // Positions are relative to the viewport's centre. In a viewport of 200 by 100 at the origin,
    // the rectangle from (50, 10) to (150, 60) runs in x from -50 to 50, with YTop = 50 - 10 = 40
    // and YBottom = 50 - 60 = -10.
    const float YTop = VH / 2.0f - (float(R.Top) - T0), YBottom = VH / 2.0f - (float(R.Bottom) - T0);
    const TMetalVertex V[4] = {MakeVertex(X1, YTop, 0, 0, C), MakeVertex(X1, YBottom, 0, 1, C),
                               MakeVertex(X2, YTop, 1, 0, C), MakeVertex(X2, YBottom, 1, 1, C)};
    RenderEncoder* E = FContext->Encoder;
    E->SetRenderPipelineState(FFillShader->Pipeline->State);
    E->SetVertexBytes(V, sizeof(V), 0);
    E->SetVertexBytes(Size, sizeof(Size), 1);
    if (!StoreWholeTarget(R, Colour)) E->DrawPrimitives(PrimitiveTypeTriangleStrip, 0, 4);
  }
  return true;
}

// The fill program gives the colour itself, and blending an opaque colour
// over a texel gives that colour, so a fill over the whole 8-bit target
// leaves every texel holding the colour's bytes: they are stored row by row
// without rasterising and blending. The encoder's state is the draw's all
// the same (set by the caller).
bool TMetalRenderer::StoreWholeTarget(const TRect& R, TColor Colour) {
  // A false answer means that nothing was written and the caller must draw the quad. Anything not
  // fully opaque needs blending, and the stored row below fits only a single 8-bit target.
  if (Colour >> 24 != 255 || FWide || FAttachmentCount != 1) return false;
  // No render target means the back buffer.
  TMetalTex* Target = FRenderTarget ? static_cast<TMetalSurface*>(FRenderTarget)->Tex : FBackBuffer;
  platform::gpu::Texture* T = Target ? Target->Texture.get() : nullptr;
  if (!T || T->GetPixelFormat() != PixelFormatBGRA8Unorm || T->GetTextureType() != TextureType2D) return false;
  const int32_t W = int32_t(T->GetWidth()), H = int32_t(T->GetHeight());
  // The quad maps through FViewport: only the whole target as viewport puts
  // a rectangle covering the target on every texel.
  if (FViewport.Left != 0 || FViewport.Top != 0 || FViewport.Right != W || FViewport.Bottom != H) return false;
  // The rectangle may reach beyond the target; only W by H texels are written.
  if (R.Left > 0 || R.Top > 0 || R.Right < W || R.Bottom < H) return false;
  FClearRow.assign(size_t(W), Colour);  // 0xAARRGGBB: blue, green, red, alpha in memory
  // One writer of the whole level: a new target is neither zeroed first nor
  // faulted in page by page.
  uint8_t* Base = T->LevelBytesForOverwrite(0, MakeRegion(0, 0, uint32_t(W), uint32_t(H)));
  const size_t Row = size_t(W) * 4;
  // Copied row by row because the distance between the texture's rows is its own RowBytes, which
  // need not be W * 4.
  for (int32_t Y = 0; Y < H; ++Y) std::memcpy(Base + size_t(Y) * T->RowBytes(0), FClearRow.data(), Row);
  return true;
}

bool TMetalRenderer::SetRenderTarget(T3DSurface* Surface, bool Keep) {
  if (!FContext) return false;
  // A null surface or one of another class selects the back buffer, whereas SetRenderTargets
  // refuses a foreign surface.
  auto* S = Surface && Surface->InheritsFrom(TMetalSurface::ClassInfo()) ? static_cast<TMetalSurface*>(Surface)
                                                                          : nullptr;
  if (S && S->Tex && S->Tex->Texture) {
    TMetalTex* T = S->Tex;
    const bool Transparent = T->Kind == tt_AlphaRenderTargetTransparent;
    // Keep matters only for the two alpha kinds. The other kinds load their old contents either
    // way.
    const bool ClearIt = !Keep && (T->Kind == tt_AlphaRenderTarget || T->Kind == tt_AlphaRenderTargetTransparent);
    // Remembered for the next draw or fill, which uses it to bring its shader to the target's
    // format.
    FWide = T->Kind == tt_RT64bit;
    FAttachmentCount = 1;
    if (!FTargetPass) FTargetPass = RenderPassDescriptor();
    RenderPassColorAttachment& A = FTargetPass->ColorAttachments[0];
    A.Tex = T->Texture;
    A.Level = 0;
    // The transparent kind is cleared to alpha 0, the other alpha kind to opaque black.
    A.Clear = {0, 0, 0, Transparent ? 0.0 : 1.0};
    A.Load = ClearIt ? LoadActionClear : LoadActionLoad;
    A.Store = StoreActionStore;
    FTargetPass->ColorAttachments[1].Tex = nullptr;
    EndEncoder();
    NewEncoder(*FTargetPass);
    FRenderTarget = Surface;
  } else {
    FWide = false;
    FAttachmentCount = 1;
    EndEncoder();
    // Before the first BeginScene there is no back-buffer pass, and then no encoder is opened.
    if (FBackBufferPass) NewEncoder(*FBackBufferPass);
    FRenderTarget = nullptr;
  }
  return true;
}

bool TMetalRenderer::SetRenderTargets(std::span<T3DSurface* const> Surfaces, int32_t Count) {
  if (Count > 0 && size_t(Count) > Surfaces.size()) {
    SYS_ASSERT(false, "", Module, 1079);
    return false;
  }
  // Every surface is checked before anything changes: a foreign one is refused.
  for (int32_t I = 0; I < Count; ++I) {
    T3DSurface* S = Surfaces[size_t(I)];
    if (!S || !S->InheritsFrom(TMetalSurface::ClassInfo()) || !static_cast<TMetalSurface*>(S)->Tex) {
      SYS_ASSERT(false, "", Module, 1084);
      return false;
    }
  }
  if (!FContext) return false;
  if (!FTargetPass) FTargetPass = RenderPassDescriptor();
  FAttachmentCount = Count;
  // Only the first surface is remembered, as GetRenderTarget can return just one.
  FRenderTarget = Count >= 1 ? Surfaces[0] : nullptr;
  for (int32_t I = 0; I < Count; ++I) {
    MetalCheck(uint32_t(I) >= MaxColorAttachments, "failed to bind RT");
    TMetalTex* T = static_cast<TMetalSurface*>(Surfaces[size_t(I)])->Tex;
    RenderPassColorAttachment& A = FTargetPass->ColorAttachments[I];
    A.Tex = T->Texture;
    A.Level = 0;
    A.Clear = {0, 0, 0, T->Kind == tt_AlphaRenderTargetTransparent ? 0.0 : 1.0};
    // There is no Keep argument here: the two alpha kinds are cleared on each call and the others
    // keep their contents.
    A.Load = T->Kind == tt_AlphaRenderTarget || T->Kind == tt_AlphaRenderTargetTransparent ? LoadActionClear
                                                                                           : LoadActionLoad;
    A.Store = StoreActionStore;
  }
  FWide = false;
  EndEncoder();
  NewEncoder(*FTargetPass);
  return true;
}

// With no target chosen this gives the back buffer's level 0 surface, or null before the first
// scene has made a back buffer.
T3DSurface* TMetalRenderer::GetRenderTarget() {
  if (FRenderTarget) return FRenderTarget;
  return FBackBuffer ? FBackBuffer->GetSurface(0) : nullptr;
}

bool TMetalRenderer::GetBackBuffer(T3DSurface*& Surface) {
  if (!FBackBuffer) return false;
  Surface = FBackBuffer->GetSurface(0);
  return true;
}

bool TMetalRenderer::SetViewport(const TRect& Rect, float MinZ, float MaxZ) {
  if (!FContext) return false;
  // Kept even when no encoder is open, because Clear and StoreWholeTarget compute from it. An
  // encoder opened later is not sent it, so the viewport is to be set after the target has been
  // chosen.
  FViewport = Rect;
  if (FContext->Encoder)
    FContext->Encoder->SetViewport({double(Rect.Left), double(Rect.Top), double(Rect.Right - Rect.Left),
                                    double(Rect.Bottom - Rect.Top), double(MinZ), double(MaxZ)});
  return true;
}

bool TMetalRenderer::DrawVertexList(std::span<T3DTexture* const> Textures, int32_t Count, T3DVertexList* List,
                                    TDrawOperator* Shader) {
  // All arguments are checked before any state changes, so a refused call leaves the encoder as it
  // was.
  if (!FContext || !FContext->Encoder || !List || !List->InheritsFrom(TMetalVertexList::ClassInfo()) || Count < 0 ||
      size_t(Count) > Textures.size())
    return false;
  for (int32_t I = 0; I < Count; ++I) {
    T3DTexture* T = Textures[size_t(I)];
    if (!T || !T->InheritsFrom(TMetalTex::ClassInfo())) return false;
  }
  // A shader chosen with SetShader takes precedence; the argument is used only when none is
  // chosen.
  TMetalShader* S = FShader;
  if (!S && Shader && Shader->InheritsFrom(TMetalShader::ClassInfo())) S = static_cast<TMetalShader*>(Shader);
  if (!S) return false;
  // The pipeline has to have the same format and number of attachments as the open pass, and this
  // is where a shader catches up with a change of target.
  S->SetWide(FWide);
  S->SetAttachmentCount(FAttachmentCount);

  auto* L = static_cast<TMetalVertexList*>(List);
  // One vertex array reused by every draw: a frame allocates nothing for it.
  std::vector<TMetalVertex>& V = FVertices;
  // Filled with zeros each time, so a draw without textures has texture coordinates of 0 and not
  // those of an earlier draw.
  V.assign(L->Vertices.size(), TMetalVertex{});
  for (size_t I = 0; I < V.size(); ++I) {
    const TVertexParams& P = L->Vertices[I];
    V[I].Position[0] = P.Position.X;
    V[I].Position[1] = P.Position.Y;
    V[I].Position[2] = P.Position.Z;
    V[I].Position[3] = 1.0f;
    if (Count > 0) {
      V[I].TexCoord[0] = P.TexCoords[0].X;
      V[I].TexCoord[1] = P.TexCoords[0].Y;
      V[I].TexCoord[2] = P.TexCoords[1].X;
      V[I].TexCoord[3] = P.TexCoords[1].Y;
    }
    V[I].Colour[0] = float(P.Diffuse.R) / 255.0f;
    V[I].Colour[1] = float(P.Diffuse.G) / 255.0f;
    V[I].Colour[2] = float(P.Diffuse.B) / 255.0f;
    V[I].Colour[3] = float(P.Diffuse.A) / 255.0f;
  }
  RenderEncoder* E = FContext->Encoder;
  for (int32_t I = 0; I < Count; ++I) {
    auto* T = static_cast<TMetalTex*>(Textures[size_t(I)]);
    E->SetFragmentTexture(T->Texture, uint32_t(I));
    E->SetFragmentSamplerState(T->GetSamplerState(), uint32_t(I));
  }
  const size_t Bytes = V.size() * sizeof(TMetalVertex);
  // At 48 bytes each, 85 vertices take 4080 bytes and go inline, while 86 take 4128 and get a
  // buffer of their own.
  if (Bytes < InlineVertexBytes) {
    E->SetVertexBytes(V.data(), Bytes, 0);
  } else {
    E->SetVertexBuffer(FContext->Device->NewBuffer(V.data(), Bytes), 0, 0);
    ++VertexBuffersMade;
  }
  FContext->Pipeline = S->Pipeline.get();
  E->SetRenderPipelineState(S->Pipeline->State);
  // Indexed by the list's Kind, so the order must follow the values of T3DPrimitiveType. There is
  // no entry for a triangle fan, which is why that is tested before the table is used.
  static constexpr PrimitiveType Primitive[] = {PrimitiveTypePoint, PrimitiveTypeLine, PrimitiveTypeLineStrip,
                                                PrimitiveTypeTriangle, PrimitiveTypeTriangleStrip};
  if (L->Kind == pt_TriangleFan)
    SYS_ASSERT(false, "no trianglefan in metal", Module, 732);
  else
    E->DrawPrimitives(Primitive[L->Kind], 0, uint32_t(V.size()));
  FContext->FrameState |= 1u << kMetalContextFrameStateRender;
  return true;
}

// Binds the texture together with its sampler on the open encoder. A null or foreign texture is
// refused, so a stage cannot be emptied this way, and a negative stage would turn into a huge slot
// number in the cast.
bool TMetalRenderer::SetTexture(int32_t Stage, T3DTexture* Texture) {
  if (!FContext || !FContext->Encoder || !Texture || !Texture->InheritsFrom(TMetalTex::ClassInfo()) || Stage < 0)
    return false;
  auto* T = static_cast<TMetalTex*>(Texture);
  if (!T->Texture) return false;
  FContext->Encoder->SetFragmentTexture(T->Texture, uint32_t(Stage));
  FContext->Encoder->SetFragmentSamplerState(T->GetSamplerState(), uint32_t(Stage));
  return true;
}

T3DTexture* TMetalRenderer::CreateTexture(TTextureType Kind, TSize Size, TSize TextureSize, bool Mipmapped) {
  if (!FContext) return nullptr;
  TextureDescriptor D;
  D.Type = TextureType2D;
  D.Format = Kind == tt_8bit ? PixelFormatR8Unorm : Kind == tt_RT64bit ? PixelFormatRGBA16Unorm : PixelFormatBGRA8Unorm;
  const bool Target = IsRenderTargetKind(Kind);
  // Private storage is not readable by the CPU in Metal, which is why ReadBack copies a target
  // into a managed texture first.
  D.Storage = Target ? StorageModePrivate : StorageModeManaged;
  D.Usage = Target ? TextureUsageShaderRead | TextureUsageRenderTarget : TextureUsageShaderRead;
  D.Width = uint32_t(std::max(TextureSize.CX, 0));
  D.Height = uint32_t(std::max(TextureSize.CY, 0));
  D.Depth = 1;
  if (Mipmapped) {
    const uint32_t Side = std::min(D.Width, D.Height);
    // Counted from the shorter side: 1024 by 16 gets 5 levels, the last being 64 by 1, and a side
    // of 200 gets 8. A side of 0 still gets one level.
    const uint32_t Levels = Side > 0 ? uint32_t(std::bit_width(Side)) : 1;  // trunc(log2(side)) + 1
    // At most 9 levels: a side of 1024 would allow 11 and is cut to 9.
    D.MipLevelCount = Levels > 8 ? 9 : Levels;
  }
  auto T = FContext->Device->NewTexture(D);
  MetalCheck(!T, "mtltexture: newTextureWithDescriptor failed");
  // Passing this enters the texture in FTextures, through which Dispose can detach it.
  auto* R = New<TMetalTex>(this, Kind, Size, TextureSize, std::move(T));
  R->SetMipmapping(Mipmapped);
  return R;
}

T3DTexture* TMetalRenderer::CreateVolumeTexture(int32_t Width, int32_t Height, int32_t Depth) {
  if (!FContext) return nullptr;
  TextureDescriptor D;
  D.Type = TextureType3D;
  D.Format = PixelFormatBGRA8Unorm;
  D.Storage = StorageModeManaged;
  D.Width = uint32_t(std::max(Width, 0));
  D.Height = uint32_t(std::max(Height, 0));
  D.Depth = uint32_t(std::max(Depth, 0));
  auto T = FContext->Device->NewTexture(D);
  MetalCheck(!T, "Volumetexture: newTextureWithDescriptor failed");
  // The size is that of the slices stacked one below the other, the same picture LockBox hands
  // out: 32 by 32 by 32 becomes 32 by 1024.
  const TSize S{Width, int32_t(int64_t(Height) * Depth)};
  return New<TMetalTex>(this, tt_Volume, S, S, std::move(T));
}

T3DVertexList* TMetalRenderer::CreateVertexList(int32_t, bool, int32_t) { return New<TMetalVertexList>(); }

bool TMetalRenderer::SetTransform(TMatrixType Kind, const TTransformMatrix& Matrix) {
  if (!FContext) return false;
  TMat4 M, Stored;
  std::memcpy(M.m, Matrix.m, sizeof(M.m));
  std::memcpy(Stored.m, FTransform.m, sizeof(Stored.m));
  // The matrix accumulates: the world matrix starts afresh and any other kind multiplies what is
  // stored. Callers must therefore set world first and projection last, and repeat the whole chain
  // to change one part, since setting a view twice would apply it twice.
  const TMat4 R = Kind == mt_World ? M : M * Stored;
  std::memcpy(FTransform.m, R.m, sizeof(R.m));
  // Only the projection call sends the result, as 16 floats (64 bytes) in vertex slot 2.
  if (Kind == mt_Projection && FContext->Encoder) FContext->Encoder->SetVertexBytes(FTransform.m, 64, 2);
  return true;
}

bool TMetalRenderer::SetCulling(bool Disabled) {
  if (!FContext || !FContext->Encoder) return false;
  FContext->Encoder->SetCullMode(Disabled ? CullModeNone : CullModeBack);
  return true;
}

TDrawOperator* TMetalRenderer::CreateShader(const std::string& Source, TSrcBlendFactor Kind, int32_t) {
  if (!FContext) return nullptr;
  // Built for the target in use now, so a first draw to the same kind of target needs no rebuild.
  return New<TMetalShader>(Kind, Source, FWide, FAttachmentCount);
}

bool TMetalRenderer::SetShader(TDrawOperator* Shader) {
  if (!FContext) return false;
  // Null or a foreign operator clears the choice, and DrawVertexList then falls back on the shader
  // in its argument.
  FShader = Shader && Shader->InheritsFrom(TMetalShader::ClassInfo()) ? static_cast<TMetalShader*>(Shader) : nullptr;
  return true;
}

bool TMetalRenderer::SetShaderParams(int32_t Index, std::span<const float> Data, int32_t, bool Vertex) {
  if (!FContext || !FContext->Encoder || Index < 0) return false;
  // Vertex and fragment data have separate slots. In the vertex stage slot 0 also carries the
  // vertices and slot 2 the transform, so parameters sent to those numbers replace them until they
  // are set again.
  if (Vertex)
    FContext->Encoder->SetVertexBytes(Data.data(), Data.size_bytes(), uint32_t(Index));
  else
    FContext->Encoder->SetFragmentBytes(Data.data(), Data.size_bytes(), uint32_t(Index));
  return true;
}

// ---- TMetalTex ----

void TMetalTex::Create(TMetalRenderer* ARenderer, TTextureType AKind, TSize ASize, TSize ATextureSize,
                       std::shared_ptr<platform::gpu::Texture> ATexture) {
  T3DTexture::Create();
  Renderer = ARenderer;
  Kind = AKind;
  Size = ASize;
  TextureSize = ATextureSize;
  Texture = std::move(ATexture);
  Surfaces = New<TList>();
  // The renderer keeps this pointer so that it can cut the link if it goes first.
  if (Renderer) Renderer->FTextures.push_back(this);
}

void TMetalTex::Dispose() {
  // Without this the renderer's Dispose would write to a texture that no longer exists.
  if (Renderer) std::erase(Renderer->FTextures, this);
  Renderer = nullptr;
  Sampler.reset();
  Texture.reset();
  if (Surfaces) Surfaces->Clear();
  Free(Surfaces);
  Surfaces = nullptr;
  T3DTexture::Dispose();
}

// Surfaces are made when first asked for and kept by level, so repeated calls return the same
// object. A volume texture gets the box-locking kind of surface whatever the level.
T3DSurface* TMetalTex::GetSurface(int32_t Level) {
  if (Level < 0) return nullptr;
  if (auto* S = static_cast<T3DSurface*>(Surfaces->GetItem(Level))) return S;
  T3DSurface* S;
  if (Kind == tt_Volume)
    S = New<TMetalVolumeSurface>(this);
  else
    S = New<TMetalSurface>(Level, this);
  Surfaces->PutItem(Level, S);
  return S;
}

int32_t TMetalTex::GetLevelCount() { return Texture ? int32_t(Texture->GetMipmapLevelCount()) : 1; }

void TMetalTex::SetAddressMode(TTextureAddressMode U, TTextureAddressMode V) {
  // Only marks the sampler as out of date. The next GetSamplerState builds it, so several changes
  // in a row cost one build, and setting the same values again costs none.
  if (U != AddressU || V != AddressV) SamplerDirty = true;
  AddressU = U;
  AddressV = V;
}

void TMetalTex::GetAddressMode(TTextureAddressMode& U, TTextureAddressMode& V) {
  U = AddressU;
  V = AddressV;
}

void TMetalTex::SetFiltering(TTextureFiltering Filter) {
  if (Filter != Filtering) SamplerDirty = true;
  Filtering = Filter;
}

void TMetalTex::GetFiltering(TTextureFiltering& Filter) { Filter = Filtering; }

void TMetalTex::SetMipmapping(bool Enabled) {
  if (Enabled != Mipmapped) SamplerDirty = true;
  Mipmapped = Enabled;
}

std::shared_ptr<SamplerState> TMetalTex::GetSamplerState() {
  // Needs the renderer's device, so a texture that has outlived its renderer gets null even if it
  // has built a sampler before.
  if (!Renderer || !Renderer->FContext) return nullptr;
  if (!SamplerDirty) return Sampler;
  Sampler.reset();
  SamplerDescriptor D;
  if (Mipmapped) D.MaxAnisotropy = 4;
  // Anything other than tf_Bilinear samples the nearest texel.
  D.MinFilter = D.MagFilter = Filtering == tf_Bilinear ? SamplerMinMagFilterLinear : SamplerMinMagFilterNearest;
  D.MipFilter = !Mipmapped ? SamplerMipFilterNotMipmapped
                           : Filtering == tf_Bilinear ? SamplerMipFilterLinear : SamplerMipFilterNearest;
  D.SAddressMode = AddressOf(AddressU);
  D.TAddressMode = AddressOf(AddressV);
  Sampler = Renderer->FContext->Device->NewSamplerState(D);
  SamplerDirty = false;
  ++SamplerBuilds;
  return Sampler;
}

// ---- TMetalSurface ----

void TMetalSurface::Create(int32_t ALevel, TMetalTex* ATexture) {
  T3DSurface::Create();
  Level = ALevel;
  Tex = ATexture;
}

TSize TMetalSurface::GetSize() {
  if (!Tex || !Tex->Texture) return {0, 0};
  return {int32_t(Tex->Texture->GetWidth()), int32_t(Tex->Texture->GetHeight())};
}

// Has to agree with the formats in CreateTexture and the byte sizes in LockRegion, because the
// locked bitmap's rows are laid over those bytes. Every other kind, and a missing texture, counts
// as 32-bit.
TPixelFormat* TMetalSurface::GetPixelFormat() {
  if (Tex && Tex->Kind == tt_8bit) return pfA8;
  if (Tex && Tex->Kind == tt_RT64bit) return pfA16R16G16B16;
  return pfA8R8G8B8;
}

TBitmap* TMetalSurface::Lock(const TRect& Rect) { return LockRegion(Rect, false); }

// For callers that will write every texel of Rect: the old contents need not be there.
TBitmap* TMetalSurface::LockForOverwrite(const TRect& Rect) { return LockRegion(Rect, true); }

TBitmap* TMetalSurface::LockRegion(const TRect& Rect, bool Overwrite) {
  if (!Tex || !Tex->Texture) return nullptr;
  const int32_t W = Rect.Right - Rect.Left, H = Rect.Bottom - Rect.Top;
  if (W < 0 || H < 0) return nullptr;
  // Unlock needs the rectangle to know where the pixels belong. The surface has one rectangle, one
  // flag and one buffer, so only one lock can be open at a time.
  LockRect = Rect;
  // The pixel size of the bitmap's format, so its rows fit the buffer (a
  // 64-bit texel takes 8 bytes).
  const int32_t B = Tex->Kind == tt_8bit ? 1 : Tex->Kind == tt_RT64bit ? 8 : 4;
  TScanLines Rows(static_cast<size_t>(H));
  // The texture's texels live in CPU memory: a region that fits the level is
  // written in place (nothing to clear or copy at the unlock); otherwise a
  // cleared buffer is copied in at the unlock.
  platform::gpu::Texture& T = *Tex->Texture;
  const auto Region = MakeRegion(uint32_t(Rect.Left), uint32_t(Rect.Top), uint32_t(W), uint32_t(H));
  // The signs are tested first because Region was made with casts to unsigned, where a negative
  // edge turns into a huge number. Volume textures and unequal texel sizes take the buffer path.
  LockDirect = Rect.Left >= 0 && Rect.Top >= 0 && T.GetTextureType() == platform::gpu::TextureType2D &&
               T.BytesPerTexel() == size_t(B) && T.RegionFits(Region, uint32_t(Level));
  if (LockDirect) {
    const size_t Stride = T.RowBytes(uint32_t(Level));
    uint8_t* const Bytes = Overwrite ? T.LevelBytesForOverwrite(uint32_t(Level), Region) : T.LevelBytes(uint32_t(Level));
    // The address of the rectangle's first texel: with Left 10, Top 2, a stride of 1024 and 4
    // bytes a texel it lies 2 * 1024 + 40 = 2088 bytes in.
    uint8_t* First = Bytes + size_t(Rect.Top) * Stride + size_t(Rect.Left) * size_t(B);
    for (int32_t Y = 0; Y < H; ++Y) Rows[size_t(Y)] = First + size_t(Y) * Stride;
    return New<TRefBitmap>(TSize{W, H}, GetPixelFormat(), Rows, int32_t(Stride), this, false);
  }
  // On this path the bitmap starts as zeros and does not show the texture's contents, and Unlock
  // writes all of it back, untouched pixels included. The bitmap points into LockBuffer, which
  // must keep its size until then.
  LockBuffer.assign(size_t(W) * size_t(H) * size_t(B), 0);
  for (int32_t Y = 0; Y < H; ++Y) Rows[size_t(Y)] = LockBuffer.data() + size_t(Y) * size_t(W) * size_t(B);
  return New<TRefBitmap>(TSize{W, H}, GetPixelFormat(), Rows, W * B, this, false);
}

bool TMetalSurface::Unlock(TBitmap* Bitmap) {
  if (!Tex || !Tex->Texture || !Bitmap) return false;
  const int32_t W = LockRect.Right - LockRect.Left, H = LockRect.Bottom - LockRect.Top;
  // On a false result the bitmap is not freed and stays with the caller; on success it is freed
  // here.
  if (Bitmap->GetWidth() != W || Bitmap->GetHeight() != H) return false;
  // The flag is cleared as it is read. The pixels were written straight into the texture, so there
  // is nothing to copy.
  if (std::exchange(LockDirect, false)) {
    Free(Bitmap);
    return true;
  }
  const size_t RowBytes = size_t(GetBytesPerPixel(Bitmap)) * size_t(W);
  // Upload happens only if the buffer holds all the rows that ReplaceRegion would read with this
  // row size.
  if (LockBuffer.size() >= RowBytes * size_t(H))
    Tex->Texture->ReplaceRegion(MakeRegion(uint32_t(LockRect.Left), uint32_t(LockRect.Top), uint32_t(W), uint32_t(H)),
                                uint32_t(Level), LockBuffer.data(), RowBytes);
  Free(Bitmap);
  return true;
}

bool TMetalSurface::ReadBack(TSysBitmap* Bitmap) {
  if (!Tex || !Tex->Texture || !Tex->Renderer || !Tex->Renderer->FContext || !Bitmap) return false;
  TMetalRenderer* R = Tex->Renderer;
  const int32_t W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
  TDibBitmap* D = NewDibBitmap(W, H, Tex->Kind == tt_8bit ? 8 : 32);
  TFastDIB* Dib = D->DIB;
  const Region Area = MakeRegion(0, 0, uint32_t(W), uint32_t(H));
  if (IsRenderTargetKind(Tex->Kind)) {
    TMetalContext* C = GetCurrentMetalContext();
    if (!C) C = R->FContext.get();
    if (!C->CommandBuffer)
      C->CommandBuffer = C->Queue->NewCommandBuffer();
    else if (C->Encoder) {
      // The open render encoder has to end before a blit encoder can start on the same command
      // buffer.
      C->Encoder->EndEncoding();
      C->Encoder = nullptr;
    }
    // The read-back texture is reused for as long as the asked size stays the same, so repeated
    // reads allocate no new one.
    if (!R->FReadBack || R->FReadBack->TextureSize.CX != W || R->FReadBack->TextureSize.CY != H) {
      Free(R->FReadBack);
      R->FReadBack = nullptr;
      R->FReadBack = static_cast<TMetalTex*>(R->CreateTexture(tt_Managed, {W, H}, {W, H}, false));
    }
    BlitEncoder* Blit = C->CommandBuffer->BlitCommandEncoder();
    MetalCheck(!Blit, "GetData: create MTLBlitCommandEncoder failed");
    Blit->Copy(*Tex->Texture, 0, 0, {0, 0, 0}, Area.Extent, *R->FReadBack->Texture, 0, 0, {0, 0, 0});
    PrintCommandBufferError("Copy Form RenderTarget to Temp Texture");
    // Metal needs this for managed storage: it makes what the GPU wrote visible to the CPU's
    // GetBytes below.
    Blit->Synchronize(*R->FReadBack->Texture);
    Blit->EndEncoding();
    PrintCommandBufferError("Copy.EndEncoding");
    if (Tex->RenderedOffscreen) {
      // The scene was committed earlier and this buffer carries the copy, so it is committed and
      // waited for; the bytes must have arrived before GetBytes reads them.
      C->CommandBuffer->Commit();
      C->CommandBuffer->WaitUntilCompleted();
      C->CommandBuffer = nullptr;
      C->FrameState = 0;
      Tex->RenderedOffscreen = false;
    } else if (R->FBackBufferPass) {
      // The copy ended the encoder, so the back buffer's pass is opened again for further drawing;
      // it loads its contents and loses nothing.
      C->Encoder = C->CommandBuffer->RenderCommandEncoder(*R->FBackBufferPass);
    }
    R->FReadBack->Texture->GetBytes(Dib->Bits, size_t(Dib->RowStride), 0, Area, 0);
    PrintCommandBufferError("Copy From Temp Texture to DIB");
  } else {
    Tex->Texture->GetBytes(Dib->Bits, size_t(Dib->RowStride), 0, Area, 0);
  }
  Bitmap->CopyFrom(D);
  Free(D);
  // GetBytes puts the texture's top row first in the DIB's memory, so the picture is turned over
  // after the copy. The choice goes by the destination's pixel size, which may differ from the
  // DIB's.
  switch (GetBytesPerPixel(Bitmap)) {
    case 3: FlipVertical24(Bitmap); break;
    case 4: FlipVertical32(Bitmap); break;
    default: SYS_ASSERT(false, "", Module, 1769); break;
  }
  return true;
}

// ---- TMetalVolumeSurface ----

void TMetalVolumeSurface::Create(TMetalTex* ATexture) {
  TVolumeSurface::Create();
  Tex = ATexture;
}

TPixelFormat* TMetalVolumeSurface::GetPixelFormat() { return pfA8R8G8B8; }

TBitmap* TMetalVolumeSurface::LockBox(int32_t Left, int32_t Top, int32_t Front, int32_t Right, int32_t Bottom,
                                      int32_t Back) {
  if (!Tex || !Tex->Texture || Right < Left || Bottom < Top || Back < Front) return nullptr;
  BoxLeft = Left, BoxTop = Top, BoxFront = Front, BoxRight = Right, BoxBottom = Bottom, BoxBack = Back;
  // The box is handed out as one 32-bit picture with its slices stacked: 16 by 16 by 4 becomes 16
  // by 64. Nothing is read from the texture, so the caller has to fill all of it.
  return NewDibBitmap(Right - Left, int32_t(int64_t(Bottom - Top) * (Back - Front)), 32);
}

bool TMetalVolumeSurface::UnlockBox(TBitmap* Bitmap) {
  if (!Bitmap || !Bitmap->InheritsFrom(TDibBitmap::ClassInfo()) || !Tex || !Tex->Texture) return false;
  auto* D = static_cast<TDibBitmap*>(Bitmap);
  const int32_t W = BoxRight - BoxLeft, H = BoxBottom - BoxTop, Depth = BoxBack - BoxFront;
  // The picture must have the size LockBox gave out. When this returns false the bitmap is still
  // the caller's; on success it is freed below.
  if (D->GetWidth() != W || D->GetHeight() != H * Depth) return false;
  // Rows from the top of the picture: one slice below the other.
  std::vector<uint8_t> Bytes(size_t(W) * 4 * size_t(H) * size_t(Depth));
  for (int32_t Y = 0; Y < H * Depth; ++Y)
    std::memcpy(Bytes.data() + size_t(Y) * size_t(W) * 4, D->ScanLine(Y), size_t(W) * 4);
  Region R{{uint32_t(BoxLeft), uint32_t(BoxTop), uint32_t(BoxFront)}, {uint32_t(W), uint32_t(H), uint32_t(Depth)}};
  // The last two numbers are the bytes of a row and of a slice: for 16 by 16 slices, 64 and 1024.
  Tex->Texture->ReplaceRegion(R, 0, Bytes.data(), size_t(W) * 4, size_t(W) * 4 * size_t(H));
  Free(Bitmap);
  return true;
}

// ---- TMetalVertexList ----

bool TMetalVertexList::SetPrimitives(int32_t, int32_t, T3DPrimitiveType AKind) {
  // The two numbers before the kind are ignored: DrawVertexList draws every stored vertex.
  Kind = AKind;
  return true;
}

bool TMetalVertexList::SetVertices(std::span<const TVertexParams> AVertices, int32_t First, int32_t Count) {
  // Summed in 64 bits, so a large First and Count cannot overflow and slip past the test.
  if (First < 0 || Count < 0 || int64_t(First) + Count > int64_t(AVertices.size())) {
    SYS_ASSERT(false, "", Module, 1494);
    return false;
  }
  // Replaces the earlier vertices with copies, so the caller's array need not outlive the call.
  Vertices.assign(AVertices.begin() + First, AVertices.begin() + First + Count);
  return true;
}

// ---- TMacOffscreenDevice ----

void TMacOffscreenDevice::Create() {
  // The hidden window first: its wrapper's index is the handle from the start
  // (a handle of 0 would name the first window).
  TDumbWindow* W = New<TDumbWindow>();
  TRendererDevice::Create(W->Index);
  Window = W;
}

void TMacOffscreenDevice::Dispose() {
  Free(Window);
  Window = nullptr;
  TRendererDevice::Dispose();
}

void TMacOffscreenDevice::SetSize(int32_t Width, int32_t Height) {
  const TRect R{0, 0, Width, Height};
  const bool Empty = R.Right <= R.Left || R.Bottom <= R.Top;
  // Two empty sizes count as equal even when their numbers differ: going from 0 by 5 to 0 by 0
  // changes nothing.
  const bool StoredEmpty = Viewport.Right <= Viewport.Left || Viewport.Bottom <= Viewport.Top;
  if ((R.Left == Viewport.Left && R.Top == Viewport.Top && R.Right == Viewport.Right && R.Bottom == Viewport.Bottom) ||
      (Empty && StoredEmpty))
    return;
  // Reached only on a real change. The window made in Create must exist by now, so a size can be
  // set only on a created device.
  Window->SetBounds(R);
  Handle = Window->Index;
  SetViewport(R, {0, 0}, false);
}

// ---- module ----

void metalWrapper2_Init() {
  // The texts are registered before the hooks make the engine reachable, as each new renderer
  // builds two shaders from them.
  ShaderTexts::RegisterRendererTexts();
  PrevEngineAvailable = EngineAvailableFunc.Exchange(MetalEngineAvailable);
  PrevAllocEngine = AllocEngineFunc.Exchange(NewMetalEngine);
}

void metalWrapper2_Final() {
  // Puts back what Init found, whatever the hooks hold now, so modules that replace these hooks
  // have to be closed in the reverse order of their start.
  EngineAvailableFunc = PrevEngineAvailable;
  AllocEngineFunc = PrevAllocEngine;
  PrevEngineAvailable = nullptr;
  PrevAllocEngine = nullptr;
  // Last, after the hooks no longer lead to this engine: the mirror of the order in Init.
  ShaderTexts::UnregisterRendererTexts();
}
