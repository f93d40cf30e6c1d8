/*
 * Checks held folders and private folders against a real temporary directory: what a user could
 * put at a name is planted there, the opens, deletes and creates are tried, and the disk is read
 * back. The fixture places a victim file outside the held folder "work", so a call that followed a
 * link or a ".." would reach it and show. Reading back goes through plain Win32 calls by path and
 * not through the class under test. Handles opened without sharing must be closed before the same
 * file is opened again, which is why scopes and resets appear between steps.
 */
#include "utils/held_folder.h"

#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_program.h"
#include "tests/support/unix_link.h"
#include "utils/private_folder.h"

namespace Utils {
namespace {

using TestSupport::MakeHardLink;
using TestSupport::MakeUnixLink;
using TestSupport::TempDirectory;
using TestSupport::WriteTextFile;

std::string ReadText(const std::wstring& path) {
  const unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
  char buffer[256] = {};
  DWORD got = 0;
  if (!file || !::ReadFile(file.get(), buffer, sizeof(buffer), &got, nullptr)) return "<none>";
  return std::string(buffer, got);
}

// Searches for the directory entry instead of opening the file, so a handle held elsewhere without
// sharing does not make the name look absent.
bool Exists(const std::wstring& path) {
  WIN32_FIND_DATAW found{};
  const unique_hfind find(::FindFirstFileW(path.c_str(), &found));
  return static_cast<bool>(find);
}

// What a user may plant at a name before the installer opens it there. Each
// kind must be refused for every open mode, and its target stay as it was.
enum class Planted { kFileLink, kHardLink, kFolderLink, kFolder, kDanglingLink };

// The name is both the entry made inside the held folder and the text shown in the trace of a
// failure.
struct LinkCase {
  const wchar_t* name;
  Planted planted;
};

class HeldFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lies beside "work", so "..\victim.txt" seen from the held folder names a file that really
    // exists.
    victim = temp.path() + L"\\victim.txt";
    ASSERT_TRUE(WriteTextFile(victim, "precious"));
    ASSERT_TRUE(::CreateDirectoryW((temp.path() + L"\\other").c_str(), nullptr));
    ASSERT_TRUE(folder.Create(temp.path(), L"work", nullptr)) << ::GetLastError();
  }

  // Works once per name in a test, since what it makes stays there. A failed ASSERT leaves only
  // this function: the failure is recorded, but the calling test goes on.
  void Plant(const LinkCase& c) {
    const std::wstring at = folder.Path() + L"\\" + c.name;
    switch (c.planted) {
      case Planted::kFileLink:
        ASSERT_TRUE(MakeUnixLink(victim, at));
        break;
      case Planted::kHardLink:
        ASSERT_TRUE(MakeHardLink(victim, at));
        break;
      case Planted::kFolderLink:
        ASSERT_TRUE(MakeUnixLink(temp.path() + L"\\other", at));
        break;
      case Planted::kFolder:
        ASSERT_TRUE(::CreateDirectoryW(at.c_str(), nullptr));
        break;
      case Planted::kDanglingLink:
        // Linked while its target exists, so that the link can be seen.
        ASSERT_TRUE(WriteTextFile(temp.path() + L"\\absent.txt", "soon gone"));
        ASSERT_TRUE(MakeUnixLink(temp.path() + L"\\absent.txt", at));
        // From here on the link leads nowhere; if absent.txt turns up again, something was created
        // through it.
        ASSERT_TRUE(::DeleteFileW((temp.path() + L"\\absent.txt").c_str()));
        break;
    }
  }

  // Declared before the folder and so destroyed after it: the hold must end first, because a held
  // folder cannot be deleted.
  TempDirectory temp;
  std::wstring victim;
  HeldFolder folder;
};

// The names differ, so the five kinds can stand in one folder at the same time.
constexpr LinkCase kLinkCases[] = {
    {L"file_link", Planted::kFileLink},     {L"hard_link", Planted::kHardLink},
    {L"folder_link", Planted::kFolderLink}, {L"folder", Planted::kFolder},
    {L"dangling", Planted::kDanglingLink},
};

TEST_F(HeldFolderTest, OpensAndCreatesPlainFilesByName) {
  OpenedFile made = folder.OpenFile(L"part.bin", GENERIC_WRITE, 0, OpenMode::kAlways);
  ASSERT_TRUE(made) << ::GetLastError();
  EXPECT_TRUE(made.created);
  // Opened with share mode 0: until this handle is closed, the second open would fail with a
  // sharing violation.
  made.handle.reset();
  OpenedFile again = folder.OpenFile(L"part.bin", GENERIC_READ, FILE_SHARE_READ, OpenMode::kAlways);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again.created);
  again.handle.reset();

  EXPECT_FALSE(folder.OpenFile(L"part.bin", GENERIC_WRITE, 0, OpenMode::kNew));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(folder.OpenFile(L"missing.bin", GENERIC_READ, 0, OpenMode::kExisting));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Only one name inside the folder: nothing that reaches another folder.
  for (const wchar_t* name : {L"..\\victim.txt", L"sub\\x", L"..", L"x:stream", L""}) {
    // kAlways on purpose: kExisting would also fail for a name that is merely missing, while here
    // a wrongly accepted name would be opened or created. "x:stream" would name a data stream of a
    // file x.
    EXPECT_FALSE(folder.OpenFile(name, GENERIC_READ, FILE_SHARE_READ, OpenMode::kAlways))
        << name;
  }
  EXPECT_EQ(ReadText(victim), "precious");
}

