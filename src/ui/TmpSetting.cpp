/*
 * Defines RunSettingCommand with an empty body, so calling it does nothing.
 */
#include "ui/MainFrame.h"
void RunSettingCommand(CQuorvantelixDoc&, CMainFrame&) {}
