// Events sent over real sockets to a receiver served on a thread of the test.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/events/event_folder.h"
#include "platform/events/receiver.h"
#include "platform/events/running_applications.h"
#include "platform/events/sender.h"
#include "platform/events/socket_io.h"
#include "platform/events/wire_format.h"
#include "tests/events/runtime_dir.h"

namespace events {
namespace {

// Serves `receiver` on a thread until destroyed, giving each connection `readSeconds` for its request.
class ServingThread {
 public:
  explicit ServingThread(Receiver* receiver, double readSeconds = 0.5)
      : thread_([this, receiver, readSeconds] {
          while (!stop_) {
            pollfd p{receiver->fd(), POLLIN, 0};
            if (poll(&p, 1, 20) > 0) receiver->ProcessPending(readSeconds);
          }
        }) {}
  ~ServingThread() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    receiver_.AddHandler(Code("VELo"), Code("echo"), [this](const AppleEvent& event, AppleEvent* reply) {
      ++handled_;
      if (auto list = event.List(Code("list"))) reply->SetList(Code("list"), *list);
      reply->SetText(Code("errs"), event.Text(Code("errs")).value_or("no text"));
      return kNoErr;
    });
    receiver_.AddHandler(Code("VELo"), Code("slow"), [this](const AppleEvent&, AppleEvent* reply) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      ++handled_;
      reply->SetText(Code("errs"), "late");
      return kNoErr;
    });
    receiver_.AddHandler(Code("VELo"), Code("boom"), [](const AppleEvent&, AppleEvent* reply) -> int32_t {
      reply->SetText(Code("errs"), "half done");
      throw std::runtime_error("handler failed");
    });
    std::string error;
    ASSERT_TRUE(receiver_.Open("com.example.Echo", &error)) << error;
  }

  AppleEvent Event(const char (&id)[5]) {
    AppleEvent event;
    event.eventClass = Code("VELo");
    event.eventId = Code(id);
    return event;
  }

  ScopedRuntimeDir runtime_;
  Receiver receiver_;
  std::atomic<int> handled_{0};
};

TEST_F(ChannelTest, EventsAndRepliesCarryTextsAndLists) {
  ServingThread serving(&receiver_);
  AppleEvent event = Event("echo");
  event.SetList(Code("list"), {"client", "", "https://example.test/cb?x=1&y=2"});
  AppleEvent reply;
  ASSERT_EQ(Send({getpid()}, event, SendMode::kWaitReply, 120, &reply), kNoErr);
  EXPECT_EQ(reply.List(Code("list")), event.List(Code("list")));
  EXPECT_EQ(reply.Text(Code("errs")), "no text");

  // Unknown ids answer "not handled"; the receiver goes on serving.
  EXPECT_EQ(Send({getpid()}, Event("none"), SendMode::kWaitReply, 120, &reply), kEventNotHandled);
  AppleEvent wrongClass = Event("echo");
  wrongClass.eventClass = Code("XXXX");
  EXPECT_EQ(Send({getpid()}, wrongClass, SendMode::kWaitReply, 120, &reply), kEventNotHandled);
  // A handler that fails answers a failure, without the half-made reply.
  EXPECT_EQ(Send({getpid()}, Event("boom"), SendMode::kWaitReply, 120, &reply), kEventFailed);
  EXPECT_TRUE(reply.empty());
  EXPECT_EQ(Send({getpid()}, event, SendMode::kWaitReply, 120, &reply), kNoErr);
}

TEST_F(ChannelTest, SendingWithoutWaitingStillDeliversTheEvent) {
  ServingThread serving(&receiver_);
  int before = handled_;
  EXPECT_EQ(Send({getpid()}, Event("echo"), SendMode::kNoReply, 120, nullptr), kNoErr);
  for (int i = 0; i < 200 && handled_ == before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(handled_, before + 1);
}

TEST_F(ChannelTest, ReplyLaterThanTheLimitTimesOut) {
  ServingThread serving(&receiver_);
  AppleEvent reply;
  reply.SetText(Code("errs"), "stale");
  EXPECT_EQ(Send({getpid()}, Event("slow"), SendMode::kWaitReply, 6, &reply), kTimeout);  // 0.1 s
  EXPECT_TRUE(reply.empty());
}

// A connection to the receiver's socket that sends `bytes` and then nothing more.
int IdleConnection(const std::string& folder, const std::string& bytes) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = SocketPath(folder, getpid());
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ssize_t sent = bytes.empty() ? 0 : send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  EXPECT_EQ(sent, static_cast<ssize_t>(bytes.size()));
  return fd;
}

