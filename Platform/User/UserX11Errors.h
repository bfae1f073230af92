// X errors that SDL's own X11 driver can cause in a program with several threads.
//   StartX11ErrorFilter();   // before SDL's video starts, each time
#pragma once

// A thread that wakes the GUI thread makes SDL send an event to the window it waits on, over a
// connection of its own; when the GUI thread destroys that window just then, the server answers
// the event with BadWindow, read at the latest when SDL closes that connection, and Xlib's
// default handler would end the process there. Such errors are dropped; every other error goes
// to the handler that was installed before.
void StartX11ErrorFilter();
