/*
 * Loads icons by name from a resource package through one shared, replaceable service object. The
 * free functions turn a path into an icon name, ask the service for the image and resize it where
 * an exact size is wanted; without a service they give empty names or nil. The default service is
 * made on first use and opens its package on the first icon request. kxIconUtils_Init has to run
 * before that and kxIconUtils_Final ends it. The lock covers creating and replacing the service,
 * not the calls made on it.
 */
#include "services/kxIconUtils.h"

#include <atomic>
#include <string>
#include <utility>

#include "app/jdScreen.h"
#include "core/kxUTF8.h"
#include "imaging/SysBilinearUtils.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "imaging/kxPixelFormat.h"
#include "platform/StageLog.h"
#include "platform/StdOut.h"
#include "services/SysThreadSupport.h"
#include "services/jdSystemFolders.h"
#include "services/kxFileUtils.h"
#include "services/kxResUtils.h"
#include "services/kxStream.h"

// Used twice by OpenIconsPackage: alone, where the leading ".." climbs up from the application's
// folder, and appended to MainRootFolder, where the ".." stands inside the text.
const UnicodeString IconsPackagePath = u"..\\Common\\Resources\\icons.kxres";

namespace {

TRTLCriticalSection IconLock;
std::atomic<bool> IconLockReady{false};
// Stops GetIconUtils from making a new service once shutdown has released the last one.
bool Finalized = false;
// Atomic, so that GetIconUtils can return an existing service without entering IconLock.
std::atomic<TIconUtils*> Singleton{nullptr};

// Path with its macros expanded, or "" when it starts with a macro that
// names nothing (KXROOT unset): what is left then is no real path, and
// neither looking there nor naming it in a message helps anyone.
UnicodeString PackageCandidate(const UnicodeString& Path) {
  int32_t Pos = 1;
  UnicodeString Macro;
  if (FindPathMacro(Path, Pos, Macro, false, false) && ExpandPathMacros(Macro, false).empty()) return {};
  return ExpandPath(Path);
}

// Image copied into a new 32-bit bitmap (the image released); nil when the
// image has no bitmap.
TDirectBitmap* TakeAsArgb(TImage*& Image) {
  TBitmap* Src = Image->GetBitmap();
  TDirectBitmap* B = nullptr;
  if (Src && Src->GetWidth() > 0 && Src->GetHeight() > 0) {
    B = New<TDirectBitmap>(Src->GetWidth(), Src->GetHeight(), pfA8R8G8B8);
    // Src is obtained from Image, so its pixels are copied before Image is released. The caller
    // owns the copy.
    B->CopyFrom(Src);
  }
  ReleaseImage(Image);
  return B;
}

// Blue and red exchanged; where alpha is not 0 each colour byte darkened to 200/256.
TImage* ShadeFolderImage(TImage* Image) {
  TDirectBitmap* B = TakeAsArgb(Image);
  if (!B) return nullptr;
  for (TFColorALine& Row : B->Pixels32)
    for (TFColorA& P : Row) {
      std::swap(P.B, P.R);
      if (P.A != 0) {
        // A byte of 255 becomes 51000 >> 8 = 199, and 128 becomes 100. Fully transparent pixels
        // only have their channels exchanged.
        P.B = uint8_t((P.B * 200) >> 8);
        P.G = uint8_t((P.G * 200) >> 8);
        P.R = uint8_t((P.R * 200) >> 8);
      }
    }
  // B is freed here only when no ImageFromBitmapFunc is installed; otherwise it is handed on to
  // that function.
  return ImageFromBitmapFunc ? ImageFromBitmapFunc(B, true, {}) : (Free(B), nullptr);
}

// Image resampled to W x H as a new image; Image is released. nil when it fails.
TImage* ResizeIcon(TImage* Image, int32_t W, int32_t H) {
  TDirectBitmap* First = TakeAsArgb(Image);
  if (!First) return nullptr;
  TImage* Result = nullptr;
  TDirectBitmap* Second = New<TDirectBitmap>(W, H, pfA8R8G8B8);
  // Second is freed here unless it was handed to ImageFromBitmapFunc, whereas First is only read
  // and is freed either way.
  if (Second->GetWidth() == W && Second->GetHeight() == H && ResampleBilinear(Second, First) &&
      ImageFromBitmapFunc) {
    Result = ImageFromBitmapFunc(Second, true, {});
  } else {
    Free(Second);
  }
  Free(First);
  return Result;
}

}  // namespace

// ---- TIconUtils ----

void TIconUtils::StdIconName(UnicodeString& Name, TDlgIconType) { Name.clear(); }

void TIconUtils::FileIconName(UnicodeString& Name, const UnicodeString&) { DefaultIconName(Name); }

bool TIconUtils::GetPathIconName(const UnicodeString& Path, UnicodeString& Name) {
  UnicodeString Second;
  // The second name is asked for and dropped, so a service that supplies GetPathIconNames answers
  // this call as well.
  return GetPathIconNames(Path, Name, Second);
}

