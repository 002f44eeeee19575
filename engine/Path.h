#pragma once
// Path syntax and the path helpers the engine and the windows share.

#include "Text.h"

namespace namoru {

// Posix: "/" is the only separator, no drive prefix ("\" is an ordinary byte).
// Dos: "\" and "/" separate, a leading letter and ":" is a drive.
enum class PathSyntax { Posix, Dos };
inline constexpr PathSyntax kHostSyntax = PathSyntax::Posix;

struct PathParts {
  Text folder;  // everything up to and including the last separator (or the drive)
  Text name;
  Text ext;  // from the last dot of the last element, dot included; may be empty
};

// The same parts as views into the path they were split from.
struct PathPartViews {
  std::string_view folder;
  std::string_view name;
  std::string_view ext;
};

// folder + name + ext == path, byte for byte. Never shortens anything.
PathParts SplitPath(std::string_view path, PathSyntax syntax = kHostSyntax,
                    CodePage cp = ActiveCodePage());
PathPartViews SplitPathViews(std::string_view path, PathSyntax syntax = kHostSyntax,
                             CodePage cp = ActiveCodePage());

// folder + "/" + name, always (so the root gives "//name"): the form of the
// registered paths.
Text JoinPath(std::string_view folder, std::string_view name);

// A name inside a folder for the layer's own look-ups: no separator doubled
// after a folder that ends in one (so the root gives "/name").
Text ChildPath(std::string_view folder, std::string_view name);

// The last element of a path, trailing separators ignored ("" for a root);
// the view is into path.
Text LastElement(std::string_view path);
std::string_view LastElementView(std::string_view path);

// The folder that holds the last element, trailing separators ignored: "." for
// a bare name, "/" for an element of the root.
Text ParentFolder(std::string_view path);

// A relative argument made absolute against cwd, its "." and ".." folded
// lexically (symbolic links are not resolved). An absolute one is returned as it is;
// a share's smb:// path is decoded (DecodeSmbArgument), or kept as given where it
// cannot be.
Text MakeAbsolute(std::string_view arg, std::string_view cwd);

// Each existing component of the path as its directory stores it; a path whose
// last component does not exist comes back unchanged as a whole.
Text GetLongPath(const Text& path);
// The stored name of the last component, or empty when it does not exist.
Text GetLongName(const Text& path);

}  // namespace namoru