// Whether the receiver has closed `fd` (without reading on: nothing is ever sent to an idle connection).
bool ClosedByReceiver(int fd, int waitMs) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, waitMs) <= 0) return false;
  char c;
  return recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

// Peers that connect and send nothing, or stop inside the head or the body, hold no one up: a reply
// comes at once while they stay open, with a read time longer than the test.
TEST_F(ChannelTest, IdleConnectionsDoNotDelayAReply) {
  ServingThread serving(&receiver_, 60);
  std::string whole = EncodeRequest({Event("echo"), true});
  std::vector<int> idle;
  for (int i = 0; i < 16; ++i) {
    std::string part = i % 3 == 0 ? "" : i % 3 == 1 ? whole.substr(0, 5) : whole.substr(0, whole.size() - 1);
    idle.push_back(IdleConnection(runtime_.folder(), part));
  }
  AppleEvent reply;
  EXPECT_EQ(Send({getpid()}, Event("echo"), SendMode::kWaitReply, 60, &reply), kNoErr);  // 1 s
  EXPECT_EQ(reply.Text(Code("errs")), "no text");
  for (int fd : idle) {
    EXPECT_FALSE(ClosedByReceiver(fd, 0));
    close(fd);
  }
}

// A waiting peer is dropped once its read time has passed, with no other activity to wake the receiver,
// and the one waiting longest makes room when the most that may wait are waiting.
TEST_F(ChannelTest, WaitingConnectionsAreDroppedInTime) {
  {
    ServingThread serving(&receiver_, 0.05);
    int idle = IdleConnection(runtime_.folder(), "QAE");
    EXPECT_TRUE(ClosedByReceiver(idle, 5000));
    close(idle);
  }
  ServingThread serving(&receiver_, 60);
  std::vector<int> idle;
  for (size_t i = 0; i <= Receiver::kMaxPending; ++i) {
    idle.push_back(IdleConnection(runtime_.folder(), ""));
    if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the first is the oldest
  }
  EXPECT_TRUE(ClosedByReceiver(idle[0], 5000));
  for (size_t i = 1; i < idle.size(); ++i) EXPECT_FALSE(ClosedByReceiver(idle[i], 0)) << i;
  for (int fd : idle) close(fd);
  AppleEvent reply;
  EXPECT_EQ(Send({getpid()}, Event("echo"), SendMode::kWaitReply, 60, &reply), kNoErr);
}

TEST_F(ChannelTest, NoReceiverAtTheProcessId) {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  AppleEvent reply;
  for (pid_t pid : {child, pid_t{0}, pid_t{-1}})
    EXPECT_EQ(Send({pid}, Event("echo"), SendMode::kWaitReply, 60, &reply), kProcessNotFound) << pid;
  receiver_.Close();
  EXPECT_EQ(Send({getpid()}, Event("echo"), SendMode::kWaitReply, 60, &reply), kProcessNotFound);
}

TEST_F(ChannelTest, RunningApplicationsByBundleIdentifier) {
  EXPECT_EQ(RunningApplications("com.example.Echo"), std::vector<pid_t>{getpid()});
  EXPECT_TRUE(RunningApplications("com.example.Other").empty());

  // Entries of a dead process and of a reused process id (our id, another start time) are stale.
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  Receiver other;
  std::string error;
  ASSERT_TRUE(other.Open("com.example.Other", &error));  // same process: overwrites our entry
  other.Close();
  ASSERT_TRUE(receiver_.Open("com.example.Echo", &error)) << error;
  std::string folder = runtime_.folder();
  std::ofstream(EntryPath(folder, dead)) << "com.example.Echo\n12345\n";
  std::ofstream(SocketPath(folder, dead)) << "";
  EXPECT_EQ(RunningApplications("com.example.Echo"), std::vector<pid_t>{getpid()});
  EXPECT_NE(access(EntryPath(folder, dead).c_str(), F_OK), 0);
  EXPECT_NE(access(SocketPath(folder, dead).c_str(), F_OK), 0);

  std::ofstream(EntryPath(folder, getpid()), std::ios::trunc) << "com.example.Echo\n1\n";
  EXPECT_TRUE(RunningApplications("com.example.Echo").empty());

  receiver_.Close();
  EXPECT_TRUE(RunningApplications("com.example.Echo").empty());
}

