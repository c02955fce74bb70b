#pragma once

#include "platform/MessageBox.h"

// Message boxes as real windows, captioned with the program's name.
class QtMessageBoxHandler : public platform::MessageBoxHandler
{
public:
    platform::MbResult Show(const std::string& text, platform::MbIcon icon,
                            platform::MbButtons buttons) override;
};
