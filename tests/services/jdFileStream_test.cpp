/*
 * Tests the file stream class and the whole-file functions built on it, against real files in a
 * temporary folder. The stream is checked from both sides: through its own position, size and
 * return values, and by reading the file back separately. Two styles of failure run through the
 * tests: stream methods raise exceptions of the EFileError family, while the whole-file functions
 * answer null or false. A closed stream is a third case, where calls do nothing and give zero.
 */
#include "services/jdFileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/CarbonFiles.h"
#include "tests/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using kxtest::ReadFileText;
using kxtest::U16;
using kxtest::WriteFileText;

// A view without a copy, valid only while S lives. A temporary string passed straight into a call
// lasts until that full expression ends, which is enough for Write.
std::span<const uint8_t> Bytes(const std::string& S) {
  return {reinterpret_cast<const uint8_t*>(S.data()), S.size()};
}

class FileStreamTest : public kxtest::TempFolderTest {};

// Everything here is decided at compile time. A handler for EFileError catches all five kinds,
// whereas one for TCommonException catches none of them.
TEST(jdFileStream, ExceptionFamily) {
  static_assert(std::is_base_of_v<Exception, EFileError>);
  static_assert(!std::is_base_of_v<TCommonException, EFileError>);
  static_assert(std::is_base_of_v<EFileError, EFileOpenError>);
  static_assert(std::is_base_of_v<EFileError, EFileSeekError>);
  static_assert(std::is_base_of_v<EFileError, EFileReadError>);
  static_assert(std::is_base_of_v<EFileError, EFileWriteError>);
  static_assert(std::is_base_of_v<EFileError, EFileAccessError>);
}

