// InitInstance's part that needs the window: runs the main dialog modally.
#pragma once

class CVantorApp;

// The steps of InitInstance: control hosting, the 3D look (no effect), the
// dialog as a local object that is the main window while it runs modally.
void RunMainDialog(CVantorApp& app);
// Makes InitInstance run RunMainDialog.
void InstallMainDialogRunner();
