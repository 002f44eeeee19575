#pragma once
// Registering files in the main window's list: the paths of the command line
// and of a drop, and the folder walk with its question box.

#include <vector>

#include "engine/Text.h"

class QByteArray;
class QMimeData;
class QWidget;

namespace namoru {

class TScrollListBox;

// Paths of a text/uri-list, percent-decoded to their original bytes; only
// local file URLs count.
std::vector<Text> PathsFromUriList(const QByteArray& uriList);
// The local paths that a drop carries, as bytes.
std::vector<Text> PathsFromDrop(const QMimeData& mime);
// A command-line argument as the list takes it: made absolute against cwd,
// then each component looked up as its folder stores it.
Text PathFromArgument(const Text& arg, const Text& cwd);

// Registers the paths in their order: a file as it stands, a folder through
// the folder walk, whose questions form's question box asks (a Cancel ends the
// walk of that one path, not the other paths). The list takes files in
// batches, as AddRange does.
void RegisterPaths(QWidget& form, TScrollListBox& list, const std::vector<Text>& paths);

}  // namespace namoru
