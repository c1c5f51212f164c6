// The port listing on trees of /dev and /sys made in a temporary folder,
// with a pseudo-terminal standing in for a device where one must open.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/serial.h"
#include "platform/serial_scan.h"
#include "support/holder_process.h"
#include "support/pty_pair.h"

namespace {
// Owns one temporary folder, in which a test lays out its own dev, sys and map folders and hands
// their absolute paths to the scan. The destructor deletes it all, so pass a Tree by reference: a
// copy going out of scope would take the files with it. The helpers take paths relative to the
// root and are const because they change the disk, not the object.
class Tree {
 public:
  Tree() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/lorvane-scan-XXXXXX";
    if (mkdtemp(pattern) != nullptr) root_ = pattern;
  }
  ~Tree() {
    // An empty root means mkdtemp failed and there is nothing to delete. Links are removed as
    // links, so a pty they point to stays untouched.
    if (!root_.empty()) std::system(("rm -rf '" + root_ + "'").c_str());
  }
  // Assert this before the first use: with an empty root Path("dev") would be "/dev", the
  // machine's real folder.
  bool Ok() const { return !root_.empty(); }
  std::string Path(const std::string& rel) const { return root_ + "/" + rel; }
  void Dir(const std::string& rel) const { std::system(("mkdir -p '" + Path(rel) + "'").c_str()); }
  void File(const std::string& rel, const std::string& text = "", mode_t mode = 0660) const {
    const std::string path = Path(rel);
    // The parent folder relative to the root: for root /tmp/r and rel dev/ttyUSB0 the last slash
    // is at 10, so the text starts at 7 and has 10 - 6 - 1 = 3 characters, dev. This counts on rel
    // having a folder part.
    Dir(path.substr(root_.size() + 1, path.rfind('/') - root_.size() - 1));
    FILE* f = std::fopen(path.c_str(), "w");
    if (f != nullptr) {
      std::fputs(text.c_str(), f);
      std::fclose(f);
    }
    // fopen's mode is cut by the umask, so the exact bits the rights test needs are set
    // afterwards.
    chmod(path.c_str(), mode);
  }
  void Link(const std::string& rel, const std::string& target) const {
    const std::string path = Path(rel);
    Dir(path.substr(root_.size() + 1, path.rfind('/') - root_.size() - 1));
    // symlink fails when the name exists, so an earlier entry goes first. The target is stored as
    // given and may be relative or missing.
    unlink(path.c_str());
    EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
  }

 private:
  std::string root_;
};

// A USB adapter in sysfs: the tty's device link leads below the USB device
// folder that holds the identity files.
void UsbAdapter(const Tree& t, const std::string& tty, const std::string& usbDir, const std::string& below) {
  t.File("sys/" + usbDir + "/idVendor", "0403\n");
  t.File("sys/" + usbDir + "/idProduct", "6001\n");
  t.File("sys/" + usbDir + "/manufacturer", "Maker Ltd\n");
  t.File("sys/" + usbDir + "/product", "USB Serial\n");
  t.File("sys/" + usbDir + "/serial", "A9XK3\n");
  // The depth of this folder decides how far the scan must climb from the link to the identity
  // files: two levels for 1-2:1.0/ttyUSB0, one for 1-3:1.0.
  t.Dir("sys/" + usbDir + "/" + below);
  t.Link("sys/class/tty/" + tty + "/device", t.Path("sys/" + usbDir + "/" + below));
}

// Keeps the scan's order, so one comparison checks both which devices are listed and where. The
// tree's dev/ prefix is cut by length and expected on every path.
std::vector<std::string> Names(const std::vector<platform::SerialDeviceInfo>& devices, const Tree& t) {
  std::vector<std::string> names;
  for (const auto& d : devices) names.push_back(d.path.substr(t.Path("dev/").size()));
  return names;
}

const platform::SerialDeviceInfo* Find(const std::vector<platform::SerialDeviceInfo>& devices,
                                       const std::string& path) {
  for (const auto& d : devices) {
    if (d.path == path) return &d;
  }
  return nullptr;
}
}  // namespace

