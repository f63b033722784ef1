// The USB serial ports of the machine, read from sysfs: every tty whose device sits below
// a USB device, with that device's ids and strings. Ports of other buses (PCI, platform,
// Bluetooth) are left out: no viewer is attached there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarno_lsp::preview::serial_ports {

struct UsbSerialPort {
  // The device path, "/dev/ttyACM0".
  std::string port_name;
  // The product string, else the manufacturer string, else "USB serial device".
  std::string label;
  std::optional<std::string> serial_number;
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  friend bool operator==(const UsbSerialPort&, const UsbSerialPort&) = default;
};

// In the order of the tty names. A sysfs that cannot be read gives no ports. `sysfs` is
// the mount point of sysfs; device paths are "/dev/" and the tty's name.
std::vector<UsbSerialPort> list_usb_serial_ports(const std::filesystem::path& sysfs = "/sys");

}  // namespace tarno_lsp::preview::serial_ports
