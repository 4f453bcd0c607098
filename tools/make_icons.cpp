// Draws the icon service's standard icons and writes them as the resource
// package Common/Resources/icons.kxres.
//
//   make_icons <package>           writes the package
//   make_icons --check <package>   exit 0 when the file holds exactly the
//                                  bytes this program makes, 1 otherwise
//
// Seven icon groups ("dlg_error", "dlg_warning", "dlg_question",
// "dlg_information", "file", "folder" and the application's own, "app"),
// each with entries of 16, 24, 32, 48
// and 64 pixels: 32-bit icon DIBs (a 40-byte header of twice the height,
// bottom-up B, G, R, A rows, then a 1-bit mask whose set bits mark the
// transparent pixels). The pictures are simple shapes drawn on a 16-unit grid
// with the framework's raster helper, so they scale to every size. The folder
// is stored with blue and red exchanged: the icon service exchanges them back
// when it hands the folder out. Everything is deterministic (fixed tables, no
// trigonometry at run time), so the package's bytes are the same on every run.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/Modules.h"
#include "core/SysObj.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxRasterizerTypes.h"
#include "imaging/kxRasterizerUtils.h"
#include "services/kxResUtils.h"
#include "services/kxStream.h"

extern const TModuleSlice* const KxToolSlices[];

namespace {

using Bytes = std::vector<uint8_t>;

const int32_t Sizes[] = {16, 24, 32, 48, 64};

// A circle of 32 points: cos and sin of k * 11.25 degrees, k = 0..31.
const float Circle[32][2] = {
    {1.0f, 0.0f},         {0.98079f, 0.19509f},   {0.92388f, 0.38268f},   {0.83147f, 0.55557f},
    {0.70711f, 0.70711f}, {0.55557f, 0.83147f},   {0.38268f, 0.92388f},   {0.19509f, 0.98079f},
    {0.0f, 1.0f},         {-0.19509f, 0.98079f},  {-0.38268f, 0.92388f},  {-0.55557f, 0.83147f},
    {-0.70711f, 0.70711f}, {-0.83147f, 0.55557f}, {-0.92388f, 0.38268f},  {-0.98079f, 0.19509f},
    {-1.0f, 0.0f},        {-0.98079f, -0.19509f}, {-0.92388f, -0.38268f}, {-0.83147f, -0.55557f},
    {-0.70711f, -0.70711f}, {-0.55557f, -0.83147f}, {-0.38268f, -0.92388f}, {-0.19509f, -0.98079f},
    {0.0f, -1.0f},        {0.19509f, -0.98079f},  {0.38268f, -0.92388f},  {0.55557f, -0.83147f},
    {0.70711f, -0.70711f}, {0.83147f, -0.55557f}, {0.92388f, -0.38268f},  {0.98079f, -0.19509f},
};

// Paints on a Size x Size picture in units of Size / 16.
class TPainter {
 public:
  explicit TPainter(int32_t ASize) : Size(ASize), Unit(float(ASize) / 16.0f) {
    Helper = New<TRasterHelper>();
    Helper->BeginPaintClear(Size, Size);
    Helper->SetMatrix(ScaleMatrix(Unit, Unit));
  }
  ~TPainter() { Free(Helper); }
  TPainter(const TPainter&) = delete;
  TPainter& operator=(const TPainter&) = delete;

  void Polygon(std::vector<TFloatPoint> Points, TColor Color) {
    Helper->Color = Color;
    Helper->FillPolygon(Points, int32_t(Points.size()), false);
  }
  void Disc(float CX, float CY, float R, TColor Color) {
    std::vector<TFloatPoint> P;
    for (const auto& C : Circle) P.push_back({CX + R * C[0], CY + R * C[1]});
    Polygon(std::move(P), Color);
  }
  void Rect(float L, float T, float R, float B, TColor Color) { Polygon({{L, T}, {R, T}, {R, B}, {L, B}}, Color); }
  // A line Width units wide, square ends.
  void Line(float X1, float Y1, float X2, float Y2, float Width, TColor Color) {
    Helper->Color = Color;
    Helper->DrawLine(true, {X1, Y1}, {X2, Y2}, Width * Unit);
  }
  // Joined lines through Points.
  void Polyline(const std::vector<TFloatPoint>& Points, float Width, TColor Color) {
    for (size_t I = 1; I < Points.size(); ++I)
      Line(Points[I - 1].X, Points[I - 1].Y, Points[I].X, Points[I].Y, Width, Color);
  }
  TDirectBitmap* Finish() { return Helper->EndPaint(); }

