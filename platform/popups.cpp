// Popups: message, confirmation and file selection, or the responder that answers for them.
#include "platform/ui.h"
#include "platform/ui_internal.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <string>
#include <utility>

using namespace ui_internal;

namespace ui_internal {

// While this holds a callable, each popup below hands its request to it and returns its answer
// instead of opening a Qt dialog.
PopupResponder responder;

} // namespace ui_internal

// Setting an empty responder sends every later popup back to its Qt dialog.
void SetPopupResponder(PopupResponder r)
{
    responder = std::move(r);
}

void MessagePopup(const std::string &title, const std::string &text)
{
    if (responder) {
        // A message request carries no start path, default name or filter, and the responder's
        // answer is ignored.
        responder(PopupRequest{POPUP_MESSAGE, title, text, {}, {}, {}});
        return;
    }
    if (EventProcessingDepth() > 0) {
        // A nested exec() would hold the run beneath it until OK: the box is just as modal to
        // the user, but the call returns and the run goes on.
        auto *box = new QMessageBox(QMessageBox::NoIcon, q(title), q(text), QMessageBox::Ok,
                                    panelWidget(PANEL_MAINP));
        // Plain text, so a title or text holding markup is shown exactly as written.
        box->setTextFormat(Qt::PlainText);
        // Nothing keeps the pointer, so the box deletes itself once the user closes it.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, q(title), q(text), QMessageBox::Ok,
                    panelWidget(PANEL_MAINP));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

int ConfirmPopup(const std::string &title, const std::string &text)
{
    // The responder's result is returned unchanged, so it alone decides what counts as a yes.
    if (responder)
        return responder(PopupRequest{POPUP_CONFIRM, title, text, {}, {}, {}}).result;
    QMessageBox box(QMessageBox::Question, q(title), q(text), QMessageBox::Yes | QMessageBox::No,
                    panelWidget(PANEL_MAINP));
    box.setTextFormat(Qt::PlainText);
    // Yes gives 1; No, or closing the box any other way, gives 0.
    return box.exec() == QMessageBox::Yes ? 1 : 0;
}

namespace {

// Any name is accepted, existing or new, and overwriting raises no question; chosenFile then tells
// which kind was chosen.
void setUpFileDialog(QFileDialog &dialog, const std::string &startPath,
                     const std::string &defaultName, const std::string &filter)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("OK"));
    // The caller's filter is listed first, so it is the one selected; "*" lets the user see every
    // file.
    dialog.setNameFilters({q(filter), QStringLiteral("*")});
    const QFileInfo start(q(startPath));
    // A directory start opens there with defaultName proposed; otherwise the path is split, so
    // "/data/run.csv" opens /data with "run.csv" selected, and an empty file-name part falls back
    // to defaultName.
    if (start.isDir()) {
        dialog.setDirectory(start.absoluteFilePath());
        dialog.selectFile(q(defaultName));
    } else {
        dialog.setDirectory(start.absolutePath());
        dialog.selectFile(start.fileName().isEmpty() ? q(defaultName) : start.fileName());
    }
}

// A rejected dialog, or one with nothing selected, gives FILE_SELECT_CANCEL and leaves path
// untouched; otherwise the first selection is written with native separators.
int chosenFile(const QFileDialog &dialog, int code, std::string &path)
{
    if (code != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return FILE_SELECT_CANCEL;
    const QString chosen = dialog.selectedFiles().first();
    path = QDir::toNativeSeparators(chosen).toStdString();
    // Existence is checked on the chosen name, so a name typed for a file not yet on disk gives
    // FILE_SELECT_NEW.
    return QFileInfo::exists(chosen) ? FILE_SELECT_EXISTING : FILE_SELECT_NEW;
}

} // namespace

int FileSelectPopup(const std::string &startPath, const std::string &defaultName,
                    const std::string &filter, const std::string &title, std::string &path)
{
    if (responder) {
        PopupAnswer a =
            responder(PopupRequest{POPUP_FILE_SELECT, title, {}, startPath, defaultName, filter});
        // The path is written only for a positive result, so a cancel leaves the caller's path as
        // it was.
        if (a.result > 0)
            path = a.path;
        return a.result;
    }
    QFileDialog dialog(panelWidget(PANEL_MAINP), q(title));
    setUpFileDialog(dialog, startPath, defaultName, filter);
    // exec() is evaluated as an argument, so the call blocks until the dialog closes and
    // chosenFile then reads its final selection.
    return chosenFile(dialog, dialog.exec(), path);
}

namespace {

// The chooser of FileSelectPopupThen, kept and shown again: building and destroying a file
// dialog takes the program's thread for long enough to delay a run's frames.
QPointer<QFileDialog> laterDialog;
// The callback waiting on laterDialog; it is emptied as the dialog finishes, so each request is
// answered at most once.
FileChosen laterChosen;

// The dialog is built and wired once; QPointer becomes null if the dialog is destroyed, and the
// next call then builds a new one.
QFileDialog &chooserForLater()
{
    if (!laterDialog) {
        laterDialog = new QFileDialog(panelWidget(PANEL_MAINP));
        laterDialog->setOption(QFileDialog::DontUseNativeDialog, true);
        laterDialog->setWindowModality(Qt::ApplicationModal);
        // The dialog is also the connection's context, so the connection ends when the dialog is
        // destroyed.
        QObject::connect(laterDialog, &QDialog::finished, laterDialog, [](int code) {
            std::string path;
            const int result = chosenFile(*laterDialog, code, path);
            // The callback is moved out and cleared before it runs, so a callback that starts a
            // new request can set laterChosen without this call overwriting it afterwards.
            FileChosen chosen = std::move(laterChosen);
            laterChosen = nullptr;
            if (chosen)
                chosen(result, path);
        });
    }
    return *laterDialog;
}

} // namespace

// Builds and polishes the chooser before its first use, so that cost is not paid when a request
// arrives; it is skipped when a responder answers popups or there is no main panel.
void ui_internal::PrepareFileChooser()
{
    if (!responder && panelWidget(PANEL_MAINP))
        chooserForLater().ensurePolished();
}

void FileSelectPopupThen(const std::string &startPath, const std::string &defaultName,
                         const std::string &filter, const std::string &title, FileChosen chosen)
{
    if (responder) {
        const PopupAnswer a =
            responder(PopupRequest{POPUP_FILE_SELECT, title, {}, startPath, defaultName, filter});
        // As in FileSelectPopup, a path is passed only with a positive result; otherwise the path
        // is an empty string.
        chosen(a.result, a.result > 0 ? a.path : std::string());
        return;
    }
    QFileDialog &dialog = chooserForLater();
    // The chooser is modal: a second request can only come from code, and replaces the first.
    laterChosen = std::move(chosen);
    dialog.setWindowTitle(q(title));
    setUpFileDialog(dialog, startPath, defaultName, filter);
    // show() returns at once; the answer arrives through the finished connection made in
    // chooserForLater.
    dialog.show();
}
