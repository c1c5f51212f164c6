// Entry of the window program: brings up the window system, then calls
// InitInstance of the one application object. FALSE from InitInstance ends
// the program at once with 0; TRUE runs the window system's event loop.
#pragma once

int AfxWinMain(int argc, char** argv);