 private:
  int32_t Size;
  float Unit;
  TRasterHelper* Helper = nullptr;
};

constexpr TColor White = 0xFFFFFFFFu, Black = 0xFF202020u;

void DrawError(TPainter& P) {
  P.Disc(8, 8, 7.5f, 0xFF9E1B1Bu);
  P.Disc(8, 8, 6.6f, 0xFFD93636u);
  P.Line(5.2f, 5.2f, 10.8f, 10.8f, 1.8f, White);
  P.Line(10.8f, 5.2f, 5.2f, 10.8f, 1.8f, White);
}

void DrawWarning(TPainter& P) {
  P.Polygon({{8, 0.5f}, {15.7f, 15}, {0.3f, 15}}, 0xFF9C6A00u);
  P.Polygon({{8, 2.3f}, {14.2f, 14.1f}, {1.8f, 14.1f}}, 0xFFF5C400u);
  P.Line(8, 6, 8, 10, 1.7f, Black);
  P.Rect(7.1f, 11.3f, 8.9f, 13.1f, Black);
}

void DrawQuestion(TPainter& P) {
  P.Disc(8, 8, 7.5f, 0xFF1B4F9Eu);
  P.Disc(8, 8, 6.6f, 0xFF3A7BD5u);
  P.Polyline({{5.6f, 6.2f}, {6.2f, 4.6f}, {8, 3.9f}, {9.8f, 4.6f}, {10.4f, 6}, {9.6f, 7.4f}, {8, 8.4f}, {8, 9.8f}},
             1.6f, White);
  P.Rect(7.1f, 11.1f, 8.9f, 12.9f, White);
}

void DrawInformation(TPainter& P) {
  P.Disc(8, 8, 7.5f, 0xFF135E75u);
  P.Disc(8, 8, 6.6f, 0xFF2A9BBFu);
  P.Rect(7.1f, 3.4f, 8.9f, 5.2f, White);
  P.Line(8, 7, 8, 12.2f, 1.8f, White);
}

void DrawFile(TPainter& P) {
  P.Polygon({{2.5f, 0.5f}, {10.5f, 0.5f}, {13.5f, 3.5f}, {13.5f, 15.5f}, {2.5f, 15.5f}}, 0xFF707070u);
  P.Polygon({{3.3f, 1.3f}, {10, 1.3f}, {12.7f, 4}, {12.7f, 14.7f}, {3.3f, 14.7f}}, 0xFFFAFAFAu);
  P.Polygon({{10, 1.3f}, {10, 4}, {12.7f, 4}}, 0xFFC8C8C8u);
  for (float Y : {6.5f, 8.5f, 10.5f, 12.5f}) P.Line(5, Y, 11, Y, 0.8f, 0xFFA0A0A0u);
}

// Blue and red exchanged: the service exchanges them back.
void DrawFolder(TPainter& P) {
  P.Polygon({{0.5f, 2.5f}, {6, 2.5f}, {7.5f, 4}, {15.5f, 4}, {15.5f, 14.5f}, {0.5f, 14.5f}}, 0xFF2A78B0u);
  P.Polygon({{0.5f, 5.5f}, {15.5f, 5.5f}, {15.5f, 14.5f}, {0.5f, 14.5f}}, 0xFF3CB4F0u);
  P.Line(0.5f, 5.5f, 15.5f, 5.5f, 0.7f, 0xFF80D8FFu);
}

// The application: a carton with a red minus badge (what it takes away).
void DrawApp(TPainter& P) {
  P.Polygon({{1, 5}, {15, 5}, {15, 15.5f}, {1, 15.5f}}, 0xFF7A5020u);
  P.Polygon({{1.8f, 5.8f}, {14.2f, 5.8f}, {14.2f, 14.7f}, {1.8f, 14.7f}}, 0xFFC08A4Au);
  P.Polygon({{0.5f, 2}, {15.5f, 2}, {15, 5.5f}, {1, 5.5f}}, 0xFF7A5020u);
  P.Polygon({{1.4f, 2.8f}, {14.6f, 2.8f}, {14.3f, 4.8f}, {1.7f, 4.8f}}, 0xFFD9A466u);
  P.Disc(11.2f, 11.2f, 4.3f, 0xFF9E1B1Bu);
  P.Disc(11.2f, 11.2f, 3.5f, 0xFFD93636u);
  P.Line(9.2f, 11.2f, 13.2f, 11.2f, 1.5f, White);
}

struct TIconDef {
  const char16_t* Name;
  void (*Draw)(TPainter&);
};
const TIconDef Icons[] = {{u"dlg_error", DrawError},       {u"dlg_warning", DrawWarning},
                          {u"dlg_question", DrawQuestion}, {u"dlg_information", DrawInformation},
                          {u"file", DrawFile},             {u"folder", DrawFolder},
                          {u"app", DrawApp}};

void PutLE(Bytes& B, uint64_t V, int N) {
  for (int I = 0; I < N; ++I) B.push_back(uint8_t(V >> (8 * I)));
}

// The bitmap as an icon DIB of 32 bits per pixel.
Bytes IconDib(TDirectBitmap* B) {
  const int32_t W = B->GetWidth(), H = B->GetHeight();
  const int32_t MaskStride = ((W + 31) / 32) * 4;
  Bytes D;
  PutLE(D, 40, 4);
  PutLE(D, uint32_t(W), 4);
  PutLE(D, uint32_t(2 * H), 4);
  PutLE(D, 1, 2);
  PutLE(D, 32, 2);
  PutLE(D, 0, 4);                                       // no compression
  PutLE(D, uint32_t(W * H * 4 + MaskStride * H), 4);    // image size
  for (int I = 0; I < 4; ++I) PutLE(D, 0, 4);           // resolution, colours used, important
  for (int32_t Y = H - 1; Y >= 0; --Y) {
    const uint8_t* Row = B->RowBytes(Y);
    D.insert(D.end(), Row, Row + 4 * W);
  }
  for (int32_t Y = H - 1; Y >= 0; --Y) {
    const uint8_t* Row = B->RowBytes(Y);
    Bytes Mask(size_t(MaskStride), 0);
    for (int32_t X = 0; X < W; ++X)
      if (Row[4 * X + 3] == 0) Mask[size_t(X / 8)] |= uint8_t(0x80 >> (X % 8));
    D.insert(D.end(), Mask.begin(), Mask.end());
  }
  return D;
}

// The resources in memory, by (type name, name), in the order added.
class TIconSource : public TResSource {
  KX_CLASS(TIconSource, TResSource)
 public:
  std::vector<std::pair<std::pair<UnicodeString, UnicodeString>, Bytes>> Items;

