#pragma once

#include "platform/MessageBox.h"

// Message boxes as Windows shows them, owned by the program's main window while it exists.
class WinMessageBoxHandler : public platform::MessageBoxHandler
{
public:
    platform::MbResult Show(const std::string& text, platform::MbIcon icon,
                            platform::MbButtons buttons) override;
};