TEST(SerialScan, ListsSerialDevicesInNaturalOrderWithUsbIdentity) {
  Tree t;
  ASSERT_TRUE(t.Ok());
  // Six of these twelve are expected back. A name needs a number after its prefix, without a
  // leading zero, so ttyUSBx, ttyACM and ttyS01 drop out along with tty0 and null; ttyS1 drops out
  // by its type file below.
  for (const char* name : {"ttyUSB0", "ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyS1", "ttyS2", "ttyUSBx",
                           "ttyS01", "tty0", "null", "ttyACM"}) {
    t.File(std::string("dev/") + name);
  }
  // A converter with its own port folder, and a modem class device whose
  // link leads to the interface.
  UsbAdapter(t, "ttyUSB0", "devices/pci0/usb1/1-2", "1-2:1.0/ttyUSB0");
  UsbAdapter(t, "ttyACM0", "devices/pci0/usb1/1-3", "1-3:1.0");
  // A nonzero type keeps the port in the list. ttyS2 gets no type file at all and must be listed
  // too.
  t.File("sys/class/tty/ttyS0/type", "4\n");
  t.File("sys/class/tty/ttyS1/type", "0\n");  // an empty UART slot
  t.File("sys/idVendor", "ffff\n");           // outside the device folders: never read
  // The FTDI driver's latency timer sits in the port's own folder.
  t.File("sys/devices/pci0/usb1/1-2/1-2:1.0/ttyUSB0/latency_timer", "16\n");

  const auto devices = platform::ScanSerialDevices(t.Path("dev"), t.Path("sys"), platform::UserIdentity::Current());
  // Numbers compare as numbers: ttyUSB2 comes before ttyUSB10, which plain text order would
  // reverse.
  EXPECT_EQ(Names(devices, t),
            (std::vector<std::string>{"ttyUSB0", "ttyUSB2", "ttyUSB10", "ttyACM0", "ttyS0", "ttyS2"}));
  for (const char* name : {"ttyUSB0", "ttyACM0"}) {
    const auto* d = Find(devices, t.Path(std::string("dev/") + name));
    ASSERT_NE(d, nullptr) << name;
    EXPECT_EQ(d->vendorId, "0403") << name;
    EXPECT_EQ(d->productId, "6001") << name;
    EXPECT_EQ(d->manufacturer, "Maker Ltd") << name;
    EXPECT_EQ(d->product, "USB Serial") << name;
    EXPECT_EQ(d->serial, "A9XK3") << name;
  }
  EXPECT_EQ(Find(devices, t.Path("dev/ttyUSB0"))->latencyTimerMs, "16");
  EXPECT_EQ(Find(devices, t.Path("dev/ttyACM0"))->latencyTimerMs, "") << "a driver without one";
  for (const char* name : {"ttyUSB2", "ttyS0"}) {
    const auto* d = Find(devices, t.Path(std::string("dev/") + name));
    ASSERT_NE(d, nullptr) << name;
    EXPECT_EQ(d->vendorId, "") << name;
    EXPECT_EQ(d->serial, "") << name;
  }
  for (const auto& d : devices) EXPECT_EQ(d.state, platform::PortState::kFree) << d.path;
}

TEST(SerialScan, DeviceHeldByTheToolIsBusyUntilClosed) {
  Tree t;
  testsupport::PtyPair pty;
  ASSERT_TRUE(t.Ok());
  ASSERT_TRUE(pty.Ok()) << pty.Error();
  t.Dir("dev");
  t.Dir("sys");
  t.Link("dev/ttyUSB0", pty.SlavePath());
  const auto who = platform::UserIdentity::Current();

  // The test's own process is not counted among the holders, so the busy state below has to come
  // from this open.
  HANDLE h = CreateFileA(t.Path("dev/ttyUSB0").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  auto devices = platform::ScanSerialDevices(t.Path("dev"), t.Path("sys"), who);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].state, platform::PortState::kBusy);

  CloseHandle(h);
  devices = platform::ScanSerialDevices(t.Path("dev"), t.Path("sys"), who);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].state, platform::PortState::kFree);
}

