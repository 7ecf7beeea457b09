/*
 * Puts the brand header on the main panel. A selector fixed at build time picks one row of the
 * brand table. That row's four text lines become transparent labels in its text color, and its
 * band color, logo position and logo file set the header frame and the logo picture. A selector
 * outside 1..3 shows only the window title at a fixed place.
 */
#include "app/brand_header.h"

#include "app/panels.h"
#include "platform/files.h"
#include "platform/ui.h"

namespace {

// Fixed when the program is built.
constexpr int BrandSelector = 1;

// One label of the header: its text, its left and top position on the panel, and its point size.
struct HeaderLine {
    const char *text;
    int left, top, pointSize;
};

struct Brand {
    HeaderLine title, company, phone, web;
    uint32_t textColor;
    uint32_t bandColor;
    int logoTop, logoLeft;
    const char *logoFile;
};

const Brand brands[] = {
    {{WindowTitle, 323, 29, 19},
     {"Norvane GmbH", 15, 6, 11},
     {"Phone +49 711 555 0140", 15, 22, 11},
     {"www.norvane.example", 15, 36, 11},
     0xFFFFFF,
     0x0080FF,
     6,
     325,
     "logoNV.bmp"},
    {{WindowTitle, 15, 18, 20},
     {"Tessaly gmbh", 585, 6, 11},
     {"Phone +43 1 555 2290", 550, 23, 11},
     {"www.tessaly.example", 622, 38, 11},
     0x000000,
     0xFFFFFF,
     5,
     705,
     "logoTSY.bmp"},
    {{WindowTitle, 285, 18, 22},
     {"Orbisco GmbH", 15, 6, 11},
     {"Phone +49 89 555 7310", 15, 23, 11},
     {"www.orbisco.example", 15, 38, 11},
     0x000000,
     0xFFFFFF,
     5,
     710,
     "logoOB.bmp"},
};

void AddHeaderLabel(const char *text, int left, int top, int pointSize, uint32_t background,
                    uint32_t textColor)
{
    NewTextLabel(MAINP, text, left, top, pointSize, background, textColor);
}

} // namespace

void ShowBrandHeader()
{
    if (BrandSelector < 1 || BrandSelector > 3) {
        AddHeaderLabel(WindowTitle, 286, 20, 22, 0xFFFFFF, 0x000000);
        return;
    }
    // Selector 1 picks brands[0], the first row.
    const Brand &b = brands[BrandSelector - 1];
    for (const HeaderLine &l : {b.title, b.company, b.phone, b.web})
        AddHeaderLabel(l.text, l.left, l.top, l.pointSize, COLOR_TRANSPARENT, b.textColor);
    SetFrameColor(MAINP, "HeaderBand", b.bandColor);
    // Takes top before left, the opposite order to the labels' left, top.
    SetCtrlPos(MAINP, "LogoPicture", b.logoTop, b.logoLeft);
    // The logo sits next to the program, wherever it was started from.
    DisplayImageFile(MAINP, "LogoPicture", JoinPath(ProgramDir(), b.logoFile));
    // The logo is shown only after its position and image file have been set.
    SetCtrlVisible(MAINP, "LogoPicture", true);
}
