// USB serial ports found in a sysfs tree laid out as the kernel lays it out: a tty's
// `device` link into the device tree, the USB device's ids and strings a few levels up.
#include "lsp/preview/remote/serial_ports.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace tarno_lsp::preview::serial_ports {
namespace {

namespace fs = std::filesystem;

class SysfsTree {
 public:
  SysfsTree() : root_(fs::temp_directory_path() / ("tarno-sysfs-" + std::to_string(::getpid()))) {
    fs::remove_all(root_);
    fs::create_directories(root_ / "class" / "tty");
  }
  ~SysfsTree() { fs::remove_all(root_); }
  const fs::path& root() const { return root_; }

  // A tty whose device is `device` (relative to /sys/devices); `usb` holds the USB
  // device's files, written `levels_up` directories above the tty's device.
  void add(const std::string& tty, const std::string& device, std::map<std::string, std::string> usb = {},
           int levels_up = 1) {
    const fs::path device_dir = root_ / "devices" / device;
    fs::create_directories(device_dir);
    fs::path usb_dir = device_dir;
    for (int i = 0; i < levels_up; ++i) usb_dir = usb_dir.parent_path();
    for (const auto& [name, contents] : usb) std::ofstream(usb_dir / name) << contents << "\n";
    fs::create_directories(root_ / "class" / "tty" / tty);
    fs::create_directory_symlink(device_dir, root_ / "class" / "tty" / tty / "device");
  }

 private:
  fs::path root_;
};

TEST(SerialPorts, OnlyPortsOfUsbDevicesAreListed) {
  SysfsTree sysfs;
  sysfs.add("ttyACM0", "pci0000:00/usb1/1-2/1-2:1.0",
            {{"idVendor", "2e8a"}, {"idProduct", "000a"}, {"serial", "E6614"}, {"product", "Pico"},
             {"manufacturer", "Raspberry Pi"}});
  sysfs.add("ttyUSB0", "pci0000:00/usb1/1-3/1-3:1.0/ttyUSB0",
            {{"idVendor", "0403"}, {"idProduct", "6001"}, {"manufacturer", "FTDI"}}, 2);
  sysfs.add("ttyACM1", "pci0000:00/usb1/1-4/1-4:1.0", {{"idVendor", "1234"}, {"idProduct", "5678"}});
  sysfs.add("ttyS0", "platform/serial8250/tty/ttyS0");
  sysfs.add("rfcomm0", "virtual/bluetooth/rfcomm0");
  EXPECT_EQ(list_usb_serial_ports(sysfs.root()),
            (std::vector<UsbSerialPort>{
                {"/dev/ttyACM0", "Pico", "E6614", 0x2e8a, 0x000a},
                {"/dev/ttyACM1", "USB serial device", std::nullopt, 0x1234, 0x5678},
                {"/dev/ttyUSB0", "FTDI", std::nullopt, 0x0403, 0x6001},
            }));
}

TEST(SerialPorts, AnUnreadableSysfsHasNoPorts) {
  EXPECT_TRUE(list_usb_serial_ports("/nonexistent-tarno-sysfs").empty());
}

}  // namespace
}  // namespace tarno_lsp::preview::serial_ports
