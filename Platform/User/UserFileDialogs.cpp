/*
 * Runs a modal save dialog built in memory and hands back one chosen path. The setters store what
 * Show needs; Show builds the template, and the dialog procedure, which gets the object as its
 * context, fills the list and reacts to the controls. Fill reads the current folder into the list,
 * and Accept turns the typed name into either a change of folder or the result, which GetResult
 * then returns. The folder and list entries are kept as POSIX paths in UTF-8, while the controls
 * and the result use the program's form in UTF-16. Setters must therefore be called before Show,
 * and GetResult after it.
 */
#include "Platform/User/UserFileDialogs.h"

#include "Platform/User/UserDialogWriter.h"
#include "Platform/User/UserMessageBox.h"
#include "Platform/Win32/Win32Kernel.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace {

// Folds A to Z only; other letters must match exactly.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool Match(const char16_t* p, const char16_t* pe, const char16_t* s, const char16_t* se) {
  while (p < pe) {
    if (*p == u'*') {
      // Tries the rest of the pattern at each remaining position, the end included, so "*" may
      // also stand for nothing. For "*.jpg" and "a.jpg" the try at "a" fails and the one at ".jpg"
      // succeeds.
      for (const char16_t* t = s; t <= se; ++t)
        if (Match(p + 1, pe, t, se)) return true;
      return false;
    }
    if (s == se) return false;
    if (*p != u'?' && Lower(*p) != Lower(*s)) return false;
    ++p, ++s;
  }
  return s == se;
}

bool IsWildcard(const std::u16string& s) { return s.find_first_of(u"*?") != std::u16string::npos; }

bool IsFolder(const std::string& posix) {
  struct stat st;
  return stat(posix.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& posix) {
  struct stat st;
  // lstat does not follow links, so a link whose target is gone still counts as existing and
  // brings up the replace question.
  return lstat(posix.c_str(), &st) == 0;
}

std::u16string ExtensionOf(const std::u16string& name) {
  const size_t slash = name.find_last_of(u"\\/");
  const size_t dot = name.rfind(u'.');
  // The dot has to come after the last separator: "a.b/c" has no extension. The result includes
  // the dot, so "name." yields "." and counts as having one.
  return dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash) ? name.substr(dot) : u"";
}