TEST_F(FileStreamTest, CreateModes) {
  const std::string P = Root + "/f.bin";
  // The umask belongs to the process and decides the permissions checked below: 0666 without 022
  // is 0644. It is put back at the end of the test.
  const mode_t OldMask = umask(022);
  struct Case {
    int32_t Access, Mode;
    bool Exists;        // the file exists before
    bool Raises;
    std::string After;  // its content afterwards
  };
  // The cases spell out the modes: 0 opens the file or makes it, 1 makes it or empties it, 2 needs
  // it to exist, and 3 needs it not to exist. A refused mode 3 must leave the old content alone.
  const Case Cases[] = {
      {2, 0, true, false, "old"},   {2, 0, false, false, ""},  {2, 1, true, false, ""},
      {1, 1, false, false, ""},     {0, 2, true, false, "old"}, {2, 2, false, true, ""},
      {2, 3, true, true, "old"},    {2, 3, false, false, ""},
  };
  for (const Case& C : Cases) {
    fs::remove(P);
    if (C.Exists) WriteFileText(P, "old");
    TFileStream* S = New<TFileStream>();
    bool Raised = false;
    try {
      S->Open(U16(P), C.Access, 2, C.Mode);
    } catch (const EFileOpenError& E) {
      Raised = true;
      EXPECT_EQ(E.Message(), "Error Open File: " + P);
      // The object survives the failed open as a closed stream, so the Free below applies to both
      // outcomes.
      EXPECT_FALSE(S->IsOpen());
    }
    EXPECT_EQ(Raised, C.Raises) << C.Access << "/" << C.Mode;
    if (!Raised) {
      EXPECT_EQ(S->GetPosition(), 0);
      EXPECT_EQ(S->GetFileName(), U16(P));
    }
    Free(S);
    // When a missing file was refused there is nothing to read back, so that case is left out.
    if (C.Exists || !C.Raises) {
      EXPECT_EQ(ReadFileText(P), C.After) << C.Access << "/" << C.Mode;
    }
  }
  // Made with 0666 less the umask.
  fs::remove(P);
  TFileStream* S = NewBy<TFileStream>(&TFileStream::CreateDefault, U16(P));
  struct stat St;
  ASSERT_EQ(stat(P.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0644u);
  // Read only: writes fail.
  S->Open(U16(P), 0, 2, 2);
  // Access 0 allows reading only. The stream was opened a second time without a Close in between,
  // and the new access is the one that counts.
  EXPECT_THROW(S->WriteByte(1), EFileWriteError);
  Free(S);
  umask(OldMask);
}

// A stream that was never opened ignores position and size changes and transfers no bytes, without
// raising. Code that must notice a closed stream has to ask IsOpen.
TEST_F(FileStreamTest, ClosedStreamsAnswerZero) {
  TFileStream* S = New<TFileStream>();
  uint8_t B[4] = {1, 2, 3, 4};
  EXPECT_EQ(S->GetSize(), 0);
  EXPECT_EQ(S->GetPosition(), 0);
  EXPECT_EQ(S->Read(B, 0, 4), 0);
  EXPECT_EQ(S->Write(B, 0, 4), 0);
  S->SetPosition(10);
  S->SetSize(10);
  EXPECT_EQ(S->GetPosition(), 0);
  // A failed open leaves it closed and reusable.
  EXPECT_THROW(S->Open(U16(Root + "/missing/x"), 2, 2, 0), EFileOpenError);
  EXPECT_EQ(S->GetSize(), 0);
  S->Open(U16(Root + "/x"), 2, 2, 0);
  EXPECT_TRUE(S->IsOpen());
  S->Close();
  EXPECT_FALSE(S->IsOpen());
  // Close also forgets the name, so a caller that needs it for a message must take it first.
  EXPECT_EQ(S->GetFileName(), u"");
  Free(S);
}

TEST_F(FileStreamTest, PositionsAndSizes) {
  const std::string P = Root + "/s.bin";
  WriteFileText(P, "0123456789");
  TFileStream* S = NewBy<TFileStream>(&TFileStream::CreateOpen, U16(P), 2, 2, 0);
  EXPECT_EQ(S->GetSize(), 10);
  S->SetPosition(-1);  // a failed seek moves to the end
  EXPECT_EQ(S->GetPosition(), 10);
  S->SetPosition(4);
  uint8_t B[16] = {};
  // Reading starts at position 4 and takes "456", which leaves the position at 7. The next request
  // for 16 bytes gets the remaining 3, and the one after that gets 0, which marks the end without
  // an exception.
  EXPECT_EQ(S->Read(B, 0, 3), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(B), 3), "456");
  EXPECT_EQ(S->GetPosition(), 7);
  EXPECT_EQ(S->Read(B, 0, 16), 3);  // short at the end
  EXPECT_EQ(S->Read(B, 0, 16), 0);

  // Growth keeps the bytes, appends zeros and keeps the position.
  S->SetPosition(3);
  S->SetSize(70000);
  EXPECT_EQ(S->GetPosition(), 3);
  EXPECT_EQ(S->GetSize(), 70000);
  std::string All = ReadFileText(P);
  ASSERT_EQ(All.size(), 70000u);
  EXPECT_EQ(All.substr(0, 10), "0123456789");
  // No byte other than zero from offset 10 on means that the whole added part is zeros.
  EXPECT_EQ(All.find_first_not_of('\0', 10), std::string::npos);

  // Shrinking cuts; a position past the new end moves to it.
  S->SetPosition(500);
  S->SetSize(5);
  EXPECT_EQ(S->GetSize(), 5);
  EXPECT_EQ(S->GetPosition(), 5);
  EXPECT_EQ(ReadFileText(P), "01234");
  // Position 2 lies inside the new size of 4, so the cut leaves it alone. The two bytes written
  // next replace "23" and give "01ab".
  S->SetPosition(2);
  S->SetSize(4);
  EXPECT_EQ(S->GetPosition(), 2);
  EXPECT_EQ(S->Write(Bytes("ab"), 0, 2), 2);
  EXPECT_EQ(ReadFileText(P), "01ab");

  // A failed cut raises instead of passing for success.
  EXPECT_THROW(S->SetSize(-5), EFileWriteError);
  Free(S);
}

