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
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return FILE_SELECT_CANCEL;
    const QString chosen = dialog.selectedFiles().first();
    path = QDir::toNativeSeparators(chosen).toStdString();
    return QFileInfo::exists(chosen) ? FILE_SELECT_EXISTING : FILE_SELECT_NEW;
}
