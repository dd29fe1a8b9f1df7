#include "flasher/usb/camera_lock.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace ostrel {
namespace {

// Two flashers (here two locks of one process, as the system's lock sees them) never hold the
// camera at once; the second is told who holds it, and takes it once the first lets go.
TEST(CameraLock, OneHolderAtATime) {
  testing_support::TempDir dir;
  const std::string path = dir.File("camera.lock");
  CameraLock first, second;
  ASSERT_TRUE(first.TryTake(path));
  EXPECT_TRUE(first.TryTake(path)) << "taking it again keeps it";
  std::string error;
  EXPECT_FALSE(second.TryTake(path, &error));
  EXPECT_EQ(error, CameraBusyText(path));
  EXPECT_FALSE(second.held());
  first.Release();
  EXPECT_TRUE(second.TryTake(path));
  EXPECT_FALSE(first.TryTake(path));
}

TEST(CameraLock, ALockFileThatCannotBeMadeIsSaid) {
  testing_support::TempDir dir;
  CameraLock lock;
  std::string error;
  EXPECT_FALSE(lock.TryTake(dir.File("no/such/folder/camera.lock"), &error));
  EXPECT_NE(error.find("cannot use the lock file"), std::string::npos) << error;
}

}  // namespace
}  // namespace ostrel
