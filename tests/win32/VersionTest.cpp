// The program's version resource, read as the shell's file properties read it: its numbers and
// its texts follow the project's version (given by CMake), in English and in Brazilian
// Portuguese. The test runs in the program's folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// Checks the built program from its file on disk, without running it. One group of tests loads the
// version resource afresh into a fixture for each test and looks values up in that buffer by path.
// The others map the program file as a module, read its manifest or walk its import table, and
// copy what they need before unloading it. The version macro is the expected value throughout; the
// empty wide literal before it makes the joined literal wide. Both overloads of NumbersOf yield
// four numbers, so text and packed forms compare directly.
const std::wstring kVersion = L"" VARQUELO_VERSION;

std::vector<unsigned char> ReadVersionInfo() {
  wchar_t folder[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, folder);
  const std::wstring file = std::wstring(folder) + L"\\" + L"" VARQUELO_PROGRAM_FILE;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  std::vector<unsigned char> data(size);
  // A size of zero already means failure, so the read is skipped and the error reported is the one
  // from the size call.
  if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, data.data())) {
    throw std::runtime_error("no version resource in the program, error " +
                             std::to_string(GetLastError()));
  }
  return data;
}

// project(VERSION) as the resource's four numbers, its missing parts 0.
std::array<unsigned, 4> NumbersOf(const std::wstring& version) {
  // Parts never reached keep this zero: "1.2" gives 1, then 2, stops at the terminator and yields
  // {1, 2, 0, 0}. Anything after a fourth part is ignored.
  std::array<unsigned, 4> numbers = {};
  const wchar_t* text = version.c_str();
  for (auto& number : numbers) {
    wchar_t* end = nullptr;
    number = static_cast<unsigned>(std::wcstoul(text, &end, 10));
    if (*end != L'.') break;
    text = end + 1;
  }
  return numbers;
}

// Each DWORD packs two parts, the higher part in its upper half: 0x00010002 and 0x00030004 give
// {1, 2, 3, 4}.
std::array<unsigned, 4> NumbersOf(DWORD most, DWORD least) {
  return {HIWORD(most), LOWORD(most), HIWORD(least), LOWORD(least)};
}

class VersionResource : public testing::Test {
 protected:
  // The pointer returned points into data_, so it is valid only while the fixture lives. The
  // length is in bytes for the root block and the translation table, but in characters for a
  // string value. A failed lookup gives null, which callers must test before using either.
  template <typename T>
  std::pair<const T*, UINT> Query(const std::wstring& path) {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data_.data(), path.c_str(), &value, &length)) value = nullptr;
    return {static_cast<const T*>(value), length};
  }

  std::vector<unsigned char> data_ = ReadVersionInfo();
};

TEST_F(VersionResource, NumbersAreTheProjectVersion) {
  const auto [fixed, length] = Query<VS_FIXEDFILEINFO>(L"\\");
  ASSERT_NE(fixed, nullptr);
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  const auto expected = NumbersOf(kVersion);
  EXPECT_EQ(NumbersOf(fixed->dwFileVersionMS, fixed->dwFileVersionLS), expected);
  EXPECT_EQ(NumbersOf(fixed->dwProductVersionMS, fixed->dwProductVersionLS), expected);
}

TEST_F(VersionResource, TranslationsAreEnglishThenBrazilianPortuguese) {
  const auto [pairs, length] = Query<WORD>(L"\\VarFileInfo\\Translation");
  ASSERT_NE(pairs, nullptr);
  // The length is in bytes: two language and code page pairs take 8, which makes 4 words.
  const std::vector<WORD> translations(pairs, pairs + length / sizeof(WORD));
  EXPECT_EQ(translations, (std::vector<WORD>{0x0409, 1200, 0x0416, 1200}));
}

TEST_F(VersionResource, EachLanguageDescribesTheProgramAndItsVersion) {
  struct Case {
    const wchar_t* block;
    const wchar_t* name;
    std::wstring text;
  };
  const Case cases[] = {
      {L"040904B0", L"FileDescription", L"Varquelo: receipt donation by keyboard"},
      {L"041604B0", L"FileDescription", L"Varquelo: doação de recibos pelo teclado"},
      {L"040904B0", L"FileVersion", kVersion},
      {L"041604B0", L"FileVersion", kVersion},
      {L"040904B0", L"ProductVersion", kVersion},
      {L"041604B0", L"ProductVersion", kVersion},
      {L"040904B0", L"ProductName", L"Varquelo"},
      {L"041604B0", L"ProductName", L"Varquelo"},
      {L"040904B0", L"OriginalFilename", L"Varquelo.exe"},
      {L"041604B0", L"OriginalFilename", L"Varquelo.exe"},
      {L"040904B0", L"CompanyName", L"The Varquelo maintainers"},
      {L"041604B0", L"CompanyName", L"Os mantenedores do Varquelo"},
      {L"040904B0", L"LegalCopyright",
       L"Copyright 2026 the Varquelo maintainers; all rights reserved"},
      {L"041604B0", L"LegalCopyright",
       L"Copyright 2026 dos mantenedores do Varquelo; todos os direitos reservados"},
  };
  for (const auto& [block, name, text] : cases) {
    // The block name is the language and code page in hexadecimal: 0x0409 with 1200, which is
    // 0x04B0, gives 040904B0. These blocks therefore have to agree with the translation table.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\") + block + L"\\" + name;
    const auto [value, length] = Query<wchar_t>(path);
    if (value == nullptr || length == 0) {
      ADD_FAILURE() << "no " << testing::PrintToString(path);
      // Goes on to the next case, so that one run reports every missing text.
      continue;
    }
    EXPECT_EQ(std::wstring(value), text) << testing::PrintToString(path);
  }
}

