// Control values and texts, the lists of selectors and combo boxes, and a display's text as
// its accessible description.
#include "platform/ui.h"
#include "platform/ui_internal.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QSpinBox>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

using namespace ui_internal;

namespace {

// Server names from files may be in any 8-bit code: shown as UTF-8 where they are valid UTF-8,
// as Latin-1 otherwise, and kept as the bytes they were.
QString shownText(const std::string &bytes)
{
    // A stateless decoder judges the whole string at once; on any invalid sequence, such as a lone
    // byte 0xE9, the text is decoded as Latin-1 instead, which maps every byte to a character, so
    // any bytes can be shown.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (utf8.hasError())
        text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return text;
}

// Item data role that holds an entry's original bytes beside its shown text.
constexpr int RawTextRole = Qt::UserRole + 1;

std::string bytesOf(const QVariant &raw)
{
    const QByteArray b = raw.toByteArray();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

std::string comboItemBytes(const QComboBox *combo, int index)
{
    const QVariant raw = combo->itemData(index, RawTextRole);
    // Entries without stored bytes give the UTF-8 of their shown text.
    return raw.isValid() ? bytesOf(raw) : combo->itemText(index).toStdString();
}

// The bytes behind the field's text: those it was given or those of the entry it shows, as
// long as the user has not changed them.
std::string comboFieldBytes(const QComboBox *combo)
{
    const QString text = combo->currentText();
    const QVariant raw = combo->property("rawText");
    // The stored bytes count only while the field still shows exactly what they decode to; once
    // the user edits it, an entry with the same shown text is used, else the UTF-8 of the text.
    if (raw.isValid() && shownText(bytesOf(raw)) == text)
        return bytesOf(raw);
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i) == text)
            return comboItemBytes(combo, i);
    return text.toStdString();
}

} // namespace

namespace ui_internal {

// A display's text is also its accessible description: its accessible name stays its role.
void exposeText(QWidget *w, const QString &text)
{
    // Set only when the text differs, so repeated equal writes leave the widget untouched.
    if (w->accessibleDescription() != text)
        w->setAccessibleDescription(text);
}

} // namespace ui_internal

void SetCtrlVal(int panel, const char *name, unsigned value)
{
    QWidget *w = ctrl(panel, name);
    if (!w)
        return;
    // The blocker holds back the widget's signals until it goes out of scope, so a value set by
    // the program does not fire the handlers a user's change would.
    const QSignalBlocker block(w);
    if (auto *spin = qobject_cast<QSpinBox *>(w)) {
        // The maximum is raised first so the box does not clamp a larger value.
        if (static_cast<int>(value) > spin->maximum())
            spin->setMaximum(static_cast<int>(value));
        spin->setValue(static_cast<int>(value));
    } else if (auto *slider = qobject_cast<QSlider *>(w)) {
        if (static_cast<int>(value) > slider->maximum())
            slider->setMaximum(static_cast<int>(value));
        slider->setValue(static_cast<int>(value));
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
        // Combo boxes are matched by item data; an unknown value is appended as an entry showing
        // the number, so 7 adds "7" with data 7.
        int index = combo->findData(value);
        if (index < 0) {
            combo->addItem(QString::number(value), value);
            index = combo->count() - 1;
        }
        combo->setCurrentIndex(index);
    } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        button->setChecked(value != 0);
    } else if (auto *label = qobject_cast<QLabel *>(w)) {
        if (isLed(label)) {
            setLedValue(label, value);
        } else {
            // Displays are written every sample: only a changed value reaches the widget.
            char digits[16];
            // 16 bytes hold any unsigned value's digits and the terminator.
            const int n = std::snprintf(digits, sizeof digits, "%u", value);
            // Compared through a Latin-1 view, so an unchanged value builds no new QString.
            if (label->text() != QLatin1StringView(digits, n)) {
                label->setText(QString::fromLatin1(digits, n));
                exposeText(label, label->text());
            }
        }
    } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        edit->setText(QString::number(value));
    }
}

namespace {

// The value a spin box takes when its field is left: the text typed so far where the box
// accepts it (it takes typed text only then, not at each keystroke), else its value.
int typedValue(const QSpinBox *spin)
{
    QString text = spin->text();
    int pos = 0;
    // Called through QAbstractSpinBox, which declares validate public; the virtual call still
    // reaches the spin box's own validation.
    if (static_cast<const QAbstractSpinBox *>(spin)->validate(text, pos) != QValidator::Acceptable)
        return spin->value();
    bool ok = false;
    // cleanText drops prefix and suffix and the number is read in the box's locale; a number
    // outside the range falls back to the current value.
    const int typed = spin->locale().toInt(spin->cleanText(), &ok);
    return ok && typed >= spin->minimum() && typed <= spin->maximum() ? typed : spin->value();
}

} // namespace

unsigned GetCtrlVal(int panel, const char *name)
{
    QWidget *w = ctrl(panel, name);
    if (!w)
        return 0;
    if (auto *spin = qobject_cast<QSpinBox *>(w))
        return static_cast<unsigned>(typedValue(spin));
    if (auto *slider = qobject_cast<QSlider *>(w))
        return static_cast<unsigned>(slider->value());
    if (auto *combo = qobject_cast<QComboBox *>(w)) {
        const QVariant data = combo->currentData();
        // Combo boxes without item data, such as entries from InsertComboItem, report their index,
        // and 0 when nothing is selected (index -1).
        return data.isValid() ? data.toUInt()
                              : static_cast<unsigned>(std::max(0, combo->currentIndex()));
    }
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        return button->isChecked() ? 1u : 0u;
    if (auto *label = qobject_cast<QLabel *>(w)) {
        if (isLed(label))
            return ledValue(label);
        // Text that is not a number reads as 0.
        return label->text().toUInt();
    }
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return edit->text().toUInt();
    return 0;
}