TEST_F(HeldFolderTest, RefusesWhatWasPlantedAtTheNameAndLeavesItsTarget) {
  for (const LinkCase& c : kLinkCases) {
    SCOPED_TRACE(testing::Message() << c.name);
    Plant(c);
    // A refusal changes nothing, so one planted entry serves the three modes in turn.
    for (OpenMode mode : {OpenMode::kExisting, OpenMode::kAlways, OpenMode::kNew}) {
      OpenedFile opened = folder.OpenFile(c.name, GENERIC_READ | GENERIC_WRITE, 0, mode);
      EXPECT_FALSE(opened) << "mode " << static_cast<int>(mode);
    }
    // A dangling link opens as nothing (Wine follows it): "gone" then, but
    // nothing is deleted either.
    if (c.planted != Planted::kDanglingLink) EXPECT_FALSE(folder.DeleteFile(c.name));
    EXPECT_FALSE(OpenPlainFile(folder.Path() + L"\\" + c.name, GENERIC_WRITE, 0, OpenMode::kAlways));
    if (c.planted != Planted::kDanglingLink) {
      EXPECT_TRUE(Exists(folder.Path() + L"\\" + c.name)) << "what was planted stays";
    }
  }
  // The file link and the hard link both lead to this text; a truncation or write through either
  // would change it.
  EXPECT_EQ(ReadText(victim), "precious");
  EXPECT_FALSE(Exists(temp.path() + L"\\absent.txt")) << "nothing created through a link";
}

TEST_F(HeldFolderTest, DeletesByHandleOnlyTheFileItWasGiven) {
  for (const wchar_t* name : {L"mine.bin", L"theirs.bin"}) {
    // Share mode 0 again; the handle closes at the end of each pass, before the files are opened
    // by name below.
    OpenedFile made = folder.OpenFile(name, GENERIC_WRITE, 0, OpenMode::kNew);
    ASSERT_TRUE(made) << name;
  }
  FileIdentity mine;
  {
    OpenedFile file = folder.OpenFile(L"mine.bin", GENERIC_READ, FILE_SHARE_READ, OpenMode::kExisting);
    ASSERT_TRUE(file && IdentityOf(file.handle.get(), mine));
  }
  // The name exists and is a plain file, but its file id is that of mine.bin, so only the identity
  // check can refuse it.
  EXPECT_FALSE(folder.DeleteFile(L"theirs.bin", &mine)) << "another file under the name";
  EXPECT_TRUE(Exists(folder.Path() + L"\\theirs.bin"));
  EXPECT_TRUE(folder.DeleteFile(L"mine.bin", &mine));
  EXPECT_FALSE(Exists(folder.Path() + L"\\mine.bin"));
  EXPECT_TRUE(folder.DeleteFile(L"mine.bin")) << "gone counts as deleted";

  EXPECT_EQ(folder.FileNames(), std::vector<std::wstring>{L"theirs.bin"});
  EXPECT_FALSE(folder.Remove()) << "not empty";
  // Remove gives up the hold before it tries to delete; after the failure the path still names the
  // folder, so the hold is taken again.
  EXPECT_TRUE(folder.IsHeld());
  ASSERT_TRUE(folder.DeleteFile(L"theirs.bin"));
  // A copy, because Path() returns a reference into the object that Remove is about to change.
  const std::wstring path = folder.Path();
  EXPECT_TRUE(folder.Remove()) << ::GetLastError();
  EXPECT_FALSE(Exists(path));
}

TEST_F(HeldFolderTest, AHeldFolderCannotBeRenamedAndALinkIsNotHeld) {
  const std::wstring moved = temp.path() + L"\\moved";
  // Fails because the hold does not share deletion, which a rename needs.
  EXPECT_FALSE(::MoveFileW(folder.Path().c_str(), moved.c_str()));
  EXPECT_TRUE(Exists(folder.Path()));

  HeldFolder sub;
  EXPECT_TRUE(sub.Create(folder, L"sub", nullptr));
  EXPECT_FALSE(sub.Create(folder, L"sub", nullptr));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  HeldFolder found;
  // Also covers a trailing backslash in the path.
  EXPECT_TRUE(found.Open(folder.Path() + L"\\sub\\"));
  for (const LinkCase& c : kLinkCases) {
    SCOPED_TRACE(testing::Message() << c.name);
    // A real folder may rightly be held, so it is no case for refusal here.
    if (c.planted == Planted::kFolder) continue;
    Plant(c);
    EXPECT_FALSE(found.Open(folder, c.name));
    EXPECT_FALSE(found.Open(folder.Path() + L"\\" + c.name));
    EXPECT_FALSE(sub.Create(folder, c.name, nullptr));
  }
}

