// Checked file access shared by both programs, one header for all of it: inputs are regular
// files read whole or in pieces with every error named (input_file.h), and every file we replace
// is written new beside its target, flushed to the disk and renamed over it (atomic_writer.h),
// what a replace does with a symbolic link (link_policy.h). Paths are UTF-8; on Windows they are
// opened through the wide-character API (native_path.h).
#pragma once

#include "common/io/atomic_writer.h"
#include "common/io/input_file.h"
#include "common/io/io_error.h"
#include "common/io/link_policy.h"
#include "common/io/native_path.h"
