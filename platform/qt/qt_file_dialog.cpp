#include "platform/qt/qt_file_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/qt/dialog_look.h"
#include "resources/dialog_template.h"

namespace {

// The entry selected in the file type box, counted from 0; -1 when there is
// none. Its position, not its text: the texts hide the patterns Qt matches on.
int SelectedEntry(const QFileDialog& dialog) {
  const auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
  return types ? types->currentIndex() : -1;
}

// With OFN_PATHMUSTEXIST a name in a folder that does not exist is refused
// and the dialog stays up, as the platform's does; Qt's would accept it.
class FileDialog final : public QFileDialog {
 public:
  FileDialog(QWidget* parent, const QString& caption, const QString& directory, bool pathMustExist)
      : QFileDialog(parent, caption, directory), pathMustExist_(pathMustExist) {}

 protected:
  void accept() override {
    // As the platform's dialog does, a name typed without an extension gets
    // the one of the entry selected (its first pattern's), not always the
    // first entry's; before the question about replacing, which asks about
    // the final name.
    const qsizetype selected = SelectedEntry(*this);
    if (selected >= 0 && selected < suffixes_.size() && !suffixes_[selected].isEmpty()) {
      setDefaultSuffix(suffixes_[selected]);
    }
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

 public:
  // The extension each entry adds to a bare name; none for "*.*".
  void SuffixesByFilter(const std::vector<FileFilter>& filters) {
    suffixes_.clear();
    for (const FileFilter& filter : filters) {
      const std::string& patterns = filter.pattern;
      const std::string first = patterns.substr(0, patterns.find(';'));
      const bool named = first.size() > 2 && first.compare(0, 2, "*.") == 0 && first != "*.*";
      suffixes_ << (named ? QString::fromStdString(first.substr(2)) : QString());
    }
  }

 private:
  bool pathMustExist_;
  QStringList suffixes_;
};

// The detail view's columns after the name: Size, Type, Date Modified.
constexpr int kFirstDetailColumn = 1;
constexpr int kLastDetailColumn = 3;

// Each detail column as wide as its longest entry (and its title), and the
// name column over the rest of the view; left to the user once they are set.
void FitColumns(QTreeView* view) {
  QHeaderView* header = view->header();
  int details = 0;
  for (int column = kFirstDetailColumn; column <= kLastDetailColumn && column < header->count(); ++column) {
    view->resizeColumnToContents(column);
    details += header->sectionSize(column);
  }
  const int rest = view->viewport()->width() - details;
  header->resizeSection(0, std::max(rest, header->sectionSizeHint(0)));
}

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
  dialog.setFont(DialogFont(MainDialogTemplate()));
  // The folder is read in the background: the columns are fitted to what it
  // holds once it is read.
  auto* view = dialog.findChild<QTreeView*>("treeView");
  auto* model = dialog.findChild<QFileSystemModel*>();
  if (view && model) {
    QObject::connect(model, &QFileSystemModel::directoryLoaded, view, [view] { FitColumns(view); });
  }

  QStringList filters;
  for (const FileFilter& filter : request.filters) filters << QtNameFilter(filter);
  dialog.setNameFilters(filters);
  if (request.filterIndex >= 1 && request.filterIndex <= filters.size()) {
    dialog.selectNameFilter(filters[request.filterIndex - 1]);
  }
  if (!request.defaultExtension.empty()) {
    dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
    dialog.SuffixesByFilter(request.filters);
  }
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
  choice.filterIndex = SelectedEntry(dialog) + 1;
  std::error_code error;
  std::filesystem::current_path(chosen.absolutePath().toStdString(), error);
  return choice;
}