// Programs that hold a device open without locking it, seen through /proc.
// The test process itself holds both sides of the pty and never counts.
TEST(SerialScan, OtherProgramsHoldingTheDeviceAreNamed) {
  struct Case {
    const char* name;
    bool holdsSlave;
    bool holdsMaster;  // the pty's other end: the unit, not a competitor
    bool named;
  };
  // Holding the slave alone makes a competitor; holding the master as well takes that back, as in
  // the third case.
  const Case cases[] = {
      {"holds the device", true, false, true},
      {"holds only the master side", false, true, false},
      {"holds both sides, as a simulated unit does", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    testsupport::PtyPair pty;
    ASSERT_TRUE(t.Ok());
    ASSERT_TRUE(pty.Ok()) << pty.Error();
    t.Dir("sys");
    t.Link("dev/ttyUSB0", pty.SlavePath());
    std::vector<int> fds;
    if (c.holdsSlave) fds.push_back(open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    // A duplicate, so that closing it below leaves the pair's own master open.
    if (c.holdsMaster) fds.push_back(dup(pty.Master()));
    for (int fd : fds) ASSERT_GE(fd, 0);
    testsupport::HolderProcess holder(fds);
    for (int fd : fds) close(fd);
    ASSERT_TRUE(holder.Ok());

    const auto holders = platform::OtherHolders(t.Path("dev/ttyUSB0"));
    const auto devices = platform::ScanSerialDevices(t.Path("dev"), t.Path("sys"), platform::UserIdentity::Current());
    ASSERT_EQ(devices.size(), 1u);
    if (c.named) {
      ASSERT_EQ(holders.size(), 1u);
      EXPECT_EQ(holders[0].name, "sleep");
      EXPECT_EQ(holders[0].pid, holder.Pid());
      EXPECT_EQ(devices[0].state, platform::PortState::kBusy);
      EXPECT_EQ(devices[0].holders.size(), 1u);
    } else {
      EXPECT_TRUE(holders.empty());
      EXPECT_EQ(devices[0].state, platform::PortState::kFree);
    }
  }
  EXPECT_TRUE(platform::OtherHolders("/tmp").empty()) << "not a device";
}

TEST(SerialScan, RightsDecideDeniedAndNameTheGroup) {
  Tree t;
  ASSERT_TRUE(t.Ok());
  t.File("dev/ttyUSB0");
  struct stat st {};
  ASSERT_EQ(stat(t.Path("dev/ttyUSB0").c_str(), &st), 0);
  // A group id without an entry, as containers can have, gives null; the scan is then expected to
  // report the number as text.
  const group* g = getgrgid(st.st_gid);
  const std::string groupName = g != nullptr ? g->gr_name : std::to_string(st.st_gid);
  // Identities made up around the file's owner and group; the suite itself
  // may run as root or not, and opens the file with its own rights.
  const uint32_t stranger = st.st_uid + 4242;
  const uint32_t otherGroup = st.st_gid + 4242;
  const platform::UserIdentity strangerId{stranger, {otherGroup}};
  const platform::UserIdentity memberId{stranger, {otherGroup, st.st_gid}};
  const platform::UserIdentity ownerId{st.st_uid, {otherGroup}};
  const platform::UserIdentity rootId{0, {otherGroup}};
  const auto kFree = platform::PortState::kFree;
  const auto kDenied = platform::PortState::kDenied;
  struct Case {
    const char* name;
    mode_t mode;
    platform::UserIdentity who;
    platform::PortState want;
  };
  // Free needs both read and write: with 0640 a member of the group can read and is still denied.
  // A denied device stays in the list.
  const Case cases[] = {
      {"others may not", 0660, strangerId, kDenied},
      {"others may", 0666, strangerId, kFree},
      {"group may", 0660, memberId, kFree},
      {"group may only read", 0640, memberId, kDenied},
      {"owner may", 0600, ownerId, kFree},
      // The owner's own bits count, not the group's (root's never do).
      {"owner may not", 0066, ownerId, st.st_uid == 0 ? kFree : kDenied},
      {"root always", 0600, rootId, kFree},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(chmod(t.Path("dev/ttyUSB0").c_str(), c.mode), 0);
    const auto devices = platform::ScanSerialDevices(t.Path("dev"), t.Path("sys"), c.who);
    ASSERT_EQ(devices.size(), 1u) << c.name;
    EXPECT_EQ(devices[0].state, c.want) << c.name;
    EXPECT_EQ(devices[0].group, groupName) << c.name;
  }
}

TEST(SerialScan, PortMapEntriesByNumberWithWhatTheyResolveTo) {
  Tree t;
  testsupport::PtyPair pty;
  ASSERT_TRUE(t.Ok());
  ASSERT_TRUE(pty.Ok()) << pty.Error();
  t.Link("map/com1", pty.SlavePath());
  // A relative target counts from the folder that holds the link, here map, and so leads to
  // dev/ttyUSB0 in the tree. The link may be made before its target.
  t.Link("map/com12", "../dev/ttyUSB0");
  t.File("dev/ttyUSB0");
  t.Link("map/com3", "/nonexistent/ttyUSB9");
  t.Link("map/comx", pty.SlavePath());
  t.Link("map/com0", pty.SlavePath());
  t.File("map/notes.txt");

  const auto entries = platform::ListPortMap(t.Path("map"));
  ASSERT_EQ(entries.size(), 3u);
  // Sorted by number, 1, 3, 12, where text order would give com1, com12, com3.
  EXPECT_EQ(entries[0].number, 1);
  EXPECT_EQ(entries[0].target, pty.SlavePath());
  EXPECT_EQ(entries[0].resolved, pty.SlavePath());
  EXPECT_EQ(entries[1].number, 3);
  EXPECT_EQ(entries[1].target, "/nonexistent/ttyUSB9");
  // A dangling link stays in the list; the empty text tells that it leads nowhere.
  EXPECT_EQ(entries[1].resolved, "");
  EXPECT_EQ(entries[2].number, 12);
  EXPECT_EQ(entries[2].target, "../dev/ttyUSB0");
  // The temporary folder may itself be reached through a link, so the expected path is resolved as
  // well.
  char real[4096];
  ASSERT_NE(realpath(t.Path("dev/ttyUSB0").c_str(), real), nullptr);
  EXPECT_EQ(entries[2].resolved, real);

  EXPECT_TRUE(platform::ListPortMap(t.Path("no-such-folder")).empty());
}
