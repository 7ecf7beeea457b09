// Panels: loading them from the resource file, their table and geometry, and the reset of the
// whole user interface.
#include "platform/strip_chart.h"
#include "platform/ui.h"
#include "platform/ui_internal.h"
#include "platform/xy_graph.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QUiLoader>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace ui_internal;

namespace ui_internal {

std::map<int, Panel> panels;

QWidget *panelWidget(int panel)
{
    auto it = panels.find(panel);
    return it == panels.end() ? nullptr : it->second.widget.data();
}

namespace {

// Loops name the same few controls thousands of times a second: the last lookups are kept by
// the name's address and checked against the name itself, so most cost no text conversion.
struct RecentLookup {
    unsigned generation = 0;
    int panel = 0;
    const char *address = nullptr;
    char name[40] = {};
    QPointer<QWidget> widget;
};
std::array<RecentLookup, 32> recent;
unsigned generation = 1;

} // namespace

void controlsChanged()
{
    ++generation;
}

QWidget *ctrl(int panel, const char *name)
{
    RecentLookup &r = recent[(reinterpret_cast<uintptr_t>(name) >> 3) % recent.size()];
    if (r.generation == generation && r.panel == panel && r.address == name &&
        std::strcmp(r.name, name) == 0)
        return r.widget.data();
    auto it = panels.find(panel);
    if (it == panels.end())
        return nullptr;
    QWidget *w = it->second.controls.value(q(name)).data();
    if (std::strlen(name) < sizeof r.name) {
        r.generation = generation;
        r.panel = panel;
        r.address = name;
        std::strcpy(r.name, name);
        r.widget = w;
    }
    return w;
}

} // namespace ui_internal

namespace {

class Loader : public QUiLoader {
public:
    QWidget *createWidget(const QString &className, QWidget *parent, const QString &name) override
    {
        QWidget *w = nullptr;
        if (className == QLatin1String("StripChart"))
            w = new StripChart(parent);
        else if (className == QLatin1String("XYGraph"))
            w = new XYGraph(parent);
        else
            return QUiLoader::createWidget(className, parent, name);
        w->setObjectName(name);
        return w;
    }
};

std::map<std::string, std::unique_ptr<QWidget>> loadedFiles; // resource roots by path

void prepareControls(QWidget *root, Panel &panel)
{
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        panel.controls.insert(w->objectName(), w);
        // Outside text (sensor, files, paths) must never be read as markup.
        if (auto *label = qobject_cast<QLabel *>(w)) {
            if (label->textFormat() == Qt::AutoText)
                label->setTextFormat(Qt::PlainText);
            if (label->textFormat() == Qt::PlainText && !label->accessibleName().isEmpty())
                exposeText(label, label->text());
            if (label->property("led").toBool())
                paintAsLed(label);
            // Panels place their controls by hand: a label's size never follows its text, and
            // saying so spares a layout request to the panel each time a display changes.
            label->setFixedSize(label->size());
        }
        if (auto *combo = qobject_cast<QComboBox *>(w)) {
            for (int i = 0; i < combo->count(); ++i)
                if (!combo->itemData(i).isValid())
                    combo->setItemData(i, i);
            if (combo->isEditable())
                combo->setInsertPolicy(QComboBox::NoInsert);
        }
        if (auto *spin = qobject_cast<QAbstractSpinBox *>(w))
            spin->setKeyboardTracking(false);
        if (auto *button = qobject_cast<QPushButton *>(w))
            applyFaceColor(button, 0xE0E0E0);
    }
}

} // namespace

int LoadPanel(int parent, const std::string &uiPath, int number)
{
    static const char *const names[] = {"",      "DATAP", "GRAPHP", "INTERFACEP",
                                        "MAINP", "PARAP", "RECP"};
    if (number < 1 || number > 6 || !relay)
        return -1;
    auto file = loadedFiles.find(uiPath);
    if (file == loadedFiles.end()) {
        QFile f(q(uiPath));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        Loader loader;
        std::unique_ptr<QWidget> root(loader.load(&f));
        if (!root)
            return -1;
        file = loadedFiles.emplace(uiPath, std::move(root)).first;
    }
    auto *w = file->second->findChild<QWidget *>(q(names[number]), Qt::FindDirectChildrenOnly);
    if (!w)
        return -1;
    w->hide();
    if (parent == 0) {
        w->setParent(nullptr, Qt::Window);
        relay->panelNumbers.insert(w, number);
        w->installEventFilter(relay);
    } else {
        QWidget *p = panelWidget(parent);
        if (!p)
            return -1;
        w->setParent(p);
    }
    controlsChanged();
    Panel &panel = panels[number];
    panel.widget = w;
    panel.controls.clear();
    panel.callback = nullptr;
    prepareControls(w, panel);
    return number;
}

