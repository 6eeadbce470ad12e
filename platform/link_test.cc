// The caller's link over a socket pair, a pseudo-terminal and standard
// input and output, as the door meets them.
#include "platform/link.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

#include "platform/process.h"
#include "testing/temp_dir.h"

namespace vk {
namespace {

using ::testing::HasSubstr;

std::unique_ptr<Link> open_port(int port, const std::string& setting) {
  setenv(("VESKALIN_COM" + std::to_string(port)).c_str(), setting.c_str(), 1);
  std::string error;
  std::unique_ptr<Link> link = open_link(port, &error);
  EXPECT_NE(link, nullptr) << error;
  return link;
}

// The next byte from the link, waiting up to two seconds for it.
int next_byte(Link& link) {
  for (int i = 0; i < 200; ++i) {
    int b = link.receive();
    if (b >= 0) return b;
    pollfd p{link.wait_fd(), POLLIN, 0};
    poll(&p, 1, 10);
  }
  return -1;
}

// Reads from fd until `n` bytes or end of input or two seconds of silence.
std::string read_from(int fd, std::size_t n) {
  std::string out;
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) != 1) break;
    char buf[256];
    ssize_t got = read(fd, buf, std::min(sizeof buf, n - out.size()));
    if (got <= 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  return out;
}

void write_to(int fd, std::string_view bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Waits on the link's descriptor, up to two seconds, until a byte is ready.
bool wait_data(Link& link) {
  for (int i = 0; i < 200; ++i) {
    if (link.status().data_ready) return true;
    pollfd p{link.wait_fd(), POLLIN, 0};
    poll(&p, 1, 10);
  }
  return false;
}

class SocketLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sp_), 0);
    link_ = open_port(2, "fd:" + std::to_string(sp_[0]));
    ASSERT_NE(link_, nullptr);
  }
  void TearDown() override {
    link_.reset();
    close(sp_[0]);
    if (sp_[1] >= 0) close(sp_[1]);
  }
  void hang_up() {
    close(sp_[1]);
    sp_[1] = -1;
  }
  int sp_[2] = {-1, -1};
  std::unique_ptr<Link> link_;
};

TEST_F(SocketLinkTest, BytesGoBothWaysUnchanged) {
  link_->send(std::string_view("hello\xff\r\n\0end", 11));
  link_->flush();
  EXPECT_EQ(read_from(sp_[1], 11), std::string("hello\xff\r\n\0end", 11));
  EXPECT_EQ(link_->receive(), -1);
  write_to(sp_[1], std::string_view("\0\x1b[A\xfe", 5));
  ASSERT_TRUE(wait_data(*link_));
  for (int expected : {0, 0x1b, int('['), int('A'), 0xfe}) EXPECT_EQ(next_byte(*link_), expected);
  EXPECT_EQ(link_->receive(), -1);
  LinkStatus s = link_->status();
  EXPECT_TRUE(s.carrier);
  EXPECT_FALSE(s.data_ready);
  EXPECT_FALSE(link_->is_stdio());
}

// Sent bytes are gathered and written together: by flush, and before every
// other operation of the link, so that nothing sent waits behind a read, a
// status check, a child program, a hang-up or the end of the door.
TEST_F(SocketLinkTest, SentBytesGoOutBeforeAnyOtherOperation) {
  auto nothing_waiting = [&] {
    pollfd p{sp_[1], POLLIN, 0};
    return poll(&p, 1, 50) == 0;
  };
  link_->send("ab");
  EXPECT_TRUE(nothing_waiting());
  link_->status();
  EXPECT_EQ(read_from(sp_[1], 2), "ab");
  link_->send("cd");
  EXPECT_EQ(link_->receive(), -1);
  EXPECT_EQ(read_from(sp_[1], 2), "cd");
  link_->send("ef");
  link_->release();
  EXPECT_EQ(read_from(sp_[1], 2), "ef");
  link_->initialise();
  // More than the link gathers at once goes out whole, in order.
  std::string big(10000, 'x');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  link_->send(big);
  link_->send("gh");
  link_.reset();
  EXPECT_EQ(read_from(sp_[1], big.size() + 2), big + "gh");
}

