// The stop signal on POSIX: the interrupt and terminate signals, raised in this process.
#include "util/stop_signal.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace cimport {
namespace {

struct sigaction ActionOf(int signo) {
  struct sigaction action {};
  EXPECT_EQ(sigaction(signo, nullptr, &action), 0);
  return action;
}

// Each test starts and ends with the flag down and the default actions in place.
class StopSignalTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetStopSignalForTests(); }
  void TearDown() override { ResetStopSignalForTests(); }
};

TEST_F(StopSignalTest, EitherSignalRaisesTheFlagAndGivesBothTheirDefaultActionBack) {
  for (int signo : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signo);
    ResetStopSignalForTests();
    ASSERT_TRUE(InstallStopSignalHandlers().ok());
    EXPECT_FALSE(StopSignalled());

    ASSERT_EQ(raise(signo), 0);
    EXPECT_TRUE(StopSignalled());
    EXPECT_TRUE(StopSignalled()) << "the flag stays up";
    // So a second signal of either kind ends the program.
    for (int other : {SIGINT, SIGTERM}) EXPECT_EQ(ActionOf(other).sa_handler, SIG_DFL) << other;
  }
  ResetStopSignalForTests();
  EXPECT_FALSE(StopSignalled());
}

TEST_F(StopSignalTest, TheHandlersLetAnInterruptedReadReturn) {
  ASSERT_TRUE(InstallStopSignalHandlers().ok());
  for (int signo : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signo);
    const struct sigaction action = ActionOf(signo);
    EXPECT_NE(action.sa_handler, SIG_DFL);
    EXPECT_NE(action.sa_handler, SIG_IGN);
    EXPECT_EQ(action.sa_flags & SA_RESTART, 0) << "a blocking read must end with EINTR";
  }
}

}  // namespace
}  // namespace cimport
