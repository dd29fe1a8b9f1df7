// Facts about a firmware image that need no opening of it.
#pragma once

#include <cstdint>
#include <string>

namespace zelvo {

// Size of the file at `path` (also above 2 GiB), or -1 when it does not exist or is not a
// regular file.
int64_t FileSizeOf(const std::string& path);

}  // namespace zelvo
