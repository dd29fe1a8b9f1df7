// The bridge between the window thread and the steps' thread, without a window: steps run off
// the window thread one at a time, what they tell the window arrives there in order, commands
// wait behind a running step, and a box a step raises is answered on the window thread.
#include "flasher/app/step_runner.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/flasher_window_fixture.h"
#include "testing/recording_dialog_services.h"
#include "testing/virtual_timers.h"

namespace ostrel {
namespace {

using Strings = std::vector<std::string>;

// Serves the window thread until `done`.
void ServeUntil(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Rig {
  Rig() { testing_support::FlasherTestApp(); }
  testing_support::RecordingDialogServices services;
  testing_support::VirtualTimerClock clock;
  IspDispatcher dispatcher{services, clock};
  StepRunner runner{dispatcher};

  std::mutex mutex;
  Strings seen;
  void Note(const std::string& what) {
    std::lock_guard lock(mutex);
    seen.push_back(what);
  }
  bool Has(const std::string& what) {
    std::lock_guard lock(mutex);
    return std::find(seen.begin(), seen.end(), what) != seen.end();
  }
  size_t Count() {
    std::lock_guard lock(mutex);
    return seen.size();
  }
  size_t Position(const std::string& what) {
    std::lock_guard lock(mutex);
    return static_cast<size_t>(std::find(seen.begin(), seen.end(), what) - seen.begin());
  }
};

TEST(StepRunner, StepsRunOneAtATimeOffTheWindowThreadAndCommandsWaitBehindThem) {
  Rig rig;
  QThread* const window = QThread::currentThread();
  std::atomic<bool> release{false};
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::atomic<bool> off_window{true};
  int ended = 0;
  rig.runner.SetStepEnded([&] { ++ended; });
  auto step = [&](const std::string& name, bool hold) {
    return [&, name, hold] {
      if (++running > 1) overlapped = true;
      if (QThread::currentThread() == window) off_window = false;
      rig.Note(name);
      // What a step tells the window comes there, in the order told.
      for (const char* part : {" a", " b", " c"}) {
        rig.runner.OnWindowThread([&rig, name, part, window] {
          EXPECT_EQ(QThread::currentThread(), window);
          rig.Note(name + part);
        });
      }
      while (hold && !release) std::this_thread::yield();
      --running;
    };
  };
  rig.dispatcher.PostTask(step("step 1", true));
  rig.dispatcher.PostTask(step("step 2", false));
  ServeUntil([&] { return rig.runner.StepRunning(); });
  rig.runner.WhenIdle([&] {
    EXPECT_EQ(QThread::currentThread(), window);
    rig.Note("command");
  });
  EXPECT_FALSE(rig.runner.Idle());
  EXPECT_FALSE(rig.Has("command")) << "the command waits for the step";
  release = true;
  ServeUntil([&] { return rig.runner.Idle() && rig.Count() == 9; });

  EXPECT_TRUE(off_window);
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(ended, 2);
  EXPECT_LT(rig.Position("step 1"), rig.Position("command"));
  EXPECT_LT(rig.Position("command"), rig.Position("step 2"));
  for (const char* name : {"step 1", "step 2"}) {
    const std::string n = name;
    EXPECT_LT(rig.Position(n), rig.Position(n + " a"));
    EXPECT_LT(rig.Position(n + " a"), rig.Position(n + " b"));
    EXPECT_LT(rig.Position(n + " b"), rig.Position(n + " c"));
  }
}

// Answers Yes and notes the thread it was asked on.
class ThreadNotingDialogs : public platform::Dialogs {
 public:
  platform::Answer MessageBox(const std::string&, const std::string& text, platform::Icon,
                              platform::Buttons) override {
    asked.push_back(text);
    threads.push_back(QThread::currentThread());
    return platform::Answer::kYes;
  }
  std::optional<std::string> OpenFile(const FileRequest&) override { return "picked"; }
  std::optional<std::string> BrowseFolder(const std::string&, const std::string&) override {
    return "folder";
  }
  Strings asked;
  std::vector<QThread*> threads;
};

TEST(StepRunner, ABoxAStepRaisesIsAnsweredOnTheWindowThreadUntilTheRunnerStops) {
  Rig rig;
  ThreadNotingDialogs inner;
  WindowThreadDialogs dialogs(rig.runner, inner);
  std::atomic<bool> done{false};
  platform::Answer answer = platform::Answer::kNo;
  rig.dispatcher.PostTask([&] {
    answer = dialogs.MessageBox("Question", "from the step", platform::Icon::kQuestion,
                                platform::Buttons::kYesNo);
    done = true;
  });
  ServeUntil([&] { return done && rig.runner.Idle(); });
  EXPECT_EQ(answer, platform::Answer::kYes);
  ASSERT_EQ(inner.threads.size(), 1u);
  EXPECT_EQ(inner.threads[0], QThread::currentThread());

  // A step that ran while the window went would wait for ever on a box nobody sees: once
  // stopped, nothing is shown and the answer is Cancel; nothing new starts.
  rig.runner.Stop();
  EXPECT_EQ(
      dialogs.MessageBox("Question", "late", platform::Icon::kQuestion, platform::Buttons::kYesNo),
      platform::Answer::kCancel);
  EXPECT_EQ(dialogs.OpenFile({}), std::nullopt);
  bool ran = false;
  rig.dispatcher.PostTask([&] { ran = true; });
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
  EXPECT_EQ(inner.asked, Strings{"from the step"});
}

}  // namespace
}  // namespace ostrel
