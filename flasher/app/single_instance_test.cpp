#include "flasher/app/single_instance.h"

#include <gtest/gtest.h>

#include <QTest>

#include "testing/flasher_window_fixture.h"
#include "testing/temp_dir.h"

namespace ostrel {
namespace {

// A second start finds the first one running, asks it to the front and may then end; only when
// the first has gone may a later start run the window itself.
TEST(SingleInstance, ALaterStartBringsTheRunningWindowToTheFront) {
  testing_support::FlasherTestApp();
  testing_support::TempDir dir;
  const QString stem = QString::fromStdString(dir.File("ostrel-window"));
  int shown = 0;
  auto first = std::make_unique<SingleInstance>(stem);
  ASSERT_TRUE(first->Claim([&] { ++shown; }));
  SingleInstance second(stem);
  EXPECT_FALSE(second.Claim([] { ADD_FAILURE() << "a second window must not run"; }));
  ASSERT_TRUE(second.AskRunningToShow());
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown == 1; }, 10000));
  // And again: the running window answers every later start.
  ASSERT_TRUE(second.AskRunningToShow());
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown == 2; }, 10000));
  first.reset();
  SingleInstance third(stem);
  EXPECT_TRUE(third.Claim(nullptr));
}

TEST(SingleInstance, BringToFrontRestoresAMinimisedWindow) {
  testing_support::FlasherTestApp();
  QWidget window;
  window.showMinimized();
  BringToFront(&window);
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isMinimized());
}

}  // namespace
}  // namespace ostrel
