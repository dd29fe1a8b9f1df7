// Web addresses the editor opens. Settings kept in one place; change them here.
#pragma once

namespace addresses {

inline constexpr char kProjectSite[] = "https://zelvo-bin.example.org/";
inline constexpr char kForumThread[] = "https://forum.zelvo-bin.example.org/t/zelvo-bin";
inline constexpr char kThanksProfile[] = "https://forum.zelvo-bin.example.org/u/merov";
inline constexpr char kUpdateDescriptor[] = "https://zelvo-bin.example.org/zelvo-bin/updates.ini";
// Config.txt of the alternative firmware: a reference file with hints, and the firmware's site.
inline constexpr char kConfigTxtReference[] = "https://zud.example.org/Config.txt";
inline constexpr char kAlternativeFirmwareSite[] = "https://zud.example.org/";

}  // namespace addresses
