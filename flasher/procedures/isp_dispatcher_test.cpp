/*
 * Drives IspDispatcher on one thread through ScriptedSteps, which returns scripted results,
 * records each procedure it is asked for and, in its first stages, registers for or posts the
 * camera's arrival the way a stage does. The fixture sorts the ids into handled and ignored lists
 * through the observer. Table-driven tests build a fresh dispatcher for each row, so no queue,
 * work number or registration carries over. The expected vectors show the ids as numbers: 0 start,
 * 3 wait, 5 arrival, 7 verify, 11 end.
 */
#include "flasher/procedures/isp_dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/fake_services.h"
#include "testing/recording_dialog_services.h"

namespace ostrel {
namespace {

using Strings = std::vector<std::string>;

// Procedures whose results a test scripts; records the order of the calls.
class ScriptedSteps : public IspSteps {
 public:
  // kRegister acts like a camera that must come back before the next step, so the stage registers
  // for its arrival; kPostArrived acts like a camera already in its core, so the stage posts a
  // stamped arrival at once.
  enum class FirstStage { kRegister, kPostArrived };

  explicit ScriptedSteps(ArrivalSink& sink) : sink_(sink) {}

  // Kept as an int so tests can set values outside the enum, such as 4 or -1.
  ostrel::WorkItem WorkItem() const override { return static_cast<ostrel::WorkItem>(work_item); }
  int ChipID() const override { return chip_id; }
  bool AutoPowerDown() const override { return auto_power_down; }
  int DownloadParamFile() override { return Call("DownloadParamFile", param_result); }
  int BurnStart() override {
    // burn_stage overrides first_stage for BurnStart only, so in a backup burn the BackupStart can
    // register while the later BurnStart posts its arrival directly.
    return FirstStageCall("BurnStart", burn_start_result, burn_stage.value_or(first_stage));
  }
  bool BackupFirst() const override { return backup_first; }
  int BackupBeforeBurn() override {
    if (during_backup) during_backup();
    return Call("BackupBeforeBurn", backup_result);
  }
  int CommitBurn() override { return Call("CommitBurn", commit_result); }
  int ReadStart() override { return FirstStageCall("ReadStart", read_start_result, first_stage); }
  int BackupStart() override {
    // Shares burn_start_result with BurnStart, so a failing first stage fails whichever stage
    // begins the burn.
    return FirstStageCall("BackupStart", burn_start_result, first_stage);
  }
  int ReadVerify() override { return Call("ReadVerify", verify_result); }
  int GetResourceFiles() override { return Call("GetResourceFiles", 0); }
  int GetFwVersion(std::array<uint8_t, 8>& out) override {
    // The reply is copied even when version_result reports a failure.
    out = version;
    return Call("GetFwVersion", version_result);
  }
  void PowerDown() override { Call("PowerDown", 0); }

  int work_item = 1;
  int chip_id = 10;
  bool auto_power_down = false;
  bool backup_first = false;
  int param_result = 0, burn_start_result = 0, backup_result = 0, commit_result = 0,
      read_start_result = 0, verify_result = 0, version_result = 0;
  FirstStage first_stage = FirstStage::kRegister;
  // How BurnStart ends when it differs from the read start (a camera the backup left in its core).
  std::optional<FirstStage> burn_stage;
  std::array<uint8_t, 8> version{1, 2, 3, 4, 9, 9, 9, 9};
  Strings calls;
  // Run inside BurnStart and BackupBeforeBurn, for tests that need to act while a step is under
  // way.
  std::function<void()> during_burn_start;
  std::function<void()> during_backup;

 private:
  int Call(const char* name, int result) {
    calls.push_back(name);
    return result;
  }
  int FirstStageCall(const char* name, int result, FirstStage stage) {
    calls.push_back(name);
    // The hook runs before the result check, so an Esc can be injected even into a failing stage;
    // on failure the stage neither registers nor posts.
    if (during_burn_start) during_burn_start();
    if (result != 0) return result;
    if (stage == FirstStage::kRegister) {
      sink_.RegisterArrivalNotice();
    } else {
      sink_.PostIspArrived();
    }
    return 0;
  }

