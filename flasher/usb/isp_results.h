// Result codes of the USB operations, the ISP commands and the burn and read procedures.
#pragma once

namespace ostrel {

inline constexpr int kIspOk = 0;
inline constexpr int kIspFailed = -1;           // a procedure failed or an argument was missing
inline constexpr int kIspFileError = 2;         // a file did not open
inline constexpr int kIspNoMemory = 8;          // memory was not available
inline constexpr int kIspNoCamera = 21;         // camera not found or a pipe did not open
inline constexpr int kIspControlFailed = 22;    // a control request failed
inline constexpr int kIspBulkReadFailed = 23;   // a bulk read failed
inline constexpr int kIspShortTransfer = 24;    // a bulk transfer moved fewer bytes than asked
inline constexpr int kIspBulkWriteFailed = 25;  // a bulk write failed
inline constexpr int kIspBusy = 26;             // the camera reported busy
inline constexpr int kIspReadTimeout = 27;      // a bulk read chunk outran the watchdog
inline constexpr int kIspStartFailed = 104;     // single-file WriteSetup or a read start failed
inline constexpr int kIspDoneTimeout = 301;     // the done flag did not come

}  // namespace ostrel
