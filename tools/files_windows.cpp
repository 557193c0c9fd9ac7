// The work with the system on Windows. Names are UTF-8 in the tool and reach the system as
// UTF-16, through its wide functions, so that a name in any script works whatever the ANSI
// code page. Standard input and output are read and written through their handles, as bytes:
// no CR/LF translation, and no end at a byte 0x1A. The new output file is made beside the file
// it replaces, so that the replacing rename is atomic; until then, whatever ends the tool
// removes it (process_windows.h).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files.h"
#include "process_windows.h"

namespace mirvane::tool {
namespace {

// The consoles of older Windows versions refuse a single write of more than about 64 KiB.
constexpr std::size_t kMaxWriteBytes = 32 * 1024;
constexpr DWORD kMaxTemporaryNamesTried = 100;
// A name's most UTF-16 units, and those the new file's name adds to the target's.
constexpr std::size_t kMaxNameUnits = 255;
constexpr std::size_t kTemporarySuffixUnits = 17;  // .mirvane- and eight hexadecimal digits

// The interface keeps an int for an open file. A Windows handle fits in one: only its low 32
// bits are significant, sign-extended, which is how 32-bit and 64-bit processes share handles.
int DescriptorOf(HANDLE handle) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}
HANDLE HandleOf(int descriptor) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(descriptor));
}

std::wstring Wide(const std::string& utf8) {
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string Utf8(std::wstring_view wide) {
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

// The system's message for `error`, in English where the system has it, else in its own
// language.
std::string Reason(DWORD error) {
  constexpr DWORD kFlags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  constexpr WORD kLanguages[] = {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), 0};
  for (const WORD language : kLanguages) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(kFlags, nullptr, error, language,
                                        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0) continue;
    std::wstring_view message(text, length);
    // The message ends with a line break, which the tool's own message puts after it.
    while (!message.empty() &&
           (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
      message.remove_suffix(1);
    }
    std::string reason = Utf8(message);
    LocalFree(text);
    return reason;
  }
  return "error " + std::to_string(error);
}

std::string LastReason() { return Reason(GetLastError()); }

// The name of the open `file` through any links, which its replacement is made beside.
std::string FinalName(HANDLE file, std::wstring& name) {
  name.clear();
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()), 0);
    if (length == 0) return LastReason();
    // Too small a buffer gives the length it takes, with the terminating zero.
    const bool fits = length < name.size();
    name.resize(length);
    if (fits) return {};
  }
}

// `target`, its name shortened where the new file's suffix would make it longer than a name
// may be, between characters.
std::wstring TemporaryStem(const std::wstring& target) {
  const std::size_t nameAt = target.find_last_of(L"\\/") + 1;  // 0 when there is no folder
  constexpr std::size_t kMostKept = kMaxNameUnits - kTemporarySuffixUnits;
  std::size_t kept = target.size() - nameAt;
  if (kept > kMostKept) {
    kept = kMostKept;
    if (IS_LOW_SURROGATE(target[nameAt + kept])) --kept;
  }
  return target.substr(0, nameAt + kept);
}

// The folder of `target`, as a message names it.
std::string FolderOf(const std::string& target) {
  const std::size_t slash = target.find_last_of("\\/");
  if (slash == std::string::npos) return "the current folder";
  return "the folder " + target.substr(0, slash == 0 ? 1 : slash);
}

// Makes a new file beside `target`, named after it, the process's id and a count; gives it
// and its name, or INVALID_HANDLE_VALUE with the system's last error.
HANDLE CreateBeside(const std::wstring& target, std::wstring& name) {
  constexpr wchar_t kDigits[] = L"0123456789abcdef";
  const DWORD process = GetCurrentProcessId() & 0xFFFFFF;
  const std::wstring stem = TemporaryStem(target);
  for (DWORD count = 0; count < kMaxTemporaryNamesTried; ++count) {
    const DWORD number = count << 24 | process;
    name = stem + L".mirvane-";
    for (int shift = 28; shift >= 0; shift -= 4) name += kDigits[number >> shift & 0xF];
    // Others may delete it while it is open: the control handler's removal runs beside the
    // handle the tool writes through.
    const HANDLE file =
        CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

// Opens an existing file, device or pipe as it is written: a device or a pipe needs that, and a
// file the tool may not write, or a folder, refuses it.
HANDLE OpenForWriting(const std::wstring& name) {
  return CreateFileW(name.c_str(), GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Writes all of `bytes`; sets `some` once any of them are written.
std::string WriteAll(HANDLE handle, std::string_view bytes, bool& some) {
  while (!bytes.empty()) {
    const auto piece = static_cast<DWORD>(std::min(bytes.size(), kMaxWriteBytes));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), piece, &written, nullptr)) return LastReason();
    if (written == 0) return Reason(ERROR_WRITE_FAULT);
    some = true;
    bytes.remove_prefix(written);
  }
  return {};
}

}  // namespace

Input::~Input() {
  if (owned_) CloseHandle(HandleOf(descriptor_));
}

std::string Input::Open(const std::string& name) {
  if (name == "-") {
    descriptor_ = DescriptorOf(GetStdHandle(STD_INPUT_HANDLE));
    return {};
  }
  // Shared for deleting too, so that -o can replace a file while it is being read.
  const HANDLE file = CreateFileW(Wide(name).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastReason();
  descriptor_ = DescriptorOf(file);
  owned_ = true;
  LARGE_INTEGER size;
  if (GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size)) {
    fileSize_ = static_cast<std::uint64_t>(size.QuadPart);
  }
  return {};
}

