// The open and save dialogs on Qt's own file dialog (the same widgets on
// every machine, so tests can drive them), asked for as the platform's
// dialogs are asked: title, filter list, initial folder, proposed name,
// default extension and flags.
#pragma once

#include <QFileDialog>
#include <QString>

#include <functional>

#include "platform/window.h"

// A filter entry as Qt takes it: the description as shown, then the patterns
// between parentheses, which HideNameFilterDetails keeps out of sight. "*.*"
// becomes "*": the platform's "*.*" also matches names without a full stop.
QString QtNameFilter(const FileFilter& filter);

// Runs the dialog modally over the owner. On success the process's current
// directory becomes the chosen file's folder, as with the platform's dialogs.
// shown, if set, runs inside the dialog's loop once it is up.
FileChoice RunFileDialog(const FileDialogRequest& request, bool save,
                         const std::function<void(QFileDialog&)>& shown);