  void Put(const TResType& T, const UnicodeString& Name, Bytes Data) {
    Items.push_back({{ResTypeName(T), Name}, std::move(Data)});
  }
  TResList* List(const TResType& T) override {
    TResList* L = New<TResList>();
    L->ResType = T;
    for (auto& It : Items)
      if (It.first.first == ResTypeName(T)) L->Add(It.first.second);
    return L;
  }
  void ReadData(Bytes& Data, const TResType& T, const UnicodeString& Name) override {
    Data.clear();
    for (auto& It : Items)
      if (It.first == std::make_pair(ResTypeName(T), Name)) Data = It.second;
  }
};

UnicodeString Decimal(int32_t V) {
  std::string S = std::to_string(V);
  return UnicodeString(S.begin(), S.end());
}

bool MakePackage(Bytes& Out) {
  TIconSource* Source = New<TIconSource>();
  uint16_t NextId = 1;
  bool Ok = true;
  for (const TIconDef& Icon : Icons) {
    Bytes Group;
    PutLE(Group, 0, 2);
    PutLE(Group, 1, 2);
    PutLE(Group, std::size(Sizes), 2);
    for (int32_t S : Sizes) {
      TPainter P(S);
      Icon.Draw(P);
      TDirectBitmap* B = P.Finish();
      if (!B) {
        Ok = false;
        continue;
      }
      const Bytes Dib = IconDib(B);
      Free(B);
      Group.push_back(uint8_t(S));
      Group.push_back(uint8_t(S));
      Group.push_back(0);  // colour count
      Group.push_back(0);  // reserved
      PutLE(Group, 1, 2);  // planes
      PutLE(Group, 32, 2);
      PutLE(Group, Dib.size(), 4);
      PutLE(Group, NextId, 2);
      Source->Put(ResTypeIcon, Decimal(NextId), Dib);
      ++NextId;
    }
    Source->Put(ResTypeIconGroup, Icon.Name, std::move(Group));
  }
  TMemoryStream* Stream = New<TMemoryStream>();
  TKxResWriter* Writer = New<TKxResWriter>(Stream, false);
  for (const TIconDef& Icon : Icons) Ok = Writer->AddResource(Source, ResTypeIconGroup, Icon.Name, {}) && Ok;
  Free(Writer);
  Out.assign(Stream->Memory().begin(), Stream->Memory().end());
  Stream->Release();
  Source->Release();
  return Ok;
}

}  // namespace

int main(int argc, char** argv) {
  const bool Check = argc == 3 && std::string(argv[1]) == "--check";
  if (argc != 2 && !Check) {
    std::fprintf(stderr, "usage: make_icons [--check] <package>\n");
    return 2;
  }
  // Absolute before the modules start: the folder module moves the current
  // folder to the program's.
  const std::string Path = std::filesystem::absolute(argv[argc - 1]).string();
  setenv("KX_PLATFORM", "headless", 1);
  InitModules(KxToolSlices);
  Bytes Package;
  const bool Made = MakePackage(Package);
  FinalModules();
  if (!Made) {
    std::fprintf(stderr, "make_icons: an icon could not be made\n");
    return 1;
  }
  if (Check) {
    std::ifstream In(Path, std::ios::binary);
    const Bytes Old((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    if (Old == Package) return 0;
    std::fprintf(stderr, "make_icons: %s differs from what the program makes (%zu bytes, made %zu)\n",
                 Path.c_str(), Old.size(), Package.size());
    return 1;
  }
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char*>(Package.data()), std::streamsize(Package.size()));
  if (!Out) {
    std::fprintf(stderr, "make_icons: cannot write %s\n", Path.c_str());
    return 1;
  }
  return 0;
}