TEST_F(SocketLinkTest, CarrierIsLostOnceThePeerClosesAndWhatItSentIsRead) {
  write_to(sp_[1], "q");
  hang_up();
  LinkStatus s = link_->status();
  EXPECT_TRUE(s.carrier);
  EXPECT_TRUE(s.data_ready);
  EXPECT_EQ(link_->receive(), 'q');
  EXPECT_FALSE(link_->status().carrier);
  EXPECT_EQ(link_->receive(), -1);
  link_->send("nobody there");  // neither a signal nor a hang
  EXPECT_FALSE(link_->status().carrier);
}

TEST_F(SocketLinkTest, PurgeDropsOnlyWhatIsWaiting) {
  write_to(sp_[1], "junk typed ahead");
  ASSERT_TRUE(wait_data(*link_));
  link_->purge_input();
  EXPECT_FALSE(link_->status().data_ready);
  EXPECT_EQ(link_->receive(), -1);
  write_to(sp_[1], "k");
  EXPECT_EQ(next_byte(*link_), 'k');
}

TEST_F(SocketLinkTest, DroppingDtrHangsTheCallerUp) {
  link_->modem_control(3);
  EXPECT_TRUE(link_->status().carrier);
  link_->modem_control(0);
  char c;
  EXPECT_EQ(read(sp_[1], &c, 1), 0);  // the caller's end sees the connection end
  EXPECT_FALSE(link_->status().carrier);
}

TEST_F(SocketLinkTest, AChildProgramGetsEveryByteTheDoorDidNotRead) {
  write_to(sp_[1], "Xhello\n");
  EXPECT_EQ(next_byte(*link_), 'X');
  link_->release();
  EXPECT_EQ(link_->receive(), -1);  // released: the door reads nothing
  EXPECT_FALSE(link_->status().data_ready);
  HostProcesses processes;
  EXPECT_EQ(processes.run({"sh", "-c", "read -r x; echo \"got:$x\""}, link_->child_fd()), 0);
  EXPECT_TRUE(link_->initialise());
  EXPECT_EQ(read_from(sp_[1], 10), "got:hello\n");
  write_to(sp_[1], "!");
  EXPECT_EQ(next_byte(*link_), '!');
}

// A telnet client's end: the door's link on telnet:fd:N over a socket pair.
class TelnetLinkTest : public SocketLinkTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sp_), 0);
    link_ = open_port(2, "telnet:fd:" + std::to_string(sp_[0]));
    ASSERT_NE(link_, nullptr);
  }
  static std::string cmd(int verb, int option) {
    return {'\xff', static_cast<char>(verb), static_cast<char>(option)};
  }
  // Every key the link gives within `ms` of quiet.
  std::string keys(int ms = 300) {
    std::string out;
    for (int waited = 0; waited < ms;) {
      int b = link_->receive();
      if (b >= 0) {
        out.push_back(static_cast<char>(b));
        continue;
      }
      pollfd p{link_->wait_fd(), POLLIN, 0};
      if (poll(&p, 1, 20) == 0) waited += 20;
    }
    return out;
  }
};

