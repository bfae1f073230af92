/*
 * Copies the settings of a TSaveDialog into a shell save dialog, shows it and writes the chosen
 * path back; a cancel, a failed result or an unavailable shell dialog all answer false.
 */
#include "ZoDir/Win32/winVistaFileDialogs.h"

#include "ZoDir/Win32/oxFileUtils.h"
#include "ZoDir/Win32/winDlgs.h"

bool ExecuteVistaSaveDialog(TSaveDialog* d) {
  std::unique_ptr<IFileSaveDialog> dialog = CreateFileSaveDialog();
  if (!dialog) return false;
  // The list is emptied before the dialog is shown, so after a cancel Files is empty while
  // FileName still has its old value.
  d->Files->Clear();
  if (!d->Filter.empty()) {
    dialog->SetFileTypes(SplitFileFilter(d->Filter));
    dialog->SetFileTypeIndex(UINT(d->FilterIndex));
  }
  dialog->SetOptions(FileDialogOptionsToFos(d->Options));
  const WideString folder = !d->InitialDir.empty() ? d->InitialDir : ExtractFileDir(d->FileName, false);
  if (!folder.empty()) dialog->SetFolder(folder);  // a folder the shell cannot find is skipped
  dialog->SetDefaultExtension(d->DefaultExt);
  dialog->SetFileName(ExtractFileName(d->FileName));
  HRESULT shown;
  try {
    shown = dialog->Show(d->Owner);
  } catch (...) {
    if (d->Owner) SetActiveWindow(d->Owner);
    throw;
  }
  if (d->Owner) SetActiveWindow(d->Owner);
  if (shown != S_OK) return false;
  std::u16string path;
  if (dialog->GetResult(path) != S_OK || path.empty()) return false;
  d->Files->Add(path);
  d->FileName = d->Files->Get(0);
  return true;
}
