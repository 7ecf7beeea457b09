// The brand header: title, company lines and logo across the top of the main window.
#pragma once

void ShowBrandHeader();
