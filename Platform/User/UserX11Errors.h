// X errors that SDL's own X11 driver can cause in a program with several threads.
//   StartX11ErrorFilter();   // each time SDL's video is up on the x11 driver
#pragma once

// A thread that wakes the GUI thread sends an event to the window SDL waits on, over a
// connection of its own; when the GUI thread destroys that window just then, the server answers
// the event with BadWindow, and Xlib's default handler would end the process. Such errors are
// dropped; every other error goes to the handler that was installed before.
void StartX11ErrorFilter();
