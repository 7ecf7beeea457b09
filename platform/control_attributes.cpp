// Control attributes: dimmed, visible, indicator mode, colours and positions, labels made at
// run time and pictures.
#include "platform/ui.h"
#include "platform/ui_internal.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <string>

using namespace ui_internal;

namespace ui_internal {

// Only grows, so each label NewTextLabel makes gets a new name within the run: HeaderLabel1,
// HeaderLabel2, and so on.
int labelCount = 0;

QColor fromRgb(uint32_t rgb)
{
    // 0x336699 gives red 0x33, green 0x66 and blue 0x99; the top byte is ignored.
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

void applyFaceColor(QPushButton *button, uint32_t rgb)
{
    // The property keeps the 0xRRGGBB value that GetButtonColor returns; the palette is not read
    // back.
    button->setProperty("faceColor", rgb);
    QPalette pal = button->palette();
    pal.setColor(QPalette::Button, fromRgb(rgb));
    button->setPalette(pal);
}

} // namespace ui_internal

void SetCtrlDimmed(int panel, const char *name, bool dimmed)
{
    if (QWidget *w = ctrl(panel, name))
        w->setEnabled(!dimmed);
}

bool IsCtrlDimmed(int panel, const char *name)
{
    QWidget *w = ctrl(panel, name);
    // WA_ForceDisabled is set only by setEnabled(false) on this widget itself, so a control inside
    // a disabled parent reads as dimmed only when it was dimmed itself.
    return w && w->testAttribute(Qt::WA_ForceDisabled);
}

std::string GetCtrlToolTip(int panel, const char *name)
{
    QWidget *w = ctrl(panel, name);
    return w ? w->toolTip().toStdString() : std::string();
}

void SetCtrlVisible(int panel, const char *name, bool visible)
{
    QWidget *w = ctrl(panel, name);
    if (!w)
        return;
    w->setVisible(visible);
    // A field's caption comes and goes with it.
    if (QWidget *parent = w->parentWidget())
        for (QLabel *caption : parent->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
            if (caption->buddy() == w)
                caption->setVisible(visible);
}

bool IsCtrlVisible(int panel, const char *name)
{
    QWidget *w = ctrl(panel, name);
    // isHidden reports the control's own flag, so a control on a hidden panel still counts as
    // visible if it was not hidden itself.
    return w && !w->isHidden();
}

void SetCtrlIndicator(int panel, const char *name, bool indicator)
{
    QWidget *w = ctrl(panel, name);
    if (!w)
        return;
    w->setProperty("indicator", indicator);
    // Spin boxes turn read-only and lose their arrows, line edits turn read-only, and any other
    // widget stops taking mouse events and focus; clearing the mode restores StrongFocus for
    // those.
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(w)) {
        spin->setReadOnly(indicator);
        spin->setButtonSymbols(indicator ? QAbstractSpinBox::NoButtons
                                         : QAbstractSpinBox::UpDownArrows);
    } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        edit->setReadOnly(indicator);
    } else {
        w->setAttribute(Qt::WA_TransparentForMouseEvents, indicator);
        w->setFocusPolicy(indicator ? Qt::NoFocus : Qt::StrongFocus);
    }
}

bool IsCtrlIndicator(int panel, const char *name)
{
    QWidget *w = ctrl(panel, name);
    return w && w->property("indicator").toBool();
}

void SetButtonColor(int panel, const char *name, uint32_t rgb)
{
    // A null name is turned away before ctrl is asked for it.
    if (!name)
        return;
    if (auto *button = qobject_cast<QPushButton *>(ctrl(panel, name)))
        applyFaceColor(button, rgb);
}

uint32_t GetButtonColor(int panel, const char *name)
{
    QWidget *w = ctrl(panel, name);
    // 0 when the control is missing or its colour was never set, as an unset property converts to
    // 0.
    return w ? w->property("faceColor").toUInt() : 0;
}

void SetCtrlPos(int panel, const char *name, int top, int left)
{
    if (QWidget *w = ctrl(panel, name))
        w->move(left, top);
}

void GetCtrlPos(int panel, const char *name, int &top, int &left)
{
    top = left = 0;
    if (QWidget *w = ctrl(panel, name)) {
        top = w->y();
        left = w->x();
    }
}

void SetFrameColor(int panel, const char *name, uint32_t rgb)
{
    QWidget *w = ctrl(panel, name);
    if (!w)
        return;
    w->setProperty("frameColor", rgb);
    QPalette pal = w->palette();
    // A combo box paints its face from the Button role, other widgets from Window; auto-fill makes
    // the Window colour actually painted.
    pal.setColor(qobject_cast<QComboBox *>(w) ? QPalette::Button : QPalette::Window, fromRgb(rgb));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

uint32_t GetFrameColor(int panel, const char *name)
{
    QWidget *w = ctrl(panel, name);
    return w ? w->property("frameColor").toUInt() : 0;
}

std::string NewTextLabel(int panel, const std::string &text, int left, int top, int pointSize,
                         uint32_t background, uint32_t textColor)
{
    QWidget *p = panelWidget(panel);
    if (!p)
        return {};
    auto *label = new QLabel(p);
    // Pre-increment, so the first label is HeaderLabel1.
    const QString name = QStringLiteral("HeaderLabel%1").arg(++labelCount);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    QFont font = QApplication::font();
    font.setPointSize(pointSize);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, fromRgb(textColor));
    // COLOR_TRANSPARENT leaves the background unfilled, so the panel shows through.
    if (background != COLOR_TRANSPARENT) {
        pal.setColor(QPalette::Window, fromRgb(background));
        label->setAutoFillBackground(true);
    }
    label->setPalette(pal);
    label->setText(q(text));
    label->setAccessibleName(q(text));
    label->adjustSize();
    label->move(left, top);
    label->show();
    label->raise();
    // Registering the label under its name lets ctrl(panel, name) find it like any loaded control.
    panels[panel].controls.insert(name, label);
    controlsChanged();
    return name.toStdString();
}

bool DisplayImageFile(int panel, const char *name, const std::string &file)
{
    auto *label = qobject_cast<QLabel *>(ctrl(panel, name));
    if (!label)
        return false;
    QPixmap pixmap;
    if (!pixmap.load(q(file))) {
        // A failed load clears the old picture, so no earlier image stays on show.
        label->clear();
        return false;
    }
    label->setPixmap(pixmap);
    // The label is fixed to the picture's size, so it shows the picture unscaled.
    label->setFixedSize(pixmap.size());
    return true;
}
