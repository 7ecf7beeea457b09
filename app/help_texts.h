// Right-click help texts, by callback.
#pragma once

#include "platform/ui.h"

// The help text of the control bound to `callback`, or nullptr when it has none.
const char *HelpText(CtrlCallback callback);
