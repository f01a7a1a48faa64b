#pragma once

// What the update steps need of the update window; the window itself lives
// with the widgets (Tfmupwin).
class UpdateWindow
{
public:
    virtual ~UpdateWindow() = default;
    // Shows the window without making it modal.
    virtual void ShowUpdateWindow() = 0;
    virtual void SetUpdateProgress(int percent) = 0;
};
