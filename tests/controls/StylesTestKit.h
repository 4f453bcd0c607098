#pragma once
// Shared by the style store tests: stores made from texts, and a fixture that
// leaves no cached store behind and a program folder and KXROOT of its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "Src/Composite/Controls/kxControlStyles.h"
#include "core/SysObj.h"
#include "drawing/kxControlStylesUtils.h"
#include "services/jdSystemFolders.h"
#include "services/kxStream.h"
#include "tests/TestSupport.h"

namespace kxtest {

// A store of Text reading the theme section of Theme (0 light, 1 dark).
inline TRef<TStylesStore> StoreOf(std::string_view Text, int32_t Theme) {
  TRef<TStringStream> S = MakeRef<TStringStream>(std::string(Text));
  return MakeRef<TStylesStore>(S.Get(), Theme ? u"darkcolors" : u"lightcolors");
}

// The program folder and KXROOT point at empty folders of the test's own, so
// the lookup finds no styles file unless the test writes one; the cached
// stores are released at the end.
class StylesTest : public TempFolderTest {
 protected:
  // Made on first use and kept to the module's end: made before the tests
  // count their objects.
  static void SetUpTestSuite() { (void)SharedStyleRaster(); }
  void SetUp() override {
    TempFolderTest::SetUp();
    OldAppFolder = AppFolder;
    AppFolder = U16(Root + "/app");
    MakeFolder(Root + "/app");
    Env.Set("KXROOT", (Root + "/root").c_str());
    ReleaseStylesStores();
  }
  void TearDown() override {
    ReleaseStylesStores();
    AppFolder = OldAppFolder;
    TempFolderTest::TearDown();
  }
  static void MakeFolder(const std::string& Path) {
    std::error_code Ec;
    std::filesystem::create_directories(Path, Ec);
    ASSERT_FALSE(Ec) << Path;
  }
  // Writes a styles file whose "min" of both themes is Min.
  void WriteStyles(const std::string& Folder, const std::string& Min) {
    MakeFolder(Folder);
    WriteFileText(Folder + "/styles.txt", "[lightcolors]\r\nmin=" + Min + "\r\n[darkcolors]\r\nmin=" + Min + "\r\n");
  }
  std::string KxRootStylesFolder() const { return Root + "/root/Src/Composite/Controls"; }

  EnvGuard Env;
  UnicodeString OldAppFolder;
};

}  // namespace kxtest
