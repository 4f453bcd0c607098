#pragma once
// The icon service: the standard icons of the user interface by name at a
// size in device pixels, the message box's dialog icons ("dlg_error",
// "dlg_warning", "dlg_question", "dlg_information") and the generic icons of
// files and folders ("file", "folder").
//
// The service is an exchangeable object, TIconUtils, held as a process-wide
// singleton made on first use (under the module's lock, never after the
// module's finalisation). The default, TDefIconUtils, reads the icon groups
// of the resource package "..\Common\Resources\icons.kxres" (expanded against
// the program's folder, then under "%KXROOT%\QorvX\Main\"), picks the entry
// that suits the size and, when asked, resamples it to exactly that size. A
// package that failed to open is not looked for again while the service lives.
//
// The service's operations take no lock; callers are on the main thread.

#include <cstdint>

#include "core/SysObj.h"
#include "core/jdTypes.h"

class TImage;
class TKxResSource;

enum TDlgIconType : uint8_t {
  dit_None,
  dit_Error,
  dit_Warning,
  dit_Question,
  dit_Information,
  dit_File,
  dit_Folder
};

// An image and the size at which it is to be shown.
struct TIconImage {
  TImage* Image;
  TSize Size;
};

// The default icon size at 96 DPI.
inline constexpr int32_t DefaultIconSize = 32;
// The package's path relative to the program's folder.
extern const UnicodeString IconsPackagePath;

class TIconUtils : public TRefObject {
  KX_CLASS(TIconUtils, TRefObject)
 public:
  // The icon name of a standard kind; here empty.
  virtual void StdIconName(UnicodeString& Name, TDlgIconType Kind);
  // DefaultIconName.
  virtual void FileIconName(UnicodeString& Name, const UnicodeString& Path);
  // GetPathIconNames without its second name.
  virtual bool GetPathIconName(const UnicodeString& Path, UnicodeString& Name);
  // Here both empty and False.
  virtual bool GetPathIconNames(const UnicodeString& Path, UnicodeString& Name, UnicodeString& SecondName);
  // Here empty.
  virtual void DefaultIconName(UnicodeString& Name);
  // The icon Name for Width x Height, not resized; here nil.
  [[nodiscard]] virtual TImage* GetIcon(const UnicodeString& Name, int32_t Width, int32_t Height);
};

class TDefIconUtils : public TIconUtils {
  KX_CLASS(TDefIconUtils, TIconUtils)
 public:
  // Releases the package.
  void Dispose() override;
  // The names of the kinds table; another value asserts "Unknown TDlgIconType" and gives "".
  void StdIconName(UnicodeString& Name, TDlgIconType Kind) override;
  // "folder" for an existing folder, else "file".
  void FileIconName(UnicodeString& Name, const UnicodeString& Path) override;
  // As FileIconName, "folder" also for an empty Path; True.
  bool GetPathIconName(const UnicodeString& Path, UnicodeString& Name) override;
  // Name as GetPathIconName; SecondName untouched; True.
  bool GetPathIconNames(const UnicodeString& Path, UnicodeString& Name, UnicodeString& SecondName) override;
  // "file".
  void DefaultIconName(UnicodeString& Name) override;
  // The entry of the group Name that suits Width x Height (not resized); for
  // exactly "folder" recoloured: blue and red exchanged, and where alpha is
  // not 0 each colour byte v becomes (v * 200) shr 8. nil without a package,
  // a group or an image.
  [[nodiscard]] TImage* GetIcon(const UnicodeString& Name, int32_t Width, int32_t Height) override;

  // The package, opened by the first GetIcon with a name.
  TKxResSource* Package = nullptr;

 protected:
  // Only the first call looks for the package (made then, open or not);
  // True when it is open.
  bool OpenIconsPackage();
};

// The singleton, made on first use; nil after the module's finalisation.
TIconUtils* GetIconUtils();
// Replaces the singleton (the service's reference is taken over) and
// releases the previous one, under the module's lock.
void SetIconUtils(TIconUtils* Service);

// The icon Name at Width x Height (a Width below 1 is 32 x DPI div 96, a
// Height below 1 is Width). With Resize an image of another size is
// resampled to exactly that size (a new image; nil when resampling fails).
// nil for an empty name or a missing icon. The caller's reference.
[[nodiscard]] TImage* LoadIcon(const UnicodeString& Name, bool Resize, int32_t Width, int32_t Height);
// MakeIconImage(LoadIcon(Name, False, Width, Height), Width, Height).
[[nodiscard]] TIconImage LoadIconImage(const UnicodeString& Name, int32_t Width, int32_t Height);
// Image with the size (Width, Height), a side <= 0 taken from the image;
// (0, 0) for a nil image.
TIconImage MakeIconImage(TImage* Image, int32_t Width, int32_t Height);
// The shown width over the image's width; 1 without an image or a width.
float IconImageScale(const TIconImage& Icon);
// The icon of a file (or its default icon) at exactly Width x Height; both > 0.
[[nodiscard]] TImage* LoadFileIcon(const UnicodeString& Path, int32_t Width, int32_t Height);
// The icon of a path at exactly Width x Height; both > 0.
[[nodiscard]] TImage* LoadPathIcon(const UnicodeString& Path, int32_t Width, int32_t Height);
UnicodeString FileIconNameOf(const UnicodeString& Path);
bool PathIconNameOf(const UnicodeString& Path, UnicodeString& Name);
bool PathIconNamesOf(const UnicodeString& Path, UnicodeString& Name, UnicodeString& SecondName);
UnicodeString DefaultIconNameOf();
// The second name of the path's icon names; when empty the path's file name
// and False.
bool GenericPathName(const UnicodeString& Path, UnicodeString& Name);

void kxIconUtils_Init();
void kxIconUtils_Final();