void SetCtrlDouble(int panel, const char *name, double value)
{
    // Whole numbers below 1e15 print without a decimal point, so 42.0 gives "42"; other values use
    // 12 significant digits, so 0.1 gives "0.1" and 1e20 gives "1e+20".
    QString text = (std::floor(value) == value && std::fabs(value) < 1e15)
                       ? QString::number(static_cast<long long>(value))
                       : QString::number(value, 'g', 12);
    SetCtrlText(panel, name, text.toStdString());
}

void SetCtrlInt(int panel, const char *name, long long value)
{
    SetCtrlText(panel, name, std::to_string(value));
}

void SetCtrlText(int panel, const char *name, const std::string &text)
{
    QWidget *w = ctrl(panel, name);
    if (!w)
        return;
    const QSignalBlocker block(w);
    if (auto *label = qobject_cast<QLabel *>(w)) {
        const QString t = q(text);
        if (label->text() != t) {
            label->setText(t);
            exposeText(label, t);
        }
    } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        const QString t = q(text);
        if (edit->text() != t)
            edit->setText(t);
    } else if (auto *combo = qobject_cast<QComboBox *>(w); combo && combo->isEditable()) {
        // The bytes are kept as rawText so GetCtrlText returns them unchanged while the field is
        // not edited; a non-editable combo box matches no branch and is left as it is.
        combo->setProperty("rawText", QByteArray(text.data(), static_cast<qsizetype>(text.size())));
        combo->setEditText(shownText(text));
    } else if (auto *box = qobject_cast<QPlainTextEdit *>(w))
        box->appendPlainText(q(text));
}

std::string GetCtrlText(int panel, const char *name)
{
    QWidget *w = ctrl(panel, name);
    if (!w)
        return {};
    if (auto *label = qobject_cast<QLabel *>(w))
        return label->text().toStdString();
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return edit->text().toStdString();
    if (auto *combo = qobject_cast<QComboBox *>(w))
        return combo->isEditable() ? comboFieldBytes(combo) : combo->currentText().toStdString();
    if (auto *box = qobject_cast<QPlainTextEdit *>(w))
        return box->toPlainText().toStdString();
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        return button->text().toStdString();
    return {};
}

void ResetTextBox(int panel, const char *name, const std::string &text)
{
    QWidget *w = ctrl(panel, name);
    if (auto *box = qobject_cast<QPlainTextEdit *>(w))
        box->setPlainText(q(text));
    else
        SetCtrlText(panel, name, text);
}

void SetSelectorItems(int panel, const char *name,
                      const std::vector<std::pair<std::string, unsigned>> &items)
{
    auto *combo = qobject_cast<QComboBox *>(ctrl(panel, name));
    if (!combo)
        return;
    const QSignalBlocker block(combo);
    // The old entries are cleared first; each value is stored as item data, which GetCtrlVal and
    // SetCtrlVal match on.
    combo->clear();
    for (const auto &[label, value] : items)
        combo->addItem(q(label), value);
}

namespace {

// Runs a list change on a combo box and puts its field text back: Qt would otherwise show the
// entry that became current.
template <typename Change> void changeComboList(int panel, const char *name, Change change)
{
    auto *combo = qobject_cast<QComboBox *>(ctrl(panel, name));
    if (!combo)
        return;
    const QSignalBlocker block(combo);
    // Taken before the change, as Qt shows the new current entry afterwards.
    const QString text = combo->currentText();
    change(combo);
    if (combo->isEditable())
        combo->setEditText(text);
}

} // namespace

void InsertComboItem(int panel, const char *name, int index, const std::string &text)
{
    changeComboList(panel, name, [&](QComboBox *combo) {
        // The index is clamped, so on a 3-entry list -5 inserts at the front and 99 at the end.
        const int at = std::clamp(index, 0, combo->count());
        combo->insertItem(at, shownText(text));
        combo->setItemData(at, QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                           RawTextRole);
    });
}

int FindComboItem(int panel, const char *name, const std::string &text)
{
    auto *combo = qobject_cast<QComboBox *>(ctrl(panel, name));
    if (!combo)
        return -1;
    for (int i = 0; i < combo->count(); ++i)
        if (comboItemBytes(combo, i) == text)
            return i;
    return -1;
}

void DeleteComboItems(int panel, const char *name, int index, int count)
{
    changeComboList(panel, name, [&](QComboBox *combo) {
        if (index < 0 || index >= combo->count())
            return;
        // A negative count removes to the end; with 5 entries, index 1 and count 2 give end 3, and
        // entries 2 then 1 are removed, back to front so the lower indices stay valid.
        int end = count < 0 ? combo->count() : std::min(combo->count(), index + count);
        while (end-- > index)
            combo->removeItem(end);
    });
}

int ComboItemCount(int panel, const char *name)
{
    auto *combo = qobject_cast<QComboBox *>(ctrl(panel, name));
    return combo ? combo->count() : 0;
}

std::string ComboItemText(int panel, const char *name, int index)
{
    auto *combo = qobject_cast<QComboBox *>(ctrl(panel, name));
    // An out-of-range index or a missing combo box gives an empty string.
    if (!combo || index < 0 || index >= combo->count())
        return {};
    return comboItemBytes(combo, index);
}