std::string Input::Read(char* buffer, std::size_t capacity, std::size_t& size) {
  const auto wanted = static_cast<DWORD>(std::min<std::size_t>(capacity, MAXDWORD));
  DWORD got = 0;
  if (!ReadFile(HandleOf(descriptor_), buffer, wanted, &got, nullptr)) {
    const DWORD error = GetLastError();
    // A pipe whose writer has closed it ends there.
    if (error != ERROR_BROKEN_PIPE) return Reason(error);
    got = 0;
  }
  size = got;
  return {};
}

// A read at an offset is a ReadFile given the offset in an OVERLAPPED, which a handle opened
// for synchronous reads completes before it returns; at or past the end it fails with
// ERROR_HANDLE_EOF.
std::string Input::ReadAt(char* buffer, std::size_t capacity, std::uint64_t offset,
                          std::size_t& size) const {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const auto wanted = static_cast<DWORD>(std::min<std::size_t>(capacity, MAXDWORD));
  DWORD got = 0;
  if (!ReadFile(HandleOf(descriptor_), buffer, wanted, &got, &at)) {
    const DWORD error = GetLastError();
    if (error != ERROR_HANDLE_EOF) return Reason(error);
    got = 0;
  }
  size = got;
  return {};
}

Output::~Output() { Discard(); }

std::string Output::OpenStandardOutput() {
  descriptor_ = DescriptorOf(GetStdHandle(STD_OUTPUT_HANDLE));
  return {};
}

std::string Output::OpenFile(const std::string& name) {
  std::wstring target = Wide(name);
  const HANDLE existing = OpenForWriting(target);
  if (existing == INVALID_HANDLE_VALUE) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return LastReason();
  } else if (GetFileType(existing) != FILE_TYPE_DISK) {
    descriptor_ = DescriptorOf(existing);
    owned_ = true;
    return {};
  } else {
    std::string failure = FinalName(existing, target);
    CloseHandle(existing);
    if (!failure.empty()) return failure;
  }
  InstallCleanup();
  TemporaryHeld held;
  std::wstring temporary;
  const HANDLE file = CreateBeside(target, temporary);
  // The file itself may be writable, but the new one is made in its folder.
  if (file == INVALID_HANDLE_VALUE && existing != INVALID_HANDLE_VALUE) {
    return "no new file can be made in " + FolderOf(name) + " to replace it: " + LastReason();
  }
  if (file == INVALID_HANDLE_VALUE) return LastReason();
  descriptor_ = DescriptorOf(file);
  owned_ = true;
  SetTemporary(temporary);
  temporary_ = Utf8(temporary);
  target_ = Utf8(target);
  return {};
}

namespace {

// The volume and the identifier there of an open file on a disk, which no other file shares.
bool DiskFileIdentity(HANDLE file, FILE_ID_INFO& identity) {
  return GetFileType(file) == FILE_TYPE_DISK &&
         GetFileInformationByHandleEx(file, FileIdInfo, &identity, sizeof identity);
}

// Wine knows no volume for a handle it had from the host, such as a standard handle, and says
// 0: the identifiers alone tell there.
bool SameFile(const FILE_ID_INFO& one, const FILE_ID_INFO& other) {
  return (one.VolumeSerialNumber == other.VolumeSerialNumber || one.VolumeSerialNumber == 0 ||
          other.VolumeSerialNumber == 0) &&
         std::memcmp(&one.FileId, &other.FileId, sizeof one.FileId) == 0;
}

}  // namespace

bool Output::SameFileAs(const std::string& input) const {
  FILE_ID_INFO out, in;
  if (!DiskFileIdentity(HandleOf(descriptor_), out)) return false;
  const bool named = input != "-";
  const HANDLE file = named ? CreateFileW(Wide(input).c_str(), 0,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, 0, nullptr)
                            : GetStdHandle(STD_INPUT_HANDLE);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return false;
  const bool same = DiskFileIdentity(file, in) && SameFile(in, out);
  if (named) CloseHandle(file);
  return same;
}

std::string Output::Write(std::string_view bytes) {
  bool some = false;
  std::string failure = WriteAll(HandleOf(descriptor_), bytes, some);
  wroteInPlace_ = wroteInPlace_ || (some && temporary_.empty());
  return failure;
}

std::string Output::Commit() {
  if (!owned_) return {};
  owned_ = false;
  // The new file's bytes reach the disk before it replaces the old one, and the move is on the
  // disk when it returns, so that a crash soon after a run leaves the old file or the new one,
  // never a replaced file without its bytes.
  const HANDLE file = HandleOf(descriptor_);
  std::string failure = temporary_.empty() || FlushFileBuffers(file) ? std::string() : LastReason();
  if (!CloseHandle(file) && failure.empty()) failure = LastReason();
  if (failure.empty() && !temporary_.empty()) {
    const std::wstring temporary = Wide(temporary_);
    const std::wstring target = Wide(target_);
    TemporaryHeld held;
    if (!MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      failure = LastReason();
    } else {
      SetCommitted();
      temporary_.clear();
    }
  }
  Discard();
  return failure;
}

void Output::Discard() {
  if (owned_) CloseHandle(HandleOf(descriptor_));
  owned_ = false;
  if (temporary_.empty()) return;
  const std::wstring temporary = Wide(temporary_);
  TemporaryHeld held;
  DeleteFileW(temporary.c_str());
  SetTemporary({});
  temporary_.clear();
}

}  // namespace mirvane::tool

// The command line as UTF-16, which holds a name in any script, handed on as UTF-8.
extern "C" int wmain(int argc, wchar_t** argv) {
  mirvane::tool::PrepareProcess();
  // The usage and version text go out through the C runtime, as bytes like the conversions'.
  _setmode(_fileno(stdout), _O_BINARY);
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(mirvane::tool::Utf8(argv[i]));
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return mirvane::tool::Main(argc, pointers.data());
}
