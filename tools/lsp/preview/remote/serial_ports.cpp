/*
 * Finds USB serial ports by reading Linux's sysfs. Each entry under `class/tty` goes to
 * `usb_port`, which climbs from the tty's device to the directory holding the USB ids and reads
 * the attribute files there. Entries without such a directory are left out, and read errors
 * shorten the list instead of being reported.
 */
#include "lsp/preview/remote/serial_ports.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

namespace tarno_lsp::preview::serial_ports {

namespace {

namespace fs = std::filesystem;

// A USB device directory is at most a few levels above its tty's device: the interface
// (ACM), or the usb-serial port and then the interface (USB adapters).
constexpr int kMostLevelsUp = 4;

std::optional<std::string> read_line(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// The whole text must be hexadecimal digits without "0x" and fit 16 bits: "2341" gives 0x2341,
// while "12345" or an empty file gives none.
std::optional<std::uint16_t> read_hex(const fs::path& file) {
  std::optional<std::string> text = read_line(file);
  if (!text) return std::nullopt;
  std::uint16_t value = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value, 16);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

std::optional<UsbSerialPort> usb_port(const fs::path& tty) {
  std::error_code error;
  // Resolving the links first makes `parent_path` climb the real device tree. A tty with no
  // "device" entry fails here and is skipped.
  fs::path device = fs::canonical(tty / "device", error);
  if (error) return std::nullopt;
  for (int level = 0; level <= kMostLevelsUp && device.has_relative_path(); ++level, device = device.parent_path()) {
    std::optional<std::uint16_t> vendor = read_hex(device / "idVendor");
    std::optional<std::uint16_t> product = read_hex(device / "idProduct");
    // Both ids must be in the same directory; otherwise the search goes one level up.
    if (!vendor || !product) continue;
    UsbSerialPort port;
    port.port_name = "/dev/" + tty.filename().string();
    port.vendor_id = *vendor;
    port.product_id = *product;
    port.serial_number = read_line(device / "serial");
    std::optional<std::string> product_name = read_line(device / "product");
    std::optional<std::string> manufacturer = read_line(device / "manufacturer");
    port.label = product_name ? *product_name : manufacturer ? *manufacturer : "USB serial device";
    return port;
  }
  return std::nullopt;
}

}  // namespace

std::vector<UsbSerialPort> list_usb_serial_ports(const fs::path& sysfs) {
  std::vector<fs::path> ttys;
  std::error_code error;
  for (fs::directory_iterator it(sysfs / "class" / "tty", error), end; !error && it != end; it.increment(error)) {
    ttys.push_back(it->path());
  }
  // Directory order is unspecified; sorting gives callers the same order on every scan.
  std::sort(ttys.begin(), ttys.end());
  std::vector<UsbSerialPort> ports;
  for (const fs::path& tty : ttys) {
    if (std::optional<UsbSerialPort> port = usb_port(tty)) ports.push_back(std::move(*port));
  }
  return ports;
}

}  // namespace tarno_lsp::preview::serial_ports