  ArrivalSink& sink_;
};

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    dispatcher_.SetSteps(&steps_);
    dispatcher_.SetObserver(
        [this](int id, bool handled) { (handled ? events_ : ignored_).push_back(id); });
  }

  void PostAndRun(int id) {
    dispatcher_.Post(id);
    dispatcher_.RunUntilIdle();
  }

  testing_support::RecordingDialogServices dialogs_;
  testing_support::VirtualClock clock_;
  IspDispatcher dispatcher_{dialogs_, clock_};
  // Declared after dispatcher_, which it uses as its sink; dispatcher_ is in turn declared after
  // the dialogs and the clock it holds references to.
  ScriptedSteps steps_{dispatcher_};
  std::vector<int> events_;
  std::vector<int> ignored_;
};

// One event posted into an idle dispatcher: the step it runs, what it logs and which events
// follow, for every cell of the table of steps.
TEST_F(DispatcherTest, EachEventRunsTheStepOfItsWorkItem) {
  // buttons lists every EnableButtons call in order; events lists every id the observer saw,
  // handled or not.
  struct Case {
    const char* name;
    int work_item;
    int chip_id;
    int event;
    int param_result;
    int first_stage_result;
    Strings calls;
    Strings log;
    std::vector<int> events;
    std::vector<bool> buttons;
  } cases[] = {
      {"param download",
       0,
       10,
       IspStart,
       0,
       0,
       {"DownloadParamFile"},
       {"Parameter download OK."},
       {0, 11},
       {true}},
      {"param download fails",
       0,
       10,
       IspStart,
       -1,
       0,
       {"DownloadParamFile"},
       {"Parameter download Fail."},
       {0, 11},
       {true}},
      {"no param file for other chips",
       0,
       3,
       IspStart,
       0,
       0,
       {},
       {"Parameter download OK."},
       {0, 11},
       {true}},
      {"param item, wait", 0, 10, IspWait, 0, 0, {}, {"Parameter download OK."}, {3, 11}, {true}},
      {"param item, verify",
       0,
       10,
       IspVerify,
       0,
       0,
       {},
       {"Parameter download OK."},
       {7, 11},
       {true}},
      {"param item, other id", 0, 10, 9, 0, 0, {}, {"Parameter download OK."}, {9, 11}, {true}},
      {"burn start", 1, 10, IspStart, 0, 0, {"BurnStart"}, {}, {0, 3}, {false}},
      {"burn start fails", 1, 10, IspStart, 0, -1, {"BurnStart"}, {}, {0, 11}, {false, true}},
      {"verify burn start", 2, 10, IspStart, 0, 0, {"BurnStart"}, {}, {0, 3}, {false}},
      {"read start", 3, 10, IspStart, 0, 0, {"ReadStart"}, {}, {0, 3}, {false}},
      {"read start fails", 3, 10, IspStart, 0, 104, {"ReadStart"}, {}, {0, 11}, {false, true}},
      {"wait only pauses", 1, 10, IspWait, 0, 0, {}, {}, {3}, {}},
      {"verify outside a verified burn",
       1,
       10,
       IspVerify,
       0,
       0,
       {},
       {"  Unknow Isp Msg Id ... 7"},
       {7, 11},
       {true}},
      {"verify in a read",
       3,
       10,
       IspVerify,
       0,
       0,
       {},
       {"  Unknow Isp Msg Id ... 7"},
       {7, 11},
       {true}},
      {"unknown id", 1, 10, 9, 0, 0, {}, {"  Unknow Isp Msg Id ... 9"}, {9, 11}, {true}},
      {"unknown id in a read", 3, 10, 1, 0, 0, {}, {"  Unknow Isp Msg Id ... 1"}, {1, 11}, {true}},
      {"id 4 ends silently", 1, 10, 4, 0, 0, {}, {}, {4}, {true}},
      {"id 10 ends silently", 2, 10, 10, 0, 0, {}, {}, {10}, {true}},
      {"corrupt work item", 4, 10, IspStart, 0, 0, {}, {"Error work item!!"}, {0, 11}, {true}},
      {"negative work item", -1, 10, IspWait, 0, 0, {}, {"Error work item!!"}, {3, 11}, {true}},
  };
  // A fresh dispatcher per case keeps the queue, work number and registration of one row out of
  // the next.
  for (const auto& c : cases) {
    testing_support::RecordingDialogServices dialogs;
    testing_support::VirtualClock clock;
    IspDispatcher dispatcher(dialogs, clock);
    ScriptedSteps steps(dispatcher);
    steps.work_item = c.work_item;
    steps.chip_id = c.chip_id;
    steps.param_result = c.param_result;
    steps.burn_start_result = steps.read_start_result = c.first_stage_result;
    dispatcher.SetSteps(&steps);
    std::vector<int> events;
    dispatcher.SetObserver([&](int id, bool) { events.push_back(id); });
    dispatcher.Post(c.event);
    dispatcher.RunUntilIdle();
    EXPECT_EQ(steps.calls, c.calls) << c.name;
    EXPECT_EQ(dialogs.log(), c.log) << c.name;
    EXPECT_EQ(events, c.events) << c.name;
    EXPECT_EQ(dialogs.buttons(), c.buttons) << c.name;
    // IspWait of a burn or read only pauses for a millisecond.
    const bool waits = c.work_item >= 1 && c.work_item <= 3;
    const auto wait_events = std::count(c.events.begin(), c.events.end(), IspWait);
    EXPECT_EQ(clock.slept(), std::chrono::milliseconds(waits ? wait_events : 0)) << c.name;
  }
}

