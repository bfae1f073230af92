// The file-save dialog: the calls a save dialog of the shell takes (file types, options, folder,
// default extension, file name, show, results), answered by our own dialog on the dialog
// manager: the folder's entries, the name, the type, Save and Cancel. Paths are in the program's
// form (Z:\...). Headless, the dialog responder of UserTesting.h answers it.
#pragma once

#include "Platform/User/UserWindows.h"

#include <memory>
#include <string>
#include <vector>

inline constexpr DWORD FOS_OVERWRITEPROMPT = 0x2;
inline constexpr DWORD FOS_STRICTFILETYPES = 0x4;
inline constexpr DWORD FOS_NOCHANGEDIR = 0x8;
inline constexpr DWORD FOS_NOVALIDATE = 0x100;
inline constexpr DWORD FOS_ALLOWMULTISELECT = 0x200;
inline constexpr DWORD FOS_PATHMUSTEXIST = 0x800;
inline constexpr DWORD FOS_FILEMUSTEXIST = 0x1000;
inline constexpr DWORD FOS_CREATEPROMPT = 0x2000;
inline constexpr DWORD FOS_SHAREAWARE = 0x4000;
inline constexpr DWORD FOS_NOREADONLYRETURN = 0x8000;
inline constexpr DWORD FOS_NOTESTFILECREATE = 0x10000;
inline constexpr DWORD FOS_NODEREFERENCELINKS = 0x100000;
inline constexpr DWORD FOS_DONTADDTORECENT = 0x2000000;
inline constexpr DWORD FOS_FORCESHOWHIDDEN = 0x10000000;
inline constexpr DWORD FOS_FORCEPREVIEWPANEON = 0x40000000;

// The answer of Show when the user cancelled.
inline constexpr HRESULT HRESULT_CANCELLED = int32_t(0x800704C7u);

// Ids of the dialog's controls (tests find them with GetDlgItem).
inline constexpr int IDC_FILE_FOLDER = 1100;  // static: the folder shown
inline constexpr int IDC_FILE_LIST = 1101;    // list box: ".." and subfolders in brackets, then files
inline constexpr int IDC_FILE_NAME = 1102;    // edit: the name
inline constexpr int IDC_FILE_TYPE = 1103;    // list box: the types

struct TFileType {
  std::u16string Name;
  std::u16string Pattern;  // "*.jpg;*.jpeg"; empty: the name filters when it is a wildcard
};

class IFileSaveDialog {
public:
  virtual ~IFileSaveDialog() = default;
  virtual HRESULT SetFileTypes(const std::vector<TFileType>& types) = 0;
  // 1-based.
  virtual HRESULT SetFileTypeIndex(UINT index) = 0;
  virtual HRESULT SetOptions(DWORD options) = 0;
  virtual HRESULT GetOptions(DWORD* options) = 0;
  // E_FAIL when the folder does not exist (as when no shell item can be made for it).
  virtual HRESULT SetFolder(const std::u16string& folder) = 0;
  // Without a dot.
  virtual HRESULT SetDefaultExtension(const std::u16string& extension) = 0;
  virtual HRESULT SetFileName(const std::u16string& name) = 0;
  // S_OK when a name was chosen, HRESULT_CANCELLED when the user cancelled.
  virtual HRESULT Show(HWND owner) = 0;
  // The chosen path (one: a save dialog chooses one file).
  virtual HRESULT GetResult(std::u16string& path) = 0;
};

// Our dialog; null never (kept as a factory so that callers treat a failure as the shell's).
std::unique_ptr<IFileSaveDialog> CreateFileSaveDialog();

// Whether name matches a pattern list ("*.jpg;*.png"; "?" one character, "*" any run;
// letters compared without case).
bool MatchesFilePattern(const std::u16string& name, const std::u16string& patterns);
