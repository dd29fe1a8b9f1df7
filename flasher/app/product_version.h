// The flasher's own product version (four numbers, set at build time) and the texts that show
// it: the caption of the dialog and the first line of the About box.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel {

using ProductVersionWords = std::array<uint16_t, 4>;

// "5.5.2.0" -> {5, 5, 2, 0}. Missing numbers are 0; text that is no version gives all zeros,
// as an executable without a readable version resource does.
ProductVersionWords ParseProductVersion(std::string_view text);

// "ISP Q960 [5.5.2]", or with the fourth number when it is not 0: "ISP Q960 [5.5.2.7]".
std::string VersionCaption(const ProductVersionWords& version);
// "FRM Version 5.5.2", or "FRM[5.5.2.7]".
std::string AboutVersionLine(const ProductVersionWords& version);

// The caption of the dialog until start-up replaces it, and for good in unsupported-chip mode.
inline constexpr char kTemplateCaption[] = "Ostrel V5.4.3";

}  // namespace ostrel
