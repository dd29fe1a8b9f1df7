// Speed of the raw dump to BRN conversion, measured against dd copying the same file.
#pragma once

#include <string>

namespace bench {

// Writes a 256 MiB raw dump (image plus two small resource sections) into `work_dir`, then
// times, in `rounds` interleaved pairs, `dd if=RAW of=OUT bs=64K` and ConvertRawToBrn of the
// same dump. Returns the median of the per-round ratios dd time / conversion time (higher is
// better; the goal is 0.9 or more), or a negative value when a run fails. The files it makes
// are removed again.
double BrnConvertVsDdRatio(const std::string& work_dir, int rounds);

}  // namespace bench