TEST_F(DispatcherTest, BurnWaitsForTheCameraAndPowersDownAfterTheCommit) {
  steps_.auto_power_down = true;
  // BurnStart registers and the dispatcher posts IspWait; nothing more runs until the arrival.
  PostAndRun(IspStart);
  EXPECT_TRUE(dispatcher_.ArrivalRegistered());
  EXPECT_EQ(steps_.calls, Strings{"BurnStart"});
  dispatcher_.PostDeviceArrival();
  dispatcher_.RunUntilIdle();
  // Trace: 0 runs BurnStart; 3 sleeps; 5 shows the version, commits and powers down; 11 ends.
  EXPECT_EQ(events_, (std::vector<int>{0, 3, 5, 11}));
  EXPECT_EQ(steps_.calls, (Strings{"BurnStart", "GetFwVersion", "CommitBurn", "PowerDown"}));
  EXPECT_EQ(dialogs_.log(), Strings{"ISP Version(1,2,3,4)"});
  // The fourth part of the recording services' product version is zero, so the caption shows three
  // parts.
  EXPECT_EQ(dialogs_.caption(), "ISP Q960 [5.5.2] - [1.2.3.4]");
  EXPECT_EQ(dialogs_.buttons(), (std::vector<bool>{false, true}));
  EXPECT_FALSE(dispatcher_.ArrivalRegistered());

  // The registration is gone: a second notice (another device) starts nothing.
  dispatcher_.PostDeviceArrival();
  dispatcher_.RunUntilIdle();
  EXPECT_EQ(ignored_, std::vector<int>{5});
  EXPECT_EQ(steps_.calls.size(), 4u);
}

TEST_F(DispatcherTest, VerifiedBurnReadsBackAndPowersDownWhateverTheVerificationFound) {
  steps_.work_item = 2;
  steps_.auto_power_down = true;
  // A nonzero verify result still leads to the power-down, because the burn's end was already
  // seen.
  steps_.verify_result = 1;
  PostAndRun(IspStart);
  dispatcher_.PostDeviceArrival();
  dispatcher_.RunUntilIdle();
  EXPECT_EQ(events_, (std::vector<int>{0, 3, 5, 7, 11}));
  EXPECT_EQ(steps_.calls,
            (Strings{"BurnStart", "GetFwVersion", "CommitBurn", "ReadVerify", "PowerDown"}));
}

