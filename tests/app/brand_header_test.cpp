/*
 * Checks the header the start builds on the main window: white labels at fixed positions and sizes
 * on a coloured band, with the logo picture beside them. A second test deletes the logo image,
 * runs StartUp itself and checks that the start still shows the main panel, with the picture
 * visible but empty. Both helpers search QApplication's list of all widgets, so they find whatever
 * the start created, whichever panel it sits on.
 */
#include "app/shell.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "tests/support/harness.h"

#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>
#include <map>

namespace {

// The header labels the start created on the main window, by text.
std::map<std::string, QLabel *> headerLabels()
{
    // Keyed by text, so two header labels with the same text would count once and the size check
    // in the test would fail.
    std::map<std::string, QLabel *> labels;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *label = qobject_cast<QLabel *>(w);
            label && label->objectName().startsWith(QLatin1String("HeaderLabel")))
            labels[label->text().toStdString()] = label;
    return labels;
}

// The first widget named LogoPicture; nullptr when there is none, and also when it is not a
// QLabel, because qobject_cast gives nullptr then.
QLabel *logo()
{
    for (QWidget *w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String("LogoPicture"))
            return qobject_cast<QLabel *>(w);
    return nullptr;
}

TEST(BrandHeader, TitleAndCompanyLinesInWhiteOnTheBandWithTheLogo)
{
    AppHarness app(true);
    const auto labels = headerLabels();
    // Four header labels are expected; only the window title and the company line are checked by
    // text and position, while all four are checked for white text.
    ASSERT_EQ(4u, labels.size());
    ASSERT_TRUE(labels.count(WindowTitle));
    ASSERT_TRUE(labels.count("Norvane GmbH"));
    const QLabel *title = labels.at(WindowTitle);
    EXPECT_EQ(QPoint(323, 29), title->pos());
    EXPECT_EQ(19, title->font().pointSize());
    EXPECT_EQ(QPoint(15, 6), labels.at("Norvane GmbH")->pos());
    for (const auto &[text, label] : labels)
        EXPECT_EQ(QColor(Qt::white), label->palette().color(QPalette::WindowText)) << text;

    // The band's frame colour, compared as a 0xRRGGBB value.
    EXPECT_EQ(0x0080FFu, GetFrameColor(MAINP, "HeaderBand"));
    int top = 0, left = 0;
    GetCtrlPos(MAINP, "LogoPicture", top, left);
    EXPECT_EQ(6, top);
    EXPECT_EQ(325, left);
    EXPECT_TRUE(IsCtrlVisible(MAINP, "LogoPicture"));
    ASSERT_NE(nullptr, logo());
    // A loaded image leaves a non-null pixmap; the second test expects a null one once the file is
    // gone.
    EXPECT_FALSE(logo()->pixmap().isNull());
}

TEST(BrandHeader, MissingLogoLeavesAnEmptyVisiblePictureAndTheStartGoesOn)
{
    AppHarness app;
    // The logo file is deleted and offline settings are written before StartUp is called here by
    // hand, so the start meets a missing image.
    ASSERT_TRUE(DeleteFile(app.path("logoNV.bmp")));
    WriteOfflineSettings(app.dir());
    StartUp();
    EXPECT_TRUE(IsPanelVisible(MAINP));
    EXPECT_TRUE(IsCtrlVisible(MAINP, "LogoPicture"));
    ASSERT_NE(nullptr, logo());
    EXPECT_TRUE(logo()->pixmap().isNull());
    // TIMEOUT in the data panel's status shows the start carried on past the missing logo to the
    // link with the offline settings.
    EXPECT_EQ("TIMEOUT", GetCtrlText(DATAP, "CBF_DispStatus"));
}

} // namespace