void DiscardPanel(int panel)
{
    controlsChanged();
    QWidget *w = panelWidget(panel);
    for (auto it = panels.begin(); it != panels.end();) {
        QWidget *pw = it->second.widget;
        if (!pw || pw == w || (w && w->isAncestorOf(pw)))
            it = panels.erase(it);
        else
            ++it;
    }
    if (w) {
        relay->panelNumbers.remove(w);
        delete w;
    }
}

void DisplayPanel(int panel)
{
    if (QWidget *w = panelWidget(panel)) {
        w->show();
        if (!w->isWindow())
            w->raise();
    }
}

void HidePanel(int panel)
{
    if (QWidget *w = panelWidget(panel))
        w->hide();
}

bool IsPanelVisible(int panel)
{
    QWidget *w = panelWidget(panel);
    return w && !w->isHidden();
}

void SetPanelTitle(int panel, const std::string &title)
{
    if (QWidget *w = panelWidget(panel))
        w->setWindowTitle(q(title));
}

std::string GetPanelTitle(int panel)
{
    QWidget *w = panelWidget(panel);
    return w ? w->windowTitle().toStdString() : std::string();
}

namespace {

// Qt keeps a rectangle's right and bottom edges in an int: keep any coordinate far enough from
// the int limits that no edge can overflow, whatever a damaged file asked for.
int screenCoordinate(int value)
{
    return std::clamp(value, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

} // namespace

void SetPanelPos(int panel, int top, int left)
{
    QWidget *w = panelWidget(panel);
    if (!w)
        return;
    top = screenCoordinate(top);
    left = screenCoordinate(left);
    // move() places a window's frame; GetPanelGeometry reports the client area, so a stored
    // position would creep by the frame on every run.
    if (w->isWindow())
        w->setGeometry(left, top, w->width(), w->height());
    else
        w->move(left, top);
}

void SetPanelSize(int panel, int height, int width)
{
    if (QWidget *w = panelWidget(panel))
        w->resize(std::clamp(width, 0, QWIDGETSIZE_MAX), std::clamp(height, 0, QWIDGETSIZE_MAX));
}

bool PanelFitsScreens(int top, int left, int height, int width)
{
    if (height <= 0 || width <= 0)
        return false;
    // Wider than 2^24 or beyond the int range cannot lie on any screen; stop before QRect
    // arithmetic could overflow.
    const long long right = static_cast<long long>(left) + width;
    const long long bottom = static_cast<long long>(top) + height;
    if (width > QWIDGETSIZE_MAX || height > QWIDGETSIZE_MAX || right > QWIDGETSIZE_MAX ||
        bottom > QWIDGETSIZE_MAX || left < -QWIDGETSIZE_MAX || top < -QWIDGETSIZE_MAX)
        return false;
    QRegion screens;
    for (QScreen *screen : QGuiApplication::screens())
        screens += screen->availableGeometry();
    return !screens.isEmpty() && (QRegion(left, top, width, height) - screens).isEmpty();
}

void GetPanelGeometry(int panel, int &top, int &left, int &height, int &width)
{
    top = left = height = width = 0;
    if (QWidget *w = panelWidget(panel)) {
        const QRect g = w->isWindow() && w->isMaximized() ? w->normalGeometry() : w->geometry();
        const QRect r = g.isValid() ? g : w->geometry();
        top = r.top();
        left = r.left();
        height = r.height();
        width = r.width();
    }
}

void CenterPanel(int panel)
{
    QWidget *w = panelWidget(panel);
    if (!w)
        return;
    QScreen *screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect avail = screen->availableGeometry();
    // Before the window is first shown its frame is not known: centre the client area.
    if (!w->isVisible()) {
        w->setGeometry(avail.left() + (avail.width() - w->width()) / 2,
                       avail.top() + (avail.height() - w->height()) / 2, w->width(), w->height());
        return;
    }
    // move() places the frame, so centre the frame, title bar included.
    const QSize frame = w->frameGeometry().size();
    w->move(avail.left() + (avail.width() - frame.width()) / 2,
            avail.top() + (avail.height() - frame.height()) / 2);
}

ScreenFit FitOnScreen(int top, int left, int height, int width, int minHeight, int minWidth,
                      int areaTop, int areaLeft, int areaHeight, int areaWidth, int titleBar)
{
    ScreenFit f;
    f.width = std::min(width, areaWidth);
    f.height = std::min(height, areaHeight - titleBar);
    f.scroll = f.width < minWidth || f.height < minHeight;
    f.left = std::clamp(left, areaLeft, areaLeft + areaWidth - f.width);
    f.top = std::clamp(top, areaTop + titleBar, areaTop + areaHeight - f.height);
    return f;
}

namespace {

// The panels keep their places and sizes; the window shows them through a scroll area from the
// start, so whatever size the window is given later (a drag, a smaller screen), every control
// can be scrolled to instead of being cut off.
void scrollPanels(QWidget *w, int minHeight, int minWidth)
{
    if (w->findChild<QScrollArea *>(QStringLiteral("PanelScroll"), Qt::FindDirectChildrenOnly))
        return;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("PanelScrollContent"));
    content->setFixedSize(std::max(minWidth, w->childrenRect().right() + 1),
                          std::max(minHeight, w->childrenRect().bottom() + 1));
    for (QWidget *child : w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow())
            continue;
        const bool hidden = child->isHidden();
        const QPoint at = child->pos();
        child->setParent(content);
        child->move(at);
        child->setVisible(!hidden);
    }
    auto *area = new QScrollArea(w);
    area->setObjectName(QStringLiteral("PanelScroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(content);
    auto *layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(area);
}

} // namespace

void FitPanelToScreen(int panel, int minHeight, int minWidth, int titleBar)
{
    QWidget *w = panelWidget(panel);
    if (!w || !w->isWindow())
        return;
    scrollPanels(w, minHeight, minWidth);
    if (w->isMaximized())
        return;
    QScreen *screen = QGuiApplication::screenAt(w->geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect a = screen->availableGeometry();
    const QRect g = w->geometry();
    ScreenFit f = FitOnScreen(g.top(), g.left(), g.height(), g.width(), minHeight, minWidth,
                              a.top(), a.left(), a.height(), a.width(), titleBar);
    if (f.scroll) {
        // Room for the scroll bar beside the panels where the screen has it.
        const int bar = w->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        const int width = f.height < minHeight ? std::max(g.width(), minWidth + bar) : g.width();
        const int height = f.width < minWidth ? std::max(g.height(), minHeight + bar) : g.height();
        f = FitOnScreen(g.top(), g.left(), height, width, minHeight, minWidth, a.top(), a.left(),
                        a.height(), a.width(), titleBar);
    }
    w->setGeometry(f.left, f.top, f.width, f.height);
}

void SetPanelZoom(int panel, int zoom)
{
    QWidget *w = panelWidget(panel);
    if (!w)
        return;
    Qt::WindowStates s = w->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (zoom == ZOOM_MINIMIZED)
        s |= Qt::WindowMinimized;
    else if (zoom == ZOOM_MAXIMIZED)
        s |= Qt::WindowMaximized;
    w->setWindowState(s);
}

int GetPanelZoom(int panel)
{
    QWidget *w = panelWidget(panel);
    if (!w)
        return ZOOM_NORMAL;
    if (w->windowState() & Qt::WindowMinimized)
        return ZOOM_MINIMIZED;
    if (w->windowState() & Qt::WindowMaximized)
        return ZOOM_MAXIMIZED;
    return ZOOM_NORMAL;
}

void ResetUi()
{
    responder = nullptr;
    wirings.clear();
    if (relay) {
        relay->controlIds.clear();
        relay->panelNumbers.clear();
    }
    std::vector<QWidget *> windows;
    for (auto &entry : panels)
        if (entry.second.widget && entry.second.widget->isWindow())
            windows.push_back(entry.second.widget);
    panels.clear();
    controlsChanged();
    for (QWidget *w : windows)
        delete w;
    for (auto &entry : loadedFiles)
        entry.second.reset();
    loadedFiles.clear();
    SetQuitRequested(false);
    labelCount = 0;
}