// AutoPowerDown switches the camera off only after a burn whose end it reported; every other
// end of a burn leaves it on and says why.
TEST_F(DispatcherTest, PowerDownOnlyAfterABurnSeenToFinish) {
  struct Case {
    const char* name;
    int work_item;
    bool backup_first;
    int first_stage_result, backup_result, commit_result;
    Strings calls;
    // When line is null, the log must hold the version line and nothing else.
    const char* line;  // the last log line; nullptr: no line but the version's
  } cases[] = {
      {"burn done",
       1,
       false,
       0,
       0,
       0,
       {"BurnStart", "GetFwVersion", "CommitBurn", "PowerDown"},
       nullptr},
      {"verified burn done, verify failed",
       2,
       false,
       0,
       0,
       0,
       {"BurnStart", "GetFwVersion", "CommitBurn", "ReadVerify", "PowerDown"},
       nullptr},
      {"done flag never seen",
       1,
       false,
       0,
       0,
       301,
       {"BurnStart", "GetFwVersion", "CommitBurn"},
       "Camera left on (AutoPowerDown): the burn was not seen to finish within IspTimeoutSec "
       "polls."},
      {"start or storage query failed",
       2,
       false,
       0,
       0,
       22,
       {"BurnStart", "GetFwVersion", "CommitBurn"},
       "Camera left on (AutoPowerDown): the burn was not seen to finish (result 22)."},
      {"first stage failed",
       1,
       false,
       -1,
       0,
       0,
       {"BurnStart"},
       "Camera left on (AutoPowerDown): nothing was burnt."},
      {"backup failed",
       1,
       true,
       0,
       2,
       0,
       {"BackupStart", "GetFwVersion", "BackupBeforeBurn"},
       "Camera left on (AutoPowerDown): nothing was burnt."},
  };
  for (const auto& c : cases) {
    testing_support::RecordingDialogServices dialogs;
    testing_support::VirtualClock clock;
    IspDispatcher dispatcher(dialogs, clock);
    ScriptedSteps steps(dispatcher);
    steps.work_item = c.work_item;
    steps.auto_power_down = true;
    steps.backup_first = c.backup_first;
    steps.burn_start_result = steps.read_start_result = c.first_stage_result;
    steps.backup_result = c.backup_result;
    steps.commit_result = c.commit_result;
    // The verify result is nonzero in every row, to show it never blocks the power-down.
    steps.verify_result = 1;
    dispatcher.SetSteps(&steps);
    dispatcher.Post(IspStart);
    dispatcher.RunUntilIdle();
    // Posted even when the first stage failed; that arrival then finds no registration and is
    // ignored.
    dispatcher.PostDeviceArrival();
    dispatcher.RunUntilIdle();
    EXPECT_EQ(steps.calls, c.calls) << c.name;
    ASSERT_FALSE(dialogs.log().empty()) << c.name;
    if (c.line) {
      EXPECT_EQ(dialogs.log().back(), c.line) << c.name;
    } else {
      EXPECT_EQ(dialogs.log(), Strings{"ISP Version(1,2,3,4)"}) << c.name;
    }
    EXPECT_TRUE(dialogs.buttons_enabled()) << c.name;
  }
  // Without AutoPowerDown a failed burn adds no such line.
  steps_.commit_result = 301;
  PostAndRun(IspStart);
  dispatcher_.PostDeviceArrival();
  dispatcher_.RunUntilIdle();
  EXPECT_EQ(dialogs_.log(), Strings{"ISP Version(1,2,3,4)"});
}