TEST_F(TelnetLinkTest, NegotiationIsAnsweredAndNeverTakenAsKeys) {
  const std::string offer = cmd(251, 1) + cmd(251, 3) + cmd(251, 0) + cmd(253, 0);
  EXPECT_EQ(read_from(sp_[1], offer.size()), offer);  // sent as the link opens
  // A client's opening burst, split across writes, then Enter as CR NUL,
  // a typed 0xFF, and Enter as CR LF.
  const std::string burst = cmd(253, 0x26) + cmd(251, 0x18) + cmd(253, 3) + cmd(253, 1) +
                            std::string("\xff\xfa\x18\x00xterm\xff\xf0", 11);
  write_to(sp_[1], burst.substr(0, 5));
  EXPECT_EQ(keys(100), "");
  write_to(sp_[1], burst.substr(5) + "Z\r");
  write_to(sp_[1], std::string("\0", 1) +
                       "\xff\xff"
                       "a\r\n");
  EXPECT_EQ(keys(),
            "Z\r\xff"
            "a\r");
  EXPECT_EQ(read_from(sp_[1], 6), cmd(252, 0x26) + cmd(254, 0x18));
  // Output: 0xFF doubled, a CR outside binary followed by NUL.
  link_->send("x\xff\n\r");
  link_->flush();
  EXPECT_EQ(read_from(sp_[1], 6), std::string("x\xff\xff\n\r\0", 6));
}

TEST_F(TelnetLinkTest, AChildProgramTalksThroughTheRelay) {
  read_from(sp_[1], 12);                        // the offer
  write_to(sp_[1], cmd(253, 0) + cmd(251, 0));  // binary both ways
  EXPECT_EQ(keys(100), "");
  link_->release();
  HostProcesses processes;
  // The caller's bytes reach the program without the commands, a request
  // on the way is answered, and the program's 0xFF reaches the caller
  // doubled; CR NUL is data in binary.
  write_to(sp_[1],
           "\xff\xf1"
           "\xff\xff"
           "k" +
               cmd(253, 0x18) + std::string("\r\0", 2));
  EXPECT_EQ(processes.run({"sh", "-c", "head -c 4 | od -An -tx1 | tr -d ' \\n'; printf '\\377\\r'"},
                          link_->child_fd()),
            0);
  EXPECT_TRUE(link_->initialise());
  EXPECT_EQ(read_from(sp_[1], 14), cmd(252, 0x18) +
                                       "ff6b0d00"
                                       "\xff\xff\r");
  // The link goes on where the relay stopped: still binary, no NUL padding.
  link_->send("\rz");
  link_->flush();
  EXPECT_EQ(read_from(sp_[1], 2), "\rz");
  write_to(sp_[1], "!");
  EXPECT_EQ(keys(), "!");
}

TEST_F(TelnetLinkTest, TheCallerHangingUpEndsTheProgram) {
  read_from(sp_[1], 12);
  link_->release();
  HostProcesses processes;
  int fd = link_->child_fd();
  // The caller's end is shut down rather than closed: cat holds a copy of
  // this test's descriptors.
  // The caller hangs up once cat is there, as its echo shows.
  std::thread caller([&] {
    write_to(sp_[1], "x");
    EXPECT_EQ(read_from(sp_[1], 1), "x");
    shutdown(sp_[1], SHUT_RDWR);
  });
  // cat reads until its input ends: the caller's hang-up ends it.
  EXPECT_EQ(processes.run({"cat"}, fd), 0);
  caller.join();
  link_->initialise();
  EXPECT_FALSE(link_->status().carrier);
}

class PtyLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[256] = {};
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    name_ = name;
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
    close(slave_);
  }
  int master_ = -1, slave_ = -1;
  std::string name_;
};

TEST_F(PtyLinkTest, ADeviceIsOpenedRawAndPutBackAfterwards) {
  {
    std::unique_ptr<Link> link = open_port(3, name_);
    ASSERT_NE(link, nullptr);
    // No CR translation, no signal characters, no echo, all eight bits.
    write_to(master_, "a\r\x03\x7f\xff");
    for (int expected : {int('a'), int('\r'), 3, 0x7f, 0xff}) EXPECT_EQ(next_byte(*link), expected);
    link->send("x\n");
    link->flush();
    EXPECT_EQ(read_from(master_, 2), "x\n");
    pollfd p{master_, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 100), 0);  // nothing echoed
    // A child program talks to the caller through the same device.
    write_to(master_, "Z");
    link->release();
    HostProcesses processes;
    EXPECT_EQ(processes.run({"head", "-c1"}, link->child_fd()), 0);
    link->initialise();
    EXPECT_EQ(read_from(master_, 1), "Z");
    link->modem_control(0);  // no modem lines on a pseudo-terminal: nothing happens
    link->modem_control(3);
    EXPECT_TRUE(link->status().carrier);
  }
  termios t{};
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  EXPECT_TRUE(t.c_lflag & ECHO);
  EXPECT_TRUE(t.c_lflag & ICANON);
}

