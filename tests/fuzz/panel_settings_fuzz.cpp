// "PanelSettings.cfg" from any bytes, read and applied to the real main window (offscreen), as
// the start does it, then shown and written back as the close does it.
#include "app/panel_settings.h"
#include "app/shell.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "tests/fuzz/fuzz_check.h"

#include <QApplication>
#include <QFile>
#include <QRect>
#include <QScreen>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Alive for the whole run: libFuzzer calls the target until the process ends.
int qtArgc = 1;
char qtName[] = "panel_settings_fuzz";
char *qtArgv[] = {qtName, nullptr};
QApplication *application = nullptr;
QTemporaryDir *programDir = nullptr;

// The space the screens offer a window.
QRect AvailableSpace()
{
    QRect space;
    for (const QScreen *screen : QGuiApplication::screens())
        space = space.united(screen->availableGeometry());
    return space;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    application = new QApplication(qtArgc, qtArgv);
    if (!InitRunTime(qtArgc, qtArgv))
        std::abort();
    programDir = new QTemporaryDir();
    const std::string dir = programDir->path().toStdString();
    SetProgramDir(dir);
    for (const char *name : {"KestraV10.ui", "logoNV.bmp"})
        QFile::copy(QStringLiteral(KESTRA_SOURCE_DIR "/") + name,
                    QString::fromStdString(JoinPath(dir, name)));
    if (!LoadPanels())
        std::abort();
    PanelSettingsPath = JoinPath(dir, "PanelSettings.cfg");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);

    // The text the program writes reads back as the placement it was written from.
    PanelPlacement placement;
    if (ParsePanelSettings(text, placement)) {
        PanelPlacement again;
        FUZZ_CHECK(ParsePanelSettings(PanelSettingsText(placement), again));
        FUZZ_CHECK(again.zoom == placement.zoom && again.left == placement.left &&
                   again.top == placement.top && again.width == placement.width &&
                   again.height == placement.height);
    }

    // A fresh window of the default placement, then the start's reading of the file.
    HidePanel(MAINP);
    SetPanelZoom(MAINP, ZOOM_NORMAL);
    SetPanelSize(MAINP, 548, 790);
    SetPanelPos(MAINP, 40, 10);
    FUZZ_CHECK(WriteFileAtomic(PanelSettingsPath, text));
    ReadPanelSettings();

    if (GetPanelZoom(MAINP) != ZOOM_MAXIMIZED) {
        // Whatever the file said, the window can be seen and handled on the screens there are.
        int top = 0, left = 0, height = 0, width = 0;
        GetPanelGeometry(MAINP, top, left, height, width);
        const QRect space = AvailableSpace();
        FUZZ_CHECK(width > 0 && height > 0);
        FUZZ_CHECK(width <= space.width() && height <= space.height());
    }
    DisplayPanel(MAINP);
    QCoreApplication::processEvents();

    // The close writes the placement back; the next start can read it.
    WritePanelSettings();
    std::string written;
    FUZZ_CHECK(ReadFileBytes(PanelSettingsPath, written));
    PanelPlacement kept;
    FUZZ_CHECK(ParsePanelSettings(written, kept));
    return 0;
}