// With a backup wanted the burn begins as a read: the camera comes back into its core having
// received nothing of the burn, the backup is read out, and only then is the image sent, to a
// camera running its core, which goes straight on to the commit. The version shows once.
TEST_F(DispatcherTest, BackupIsReadOutBeforeAnythingOfTheBurnIsSent) {
  steps_.work_item = 2;
  steps_.backup_first = true;
  steps_.auto_power_down = true;
  // The backup's start registers, as for a camera that must come back, while the later BurnStart
  // posts its arrival itself.
  steps_.burn_stage = ScriptedSteps::FirstStage::kPostArrived;
  PostAndRun(IspStart);
  EXPECT_TRUE(dispatcher_.ArrivalRegistered());
  EXPECT_EQ(steps_.calls, Strings{"BackupStart"});
  dispatcher_.PostDeviceArrival();
  dispatcher_.RunUntilIdle();
  // Trace: 0 BackupStart; 3 wait; 5 the external arrival runs the backup and BurnStart, which
  // posts a stamped 5 and then 3; the second 5 commits and posts 7; 7 reads back, powers down and
  // ends with 11.
  EXPECT_EQ(events_, (std::vector<int>{0, 3, 5, 5, 3, 7, 11}));
  EXPECT_EQ(steps_.calls, (Strings{"BackupStart", "GetFwVersion", "BackupBeforeBurn", "BurnStart",
                                   "CommitBurn", "ReadVerify", "PowerDown"}));
  EXPECT_EQ(dialogs_.log(), Strings{"ISP Version(1,2,3,4)"});
  EXPECT_EQ(dialogs_.buttons(), (std::vector<bool>{false, true}));
}

// Esc while a step runs: what that step posted for its work item is dropped, so nothing more
// goes to the camera, and the buttons come back once the step has ended.
TEST_F(DispatcherTest, EscDuringAStepStopsEverythingTheStepPosted) {
  struct Case {
    const char* name;
    bool backup_first;
    Strings calls;
  } cases[] = {
      {"direct burn start", false, {"BurnStart"}},
      {"backup read-out", true, {"BackupStart", "GetFwVersion", "BackupBeforeBurn"}},
  };
  for (const auto& c : cases) {
    testing_support::RecordingDialogServices dialogs;
    testing_support::VirtualClock clock;
    IspDispatcher dispatcher(dialogs, clock);
    ScriptedSteps steps(dispatcher);
    steps.work_item = 2;
    steps.auto_power_down = true;
    steps.backup_first = c.backup_first;
    steps.burn_stage = ScriptedSteps::FirstStage::kPostArrived;
    std::vector<bool> buttons_during;
    auto esc = [&] {
      dispatcher.Post(IspEnd);
      buttons_during.push_back(dialogs.buttons_enabled());
    };
    (c.backup_first ? steps.during_backup : steps.during_burn_start) = esc;
    std::vector<int> ignored;
    dispatcher.SetObserver([&](int id, bool handled) {
      if (!handled) ignored.push_back(id);
    });
    dispatcher.SetSteps(&steps);
    dispatcher.Post(IspStart);
    dispatcher.RunUntilIdle();
    dispatcher.PostDeviceArrival();
    dispatcher.RunUntilIdle();
    EXPECT_EQ(steps.calls, c.calls) << c.name;
    // The buttons are still off while the step runs; the end only takes effect once the step has
    // ended.
    EXPECT_EQ(buttons_during, std::vector<bool>{false}) << c.name;
    EXPECT_TRUE(dialogs.buttons_enabled()) << c.name;
    EXPECT_FALSE(dispatcher.ArrivalRegistered()) << c.name;
    if (!c.backup_first) {
      // Direct burn: the stamped arrival from BurnStart is stale after the Esc, and the later
      // notice finds no registration, so both are ignored.
      EXPECT_EQ(ignored, (std::vector<int>{5, 5})) << c.name;
    }
  }
}

