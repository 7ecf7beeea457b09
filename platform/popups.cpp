// Popups: message, confirmation and file selection, or the responder that answers for them.
#include "platform/ui.h"
#include "platform/ui_internal.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <string>
#include <utility>

using namespace ui_internal;

namespace ui_internal {

PopupResponder responder;

} // namespace ui_internal

void SetPopupResponder(PopupResponder r)
{
    responder = std::move(r);
}

void MessagePopup(const std::string &title, const std::string &text)
{
    if (responder) {
        responder(PopupRequest{POPUP_MESSAGE, title, text, {}, {}, {}});
        return;
    }
    if (EventProcessingDepth() > 0) {
        // A nested exec() would hold the run beneath it until OK: the box is just as modal to
        // the user, but the call returns and the run goes on.
        auto *box = new QMessageBox(QMessageBox::NoIcon, q(title), q(text), QMessageBox::Ok,
                                    panelWidget(PANEL_MAINP));
        box->setTextFormat(Qt::PlainText);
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
    if (responder)
        return responder(PopupRequest{POPUP_CONFIRM, title, text, {}, {}, {}}).result;
    QMessageBox box(QMessageBox::Question, q(title), q(text), QMessageBox::Yes | QMessageBox::No,
                    panelWidget(PANEL_MAINP));
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes ? 1 : 0;
}

namespace {

void setUpFileDialog(QFileDialog &dialog, const std::string &startPath,
                     const std::string &defaultName, const std::string &filter)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("OK"));
    dialog.setNameFilters({q(filter), QStringLiteral("*")});
    const QFileInfo start(q(startPath));
    if (start.isDir()) {
        dialog.setDirectory(start.absoluteFilePath());
        dialog.selectFile(q(defaultName));
    } else {
        dialog.setDirectory(start.absolutePath());
        dialog.selectFile(start.fileName().isEmpty() ? q(defaultName) : start.fileName());
    }
}

int chosenFile(const QFileDialog &dialog, int code, std::string &path)
{
    if (code != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return FILE_SELECT_CANCEL;
    const QString chosen = dialog.selectedFiles().first();
    path = QDir::toNativeSeparators(chosen).toStdString();
    return QFileInfo::exists(chosen) ? FILE_SELECT_EXISTING : FILE_SELECT_NEW;
}

} // namespace

int FileSelectPopup(const std::string &startPath, const std::string &defaultName,
                    const std::string &filter, const std::string &title, std::string &path)
{
    if (responder) {
        PopupAnswer a =
            responder(PopupRequest{POPUP_FILE_SELECT, title, {}, startPath, defaultName, filter});
        if (a.result > 0)
            path = a.path;
        return a.result;
    }
    QFileDialog dialog(panelWidget(PANEL_MAINP), q(title));
    setUpFileDialog(dialog, startPath, defaultName, filter);
    return chosenFile(dialog, dialog.exec(), path);
}

void FileSelectPopupThen(const std::string &startPath, const std::string &defaultName,
                         const std::string &filter, const std::string &title, FileChosen chosen)
{
    if (responder) {
        const PopupAnswer a =
            responder(PopupRequest{POPUP_FILE_SELECT, title, {}, startPath, defaultName, filter});
        chosen(a.result, a.result > 0 ? a.path : std::string());
        return;
    }
    auto *dialog = new QFileDialog(panelWidget(PANEL_MAINP), q(title));
    setUpFileDialog(*dialog, startPath, defaultName, filter);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, chosen = std::move(chosen)](int code) {
                         std::string path;
                         const int result = chosenFile(*dialog, code, path);
                         chosen(result, path);
                     });
    dialog->show();
}