TEST(EventFolder, OnlyItsOwnerMayEnterIt) {
  ScopedRuntimeDir runtime;
  std::string error;
  ASSERT_EQ(EventFolder(&error), runtime.folder()) << error;
  struct stat st {};
  ASSERT_EQ(stat(runtime.folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  chmod(runtime.folder().c_str(), 0755);  // loosened by someone: closed again
  ASSERT_TRUE(EventFolder(&error));
  ASSERT_EQ(stat(runtime.folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  rmdir(runtime.folder().c_str());  // a link planted in its place is refused
  ASSERT_EQ(symlink("/tmp", runtime.folder().c_str()), 0);
  EXPECT_FALSE(EventFolder(&error));
  EXPECT_NE(error.find("not a folder of this user"), std::string::npos) << error;
  Receiver receiver;
  EXPECT_FALSE(receiver.Open("com.example.Echo", &error));
}

// Without a runtime directory the folder lies in the shared temporary directory under a name no one can
// foresee, which later receivers join and senders look in; a folder or link of that pattern that is not
// this user's own (taken first by another user, or planted) is never used.
TEST(EventFolder, WithoutARuntimeDirectoryNoOneCanTakeTheNameFirst) {
  ScopedRuntimeDir temp;  // stands for /tmp
  const FolderPlaces places{"", temp.path()};
  const std::string prefix = "quillmark-events-" + std::to_string(geteuid()) + "-";
  std::string error;
  std::optional<std::string> folder = EventFolder(&error, places);
  ASSERT_TRUE(folder) << error;
  std::string name = folder->substr(temp.path().size() + 1);
  EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
  EXPECT_EQ(name.size(), prefix.size() + 6) << name;
  struct stat st {};
  ASSERT_EQ(lstat(folder->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ScopedRuntimeDir otherTemp;
  std::optional<std::string> elsewhere = EventFolder(&error, {"", otherTemp.path()});
  ASSERT_TRUE(elsewhere) << error;
  EXPECT_NE(elsewhere->substr(otherTemp.path().size() + 1), name);
  EXPECT_EQ(EventFolder(&error, places), folder);
  EXPECT_EQ(EventFolders(places), std::vector<std::string>{*folder});

  // Names that sort before ours: a link to a folder of ours, and (as root) folders of another user, one
  // of them at the fixed name a receiver once used.
  std::string link = temp.path() + "/" + prefix + "000000";
  ASSERT_EQ(symlink(folder->c_str(), link.c_str()), 0);
  std::string foreign = temp.path() + "/" + prefix + "000001";
  if (geteuid() == 0) {
    ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    std::string fixedName = temp.path() + "/quillmark-events-" + std::to_string(geteuid());
    ASSERT_EQ(mkdir(fixedName.c_str(), 0777), 0);
    ASSERT_EQ(chown(fixedName.c_str(), 65534, 65534), 0);
  }
  EXPECT_EQ(EventFolder(&error, places), folder);
  EXPECT_EQ(EventFolders(places), std::vector<std::string>{*folder});
  // With only those left, a receiver makes a folder of its own rather than enter theirs.
  ASSERT_EQ(rmdir(folder->c_str()), 0);
  EXPECT_TRUE(EventFolders(places).empty());
  std::optional<std::string> fresh = EventFolder(&error, places);
  ASSERT_TRUE(fresh) << error;
  EXPECT_NE(*fresh, link);
  EXPECT_NE(*fresh, foreign);
  EXPECT_EQ(EventFolders(places), std::vector<std::string>{*fresh});
  if (geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to make";
}

// The peer check itself: a process of another user that reaches the socket gets no answer and runs no
// handler. Needs root to become another user.
TEST_F(ChannelTest, EventsFromAnotherUserAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
  ServingThread serving(&receiver_);
  // Open the way to the socket, which the folder's mode alone would otherwise bar.
  ASSERT_EQ(chmod(runtime_.path().c_str(), 0711), 0);
  ASSERT_EQ(chmod(runtime_.folder().c_str(), 0711), 0);
  ASSERT_EQ(chmod(SocketPath(runtime_.folder(), getpid()).c_str(), 0777), 0);
  pid_t receiverPid = getpid();
  int before = handled_;
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    // The sender's own check would refuse this root listener; speak to the socket directly.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = SocketPath(runtime_.folder(), receiverPid);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(3);
    AppleEvent event = Event("echo");
    if (!WriteAll(fd, EncodeRequest({event, true}), Clock::now() + std::chrono::seconds(2))) _exit(0);
    bool timedOut = false;
    _exit(ReadMessage(fd, Clock::now() + std::chrono::seconds(5), &timedOut) ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 2: could not change user, 3: could not connect";
  EXPECT_EQ(handled_, before);
  EXPECT_EQ(receiver_.refusedPeers(), 1);
  // Our own user is still served.
  AppleEvent reply;
  EXPECT_EQ(Send({getpid()}, Event("echo"), SendMode::kWaitReply, 120, &reply), kNoErr);
}

}  // namespace
}  // namespace events