// The owner and access list as the system stores them for a folder made
// with the private security. Wine keeps no descriptor of its own (it answers
// from the Unix mode), so the reference is a folder made the plain Win32 way
// with the same descriptor; Windows answers the descriptor itself.
std::wstring ReferenceSecurity(const std::wstring& parent) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kPrivateFolderSecurity,
                                                              SDDL_REVISION_1, &descriptor, nullptr)) {
    return L"<none>";
  }
  // The conversion allocates the descriptor with LocalAlloc; this frees it on every return below.
  const unique_hlocal<void> owner(descriptor);
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  const std::wstring path = parent + L"\\reference";
  if (!::CreateDirectoryW(path.c_str(), &attributes)) return L"<none>";
  std::wstring text;
  {
    // A folder can be opened only with backup semantics. The inner scope closes the handle before
    // RemoveDirectoryW, which would fail while it is open without delete sharing.
    const unique_hfile folder(::CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    text = SecurityTextOf(folder.get());
  }
  ::RemoveDirectoryW(path.c_str());
  return text;
}

std::wstring SecurityOfPath(const std::wstring& path) {
  const unique_hfile folder(::CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return SecurityTextOf(folder.get());
}

TEST(PrivateFolderTest, MadeWithTheOwnerAndAccessListAndReusedOnlyWhenExactlyThat) {
  TempDirectory temp;
  const std::wstring reference = ReferenceSecurity(temp.path());
  ASSERT_FALSE(reference.empty());
  ASSERT_TRUE(::CreateDirectoryW((temp.path() + L"\\plain").c_str(), nullptr));
  ASSERT_NE(SecurityOfPath(temp.path() + L"\\plain"), reference)
      << "a plain folder must read back differently, or nothing here can fail";

  HeldFolder folder;
  ASSERT_EQ(MakePrivateFolder(temp.path(), L"work", folder), PrivateFolderOutcome::kMade);
  EXPECT_EQ(folder.Path(), temp.path() + L"\\work");
  EXPECT_EQ(SecurityTextOf(folder.Handle()), reference);
  // Leaves the folder on disk, so the next call finds its own earlier work and can answer kReused.
  folder.Release();
  ASSERT_EQ(MakePrivateFolder(temp.path(), L"work", folder), PrivateFolderOutcome::kReused);
  EXPECT_EQ(folder.Path(), temp.path() + L"\\work");
  folder.Release();

  // What is found at the name and is not exactly that is left untouched,
  // and a fresh folder is made beside it.
  ASSERT_TRUE(WriteTextFile(temp.path() + L"\\plain\\user.txt", "user's"));
  ASSERT_TRUE(WriteTextFile(temp.path() + L"\\file", "user's"));
  // The target has exactly the private security, so the link must be refused for being a link;
  // comparing the security of what it leads to would accept it.
  ASSERT_TRUE(MakeUnixLink(temp.path() + L"\\work", temp.path() + L"\\linked"));
  for (const wchar_t* name : {L"plain", L"file", L"linked"}) {
    SCOPED_TRACE(testing::Message() << name);
    HeldFolder beside;
    ASSERT_EQ(MakePrivateFolder(temp.path(), name, beside), PrivateFolderOutcome::kMadeBeside);
    const std::wstring prefix = temp.path() + L"\\" + name + L".";
    EXPECT_EQ(beside.Path().compare(0, prefix.size(), prefix), 0) << beside.Path().c_str();
    // The name beside is the wanted one, a dot and 32 more characters: "plain" (5) becomes a name
    // of 38.
    EXPECT_EQ(beside.Path().size(), prefix.size() + 32);
    EXPECT_EQ(SecurityTextOf(beside.Handle()), reference);
    EXPECT_TRUE(beside.Remove());
  }
  EXPECT_EQ(ReadText(temp.path() + L"\\plain\\user.txt"), "user's");
  EXPECT_EQ(ReadText(temp.path() + L"\\file"), "user's");
  // The user's folder must not have been given the private security either.
  EXPECT_NE(SecurityOfPath(temp.path() + L"\\plain"), reference);
  EXPECT_TRUE(Exists(temp.path() + L"\\linked"));
  ::RemoveDirectoryW((temp.path() + L"\\work").c_str());
}

}  // namespace
}  // namespace Utils
