/*
 * Decides which file a replace writes under a Symlinks policy. A path that is not a link is its
 * own target. A link is refused, followed to its final target, or followed only when that target's
 * folder lies in the link's folder or below it. FinalTarget walks the chain, resolving each
 * relative link from the link's own folder. Inside compares canonical paths element by element.
 * KindOf classifies a path without following a final link, and SameFile asks the filesystem
 * whether two paths name one file, with any error giving false.
 */
#include "common/io/link_policy.h"

#include <filesystem>
#include <system_error>

#include "common/io/native_path.h"

namespace zelvo::io {
namespace fs = std::filesystem;

namespace {

constexpr char kSymlink[] = "is a symbolic link";
constexpr char kLinkLeaves[] = "is a symbolic link to a file outside its folder";

// The final target of a chain of symbolic links, relative links taken from their own folder.
std::optional<fs::path> FinalTarget(fs::path path, std::error_code* ec) {
  // The 40-hop bound makes a cycle of links end with too_many_symbolic_link_levels.
  for (int hops = 0; hops < 40; ++hops) {
    if (!fs::is_symlink(fs::symlink_status(path, *ec))) {
      // A missing final target is accepted, so a dangling link yields the path its replace would
      // create.
      if (*ec && *ec != std::errc::no_such_file_or_directory) return std::nullopt;
      ec->clear();
      return path;
    }
    fs::path link = fs::read_symlink(path, *ec);
    if (*ec) return std::nullopt;
    // A relative link is resolved from its own folder without normalizing it: sub/parent.bin
    // pointing to ../beside.bin gives sub/../beside.bin.
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
  *ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
  return std::nullopt;
}

// Whether `folder` is `base` or lies below it, both with every link resolved.
bool Inside(const fs::path& folder, const fs::path& base) {
  std::error_code ec;
  // weakly_canonical resolves links and ".." in the part that exists, so a path through a link
  // that leads out of the folder is compared by where it really lies. An empty folder means the
  // current one.
  const fs::path f = fs::weakly_canonical(folder.empty() ? fs::path(".") : folder, ec);
  if (ec) return false;
  const fs::path b = fs::weakly_canonical(base.empty() ? fs::path(".") : base, ec);
  if (ec) return false;
  auto fi = f.begin();
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++fi) {
    // A trailing separator of the base is an empty last element.
    if (bi->empty() && std::next(bi) == b.end()) break;
    // A folder shorter than the base, or differing in any element, lies outside it.
    if (fi == f.end() || *fi != *bi) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> ReplaceTarget(const std::string& target, Symlinks symlinks,
                                         IoError* error) {
  auto fail = [&](const std::string& reason, int code) -> std::optional<std::string> {
    if (error) *error = IoError{target, reason, code};
    return std::nullopt;
  };
  std::error_code ec;
  const fs::path path = NativePath(target);
  // A path that does not exist is not a link, so it is returned as its own target in every mode.
  if (!fs::is_symlink(fs::symlink_status(path, ec))) return target;
  if (symlinks == Symlinks::kRefuse) return fail(kSymlink, 0);
  auto final_target = FinalTarget(path, &ec);
  // The filesystem's message and error number become the reason.
  if (!final_target) return fail(ec.message(), ec.value());
  if (symlinks == Symlinks::kWithinFolder &&
      !Inside(final_target->parent_path(), path.parent_path())) {
    return fail(kLinkLeaves, 0);
  }
  return Utf8Path(*final_target);
}

PathKind KindOf(const std::string& path) {
  std::error_code ec;
  fs::file_status st = fs::symlink_status(NativePath(path), ec);
  // Only a missing path maps to kMissing; any other status error gives kError.
  if (ec) return ec == std::errc::no_such_file_or_directory ? PathKind::kMissing : PathKind::kError;
  switch (st.type()) {
    case fs::file_type::not_found:
      return PathKind::kMissing;
    case fs::file_type::regular:
      return PathKind::kRegular;
    case fs::file_type::directory:
      return PathKind::kDirectory;
    case fs::file_type::symlink:
      return PathKind::kSymlink;
    default:
      return PathKind::kOther;
  }
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  bool same = fs::equivalent(NativePath(a), NativePath(b), ec);
  // An error, such as one path missing, gives false rather than an exception.
  return !ec && same;
}

}  // namespace zelvo::io