class TFileSaveDialog final : public IFileSaveDialog {
public:
  HRESULT SetFileTypes(const std::vector<TFileType>& types) override {
    FTypes = types;
    return S_OK;
  }
  HRESULT SetFileTypeIndex(UINT index) override {
    FTypeIndex = index;
    return S_OK;
  }
  HRESULT SetOptions(DWORD options) override {
    FOptions = options;
    return S_OK;
  }
  HRESULT GetOptions(DWORD* options) override {
    if (!options) return E_FAIL;
    *options = FOptions;
    return S_OK;
  }
  HRESULT SetFolder(const std::u16string& folder) override {
    std::string posix;
    // On failure the folder set before stays in force.
    if (!ProgramToPosixPath(folder, posix) || !IsFolder(posix)) return E_FAIL;
    FFolder = posix;
    return S_OK;
  }
  HRESULT SetDefaultExtension(const std::u16string& extension) override {
    FDefaultExtension = extension;
    return S_OK;
  }
  HRESULT SetFileName(const std::u16string& name) override {
    FName = name;
    return S_OK;
  }
  HRESULT Show(HWND owner) override;
  HRESULT GetResult(std::u16string& path) override {
    // Empty until a Show ends with a chosen name, and again after a later one is cancelled, since
    // Show clears it first.
    if (FResult.empty()) return E_FAIL;
    path = FResult;
    return S_OK;
  }

private:
  static LRESULT Proc(void* context, HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
  // Holds a pointer to this object, which must stay in place while the dialog runs; Show returns
  // only after the dialog has ended.
  TWndProcRecord FProc{&Proc, this};
  void Fill(HWND dialog);
  bool Accept(HWND dialog);
  const TFileType* CurrentType() const {
    return FCurrentType < FTypes.size() ? &FTypes[FCurrentType] : nullptr;
  }
  // Without types all files show. A type with neither a pattern nor a wildcard in its name does
  // not filter either.
  bool Shows(const std::u16string& name) const {
    const TFileType* t = CurrentType();
    if (!t) return true;
    if (!t->Pattern.empty()) return MatchesFilePattern(name, t->Pattern);
    return !IsWildcard(t->Name) || MatchesFilePattern(name, t->Name);
  }

  std::vector<TFileType> FTypes;
  UINT FTypeIndex = 1;
  size_t FCurrentType = 0;
  DWORD FOptions = 0;
  std::string FFolder;
  std::u16string FDefaultExtension, FName, FResult;
  // Runs parallel to the rows of the list box: row i is FEntries[i]. The list box is created
  // without sorting, which would break this.
  std::vector<std::string> FEntries;  // posix names in the list, folders with a trailing "/"
};

HRESULT TFileSaveDialog::Show(HWND owner) {
  FResult.clear();
  if (FFolder.empty()) {
    std::error_code ec;
    FFolder = std::filesystem::current_path(ec).string();
  }
  // From 1-based to 0-based: with three types, 2 becomes 1, while 0 or 4 falls back to the first
  // type.
  FCurrentType = FTypeIndex >= 1 && FTypeIndex <= FTypes.size() ? FTypeIndex - 1 : 0;
  TDialogWriter w(280, 190, u"Save As");
  w.Item(kDialogStatic, 0, 7, 7, 266, 9, IDC_FILE_FOLDER, u"")
      .Item(kDialogListBox, WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY, 7, 19, 266, 100, IDC_FILE_LIST, u"")
      .Item(kDialogStatic, 0, 7, 125, 60, 9, 0, u"File name:")
      .Item(kDialogEdit, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 70, 123, 203, 13, IDC_FILE_NAME, u"")
      .Item(kDialogStatic, 0, 7, 143, 60, 9, 0, u"Save as type:")
      .Item(kDialogListBox, WS_TABSTOP | WS_BORDER | LBS_NOTIFY, 70, 141, 203, 24, IDC_FILE_TYPE, u"")
      .Item(kDialogButton, WS_TABSTOP | BS_DEFPUSHBUTTON, 166, 170, 50, 14, IDOK, u"Save")
      .Item(kDialogButton, WS_TABSTOP | BS_PUSHBUTTON, 223, 170, 50, 14, IDCANCEL, u"Cancel");
  const auto& bytes = w.Bytes();
  const INT_PTR r = DialogBoxIndirectParamW(GetModuleInstance(), bytes.data(), bytes.size(), owner, &FProc, 0);
  if (r == IDOK && !FResult.empty()) return S_OK;
  // -1 means the dialog could not be run, which differs from the user leaving it with Cancel.
  return r == -1 ? E_FAIL : HRESULT_CANCELLED;
}

void TFileSaveDialog::Fill(HWND dialog) {
  SetWindowTextW(GetDlgItem(dialog, IDC_FILE_FOLDER), PosixToProgramPath(FFolder).c_str());
  HWND list = GetDlgItem(dialog, IDC_FILE_LIST);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  FEntries.clear();
  std::vector<std::string> folders, files;
  std::error_code ec;
  // The error codes keep the iterator from throwing. A folder that cannot be read simply ends the
  // loop, leaving the entry for the parent folder and whatever was read before.
  for (auto it = std::filesystem::directory_iterator(FFolder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Names with a leading dot are left out, folders as well as files, unless the option asks for
    // them.
    if (name.empty() || (name[0] == '.' && !(FOptions & FOS_FORCESHOWHIDDEN))) continue;
    std::error_code e2;
    if (it->is_directory(e2)) folders.push_back(name);
    else if (Shows(Utf8ToUtf16(name))) files.push_back(name);
  }
  std::sort(folders.begin(), folders.end());
  std::sort(files.begin(), files.end());
  // Both lists grow together here, which keeps row numbers and entries in step.
  auto add = [&](const std::string& entry, const std::u16string& shown) {
    FEntries.push_back(entry);
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
  };
  // The root has no parent to go to. This compares with exactly "/", a form the double-click code
  // takes care to keep.
  if (FFolder != "/") add("../", u"[..]");
  for (const auto& f : folders) add(f + "/", u"[" + Utf8ToUtf16(f) + u"]");
  for (const auto& f : files) add(f, Utf8ToUtf16(f));
}

// Takes the name: a folder is entered; a file name is completed and checked, then chosen.
bool TFileSaveDialog::Accept(HWND dialog) {
  // True means that FResult is set and the dialog may close; false keeps it open for another try.
  std::u16string name = DialogItemText(dialog, IDC_FILE_NAME);
  if (name.empty()) return false;
  std::string posix;
  const bool absolute = name[0] == u'/' || name[0] == u'\\' || (name.size() > 1 && name[1] == u':');
  if (absolute) {
    if (!ProgramToPosixPath(name, posix)) return false;
  } else {
    std::u16string rel = name;
    std::replace(rel.begin(), rel.end(), u'\\', u'/');
    // Resolves "." and ".." by the text alone: "../x" typed in /a/b becomes /a/x.
    posix = (std::filesystem::path(FFolder) / Utf16ToUtf8(rel)).lexically_normal().string();
  }
  // Tested before the extension is added, or a folder's name would be changed and no longer found.
  if (IsFolder(posix)) {
    FFolder = posix;
    SetWindowTextW(GetDlgItem(dialog, IDC_FILE_NAME), u"");
    Fill(dialog);
    return false;
  }
  // A bare name gets the default extension.
  if (ExtensionOf(name).empty() && !FDefaultExtension.empty()) posix += "." + Utf16ToUtf8(FDefaultExtension);
  const std::string folder = std::filesystem::path(posix).parent_path().string();
  // Taken after the extension is added, so the messages, the checks and the result all speak of
  // the same final path.
  const std::u16string shown = PosixToProgramPath(posix);
  if ((FOptions & FOS_PATHMUSTEXIST) && !IsFolder(folder.empty() ? "/" : folder)) {
    MessageBoxW(dialog, (shown + u"\r\nThe path does not exist.").c_str(), u"Save As", MB_OK | MB_ICONWARNING);
    return false;
  }
  if ((FOptions & FOS_OVERWRITEPROMPT) && Exists(posix) &&
      MessageBoxW(dialog, (shown + u" already exists.\r\nDo you want to replace it?").c_str(), u"Confirm Save As",
                  MB_YESNO | MB_ICONWARNING) != IDYES)
    return false;
  FResult = shown;
  return true;
}

LRESULT TFileSaveDialog::Proc(void* context, HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
  auto* self = static_cast<TFileSaveDialog*>(context);
  switch (msg) {
    case WM_INITDIALOG: {
      HWND types = GetDlgItem(dialog, IDC_FILE_TYPE);
      for (const TFileType& t : self->FTypes)
        SendMessageW(types, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.Name.c_str()));
      // Setting the selection from code sends no LBN_SELCHANGE, so Fill is called separately
      // below.
      SendMessageW(types, LB_SETCURSEL, WPARAM(self->FCurrentType), 0);
      self->Fill(dialog);
      HWND name = GetDlgItem(dialog, IDC_FILE_NAME);
      SetWindowTextW(name, self->FName.c_str());
      SetFocus(name);
      return FALSE;  // the focus is set
    }
    case WM_COMMAND: {
      if (!self) return FALSE;
      const int id = int(wParam & 0xFFFF);
      const UINT code = UINT(wParam >> 16 & 0xFFFF);
      if (id == IDOK) {
        if (self->Accept(dialog)) EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      if (id == IDC_FILE_TYPE && code == LBN_SELCHANGE) {
        const LRESULT i = SendMessageW(GetDlgItem(dialog, IDC_FILE_TYPE), LB_GETCURSEL, 0, 0);
        // A negative answer means no row is selected; the type then stays as it was.
        if (i >= 0) self->FCurrentType = size_t(i);
        self->Fill(dialog);
        return TRUE;
      }
      if (id == IDC_FILE_LIST && (code == LBN_SELCHANGE || code == LBN_DBLCLK)) {
        const LRESULT i = SendMessageW(GetDlgItem(dialog, IDC_FILE_LIST), LB_GETCURSEL, 0, 0);
        if (i < 0 || size_t(i) >= self->FEntries.size()) return TRUE;
        const std::string entry = self->FEntries[size_t(i)];
        const bool folder = !entry.empty() && entry.back() == '/';
        // A single click on a folder does nothing; a double click enters it.
        if (folder && code == LBN_DBLCLK) {
          // From /a/b, the entry "../" gives "/a/b/../", which normalizes to "/a/"; the loop then
          // strips the slash to "/a" but leaves the root "/" whole.
          self->FFolder = (std::filesystem::path(self->FFolder) / entry).lexically_normal().string();
          while (self->FFolder.size() > 1 && self->FFolder.back() == '/') self->FFolder.pop_back();
          self->Fill(dialog);
        } else if (!folder) {
          // Must precede Accept, which reads the name from this control and not from the list.
          SetWindowTextW(GetDlgItem(dialog, IDC_FILE_NAME), Utf8ToUtf16(entry).c_str());
          if (code == LBN_DBLCLK && self->Accept(dialog)) EndDialog(dialog, IDOK);
        }
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

// Tries the patterns between semicolons in turn, trimming spaces, so "*.jpg; *.png" works. Empty
// parts are skipped, and an empty list matches nothing.
bool MatchesFilePattern(const std::u16string& name, const std::u16string& patterns) {
  size_t start = 0;
  while (start <= patterns.size()) {
    size_t end = patterns.find(u';', start);
    if (end == std::u16string::npos) end = patterns.size();
    std::u16string p = patterns.substr(start, end - start);
    while (!p.empty() && p.front() == u' ') p.erase(p.begin());
    while (!p.empty() && p.back() == u' ') p.pop_back();
    if (!p.empty() && Match(p.data(), p.data() + p.size(), name.data(), name.data() + name.size())) return true;
    // When the last part ends at patterns.size(), this steps past it and ends the loop.
    start = end + 1;
  }
  return false;
}

std::unique_ptr<IFileSaveDialog> CreateFileSaveDialog() { return std::make_unique<TFileSaveDialog>(); }