// The manifest the system reads at start: the project's version as its assembly's, and each
// monitor's density.
TEST(Manifest, CarriesTheProjectVersionAndAwarenessOfEachMonitorsDensity) {
  wchar_t folder[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, folder);
  const std::wstring file = std::wstring(folder) + L"\\" + L"" VARQUELO_PROGRAM_FILE;
  // Mapped as data, the program's code does not run and its imports are not resolved.
  HMODULE program = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(program, nullptr);
  std::string manifest;
  if (HRSRC found = FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
    if (HGLOBAL loaded = LoadResource(program, found)) {
      // Copied with its explicit size, since resource data need not end in a null, and before
      // FreeLibrary unmaps it.
      manifest.assign(static_cast<const char*>(LockResource(loaded)),
                      SizeofResource(program, found));
    }
  }
  FreeLibrary(program);
  std::string numbers;
  for (unsigned number : NumbersOf(kVersion)) {
    numbers += (numbers.empty() ? "" : ".") + std::to_string(number);
  }
  EXPECT_NE(manifest.find("name=\"Varquelo\" version=\"" + numbers + "\""), std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find(">PerMonitorV2, PerMonitor</dpiAwareness>"), std::string::npos);
}

// The functions the program imports from each system library, read from its import table as
// the loader reads it.
std::vector<std::string> ImportsFrom(const char* library) {
  wchar_t folder[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, folder);
  const std::wstring file = std::wstring(folder) + L"\\" + L"" VARQUELO_PROGRAM_FILE;
  // Mapped as an image, not run: its addresses are the loader's.
  HMODULE program = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!program) throw std::runtime_error("the program could not be mapped");
  // The loader marks handles of such mappings in their low bits; clearing them gives the address
  // that the offsets below are added to.
  const auto* base =
      reinterpret_cast<const unsigned char*>(reinterpret_cast<ULONG_PTR>(program) & ~ULONG_PTR{3});
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  // This header type follows the test's own build, so the test and the program must have the same
  // bitness.
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  std::vector<std::string> names;
  // A descriptor whose Name is zero ends the table. With no import directory the loop never starts
  // and the result is empty.
  for (auto* entry =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       directory.VirtualAddress && entry->Name; ++entry) {
    if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), library) != 0) continue;
    // The original thunks hold the names; the first thunks stand in when a linker left the
    // originals out.
    for (auto* thunk = reinterpret_cast<const IMAGE_THUNK_DATA*>(
             base + (entry->OriginalFirstThunk ? entry->OriginalFirstThunk : entry->FirstThunk));
         thunk->u1.AddressOfData; ++thunk) {
      // An import by ordinal has no name to read, and its value is not an offset.
      if (IMAGE_SNAP_BY_ORDINAL(thunk->u1.Ordinal)) continue;
      names.emplace_back(
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + thunk->u1.AddressOfData)->Name);
    }
  }
  FreeLibrary(program);
  return names;
}

// Windows 10 has each monitor's density from its version 1607 only: the program looks those
// functions up, so that it still starts on the versions before.
TEST(Imports, NoneOfTheFunctionsOfEachMonitorsDensityIsNeededToStart) {
  const std::vector<std::string> user = ImportsFrom("USER32.dll");
  // An empty list would let every absence check below pass without proving anything.
  ASSERT_FALSE(user.empty()) << "the program's import table was not read";
  EXPECT_NE(std::find(user.begin(), user.end(), "CreateWindowExW"), user.end());
  for (const char* later :
       {"GetDpiForWindow", "SystemParametersInfoForDpi", "AdjustWindowRectExForDpi",
        "GetDpiForSystem", "SetThreadDpiAwarenessContext", "EnableNonClientDpiScaling"}) {
    EXPECT_EQ(std::find(user.begin(), user.end(), later), user.end()) << later;
  }
}

}  // namespace
