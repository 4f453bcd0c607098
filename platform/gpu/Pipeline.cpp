#include "platform/gpu/Pipeline.h"

namespace platform::gpu {

namespace {
bool Supported(BlendFactor F) {
  return F == BlendFactorZero || F == BlendFactorOne || F == BlendFactorSourceAlpha ||
         F == BlendFactorOneMinusSourceAlpha;
}
}  // namespace

std::shared_ptr<RenderPipelineState> RenderPipelineState::Make(const RenderPipelineDescriptor& D, std::string* Error) {
  auto Fail = [&](const char* Text) -> std::shared_ptr<RenderPipelineState> {
    if (Error) *Error = Text;
    return nullptr;
  };
  if (!D.VertexFunction || D.VertexFunction->Type() != FunctionTypeVertex) return Fail("vertex function not found");
  if (!D.FragmentFunction || D.FragmentFunction->Type() != FunctionTypeFragment)
    return Fail("fragment function not found");
  if (BytesPerPixel(D.ColorAttachments[0].Format) == 0) return Fail("colour attachment 0 has no colour format");
  for (const ColorAttachmentDescriptor& A : D.ColorAttachments) {
    if (A.RgbBlendOperation != BlendOperationAdd || A.AlphaBlendOperation != BlendOperationAdd)
      return Fail("unsupported blend operation");
    if (!Supported(A.SourceRGBBlendFactor) || !Supported(A.SourceAlphaBlendFactor) ||
        !Supported(A.DestinationRGBBlendFactor) || !Supported(A.DestinationAlphaBlendFactor))
      return Fail("unsupported blend factor");
  }
  auto P = std::shared_ptr<RenderPipelineState>(new RenderPipelineState());
  P->FDesc = D;
  P->FVertex = D.VertexFunction->Vertex();
  P->FFragment = D.FragmentFunction->Fragment();
  P->FKind = D.FragmentFunction->Kind();
  return P;
}

}  // namespace platform::gpu
