#pragma once

namespace platform
{

// Installs the real message box: a QMessageBox with no owner that stays on
// top of every window, also while the main window is hidden in the tray.
void InstallQtMessageBox();

} // namespace platform