bool TIconUtils::GetPathIconNames(const UnicodeString&, UnicodeString& Name, UnicodeString& SecondName) {
  Name.clear();
  SecondName.clear();
  return false;
}

void TIconUtils::DefaultIconName(UnicodeString& Name) { Name.clear(); }

TImage* TIconUtils::GetIcon(const UnicodeString&, int32_t, int32_t) { return nullptr; }

// ---- TDefIconUtils ----

void TDefIconUtils::Dispose() {
  if (Package) Package->Release();
  Package = nullptr;
  TIconUtils::Dispose();
}

void TDefIconUtils::StdIconName(UnicodeString& Name, TDlgIconType Kind) {
  static const char16_t* const Names[] = {u"",         u"dlg_error", u"dlg_warning", u"dlg_question",
                                          u"dlg_information", u"file", u"folder"};
  // Kind is the index into Names, so the table must keep the order of TDlgIconType up to
  // dit_Folder. Later kinds assert and give "".
  if (Kind <= dit_Folder) {
    Name = Names[Kind];
    return;
  }
  SYS_ASSERT(false, "Unknown TDlgIconType", "kxIconUtils", 73);
  Name.clear();
}

void TDefIconUtils::FileIconName(UnicodeString& Name, const UnicodeString& Path) {
  // A path that is not an existing folder, including one that does not exist, counts as a file.
  Name = IsFolder(Path) ? u"folder" : u"file";
}

bool TDefIconUtils::GetPathIconName(const UnicodeString& Path, UnicodeString& Name) {
  if (Path.empty())
    Name = u"folder";
  else
    FileIconName(Name, Path);
  return true;
}

bool TDefIconUtils::GetPathIconNames(const UnicodeString& Path, UnicodeString& Name, UnicodeString&) {
  // The qualified call uses this class's own version even in a subclass. The second name is left
  // untouched, which GenericPathName relies on.
  return TDefIconUtils::GetPathIconName(Path, Name);
}

void TDefIconUtils::DefaultIconName(UnicodeString& Name) { Name = u"file"; }

bool TDefIconUtils::OpenIconsPackage() {
  if (!Package) {
    platform::StageSpan Stage("icons");
    // Package is kept even when neither place can be opened. Its missing Stream then makes later
    // calls return false without searching again.
    Package = New<TKxResSource>();
    std::string Tried;
    for (const UnicodeString& Path : {IconsPackagePath, MainRootFolder + IconsPackagePath}) {
      const UnicodeString FileName = PackageCandidate(Path);
      if (FileName.empty()) continue;
      if (Package->Open(ReadFile ? ReadFile(FileName) : nullptr, true)) break;
      // Builds " at A or B" from the places that were tried; a skipped candidate is not named.
      Tried += (Tried.empty() ? " at " : " or ") + UnicodeToUTF8(FileName);
    }
    if (!Package->Stream) {
      // Said once (the package is looked for once): a program copied away
      // from its resources would otherwise lose its icons silently.
      platform::WriteStdErrLine("Icon package not found" + Tried + ": icons are left out.");
    }
  }
  return Package->Stream != nullptr;
}

TImage* TDefIconUtils::GetIcon(const UnicodeString& Name, int32_t Width, int32_t Height) {
  if (Name.empty() || !OpenIconsPackage()) return nullptr;
  TImage* Image = nullptr;
  {
    TRef<TResIconGroup> Group = MakeRef<TResIconGroup>(Package, false);
    if (Group->Load(Name)) Image = Group->ChooseIconImage(Width, Height);
  }
  // Only the icon named "folder" is recoloured. ShadeFolderImage releases the loaded image and
  // returns a new one, or nil.
  if (Image && Name == u"folder") Image = ShadeFolderImage(Image);
  return Image;
}

// ---- the singleton ----

TIconUtils* GetIconUtils() {
  // The pointer comes without an added reference, and SetIconUtils releases the service it
  // replaces, so use it at once instead of storing it.
  if (TIconUtils* U = Singleton.load()) return U;
  if (!IconLockReady) return nullptr;
  EnterCriticalSection(IconLock);
  TIconUtils* U = Singleton.load();
  // Checked again under the lock, since another thread may have made the service between the first
  // test and here.
  if (!U && !Finalized) {
    U = New<TDefIconUtils>();
    Singleton.store(U);
  }
  LeaveCriticalSection(IconLock);
  return U;
}

void SetIconUtils(TIconUtils* Service) {
  if (!IconLockReady) {
    // The caller's reference is taken over in every case, so a service that cannot be installed is
    // released here.
    if (Service) Service->Release();
    return;
  }
  EnterCriticalSection(IconLock);
  // With nil the slot becomes empty, and the next GetIconUtils makes a default service unless
  // Finalized is set.
  TIconUtils* Old = Singleton.exchange(Service);
  if (Old) Old->Release();
  LeaveCriticalSection(IconLock);
}

// ---- loading ----

