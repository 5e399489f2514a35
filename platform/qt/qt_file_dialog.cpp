#include "platform/qt/qt_file_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <system_error>

namespace {

// With OFN_PATHMUSTEXIST a name in a folder that does not exist is refused
// and the dialog stays up, as the platform's does; Qt's would accept it.
class FileDialog final : public QFileDialog {
 public:
  FileDialog(QWidget* parent, const QString& caption, const QString& directory, bool pathMustExist)
      : QFileDialog(parent, caption, directory), pathMustExist_(pathMustExist) {}

 protected:
  void accept() override {
    const QStringList files = selectedFiles();
    if (pathMustExist_ && !files.isEmpty()) {
      const QFileInfo chosen(files.first());
      if (!chosen.isDir() && !QFileInfo(chosen.absolutePath()).isDir()) {
        QMessageBox::warning(this, windowTitle(),
                             QString("%1\nPath does not exist.\nCheck the path and try again.")
                                 .arg(QDir::toNativeSeparators(chosen.absoluteFilePath())));
        return;
      }
    }
    QFileDialog::accept();
  }

 private:
  bool pathMustExist_;
};

}  // namespace

QString QtNameFilter(const FileFilter& filter) {
  QStringList patterns = QString::fromStdString(filter.pattern).split(';', Qt::SkipEmptyParts);
  for (QString& pattern : patterns) {
    if (pattern == "*.*") pattern = "*";
  }
  return QString("%1 (%2)").arg(QString::fromStdString(filter.description), patterns.join(' '));
}

FileChoice RunFileDialog(const FileDialogRequest& request, bool save,
                         const std::function<void(QFileDialog&)>& shown) {
  QWidget* owner = dynamic_cast<QWidget*>(request.owner);
  FileDialog dialog(owner, QString::fromStdString(request.title), QString::fromStdString(request.initialDirectory),
                    (request.flags & OFN_PATHMUSTEXIST) != 0);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // A save dialog takes new names whatever the flags say; an open dialog
  // with OFN_FILEMUSTEXIST only names of existing files.
  dialog.setFileMode(!save && (request.flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile
                                                                  : QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !(request.flags & OFN_OVERWRITEPROMPT));
  dialog.setSizeGripEnabled((request.flags & OFN_ENABLESIZING) != 0);
  if (owner) dialog.setWindowModality(Qt::WindowModal);

  QStringList filters;
  for (const FileFilter& filter : request.filters) filters << QtNameFilter(filter);
  dialog.setNameFilters(filters);
  if (request.filterIndex >= 1 && request.filterIndex <= filters.size()) {
    dialog.selectNameFilter(filters[request.filterIndex - 1]);
  }
  if (!request.defaultExtension.empty()) dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
  if (!request.fileName.empty()) dialog.selectFile(QString::fromStdString(request.fileName));

  if (shown) QTimer::singleShot(0, &dialog, [&dialog, shown] { shown(dialog); });
  if (dialog.exec() != QDialog::Accepted) return FileChoice{};
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return FileChoice{};

  const QFileInfo chosen(files.first());
  FileChoice choice;
  choice.ok = 1;
  choice.path = chosen.absoluteFilePath().toStdString();
  choice.fileTitle = chosen.fileName().toStdString();
  std::error_code error;
  std::filesystem::current_path(chosen.absolutePath().toStdString(), error);
  return choice;
}
