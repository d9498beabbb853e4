// The executable's resources and make-up, read back from the built corvane.exe: the version block,
// the application icon group, the manifest, the GUI subsystem and its DLLs.

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace corvane::windows_desktop {
namespace {

using ::testing::HasSubstr;

// Builds the path from this test process's own executable: it drops the file name and appends
// CORVANE_PROGRAM_NAME. The test and the program must therefore sit in one folder.
std::filesystem::path program_file() {
  wchar_t path[MAX_PATH] = L"";
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(path).parent_path() / CORVANE_PROGRAM_NAME;
}
// This is computed once, during static initialisation, and every test reads the same path. A
// missing program shows up later as failed look-ups, not here.
const std::filesystem::path kProgram = program_file();

// Reads one string from the version block's string table for language 0409 and code page 04B0 (US
// English, Unicode). A missing entry returns "(none)", so a failed EXPECT_EQ prints a readable
// mismatch instead of crashing.
std::wstring version_string(const std::vector<BYTE>& block, const std::wstring& name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring path = L"\\StringFileInfo\\040904B0\\" + name;
  if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || value == nullptr || length == 0) return L"(none)";
  // The returned length counts the terminating zero, so the text is one character shorter. For
  // example, "0.2.0" comes back with length 6 and keeps 5 characters.
  return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

class Module {
 public:
  // Loading as a data file and image resource maps the executable without running its code or
  // resolving its imports, so only its resources can be read. If the load fails, module_ stays
  // null, and each test checks get() before use.
  Module() : module_(LoadLibraryExW(kProgram.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~Module() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  HMODULE get() const { return module_; }
  // Returns the resource's bytes copied into a string. The result is empty when the resource is
  // missing or cannot be locked, so callers treat empty as absent.
  std::string resource(LPCWSTR type, LPCWSTR name) const {
    HRSRC found = FindResourceW(module_, name, type);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    const auto* data = static_cast<const char*>(LockResource(loaded));
    return data != nullptr ? std::string(data, SizeofResource(module_, found)) : std::string();
  }

 private:
  HMODULE module_;
};

TEST(WindowsResources, TheVersionBlockSaysWhatTheProgramIs) {
  DWORD ignored = 0;
  // The size query tells how large the buffer must be. A zero means there is no version resource,
  // and the test stops before allocating.
  const DWORD size = GetFileVersionInfoSizeW(kProgram.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(kProgram.c_str(), 0, size, block.data()));

  EXPECT_EQ(version_string(block, L"FileVersion"), L"0.2.0");
  EXPECT_EQ(version_string(block, L"ProductVersion"), L"0.2.0");
  EXPECT_EQ(version_string(block, L"ProductName"), L"corvane");
  EXPECT_EQ(version_string(block, L"FileDescription"), L"corvane");
  EXPECT_EQ(version_string(block, L"InternalName"), L"com.velmora.corvane");
  EXPECT_EQ(version_string(block, L"OriginalFilename"), L"corvane.exe");

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root path "\\" yields the numeric VS_FIXEDFILEINFO. It is written apart from the strings,
  // so it is checked separately.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // MAKELONG(2, 0) puts 2 in the low word and 0 in the high word. The high word is the major
  // version and the low word the minor, so this reads as 0.2. A zero low part means build and
  // revision 0, matching "0.2.0".
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(2, 0));
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(2, 0));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST(WindowsResources, TheIconGroupHoldsSixSizes) {
  Module module;
  ASSERT_NE(module.get(), nullptr);
  const std::string group = module.resource(RT_GROUP_ICON, MAKEINTRESOURCEW(1));
  // GRPICONDIR: reserved, type 1, count; then 14-byte entries beginning with width and height.
  ASSERT_GE(group.size(), 6u);
  // The entry count is a little-endian WORD at offset 4: the low byte, then the high byte shifted
  // by 8. For example, bytes 06 00 give a count of 6.
  const auto count = static_cast<std::size_t>(static_cast<unsigned char>(group[4]) | static_cast<unsigned char>(group[5]) << 8);
  // The resource must be exactly the header plus count entries, so six entries make 6 + 6 * 14 =
  // 90 bytes. Extra or missing bytes fail here, before any entry is read.
  ASSERT_EQ(group.size(), 6 + count * 14);
  std::set<int> sizes;
  for (std::size_t i = 0; i < count; ++i) {
    const int width = static_cast<unsigned char>(group[6 + i * 14]);
    const int height = static_cast<unsigned char>(group[6 + i * 14 + 1]);
    EXPECT_EQ(width, height);
    sizes.insert(width == 0 ? 256 : width);  // 0 stands for 256
  }
  // The sizes are compared as a set, so the order of entries in the group does not matter.
  EXPECT_EQ(sizes, (std::set<int>{16, 32, 48, 64, 128, 256}));
  // The window and taskbar icons load from it at the system's sizes.
  HICON icon = static_cast<HICON>(LoadImageW(module.get(), MAKEINTRESOURCEW(1), IMAGE_ICON, 48, 48, 0));
  EXPECT_NE(icon, nullptr);
  // Without LR_SHARED the icon belongs to the caller and must be destroyed.
  if (icon != nullptr) DestroyIcon(icon);
}

TEST(WindowsResources, TheManifestAsksForUtf8PerMonitorScalingAndCommonControls6) {
  Module module;
  ASSERT_NE(module.get(), nullptr);
  const std::string manifest = module.resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
  ASSERT_FALSE(manifest.empty());
  // These are plain substring checks on the raw manifest bytes. A manifest with the same meaning
  // but different spacing or quoting would fail them.
  EXPECT_THAT(manifest, HasSubstr(">UTF-8</activeCodePage>"));
  EXPECT_THAT(manifest, HasSubstr(">PerMonitorV2</dpiAwareness>"));
  EXPECT_THAT(manifest, HasSubstr("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""));
  EXPECT_THAT(manifest, HasSubstr("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"));
  EXPECT_THAT(manifest, HasSubstr("level=\"asInvoker\""));
}

// The PE file's own headers, read from its bytes.
class PeFile {
 public:
  // Reads the whole file into memory. A file that cannot be opened leaves bytes_ empty, and
  // headers() then returns null.
  explicit PeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), {});
  }
  const IMAGE_NT_HEADERS64* headers() const {
    // Every read is bounds-checked before the cast: the DOS header must fit, e_lfanew must be
    // positive, and the full 64-bit NT headers must fit inside the file.
    if (bytes_.size() < sizeof(IMAGE_DOS_HEADER)) return nullptr;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes_.data());
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0 ||
        static_cast<std::size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64) > bytes_.size()) {
      return nullptr;
    }
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(bytes_.data() + dos->e_lfanew);
    return nt->Signature == IMAGE_NT_SIGNATURE ? nt : nullptr;
  }
  // The names of the DLLs the program imports from.
  std::vector<std::string> imported_dlls() const {
    std::vector<std::string> names;
    const auto* nt = headers();
    if (nt == nullptr) return names;
    // The import directory gives the RVA of an array of descriptors that ends with a zeroed one;
    // at() turns that RVA into a file offset.
    const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // The loop stops when the RVA lies in no section, which also covers an empty directory, or
    // when the next descriptor would run past the end of the file.
    for (std::size_t offset = at(directory.VirtualAddress); offset != 0 && offset + sizeof(IMAGE_IMPORT_DESCRIPTOR) <= bytes_.size();
         offset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
      const auto* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(bytes_.data() + offset);
      if (import->Name == 0) break;
      const std::size_t name = at(import->Name);
      if (name == 0) break;
      // strnlen is bounded by the bytes that remain, so a name without a terminator at the end of
      // the file cannot be read past the buffer.
      names.emplace_back(bytes_.data() + name, strnlen(bytes_.data() + name, bytes_.size() - name));
    }
    return names;
  }

 private:
  // The file offset of a relative virtual address, or 0.
  std::size_t at(DWORD rva) const {
    // at() is only called after headers() has returned non-null, so nt is not checked again here.
    const auto* nt = headers();
    const auto* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
      // Worked example: for a section at VA 0x2000 with raw data at 0x800, RVA 0x2010 maps to file
      // offset 0x810.
      if (rva >= section->VirtualAddress && rva < section->VirtualAddress + section->Misc.VirtualSize) {
        return rva - section->VirtualAddress + section->PointerToRawData;
      }
    }
    // 0 also means "not found", because offset 0 is the DOS header and can never hold an import.
    return 0;
  }

  std::vector<char> bytes_;
};

TEST(WindowsResources, AGuiProgramThatNeedsOnlyTheSystemsOwnDlls) {
  PeFile pe(kProgram);
  const auto* nt = pe.headers();
  ASSERT_NE(nt, nullptr);
  // The GUI subsystem means launching the program opens no console window.
  EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);

  const auto dlls = pe.imported_dlls();
  ASSERT_FALSE(dlls.empty());
  wchar_t system[MAX_PATH] = L"";
  GetSystemDirectoryW(system, MAX_PATH);
  for (const auto& dll : dlls) {
    std::string lower = dll;
    // Names are lowercased before matching, so the runtime DLLs are caught in any case. The
    // unsigned char parameter keeps tolower away from negative values.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_TRUE(lower.find("libstdc++") == std::string::npos && lower.find("libgcc") == std::string::npos &&
                lower.find("libwinpthread") == std::string::npos)
        << dll << " is a compiler runtime DLL";
    // Each import is looked up by name in the system directory, so a DLL that exists only beside
    // the program fails this check.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(system) / dll)) << dll << " is not a system DLL";
  }
}

}  // namespace
}  // namespace corvane::windows_desktop