TEST_F(DispatcherTest, AFailedBackupEndsTheBurnBeforeAnythingIsWritten) {
  // The fixture is reused across both work items, so calls are cleared each time; the dispatcher's
  // state after the first end must not affect the second.
  for (int work_item : {1, 2}) {
    SCOPED_TRACE(work_item);
    steps_.calls.clear();
    steps_.work_item = work_item;
    steps_.backup_first = true;
    steps_.backup_result = 2;
    PostAndRun(IspStart);
    dispatcher_.PostDeviceArrival();
    dispatcher_.RunUntilIdle();
    EXPECT_EQ(steps_.calls, (Strings{"BackupStart", "GetFwVersion", "BackupBeforeBurn"}));
    EXPECT_TRUE(dialogs_.buttons_enabled());
    EXPECT_FALSE(dispatcher_.ArrivalRegistered());
  }
}

TEST_F(DispatcherTest, CameraAlreadyInIspModeContinuesWithoutAnArrival) {
  steps_.first_stage = ScriptedSteps::FirstStage::kPostArrived;
  PostAndRun(IspStart);
  // The first stage posted IspArrived before the dispatcher posted IspWait.
  EXPECT_EQ(events_, (std::vector<int>{0, 5, 3, 11}));
  EXPECT_EQ(steps_.calls, (Strings{"BurnStart", "GetFwVersion", "CommitBurn"}));
  EXPECT_TRUE(ignored_.empty());
}

TEST_F(DispatcherTest, ReadOutRunsAfterTheCameraReturns) {
  steps_.work_item = 3;
  // A read never powers down, even with AutoPowerDown set.
  steps_.auto_power_down = true;
  PostAndRun(IspStart);
  dispatcher_.PostDeviceArrival();
  dispatcher_.RunUntilIdle();
  EXPECT_EQ(events_, (std::vector<int>{0, 3, 5, 11}));
  EXPECT_EQ(steps_.calls, (Strings{"ReadStart", "GetFwVersion", "GetResourceFiles"}));
}

TEST_F(DispatcherTest, EscWhileWaitingDropsTheRegistration) {
  std::vector<bool> hook;
  dispatcher_.SetRegistrationHook([&](bool registered) { hook.push_back(registered); });
  PostAndRun(IspStart);
  // This second registration returns early in SetRegistered, so the hook is not called again.
  dispatcher_.RegisterArrivalNotice();  // a second registration keeps the first
  PostAndRun(IspEnd);
  PostAndRun(IspEnd);  // dropping none is harmless
  // The second IspEnd still enables the buttons, but the registration does not change, so the hook
  // is not called.
  EXPECT_EQ(hook, (std::vector<bool>{true, false}));
  EXPECT_FALSE(dispatcher_.ArrivalRegistered());
  dispatcher_.PostDeviceArrival();
  dispatcher_.RunUntilIdle();
  EXPECT_EQ(events_, (std::vector<int>{0, 3, 11, 11}));
  EXPECT_EQ(ignored_, std::vector<int>{5});
  EXPECT_EQ(steps_.calls, Strings{"BurnStart"});
  EXPECT_EQ(dialogs_.buttons(), (std::vector<bool>{false, true, true}));
}

TEST_F(DispatcherTest, ArrivalWithNoWorkItemWaitingIsIgnored) {
  // No work item is running, so every work item type gives the same result: all four unstamped
  // notices are ignored.
  for (int work_item : {0, 1, 2, 3}) {
    steps_.work_item = work_item;
    dispatcher_.PostDeviceArrival();
    dispatcher_.RunUntilIdle();
  }
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(ignored_.size(), 4u);
  EXPECT_TRUE(steps_.calls.empty());
  EXPECT_TRUE(dialogs_.log().empty());
}