TEST_F(PtyLinkTest, ATerminalDescriptorLosesCarrierWhenTheOtherSideHangsUp) {
  std::unique_ptr<Link> link = open_port(4, "fd:" + std::to_string(slave_));
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(link->status().carrier);
  close(master_);
  master_ = -1;
  EXPECT_FALSE(link->status().carrier);
  EXPECT_EQ(link->receive(), -1);
}

TEST(StdioLinkTest, TheCallerOnStandardInputAndOutput) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    setenv("VESKALIN_COM1", "stdio", 1);
    std::unique_ptr<Link> link = open_link(1, nullptr);
    if (!link || !link->is_stdio() || link->child_fd() != -1) _exit(2);
    // Echo in upper case until the caller is gone.
    for (;;) {
      LinkStatus s = link->status();
      if (!s.carrier) _exit(0);
      int b = link->receive();
      if (b >= 0) {
        link->send(static_cast<std::uint8_t>(toupper(b)));
        continue;
      }
      pollfd p{link->wait_fd(), POLLIN, 0};
      poll(&p, 1, 1000);
    }
  }
  close(in[0]);
  close(out[1]);
  write_to(in[1], "abc");
  EXPECT_EQ(read_from(out[0], 3), "ABC");
  close(in[1]);  // end of input: the carrier is lost
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(out[0]);
}

TEST(OpenLinkTest, ALinkThatCannotBeOpenedSaysWhy) {
  TempDir dir;
  dir.write("plain", "x");
  int file_fd = open((dir / "plain").c_str(), O_RDONLY);
  const std::string settings[] = {"fd:",
                                  "fd:abc",
                                  "fd:-1",
                                  "fd:99999",
                                  "fd:7x",
                                  "fd:" + std::to_string(file_fd),
                                  "/nonexistent/ttyS9",
                                  dir / "plain"};
  for (const std::string& setting : settings) {
    setenv("VESKALIN_COM2", setting.c_str(), 1);
    std::string error;
    EXPECT_EQ(open_link(2, &error), nullptr) << setting;
    EXPECT_THAT(error, HasSubstr("COM2")) << setting;
  }
  close(file_fd);
  std::string error;
  EXPECT_EQ(open_link(0, &error), nullptr);
  EXPECT_EQ(open_link(5, &error), nullptr);
  EXPECT_FALSE(error.empty());
  unsetenv("VESKALIN_COM3");
  EXPECT_EQ(link_spec(3), "/dev/ttyS2");
  EXPECT_EQ(port_setting(3).source, "VESKALIN_COM3 unset: /dev/ttyS2");
  setenv("VESKALIN_COM3", "fd:5", 1);
  EXPECT_EQ(link_spec(3), "fd:5");
  EXPECT_EQ(port_setting(3).source, "VESKALIN_COM3=fd:5");
  unsetenv("VESKALIN_COM3");
  // A setting of the door's own choosing is named by its source.
  std::string handed;
  EXPECT_EQ(open_link(LinkSetting{1, "fd:99999", "DOOR32.SYS line 2: fd:99999"}, &handed), nullptr);
  EXPECT_EQ(handed, "Cannot open COM1 (DOOR32.SYS line 2: fd:99999): descriptor not open");
  setenv("VESKALIN_COM2", "telnet:/dev/ttyS1", 1);
  std::string why;
  EXPECT_EQ(open_link(2, &why), nullptr);
  EXPECT_THAT(why, HasSubstr("fd:N or stdio"));
}

}  // namespace
}  // namespace vk
