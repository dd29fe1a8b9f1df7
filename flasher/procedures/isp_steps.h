// The seam between the work-item dispatcher and the burn and read procedures. The dispatcher
// decides by work item and event which step runs; the procedures do the USB work. Keeping the
// seam small lets the dispatcher's table be checked against a scripted double.
#pragma once

#include <array>
#include <cstdint>

#include "flasher/config/work_item.h"

namespace ostrel {

// Ids of the ISP message. 2, 4, 6, 8 and 10 end a work item like IspEnd; every other id is
// unexpected.
enum IspEventId : int {
  IspStart = 0,
  IspWait = 3,
  IspArrived = 5,
  IspVerify = 7,
  IspEnd = 11,
};

// What the first stage of a burn or read tells the dispatcher: either it waits for the
// camera's return (a registration for arrival notices), or the camera already runs its ISP core
// and the second stage may start at once.
class ArrivalSink {
 public:
  virtual ~ArrivalSink() = default;
  virtual void RegisterArrivalNotice() = 0;
  virtual void PostIspArrived() = 0;
};

// The procedures the dispatcher runs, and the few settings it decides by.
class IspSteps {
 public:
  virtual ~IspSteps() = default;
  // One of the four work items; a number that is none of them is corrupt.
  virtual ostrel::WorkItem WorkItem() const = 0;
  virtual int ChipID() const = 0;
  virtual bool AutoPowerDown() const = 0;
  // Shows the parameter file in the status bar and downloads it to its address; 0 or -1.
  virtual int DownloadParamFile() = 0;
  virtual int BurnStart() = 0;
  // True when a burn keeps a backup of the camera first. The burn then begins as a read does
  // (ReadStart), the backup is read out once the camera is back in its ISP core, and only then
  // does BurnStart send the image, to a camera already running its core.
  virtual bool BackupFirst() const = 0;
  // The first stage of a burn that keeps a backup first: the read start, which brings the camera
  // into its ISP core with nothing of the burn sent; 0, or -1 as BurnStart fails.
  virtual int BackupStart() = 0;
  // The backup's read-out, with the camera back in its ISP core and nothing of the burn sent; a
  // result other than 0 ends the work item with nothing burnt.
  virtual int BackupBeforeBurn() = 0;
  virtual int CommitBurn() = 0;
  virtual int ReadStart() = 0;
  virtual int ReadVerify() = 0;
  // The resource read-out; 0, or the failing step's result (-1 also for a cancelled folder choice).
  virtual int GetResourceFiles() = 0;
  // The firmware version request, asked again once the camera runs its ISP core.
  virtual int GetFwVersion(std::array<uint8_t, 8>& out) = 0;
  // Tells the camera to switch itself off; no answer is looked at.
  virtual void PowerDown() = 0;
};

// Runs every step of another IspSteps and sees each step's result on its way back: the base of
// the wrappers that keep how a work item went.
class WatchedIspSteps : public IspSteps {
 public:
  // The steps as an outcome tells them apart. The starts of a burn, a read and a burn that keeps
  // a backup first are one step: the work item's start.
  enum Step { kParam, kStart, kBackup, kCommit, kVerify, kReadOut, kSteps };

  explicit WatchedIspSteps(IspSteps& inner) : inner_(inner) {}

  ostrel::WorkItem WorkItem() const override { return inner_.WorkItem(); }
  int ChipID() const override { return inner_.ChipID(); }
  bool AutoPowerDown() const override { return inner_.AutoPowerDown(); }
  int DownloadParamFile() override { return Seen(kParam, inner_.DownloadParamFile()); }
  int BurnStart() override { return Seen(kStart, inner_.BurnStart()); }
  bool BackupFirst() const override { return inner_.BackupFirst(); }
  int BackupStart() override { return Seen(kStart, inner_.BackupStart()); }
  int BackupBeforeBurn() override { return Seen(kBackup, inner_.BackupBeforeBurn()); }
  int CommitBurn() override { return Seen(kCommit, inner_.CommitBurn()); }
  int ReadStart() override { return Seen(kStart, inner_.ReadStart()); }
  int ReadVerify() override { return Seen(kVerify, inner_.ReadVerify()); }
  int GetResourceFiles() override { return Seen(kReadOut, inner_.GetResourceFiles()); }
  int GetFwVersion(std::array<uint8_t, 8>& out) override { return inner_.GetFwVersion(out); }
  void PowerDown() override { inner_.PowerDown(); }

 protected:
  // Called with the result of each step that ran; returns it.
  virtual int Seen(Step step, int result) = 0;
  IspSteps& inner() { return inner_; }

 private:
  IspSteps& inner_;
};

}  // namespace ostrel
