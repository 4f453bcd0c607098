// Kept font answers: the file's reader and writer, and whole starts (each in
// a child process, as the preload runs once a process) on a font
// configuration the test makes, so that it controls every input the answers
// depend on.

#include "platform/Utf8.h"
#include "platform/text/Font.h"
#include "platform/text/KeptFontAnswers.h"
#include "tests/TestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using platform::Font;
using platform::KeptFontAnswers;

namespace {

namespace fs = std::filesystem;

KeptFontAnswers SampleAnswers() {
  KeptFontAnswers A;
  A.LibraryVersion = 21401;
  A.Environment = {{"LANG", "C.UTF-8"}, {"FC_LANG", std::nullopt}, {"HOME", ""}, {":exe", "/a b/c =d"}};
  A.Sizes = {12.0, 18.0, 7.25};
  platform::FileStamp Present{"/etc/fonts/conf.d", true, 65024, 641, 4096, 1797346731293403062, -5};
  platform::FileStamp Absent{"/home/x/.fonts.conf", false};
  platform::FileStamp Font{"/usr/share/fonts/a font.ttf", true, 1, 2, 3, 0, 0};
  A.Stamps = {Present, Absent, Font};
  platform::KeptMatch Found{"sans-serif", true, false, false, 12.0, true, "/usr/share/fonts/a font.ttf", 3,
                            "DejaVu Sans", false, true};
  platform::KeptMatch Missing{"", false, true, true, 18.0, false, "", 0, "", false, false};
  platform::KeptMatch EmptyFace{"x y", true, false, false, 18.0, true, "/usr/share/fonts/a font.ttf", 0, "", true,
                                false};
  A.Matches = {Found, Missing, EmptyFace};
  return A;
}

TEST(KeptFontAnswersFile, ReadsBackWhatItWrites) {
  const KeptFontAnswers A = SampleAnswers();
  const std::string Text = platform::KeptFontAnswersText(A);
  ASSERT_FALSE(Text.empty());
  KeptFontAnswers B;
  ASSERT_TRUE(platform::ParseKeptFontAnswers(Text, B)) << Text;
  EXPECT_EQ(B, A);
  EXPECT_EQ(platform::KeptFontAnswersText(B), Text);
}

// Entries the file cannot hold are never written: no text at all.
TEST(KeptFontAnswersFile, RefusesEntriesItCannotHold) {
  const std::vector<std::function<void(KeptFontAnswers&)>> Changes = {
      [](KeptFontAnswers& A) { A.Stamps[0].Path = "relative/path"; },
      [](KeptFontAnswers& A) { A.Stamps[0].Path = "/a\nb"; },
      [](KeptFontAnswers& A) { A.Stamps[0].Path = std::string("/a\0b", 4); },
      [](KeptFontAnswers& A) { A.Environment[0].second = "two\nlines"; },
      [](KeptFontAnswers& A) { A.Environment[0].first = "A B"; },
      [](KeptFontAnswers& A) { A.Matches[0].File = "font.ttf"; },
      [](KeptFontAnswers& A) { A.Matches[0].FaceFamily = "a\nb"; },
      [](KeptFontAnswers& A) { A.Matches[0].Family = std::string(5000, 'x'); },
      [](KeptFontAnswers& A) { A.Sizes.assign(platform::MaxKeptSizes + 1, 12.0); },
  };
  for (size_t I = 0; I < Changes.size(); ++I) {
    KeptFontAnswers A = SampleAnswers();
    Changes[I](A);
    EXPECT_EQ(platform::KeptFontAnswersText(A), "") << "change " << I;
  }
}

// Any fault in the text gives no answers: each row changes one thing in a
// good file.
TEST(KeptFontAnswersFile, RejectsMalformedText) {
  const std::string Good = platform::KeptFontAnswersText(SampleAnswers());
  auto Replace = [&](const std::string& From, const std::string& To) {
    std::string T = Good;
    const size_t At = T.find(From);
    EXPECT_NE(At, std::string::npos) << From;
    return At == std::string::npos ? std::string() : T.replace(At, From.size(), To);
  };
  struct Case {
    const char* What;
    std::string Text;
  };
  const Case Cases[] = {
      {"empty", ""},
      {"truncated", Good.substr(0, Good.size() / 2)},
      {"no end", Good.substr(0, Good.size() - 4)},
      {"no final newline", Good.substr(0, Good.size() - 1)},
      {"text after the end", Good + "env A -\n"},
      {"other format version", Replace("kx-font-answers 1 ", "kx-font-answers 2 ")},
      {"version not a number", Replace("kx-font-answers 1 21401", "kx-font-answers 1 x")},
      {"leading zero", Replace(" 641 ", " 0641 ")},
      {"signed unsigned", Replace(" 641 ", " -641 ")},
      {"relative stamp path", Replace(" /etc/fonts/conf.d\n", " etc/fonts/conf.d\n")},
      {"relative absent path", Replace("absent /home", "absent home")},
      {"NUL in a path", Replace("/etc/fonts", std::string("/etc\0fonts", 10))},
      {"NUL in a face name", Replace("face DejaVu Sans", std::string("face Dej\0aVu Sans", 17))},
      {"NUL in a matched file", Replace("file /usr/share", std::string("file /usr\0share", 15))},
      {"CR-free unknown tag", Replace("absent ", "missing ")},
      {"stamp lacks a field", Replace("65024 641 4096 ", "65024 4096 ")},
      {"flag not 0 or 1", Replace("match 1 0 0", "match 2 0 0")},
      {"size bits short", Replace("size 4028000000000000", "size 402800000000000")},
      {"size bits upper case", Replace("size 4028000000000000", "size 4028000000000ABC")},
      {"variable without value", Replace("env FC_LANG -", "env FC_LANG ")},
      {"variable value unmarked", Replace("env LANG =C.UTF-8", "env LANG C.UTF-8")},
      {"size after the stamps", Replace("end\n", "size 4028000000000000\nend\n")},
      {"variable after the sizes", Replace("size 4028000000000000\n", "size 4028000000000000\nenv A -\n")},
      {"match without its family", Replace("family sans-serif\n", "")},
      {"found match without file", Replace("file /usr/share/fonts/a font.ttf\nface DejaVu Sans\n", "")},
      {"file not absolute", Replace("file /usr/share/fonts/a font.ttf", "file a font.ttf")},
      {"missing match with an index", Replace(" 4032000000000000 0 0 0 0", " 4032000000000000 0 3 0 0")},
      {"negative index", Replace("1 3 0 1", "1 -3 0 1")},
  };
  for (const Case& C : Cases) {
    KeptFontAnswers Out;
    EXPECT_FALSE(platform::ParseKeptFontAnswers(C.Text, Out)) << C.What;
  }
  KeptFontAnswers Out;
  EXPECT_TRUE(platform::ParseKeptFontAnswers(Good, Out));
  std::string Many = "kx-font-answers 1 1\n";
  for (size_t I = 0; I <= platform::MaxKeptSizes; ++I) Many += "size 4028000000000000\n";
  EXPECT_FALSE(platform::ParseKeptFontAnswers(Many + "end\n", Out)) << "more sizes than the bound";
}

// A start's view of the system font: what SystemFontName and a Create of its
// name give at both caption sizes, and with Extra a bold font (not a kept
// request) and the cascade's faces for a mixed text.
std::string FontFacts(bool Extra) {
  std::string R;
  auto Number = [&](double V) {
    char Buf[32];
    R.append(Buf, std::to_chars(Buf, Buf + sizeof Buf, V).ptr);
    R += ' ';
  };
  auto Facts = [&](const Font& F) {
    R += platform::Utf8FromText(F.FamilyName()) + "|" + platform::Utf8FromText(F.FaceStyleName()) + "|";
    R += F.IsBold() ? "bold " : "";
    R += F.IsItalic() ? "italic " : "";
    Number(F.Ascent());
    Number(F.Descent());
    R += '\n';
  };
  for (const double Size : {12.0, 18.0}) {
    const std::u16string Name = Font::SystemFontName(Size);
    R += platform::Utf8FromText(Name) + ": ";
    Facts(Font::Create(Name, u"", u"", Size));
  }
  if (Extra) {
    const Font Bold = Font::Create(Font::SystemFontName(12.0), u"bold", u"", 12.0);
    Facts(Bold);
    std::vector<platform::FontRun> Runs;
    Bold.SplitByCoverage(u"a\u65E5b", Runs);
    for (const platform::FontRun& Run : Runs) Facts(Run.Face);
  }
  return R;
}

// A font configuration of the test's own: a font folder with copies of two
// system faces, the CJK fallback's folder for the cascade, a cache folder, an
// included configuration folder, an included file that is missing, and a
// home for the user's folders.
class KeptFontAnswersStart : public ::testing::Test {
 public:
  std::string Root, Fonts, ConfDir, Conf, Home, Answers;

