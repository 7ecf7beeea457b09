#include "app/panel_settings.h"

void ReadPanelSettings() {}
void WritePanelSettings() {}