TImage* LoadIcon(const UnicodeString& Name, bool Resize, int32_t Width, int32_t Height) {
  if (Name.empty()) return nullptr;
  // At 120 dpi this is 1.25 times DefaultIconSize. A missing height then follows the width, so 32
  // by 0 asks for 32 by 32.
  if (Width < 1) Width = DefaultIconSize * GetScreenDPI().X / 96;
  if (Height < 1) Height = Width;
  TIconUtils* U = GetIconUtils();
  TImage* Image = U ? U->GetIcon(Name, Width, Height) : nullptr;
  if (Resize && Image) {
    TBitmap* B = Image->GetBitmap();
    // An image without a bitmap also goes to ResizeIcon, which releases it and returns nil.
    if (!B || B->GetWidth() != Width || B->GetHeight() != Height) Image = ResizeIcon(Image, Width, Height);
  }
  return Image;
}

TIconImage MakeIconImage(TImage* Image, int32_t Width, int32_t Height) {
  TIconImage R{Image, {0, 0}};
  if (!Image) return R;
  TBitmap* B = Image->GetBitmap();
  // Size is the size to draw at, and the bitmap is not changed to fit. With Width 0 and a bitmap
  // 48 wide, CX is 48.
  R.Size.CX = Width > 0 ? Width : (B ? B->GetWidth() : 0);
  R.Size.CY = Height > 0 ? Height : (B ? B->GetHeight() : 0);
  return R;
}

TIconImage LoadIconImage(const UnicodeString& Name, int32_t Width, int32_t Height) {
  // Loaded without resizing, so the image may differ from the wanted size; IconImageScale gives
  // the factor between them.
  return MakeIconImage(LoadIcon(Name, false, Width, Height), Width, Height);
}

float IconImageScale(const TIconImage& Icon) {
  if (Icon.Size.CX <= 0 || !Icon.Image) return 1.0f;
  TBitmap* B = Icon.Image->GetBitmap();
  if (!B || B->GetWidth() <= 0) return 1.0f;
  // A 48 pixel wide bitmap to be shown 24 wide gives 0.5. Only the widths are compared.
  return float(Icon.Size.CX) / float(B->GetWidth());
}

UnicodeString FileIconNameOf(const UnicodeString& Path) {
  UnicodeString Name;
  if (TIconUtils* U = GetIconUtils()) U->FileIconName(Name, Path);
  return Name;
}

bool PathIconNameOf(const UnicodeString& Path, UnicodeString& Name) {
  Name.clear();
  TIconUtils* U = GetIconUtils();
  return U && U->GetPathIconName(Path, Name);
}

bool PathIconNamesOf(const UnicodeString& Path, UnicodeString& Name, UnicodeString& SecondName) {
  TIconUtils* U = GetIconUtils();
  if (!U) {
    Name.clear();
    SecondName.clear();
    return false;
  }
  return U->GetPathIconNames(Path, Name, SecondName);
}

UnicodeString DefaultIconNameOf() {
  UnicodeString Name;
  if (TIconUtils* U = GetIconUtils()) U->DefaultIconName(Name);
  return Name;
}

TImage* LoadFileIcon(const UnicodeString& Path, int32_t Width, int32_t Height) {
  // Unlike LoadIcon, no default size is filled in: both sizes must be positive.
  if (Width <= 0 || Height <= 0) return nullptr;
  TImage* Image = LoadIcon(FileIconNameOf(Path), true, Width, Height);
  // Reached when there was no name or its icon could not be loaded or resized.
  if (!Image) Image = LoadIcon(DefaultIconNameOf(), true, Width, Height);
  return Image;
}

TImage* LoadPathIcon(const UnicodeString& Path, int32_t Width, int32_t Height) {
  if (Width <= 0 || Height <= 0) return nullptr;
  UnicodeString Name;
  // The result can be ignored, because an empty Name makes LoadIcon return nil. There is no
  // fallback to the default icon here.
  PathIconNameOf(Path, Name);
  return LoadIcon(Name, true, Width, Height);
}

bool GenericPathName(const UnicodeString& Path, UnicodeString& Name) {
  UnicodeString First;
  // Needed because TDefIconUtils does not write the second name: Name stays empty and the file
  // name of Path is used, with False as the result.
  Name.clear();
  PathIconNamesOf(Path, First, Name);
  if (!Name.empty()) return true;
  Name = ExtractFileName(Path);
  return false;
}

void kxIconUtils_Init() {
  InitializeCriticalSection(IconLock);
  // Set only after the lock exists, since the other functions take this flag as leave to enter it.
  IconLockReady = true;
  Finalized = false;
}

void kxIconUtils_Final() {
  if (!IconLockReady) return;
  EnterCriticalSection(IconLock);
  // Set before the service is released, so that no thread can make a new one in between.
  Finalized = true;
  LeaveCriticalSection(IconLock);
  // IconLockReady must still be true here, or SetIconUtils would return without releasing the
  // service.
  SetIconUtils(nullptr);
  IconLockReady = false;
  platform::CriticalRegionDestroy(IconLock);
}