// Asking for a new size on a stream opened with access 0 must raise and leave the file as it was.
// The message names the file, so the path has to be kept while the stream is open.
TEST_F(FileStreamTest, SetSizeOnAReadOnlyStreamRaises) {
  const std::string P = Root + "/ro.bin";
  WriteFileText(P, "abc");
  TFileStream* S = NewBy<TFileStream>(&TFileStream::CreateOpen, U16(P), 0, 2, 2);
  try {
    S->SetSize(1);
    // Reached only if SetSize returned normally; without this line a missing exception would pass
    // unnoticed.
    ADD_FAILURE() << "no exception";
  } catch (const EFileWriteError& E) {
    EXPECT_EQ(E.Message(), "Error Write File: " + P);
  }
  EXPECT_EQ(ReadFileText(P), "abc");
  Free(S);
}

TEST_F(FileStreamTest, WholeFileFunctionsAndHooks) {
  const std::string P = Root + "/w.txt";
  // Folders, missing files and "" give nil without an exception.
  EXPECT_EQ(OpenFileForReading(U16(Root)), nullptr);
  EXPECT_EQ(OpenFileForReading(U16(P)), nullptr);
  EXPECT_EQ(OpenFileForReading(u""), nullptr);
  EXPECT_EQ(OpenFileForWriting(U16(Root), false), nullptr);
  // The missing parent folder is not created on the way, even when a new file is asked for.
  EXPECT_EQ(OpenFileForWriting(U16(Root + "/no/such"), true), nullptr);

  WriteFileText(P, "keep");
  // The second argument decides about old content: false keeps the 4 bytes and starts at position
  // 0, true empties the file.
  TFileStream* W = OpenFileForWriting(U16(P), false);
  ASSERT_NE(W, nullptr);
  EXPECT_EQ(W->GetPosition(), 0);
  EXPECT_EQ(W->GetSize(), 4);
  // Returns whether there was an object to free and sets the variable to null, so a second call on
  // it is harmless and answers false.
  EXPECT_TRUE(FreeAndNilObject(W));
  EXPECT_EQ(W, nullptr);
  EXPECT_FALSE(FreeAndNilObject(W));
  W = OpenFileForWriting(U16(P), true);
  ASSERT_NE(W, nullptr);
  EXPECT_EQ(W->GetSize(), 0);
  Free(W);

  // The hooks are this module's.
  std::vector<uint8_t> Data{1, 2, 3, 0, 255};
  EXPECT_TRUE(WriteFileBytes(U16(P), Data));
  std::vector<uint8_t> Back;
  EXPECT_TRUE(ReadFileBytes(U16(P), Back));
  EXPECT_EQ(Back, Data);
  // The caller owns the returned stream and must free it.
  TStream* R = ReadFile(U16(P));
  ASSERT_NE(R, nullptr);
  EXPECT_TRUE(R->InheritsFrom(TFileStream::ClassInfo()));
  Free(R);

  // Saving and loading whole streams.
  TMemoryStream* M = New<TMemoryStream>();
  EXPECT_TRUE(SaveStreamToFile(M, U16(P)));  // an empty stream: an empty file
  EXPECT_EQ(ReadFileText(P), "");
  M->WriteAnsiString("hello");
  EXPECT_TRUE(SaveStreamToFile(M, U16(P)));
  // Exactly the five characters arrive: no length is written before the text, and the stream is
  // saved from its start although it has just been written to.
  EXPECT_EQ(ReadFileText(P), "hello");
  EXPECT_FALSE(SaveStreamToFile(M, U16(Root + "/no/such")));
  TMemoryStream* L = New<TMemoryStream>();
  EXPECT_TRUE(LoadStreamFromFile(U16(P), L));
  EXPECT_EQ(L->GetSize(), 5);
  EXPECT_FALSE(LoadStreamFromFile(U16(Root + "/missing"), L));
  Free(L);
  Free(M);
}

}  // namespace