TEST_F(DispatcherTest, IspVersionDisplay) {
  struct Case {
    std::array<uint16_t, 4> own;
    std::array<uint8_t, 8> reply;
    int result;
    const char* line;
    const char* caption;
  } cases[] = {
      {{5, 5, 2, 0}, {1, 2, 3, 4}, 0, "ISP Version(1,2,3,4)", "ISP Q960 [5.5.2] - [1.2.3.4]"},
      {{5, 5, 2, 7},
       {255, 0, 16, 1},
       0,
       "ISP Version(255,0,16,1)",
       "ISP Q960 [5.5.2.7] - [255.0.16.1]"},
      {{5, 5, 2, 0}, {1, 2, 3, 4}, 22, "Get ISP Version Failed!", "Ostrel V5.4.3"},
  };
  for (const auto& c : cases) {
    testing_support::RecordingDialogServices dialogs;
    dialogs.version = c.own;
    // On a failed query the caption set here must stay as it is.
    dialogs.SetCaption("Ostrel V5.4.3");
    testing_support::VirtualClock clock;
    IspDispatcher dispatcher(dialogs, clock);
    ScriptedSteps steps(dispatcher);
    steps.version = c.reply;
    steps.version_result = c.result;
    steps.first_stage = ScriptedSteps::FirstStage::kPostArrived;
    dispatcher.SetSteps(&steps);
    dispatcher.Post(IspStart);
    dispatcher.RunUntilIdle();
    ASSERT_FALSE(dialogs.log().empty());
    EXPECT_EQ(dialogs.log().front(), c.line);
    EXPECT_EQ(dialogs.caption(), c.caption);
    // A failed version query does not stop the commit.
    EXPECT_EQ(steps.calls.back(), "CommitBurn");
  }
}

// A window that runs each step on a worker: an Esc posted while the first stage runs waits
// until the step has ended, then ends the work item before the step's own IspWait.
TEST_F(DispatcherTest, EventsPostedDuringAStepWaitUntilItEnds) {
  std::mutex mutex;
  std::condition_variable cv;
  bool in_step = false, release = false;
  // Blocks inside BurnStart until the main thread releases it, so the posts below happen while the
  // step is running.
  steps_.during_burn_start = [&] {
    std::unique_lock lock(mutex);
    in_step = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  };
  dispatcher_.Post(IspStart);
  // The worker runs the single IspStart step and returns when BurnStart does.
  std::thread worker([&] { dispatcher_.RunNext(); });
  {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return in_step; });
  }
  // Posted from the main thread while the step runs; it waits in the queue behind nothing but will
  // precede the step's own IspWait.
  dispatcher_.Post(IspEnd);
  EXPECT_TRUE(dispatcher_.Busy());
  EXPECT_FALSE(dispatcher_.RunNext());  // one step at a time
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  worker.join();
  dispatcher_.RunUntilIdle();
  // BurnStart registered after the Esc was queued, and the end dropped that registration before
  // the wait ran, so the later notice is ignored.
  EXPECT_EQ(events_, (std::vector<int>{0, 11, 3}));
  EXPECT_FALSE(dispatcher_.ArrivalRegistered());
  dispatcher_.PostDeviceArrival();
  dispatcher_.RunUntilIdle();
  EXPECT_EQ(steps_.calls, Strings{"BurnStart"});
}

TEST_F(DispatcherTest, WakeupFollowsEveryPostAndTasksRunInQueueOrder) {
  int wakeups = 0;
  dispatcher_.SetWakeup([&] { ++wakeups; });
  std::vector<std::string> order;
  dispatcher_.SetObserver([&](int id, bool) { order.push_back(std::to_string(id)); });
  dispatcher_.Post(IspStart);
  dispatcher_.PostTask([&] { order.push_back("task"); });
  dispatcher_.Post(IspEnd);
  // One wakeup per post, called synchronously on the posting thread.
  EXPECT_EQ(wakeups, 3);
  dispatcher_.RunUntilIdle();
  // IspStart posted IspWait behind the task and the end.
  EXPECT_EQ(order, (Strings{"0", "task", "11", "3"}));
  // The fourth wakeup comes from the IspWait that the IspStart step posted while running.
  EXPECT_EQ(wakeups, 4);
  EXPECT_FALSE(dispatcher_.HasPending());
}

}  // namespace
}  // namespace ostrel
