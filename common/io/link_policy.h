// What a replace may do with a symbolic link, and what stands at a path.
#pragma once

#include <optional>
#include <string>

#include "common/io/io_error.h"

namespace zelvo::io {

// What a replace does when the target is a symbolic link.
enum class Symlinks {
  kRefuse,        // outputs in a folder we were given: never written through a link
  kWriteThrough,  // a file the user named: the link stays, its final target is replaced
  kWithinFolder,  // written through only when the final target lies in the link's own folder
                  // (or below it); a link leading out of it is refused
};

// The file a replace of `target` writes: `target` itself, or the final target of the link it
// names where `symlinks` allows that. nullopt with the reason when the replace would be refused
// for its link.
std::optional<std::string> ReplaceTarget(const std::string& target, Symlinks symlinks,
                                         IoError* error);

// Kinds of what stands at a path, without following a final symbolic link.
enum class PathKind { kMissing, kRegular, kDirectory, kSymlink, kOther, kError };
PathKind KindOf(const std::string& path);

// True when `a` and `b` name one file (same path, a link to it or a hard link).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace zelvo::io
