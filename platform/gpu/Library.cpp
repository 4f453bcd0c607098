/*
 * Keeps one table of native stage functions and hands them out as though compiled from source
 * text. Registration has to come before MakeFromSource, which only checks that the text has some
 * entry; an unknown name shows up later, as nil from NewFunction. Each Function copies its table
 * entry, so replacing or removing a registration leaves those already made unchanged. The sampling
 * methods resolve a fragment's texture and sampler slots and reuse the level of detail between
 * samples.
 */
#include "platform/gpu/Library.h"

#include <utility>

namespace platform::gpu {

namespace {

struct Entry {
  FunctionType Type;
  VertexFunction Vertex;
  FragmentFunction Fragment;
  FragmentTraits Traits;
};

// (source text, function name) -> native function. Filled by module inits on
// the main thread; a function-local static so no static constructor runs.
std::map<std::pair<std::string, std::string>, Entry, std::less<>>& Registry() {
  static std::map<std::pair<std::string, std::string>, Entry, std::less<>> R;
  return R;
}

bool HasSource(std::string_view Source) {
  auto& R = Registry();
  // Keys order by text, then name, and the empty name sorts first, so this lands on the text's
  // first entry if it has one.
  auto It = R.lower_bound(std::make_pair(std::string(Source), std::string()));
  return It != R.end() && It->first.first == Source;
}

}  // namespace

Float4 FragmentContext::Sample(uint32_t Tex, uint32_t Sampler, float U, float V) const {
  if (FixedSample) return *FixedSample;
  if (Sampler >= MaxSamplerBindings || !Samplers || !Samplers[Sampler]) return Sample(Tex, SamplerDescriptor(), U, V);
  return Sample(Tex, Samplers[Sampler]->Descriptor(), U, V);
}

Float4 FragmentContext::Sample(uint32_t Tex, const SamplerDescriptor& S, float U, float V) const {
  if (FixedSample) return *FixedSample;
  if (Tex >= MaxTextureBindings || !Textures || !Textures[Tex]) return {};
  const Texture& T = *Textures[Tex];
  // FLodTexture starts null, so the first sample computes the level. A NaN derivative never equals
  // itself and is recomputed each time.
  if (FLodTexture != &T || FLodFor[0] != DuDx || FLodFor[1] != DvDx || FLodFor[2] != DuDy || FLodFor[3] != DvDy) {
    FLodTexture = &T;
    FLodFor[0] = DuDx, FLodFor[1] = DvDx, FLodFor[2] = DuDy, FLodFor[3] = DvDy;
    FLod = ComputeLod(T, DuDx, DvDx, DuDy, DvDy);
  }
  return SampleTexture(T, S, U, V, FLod);
}

std::shared_ptr<Library> Library::MakeFromSource(std::string_view Source, std::string* Error) {
  if (!HasSource(Source)) {
    if (Error)
      *Error = "program source is not registered: no native functions were compiled for this text (" +
               std::to_string(Source.size()) + " bytes)";
    return nullptr;
  }
  auto L = std::shared_ptr<Library>(new Library());
  L->FSource = std::string(Source);
  return L;
}

std::shared_ptr<Function> Library::NewFunction(std::string_view Name) {
  // A name found once stays available here after UnregisterProgram. Misses are not kept, so a name
  // registered later is found by the next call.
  if (auto It = FFunctions.find(Name); It != FFunctions.end()) return It->second;
  auto& R = Registry();
  auto It = R.find(std::make_pair(FSource, std::string(Name)));
  if (It == R.end()) return nullptr;
  auto F = std::shared_ptr<Function>(new Function());
  F->FName = std::string(Name);
  F->FType = It->second.Type;
  F->FVertex = It->second.Vertex;
  F->FFragment = It->second.Fragment;
  F->FTraits = It->second.Traits;
  FFunctions.emplace(std::string(Name), F);
  return F;
}

void RegisterVertexFunction(std::string_view Source, std::string_view Name, VertexFunction F) {
  // Assignment replaces an existing entry where emplace would keep it. The stage is not in the
  // key, so a vertex and a fragment function of one text cannot share a name.
  Registry()[{std::string(Source), std::string(Name)}] = {FunctionTypeVertex, F, nullptr, {}};
}

void RegisterFragmentFunction(std::string_view Source, std::string_view Name, FragmentFunction F,
                              const FragmentTraits& Traits) {
  Registry()[{std::string(Source), std::string(Name)}] = {FunctionTypeFragment, nullptr, F, Traits};
}

void UnregisterProgram(std::string_view Source) {
  auto& R = Registry();
  auto It = R.lower_bound(std::make_pair(std::string(Source), std::string()));
  while (It != R.end() && It->first.first == Source) It = R.erase(It);
}

}  // namespace platform::gpu