  void SetUp() override { Make("start"); }

  void Make(const std::string& Name) {
    Root = kxtest::MakeTestFolder(Name);
    Fonts = Root + "/fonts";
    ConfDir = Root + "/conf.d";
    Conf = Root + "/fonts.conf";
    Home = Root + "/home";
    Answers = Home + "/.cache/kx/font-answers";
    for (const std::string& D : {Fonts, ConfDir, Home, Root + "/out"}) fs::create_directories(D);
    for (const char* F : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"})
      fs::copy_file(std::string("/usr/share/fonts/truetype/dejavu/") + F, Fonts + "/" + F);
    kxtest::WriteFileText(ConfDir + "/10-empty.conf", "<?xml version=\"1.0\"?>\n<fontconfig/>\n");
    kxtest::WriteFileText(Conf, "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" + Fonts +
                                    "</dir>\n  <dir>/usr/share/fonts/truetype/droid</dir>\n  <cachedir>" + Root +
                                    "/cache</cachedir>\n  <include ignore_missing=\"yes\">" + ConfDir +
                                    "</include>\n  <include ignore_missing=\"yes\">" + Root +
                                    "/late.conf</include>\n  <alias binding=\"same\"><family>sans-serif</family>"
                                    "<prefer><family>DejaVu Sans</family></prefer></alias>\n</fontconfig>\n");
  }

  struct Outcome {
    uint64_t Loads = 0;
    std::string Facts;
  };

  // A child's environment: the test's configuration and home.
  void ChildEnvironment() const {
    setenv("FONTCONFIG_FILE", Conf.c_str(), 1);
    setenv("HOME", Home.c_str(), 1);
    setenv("LANG", "C.UTF-8", 1);
    for (const char* V : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CURRENT_DESKTOP", "FC_LANG",
                          "LC_ALL", "LC_CTYPE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "LD_LIBRARY_PATH"})
      unsetenv(V);
  }

  // One start in a child process: the preload at the captions' sizes, then
  // the fonts; Env changes the child's environment first.
  Outcome Start(bool Extra = false, const std::function<void()>& Env = {}) {
    // Outside the configuration's folder, whose changes the stamps see.
    const std::string Report = Root + "/out/report";
    fs::remove(Report);
    const int Rc = kxtest::RunInChild([&] {
      ChildEnvironment();
      if (Env) Env();
      constexpr double Sizes[] = {12.0, 18.0};
      platform::PreloadFontConfiguration(Sizes);
      std::string Facts = FontFacts(Extra);
      kxtest::WriteFileText(Report, std::to_string(platform::FontConfigurationLoads()) + "\n" + Facts);
      return 0;
    });
    EXPECT_EQ(Rc, 0);
    Outcome O;
    const std::string Text = kxtest::ReadFileText(Report);
    const size_t Nl = Text.find('\n');
    if (Nl == std::string::npos) {
      ADD_FAILURE() << "no report";
      return O;
    }
    O.Loads = std::stoull(Text.substr(0, Nl));
    O.Facts = Text.substr(Nl + 1);
    return O;
  }

  // Starts until one has kept its answers (fontconfig's first start here
  // writes its own cache, which a kept answer must not race with).
  Outcome Prime(bool Extra = false) {
    Outcome O;
    for (int I = 0; I < 3 && !fs::exists(Answers); ++I) O = Start(Extra);
    EXPECT_TRUE(fs::exists(Answers)) << "no answers kept";
    return O;
  }

  // What fontconfig answers now, without kept answers.
  Outcome Fresh(bool Extra = false, const std::function<void()>& Env = {}) {
    fs::remove(Answers);
    return Start(Extra, Env);
  }
};

// A warm start reads no configuration and gives what fontconfig gives; the
// file is private.
TEST_F(KeptFontAnswersStart, WarmStartTakesTheKeptAnswers) {
  const Outcome Cold = Prime();
  EXPECT_EQ(Cold.Loads, 1u);
  EXPECT_NE(Cold.Facts.find("DejaVu Sans"), std::string::npos) << Cold.Facts;
  const Outcome Warm = Start();
  EXPECT_EQ(Warm.Loads, 0u) << "the configuration was read although the kept answers hold";
  EXPECT_EQ(Warm.Facts, Cold.Facts);
  struct stat St;
  ASSERT_EQ(stat(Answers.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((Home + "/.cache/kx").c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0700u);
  EXPECT_EQ(Start().Loads, 0u) << "a warm start spoils the file";
}

// A preload without sizes has no answers to keep: every start reads the
// configuration on the preload thread, as without kept answers.
TEST_F(KeptFontAnswersStart, PreloadWithoutSizesStartsItsThread) {
  for (int I = 0; I < 3; ++I) {
    const int Rc = kxtest::RunInChild([&] {
      ChildEnvironment();
      platform::PreloadFontConfiguration({});
      const bool Threaded = platform::FontConfigurationLoads() == 1;  // counted when the thread starts
      return Threaded && Font::Create(u"DejaVu Sans", u"", u"", 12.0).IsValid() ? 0 : 1;
    });
    EXPECT_EQ(Rc, 0) << "start " << I;
  }
}

// Requests the kept answers do not hold, and the cascade, read the
// configuration when they come and answer as fontconfig does.
TEST_F(KeptFontAnswersStart, OtherRequestsAndTheCascadeReadTheConfiguration) {
  Prime();
  const Outcome Warm = Start(true);
  EXPECT_EQ(Warm.Loads, 1u);
  EXPECT_EQ(Warm.Facts, Fresh(true).Facts);
  EXPECT_NE(Warm.Facts.find("Bold"), std::string::npos) << Warm.Facts;
}

// Each change to what the answers depend on makes the next start match
// afresh, as fontconfig does, and keep new answers.
TEST_F(KeptFontAnswersStart, AnyStampChangeMatchesAfresh) {
  struct Case {
    const char* What;
    std::function<void(KeptFontAnswersStart&)> Change;
    std::function<void()> Env = {};
  };
  auto Write = [](const std::string& Path, const std::string& Text) {
    fs::create_directories(fs::path(Path).parent_path());
    kxtest::WriteFileText(Path, Text);
  };
  const std::string EmptyConf = "<?xml version=\"1.0\"?>\n<fontconfig/>\n";
  const Case Cases[] = {
      {"configuration file touched",
       [](KeptFontAnswersStart& T) {
         const timespec Times[2] = {{1000000000, 0}, {1000000000, 0}};
         ASSERT_EQ(utimensat(AT_FDCWD, T.Conf.c_str(), Times, 0), 0);
       }},
      {"file added to an included folder",
       [&](KeptFontAnswersStart& T) { Write(T.ConfDir + "/20-more.conf", EmptyConf); }},
      {"missing include appears", [&](KeptFontAnswersStart& T) { Write(T.Root + "/late.conf", EmptyConf); }},
      {"font folder changed", [&](KeptFontAnswersStart& T) { Write(T.Fonts + "/notes.txt", "x"); }},
      {"font file rewritten in place",
       [](KeptFontAnswersStart& T) {
         const std::string Serif = kxtest::ReadFileText("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf");
         kxtest::WriteFileText(T.Fonts + "/DejaVuSans.ttf", Serif);
       }},
      {"user configuration appears",
       [&](KeptFontAnswersStart& T) { Write(T.Home + "/.config/fontconfig/fonts.conf", EmptyConf); }},
      {"old user configuration appears", [&](KeptFontAnswersStart& T) { Write(T.Home + "/.fonts.conf", EmptyConf); }},
      {"language changed", nullptr, [] { setenv("LANG", "de_DE.UTF-8", 1); }},
      {"desktop named", nullptr, [] { setenv("XDG_CURRENT_DESKTOP", "KDE", 1); }},
      {"configuration path set", nullptr, [] { setenv("FONTCONFIG_PATH", "/nonexistent", 1); }},
      {"library path set", nullptr, [] { setenv("LD_LIBRARY_PATH", "/nonexistent", 1); }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    Make(std::string("stamp-") + C.What);
    Prime();
    ASSERT_EQ(Start().Loads, 0u);
    if (C.Change) C.Change(*this);
    const Outcome After = Start(false, C.Env);
    EXPECT_EQ(After.Loads, 1u) << "kept answers taken after the change";
    // New answers are kept (once fontconfig's own cache has settled: a
    // start that rewrote it keeps none), and hold for the next start.
    uint64_t Loads = 1;
    for (int I = 0; I < 2 && Loads != 0; ++I) Loads = Start(false, C.Env).Loads;
    EXPECT_EQ(Loads, 0u) << "no new answers kept";
    EXPECT_EQ(After.Facts, Fresh(false, C.Env).Facts);
  }
}

// A damaged file is ignored and written anew.
TEST_F(KeptFontAnswersStart, DamagedFileIsIgnoredAndRewritten) {
  const Outcome Cold = Prime();
  const std::string Good = kxtest::ReadFileText(Answers);
  // A kept answer that names another font file: were it taken, the fonts
  // would show that face.
  std::string Moved = Good;
  for (size_t At = Moved.find("DejaVuSans.ttf"); At != std::string::npos; At = Moved.find("DejaVuSans.ttf", At))
    Moved.replace(At, 14, "DejaVuSans-Bold.ttf"), At += 19;
  struct Case {
    const char* What;
    std::string Text;
  };
  const Case Cases[] = {
      {"truncated", Good.substr(0, Good.size() / 2)},
      {"garbage", std::string(300, '\x9c') + "\nend\n"},
      {"empty", ""},
      {"another version", "kx-font-answers 9" + Good.substr(Good.find(' ', 17))},
      {"answer moved to another font file", Moved},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    kxtest::WriteFileText(Answers, C.Text);
    const Outcome O = Start();
    EXPECT_EQ(O.Loads, 1u);
    EXPECT_EQ(O.Facts, Cold.Facts);
    EXPECT_EQ(kxtest::ReadFileText(Answers), Good) << "not rewritten";
  }
}

}  // namespace
