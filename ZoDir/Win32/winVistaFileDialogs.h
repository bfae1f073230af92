// The save dialog of the shell (our stand-in of Platform/User/UserFileDialogs.h) driven for a
// TSaveDialog: file types, options, folder, default extension and name, then the result.
#pragma once

class TSaveDialog;

// True when the user chose a file; the dialog's file list and file name then hold it.
bool ExecuteVistaSaveDialog(TSaveDialog* dialog);
