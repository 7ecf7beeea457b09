#include "app/help_texts.h"

#include "app/callbacks.h"

const char *HelpText(CtrlCallback)
{
    return nullptr;
}
